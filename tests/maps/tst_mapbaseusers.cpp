// The base-and-users map of the web command interface, fetched with curl
// from the caster: stations fed RTKLIB-encoded RTCM 3 on relay slots,
// rovers connected over sockets (one reporting $GPGGA, one without any
// position). One station's map with its users and the stations in range,
// the world view, users only, an unknown station, a missing name, a
// customer's own realm, both map providers, and names made of markup kept
// inside their script strings.
#include "support/maprig.h"
#include "support/pagescripts.h"

#include "caster/sources/nearest.h"
#include "caster/pushin/pushedinreservations.h"
#include "web/maptemplates.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QtTest>

using namespace webtest;
using namespace maprig;

class TestMapBaseUsers : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private Q_SLOTS:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        QVERIFY(installMapTemplates());
    }

    // Web map service pages: markers and lines as script in the template.
    void stationAndWorldMaps()
    {
        MapRig m;
        m.useGoogle(true);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        m.station(kHostile, 48.50, 11.90);  // ~50 km: in range
        m.station(QStringLiteral("FAR"), 40.40, -3.70); // Madrid: out of range
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        QVERIFY(m.rover(QStringLiteral("other"), QStringLiteral("secret9"), false));
        for (Station *s : qAsConst(m.stations))
            s->feed();
        m.web.rig.clock.advanceMs(11000);
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));

        const QString page = m.map(QStringLiteral("baseName=MNT&showUsers=Y"), admin);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY(page.contains(QLatin1String("<title>Plot_MNT</title>")));
        QVERIFY(page.contains(QLatin1String("Base station: <font color=blue><b>MNT</b></font>")));
        // Two stations (MNT and the one in range), the rover with a position
        // and its line to the base; the rover without one is listed.
        QCOMPARE(page.count(QLatin1String("new google.maps.Marker(")), 3);
        QCOMPARE(page.count(QLatin1String("new google.maps.Polyline(")), 1);
        QVERIFY(!page.contains(QLatin1String("\"FAR\"")));
        QVERIFY(page.contains(QLatin1String("There are <b>2</b> users connected to <b>MNT</b>")));
        QVERIFY(page.contains(QLatin1String("<h3>The following user is connected to <b>MNT</b> but is not shown on the map</h3>")));
        QVERIFY(page.contains(QLatin1String("<br>The user <b>other</b> connecting to MNT")));
        QVERIFY(page.contains(QLatin1String("Just Started...")));
        QVERIFY(page.contains(QLatin1String("zoom: 12,")));
        QVERIFY2(page.contains(QLatin1String("The Base Station <b>MNT</b> is located near X, Unknown.")),
                 qPrintable(page.mid(page.indexOf(QLatin1String("is located near")) - 40, 120)));
        QVERIFY(!page.contains(QLatin1String("$$")));
        QVERIFY(!page.contains(QLatin1String("<img/src=x")));
        verifyScripts(page);

        // The world view: every station, and their users with showUsers.
        const QString world = m.map(QStringLiteral("baseName=ShOwAlL&showUsers=Y"), admin);
        QVERIFY(world.contains(QLatin1String("<title>World_view, Bases+Users</title>")));
        QCOMPARE(world.count(QLatin1String("new google.maps.Marker(")), 4);
        QVERIFY(world.contains(QLatin1String("Showing <b>3</b> Active Bases.")));
        QVERIFY(world.contains(QLatin1String("Showing <b>2</b> Active Users (NTRIP Clients) with positions.")));
        verifyScripts(world);

        // Users only, for the operator: one marker without a line, one listed.
        m.web.rig.clock.advanceMs(140000); // past the start-up caution
        for (Station *s : qAsConst(m.stations))
            s->feed();
        const QString users = m.map(QStringLiteral("baseName=ShOwAlL&showBases=N&showUsers=Y"), admin);
        QVERIFY(users.contains(QLatin1String("<title>World_view, Users</title>")));
        QCOMPARE(users.count(QLatin1String("new google.maps.Marker(")), 1);
        QCOMPARE(users.count(QLatin1String("new google.maps.Polyline(")), 0);
        QVERIFY(users.contains(QLatin1String("Showing <b>2</b> Active Users (NTRIP Clients) on map.")));
        QVERIFY(users.contains(QLatin1String("Not showing these 1 Active Users:<br><br>Unable to determine a Lat-long for "
                                             "User <font color=green><b>other</b></font>")));
        QVERIFY(!users.contains(QLatin1String("Just Started...")));
        verifyScripts(users);

        // Unknown station and missing name.
        const QString unknown = m.map(QStringLiteral("baseName=NOPE"), admin);
        QVERIFY(unknown.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")));
        QVERIFY(unknown.contains(QLatin1String("Stream Map is not yet active")));
        const QString missing = m.map(QStringLiteral("showUsers=Y"), admin);
        QVERIFY2(missing.contains(QLatin1String("This is an Ill-formed request")), qPrintable(missing.left(400)));
    }

    // A NEAR stream's map: centred on its region, the active circle is the
    // region plus R2, and the zoom follows that circle's size.
    void nearStation_data()
    {
        QTest::addColumn<int>("regionKm");
        QTest::addColumn<int>("activeMetres");
        QTest::addColumn<int>("zoom");
        QTest::newRow("150 km") << 150 << 160000 << 8;
        QTest::newRow("250 km") << 250 << 260000 << 6;
    }
    void nearStation()
    {
        QFETCH(int, regionKm);
        QFETCH(int, activeMetres);
        QFETCH(int, zoom);
        MapRig m;
        m.useGoogle(true);
        MapSettingsValues v = m.maps.values();
        v.rings[1].radius = 10; // R2, km
        m.maps.setValues(v);
        auto *near = new Nearest(m.web.rig.server.data());
        near->setUp(false, &m.web.rig.console, 0, 0, m.web.rig.server.data(), NearRtcm3, QStringLiteral("NEARMP"), 2000);
        near->setActive(true);
        near->setUseRegion(true);
        near->setRegionCentre(48.10, 11.50);
        near->setRegionRadius(regionKm * 1000.0);
        m.web.rig.server->slotKeeper().slotRegistry()->append(near);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));

        const QString page = m.map(QStringLiteral("baseName=NEARMP"), admin);
        QVERIFY2(page.contains(QLatin1String("<title>Plot_NEARMP</title>")), qPrintable(page.left(600)));
        QVERIFY(page.contains(QStringLiteral("zoom: %1,").arg(zoom)));
        QVERIFY(page.contains(QLatin1String("icon: nearImage")));
        QVERIFY(page.contains(QStringLiteral("radius: %1, ").arg(activeMetres)));
        QCOMPARE(page.count(QLatin1String("const circleR_")), 1);
        QVERIFY(page.contains(QLatin1String("center: { lat: 48.100000000, lng: 11.500000000 }")));
        QVERIFY(page.contains(QLatin1String("Connected Users for this NEAR mountPt")));
        verifyScripts(page);
    }

    // A customer's map shows its own stations and its own accounts' users.
    void customerSeesItsOwn()
    {
        MapRig m;
        m.useGoogle(true);
        PushedInReservations *list = m.web.openReservations();
        QVERIFY(list);
        PushInReservation r;
        r.mountPt = QStringLiteral("MNT");
        r.password = QStringLiteral("pw-mnt");
        r.contact = QStringLiteral("#CA000042 Ann <owner@acme.example> ");
        list->addReservation(r);
        m.web.rig.store->getUserAt(m.web.rig.store->findUserIndex(QStringLiteral("user")))->owner = QStringLiteral("CA000042");
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        m.station(QStringLiteral("THEIRS"), 48.50, 11.90);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        QVERIFY(m.rover(QStringLiteral("other"), QStringLiteral("secret9"), false));
        for (Station *s : qAsConst(m.stations))
            s->feed();
        m.web.rig.clock.advanceMs(11000);
        const QString customer = WebRig::tokenOf(m.web.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());

        const QString own = m.map(QStringLiteral("baseName=MNT&showUsers=Y"), customer);
        QCOMPARE(own.count(QLatin1String("new google.maps.Marker(")), 2); // MNT and its user
        QVERIFY(!own.contains(QLatin1String("THEIRS")));
        QVERIFY(!own.contains(QLatin1String("\"other\"")) && !own.contains(QLatin1String("<b>other</b>")));
        QVERIFY(own.contains(QLatin1String("There is <b>One</b> user connected to <b>MNT</b>")));
        // Another owner's station is no map of the customer's.
        QVERIFY(m.map(QStringLiteral("baseName=THEIRS"), customer).contains(QLatin1String("Stream Map is not yet active")));
        const QString world = m.map(QStringLiteral("baseName=ShOwAlL&showBases=N&showUsers=Y"), customer);
        QVERIFY(!world.contains(QLatin1String("\"other\"")) && !world.contains(QLatin1String("<b>other</b>")));
    }

    // OpenStreetMap pages: a Leaflet page with the stations as features and
    // the users as Leaflet lines; every script compiles.
    void openStreetMapPage()
    {
        MapRig m;
        m.useGoogle(false);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        m.station(kHostile, 48.50, 11.90);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        for (Station *s : qAsConst(m.stations))
            s->feed();
        m.web.rig.clock.advanceMs(11000);
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));

        const QString page = m.map(QStringLiteral("baseName=MNT&showUsers=Y"), admin);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY(page.contains(QLatin1String("<title>Base: MNT and Users with a position estimate</title>")));
        QCOMPARE(page.count(QLatin1String("\"type\": \"Feature\"")), 2);
        QCOMPARE(page.count(QLatin1String("L.polyline(")), 1);
        QVERIFY(page.contains(QLatin1String("title: \"User: user\"")));
        // Two stations and the default zoom: the view of both.
        QVERIFY(page.contains(QLatin1String("zoom: 12,")));
        QVERIFY(page.contains(QStringLiteral("http://127.0.0.1:%1/leaflet/1.9.4/dist/leaflet.js").arg(m.web.rig.port())));
        QVERIFY(!page.contains(QLatin1String("<img/src=x")));
        QVERIFY(!page.contains(QLatin1String("$$")));
        verifyScripts(page);

        // A running station that has not told where it is gets its page
        // all the same, without a marker, not the start-up reply.
        Station *nowhere = m.station(QStringLiteral("NOWHERE"), 0, 0);
        nowhere->record->setPosition(true, 0, 0, 0, 0);
        const QString unplaced = m.map(QStringLiteral("baseName=NOWHERE"), admin);
        QVERIFY2(unplaced.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(unplaced.left(300)));
        QVERIFY2(!unplaced.contains(QLatin1String("Stream Map is not yet active")), qPrintable(unplaced.left(300)));
        QVERIFY(unplaced.contains(QLatin1String("<title>Base: NOWHERE</title>")));
        QCOMPARE(unplaced.count(QLatin1String("\"type\": \"Feature\"")), 0);
        verifyScripts(unplaced);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMapBaseUsers)
#include "tst_mapbaseusers.moc"
