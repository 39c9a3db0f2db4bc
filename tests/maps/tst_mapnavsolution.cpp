// The navigation solution map: served through the caster's web command
// interface to curl for a pushed stream whose navigation filter holds fixes
// (whole reply, the track and both markers, the offset warning in the page and
// the console), refused to a customer that does not own the station and to a
// token used from another address; the offset deciding zoom and warning; and
// hostile station names staying inside their script strings on both
// providers' pages, run in a script engine against stand-ins of the map
// libraries.
#include "web/support/webrig.h"
#include "support/pagescripts.h"

#include "foundation/rtklibapi.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/solutionset.h"
#include "streams/streamnavfilter.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/cpuload.h"
#include "web/mappages.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <cstring>

using namespace webtest;

namespace {

const QString kHostileStationName = QStringLiteral("'\";</script><img src=x onerror=alert(1)>*/\\") + QChar(0x2028);
constexpr double kLat = 48.1, kLon = 11.5, kHt = 520.0;
constexpr double kMetresPerDegree = 111200.0;

sol_t fixAt(double lat, double lon, double ht, double seconds)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof(sol));
    const double pos[3] = {lat * D2R, lon * D2R, ht};
    pos2ecef(pos, sol.rr);
    const double ep[6] = {2026, 12, 12, 14, 0, 0};
    sol.time = timeadd(epoch2time(ep), seconds);
    sol.qr[0] = sol.qr[1] = sol.qr[2] = 4.0f;
    sol.stat = SOLQ_SINGLE;
    sol.ns = 7;
    return sol;
}

// Five fixes `north` metres north of the station.
// The request that a page opened with a session posts again when it
// refreshes itself: its action and its form, form-encoded. Empty when the
// page reloads itself in another way.
QString postedRefresh(const QString &page, QString *action)
{
    const QRegularExpression re(QStringLiteral("f\\.action=(\"[^\"]*\");f\\.innerHTML=(\"(?:[^\"\\\\]|\\\\.)*\")"));
    const QRegularExpressionMatch m = re.match(page);
    if (!m.hasMatch())
        return QString();
    QJSEngine js;
    *action = js.evaluate(m.captured(1)).toString();
    const QString inputs = js.evaluate(m.captured(2)).toString();
    QStringList fields;
    auto it = QRegularExpression(QStringLiteral("name=\"([^\"]*)\" value=\"([^\"]*)\"")).globalMatch(inputs);
    while (it.hasNext()) {
        const QRegularExpressionMatch f = it.next();
        fields << f.captured(1) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(f.captured(2)));
    }
    return fields.join(QLatin1Char('&'));
}

void fillFixes(SolutionSet *set, double north)
{
    for (int i = 0; i < 5; ++i)
        set->addSolution(fixAt(kLat + north / kMetresPerDegree, kLon, kHt, i), 9);
}

void useProvider(MapSettings *maps, bool osm)
{
    MapSettingsValues v = maps->values();
    v.osmDefault = osm;
    v.googleDefault = !osm;
    maps->setValues(v);
}

// Runs a page script against stand-ins of the web map service's names (or of
// the local map library) that record what is drawn: marker titles, info
// window and pop-up contents, circle radii, path lengths.
QJSValue runGoogle(QJSEngine &engine, const QString &script)
{
    engine.evaluate(QStringLiteral(
        "var seen = { titles: [], tips: [], radii: [], paths: [] };"
        "var document = { getElementById: function () { return {}; } };"
        "var veskMaps = { start: function (url, init) { init(); } };"
        "var google = { maps: {"
        " Map: function () {}, LatLng: function (a, b) { this.a = a; this.b = b; },"
        " Marker: function (o) { seen.titles.push(o.title); this.addListener = function () {}; },"
        " InfoWindow: function (o) { seen.tips.push(o.content); },"
        " Polyline: function (o) { seen.paths.push(o.path.length); this.setMap = function () {}; },"
        " Circle: function (o) { seen.radii.push(o.radius); } } };"));
    return engine.evaluate(script + QStringLiteral("\n; seen"));
}

QJSValue runLeaflet(QJSEngine &engine, const QString &script)
{
    engine.evaluate(QStringLiteral(
        "var seen = { tips: [], markers: 0, lines: [] };"
        "function chain() { var o = { addTo: function () { return o; }, bindPopup: function () { return o; },"
        " setContent: function (c) { seen.tips.push(c); return o; }, setView: function () { return o; } }; return o; }"
        "var L = { map: chain, popup: chain, circleMarker: function () { seen.markers++; return chain(); },"
        " polyline: function (p) { seen.lines.push(p.length); return chain(); } };"
        "var document = { createElement: function () { return { getContext: function () { return null; } }; } };"));
    return engine.evaluate(script + QStringLiteral("\n; seen"));
}

} // namespace

class TestMapNavSolution : public QObject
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

    void servedForAPushedStream()
    {
        MapSettings maps;
        useProvider(&maps, false);
        WebRig w;
        w.rig.server->setMapSetupDialog(&maps);
        w.openReservations();
        w.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
        QVERIFY(w.rig.start());
        QTcpSocket *source = w.rig.connect();
        QVERIFY(source);
        QCOMPARE(inbound::Rig::exchange(source, "SOURCE PW /BASE1\r\nSource-Agent: NTRIP s\r\n\r\n", 12),
                 QByteArray("ICY 200 OK\r\n"));
        source->write(QByteArray(200, 'x'));
        ProcessStream *ps = nullptr;
        QVERIFY(QTest::qWaitFor([&]() {
            MountPt *mp = w.rig.server->casterTable()->findMountPt(QStringLiteral("BASE1"), false);
            ps = mp ? dynamic_cast<ProcessStream *>(w.rig.server->slotKeeper().slotRegistry()->findProcessStream(mp)) : nullptr;
            return ps != nullptr;
        }, 5000));
        ps->getMountPt()->setPosition(true, kLat, kLon, kHt, 0);
        ps->getMountPt()->setPositionSource(100, true);

        QString admin;
        QVERIFY(w.sessions().getAdminNonce(0, &admin, false, true));
        const auto get = [&](const QString &query, const QString &from = QStringLiteral("127.0.0.1")) {
            return QString::fromUtf8(w.postForm(QStringLiteral("NAVSOLUTION"), query, {}, from));
        };

        // No fixes yet: the station's base-and-users map, refreshing.
        QString page = get(QStringLiteral("baseName=BASE1&tk=") + admin);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY2(!page.contains(QLatin1String("Autonomous Navigation Solution")), qPrintable(page.left(600)));
        QVERIFY(page.contains(QLatin1String("BASE1")));
        // It refreshes by posting its request again (a reload would be a GET
        // without the session), and that post gives the map again.
        QString action;
        QString again = postedRefresh(page, &action);
        QCOMPARE(action, QStringLiteral("/VESK::NAVSOLUTION"));
        QCOMPARE(again, QStringLiteral("baseName=BASE1&tk=") + admin);
        QVERIFY(!page.contains(QLatin1String("http-equiv=refresh")));
        QVERIFY(get(again).contains(QLatin1String("BASE1")));

        ps->navFilter().setNavFilterOn(true);
        fillFixes(ps->navFilter().getSolutionStore(), 20.0);
        page = get(QStringLiteral("baseName=BASE1&tk=") + admin);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY(page.contains(QLatin1String("Cache-Control: no-store")));
        QVERIFY(page.contains(QLatin1String("<title>Autonomous Navigation Solution for: BASE1</title>")));
        QVERIFY(!page.contains(QLatin1String("http-equiv='refresh'")));
        again = postedRefresh(page, &action);
        QCOMPARE(action, QStringLiteral("/VESK::NAVSOLUTION"));
        QVERIFY(get(again).contains(QLatin1String("<title>Autonomous Navigation Solution for: BASE1</title>")));
        QVERIFY2(!page.contains(QLatin1String("$$")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("http://127.0.0.1:%1/maps/gmapshim.js").arg(w.rig.port())));
        QVERIFY(page.contains(QLatin1String("(Location from: RTCM ECEF msg)")));
        QVERIFY(page.contains(QLatin1String("Check the Antenna Position")));
        bool logged = false;
        for (const ConsoleEntry &e : w.rig.console.snapshot())
            logged = logged || (e.text.contains(QLatin1String("Check the Antenna Position")) && e.level == 4 && e.owner == QLatin1String("SVR"));
        QVERIFY(logged);

        QJSEngine engine;
        const QJSValue seen = runGoogle(engine, drawingScript(page));
        QVERIFY2(!seen.isError(), qPrintable(seen.toString()));
        QCOMPARE(jsStrings(seen.property(QStringLiteral("titles"))), QStringList({QStringLiteral("BASE1"), QStringLiteral("Position")}));
        QCOMPARE(jsStrings(seen.property(QStringLiteral("radii"))),
                 QStringList({"1", "2", "3", "4", "5", "300"}));
        QCOMPARE(seen.property(QStringLiteral("paths")).property(0).toInt(), 5);
        QVERIFY(jsStrings(seen.property(QStringLiteral("tips"))).join('|').contains(QLatin1String("The <b>5</b> prior results")));

        // A customer does not own this station: no map, nothing about it.
        const QString customer = WebRig::tokenOf(w.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());
        page = get(QStringLiteral("baseName=BASE1&tk=") + customer);
        QVERIFY(page.contains(QLatin1String("Stream Map is not yet active")));
        QVERIFY(!page.contains(QLatin1String("google.maps")) && !page.contains(QLatin1String("48.1")));

        // The operator's token from another address, and a request without
        // a station.
        page = get(QStringLiteral("baseName=BASE1&tk=") + admin, QStringLiteral("127.0.0.2"));
        QVERIFY2(page.contains(QLatin1String("Bad request or expired session")), qPrintable(page.left(600)));
        QVERIFY(!page.contains(QLatin1String("google.maps")));
        page = get(QStringLiteral("tk=") + admin);
        QVERIFY(page.contains(QLatin1String("Ill-formed request")));

        // OpenStreetMap as provider: the built-in page, drawn by the local
        // library without a key.
        useProvider(&maps, true);
        page = get(QStringLiteral("baseName=BASE1&tk=") + admin);
        QVERIFY(page.contains(QLatin1String("<title>BASE1 Nav Sol</title>")));
        QVERIFY(!page.contains(QLatin1String("http-equiv=\"refresh\"")));
        QCOMPARE(postedRefresh(page, &action), QStringLiteral("baseName=BASE1&tk=") + admin);
        QVERIFY(page.contains(QStringLiteral("http://127.0.0.1:%1/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js").arg(w.rig.port())));
        QVERIFY(!page.contains(QLatin1String("$$")));
        QJSEngine osm;
        const QJSValue drawn = runLeaflet(osm, drawingScript(page));
        QVERIFY2(!drawn.isError(), qPrintable(drawn.toString()));
        QCOMPARE(drawn.property(QStringLiteral("markers")).toInt(), 2);
        // The track, then the six rings of 65 points each.
        QCOMPARE(jsStrings(drawn.property(QStringLiteral("lines"))), QStringList({"5", "65", "65", "65", "65", "65", "65"}));
        w.rig.server->setMapSetupDialog(nullptr);
    }

    // The offset of the average fix from the station decides the zoom
    // (below 3 km computed for the span, else the close-up level) and the
    // warning (above 10 m; a red warning for a decoded station position, a
    // caution for any other source).
    void offsetDecidesZoomAndWarning_data()
    {
        QTest::addColumn<double>("north");
        QTest::addColumn<bool>("osm");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("notice");
        const auto computed = [](double metres, bool osm) { return mapZoomLevel(kLat, kLon, metres / 1000.0, osm); };
        QTest::newRow("9 m, no notice") << 9.0 << false << 100 << computed(9, false) << QString();
        QTest::newRow("11 m, decoded position") << 11.0 << false << 100 << computed(11, false) << QStringLiteral("WARNING");
        QTest::newRow("11 m, table position") << 11.0 << false << 101 << computed(11, false) << QStringLiteral("Caution");
        QTest::newRow("2900 m, osm") << 2900.0 << true << 100 << computed(2900, true) << QStringLiteral("WARNING");
        QTest::newRow("3100 m, google") << 3100.0 << false << 103 << 32 << QStringLiteral("Caution");
        QTest::newRow("3100 m, osm") << 3100.0 << true << 100 << 22 << QStringLiteral("WARNING");
    }
    void offsetDecidesZoomAndWarning()
    {
        QFETCH(double, north);
        QFETCH(bool, osm);
        QFETCH(int, source);
        QFETCH(int, zoom);
        QFETCH(QString, notice);
        inbound::Rig rig;
        MapSettings maps;
        useProvider(&maps, osm);
        rig.server->setMapSetupDialog(&maps);
        ReportsHtml frame(rig.server.data());
        MapPages pages(rig.server.data(), &frame);
        SolutionSet set;
        fillFixes(&set, north);
        MapDrawSettings d;
        d.name = QStringLiteral("BASE1");
        d.latitude = kLat;
        d.longitude = kLon;
        d.height = kHt;
        d.positionSource = source;
        const QString page = osm ? pages.navSolutionOsmMap(&set, d, true) : pages.navSolutionGoogleMap(&set, d, true);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("zoom: (\\d+),")).match(page);
        QVERIFY2(m.hasMatch(), qPrintable(page.left(2000)));
        QCOMPARE(m.captured(1).toInt(), zoom);
        QCOMPARE(page.contains(QLatin1String("WARNING</b></font>: Check the Antenna Position")), notice == QLatin1String("WARNING"));
        QCOMPARE(page.contains(QLatin1String("Caution</b></font>: The distance")), notice == QLatin1String("Caution"));
        QCOMPARE(rig.transcript().contains(QLatin1String("is a large offset")), !notice.isEmpty());
        rig.server->setMapSetupDialog(nullptr);
    }

    // Names from outside stay inside their script strings on both pages and
    // come out as the same text; no markup of theirs reaches the page.
    void hostileNamesStayText()
    {
        inbound::Rig rig;
        MapSettings maps;
        rig.server->setMapSetupDialog(&maps);
        ReportsHtml frame(rig.server.data());
        MapPages pages(rig.server.data(), &frame);
        SolutionSet set;
        fillFixes(&set, 1.0);
        MapDrawSettings d;
        d.name = kHostileStationName;
        d.latitude = kLat;
        d.longitude = kLon;

        const QString google = pages.navSolutionGoogleMap(&set, d, true);
        QVERIFY(!google.contains(QLatin1String("<img src=x")));
        QJSEngine engine;
        const QJSValue seen = runGoogle(engine, drawingScript(google));
        QVERIFY2(!seen.isError(), qPrintable(seen.toString()));
        QCOMPARE(seen.property(QStringLiteral("titles")).property(0).toString(), kHostileStationName);
        // The tip names the station as text inside its HTML.
        QVERIFY(seen.property(QStringLiteral("tips")).property(0).toString().contains(kHostileStationName.toHtmlEscaped()));

        const QString osm = pages.navSolutionOsmMap(&set, d, true);
        QVERIFY(!osm.contains(QLatin1String("<img src=x")));
        QJSEngine leaflet;
        const QJSValue drawn = runLeaflet(leaflet, drawingScript(osm));
        QVERIFY2(!drawn.isError(), qPrintable(drawn.toString()));
        QVERIFY(jsStrings(drawn.property(QStringLiteral("tips"))).join('|').contains(kHostileStationName.toHtmlEscaped()));
        rig.server->setMapSetupDialog(nullptr);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMapNavSolution)
#include "tst_mapnavsolution.moc"
