// The base station point page (PLOTPNT) and the map settings dialog's two
// key test pages in a real browser engine, with the program's own keys and
// with no key, on either map provider. Requests to any host but the caster
// on 127.0.0.1 are aborted: the point page draws its marker on the local
// library without tiles, every library and image it names comes from the
// caster (each answers 200), a station name made of markup stays text, and
// no dialog opens. The Google test page says that the vendor's script did not
// load; the OpenStreetMap test page draws its sample quakes. Runs on its own
// Xvfb display.
#include "common/browsertest.h"
#include "support/mapbrowserkit.h"
#include "support/maprig.h"

#include "ui/mapsetupdialog.h"
#include "web/maptemplates.h"

#include <QWebEngineProfile>

using namespace webtest;
using namespace maprig;
using browsertest::runScript;

namespace {

using mapbrowser::LocalOnly;
using mapbrowser::Page;
using mapbrowser::count;

void useProvider(MapSettings *maps, bool osm)
{
    MapSettingsValues v = maps->values();
    v.osmDefault = osm;
    v.googleDefault = !osm;
    maps->setValues(v);
}

// Loads the page and checks what every page must: no dialog, images whole,
// script errors and aborted requests only of the vendors' hosts.
void loadAndCheck(Page &page, LocalOnly &interceptor, const QUrl &url, const std::function<bool()> &drawn)
{
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    browsertest::loadPosted(page, url);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
    QVERIFY(loaded.last().first().toBool());
    QVERIFY2(QTest::qWaitFor(drawn, 20000), qPrintable(page.scriptErrors.join('|') + " / " + interceptor.aborted.join(',')));
    QVERIFY(mapbrowser::drawnCleanly(page, interceptor));
}

} // namespace

class TestPlotPntBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        QVERIFY(installMapTemplates());
    }

    void pointPage()
    {
        MapRig m;
        m.station(kHostile, 48.50, 11.90);
        QVERIFY(m.web.rig.start());
        for (Station *s : qAsConst(m.stations))
            s->feed();
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));
        const QUrl url(m.web.url(QStringLiteral("VESK::PLOTPNT?baseName=%1&lat=48.5&lon=11.9&tk=%2")
                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(kHostile)), admin)));
        for (const bool osm : {true, false}) {
            for (const bool unsetKey : {false, true}) {
                useProvider(&m.maps, osm);
                if (unsetKey)
                    m.maps.setMapTilerKeySetting(QString());
                QWebEngineProfile profile;
                LocalOnly interceptor;
                profile.setUrlRequestInterceptor(&interceptor);
                Page page(&profile);
                loadAndCheck(page, interceptor, url, [&] { return count(page, ".leaflet-popup-content") == 1; });
                QCOMPARE(count(page, ".leaflet-marker-icon"), 1);
                const QString popup = runScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content').innerText")).toString();
                QVERIFY2(popup.contains(kHostile), qPrintable(popup));
                QCOMPARE(runScript(page, QStringLiteral("document.title")).toString(), QStringLiteral("Location of Base Station: ") + kHostile);
                // Every library and image the page took came from the caster, whole.
                QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
                QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/images/marker-icon.png")));
                for (const QString &path : qAsConst(interceptor.local)) {
                    if (path.startsWith(QLatin1String("/VESK::")))
                        continue;
                    const QByteArray reply = m.web.curl({m.web.url(path.mid(1))});
                    QVERIFY2(reply.startsWith("HTTP/1.1 200"), qPrintable(path));
                }
            }
        }
    }

    // Both key test pages, opened as the local files they are.
    void keyTestPages()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        for (const bool osm : {true, false}) {
            for (const bool unsetKey : {false, true}) {
                MapSettings settings;
                useProvider(&settings, osm);
                if (unsetKey) {
                    settings.setGoogleKeySetting(QString());
                    settings.setMapTilerKeySetting(QString());
                }
                MapSetupDialog dialog(&settings, w.rig.server.data());
                {
                    const QString path = dialog.writeGoogleKeyTestPage();
                    QVERIFY(!path.isEmpty());
                    QWebEngineProfile profile;
                    LocalOnly interceptor;
                    profile.setUrlRequestInterceptor(&interceptor);
                    Page page(&profile);
                    loadAndCheck(page, interceptor, QUrl::fromLocalFile(path), [&] {
                        return runScript(page, QStringLiteral("document.getElementById('loadState').textContent")).toString()
                            .contains(QLatin1String("did not load"));
                    });
                    QVERIFY(!interceptor.aborted.isEmpty());
                }
                {
                    const QString path = dialog.writeOsmKeyTestPage();
                    QVERIFY(!path.isEmpty());
                    QWebEngineProfile profile;
                    LocalOnly interceptor;
                    profile.setUrlRequestInterceptor(&interceptor);
                    Page page(&profile);
                    loadAndCheck(page, interceptor, QUrl::fromLocalFile(path), [&] { return count(page, ".leaflet-marker-icon") == 8; });
                    // The vendor's layer plug-in is asked for only with a key.
                    QCOMPARE(interceptor.aborted.isEmpty(), unsetKey);
                    for (const QString &path : qAsConst(interceptor.local)) {
                        if (path.endsWith(QLatin1String(".html")))
                            continue;
                        QVERIFY2(w.curl({w.url(path.mid(1))}).startsWith("HTTP/1.1 200"), qPrintable(path));
                    }
                }
            }
        }
    }
};

int main(int argc, char **argv)
{
    return browsertest::run<TestPlotPntBrowser>(argc, argv);
}

#include "tst_plotpntbrowser.moc"
