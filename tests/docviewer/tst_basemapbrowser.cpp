// The viewer's caster map as the program writes it (baseMap.html from the
// shipped template, map.js and Leaflet) in a real browser engine, on its own
// Xvfb display. Every page function gets names made of markup and script:
// the markers, the solution, the IP and the NEAR circle are drawn, the names
// are text in the page, no element or script comes of them and no dialog
// opens. Requests to any host but 127.0.0.1 are aborted, so the map draws
// without tiles. With VESK_SCREENSHOT naming a file, a picture of the map
// (markers and the NEAR circle) is written there.
#include "common/browsertest.h"
#include "maps/support/mapbrowserkit.h"

#include "foundation/console.h"
#include "ui/browserwindow.h"
#include "web/maptemplates.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using browsertest::runScript;

namespace {

const QString kTag = QStringLiteral("<img src=x onerror=alert(1)>");
const QString kQuote = QStringLiteral("x\");alert(1);//");
const QString kScript = QStringLiteral("</script><script>alert(2)</script>");
const QString kBold = QStringLiteral("<b>DE</b>");
const QString kSeparator = QStringLiteral("Z\u00fcrich\u2028&amp;");

QString domHtml(QWebEnginePage *page)
{
    QString html;
    bool done = false;
    page->toHtml([&](const QString &h) {
        html = h;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 20000);
    return html;
}

} // namespace

class TestBaseMapBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir m_templates, m_pages;
    Console m_console;
    ViewerServices m_services;
    DocViewer::MapData m_map;

private slots:
    void hostileNamesStayText();
};

void TestBaseMapBrowser::hostileNamesStayText()
{
    // The shipped page files, as the program installs them into DIR/map/.
    for (const QString &name : shippedMapTemplates()) {
        QFile f(m_templates.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shippedMapTemplate(name).toUtf8());
    }
    DocViewer::MapStation base;
    base.name = kTag;
    base.latitude = 48.10;
    base.longitude = 11.50;
    base.hasSolution = true;
    base.solLatitude = 48.11;
    base.solLongitude = 11.52;
    DocViewer::MapStation near;
    near.name = kScript;
    near.isNear = true;
    near.latitude = 48.20;
    near.longitude = 11.62;
    m_map.stations = {base, near};
    DocViewer::MapClient rover;
    rover.name = kQuote;
    rover.mountName = kTag;
    rover.ip = kScript;
    rover.hdop = QStringLiteral("1\"+alert(1)+\"");
    rover.latitude = 48.16;
    rover.longitude = 11.58;
    m_map.clients = {rover};
    DocViewer::MapIp ip;
    ip.city = kSeparator;
    ip.country = kBold;
    ip.ip = QStringLiteral("192.0.2.7");
    ip.latitude = 48.05;
    ip.longitude = 11.40;
    m_map.ips = {ip};
    DocViewer::MapNearCircle circle;
    circle.region = kBold;
    circle.latitude = 48.15;
    circle.longitude = 11.55;
    circle.radiusMetres = 12000;
    m_map.nearCircles = {circle};

    m_services.console = &m_console;
    m_services.isQuitting = [] { return false; };
    m_services.pagesPath = [this] { return m_pages.path(); };
    m_services.templateDir = m_templates.path();
    m_services.mapData = [this](bool) { return m_map; };
    m_services.clientCount = [] { return 1; };
    m_services.casterOrigins = [] { return QStringList{QStringLiteral("http://127.0.0.1:2101")}; };

    // Only this machine is reached; any alert is noted before the page runs.
    QWebEngineProfile *profile = BrowserWindow::viewerProfile(&m_services);
    mapbrowser::LocalOnly interceptor;
    profile->setUrlRequestInterceptor(&interceptor);
    QWebEngineScript alerts;
    alerts.setInjectionPoint(QWebEngineScript::DocumentCreation);
    alerts.setWorldId(QWebEngineScript::MainWorld);
    alerts.setSourceCode(QStringLiteral("window.__alerts = []; window.alert = function (m) { "
                                        "window.__alerts.push(String(m)); };"));
    profile->scripts()->insert(alerts);

    auto *window = new BrowserWindow(nullptr, m_services);
    window->resize(1000, 700);
    window->showStationMap(QStringLiteral("MNT"), 48.15, 11.55, 10);
    WebView *view = window->currentWebView();
    QVERIFY(view);
    QCOMPARE(view->pageTitle(), QStringLiteral("MAP_A_STREAM:MNT"));
    QVERIFY(view->url().toLocalFile().endsWith(QLatin1String("/baseMap.html")));
    QWebEnginePage *page = view->page();
    // Two stations, the solution, the rover and the IP.
    const bool drawn = QTest::qWaitFor(
        [&] { return runScript(*page, QStringLiteral("window.veskMapState ? veskMapState.order.length : -1")).toInt() == 5; },
        20000);
    QVERIFY2(drawn, qPrintable(runScript(*page, QStringLiteral("String(window.veskMapState && veskMapState.order.length)"))
                                   .toString()
                               + " / " + interceptor.aborted.join(',')));
    QVERIFY(interceptor.local.contains(m_pages.filePath(QStringLiteral("baseMap.html"))));
    QVERIFY(interceptor.local.contains(m_templates.filePath(QStringLiteral("leaflet.js"))));
    // Centred where the station map asked for.
    QVERIFY(QTest::qWaitFor([&] {
        return runScript(*page, QStringLiteral("veskMapState.map.getCenter().lat.toFixed(2) + ' ' + "
                                               "veskMapState.map.getCenter().lng.toFixed(2) + ' ' + "
                                               "veskMapState.map.getZoom()"))
                   .toString()
            == QLatin1String("48.15 11.55 10");
    }, 10000));

    // Every tooltip and the rover's popup open, so each name is in the page.
    runScript(*page, QStringLiteral("veskMapState.layer.eachLayer(function (l) { if (l.getTooltip()) l.openTooltip(); }); "
                                    "veskMapState.order.forEach(function (m) { if (m.key.indexOf('c:') === 0) "
                                    "m.marker.openPopup(); }); 1"));
    QTest::qWait(300);
    const QStringList texts =
        runScript(*page, QStringLiteral("Array.from(document.querySelectorAll('.leaflet-tooltip, .leaflet-popup-content "
                                        "b, .leaflet-popup-content span, #markerList option'))"
                                        ".map(function (e) { return e.textContent; })"))
            .toStringList();
    for (const QString &name : {kTag, kQuote, kScript, kBold, QStringLiteral("192.0.2.7"),
                                QStringLiteral("Stream: ") + kTag, QStringLiteral("IP: ") + kScript})
        QVERIFY2(texts.contains(name), qPrintable(name + QStringLiteral(" not in: ") + texts.join('|')));
    QVERIFY2(texts.contains(QStringLiteral("Fix 0, HDOP 1\"+alert(1)+\", SVs -, Age -")), qPrintable(texts.join('|')));
    // The NEAR circle and the two coverage rings of the base are drawn.
    QCOMPARE(runScript(*page, QStringLiteral("document.querySelectorAll('path.leaflet-interactive').length")).toInt() >= 6,
             true);

    // The page's own markup: no element or script came of a name.
    const QString html = domHtml(page);
    QVERIFY(!html.isEmpty());
    QVERIFY2(!html.contains(QLatin1String("<img src=\"x\"")), qPrintable(html.left(3000)));
    QVERIFY(html.contains(QLatin1String("&lt;img src=x onerror=alert(1)&gt;")));
    QVERIFY(html.contains(QLatin1String("&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;")));
    QVERIFY(html.contains(QLatin1String("&lt;b&gt;DE&lt;/b&gt;")));
    QCOMPARE(runScript(*page, QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);
    QCOMPARE(runScript(*page, QStringLiteral("Array.from(document.scripts).filter(function (s) { return !s.src; }).length"))
                 .toInt(),
             0);
    QCOMPARE(runScript(*page, QStringLiteral("Array.from(document.querySelectorAll('b')).filter(function (b) { "
                                             "return b.textContent === 'DE'; }).length"))
                 .toInt(),
             0);
    QCOMPARE(runScript(*page, QStringLiteral("window.__alerts.length")).toInt(), 0);
    QVERIFY2(interceptor.aborted.isEmpty(), qPrintable(interceptor.aborted.join(',')));

    const QString shot = qEnvironmentVariable("VESK_SCREENSHOT");
    if (!shot.isEmpty()) {
        runScript(*page, QStringLiteral("veskMapState.map.closePopup(); 1"));
        QTest::qWait(500);
        QVERIFY(window->grab().save(shot, "PNG"));
    }
    profile->setUrlRequestInterceptor(nullptr);
    delete window;
}

int main(int argc, char **argv)
{
    return browsertest::run<TestBaseMapBrowser>(argc, argv);
}

#include "tst_basemapbrowser.moc"
