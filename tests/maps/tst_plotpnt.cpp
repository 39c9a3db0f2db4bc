// PLOTPNT, one base station on the OpenStreetMap point page, fetched with curl
// from the caster's web command interface: stations fed RTKLIB-encoded RTCM 3
// on relay slots, operator and customer sessions. Refusals (no name, a token
// the session table does not hold, a token from another address, values that
// are no numbers), the default zoom, the pop-up of a known, an unknown and a
// foreign station, a station name made of markup, and the link the station
// reports carry to the page.
#include "support/maprig.h"
#include "support/pagescripts.h"

#include "web/mappieces.h"
#include "web/maptemplates.h"
#include "web/reportlinks.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QtTest>
#include <QUrl>

using namespace webtest;
using namespace maprig;

namespace {

// The pop-up text the page's script holds.
QString popupOf(const QString &page)
{
    const QRegularExpression re(QStringLiteral("const tip = (.*?);\r\n"));
    const QRegularExpressionMatch m = re.match(page);
    if (!m.hasMatch())
        return QStringLiteral("(no tip)");
    QJSEngine engine;
    return engine.evaluate(QStringLiteral("(") + m.captured(1) + QStringLiteral(")")).toString();
}

QString q(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

} // namespace

class TestPlotPnt : public QObject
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

    void pointPage()
    {
        MapRig m;
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        m.station(kHostile, 48.50, 11.90);
        QVERIFY(m.web.rig.start());
        for (Station *s : qAsConst(m.stations))
            s->feed();
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));
        const QString customer = WebRig::tokenOf(m.web.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());
        const auto get = [&](const QString &query, const QString &from = QStringLiteral("127.0.0.1")) {
            return QString::fromUtf8(m.web.postForm(QStringLiteral("PLOTPNT"), query, {}, from));
        };

        // Refusals: none of them draws a map.
        const struct
        {
            const char *name;
            QString query, from;
            const char *expected;
        } refusals[] = {
            {"no name", QStringLiteral("lat=48.1&lon=11.5&tk=") + admin, QStringLiteral("127.0.0.1"), "This is an Ill-formed request"},
            {"unknown token", QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&tk=ABCDEFGHIJKLMNOPQRST"), QStringLiteral("127.0.0.1"),
             "Bad request or expired session"},
            {"token from 127.0.0.2", QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&tk=") + admin, QStringLiteral("127.0.0.2"),
             "Bad request or expired session"},
            {"script in lat", QStringLiteral("baseName=MNT&lat=") + q(QStringLiteral("1;alert(1)")) + QStringLiteral("&lon=11.5&tk=") + admin,
             QStringLiteral("127.0.0.1"), "This is an Ill-formed request"},
            {"text in lon", QStringLiteral("baseName=MNT&lat=48.1&lon=east&tk=") + admin, QStringLiteral("127.0.0.1"),
             "This is an Ill-formed request"},
            {"no lon", QStringLiteral("baseName=MNT&lat=48.1&tk=") + admin, QStringLiteral("127.0.0.1"), "This is an Ill-formed request"},
            {"text in zm", QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&zm=") + q(QStringLiteral("9)+alert(1")) + QStringLiteral("&tk=") + admin,
             QStringLiteral("127.0.0.1"), "This is an Ill-formed request"},
        };
        for (const auto &c : refusals) {
            const QString page = get(c.query, c.from);
            // A session the table does not take is refused before any page.
            const bool session = !page.contains(QLatin1String("expired session"));
            QVERIFY2(page.startsWith(QLatin1String(session ? "HTTP/1.1 200" : "HTTP/1.1 400")) && page.contains(QLatin1String(c.expected)),
                     qPrintable(QLatin1String(c.name) + QLatin1String(": ") + page.left(600)));
            QVERIFY2(!page.contains(QLatin1String("centerPt")) && !page.contains(QLatin1String("alert(1)")), c.name);
        }

        // A station of the operator's: its report as pop-up, zoom 15 when
        // none is asked for, the position as numbers, libraries from the caster.
        QString page = get(QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&tk=") + admin);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(300)));
        QVERIFY(page.contains(QLatin1String("Cache-Control: no-store")));
        QVERIFY(page.contains(QLatin1String("<title>Location of Base Station: MNT</title>")));
        QVERIFY(page.contains(QLatin1String("const centerPt = [11.5, 48.1];")));
        QVERIFY(page.contains(QLatin1String("zoom: 15,")) && page.contains(QLatin1String("Math.min(15, 22)")));
        QVERIFY(page.contains(QStringLiteral("http://127.0.0.1:%1/leaflet/1.9.4/dist/leaflet.js").arg(m.web.rig.port())));
        QVERIFY(page.contains(QStringLiteral("const mapKey = '%1';").arg(MapSettings::kDefaultMapTilerKey)));
        QVERIFY2(!page.contains(QLatin1String("$$")), qPrintable(page));
        const QString report = popupOf(page);
        QVERIFY2(report.contains(QLatin1String("MNT")) && report != QLatin1String("Base Station: <b>MNT</b>"), qPrintable(report));
        verifyScripts(page);

        // The zoom asked for; an unknown station has its name as pop-up.
        page = get(QStringLiteral("baseName=NOPE&lat=-33.5&lon=151&zm=9&tk=") + admin);
        QVERIFY(page.contains(QLatin1String("zoom: 9,")));
        QCOMPARE(popupOf(page), QStringLiteral("Base Station: <b>NOPE</b>"));

        // A customer sees the operator's station by name only.
        page = get(QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&tk=") + customer);
        QCOMPARE(popupOf(page), QStringLiteral("Base Station: <b>MNT</b>"));

        // A name made of markup stays text in the title and inside the script.
        page = get(QStringLiteral("baseName=%1&lat=48.5&lon=11.9&tk=%2").arg(q(kHostile), admin));
        QVERIFY2(page.contains(QStringLiteral("<title>Location of Base Station: %1</title>").arg(kHostile.toHtmlEscaped())),
                 qPrintable(page.left(2000)));
        QVERIFY(!page.contains(QLatin1String("<img/src=x")));
        // (the pop-up is HTML: the name in it is escaped)
        const QString hostileReport = popupOf(page);
        QVERIFY2(hostileReport.contains(kHostile.toHtmlEscaped()) && !hostileReport.startsWith(QLatin1String("Base Station:")),
                 qPrintable(hostileReport));
        verifyScripts(page);

        // No MapTiler key: the same page, the key empty, so the local library draws it.
        m.maps.setMapTilerKeySetting(QString());
        page = get(QStringLiteral("baseName=MNT&lat=48.1&lon=11.5&tk=") + admin);
        QVERIFY(page.contains(QLatin1String("const mapKey = '';")));
        verifyScripts(page);
    }

    // The link the station reports carry: a form posting the session to the
    // page's own listener, the name as it is, the position to 9 decimals.
    void linkToThePointPage()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        ReportLinks links;
        links.init(w.rig.server.data(), false);
        MountPt mp;
        mp.setName(QStringLiteral("A&B"));
        const QString link = MapPieces::clientLinkToPlotMapOSM(w.rig.server.data(), links, &mp, 5.25, -0.5, 18,
                                                               QStringLiteral("TOKEN"), QStringLiteral("Map-in-OSM"));
        QCOMPARE(link, QStringLiteral(" ( <form method=post action=\"/VESK::PLOTPNT\" style=\"display:inline;margin:0\">"
                                      "<input type=hidden name=\"baseName\" value=\"A&amp;B\"><input type=hidden name=\"zm\" "
                                      "value=\"18\"><input type=hidden name=\"lat\" value=\"5.250000000\"><input type=hidden "
                                      "name=\"lon\" value=\"-0.500000000\"><input type=hidden name=\"tk\" value=\"TOKEN\">"
                                      "<button type=submit style=\"background:none;border:none;padding:0;color:#0645ad;"
                                      "text-decoration:underline;cursor:pointer;font:inherit\">Map-in-OSM</button></form> ) "));
        QCOMPARE(MapPieces::clientLinkToPlotMapOSM(w.rig.server.data(), links, nullptr, 5.25, 1, 18, QString(),
                                                   QStringLiteral("Map-in-OSM")),
                 QStringLiteral("Map-in-OSM"));
        // The point page answers sessions only: a public report offers no link.
        QCOMPARE(MapPieces::clientLinkToPlotMapOSM(w.rig.server.data(), links, &mp, 5.25, -0.5, 18, QString(),
                                                   QStringLiteral("Map-in-OSM")),
                 QString());
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestPlotPnt)
#include "tst_plotpnt.moc"
