// Station and stream reports: golden texts of both styles for a station
// described by MT1006 and MT1033 frames made with RTKLIB, a table of cases
// for the sections, the cache on the stream's clock, user lists, agent
// headers, escaping of outside text and the tokens a report may carry.
#include "support/streamfixture.h"

#include "foundation/datafolder.h"
#include "streams/antennatable.h"
#include "streams/pushinsourceview.h"
#include "streams/stationreporthost.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Builds a simulated stream, feeds it RTCM frames and checks the HTML that its report object makes
// of them. The fixture supplies the encoder, server, mountpoint and clock; a test hands the server
// a report host, runs the stream through its analysis and then asks for a report, a summary row or
// a single text. The host here answers with fixed values and with links that show their token, and
// one host object serves all tests, so names and details set by one are still there for the next.
// This token is the one value that host accepts.
const QString kGoodToken = QStringLiteral("T0KEN-GOOD");

// Links and forms name the token they carry, so a test sees every token a report holds.
class TestReportHost : public StationReportHost
{
public:
    // Just one value passes, so any other text, the empty one included, acts as a forged or
    // expired token.
    bool isValidNonce(const QString &token) const override { return token == kGoodToken; }
    bool hasReportLinks() const override { return true; }
    QString baseUsersPostForm(const QString &name, const QString &button, const QString &token) const override
    {
        return QStringLiteral("<form method=post name=%1 token=%2>%3</form>").arg(name, token, button);
    }
    QString baseUsersGetForm(const QString &name, const QString &button, const QString &token) const override
    {
        return QStringLiteral("<form method=get name=%1 token=%2>%3</form>").arg(name, token, button);
    }
    QString baseReportLink(const QString &name, const QString &token, bool local) const override
    {
        // The flag appears as 0 or 1.
        return QStringLiteral("<a href=base?%1&token=%2&local=%3>%1</a>").arg(name, token).arg(local);
    }
    QString userReportLink(const QString &user, const QString &, int, const QString &, const QString &,
                           const QString &, const QString &token, bool) const override
    {
        // The name lands in markup twice, as part of the address and as the visible text, so it is
        // escaped before it is inserted.
        return QStringLiteral("<a href=user?%1&token=%2>%1</a>").arg(user.toHtmlEscaped(), token);
    }
    QString userPathPostForm(const QString &user, const QString &, const QString &, const QString &,
                             const QString &token, const QString &label) const override
    {
        return QStringLiteral("<form path=%1 token=%2>%3</form>").arg(user.toHtmlEscaped(), token, label);
    }
    bool hasMapSetup() const override { return true; }
    bool isOsmDefault() const override { return false; }
    QString osmMapLink(const MountPt *, double, double, int, const QString &, const QString &) const override
    {
        return QString();
    }
    bool allowBetterMaps() const override { return betterMaps; }
    bool webShowStreamStats() const override { return false; }
    QStringList userNamesForMountPt(const QString &) const override { return names; }
    QList<QStringList> connectedUserDetails(const QString &) const override { return details; }
    QString ownerOfUser(const QString &) const override { return QStringLiteral("No Owner assigned"); }
    bool knowsIpPosition(const QString &) const override { return false; }
    // This value stands for an unknown country, and the report must turn it into an empty code;
    // smallTexts() relies on that.
    QString ipCountryCode(const QString &) const override { return QStringLiteral("XXX"); }
    const AntennaTable *antennaTable() const override { return &table; }
    bool pushOutDsrc(const QString &, DsrcReportInfo *) const override { return false; }
    int relayConnectionAttempts(const QString &) const override { return 3; }

    // Handed out by address, so it has to live as long as the host does.
    AntennaTable table;
    // Filled by userLists() and not emptied afterwards, so reports in later tests can list these
    // users as well.
    QStringList names;
    // One list of texts per user; the tests rely on the name being first and the address second.
    QList<QStringList> details;
    // Off by default. A test that turns it on has to turn it off again, because the host is
    // shared.
    bool betterMaps = false;
};

// The sending side of a push-in stream as the report sees it. The getters return fixed values or
// the fields below, and the calls that would act on a connection do nothing, so a report can be
// made without a socket.
class ReportPushIn : public PushInSourceView
{
public:
    bool hasConnection() const override { return true; }
    // Follows the same flag as hasReservation(), so a test switches both answers together.
    bool isReserved() const override { return reserved; }
    bool hasReservation() const override { return reserved; }
    bool isMarkedForDisconnect() const override { return false; }
    QString agent() const override { return agentText; }
    QString veskAgentHeader() const override { return header; }
    QString peerAddress() const override { return QStringLiteral("192.0.2.7"); }
    int listenerIndex() const override { return 0; }
    void setDisconnect(const QString &) override {}
    void setBadConnection(bool) override {}
    void setSourceRefused(bool) override {}
    void sendPeerError(const QString &) override {}
    void sendNote(const QString &) override {}

    bool reserved = false;
    QString agentText;
    QString header;
};

// An MT1005 with the given indicators, built bit by bit (RTKLIB writes the
// indicator bits as 0).
QByteArray msg1005(int itrf, double x, double y, double z, int quarterCycle, bool nonPhysical)
{
    // The order and widths of the fields are the message itself: they add up to 152 bits, exactly
    // 19 bytes, so no padding is needed. A changed width would shift all fields after it.
    BitWriter w;
    w.put(12, 1005);
    w.put(12, 1234);
    // The 6 bits hold the year as a number up to 63; 0 leaves the year out of the report.
    w.put(6, quint64(itrf));
    w.put(1, 1);
    w.put(1, 0);
    w.put(1, 0);
    w.put(1, nonPhysical ? 1 : 0);
    // Coordinates are sent in steps of 0.1 mm, so 4331297.348 m becomes 43312973480. That is more
    // than 32 bits can hold, hence the 64-bit rounding; the mask keeps the low 38 bits, the width
    // of the field.
    w.putSigned(38, qint64(std::llround(x / 0.0001)) & ((1LL << 38) - 1));
    w.put(1, 1);
    w.put(1, 0);
    w.putSigned(38, qint64(std::llround(y / 0.0001)) & ((1LL << 38) - 1));
    // These two bits sit between Y and Z, not with the other indicators at the front.
    w.put(2, quint64(quarterCycle));
    w.putSigned(38, qint64(std::llround(z / 0.0001)) & ((1LL << 38) - 1));
    return rtcm3Frame(w.bytes());
}

// Drives a new stream until it has settled on its format, sending one epoch of the given types per
// simulated second. Reports made during the analysis would not yet show the final state, so most
// tests call this first.
void pastAnalysisOnEpochs(StreamFixture &f, const QList<int> &types)
{
    int second = 0;
    // The second condition keeps the loop going before the analysis has begun, when isInAnalysis()
    // alone could end it at once. The limit of 200 epochs turns an analysis that never ends into a
    // failed check instead of a hang.
    for (int i = 0; i < 200 && (f.stream->isInAnalysis() || !f.stream->isAnalysisStarted()); ++i) {
        f.stream->processData(f.epoch(second++, types));
        // The clock moves by the same second as the epoch time, so both stay in step.
        f.advance(1000);
    }
    QVERIFY(f.stream->isRtcm3());
}

// Fills in what the stream's entry says about itself. The format given here is independent of the
// frames sent, which lets a test announce RTCM 2.3 over RTCM 3 data.
void setEntry(MountPt &mp, const QString &format)
{
    mp.setStrFormat(format, true);
    mp.setStrFormatDetails(QStringLiteral("1004(1),1006(10),1033(10)"), true);
    mp.setStrIdentifier(QStringLiteral("Ottawa"), true);
    mp.setStrCountry(QStringLiteral("CAN"), true);
}

QString readGolden(const QString &name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA "/") + name);
    // A missing file gives an empty text, so the comparison fails with the report shown as the
    // actual value.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void compareGolden(const QString &name, const QString &text)
{
    // With this variable set, the current report replaces the golden file before the comparison,
    // which then passes for whatever was written. Look at the changed files before keeping them,
    // and run again without the variable for a real check.
    if (qEnvironmentVariableIsSet("VESK_UPDATE_GOLDEN")) {
        QDir().mkpath(QStringLiteral(VESK_TEST_DATA));
        QFile file(QStringLiteral(VESK_TEST_DATA "/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written and read back as UTF-8 without text mode, so line ends and special characters
        // keep their bytes.
        file.write(text.toUtf8());
    }
    QCOMPARE(text, readGolden(name));
}

} // namespace

// Every test makes its own stream fixture and so starts with a new stream and mountpoint. Only the
// folder and the report host are shared.
class TestStationReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goldenReports();
    void sections_data();
    void sections();
    void cacheOnTheStreamClock();
    void userLists();
    void agentHeader_data();
    void agentHeader();
    void outsideTextEscaped();
    void summaryRowAndTokens();
    void smallTexts();

private:
    QTemporaryDir m_home;
    TestReportHost m_host;
};

void TestStationReport::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Done before the data folder is established, so that paths taken from the environment lead
    // into the temporary directory.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
}

void TestStationReport::goldenReports()
{
    StreamFixture f;
    f.server->reportHostPtr = &m_host;
    f.server->clients = 0;
    f.encoder.setDescriptors("LEIAT504        LEIS", "09350", "LEICA GR50", "4.31", "1870123", 2);
    // The antenna height travels in MT1006 and is missing from MT1005, which is why this test
    // sends 1006.
    f.encoder.rtcm()->sta.hgt = 1.5;
    f.encoder.rtcm()->sta.itrf = 0;
    pastAnalysisOnEpochs(f, {1004, 1006, 1033});
    setEntry(f.mountPt, QStringLiteral("RTCM 3.2"));
    // The analysis used epochs 0 to 199 at the most, so second 300 is later than all of them and
    // time does not run backwards for the stream.
    f.stream->processData(f.epoch(300, {1004, 1006, 1033}));
    // Both styles come from the same stream state, so the two golden files differ only through the
    // arguments: the third asks for headings and the fourth for tables.
    const QString table = f.stream->report().buildStationReport(nullptr, false, true, true, false, QString(), true, false, true);
    const QString lines = f.stream->report().buildStationReport(nullptr, false, false, false, false, QString(), true, false, true);
    compareGolden(QStringLiteral("station_report_table.html"), table);
    compareGolden(QStringLiteral("station_report_lines.html"), lines);
    // The tables close and reopen around the station rows.
    QVERIFY(table.contains(QLatin1String("</table><table id=twoColTbl>")));
    // These checks repeat parts of the golden text on purpose: they still hold the main pieces in
    // place when the golden files have just been rewritten.
    QVERIFY(table.contains(QLatin1String("<tr><td>Receiver&nbsp;Type&nbsp;</td><td><b>LEICA GR50</b></td></tr>")));
    QVERIFY(table.contains(QLatin1String("Map-in-Google</a> ) </h4>")));
    QVERIFY(lines.contains(QLatin1String("Antenna Description:&nbsp;&nbsp;  <b>LEIAT504        LEIS</b>")));
}

void TestStationReport::sections_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // The year is padded to four digits, 14 to 0014. A position of all zeros counts as no
    // position: the report says None and offers no map link.
    QTest::newRow("ITRF year only") << QStringLiteral("RTCM 3.2") << msg1005(14, 0, 0, 0, 0, false)
                                    << QStringList{QStringLiteral("ITRF Year:&nbsp;&nbsp; <b>0014</b>"),
                                                   QStringLiteral("Pos in ECEF/LLH:&nbsp;&nbsp; <b>None</b>")}
                                    << QStringList{QStringLiteral("Map-in-Google"), QStringLiteral("Pos in LLH")};
    // Value 2 reads as not corrected and value 1, in the next row, as corrected. The year is 0
    // here, so its line must be missing.
    QTest::newRow("quarter cycle 2") << QStringLiteral("RTCM 3.2")
                                     << msg1005(0, 4331297.348, 567555.639, 4633133.728, 2, true)
                                     << QStringList{QStringLiteral("Quarter Cycle Value:&nbsp;&nbsp; <b>2</b>, Not&nbsp;corrected"),
                                                    QStringLiteral("Station Type:&nbsp;&nbsp; <b>Non-Physical</b>"),
                                                    QStringLiteral("Map-in-Google")}
                                     << QStringList{QStringLiteral("ITRF Year")};
    QTest::newRow("quarter cycle 1") << QStringLiteral("RTCM 3.2")
                                     << msg1005(0, 4331297.348, 567555.639, 4633133.728, 1, false)
                                     << QStringList{QStringLiteral("<b>1</b>, Corrected")}
                                     << QStringList{QStringLiteral("Non-Physical")};
    QTest::newRow("RTCM 3.2 shows signals") << QStringLiteral("RTCM 3.2")
                                            << msg1005(0, 4331297.348, 567555.639, 4633133.728, 0, false)
                                            << QStringList{QStringLiteral("Signals&nbsp;&nbsp;  GPS:"),
                                                           QStringLiteral("SV&nbsp;cnts:")}
                                            << QStringList();
    // Same frame as in the row above; only the announced format differs. The signal sections
    // therefore depend on the entry's format and not on the data received.
    QTest::newRow("RTCM 2.3 does not") << QStringLiteral("RTCM 2.3")
                                       << msg1005(0, 4331297.348, 567555.639, 4633133.728, 0, false)
                                       << QStringList{QStringLiteral("Msg&nbsp;Format:&nbsp;&nbsp; <b>RTCM 2.3</b>")}
                                       << QStringList{QStringLiteral("Signals"), QStringLiteral("SV&nbsp;cnts")};
}

void TestStationReport::sections()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, station);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    StreamFixture f;
    f.server->reportHostPtr = &m_host;
    // Only observations are sent here, so the row's own frame is the single source of station data
    // in the report.
    pastAnalysisOnEpochs(f, {1004});
    setEntry(f.mountPt, format);
    // Has to come after the analysis and before the report, which shows the last station message
    // received.
    f.stream->processData(station);
    const QString text = f.stream->report().buildStationReport(nullptr, false, false, false, false, QString(), true, true, true);
    for (const QString &p : present)
        QVERIFY2(text.contains(p), qPrintable(p + QStringLiteral("\n") + text));
    for (const QString &a : absent)
        QVERIFY2(!text.contains(a), qPrintable(a + QStringLiteral("\n") + text));
}

void TestStationReport::cacheOnTheStreamClock()
{
    StreamFixture f;
    f.server->reportHostPtr = &m_host;
    setEntry(f.mountPt, QStringLiteral("RTCM 3.2"));
    pastAnalysisOnEpochs(f, {1004, 1006});
    // Restarts the session time, so that the next step leads past the first 90 seconds whatever
    // time the analysis took.
    f.stream->counters().startUpTimeClock();
    f.advance(91000); // past the first 90 s of the session
    // This call fills the cache that the checks below compare with.
    const QString first = f.stream->report().getStationReport(nullptr, false, false, false);
    f.mountPt.setStrIdentifier(QStringLiteral("Changed"), true);
    f.advance(4000);
    // Four seconds later the old text still comes back, although the identifier has changed in
    // between.
    QCOMPARE(f.stream->report().getStationReport(nullptr, false, false, false), first);
    // With headings it is always rebuilt.
    QVERIFY(f.stream->report().buildStationReport(nullptr, false, true, false, false, QString(), true, false, true).contains(QLatin1String("Changed")));
    // Now nine seconds after the first report, the cached text has run out and the new identifier
    // shows.
    f.advance(5000);
    QVERIFY(f.stream->report().getStationReport(nullptr, false, false, false).contains(QLatin1String("Changed")));
    // During the first 90 s of a session the report is rebuilt every time.
    f.stream->counters().startUpTimeClock();
    // The session is young again, so the change made next must show although the clock has not
    // moved at all.
    const QString young = f.stream->report().getStationReport(nullptr, false, false, false);
    f.mountPt.setStrIdentifier(QStringLiteral("Again"), true);
    QVERIFY(f.stream->report().getStationReport(nullptr, false, false, false).contains(QLatin1String("Again")));
    QVERIFY(young != f.stream->report().getStationReport(nullptr, false, false, false) || young.contains(QLatin1String("Again")));
    // The quitting flag goes before the cache and the rebuild: the caller gets a fixed text
    // instead of a report.
    f.server->quitting = true;
    QCOMPARE(f.stream->report().getStationReport(nullptr, false, false, false), QStringLiteral("Quiting..."));
}

void TestStationReport::userLists()
{
    StreamFixture f;
    f.server->reportHostPtr = &m_host;
    // The number of users comes from the server and the names from the host, so the two are set
    // separately to the same 120.
    f.server->clients = 120;
    pastAnalysisOnEpochs(f, {1004});
    m_host.names.clear();
    for (int i = 0; i < 120; ++i)
        m_host.names << QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
    m_host.details = {{QStringLiteral("bob"), QStringLiteral("198.51.100.4"), QStringLiteral("5000"), QStringLiteral("1h"),
                       QStringLiteral("1,204"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("3 km")}};
    const QString names = f.stream->report().getConnectedUserNames(QStringLiteral("BASE1"));
    // The list is cut after 100 names, user000 to user099, and closed with dots to show that more
    // are connected.
    QCOMPARE(names.count(QStringLiteral("user")), 100);
    QVERIFY(names.contains(QLatin1String("user099")));
    QVERIFY(!names.contains(QLatin1String("user100")));
    QVERIFY(names.endsWith(QLatin1String("...</b>")));

    // Trusted (the server checked the caller's rights): names without a token.
    QString text = f.stream->report().buildStationReport(nullptr, true, false, false, true, QString(), true, false, true);
    QVERIFY(text.contains(QLatin1String("User&nbsp;Names:")));
    // Not trusted: a valid token alone shows no other users.
    text = f.stream->report().buildStationReport(nullptr, false, true, true, false, kGoodToken, true, false, true);
    QVERIFY(!text.contains(QLatin1String("User&nbsp;Names:")));
    // The number of users is not withheld from such a caller, only who they are.
    QVERIFY(text.contains(QLatin1String("Connected&nbsp;Users:&nbsp;&nbsp; <b>120</b>")));
    text = f.stream->report().buildStationReport(nullptr, false, true, true, false, kGoodToken, false, false, true);
    // The seventh argument is false here and asks for details instead of names; they stay hidden
    // in the same way.
    QVERIFY(!text.contains(QLatin1String("198.51.100.4")));
    // Trusted details with the caller's own token.
    text = f.stream->report().buildStationReport(nullptr, true, true, true, true, kGoodToken, false, false, true);
    // Rights and token are separate conditions: the flags bring the users into the report, and the
    // valid token is what the links and forms carry.
    QVERIFY(text.contains(QLatin1String("<a href=user?bob&token=T0KEN-GOOD>bob</a>")));
    // A button label is plain text (a non-breaking space, not an entity).
    QVERIFY(text.contains(QString::fromUtf8("<form path=bob token=T0KEN-GOOD> Map\xC2\xA0Path </form>")));
    QVERIFY(text.contains(QLatin1String("<td><nobr>&nbsp;None&nbsp;</nobr></td>")));
    QVERIFY(text.contains(QLatin1String("(Click&nbsp;a&nbsp;user&nbsp;to&nbsp;view&nbsp;details)")));
    // Without a host there is nothing to ask for users, so the call answers with an error text,
    // even for a trusted caller with a valid token.
    f.server->reportHostPtr = nullptr;
    QCOMPARE(f.stream->report().getConnectedUserDetails(QStringLiteral("BASE1"), kGoodToken, true, true),
             QStringLiteral("Err: getConnectedUserDetails() bad class ptr."));
    f.server->clients = 1;
}

void TestStationReport::agentHeader_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("contact");
    // Slashes and spaces inside the brackets both become non-breaking spaces.
    QTest::newRow("both parts") << "[Cell/LTE] [Jo Smith 555]" << "Cell&nbsp;LTE" << "Jo&nbsp;Smith&nbsp;555";
    // A contact of nothing but spaces and slashes counts as empty, so no row of blanks reaches the
    // report.
    QTest::newRow("empty contact") << "[Radio/UHF/1] [ /  / ]" << "Radio&nbsp;UHF&nbsp;1" << "";
    // Exactly two bracketed parts are expected. With a third, both results stay empty rather than
    // taking the first two.
    QTest::newRow("three brackets") << "[a] [b] [c]" << "" << "";
    // Counting brackets is not enough: each must open before it closes.
    QTest::newRow("reversed") << "]a[ ]b[" << "" << "";
    // The slash of the closing tag turns into a space like any other. The space entities come out
    // unescaped, so they have to be inserted after the escaping; the other way round they would
    // read &amp;nbsp;.
    QTest::newRow("markup escaped") << "[<b>x</b>] [\"q\" <i>]" << "&lt;b&gt;x&lt;&nbsp;b&gt;"
                                    << "&quot;q&quot;&nbsp;&lt;i&gt;";
    QTest::newRow("angle text") << "[a<b] [c&d]" << "a&lt;b" << "c&amp;d";
}

void TestStationReport::agentHeader()
{
    QFETCH(QString, value);
    QFETCH(QString, connection);
    QFETCH(QString, contact);
    QString a, b;
    StreamReport::splitVeskAgentHeader(value, &a, &b);
    QCOMPARE(a, connection);
    QCOMPARE(b, contact);
}

void TestStationReport::outsideTextEscaped()
{
    // A push-in stream, because only a connected sender brings an agent text and a header into the
    // report.
    StreamFixture f(MountPtType::PushIn, QStringLiteral("PUSH1"));
    f.server->reportHostPtr = &m_host;
    // These texts reach the report through the MT1033 frame, the way a real receiver would send
    // them. The quotes and the ampersand matter as much as the angle brackets.
    f.encoder.setDescriptors("<script>x</script>", "\"1\"", "<img src=x>", "4'1", "a&b", 1);
    std::strcpy(f.encoder.rtcm()->sta.name, "<b>N</b>");
    setEntry(f.mountPt, QStringLiteral("RTCM 3.2"));
    // The hostile text now enters by four ways: the station frames, the mountpoint's entry, the
    // sender's agent and its header.
    f.mountPt.setStrIdentifier(QStringLiteral("<script>alert(1)</script>"), true);
    ReportPushIn push;
    push.agentText = QStringLiteral("NTRIP <script>evil</script>");
    push.header = QStringLiteral("[<svg onload=x>] [\"me\" <a>]");
    f.stream->setPushInSource(&push);
    pastAnalysisOnEpochs(f, {1004, 1006, 1033});
    f.stream->processData(f.epoch(300, {1004, 1006, 1033}));
    // Both styles are checked, since an unescaped value in either one would reach a browser.
    for (bool table : {false, true}) {
        const QString text = f.stream->report().buildStationReport(nullptr, false, true, table, false, QString(), true, false, true);
        QVERIFY2(!text.contains(QLatin1String("<script")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("<img")));
        QVERIFY(!text.contains(QLatin1String("<svg")));
        // A raw quote could end an attribute value early, so the serial number must not appear
        // with its quotes.
        QVERIFY(!text.contains(QLatin1String("\"1\"")));
        QVERIFY(text.contains(QLatin1String("&lt;script&gt;x&lt;/script&gt;")));
        // The space of the agent text has become an underscore, while the markup is still there in
        // escaped form: text is made harmless, not removed.
        QVERIFY(text.contains(QLatin1String("NTRIP_&lt;script&gt;evil&lt;/script&gt;")));
        // Either kind of space is accepted here; what counts is that the tag itself is escaped.
        QVERIFY(text.contains(QLatin1String("&lt;svg&nbsp;onload=x&gt;")) || text.contains(QLatin1String("&lt;svg onload=x&gt;")));
    }
}

void TestStationReport::summaryRowAndTokens()
{
    StreamFixture f;
    f.server->reportHostPtr = &m_host;
    setEntry(f.mountPt, QStringLiteral("RTCM 3.2"));
    // The map link below is made from this position, as no test frame has to agree with it.
    f.mountPt.setPosition(true, 45.4215, -75.6972, 70.0, 0.0);
    pastAnalysisOnEpochs(f, {1004, 1006});
    f.stream->setActive(false);
    // With the first argument true, a stream that is not active gives no row at all.
    QCOMPARE(f.stream->report().getStreamsSummaryRow(true, false, false, QString(), QStringLiteral("127.0.0.1")), QString());
    f.stream->setActive(true);
    // The caller's address equal to a listener's grants nothing.
    QString row = f.stream->report().getStreamsSummaryRow(true, false, false, QString(), QStringLiteral("127.0.0.1"));
    QVERIFY(!row.contains(QLatin1String("<form")));
    QVERIFY(!row.contains(QLatin1String("token=")));
    // The address carries nine decimals of the entry's position, and the country code CAN is
    // written out as Canada.
    QVERIFY(row.contains(QLatin1String("<a href=https://www.google.com/maps/search/?api=1&query=45.421500000,-75.697200000 "
                                       "target=_blank rel=noopener>Ottawa,&nbsp;Canada</a>")));
    QVERIFY(row.startsWith(QLatin1String("<tr><td><nobr><font color=green><b>BASE1</b></font></nobr>&nbsp;</td>")));
    // A token that is not the caller's live one is never placed.
    m_host.betterMaps = true;
    // The host's better maps are on here, so the missing form is due to the token alone.
    row = f.stream->report().getStreamsSummaryRow(true, true, true, QStringLiteral("FORGED"), QString());
    QVERIFY(!row.contains(QLatin1String("FORGED")));
    QVERIFY(!row.contains(QLatin1String("<form")));
    // The admin view with the caller's own token: the POST form with it.
    row = f.stream->report().getStreamsSummaryRow(true, true, false, kGoodToken, QString());
    QVERIFY(row.contains(QLatin1String("<form method=post name=BASE1 token=T0KEN-GOOD>")));
    row = f.stream->report().getStreamsSummaryRow(false, false, false, kGoodToken, QString());
    // With the first two flags off, the same token leads to the GET form instead of the POST form.
    QVERIFY(row.contains(QLatin1String("From: <form method=get name=BASE1 token=T0KEN-GOOD>")));
    m_host.betterMaps = false;

    // Reports: a forged token reaches no form or link; without users no form at all.
    f.server->clients = 3;
    // The caller is trusted here and users are connected, yet the token is still checked by
    // itself: being trusted does not let an unknown token through.
    const QString report = f.stream->report().buildStationReport(nullptr, true, true, true, true, QStringLiteral("FORGED"), true, false, true);
    QVERIFY(!report.contains(QLatin1String("FORGED")));
    QVERIFY(!report.contains(QLatin1String("token=")));
    const QString own = f.stream->report().buildStationReport(nullptr, true, true, true, true, kGoodToken, true, false, true);
    QVERIFY(own.contains(QLatin1String("<form method=post name=BASE1 token=T0KEN-GOOD>Display Base and Users in a Map</form><br><br>")));
    f.server->clients = 1;
}

void TestStationReport::smallTexts()
{
    StreamFixture f(MountPtType::PushIn, QStringLiteral("PUSH2"));
    f.server->reportHostPtr = &m_host;
    setEntry(f.mountPt, QStringLiteral("RTCM 3.2"));
    // No data has been sent to this stream, so it is reported as stale; format, messages and place
    // come from the entry alone.
    QCOMPARE(f.stream->report().getSummaryLine(),
             QStringLiteral("PUSH2:<nobr>Sending:&nbsp;<b>RTCM 3.2</b>&nbsp; Stale</nobr><br><nobr>Msgs:&nbsp;<b>1004(1),1006(10),1033(10)</b></nobr><br><nobr>From:&nbsp;Ottawa,&nbsp;Canada</nobr>"));
    // The same line under another name, given by the caller in place of the mountpoint's own.
    QVERIFY(f.stream->report().getSummaryLineFor(QStringLiteral("TARGET")).startsWith(QLatin1String("TARGET:<nobr>")));
    ReportPushIn push;
    f.stream->setPushInSource(&push);
    f.server->reservationUseCount = 3;
    QCOMPARE(f.stream->report().getConnectionOrdinalText(), QString()); // no reservation held
    push.reserved = true;
    // The count is written as an ordinal, 3 as 3rd, and only while a reservation is held.
    QCOMPARE(f.stream->report().getConnectionOrdinalText(), QStringLiteral(" is <b>3rd</b> connection"));
    f.server->reservationUseCount = 1;
    // A single connection needs no ordinal, so the text is empty even with the reservation.
    QCOMPARE(f.stream->report().getConnectionOrdinalText(), QString());
    f.server->reservationUseCount = 0;

    QString location, country, code;
    f.stream->report().getLocationTexts(&f.mountPt, &location, &country, nullptr);
    QVERIFY(location.isEmpty());
    MountPt bare;
    f.stream->report().getLocationTexts(&bare, &location, &country, &code);
    QCOMPARE(location, QStringLiteral("Unknown"));
    QCOMPARE(country, QStringLiteral("Unknown"));
    QCOMPARE(code, QString()); // "XXX" from the address list means none

    sta_t sta;
    std::memset(&sta, 0, sizeof sta);
    QVERIFY(!StreamReport::hasAntennaInfo(nullptr));
    // A record of zeros has no antenna data; a single nonzero offset, as set below, is enough to
    // change the answer.
    QVERIFY(!StreamReport::hasAntennaInfo(&sta));
    sta.del[2] = 0.1;
    QVERIFY(StreamReport::hasAntennaInfo(&sta));
    // A null station gives an empty text, without even the heading.
    QCOMPARE(f.stream->report().getStationHighlights(nullptr), QString());
    sta.pos[0] = 4331297.348;
    sta.pos[1] = 567555.639;
    sta.pos[2] = 4633133.728;
    // The receiver type is outside text too, so it must come out escaped below.
    std::strcpy(sta.rectype, "<R>");
    const QString hl = f.stream->report().getStationHighlights(&sta);
    QVERIFY(hl.startsWith(QLatin1String("<font color=blue><b>PUSH2</b></font> Station Highlights:")));
    QVERIFY(hl.contains(QLatin1String("Receiver: <b>&lt;R&gt;</b>")));
    // Coordinates are shown with four decimals, the 0.1 mm step of the messages.
    QVERIFY(hl.contains(QLatin1String("Position ECEF: <b>4331297.3480</b> &nbsp; <b>567555.6390</b>")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStationReport)
#include "tst_station_report.moc"
