// The HTML reports of the IP lists, built from lists filled through their
// real connect, disconnect and ban calls on a manual clock: thresholds and
// shares of the most-common-sources section, masking, links, the ban list
// hint and rate, the agent reports, the single-address report and what no
// report may ever show.

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "protection/iplisthost.h"
#include "protection/ipreporthost.h"
#include "protection/ipreports.h"

#include "common/testkit.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives a real IP list through connections and bans, renders it with IpReports and searches the
// resulting text for fragments that must or must not appear. ReportsHost answers both the list's
// and the reports' questions about the caster, with the uptime and the connection total left open
// for a test to set. ReportsFixture wires that host to one list, one clock and one console, and
// its helpers write the history that the reports then read. A test first fills the list, then sets
// the host figures that shares or rates depend on, and only then asks for a report. The threshold
// test is the exception: it calls a static function and needs no fixture.
class ReportsHost : public IpListHost, public IpReportHost
{
public:
    qint64 upMs = 0;
    qint64 connections = 0;
    bool isQuitting() const override { return false; }
    int countClientsWithIp(const QString &) const override { return 0; }
    int removeClientsWithIp(const QString &, const QString &) override { return 0; }
    bool isShowIpUses() const override { return false; }
    bool isNearMountPtName(const QString &) const override { return false; }
    bool credentialsPass(const MountPt &peer, bool) const override { return peer.password() == QLatin1String("good"); }

    qint64 connectionCount() const override { return connections; }
    qint64 relayCount() const override { return 0; }
    qint64 pushInCount() const override { return 0; }
    int relaySlotCount() const override { return 0; }
    int pushInSlotCount() const override { return 0; }
    qint64 serverUpTimeMs() const override { return upMs; }
    qint64 casterUpTimeMs() const override { return upMs; }
    bool useHtmlTableReports() const override { return true; }
    QString casterBaseUrl(bool secure) const override
    {
        return secure ? QStringLiteral("https://caster.example:2101") : QStringLiteral("http://caster.example:2101");
    }
};

// Members are built in declaration order and destroyed in reverse, and the order matters: settings
// needs the path from dir, list needs clock and settings, and reports needs list, host and clock.
// Moving a member above one it points to would hand out something not yet built.
struct ReportsFixture
{
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    Console console;
    ReportsHost host;
    AppSettings settings{dir.path() + QStringLiteral("/veskNTRIP.ini"), QString()};
    IPlist list{&clock, &settings};
    IpReports reports{&list, &host, &clock};

    // The same host object serves twice: here the list takes it as its IpListHost, while reports
    // already holds it as its IpReportHost. A figure changed in a test is therefore visible to
    // both.
    ReportsFixture() { list.init(false, &console, &host); }

    // The defaults describe a client whose password the host accepts, so a test spells out only
    // what it varies. Call sites dereference the returned temporary directly; it lives until the
    // end of the full expression, which covers the whole sessions() call.
    static std::unique_ptr<MountPt> peer(const QString &ip, const QString &name = QStringLiteral("MP1"),
                                         const QString &user = QStringLiteral("u"),
                                         const QString &password = QStringLiteral("good"),
                                         int type = MountPtType::Client)
    {
        auto m = std::make_unique<MountPt>();
        m->setIpAddress(ip);
        m->setPort(40000);
        m->setName(name);
        m->setUserName(user);
        m->setPassword(password);
        m->setType(type);
        return m;
    }
    // `count` finished connections of which the first `bad` ended badly.
    void sessions(const MountPt &m, int count, int bad, const QString &agent = QStringLiteral("NTRIP a/1"))
    {
        // The clock moves 3000 ms between connect and disconnect, matching the duration passed to
        // addDisconnect, so 20 sessions cover one minute of manual time. The same bad flag goes to
        // both calls, keeping the two halves of a session consistent.
        for (int i = 0; i < count; ++i) {
            const bool isBad = i < bad;
            list.addConnect(&m, agent, false, isBad);
            clock.advanceMs(3000);
            int index = -1;
            list.addDisconnect(&m, agent, QStringLiteral("r"), false, isBad, 0, 3000, &index);
        }
    }
    // Only the address, mount, note and permanent flag vary between bans. The clock is not
    // advanced, so bans made in a row carry no time difference unless a test moves the clock
    // itself.
    void ban(const QString &ip, bool permanent, const QString &note = QString(), const QString &mount = QString())
    {
        list.banIP(ip, QString(), mount, QString(), note, false, false, permanent, false, true, 600);
    }
};

} // namespace

// Qt Test runs the private slots as tests, except that thresholds_data() only supplies the rows
// for thresholds(). Tests that need a list build their own fixture, so no entries carry over from
// one to the next.
class TestIpReports : public QObject
{
    Q_OBJECT
private slots:
    void thresholds_data();
    void thresholds();
    void tooFewEntriesGiveNoNumbers();
    void majorUsesShowBadShareAndNa();
    void maskedAndAdminAddresses();
    void banListHintRateAndLinks();
    void agentReports();
    void singleAddressReport();
    void noPasswordAndNoDataChange();
};

void TestIpReports::thresholds_data()
{
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation");
    QTest::addColumn<int>("h3");
    QTest::addColumn<int>("threshold");
    // The difference is about 9.5 and the expected threshold is its whole part, 9; h3 plays no
    // role here.
    QTest::newRow("12.7 - 3.2") << 12.7 << 3.2 << 20 << 9;
    // 3.9 - 2.5 = 1.4 is below 2, so h3 decides: 7 / 8 is 0 in whole numbers, and the result is
    // held at 1.
    QTest::newRow("below 2, h3 small") << 3.9 << 2.5 << 7 << 1;
    // Same mean and deviation as the row above, but now 24 / 8 = 3 is large enough to be used as
    // it is.
    QTest::newRow("below 2, h3 / 8") << 3.9 << 2.5 << 24 << 3;
    // The difference of 2400 gives 500, not 2400 and not 3000 / 8 = 375, so large values end at a
    // fixed ceiling.
    QTest::newRow("above 1000") << 2500.0 << 100.0 << 3000 << 500;
    // A NaN mean must still give a usable threshold. Comparisons with NaN are false, so code that
    // relies on range checks alone can let it through.
    QTest::newRow("no number") << qQNaN() << 0.0 << 0 << 1;
}

void TestIpReports::thresholds()
{
    QFETCH(double, mean);
    QFETCH(double, deviation);
    QFETCH(int, h3);
    QTEST(IpReports::majorUseThreshold(mean, deviation, h3), "threshold");
}

void TestIpReports::tooFewEntriesGiveNoNumbers()
{
    ReportsFixture f;
    // Starting from -1 makes the checks for 0.0 prove that the call really wrote its results.
    int h1 = -1, h2 = -1, h3 = -1;
    double mean = -1, dev = -1, var = -1;
    f.list.getConnectionStats(&h1, &h2, &h3, &mean, &dev, &var);
    QCOMPARE(mean, 0.0);
    QCOMPARE(dev, 0.0);
    // The list is empty in the first pass and holds one address with three connections in the
    // second. Three connections from a single source are still too few, because the statistics
    // compare addresses with each other.
    for (int entries = 0; entries < 2; ++entries) {
        if (entries == 1)
            f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.1")), 3, 0);
        for (bool full : {true, false}) {
            const QString text = f.reports.reportMajorUses(0.5, full, false, QString());
            QVERIFY2(text.contains(QLatin1String("too few connections")), qPrintable(text));
            // The heading belongs to the full form alone, so its presence must equal the flag in
            // both directions.
            QCOMPARE(text.startsWith(QLatin1String("<h2>IP Usage Report</h2>")), full);
        }
        const QString all = f.reports.ipUseReport(true, QString(), true, false, QString(), false);
        QVERIFY2(!all.contains(QLatin1String("nan"), Qt::CaseInsensitive), qPrintable(all));
    }
}

void TestIpReports::majorUsesShowBadShareAndNa()
{
    ReportsFixture f;
    // The two clients sit on either side of the point where a bad share is shown: 8 of 20 is 40.0%
    // and appears, 7 of 20 is 35.0% and does not.
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("MPA")), 20, 8);
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.2"), QStringLiteral("MPB")), 20, 7);
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.3"), QStringLiteral("R1"), QString(), QString(),
                              MountPtType::Relay),
               20, 0, QStringLiteral("Local Remote relay connection to x"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.4"), QStringLiteral("T1"), QString(), QString(),
                              MountPtType::RawTcp),
               20, 0, QStringLiteral("raw"));
    // Four addresses with 20 connections each make 80, so the share column must read 20 / 80 =
    // 25.0% in a row.
    f.host.connections = 80;
    // Equal counts: mean 20, deviation 0, every entry listed.
    const QString table = f.reports.reportMajorUses(0.75, true, false, QString());
    QVERIFY2(table.contains(QLatin1String("Showing all IPs wth <b>20</b> or more")), qPrintable(table));
    // Cuts from the first mention of the address to the end of its table row, so a match in a
    // neighbouring row cannot satisfy a check. Addresses must be passed in the padded form, three
    // digits per part, since that is how the report writes them.
    const auto rowOf = [&](const QString &ip) {
        const int at = table.indexOf(QStringLiteral("IP=%1").arg(ip));
        return table.mid(at, table.indexOf(QLatin1String("</tr>"), at) - at);
    };
    QVERIFY(rowOf(QStringLiteral("010.000.000.001")).contains(QLatin1String("[40.0%]")));
    // The closing bracket matters: the row still contains 25.0% as its share of all connections,
    // and only the bad share is written in brackets.
    QVERIFY(!rowOf(QStringLiteral("010.000.000.002")).contains(QLatin1String("%]")));
    QVERIFY(rowOf(QStringLiteral("010.000.000.003")).contains(QLatin1String("<td>na</td>")));
    QVERIFY(rowOf(QStringLiteral("010.000.000.004")).contains(QLatin1String("<td>na</td>")));
    QVERIFY(rowOf(QStringLiteral("010.000.000.001")).contains(QLatin1String("<td>25.0%</td>")));
    QVERIFY(rowOf(QStringLiteral("010.000.000.003")).contains(QLatin1String("Remote-Relay")));
    // The line form names the same shares.
    const QString lines = f.reports.reportMajorUses(0.75, false, false, QString());
    QVERIFY(lines.contains(QLatin1String("0020 Connections from: 010.000.000.001")));
    QVERIFY(!lines.contains(QLatin1String("<table")));
}

void TestIpReports::maskedAndAdminAddresses()
{
    ReportsFixture f;
    // The mount name carries markup on purpose, so the checks below can tell escaped output from
    // raw output.
    f.ban(QStringLiteral("192.168.1.27"), false, QStringLiteral("secret note"), QStringLiteral("<b>m"));
    f.ban(QStringLiteral("2001:db8::5"), false);
    const QString masked = f.reports.bannedListReport(true, false, true, false, true, false, QString());
    QVERIFY2(masked.contains(QLatin1String("192.xx8.00x.027")), qPrintable(masked));
    QVERIFY(!masked.contains(QLatin1String("192.168.001.027")));
    QVERIFY(masked.contains(QLatin1String("2001:db8:x:x:x:x:x:x")));
    QVERIFY(!masked.contains(QLatin1String("2001:db8::5")));
    QVERIFY(!masked.contains(QLatin1String("secret note")));
    QVERIFY(masked.contains(QLatin1String("&lt;b&gt;m")));
    QVERIFY(!masked.contains(QLatin1String("<b>m")));

    const QString full = f.reports.bannedListReport(true, false, true, false, false, false, QString());
    QVERIFY(full.contains(QLatin1String(">192.168.001.027</a>")));
    QVERIFY(full.contains(QLatin1String("secret note")));

    // The agent reports mask unless the caller states an admin view.
    f.sessions(*ReportsFixture::peer(QStringLiteral("192.168.1.27")), 1, 0, QStringLiteral("NTRIP Rover/1"));
    const QString publicAgents = f.reports.ntripAgentsReport(true, 25, false);
    QVERIFY2(publicAgents.contains(QLatin1String("192.xx8.00x.027")), qPrintable(publicAgents));
    QVERIFY(!publicAgents.contains(QLatin1String("192.168.001.027")));
    QVERIFY(f.reports.ntripAgentsReport(true, 25, true).contains(QLatin1String("192.168.001.027")));
}

void TestIpReports::banListHintRateAndLinks()
{
    ReportsFixture f;
    // Seven bans give the button label B07, the count padded to two digits. The host's uptime is
    // still 0 here, so a rate would have nothing to divide by and must be left out.
    for (int i = 1; i <= 7; ++i)
        f.ban(QStringLiteral("10.0.0.%1").arg(i), false);
    QString text = f.reports.bannedListReport(false, true, true, false, true, false, QString());
    QVERIFY2(text.contains(QLatin1String("Press the <b>B07</b> button")), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("/day")));

    f.ban(QStringLiteral("10.0.1.1"), true);
    f.ban(QStringLiteral("10.0.1.2"), false);
    f.ban(QStringLiteral("10.0.1.3"), false);
    // The three further bans bring the total to 10, and 10 bans over 4 days give the expected 2.50
    // per day.
    f.host.upMs = 4LL * 86400000;
    text = f.reports.bannedListReport(true, true, true, false, false, true, QStringLiteral("TOK123"));
    QVERIFY2(text.contains(QLatin1String("(2.50/day)")), qPrintable(text));
    // Temporary and permanent rows alike link to the report through a form
    // that posts the caller's token to the page's own listener.
    QVERIFY(text.contains(QLatin1String("<form method=post action=\"/VESK::IPREPORT\" target=\"_blank\"")));
    QVERIFY(text.contains(QLatin1String("<input type=hidden name=\"IP\" value=\"010.000.000.001\">")));
    QVERIFY(text.contains(QLatin1String("<input type=hidden name=\"IP\" value=\"010.000.001.001\">")));
    // The host returns an absolute base address, so finding it here would mean that a link had
    // been built from it instead of from a path relative to the page.
    QVERIFY(!text.contains(QLatin1String("http://caster.example")));
    // One hidden token field for each of the ten bans. The next check makes sure the token is not
    // also written as a query parameter.
    QCOMPARE(text.count(QLatin1String("<input type=hidden name=\"tk\" value=\"TOK123\">")), 10);
    QVERIFY(!text.contains(QLatin1String("tk=TOK123")));
    QVERIFY(text.contains(QLatin1String("<b>PERMANENTLY</b>")));

    // Four bans after two days give no rate.
    ReportsFixture g;
    for (int i = 1; i <= 4; ++i)
        g.ban(QStringLiteral("10.0.0.%1").arg(i), false);
    g.host.upMs = 2LL * 86400000;
    QVERIFY(!g.reports.banSummaryText().contains(QLatin1String("/day")));
}

void TestIpReports::agentReports()
{
    ReportsFixture f;
    // Five addresses send four different agents, since two share the same one. The veskNTRIP agent
    // counts both as an NTRIP agent and as the caster's own.
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.1")), 1, 0, QStringLiteral("NTRIP One/1"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.2")), 1, 0, QStringLiteral("NTRIP Two/1"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.3")), 1, 0, QStringLiteral("NTRIP Two/1"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.4")), 1, 0, QStringLiteral("Mozilla/5.0 Firefox/1"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.5")), 1, 0, QStringLiteral("NTRIP veskNTRIP/2"));
    // The listeners' own addresses, noted as the caster records them: no
    // agent of any kind, whatever the listener is named.
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.6")), 1, 0, IPlist::machineIpNote(QStringLiteral("NTRIP Main")));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.7")), 1, 0, IPlist::machineIpNote(QStringLiteral("Caster-2")));
    // Nor are the notes of the caster's own relay and push-out connections.
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.8")), 1, 0, IPlist::pushOutConnectionNote(QStringLiteral("GLO1-dsrc")));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.9")), 1, 0, IPlist::relayConnectionNote(QStringLiteral("RELAY1")));
    // The notes are searched for with plain spaces and with &nbsp; because the reports replace
    // spaces in agent names; looking for one form alone could miss a leaked note.
    for (const QString &report : {f.reports.userAgentsReport(false, true), f.reports.ntripAgentsReport(false, 25, true),
                                  f.reports.ownAgentsReport(false, 10, true), f.reports.browserAgentsReport(false, 10, true)})
        QVERIFY2(!report.contains(QLatin1String("Machine&nbsp;IP")) && !report.contains(QLatin1String("Machine IP"))
                     && !report.contains(QLatin1String("PUSH-Out")) && !report.contains(QLatin1String("relay&nbsp;connection"))
                     && !report.contains(QLatin1String("relay connection")),
                 qPrintable(report));
    QVERIFY(f.reports.userAgentsReport(false, true).contains(QLatin1String("<b>4</b></font> different")));
    QVERIFY(f.reports.ntripAgentsReport(false, 25, true).contains(QLatin1String("<b>3</b></font> different")));
    QVERIFY(f.reports.browserAgentsReport(false, 10, true).contains(QLatin1String("<b>1</b></font> different")));
    const QString all = f.reports.userAgentsReport(false, true);
    QVERIFY2(all.contains(QLatin1String("NTRIP&nbsp;One/1</b></font>&nbsp;&nbsp;&nbsp;&nbsp;(<b>1</b>&nbsp;entry)")),
             qPrintable(all));
    QVERIFY(all.contains(QLatin1String("NTRIP&nbsp;Two/1</b></font>&nbsp;&nbsp;&nbsp;&nbsp;(<b>2</b>&nbsp;entries)")));
    const QString browsers = f.reports.browserAgentsReport(false, 10, true);
    QVERIFY(browsers.contains(QLatin1String("Mozilla/5.0")));
    QVERIFY(!browsers.contains(QLatin1String("NTRIP&nbsp;One")));
    // The own-agent report and the agent counts agree.
    int entries = 0, agents = 0, ntrip = 0, own = 0, browserCount = 0;
    // The NTRIP figure is 4 here while the report above says 3 different: four addresses sent such
    // an agent, two of them the same one. The total of 4 agents matches the different agents in
    // the full report.
    f.list.getAgentCounts(&entries, &agents, &ntrip, &own, &browserCount);
    QCOMPARE(own, 1);
    QCOMPARE(agents, 4);
    QCOMPARE(ntrip, 4);
    QVERIFY(f.reports.ownAgentsReport(false, 10, true).contains(QLatin1String("<b>1</b></font> different")));

    // 26 NTRIP agents with at most 25 listed: only the count line.
    ReportsFixture g;
    // One address per agent, so 26 agents exceed the limit of 25 by exactly one. The count is
    // still reported, and raising the limit to 5000 brings the summary back.
    for (int i = 1; i <= 26; ++i)
        g.sessions(*ReportsFixture::peer(QStringLiteral("10.1.0.%1").arg(i)), 1, 0, QStringLiteral("NTRIP Kind%1/1").arg(i));
    const QString many = g.reports.ntripAgentsReport(false, 25, true);
    QVERIFY(many.contains(QLatin1String("<b>26</b></font> different")));
    QVERIFY(!many.contains(QLatin1String("Here is a summary")));
    QVERIFY(g.reports.ntripAgentsReport(false, 5000, true).contains(QLatin1String("Here is a summary")));
}

void TestIpReports::singleAddressReport()
{
    ReportsFixture f;
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.1.1.1")), 2, 0);
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.1.1.2")), 1, 0);
    // The address may be written with underscores instead of dots; it finds the same entry and is
    // shown padded.
    const QString one = f.reports.ipUseReport(false, QStringLiteral("10_1_1_1"), true, false, QString(), false);
    QVERIFY2(one.contains(QLatin1String("The IP 010.001.001.001 connects with... (2 times)")), qPrintable(one));
    QVERIFY(!one.contains(QLatin1String("010.001.001.002")));
    // With the fourth argument set, the report is a section for embedding in another page and so
    // begins with a line break and its own wording.
    const QString section = f.reports.ipUseReport(false, QStringLiteral("10.1.1.1"), true, true, QString(), false);
    QVERIFY(section.startsWith(QLatin1String("<br>The IP 010.001.001.001 has connected with... <br>")));

    const QString never = f.reports.ipUseReport(false, QStringLiteral("9.9.9.9"), true, false, QString(), false);
    QVERIFY(never.contains(QLatin1String("Note: The IP 9.9.9.9 Has never connected.")));
    // Text that merely begins like an address must be replaced as a whole, not echoed back with
    // its markup.
    const QString hostile =
        f.reports.ipUseReport(false, QStringLiteral("1.2.3.4<script>x</script>"), true, false, QString(), false);
    QVERIFY(hostile.contains(QLatin1String("(invalid address)")));
    QVERIFY(!hostile.contains(QLatin1String("<script>")));
}

void TestIpReports::noPasswordAndNoDataChange()
{
    ReportsFixture f;
    // The host accepts only the password "good", so this one also makes the credentials fail,
    // which the NOT VALID check relies on. It is unusual enough not to turn up in a report by
    // chance.
    const QString password = QStringLiteral("Pw0rdXyz");
    // A browser that failed its credentials, without mount point.
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.9"), QString(), QStringLiteral("anna"), password), 2, 0,
               QStringLiteral("Mozilla/5.0 Chrome/1"));
    f.sessions(*ReportsFixture::peer(QStringLiteral("10.0.0.8"), QStringLiteral("MP1"), QStringLiteral("bob"), password), 5, 5);
    f.ban(QStringLiteral("10.0.0.8"), true, QStringLiteral("abuse"), QStringLiteral("MP1"));
    // Verbose: the reports dump the whole usage list to the console first.
    f.list.setVerbose(true);
    // The order counts: the full usage report must stay first because texts.first() is inspected
    // later. With verbose on, building the reports also writes to the console, so the console
    // snapshot has to be taken after them.
    QStringList texts{f.reports.ipUseReport(true, QString(), true, false, QString(), false),
                      f.reports.ipUseReport(true, QString(), false, false, QString(), false),
                      f.reports.ipUseReport(false, QStringLiteral("10.0.0.9"), true, true, QString(), false),
                      f.reports.userAgentsReport(true, true), f.reports.browserAgentsReport(true, 10, true)};
    for (int i = 0; i < f.list.getBannedListSize(); ++i)
        texts << f.reports.getBannedReportAt(i, false, false, false, QString());
    for (const ConsoleEntry &e : f.console.snapshot())
        texts << e.text;
    for (const QString &t : texts)
        QVERIFY2(!t.contains(password), qPrintable(t));
    // The console entries were appended last, so texts.last() is the newest one and must be the
    // usage dump. It lists two entries, one per address, however many sessions each address had.
    QVERIFY(texts.last().contains(QLatin1String("IPlist usage array</b> has <b>2</b> entries")));
    QVERIFY(texts.last().contains(QLatin1String("User:<font color=blue><b>anna</b></font>, PW:****")));
    QVERIFY(texts.first().contains(QLatin1String("is <font color=red><b>NOT VALID</b></font>")));
    QVERIFY(texts.first().contains(QLatin1String("is a <font color=blue><b>Browser</b></font>")));
    // The label is the report's: the stored mount point stays empty.
    const int i = f.list.findUsageIndex(0, QStringLiteral("10.0.0.9"));
    // QVERIFY leaves the test function on failure, which keeps a negative index from reaching at()
    // on the next line.
    QVERIFY(i >= 0);
    QVERIFY(f.list.usageEntries().at(i).mountName.isEmpty());
}

#include "common/testmain.h"
// The moc include that follows is required because the Q_OBJECT class is declared in this source
// file and not in a header; without it the class's meta-object code would be missing at link time.
VESK_TEST_GUILESS_MAIN(TestIpReports)
#include "tst_ipreports.moc"
