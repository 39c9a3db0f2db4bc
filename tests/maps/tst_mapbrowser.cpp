// A map page of the caster in a real browser engine: the push-in
// reservations map is served by the caster's web command interface and loads
// every library, script and pin from the caster itself. Requests to any other
// host are aborted (no key, no network): the page then draws on the local
// library, without map tiles, and shows its markers; a name made of markup
// stays text in the marker's title; no dialog, no script error beyond the
// aborted vendor request. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/mapbrowserkit.h"
#include "web/support/webrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "ui/mapsetupdialog.h"
#include "web/mapsettings.h"
#include "web/maptemplates.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

using namespace webtest;

namespace {

using mapbrowser::LocalOnly;
using mapbrowser::Page;

const QString kEvilName = QStringLiteral("'\";</script><img src=x onerror=alert(1)>");

using browsertest::runScript;

} // namespace

class TestMapBrowser : public QObject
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

    void reservationsMapDrawsFromTheCaster()
    {
        WebRig w;
        PushedInReservations *list = w.openReservations();
        QVERIFY(list);
        const QStringList names = {QStringLiteral("MUC1"), kEvilName, QStringLiteral("BER1")};
        const QStringList places = {QStringLiteral("48.10;11.50"), QStringLiteral("40.40;-3.70"), QStringLiteral("52.50;13.40")};
        for (int i = 0; i < names.size(); ++i) {
            PushInReservation r;
            r.mountPt = names.at(i);
            r.password = QStringLiteral("pw%1").arg(i);
            r.contact = QStringLiteral("#CA000000 Op <op@example.org> ");
            r.connected = true;
            r.casterEntry = QStringLiteral("STR;X;X;RTCM 3.2;1005(10);2;GPS;NET;DEU;%1;0;0;x;none;B;N;9600;").arg(places.at(i));
            list->addReservation(r);
        }
        QVERIFY(w.rig.start());
        QString token;
        QVERIFY(w.sessions().getAdminNonce(0, &token, false, true));

        QWebEngineProfile profile;
        LocalOnly interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        Page page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        browsertest::loadPosted(page, QUrl(w.url(QStringLiteral("VESK::PUSH_IN_RESERVATIONS?tk=%1&showAllBases=Y").arg(token))));
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
        QVERIFY(loaded.last().first().toBool());
        // The vendor script is asked for (a key is in use) and aborted; the
        // page then draws on the local library.
        QVERIFY(QTest::qWaitFor([&] { return runScript(page, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt() == 3; }, 20000));
        QCOMPARE(runScript(page, QStringLiteral("google.maps.isShim === true")).toBool(), true);
        QCOMPARE(runScript(page, QStringLiteral("document.querySelectorAll('path.leaflet-interactive').length")).toInt(), 9);
        // Every pin image came from the caster and decoded.
        QVERIFY(QTest::qWaitFor([&] {
            return runScript(page, QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")).toBool();
        }, 10000));
        QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
        QVERIFY(interceptor.local.contains(QStringLiteral("/maps/gmapshim.js")));
        QVERIFY(interceptor.local.contains(QStringLiteral("/mapfiles/kml/paddle/grn-diamond.png")));
        for (const QString &a : qAsConst(interceptor.aborted))
            QVERIFY2(a.startsWith(QLatin1String("https://maps.googleapis.com/")), qPrintable(a));
        // The markup name is a title, not markup.
        const QString titles = runScript(page, QStringLiteral(
            "Array.from(document.querySelectorAll('.leaflet-marker-icon')).map(e => e.title).join('|')")).toString();
        QVERIFY2(titles.contains(kEvilName), qPrintable(titles));
        QCOMPARE(runScript(page, QStringLiteral("document.querySelectorAll('img[src=x]').length")).toInt(), 0);
        // Opening its info window shows the name as text.
        runScript(page, QStringLiteral("Array.from(document.querySelectorAll('.leaflet-marker-icon'))"
                                       ".find(e => e.title.indexOf('onerror') >= 0).click(); true"));
        QVERIFY(QTest::qWaitFor([&] { return runScript(page, QStringLiteral("document.querySelectorAll('.leaflet-popup-content').length")).toInt() == 1; }, 5000));
        QVERIFY(runScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content').innerText")).toString().contains(kEvilName));
        QCOMPARE(runScript(page, QStringLiteral("document.querySelectorAll('img[src=x]').length")).toInt(), 0);
        QTest::qWait(500);
        QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
        // Only the aborted vendor script may have left an error.
        for (const QString &e : qAsConst(page.scriptErrors))
            QVERIFY2(e.contains(QLatin1String("googleapis")) || e.contains(QLatin1String("ERR_BLOCKED")), qPrintable(e));
    }

    // The map settings dialog's OpenStreetMap test page, opened as the local
    // file it is: libraries from the caster, the sample data in the page; the vendor's
    // layer plug-in (asked for with the built-in key) aborted; the sample's
    // eight quakes drawn without tiles, each with its rings.
    void osmTestPageDrawsWithoutTiles()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        MapSettings settings;
        MapSetupDialog dialog(&settings, w.rig.server.data());
        const QString path = dialog.writeOsmKeyTestPage();
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

        QWebEngineProfile profile;
        LocalOnly interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        Page page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl::fromLocalFile(path));
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
        const bool drawn = QTest::qWaitFor([&] { return runScript(page, QStringLiteral("document.querySelectorAll('.leaflet-marker-icon').length")).toInt() == 8; }, 20000);
        QVERIFY2(drawn, qPrintable(page.scriptErrors.join('|') + " / " + interceptor.local.join(',') + " / " + interceptor.aborted.join(',')));
        QCOMPARE(runScript(page, QStringLiteral("mtLayer === null")).toBool(), true);
        const int rings = settings.values().rings[0].shown + settings.values().rings[1].shown
            + settings.values().rings[2].shown + settings.values().rings[3].shown;
        QCOMPARE(runScript(page, QStringLiteral("document.querySelectorAll('path.leaflet-interactive').length")).toInt(), 8 * rings);
        QVERIFY(interceptor.local.contains(QStringLiteral("/osm/Control.FullScreen.js")));
        for (const QString &a : qAsConst(interceptor.aborted))
            QVERIFY2(a.startsWith(QLatin1String("https://cdn.maptiler.com/")) || a.startsWith(QLatin1String("file:")), qPrintable(a));
        QVERIFY(QTest::qWaitFor([&] {
            return runScript(page, QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")).toBool();
        }, 10000));
        QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
        for (const QString &e : qAsConst(page.scriptErrors))
            QVERIFY2(e.contains(QLatin1String("maptiler")) || e.contains(QLatin1String("ERR_BLOCKED")), qPrintable(e));
    }
};

int main(int argc, char **argv)
{
    return browsertest::run<TestMapBrowser>(argc, argv);
}

#include "tst_mapbrowser.moc"
