// The navigation solution map and the sourcetable map in a real browser
// engine. NAVSOLUTION is served by the caster's web command interface for a
// pushed stream with fixes, on either provider's page; the sourcetable map is
// the page the relay table dialog opens as a local file. Both load every
// library, script and pin from the caster; requests to any other host are
// aborted, so the pages draw on the local library without tiles. Names made
// of markup stay text; no dialog, no script error beyond aborted vendor
// requests. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/mapbrowserkit.h"
#include "web/support/webrig.h"

#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/rtklibapi.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/solutionset.h"
#include "streams/streamnavfilter.h"
#include "web/mappages.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"
#include "web/reportshtml.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <cstring>

using namespace webtest;
using browsertest::runScript;

namespace {

using mapbrowser::LocalOnly;
using mapbrowser::Page;
using mapbrowser::count;

const QString kEvil = QStringLiteral("'\"</script><img src=x onerror=alert(1)>");

sol_t fixAt(double lat, double lon, double ht, double seconds)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof(sol));
    const double pos[3] = {lat * D2R, lon * D2R, ht};
    pos2ecef(pos, sol.rr);
    const double ep[6] = {2026, 12, 12, 14, 0, 0};
    sol.time = timeadd(epoch2time(ep), seconds);
    sol.stat = SOLQ_SINGLE;
    sol.ns = 7;
    return sol;
}

// Loads the address, waits for `markers` marker icons (or, with
// `circleMarkers`, drawn circle markers) and checks what every map page must.
void loadAndCheck(Page &page, LocalOnly &interceptor, const QUrl &url, const char *selector, int markers)
{
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    browsertest::loadPosted(page, url);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
    QVERIFY(loaded.last().first().toBool());
    const bool drawn = QTest::qWaitFor([&] { return count(page, selector) == markers; }, 20000);
    QVERIFY2(drawn, qPrintable(QString::number(count(page, selector)) + " / " + page.scriptErrors.join('|') + " / "
                              + interceptor.aborted.join(',')));
    QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
    QVERIFY(mapbrowser::drawnCleanly(page, interceptor));
}

} // namespace

class TestMapNavBrowser : public QObject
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

    void navSolutionOnBothProviders()
    {
        MapSettings maps;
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
        ps->getMountPt()->setPosition(true, 48.1, 11.5, 520, 0);
        ps->getMountPt()->setPositionSource(100, true);
        ps->navFilter().setNavFilterOn(true);
        for (int i = 0; i < 20; ++i)
            ps->navFilter().getSolutionStore()->addSolution(fixAt(48.1 + i * 1e-6, 11.5, 521, i), 9);
        QString token;
        QVERIFY(w.sessions().getAdminNonce(0, &token, false, true));
        const QUrl url(w.url(QStringLiteral("VESK::NAVSOLUTION?baseName=BASE1&tk=%1").arg(token)));

        // The web map service's page (its key in use, its script aborted):
        // the station and the newest fix as markers, the track and six rings.
        {
            MapSettingsValues v = maps.values();
            v.osmDefault = false;
            v.googleDefault = true;
            maps.setValues(v);
            QWebEngineProfile profile;
            LocalOnly interceptor;
            profile.setUrlRequestInterceptor(&interceptor);
            Page page(&profile);
            loadAndCheck(page, interceptor, url, ".leaflet-marker-icon", 2);
            QCOMPARE(runScript(page, QStringLiteral("google.maps.isShim === true")).toBool(), true);
            QCOMPARE(count(page, "path.leaflet-interactive"), 7);
            QVERIFY(interceptor.local.contains(QStringLiteral("/mapfiles/kml/paddle/grn-diamond.png")));
        }
        // OpenStreetMap, with the program's key and with none: without WebGL
        // or a key the local library draws both fixes' markers, the track and
        // the six rings.
        for (const bool unsetKey : {false, true}) {
            MapSettingsValues v = maps.values();
            v.osmDefault = true;
            v.googleDefault = false;
            maps.setValues(v);
            if (unsetKey)
                maps.setMapTilerKeySetting(QString());
            QWebEngineProfile profile;
            LocalOnly interceptor;
            profile.setUrlRequestInterceptor(&interceptor);
            Page page(&profile);
            loadAndCheck(page, interceptor, url, "path.leaflet-interactive", 9);
            QVERIFY(interceptor.local.contains(QStringLiteral("/maptiler-sdk-js/v1.2.0/maptiler-sdk.umd.js")));
        }
        w.rig.server->setMapSetupDialog(nullptr);
    }

    // The relay table dialog's map of a remote table: a local file whose
    // libraries and pins come from the caster's first listener.
    void sourcetableMapAsLocalFile()
    {
        MapSettings maps;
        WebRig w;
        w.rig.server->setMapSetupDialog(&maps);
        QVERIFY(w.rig.start());
        const QString table = QStringLiteral("STR;MUC1;Munich;RTCM 3.2;1005(10);2;GPS;EUREF;DEU;48.10;11.50;0;0;x;none;B;N;9600;\r\n")
            + QStringLiteral("STR;%1;%1;RTCM 3;%1;2;GPS;%1;XYZ;52.50;13.40;N;1;x;none;B;N;4800;%1\r\n").arg(kEvil)
            + QStringLiteral("STR;NOPOS;x;RTCM 3;;2;GPS;NET;DEU;;;0;0;x;none;B;N;1;\r\n")
            + QStringLiteral("CAS;caster.example;2101;NET1;%1;0;DEU;48;11;fb.example;80;misc\r\nENDSOURCETABLE\r\n").arg(kEvil);
        ReportsHtml frame(w.rig.server.data());
        bool handled = false;
        const QString html = MapPages(w.rig.server.data(), &frame).casterTableMapPage(table, QStringLiteral("caster.example:2101"),
                                                                                     &handled);
        QVERIFY(handled);
        QVERIFY(html.contains(QStringLiteral("http://127.0.0.1:%1/").arg(w.rig.port())));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("TempMapFile.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(html.toUtf8());
        file.close();

        QWebEngineProfile profile;
        LocalOnly interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        Page page(&profile);
        loadAndCheck(page, interceptor, QUrl::fromLocalFile(file.fileName()), ".leaflet-marker-icon", 3);
        const QString titles = runScript(page, QStringLiteral(
            "Array.from(document.querySelectorAll('.leaflet-marker-icon')).map(e => e.title).join('|')")).toString();
        QVERIFY2(titles.contains(kEvil), qPrintable(titles));
        runScript(page, QStringLiteral("Array.from(document.querySelectorAll('.leaflet-marker-icon'))"
                                       ".find(e => e.title.indexOf('onerror') >= 0).click(); true"));
        QVERIFY(QTest::qWaitFor([&] { return count(page, ".leaflet-popup-content") == 1; }, 5000));
        QVERIFY(runScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content').innerText")).toString().contains(kEvil));
        QVERIFY(runScript(page, QStringLiteral("document.body.innerText")).toString().contains(kEvil));
        QCOMPARE(count(page, "img[src=x]"), 0);
        QTest::qWait(300);
        QVERIFY(page.dialogs.isEmpty());
        w.rig.server->setMapSetupDialog(nullptr);
    }
};

int main(int argc, char **argv)
{
    return browsertest::run<TestMapNavBrowser>(argc, argv);
}

#include "tst_mapnavbrowser.moc"
