// The base-and-users map in a real browser engine, served by the caster's
// web command interface: one station with its users, the world view
// ("ShOwAlL") and users only, for both map providers. Requests to any
// other host are aborted, so the pages draw on the caster's own libraries
// without tiles; the markers and lines are counted, a station named with
// markup stays text, no dialog opens and no script fails. Runs on its own
// Xvfb display.
#include "common/browsertest.h"
#include "support/mapbrowserkit.h"
#include "support/maprig.h"

#include "web/maptemplates.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

using namespace maprig;
using browsertest::runScript;

namespace {

using mapbrowser::LocalOnly;
using mapbrowser::Page;

int count(Page &page, const char *selector)
{
    return runScript(page, QStringLiteral("document.querySelectorAll('%1').length").arg(QLatin1String(selector))).toInt();
}

} // namespace

class TestMapBaseUsersBrowser : public QObject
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

    void pages_data()
    {
        QTest::addColumn<bool>("google");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("markers");
        QTest::addColumn<int>("lines");
        // Stations MNT and the markup name in range, FAR out of it; the
        // rover with $GPGGA is drawn, the one without is listed.
        QTest::newRow("google station") << true << QStringLiteral("baseName=MNT&showUsers=Y") << 3 << 1;
        QTest::newRow("google world") << true << QStringLiteral("baseName=ShOwAlL&showUsers=Y") << 4 << 1;
        QTest::newRow("google users") << true << QStringLiteral("baseName=ShOwAlL&showBases=N&showUsers=Y") << 1 << 0;
        QTest::newRow("osm station") << false << QStringLiteral("baseName=MNT&showUsers=Y") << 3 << 1;
        QTest::newRow("osm world") << false << QStringLiteral("baseName=ShOwAlL&showUsers=Y") << 4 << 1;
    }
    void pages()
    {
        QFETCH(bool, google);
        QFETCH(QString, query);
        QFETCH(int, markers);
        QFETCH(int, lines);
        MapRig m;
        m.useGoogle(google);
        MapSettingsValues v = m.maps.values();
        v.osmClusters = false; // every marker an icon of its own
        m.maps.setValues(v);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        m.station(kHostile, 48.50, 11.90);
        m.station(QStringLiteral("FAR"), 40.40, -3.70);
        QVERIFY(m.web.rig.start());
        QVERIFY(m.rover(QStringLiteral("user"), QStringLiteral("pw"), true));
        QVERIFY(m.rover(QStringLiteral("other"), QStringLiteral("secret9"), false));
        for (Station *s : qAsConst(m.stations))
            s->feed();
        m.web.rig.clock.advanceMs(11000);
        QString token;
        QVERIFY(m.web.sessions().getAdminNonce(0, &token, false, true));

        QWebEngineProfile profile;
        LocalOnly interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        Page page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        browsertest::loadPosted(page, QUrl(m.web.url(QStringLiteral("VESK::BASEandUSERMAP?%1&tk=%2").arg(query, token))));
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
        QVERIFY(loaded.last().first().toBool());
        const bool drawn = QTest::qWaitFor([&] { return count(page, ".leaflet-marker-icon") == markers; }, 20000);
        QVERIFY2(drawn, qPrintable(QStringLiteral("%1 markers; ").arg(count(page, ".leaflet-marker-icon"))
                                   + page.scriptErrors.join('|') + " / " + interceptor.aborted.join(',')));
        // Lines are the paths without a fill (circles have one).
        QCOMPARE(count(page, "path.leaflet-interactive[fill=none]"), lines);
        QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
        QVERIFY(QTest::qWaitFor([&] {
            return runScript(page, QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")).toBool();
        }, 10000));
        // The markup name is a title, never markup.
        QCOMPARE(count(page, "img[src=x]"), 0);
        if (query.contains(QLatin1String("showBases=N")) == false) {
            const QString titles = runScript(page, QStringLiteral(
                "Array.from(document.querySelectorAll('.leaflet-marker-icon')).map(e => e.title).join('|')")).toString();
            QVERIFY2(titles.contains(kHostile), qPrintable(titles));
        }
        QTest::qWait(300);
        QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
        // Only the aborted vendor scripts may have left an error.
        for (const QString &e : qAsConst(page.scriptErrors))
            QVERIFY2(e.contains(QLatin1String("googleapis")) || e.contains(QLatin1String("maptiler"))
                         || e.contains(QLatin1String("ERR_BLOCKED")),
                     qPrintable(e));
    }
};

int main(int argc, char **argv)
{
    return browsertest::run<TestMapBaseUsersBrowser>(argc, argv);
}

#include "tst_mapbaseusersbrowser.moc"
