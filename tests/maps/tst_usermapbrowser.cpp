// The user path map (USERMAP) and the NMEA export (USERPASTNMEA) in a real
// browser engine, served by the caster's web command interface: a rover that
// sends $GPGGA sentences over its socket, plotted plain, by height and by fix
// state, and a rover without any sentence drawn at its address's place.
// Requests to any other host are aborted, so the pages draw on the caster's
// own libraries without tiles. Lines and markers are counted, the legends
// drawn, every image loaded from the caster; the rover's agent and a request
// value made of markup stay text, no dialog opens and no script fails. Runs
// on its own Xvfb display.
#include "common/browsertest.h"
#include "support/mapbrowserkit.h"
#include "support/maprig.h"

#include "caster/connection/aclient.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/serverprotection.h"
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

QByteArray gga(int step, int quality)
{
    const QByteArray body = QStringLiteral("GPGGA,1200%1.00,4807.%2,N,01131.000,E,%3,10,0.9,%4,M,46.9,M,1.0,0000")
                                .arg(step, 2, 10, QLatin1Char('0'))
                                .arg(100 + step * 7)
                                .arg(quality)
                                .arg(540 + step)
                                .toLatin1();
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// Loads the address and checks what every page must: drawn (the selector
// reaches `expected`), every image from the caster loaded, no markup let
// loose, no dialog, no script error beyond the aborted vendor script.
void loadAndCheck(Page &page, LocalOnly &interceptor, const QUrl &url, const char *selector, int expected)
{
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    browsertest::loadPosted(page, url);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
    QVERIFY(loaded.last().first().toBool());
    const bool drawn = QTest::qWaitFor([&] { return count(page, selector) == expected; }, 20000);
    QVERIFY2(drawn, qPrintable(QString::number(count(page, selector)) + " / " + page.scriptErrors.join('|') + " / "
                              + interceptor.aborted.join(',')));
    QVERIFY(QTest::qWaitFor([&] {
        return runScript(page, QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")).toBool();
    }, 10000));
    QCOMPARE(count(page, "img[src=x]"), 0);
    QTest::qWait(300);
    QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
    for (const QString &e : qAsConst(page.scriptErrors))
        QVERIFY2(e.contains(QLatin1String("googleapis")) || e.contains(QLatin1String("ERR_BLOCKED")), qPrintable(e));
    for (const QString &a : qAsConst(interceptor.aborted))
        QVERIFY2(a.startsWith(QLatin1String("https://maps.googleapis.com/")), qPrintable(a));
}

} // namespace

class TestUserMapBrowser : public QObject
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

    void userMapAndExport_data()
    {
        QTest::addColumn<bool>("unsetKey");
        QTest::newRow("default key") << false;
        QTest::newRow("no key") << true;
    }
    void userMapAndExport()
    {
        QFETCH(bool, unsetKey);
        MapRig m;
        m.useGoogle(true);
        if (unsetKey)
            m.maps.setGoogleKeySetting(QString());
        IPlist ipList;
        ServerProtection protection {m.web.rig.server.data(), &ipList};
        IpReports ipReports {&ipList, &protection};
        ipList.init(false, &m.web.rig.console, &protection);
        m.web.reports.setIpReports(&ipReports);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());

        // The rover with positions, its agent made of markup.
        QTcpSocket *socket = m.web.rig.connect();
        QVERIFY(socket);
        aClient *rover = m.web.rig.lastClient();
        QVERIFY(inbound::Rig::exchange(socket, "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP " + kHostile.toUtf8()
                                                   + "\r\nAuthorization: Basic "
                                                   + inbound::Rig::basic(QStringLiteral("user"), QStringLiteral("pw")) + "\r\n\r\n",
                                       12)
                    == "ICY 200 OK\r\n");
        for (int i = 0; i < 6; ++i) {
            socket->write(gga(i, i % 2 ? 5 : 4));
            QVERIFY(QTest::qWaitFor([&] { return rover->nmeaCount() > i; }, 5000));
        }
        // The rover without any, placed by its address.
        QTcpSocket *quiet = m.web.rig.connect();
        QVERIFY(quiet);
        aClient *quietRover = m.web.rig.lastClient();
        QVERIFY(inbound::Rig::exchange(quiet, "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP q\r\n"
                                              "Authorization: Basic "
                                                  + inbound::Rig::basic(QStringLiteral("other"), QStringLiteral("secret9")) + "\r\n\r\n",
                                       12)
                    == "ICY 200 OK\r\n");
        ipList.addConnect(&quietRover->mountPt(), QStringLiteral("NTRIP q"), false, false);
        IpGeoRecord place;
        place.city = QStringLiteral("Munich");
        place.countryCode3 = QStringLiteral("DEU");
        place.latitude = 48.14;
        place.longitude = 11.58;
        emit ipList.geoLookup()->located(ipKeyOf(QStringLiteral("127.0.0.1")).text, place, false);

        QString token;
        QVERIFY(m.web.sessions().getAdminNonce(0, &token, false, true));
        const QString who = QStringLiteral("userName=user&ip=127.0.0.1&port=%1&baseName=%2&tk=%3")
                                .arg(socket->localPort())
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(kHostile)), token);
        const struct
        {
            const char *name;
            QString query;
            int lines;
            const char *legendImage;
        } cases[] = {
            {"plain", who, 1, nullptr},
            {"height", who + QStringLiteral("&theme=1"), 0, "img[alt=Legend]"},
            {"fix state", who + QStringLiteral("&theme=2"), 3, "img[alt=Fixed]"},
            {"address", QStringLiteral("userName=other&ip=127.0.0.1&port=%1&tk=%2").arg(quiet->localPort()).arg(token), -1, nullptr},
        };
        for (const auto &c : cases) {
            QWebEngineProfile profile;
            LocalOnly interceptor;
            profile.setUrlRequestInterceptor(&interceptor);
            Page page(&profile);
            loadAndCheck(page, interceptor, QUrl(m.web.url(QStringLiteral("VESK::USERMAP?") + c.query)), ".leaflet-marker-icon", 1);
            if (QTest::currentTestFailed())
                QFAIL(c.name);
            QVERIFY2(runScript(page, QStringLiteral("google.maps.isShim === true")).toBool(), c.name);
            QVERIFY(interceptor.local.contains(QStringLiteral("/leaflet/1.9.4/dist/leaflet.js")));
            const int lines = count(page, "path.leaflet-interactive");
            // 0: the number of runs follows the heights; -1: a one-point path.
            if (c.lines > 0)
                QVERIFY2(lines == c.lines, qPrintable(QStringLiteral("%1: %2 lines").arg(QLatin1String(c.name)).arg(lines)));
            else if (c.lines == 0)
                QVERIFY2(lines > 1, c.name);
            if (c.legendImage) {
                // The legend sits in the map's lower left corner.
                QCOMPARE(count(page, ".leaflet-bottom.leaflet-left #legend"), 1);
                QVERIFY2(count(page, c.legendImage) >= 1, c.name);
            }
            // The marker's tip shows the agent as text.
            runScript(page, QStringLiteral("document.querySelector('.leaflet-marker-icon').click(); true"));
            QVERIFY(QTest::qWaitFor([&] { return count(page, ".leaflet-popup-content") == 1; }, 5000));
            const QString tip = runScript(page, QStringLiteral("document.querySelector('.leaflet-popup-content').innerText")).toString();
            if (c.lines >= 0)
                QVERIFY2(tip.contains(QStringLiteral("NTRIP ") + kHostile), qPrintable(tip));
            else
                QVERIFY2(tip.contains(QLatin1String("Has sent no NMEA GGA data")), qPrintable(tip));
            QCOMPARE(count(page, "img[src=x]"), 0);
            QVERIFY(page.dialogs.isEmpty());
        }

        // The NMEA export of the same rover: the sentences as text.
        QWebEngineProfile profile;
        LocalOnly interceptor;
        profile.setUrlRequestInterceptor(&interceptor);
        Page page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        browsertest::loadPosted(page, QUrl(m.web.url(QStringLiteral("VESK::USERPASTNMEA?") + who)));
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
        const QString text = runScript(page, QStringLiteral("document.body.innerText")).toString();
        QVERIFY2(text.contains(QLatin1String("Has sent 6 NMEA GGA sentences")), qPrintable(text));
        QVERIFY(text.contains(QString::fromLatin1(gga(5, 5).trimmed())));
        QCOMPARE(count(page, "img[src=x]"), 0);
        QTest::qWait(300);
        QVERIFY(page.dialogs.isEmpty());
        QVERIFY2(page.scriptErrors.isEmpty(), qPrintable(page.scriptErrors.join('|')));
        m.web.reports.setIpReports(nullptr);
    }
};

int main(int argc, char **argv)
{
    return browsertest::run<TestUserMapBrowser>(argc, argv);
}

#include "tst_usermapbrowser.moc"
