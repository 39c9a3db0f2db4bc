// The IP reports built from hostile data and loaded into a real browser
// engine: agents, user and mount point names, ban notes, a requested
// address and geolocation fields that carry markup show as text and run
// nothing. Runs on its own
// Xvfb display.
#include "common/browsertest.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

using browsertest::runScript;

class TestReportsBrowser : public QObject
{
    Q_OBJECT
private slots:
    void hostileTextsStayText();
};

// Feeds the markup in through the ordinary calls for connections, look-ups and bans, renders the
// reports into one page and asks the browser engine two things: that no foreign element exists,
// and that each text is readable as it was typed.
void TestReportsBrowser::hostileTextsStayText()
{
    QTemporaryDir dir;
    // A clock set by hand gives the reports the same times on each run.
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    Console console;
    AppSettings settings(dir.path() + QStringLiteral("/veskNTRIP.ini"), QString());
    IPlist list(&clock, &settings);
    list.init(false, &console, nullptr);
    IpReports reports(&list, nullptr, &clock);

    // If it ever runs, this script adds an element with the id pwned, which the page is searched
    // for later. It uses single quotes only, so it fits inside a double-quoted attribute.
    const QString pwn = QStringLiteral("document.body.appendChild(Object.assign(document.createElement('i'),{id:'pwned'}))");
    // The image source x cannot be loaded, so a real img element would fire onerror and run the
    // script.
    const QString agent = QStringLiteral("<img src=x onerror=\"%1\">").arg(pwn);
    // The leading quote and bracket would end a double-quoted attribute and its tag, so this value
    // also tests places where the name is put inside an attribute.
    const QString user = QStringLiteral("\"><script>%1</script>").arg(pwn);
    const QString mount = QStringLiteral("<b>m");
    const QString note = QStringLiteral("<svg onload=\"%1\">").arg(pwn);
    // Starts like a proper IPv4 address but is none, so the reports have to answer for an address
    // they cannot look up.
    const QString address = QStringLiteral("1.2.3.4<script>%1</script>").arg(pwn);
    for (int i = 1; i <= 3; ++i) {
        MountPt m;
        m.setIpAddress(QStringLiteral("10.0.0.%1").arg(i));
        m.setPort(40000);
        m.setName(mount);
        m.setUserName(user);
        m.setType(MountPtType::Client);
        // The address ending in i gets i connections, so the three have 1, 2 and 3 visits, six in
        // all. Each visit moves the clock by 3000 ms, the same figure that is passed to
        // addDisconnect.
        for (int k = 0; k < i; ++k) {
            list.addConnect(&m, agent, false, true);
            clock.advanceMs(3000);
            int index = -1;
            list.addDisconnect(&m, agent, QStringLiteral("r"), false, true, 0, 3000, &index);
        }
    }
    // A located address whose look-up answer carries markup.
    const QString city = QStringLiteral("<svg onload=\"%1\">").arg(pwn);
    IpGeoRecord geo;
    geo.city = city;
    // There is no quote or bracket before the handler, so this value would add an attribute
    // wherever the flag is written into a tag without quotes.
    geo.countryFlag = QStringLiteral("x onerror=\"%1\"").arg(pwn);
    // Emitting the signal by hand delivers the answer without a network request. The address goes
    // through ipKeyOf so that it has the key form.
    emit list.geoLookup()->located(ipKeyOf(QStringLiteral("10.0.0.2")).text, geo, false);
    list.banIP(QStringLiteral("10.0.0.1"), QString(), mount, user, note, false, false, true, false, true, 600);
    list.banIP(QStringLiteral("10.0.0.2"), QString(), mount, user, note, false, false, false, false, true, 600);

    // Sixteen outputs cover the reports with and without a token, for known addresses and for the
    // malformed one. A new report that prints outside data belongs in this list, as only what is
    // listed here gets loaded.
    const QStringList parts{reports.ipUseReport(true, QString(), true, false, QStringLiteral("tok"), true),
                            reports.ipUseReport(true, QString(), false, false, QString(), false),
                            reports.ipUseReport(false, address, true, false, QString(), false),
                            reports.ipUseReport(false, QStringLiteral("10.0.0.3"), true, false, QString(), false),
                            reports.bannedListReport(true, true, true, true, true, false, QString()),
                            reports.userAgentsReport(true, false),
                            reports.browserAgentsReport(true, 10, true),
                            reports.getBannedReportAt(0, false, false, false, QString()),
                            reports.ipDetailsHtml(QStringLiteral("10.0.0.2")),
                            reports.ipReportTable(QStringLiteral("10.0.0.3"), QStringLiteral("tok"), true),
                            reports.ipReportTable(address, QString(), false),
                            reports.mountPointUsersText(mount, QStringLiteral("<br>")),
                            reports.mountPointsOfIps({QStringLiteral("10.0.0.1"), address}).join(QStringLiteral("<br>")),
                            reports.nearestIpsHtml(address),
                            list.ipEntriesText(address),
                            list.ipEntryReportLine(0)};
    // The frame of the page holds no img, script or svg of its own, so any such element found
    // later must come from a report.
    QString page = QStringLiteral("<!DOCTYPE html><html><head><title>IP</title></head><body>");
    for (int i = 0; i < parts.size(); ++i)
        page += QStringLiteral("<div id=part%1>").arg(i) + parts.at(i) + QStringLiteral("</div>");
    page += QStringLiteral("</body></html>");

    QWebEnginePage web;
    // The spy is in place before setHtml, because loading ends asynchronously and its signal must
    // not be missed.
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.setHtml(page, QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    // Event handlers such as onerror may fire after the load has finished, so they get a moment to
    // run before the page is examined.
    QTest::qWait(300);

    QCOMPARE(runScript(web, QStringLiteral("document.getElementById('pwned') === null")).toBool(), true);
    for (const char *tag : {"img", "script", "svg"})
        QCOMPARE(runScript(web, QStringLiteral("document.getElementsByTagName('%1').length").arg(QLatin1String(tag))).toInt(), 0);
    // textContent gives the decoded characters, so an escaped &lt;b&gt;m reads as <b>m again,
    // while a real tag would be missing from it. No-break spaces and non-breaking hyphens are
    // turned into plain ones first, so that the texts can be compared literally.
    const QString text = runScript(web, QStringLiteral("document.body.textContent.replace(/\\u00a0/g, ' ')"
                                                       ".replace(/\\u2011/g, '-')"))
                             .toString();
    for (const QString &hostile : {agent, user, mount, note, city})
        QVERIFY2(text.contains(hostile), qPrintable(hostile));
    // The malformed address is not in the loop above. This notice is what must appear for it.
    QVERIFY(text.contains(QLatin1String("(invalid address)")));
}

int main(int argc, char **argv)
{
    return browsertest::run<TestReportsBrowser>(argc, argv);
}

#include "tst_reportsbrowser.moc"
