// The per-address parts of the IP reports, from lists filled through their
// real connect and disconnect calls on a manual clock: the nearest-address
// row of the single-address report, live NMEA counts, the connection table,
// the location details, the idle users of a mount point, the usage lines of
// one address and the one-line entry report.

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/consoleentry.h"
#include "foundation/filewriting.h"
#include "model/mountpt.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/iplisthost.h"
#include "protection/ipreporthost.h"
#include "protection/ipreports.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for both host interfaces at once, so a single object answers the list and the reports.
// The public fields are switches a test sets before asking for a report. The remaining overrides
// return fixed answers: no other clients, zero counters and uptimes, and HTML tables switched on.
class DetailsHost : public IpListHost, public IpReportHost
{
public:
    // Returned for whatever address, port and mount name is asked about, so one value applies to
    // every connection a report looks up as live.
    qint64 liveNmea = 0;
    bool roverLocated = false;
    bool streamRuns = false;
    bool streamLocated = false;

    bool isQuitting() const override { return false; }
    int countClientsWithIp(const QString &) const override { return 0; }
    int removeClientsWithIp(const QString &, const QString &) override { return 0; }
    bool isShowIpUses() const override { return false; }
    bool isNearMountPtName(const QString &) const override { return false; }
    // Passes peers by password alone. The fixture's peer() sets "good" on each one, so a session
    // is made bad by the flag given to addConnect and not by its credentials.
    bool credentialsPass(const MountPt &peer, bool) const override { return peer.password() == QLatin1String("good"); }

    qint64 connectionCount() const override { return 0; }
    qint64 relayCount() const override { return 0; }
    qint64 pushInCount() const override { return 0; }
    int relaySlotCount() const override { return 0; }
    int pushInSlotCount() const override { return 0; }
    qint64 serverUpTimeMs() const override { return 0; }
    qint64 casterUpTimeMs() const override { return 0; }
    bool useHtmlTableReports() const override { return true; }
    QString casterBaseUrl(bool secure) const override
    {
        return secure ? QStringLiteral("https://caster.example:2101") : QStringLiteral("http://caster.example:2101");
    }
    qint64 liveNmeaCount(const QString &, int, const QString &) const override { return liveNmea; }
    // While roverLocated is off, the two outputs stay untouched, so a caller may read them only
    // after a true result.
    bool liveClientPosition(const QString &, int, const QString &, double *lat, double *lon) const override
    {
        if (!roverLocated)
            return false;
        *lat = 47.5;
        *lon = 15.25;
        return true;
    }
    // The suffix makes the display name differ from the mount name, so a test can see which of the
    // two a report printed. Coordinates are written even when streamLocated is off; hasPosition
    // alone says whether they count.
    bool streamOfMount(const QString &name, QString *displayName, bool *hasPosition, double *lat,
                       double *lon) const override
    {
        if (!streamRuns)
            return false;
        *displayName = name + QStringLiteral("_shown");
        *hasPosition = streamLocated;
        *lat = -33.25;
        *lon = 151.125;
        return true;
    }
    QString clientListHtml() const override { return QStringLiteral("CLIENT LIST"); }
};

// Holds a complete list and report pair for one test. Members are destroyed in reverse order, so
// reports goes before the list it points to, and both go before the settings, host, console and
// clock they were given. Keep that order when adding members.
struct DetailsFixture
{
    QTemporaryDir dir;
    // Time moves only when a test advances it, so durations do not depend on how fast the test
    // runs.
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    Console console;
    DetailsHost host;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<IPlist> list;
    std::unique_ptr<IpReports> reports;

    // The https look-up address only decides that flags are kept: the
    // tests use private addresses, which are never looked up.
    DetailsFixture()
    {
        const QString ini = dir.path() + QStringLiteral("/veskNTRIP.ini");
        // The %1 stays in the file as literal text, because no arg() is applied to this string
        // here.
        writeTextFile(ini, QStringLiteral("[IPbanSettings]\ngeoLookupUrl=https://127.0.0.1:9/geo?ip=%1\n"));
        settings.reset(new AppSettings(ini, QString()));
        // The order matters: the list takes the finished settings, and init hands it the console
        // and host before the reports object is built on top of it.
        list.reset(new IPlist(&clock, settings.get()));
        list->init(false, &console, &host);
        reports.reset(new IpReports(list.get(), &host, &clock));
    }

    // Builds a peer whose defaults make it a client on MP1, port 40000. The caller owns it. A
    // temporary lasts until the end of its statement, which is enough for sessions(), where each
    // connection is closed again; connections left open use a named peer instead.
    static std::unique_ptr<MountPt> peer(const QString &ip, const QString &name = QStringLiteral("MP1"),
                                         const QString &user = QStringLiteral("u"), int type = MountPtType::Client,
                                         int port = 40000)
    {
        auto m = std::make_unique<MountPt>();
        m->setIpAddress(ip);
        m->setPort(quint16(port));
        m->setName(name);
        m->setUserName(user);
        m->setPassword(QStringLiteral("good"));
        m->setType(type);
        return m;
    }
    // Plays complete connections one after another, each opened, held for three seconds and
    // closed. The first `bad` of them fail: with count 10 and bad 4, passes 0 to 3 are bad and 4
    // to 9 are good. The nmea value is reported per session, so two sessions with 3 add up to 6.
    void sessions(const MountPt &m, int count, int bad = 0, const QString &agent = QStringLiteral("NTRIP a/1"),
                  int nmea = 0)
    {
        for (int i = 0; i < count; ++i) {
            list->addConnect(&m, agent, m.type() == MountPtType::PushIn, i < bad);
            // Matches the 3000 passed to addDisconnect, so the clock and the stated connection
            // length agree.
            clock.advanceMs(3000);
            int index = -1;
            list->addDisconnect(&m, agent, QStringLiteral("r"), m.type() == MountPtType::PushIn, i < bad, nmea, 3000,
                                &index);
        }
    }
    // Counts console entries, not occurrences: an entry holding the fragment twice adds one.
    // Nothing clears the console between calls, so counts within a test are running totals.
    int logCount(const QString &fragment) const
    {
        int n = 0;
        for (const ConsoleEntry &e : console.snapshot())
            n += e.text.contains(fragment) ? 1 : 0;
        return n;
    }
};

// The exact markup of a neighbour's button, used below to find its place in the row.
QString button(const QString &ip)
{
    return QStringLiteral("<input type=button value=\"%1\" />").arg(ip);
}

} // namespace

// Qt Test runs each private slot as a separate test. Each one builds its own fixture, so no
// entries, clock time or console text carry over between them.
class TestIpReportDetails : public QObject
{
    Q_OBJECT
private slots:
    void nearestAddresses();
    void liveNmeaCounts();
    void connectionTable();
    void locationDetails();
    void mountPointUsersAndAddressLists();
    void entryLines();
};

void TestIpReportDetails::nearestAddresses()
{
    DetailsFixture f;
    // With an empty list the answer differs from the one for an address that is merely missing
    // from a filled list, checked further down with the same address.
    QCOMPARE(f.reports->nearestIpsHtml(QStringLiteral("10.0.0.3")).contains(QLatin1String("No other IPs yet used.")), true);
    for (int i = 1; i <= 5; ++i)
        f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.%1").arg(i * 2)), 1);

    // 10.0.0.6: two lower and two higher neighbours, typed with underscores.
    const QString single = f.reports->ipUseReport(false, QStringLiteral("10_0_0_6"), true, false, QString(), false);
    QVERIFY(single.contains(QLatin1String("<p>Other IPs which have connected and are the nearest to this IP are:</p>")));
    const int at = single.indexOf(QLatin1String("<b>10.0.0.6</b>"));
    QVERIFY(at > 0);
    // Cuts the report at the last paragraph end before the bold address, so the position checks
    // below look at the neighbour row and not at earlier text that may name the same addresses.
    const QString row = single.mid(single.lastIndexOf(QLatin1String("</p>"), at));
    QVERIFY(row.indexOf(button("10.0.0.2")) < row.indexOf(button("10.0.0.4")));
    QVERIFY(row.indexOf(button("10.0.0.4")) < row.indexOf(QLatin1String("<b>10.0.0.6</b>")));
    QVERIFY(row.indexOf(QLatin1String("<b>10.0.0.6</b>")) < row.indexOf(button("10.0.0.8")));
    QVERIFY(row.indexOf(button("10.0.0.8")) < row.indexOf(button("10.0.0.10")));
    QVERIFY(row.contains(QLatin1String("href=s-REPORT://ip_Entry/10.0.0.2/?zm=10 ")));

    // The lowest address has no buttons to its left; an unknown one is not present.
    QVERIFY(f.reports->nearestIpsHtml(QStringLiteral("10.0.0.2"))
                .contains(QLatin1String("</p>&nbsp; &nbsp; &nbsp; <b>10.0.0.2</b>&nbsp; ")));
    QVERIFY(f.reports->nearestIpsHtml(QStringLiteral("10.0.0.3")).contains(QLatin1String("This IP is not present.")));
    // A second fixture is needed because the first already holds five addresses. Here the asked
    // address is the only entry, which has a message different from that of an empty list.
    DetailsFixture alone;
    alone.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.1")), 1);
    QVERIFY(alone.reports->nearestIpsHtml(QStringLiteral("10.0.0.1")).contains(QLatin1String("No other IPs are yet present.")));
}

void TestIpReportDetails::liveNmeaCounts()
{
    DetailsFixture f;
    const auto rover = DetailsFixture::peer(QStringLiteral("10.0.0.1"));
    f.sessions(*rover, 1, 0, QStringLiteral("NTRIP a/1"), 5); // 5 sentences in a finished connection
    f.list->addConnect(rover.get(), QStringLiteral("NTRIP a/1"), false, false); // and one still open
    f.host.liveNmea = 7;
    // The total joins both sources: 5 saved from the finished connection plus 7 from the host for
    // the open one gives 12.
    QVERIFY(f.reports->portEntryReport(0, nullptr).contains(QLatin1String("NMEA Sent: <b>12</b>")));
    // The usage dump keeps the two parts separate instead of adding them.
    QVERIFY(f.reports->usageArrayDump().contains(QLatin1String("Old:5/Active:7")));
    // In verbose mode the use report first shows the live clients and the usage list.
    f.list->setVerbose(true);
    // The returned report is ignored; only what the call writes to the console is checked.
    f.reports->ipUseReport(false, QString(), true, false, QString(), false);
    QCOMPARE(f.logCount(QStringLiteral("CLIENT LIST")), 1);
    f.reports->userAgentsReport(true, true); // the agent reports too
    QCOMPARE(f.logCount(QStringLiteral("CLIENT LIST")), 2);
    QCOMPARE(f.logCount(QStringLiteral("Current NMEA Cnt of 7 from ACTIVE client, with 5 saved.")), 3);
    // A closed connection has no live count.
    int index = -1;
    // Closing with 7 moves the live sentences into the saved total, 5 + 7 = 12. The host would
    // still answer 7, so the zero shows that its answer is not used for a closed entry.
    f.list->addDisconnect(rover.get(), QStringLiteral("NTRIP a/1"), QStringLiteral("r"), false, false, 7, 3000, &index);
    QVERIFY(f.reports->usageArrayDump().contains(QLatin1String("Old:12/Active:0")));
}

void TestIpReportDetails::connectionTable()
{
    DetailsFixture f;
    // Asked before any connection is made, so this is the text that replaces the table when the
    // address has no entries.
    QCOMPARE(f.reports->ipReportTable(QStringLiteral("10.0.0.1"), QString(), false),
             QStringLiteral("&nbsp;&nbsp;There are no IP entries with this IP."));
    // Holds markup and is longer than the table's limit, so one agent covers both cutting and
    // escaping.
    const QString agent = QStringLiteral("NTRIP <b>LongAgentName</b> with a very long tail of text");
    const auto rover = DetailsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("MP1"), QStringLiteral("al ice"));
    f.sessions(*rover, 2, 0, agent, 3);
    // Leaves a third connection open after two finished ones, which makes this entry a live client
    // with 6 saved NMEA sentences.
    f.list->addConnect(rover.get(), agent, false, false);
    const auto old = DetailsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("OLD"), QStringLiteral("bob"));
    // A different mount name and user give the same address its own entry; with its only session
    // closed, it is listed as an ex-client.
    f.sessions(*old, 1);
    const auto base = DetailsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("BASE"), QString(), MountPtType::PushIn);
    f.list->addConnect(base.get(), QStringLiteral("NTRIP srv"), true, false);
    f.host.streamRuns = true;
    f.host.streamLocated = true;
    f.host.roverLocated = true;
    f.host.liveNmea = 4;

    // The underscore form must find the entries stored under dots. The token contains an ampersand
    // so that its escaping shows up in the forms.
    const QString table = f.reports->ipReportTable(QStringLiteral("10_0_0_1"), QStringLiteral("t&k"), true);
    QVERIFY(table.startsWith(QLatin1String("<table id=btbl><tr><th>Connection<br>Type</th>")));
    // Splitting at each row start yields the table opening, then the header, then one piece per
    // entry.
    QStringList rows = table.split(QStringLiteral("<tr>"));
    rows = rows.mid(2); // the text before the table and the header
    QCOMPARE(rows.size(), 3);
    // Sorted as texts: Client, Ex-Client, Push-In.
    QVERIFY(rows.at(0).startsWith(QLatin1String("<td>Client</td>")));
    QVERIFY(rows.at(1).startsWith(QLatin1String("<td>Ex-Client</td>")));
    QVERIFY(rows.at(2).startsWith(QLatin1String("<td>Push-In<br><b>Base</b></td>")));
    // The live client: linked user and stream, agent cut to 40 and escaped,
    // NMEA of past and live connections with a link to where it is now.
    const QString client = rows.at(0);
    QVERIFY2(client.contains(QLatin1String("<form method=post action=\"/VESK::USERREPORT\" target=\"_blank\" style=\"display:"
                                           "inline;margin:0\"><input type=hidden name=\"userName\" value=\"al ice\"><input "
                                           "type=hidden name=\"ip\" value=\"10.0.0.1\"><input type=hidden name=\"port\" "
                                           "value=\"40000\"><input type=hidden name=\"baseName\" value=\"MP1\"><input "
                                           "type=hidden name=\"sm\" value=\"\"><input type=hidden name=\"tk\" value=\"t&amp;k\">")),
             qPrintable(client));
    // The stream's report opens as the session's own page: posted with the
    // token, never an address that leaves it behind.
    QVERIFY2(client.contains(QLatin1String("<form method=post action=\"/VESK::MOUNTPT\" target=\"_blank\" style=\"display:"
                                           "inline;margin:0\"><input type=hidden name=\"baseName\" value=\"MP1_shown\"><input "
                                           "type=hidden name=\"tk\" value=\"t&amp;k\">")),
             qPrintable(client));
    // The visible label is the host's display name, while the user form above still posts the
    // plain mount name MP1.
    QVERIFY(client.contains(QLatin1String("MP1_shown</button></form></b></font></nobr>")));
    QVERIFY(!table.contains(QLatin1String("VESK::MOUNTPT?")));
    // The limit counts raw characters, before escaping: "NTRIP " is 6, the tagged name brings it
    // to 26, and " with a very l" reaches 40. Cutting after escaping would give a shorter text and
    // could split an entity.
    QVERIFY(client.contains(QLatin1String("<b>NTRIP &lt;b&gt;LongAgentName&lt;/b&gt; with a very l</b>")));
    // Two finished connections and the open one, padded to two digits.
    QVERIFY(client.contains(QLatin1String("<td>03</td>")));
    // Two sessions of 3 saved sentences plus 4 live ones make 10. The map link uses the host's
    // rover position, printed with nine decimals.
    QVERIFY2(client.contains(QLatin1String("<td><b>10</b><br><a href=\"https://www.google.com/maps/search/?api=1&amp;"
                                           "query=47.500000000,15.250000000\" target=_blank rel=noopener>Now</a>"
                                           "&nbsp;&nbsp;Past</td></tr>")),
             qPrintable(client));
    QVERIFY(rows.at(1).contains(QLatin1String("<td><b>Offline</b>&nbsp;for<br>")));
    // This entry's one session reported no sentences, and the host's live 4 is not added because
    // the connection is closed.
    QVERIFY(rows.at(1).contains(QLatin1String("<td>None</td></tr>")));
    // The base in its first connection: its stream and a map link.
    QVERIFY2(rows.at(2).contains(QLatin1String("<td>none</td><td><b><form method=post action=\"/VESK::MOUNTPT\"")),
             qPrintable(rows.at(2)));
    // These are the stream's coordinates, not the rover's 47.5 and 15.25, so a base is placed by
    // its mount point's position.
    QVERIFY(rows.at(2).contains(QLatin1String("query=-33.250000000,151.125000000")));
    QVERIFY(rows.at(2).contains(QLatin1String(">Map&nbsp;It</a>")));
}

void TestIpReportDetails::locationDetails()
{
    DetailsFixture f;
    // No entry exists yet, which gives a different text from an entry whose details could not be
    // determined.
    QCOMPARE(f.reports->ipDetailsHtml(QStringLiteral("10.0.0.9")),
             QStringLiteral("<h4>No details about this IP are available</h4>"));
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.9")), 1);
    // A private address is marked, not looked up.
    QVERIFY(f.reports->ipDetailsHtml(QStringLiteral("10.0.0.9")).contains(QLatin1String("Unable to determine details.")));

    // The record is filled by hand and delivered through the look-up's own signal, so the list
    // stores it without any network request. City, provider and flag carry special characters to
    // check the escaping.
    IpGeoRecord rec;
    rec.city = QStringLiteral("<svg onload=x>");
    rec.stateProv = QStringLiteral("Styria");
    rec.district = QStringLiteral("Graz-Umgebung");
    rec.countryName = QStringLiteral("Austria");
    rec.countryCode3 = QStringLiteral("AUT");
    rec.isp = QStringLiteral("ISP & Co");
    rec.latitude = 47.07;
    rec.longitude = 15.4;
    // Starts with https but contains a quote that would end the src attribute if it were printed
    // unescaped.
    rec.countryFlag = QStringLiteral("https://flags.example/at.png\" onerror=\"x");
    // The address is passed in its key form, made by ipKeyOf, instead of as typed.
    emit f.list->geoLookup()->located(ipKeyOf(QStringLiteral("10.0.0.9")).text, rec, false);
    QString html = f.reports->ipDetailsHtml(QStringLiteral("10.0.0.9"));
    QVERIFY(html.contains(QLatin1String("<td><b>&lt;svg onload=x&gt;</b></td>")));
    QVERIFY(html.contains(QLatin1String("<b>Styria</b>, , District:Graz-Umgebung</td>")));
    QVERIFY(html.contains(QLatin1String("<b>ISP &amp; Co</b>")));
    QVERIFY(html.contains(QLatin1String("<b>47.07</b>")));
    // The quotes arrive as entities, so the whole value stays inside src and onerror never becomes
    // an attribute of its own.
    QVERIFY(html.contains(QLatin1String("<img src=\"https://flags.example/at.png&quot; onerror=&quot;x\" alt=\"Flag\">")));
    // This value is not an https address, so the image must be left out altogether. The second
    // signal replaces the record stored for the same address.
    rec.countryFlag = QStringLiteral("x onerror=alert(1)");
    emit f.list->geoLookup()->located(ipKeyOf(QStringLiteral("10.0.0.9")).text, rec, false);
    html = f.reports->ipDetailsHtml(QStringLiteral("10.0.0.9"));
    QVERIFY(!html.contains(QLatin1String("<img")));
    // Also shows that the first record's flag is gone, since that one contained the word too.
    QVERIFY(!html.contains(QLatin1String("onerror")));
}

void TestIpReportDetails::mountPointUsersAndAddressLists()
{
    DetailsFixture f;
    f.list->config().firstTripCnt = 2; // the third bad connection in a row bans
    // All three sessions are bad, so the last one exceeds the limit of 2 and the address is
    // banned.
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.2"), QStringLiteral("MP1"), QStringLiteral("zed")), 3, 3);
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("MP1"), QString(), MountPtType::Client),
               1, 0, QStringLiteral("<i>agent</i>"));
    // Kept in a variable because this connection stays open while the reports run.
    const auto live = DetailsFixture::peer(QStringLiteral("10.0.0.3"), QStringLiteral("MP1"), QStringLiteral("live"));
    f.list->addConnect(live.get(), QStringLiteral("NTRIP a/1"), false, false);
    // Gives the banned address a second mount point. It must not add a line for MP1, but it does
    // appear in the per-address list at the end.
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.2"), QStringLiteral("MP2")), 1);

    const QStringList lines = f.reports->mountPointUsersText(QStringLiteral("MP1"), QStringLiteral("|")).split('|');
    QCOMPARE(lines.size(), 2); // the connected user is not idle
    // A client without a user name is shown as "none". It comes first although zed connected
    // earlier, so the lines are not in order of connection.
    QVERIFY2(lines.at(0).startsWith(QLatin1String("<b>none</b> &nbsp;&nbsp;&nbsp;&nbsp;&nbsp; [From: <b><a href=")),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).contains(QLatin1String("Using Agent: &lt;i&gt;agent&lt;/i&gt; ")));
    QVERIFY(lines.at(1).startsWith(QLatin1String("<b>zed</b>")));
    QVERIFY(lines.at(1).contains(QLatin1String("Connected 3 times over")));
    QVERIFY2(lines.at(1).contains(QLatin1String(", <font color=red><b>Banned ")), qPrintable(lines.at(1)));
    QVERIFY(!lines.at(0).contains(QLatin1String("Banned")));
    // An empty mount name yields empty text, not the users of all mount points.
    QCOMPARE(f.reports->mountPointUsersText(QString(), QStringLiteral("|")), QString());

    // Connects without a mount name, to tell an entry that has none from an address that has no
    // entry.
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.4"), QString()), 1, 0, QStringLiteral("Mozilla/5.0"));
    // One string comes back per asked address, in the order asked: several mounts are joined, a
    // nameless entry gives "(none)", and an unknown address gives an empty string.
    QCOMPARE(f.reports->mountPointsOfIps({QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.4"),
                                          QStringLiteral("10.0.0.5")}),
             (QStringList{QStringLiteral("MP1,<br> MP2"), QStringLiteral("(none)"), QString()}));
}

void TestIpReportDetails::entryLines()
{
    DetailsFixture f;
    QCOMPARE(f.list->ipEntriesText(QStringLiteral("10.0.0.1")),
             QStringLiteral("There are <b>No</b> IP table entries for: 10.0.0.1"));
    // Exactly 40 characters starting with "Ntrip", while the other agent has 70 and no such
    // prefix; the report line keeps the first whole and cuts the second.
    const QString ntrip40 = QStringLiteral("Ntrip") + QString(35, QLatin1Char('x'));
    const QString plain70 = QString(70, QLatin1Char('y'));
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.1")), 10, 4, ntrip40);
    // The other mount name makes this a second entry for the same address instead of an eleventh
    // connection of the first.
    f.sessions(*DetailsFixture::peer(QStringLiteral("10.0.0.1"), QStringLiteral("MP2")), 1, 0, plain70);
    const QString entries = f.list->ipEntriesText(QStringLiteral("10_0_0_1"));
    QVERIFY2(entries.startsWith(QLatin1String("There are <b>2</b> IP table entries for: 10.0.0.1<br>")),
             qPrintable(entries));
    // Four of the ten sessions were bad, and the count is padded to two digits. The port is the
    // default from peer().
    QVERIFY(entries.contains(QLatin1String("1st &nbsp; Port:40000, Push-In:<b>N</b>, Connects:10, Bad:<b>04</b>")));
    QVERIFY(entries.contains(QLatin1String("2nd &nbsp;")));

    const QString first = f.list->ipEntryReportLine(0);
    QVERIFY2(first.contains(QStringLiteral("[Agent: %1...]").arg(ntrip40)), qPrintable(first)); // nothing cut
    QVERIFY(first.contains(QLatin1String("has Connected: <b>10</b> times, Failed: <b>4</b>")));
    // 4 failed out of 10 connections is 40.0 percent.
    QVERIFY(first.contains(QLatin1String("<font color=red><b>[40.0%]</b></font>")));
    QVERIFY(first.contains(QLatin1String("the 10th: <b>")));
    // This agent is cut to 48 characters. The dots follow the name in both lines, so they do not
    // by themselves mean that something was cut.
    QVERIFY(f.list->ipEntryReportLine(1).contains(QStringLiteral("[Agent: %1...]").arg(plain70.left(48))));
    // Entries 0 and 1 exist. A negative index gets a message, while 2, one past the last, gets an
    // empty string.
    QCOMPARE(f.list->ipEntryReportLine(-1), QStringLiteral("Report Request, what the heck??"));
    QCOMPARE(f.list->ipEntryReportLine(2), QString());
    // The end-of-connection trace uses this line.
    QCOMPARE(f.list->entryReport(0), first);

    // Verbose ban tests list the address's entries.
    f.list->setVerbose(true);
    // The ban result is not needed; the call is made for the console lines it writes in verbose
    // mode.
    f.list->isBanned(QStringLiteral("10.0.0.1"));
    // Exactly one console entry, because the earlier ipEntriesText calls only returned this text
    // and did not log it.
    QCOMPARE(f.logCount(QStringLiteral("There are <b>2</b> IP table entries for: 10.0.0.1")), 1);
}

#include "common/testmain.h"
// Supplies main() for a test run without a GUI. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file and not in a header.
VESK_TEST_GUILESS_MAIN(TestIpReportDetails)
#include "tst_ipreportdetails.moc"
