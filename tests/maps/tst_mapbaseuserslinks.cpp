// The map links the windows hand the desktop: the Connected Users window's
// map buttons (the world view with the users, with and without the world's
// bases) and a push-in stream's "View on Map" (its station). Each is a local
// page that posts its request; posted with curl from 127.0.0.1 it answers
// with its base-and-users map.
#include "support/maprig.h"

#include "common/recordingdesktop.h"
#include "caster/slots/slotkeeper.h"
#include "ui/userslistdialog.h"
#include "ui/streamtables.h"
#include "web/maptemplates.h"

#include <QUrlQuery>
#include <QtTest>

using namespace maprig;

class TestMapBaseUsersLinks : public QObject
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

    void connectedUsersMapButtons()
    {
        MapRig m;
        m.useGoogle(true);
        RecordingDesktop desktop;
        m.web.rig.server->setDesktopActions(&desktop);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        m.stations.first()->feed();
        m.web.rig.clock.advanceMs(11000);

        UsersListDialog dialog;
        dialog.setUp(m.web.rig.server.data(), &m.web.rig.console, nullptr);
        dialog.onMapButtonClickedA();
        dialog.onMapButtonClickedB();
        QCOMPARE(desktop.opened.size(), 2);
        for (const QUrl &opened : qAsConst(desktop.opened)) {
            const PostedForm form = postedForm(opened);
            QCOMPARE(form.action.host(), QStringLiteral("127.0.0.1"));
            QVERIFY(!form.action.hasQuery());
            QCOMPARE(form.fields.queryItemValue(QStringLiteral("baseName")), QStringLiteral("ShOwAlL"));
            const QString page = QString::fromUtf8(m.web.curl(
                {QStringLiteral("-d"), form.fields.query(QUrl::FullyEncoded), form.action.toString(QUrl::FullyEncoded)}));
            QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
            QVERIFY(page.contains(QLatin1String("<title>World_view, Bases+Users</title>")));
            // The station and its rover with the line between them.
            QCOMPARE(page.count(QLatin1String("new google.maps.Marker(")), 2);
            QCOMPARE(page.count(QLatin1String("new google.maps.Polyline(")), 1);
        }
        m.web.rig.server->setDesktopActions(nullptr);
    }

    void pushInViewOnMap()
    {
        MapRig m;
        m.useGoogle(true);
        RecordingDesktop desktop;
        m.web.rig.server->setDesktopActions(&desktop);
        QVERIFY(m.web.openReservations());
        m.web.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
        QVERIFY(m.web.rig.start());
        QTcpSocket *source = m.web.rig.connect();
        QVERIFY(source);
        QCOMPARE(inbound::Rig::exchange(source, "SOURCE PW /PUSH1\r\nSource-Agent: NTRIP test\r\n\r\n", 12),
                 QByteArray("ICY 200 OK\r\n"));
        source->write(stationFrame(48.10, 11.50));
        StreamSlotRegistry *registry = m.web.rig.server->slotKeeper().slotRegistry();
        QVERIFY(QTest::qWaitFor([&] { return registry->count(StreamSlotRegistry::PushIn) == 1; }, 5000));

        PushedInStreamTable table;
        table.init(m.web.rig.server.data(), &m.web.rig.console, false);
        table.show();
        QTRY_COMPARE_WITH_TIMEOUT(table.columnCount(), 1, 10000);
        table.setCurrentCell(0, 0);
        table.onMapActionTriggered2();
        QCOMPARE(desktop.opened.size(), 1);
        const PostedForm form = postedForm(desktop.opened.first());
        QCOMPARE(form.action.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(!form.action.hasQuery());
        const QString page = QString::fromUtf8(m.web.curl(
            {QStringLiteral("-d"), form.fields.query(QUrl::FullyEncoded), form.action.toString(QUrl::FullyEncoded)}));
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY2(page.contains(QLatin1String("<title>Plot_PUSH1</title>")), qPrintable(page.left(2000)));
        // Its position is not known yet (the stream is not parsed): the page
        // still comes, with no marker and the note saying why.
        QCOMPARE(page.count(QLatin1String("new google.maps.Marker(")), 0);
        QVERIFY(page.contains(QLatin1String("Location appears to be at zero-zero")));
        m.web.rig.server->setDesktopActions(nullptr);
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestMapBaseUsersLinks)
#include "tst_mapbaseuserslinks.moc"
