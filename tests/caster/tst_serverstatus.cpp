// The caster server's status texts, name checks, pick lists, web login
// checks, nearby-station and LAN-device lists, server reports and the review
// of time-restricted accounts.
#include "support/servertestkit.h"

#include "accounts/accountmailer.h"
#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/backupstatus.h"
#include "caster/server/casterchoicelist.h"
#include "caster/serial/serialhomelocation.h"
#include "caster/server/statusslots.h"
#include "caster/server/weblogindirectory.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/storedstreamslot.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "model/mountpt.h"
#include "foundation/encoding.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"

#include <QElapsedTimer>
#include <QFile>

using namespace kit;

namespace {

// A client connection whose GGA fix field the test sets directly, in place of feeding NMEA
// sentences. In the NMEA summary 4 lands under FIXED, 5 under FLOAT and the default dash under
// ANONYMOUS.
class StatusConnection : public CasterConnection
{
public:
    explicit StatusConnection(TheServer *server) : CasterConnection(server) {}
    QString fix = QStringLiteral("-");
    QString ggaFixField() const override { return fix; }
};

// Gives the server the slots that a test puts into list. The server reads them through this view,
// so a test can change or clear the list between two calls.
class TestSlots : public StatusSlots
{
public:
    QList<StatusSlotInfo> list;
    QHash<int, QStringList> offline;
    int inUse = 0;
    QList<StatusSlotInfo> statusSlots() const override { return list; }
    int slotsInUse() const override { return inUse; }
    // Replaces the caller's list and returns its length. A kind without an entry gives an empty
    // list and zero; lines must not be null.
    int offlineLines(int kind, QStringList *lines) const override
    {
        *lines = offline.value(kind);
        return lines->size();
    }
};

class TestLogins : public WebLoginDirectory
{
public:
    QList<WebCustomerLogin> customers;
    QList<WebStaffLogin> adminStaff;
    int customerCount() const override { return customers.size(); }
    // An index outside the list returns false and leaves out untouched.
    bool customerAt(int index, WebCustomerLogin *out) const override
    {
        if (index < 0 || index >= customers.size())
            return false;
        *out = customers.at(index);
        return true;
    }
    QList<WebStaffLogin> adminStaffList() const override { return adminStaff; }
};

class TestCustomers : public CustomerDirectory
{
public:
    QStringList ids;
    // Fills in the contact even for an unknown id, so only the return value tells whether the
    // customer exists.
    bool findCustomer(const QString &id, CustomerContact *out) const override
    {
        if (out) {
            out->id = id;
            out->primaryEmail = QStringLiteral("owner@example.com");
        }
        return ids.contains(id);
    }
    QString ownerSummaryHtml(const QString &) const override { return {}; }
    QString ownerDetailsHtml(const QString &) const override { return {}; }
    QStringList customerChoices() const override { return {}; }
};

// Keeps the subject of each mail and reports success, so the tests can count reminders and see
// their order.
class TestMailer : public AccountMailer
{
public:
    QStringList subjects;
    bool sendMail(const QString &, const QString &, const QString &subject, const QString &, bool, bool) override
    {
        subjects << subject;
        return true;
    }
};

// The least an account store needs from its server. It offers no mailer or customer directory;
// timeReview gives those to the caster server directly.
class TestAccountsServer : public AccountsServer
{
public:
    QString casterName(int) const override { return QStringLiteral("Caster-1"); }
    QString casterHost(int) const override { return QStringLiteral("127.0.0.1"); }
    QString casterAddressText(int) const override { return QStringLiteral("127.0.0.1"); }
    QString casterHostPort(int) const override { return QStringLiteral("127.0.0.1:2101"); }
    bool isCasterSecure(int) const override { return false; }
    QString operatorName() const override { return {}; }
    QString operatorEmail() const override { return QStringLiteral("none"); }
    QString operatorPhone() const override { return {}; }
    void writeConnectionsLog(const QString &) override {}
    void abortClientsOfUser(const QString &) override {}
    AccountMailer *mailer() override { return nullptr; }
    CustomerDirectory *customers() override { return nullptr; }
    WebSessions *sessions() override { return nullptr; }
};

// A stream slot of the kind with its own record.
struct SlotMaker
{
    // Owns the records that the made slots point to, so the maker has to outlive the use of those
    // slots. Each record is allocated by itself, so its address holds when the vector grows.
    std::vector<std::unique_ptr<MountPt>> records;
    // Makes a slot with its own record and leaves its other state at the defaults; tests switch on
    // only what they need. The kind must be one of the six that the type table covers.
    StatusSlotInfo make(int kind, const QString &name, int baseNumber = 1)
    {
        // Indexed by the slot kind, so the order here has to follow the numbering of the
        // StatusSlotInfo kinds. A shifted entry would give records the wrong stream type.
        static const int types[] = {MountPtType::Serial, MountPtType::Relay, MountPtType::PushIn,
                                    MountPtType::PushOut, MountPtType::RawTcp, MountPtType::Near};
        records.emplace_back(new MountPt);
        MountPt *mp = records.back().get();
        mp->setType(types[kind]);
        mp->setName(name);
        mp->setBaseNumber(baseNumber);
        StatusSlotInfo s;
        s.kind = kind;
        s.mountPt = mp;
        s.summaryLine = name + QStringLiteral(":<nobr>Sending:&nbsp;<b>1</b>&nbsp;x</nobr><br><nobr>From:&nbsp;%1</nobr>")
                                   .arg(name);
        return s;
    }
};

// Adds a client on mount point BASE and returns it, so that a test can set the account, fix or
// NMEA count afterwards. The reports are built when they are asked for and pick up such later
// changes.
StatusConnection *addClient(Rig &rig, const QString &user, const QString &label, const QString &agent = QString())
{
    auto *c = new StatusConnection(rig.server.data());
    c->mountPt()->setType(MountPtType::Client);
    c->mountPt()->setLabel(label);
    c->mountPt()->setUserName(user);
    c->mountPt()->setName(QStringLiteral("BASE"));
    c->setAgent(agent);
    rig.server->clients().AddNewClient(c);
    return c;
}

// A NEAR or serial slot with its own record; a serial one keeps the home
// location it is given.
class HomeSlot : public QObject, public StreamSlot, public SerialHomeLocation
{
public:
    // The kind is a MountPtType number and goes into both the slot and its record, so the two
    // agree.
    HomeSlot(int kind, const QString &name) : m_kind(kind)
    {
        own.setType(kind);
        own.setName(name);
    }
    MountPt own;
    QStringList home;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &own; }
    ProcessStreamView *processStream() const override { return nullptr; }
    // Just the name is offered for saving; nearAndSerialSlots reads it back from the settings.
    QList<QPair<QString, QVariant>> settingsValues() const override { return {{"name", own.name()}}; }
    // Keeps the four texts in the order given. The list stays empty as long as nobody calls this,
    // which shows that a slot was passed over.
    void setHomeLocation(const QString &country, const QString &cityState, const QString &lat,
                         const QString &lon) override
    {
        home = QStringList{country, cityState, lat, lon};
    }

private:
    int m_kind;
};

// A pick list without a window. It records what the server puts in and starts with choice 2 of 4
// managed casters, so the test can see whether the choice survives a refill.
class TestChoices : public CasterChoiceList
{
public:
    int managed = 4;
    int current = 2;
    QStringList entries;
    QString style;
    int refreshed = 0;
    int managedCasterCount() const override { return managed; }
    int currentChoice() const override { return current; }
    void setCurrentChoice(int index) override { current = index; }
    void setChoices(const QStringList &e, const QString &s) override
    {
        entries = e;
        style = s;
        current = -1; // as a cleared list does
    }
    void refreshConnectedUsersCasterNames() override { ++refreshed; }
};

class BanProtection : public TestProtection
{
public:
    int bans = 0;
    int getTempBanCount() const override { return bans; }
};

// Fixed backup facts that the runtime report must print: every 24 hours, encrypted, set 2 of 5.
// Only the last run time is left to the test.
class TestBackups : public BackupStatus
{
public:
    QDateTime last;
    QDateTime lastRunTime() const override { return last; }
    int rateHours() const override { return 24; }
    bool isEncrypted() const override { return true; }
    int setNumber() const override { return 2; }
    int setCount() const override { return 5; }
    void runIfDue(const QDateTime &) override {}
};

} // namespace

// Nearly every test builds its own Rig, so server state does not carry over. The application
// settings do: they are set up once for the whole class, and a test that changes them clears them
// afterwards or writes all it needs itself.
class TestServerStatus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void nmeaGrouping_data();
    void nmeaGrouping();
    void relayWithoutConnectedTime();
    void clientSummaries();
    void agentsEscapedAndGolden();
    void knownAgents();
    void offlineReportTotal();
    void statusRefreshKeepsTickInterval();
    void labelsAndTotals();
    void statusBarOncePerInterval();
    void sourceTexts();
    void publicCasterHint();

    void userNameNotes();
    void baseNameNearMatch_data();
    void baseNameNearMatch();
    void realms();
    void crossCheckHidesPasswords();

    void pickListsStayInStep();

    void webLogin_data();
    void webLogin();

    void arpTable();
    void nearbyStations();
    void ownerLabels_data();
    void ownerLabels();

    void faviconReply();
    void listenerLabelSources();
    void openLocalFileHeadless();
    void zideEntryOfDeletedSlotSkipped();
    void runtimeReport();
    void tempBansInLabels();
    void casterChoices();
    void nearAndSerialSlots();

    void timeReview();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestServerStatus::initTestCase()
{
    setUpProgram(m_home, m_data);
}

// Summaries ------------------------------------------------------------------------

void TestServerStatus::nmeaGrouping_data()
{
    QTest::addColumn<int>("fixed");
    QTest::addColumn<int>("floats");
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("fixedCount");
    QTest::addColumn<QString>("floatCount");
    // Counts are padded to two digits as long as none needs more.
    QTest::newRow("one of each") << 1 << 1 << 1 << "<b>01</b> <font color=green>" << "<b>01</b> <font color=orange>";
    // 101 clients need three digits, and the padding widens for the other groups too, so a single
    // float user prints as 001.
    QTest::newRow("101 fixed widen") << 101 << 1 << 0 << "<b>101</b> <font color=green>"
                                     << "<b>001</b> <font color=orange>";
}

void TestServerStatus::nmeaGrouping()
{
    QFETCH(int, fixed);
    QFETCH(int, floats);
    QFETCH(int, others);
    QFETCH(QString, fixedCount);
    QFETCH(QString, floatCount);
    Rig rig;
    // The NMEA count puts a client on the list. The user silent is added further down without one
    // and must not appear.
    auto add = [&](const QString &fix, const QString &user) {
        StatusConnection *c = addClient(rig, user, QStringLiteral("C1"));
        c->fix = fix;
        c->setNmeaCount(3);
    };
    for (int i = 0; i < fixed; ++i)
        add(QStringLiteral("4"), QStringLiteral("fixed%1").arg(i));
    for (int i = 0; i < floats; ++i)
        add(QStringLiteral("5"), QStringLiteral("float%1").arg(i));
    for (int i = 0; i < others; ++i)
        add(QStringLiteral("-"), QStringLiteral("other%1").arg(i));
    addClient(rig, QStringLiteral("silent"), QStringLiteral("C9")); // no NMEA: not listed
    const QString html = rig.server->reports().nmeaUsersSummaryHtml(TheServer::LinkContext());
    QVERIFY2(html.contains(fixedCount), qPrintable(html.left(800)));
    QVERIFY(html.contains(floatCount));
    QVERIFY(html.contains(QStringLiteral("<b>%1</b> were NTRIP Clients with NMEA data").arg(fixed + floats + others)));
    // The headings serve as borders: a user belongs to a group if its name stands after that
    // heading and before the next one.
    const int fixedAt = html.indexOf(QLatin1String("in <font color=green><b>FIXED RTK</b></font> mode"));
    const int floatAt = html.indexOf(QLatin1String("in <font color=orange><b>FLOAT RTK</b></font> mode"));
    QVERIFY(fixedAt > 0 && floatAt > fixedAt);
    // Each user sits in its own group.
    QVERIFY(html.indexOf(QLatin1String("fixed0")) > fixedAt && html.indexOf(QLatin1String("fixed0")) < floatAt);
    QVERIFY(html.indexOf(QLatin1String("float0")) > floatAt);
    // The second data row has no such clients, so the anonymous heading is looked for only when
    // there are some.
    if (others) {
        const int otherAt = html.indexOf(QLatin1String("<font color=blue><b>ANONYMOUS</b></font> (or"));
        QVERIFY(otherAt > floatAt && html.indexOf(QLatin1String("other0")) > otherAt);
    }
    QVERIFY(!html.contains(QLatin1String("silent")));
}

void TestServerStatus::relayWithoutConnectedTime()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    // A relay that is still connecting and has no connected time. The share must print as a plain
    // 0.0%, and the relay is counted as not connected.
    StatusSlotInfo relay = maker.make(StatusSlotInfo::Relay, QStringLiteral("R1"));
    relay.stateText = QStringLiteral("Connecting");
    relay.s2 = 40;
    relay.s3 = 0;
    view.list << relay;
    rig.server->setStatusSlots(&view);
    const QString html = rig.server->reports().relayStatusSummaryHtml(false);
    QVERIFY2(html.contains(QLatin1String("Connected <font color=black><b>0.0%</b></font>")), qPrintable(html));
    QVERIFY(html.contains(QLatin1String("Not Connected   <font color=red size =4><b>1</b>")));
}

void TestServerStatus::clientSummaries()
{
    Rig rig;
    // With nobody connected each report has a fixed text of its own.
    QCOMPARE(rig.server->reports().connectionSummaryHtml(TheServer::LinkContext(), QString()),
             QStringLiteral("&nbsp;&nbsp;&nbsp;none"));
    QCOMPARE(rig.server->reports().nearUsersSummaryHtml(),
             QStringLiteral("There are no NEARest mountPts at this time, hence no users."));
    addClient(rig, QStringLiteral("a"), QStringLiteral("C1"))->mountPt()->setAccountName(QStringLiteral("acct1"));
    addClient(rig, QStringLiteral("b"), QStringLiteral("C2"))->mountPt()->setAccountName(QStringLiteral("acct2"));
    addClient(rig, QStringLiteral("<c>"), QStringLiteral("C3"));
    // The count is of the connections listed: a customer's own.
    const QString html = rig.server->reports().connectionSummaryHtml(TheServer::LinkContext(), QStringLiteral("acct2"));
    QVERIFY2(html.contains(QLatin1String("<b>1</b> NTRIP client connections")), qPrintable(html));
    QVERIFY(html.contains(QLatin1String("<b>b</b>")) && !html.contains(QLatin1String("<b>a</b>")));
    QVERIFY(rig.server->reports().connectionSummaryHtml(TheServer::LinkContext(), QString()).contains(QLatin1String("&lt;c&gt;")));
    // The users by name: a pushing base and a web request (a report page's
    // own) are no user and no account.
    addClient(rig, QString(), QStringLiteral("C4"))->setPushInSource(true);
    addClient(rig, QString(), QStringLiteral("C5"))->noteWebToken(true);
    // Five connections exist by now. The pushing base and the web request are left out, which
    // gives three connections from three accounts.
    const QString byName = rig.server->reports().userAccountsSummaryHtml();
    QVERIFY2(byName.contains(QLatin1String("<b>3</b> active NTRIP client connections from <b>3</b></font> client accounts")),
             qPrintable(byName));
    QVERIFY2(!byName.contains(QLatin1String("unregistered")), qPrintable(byName));
    // Anonymous use allowed without an account store, but these entries have
    // no peer: no live rover, so no anonymous one (live ones are counted in
    // streamtables_connectedusers).
    QVERIFY(rig.server->reports().anonymousUsersSummaryHtml().startsWith(
        QLatin1String("There are <font color=blue><b>NO</b></font> anonymous users/clients")));
    TestSlots view;
    SlotMaker maker;
    // Both reports are filled with different text to show which one is used: the summary begins
    // with the table version.
    StatusSlotInfo near = maker.make(StatusSlotInfo::Near, QStringLiteral("NEAR"));
    near.nearReport = QStringLiteral("plain");
    near.nearTableReport = QStringLiteral("table");
    view.list << near;
    rig.server->setStatusSlots(&view);
    QVERIFY(rig.server->reports().nearUsersSummaryHtml().startsWith(QLatin1String("table<br><br><hr")));
}

void TestServerStatus::agentsEscapedAndGolden()
{
    Rig rig;
    addClient(rig, QStringLiteral("<b>u"), QStringLiteral("C1"), QStringLiteral("<script>x"));
    addClient(rig, QStringLiteral("rover"), QStringLiteral("C2"), QStringLiteral("NTRIP RTKLIB/2.4.3"));
    // Neither user nor agent: the golden text below names this client by its label, as #C3
    // (unregistered), and says that no agent string was used.
    addClient(rig, QString(), QStringLiteral("C3"), QString());
    const QString html = rig.server->reports().agentsSummaryHtml();
    QVERIFY(!html.contains(QLatin1String("<script>")));
    QVERIFY(!html.contains(QLatin1String("<b>u")));
    QVERIFY(html.contains(QLatin1String("&lt;script&gt;x, </b></font> Is used by: <font color=blue><b> &lt;b&gt;u")));
    // The whole text is compared, so any change to the report's wording or markup has to be made
    // here too.
    const QString golden = QStringLiteral(
        "There are <font color=green><b>currently</b></font> <b>3</b> active NTRIP client connections using <b>3</b>"
        "</font> different NTRIP Agents.<br><br>The Connected Users are: "
        "<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>&lt;script&gt;x, </b></font> Is used by: <font color=blue><b> "
        "&lt;b&gt;u</b></font>, "
        "<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>NTRIP RTKLIB/2.4.3, </b></font> Is used by: <font color=blue><b> "
        "rover</b></font>, "
        "<br>&nbsp;&nbsp;&nbsp;<font color=blue><b>No Agent String Was Used, </b></font> Is used by: <font "
        "color=blue><b> #C3 (unregistered)</b></font>, "
        "<br><br>Bear in mind that any single user account may be connected more than once.<br>Agents used by web "
        "browsers will only be connected for a few milliseconds.");
    QCOMPARE(html, golden);
    // Users: the same agent and user once.
    addClient(rig, QStringLiteral("rover"), QStringLiteral("C4"), QStringLiteral("NTRIP RTKLIB/2.4.3"));
    // Four clients, but the last repeats both agent and user of the second, so the list stays at
    // three.
    QCOMPARE(rig.server->reports().agentUsageList().size(), 3);
    const QString accounts = rig.server->reports().userAccountsSummaryHtml();
    QVERIFY(accounts.contains(QLatin1String("&lt;b&gt;u")) && !accounts.contains(QLatin1String("<b>u")));
}

void TestServerStatus::knownAgents()
{
    const QStringList agents = StatusReports::knownNtripAgents();
    QCOMPARE(agents.size(), 82);
    QCOMPARE(agents.first(), QStringLiteral("NTRIP AgLeader/1"));
    // The sort goes by character code, where capitals come before small letters. The two names
    // spelt Ntrip therefore follow those spelt NTRIP and take the last places, 80 and 81 of 82.
    QVERIFY(agents.at(80).startsWith(QLatin1String("Ntrip ")));
    QVERIFY(agents.at(81).startsWith(QLatin1String("Ntrip ")));
    // The sign is built from its character code, so the check does not depend on how the source
    // file is encoded.
    QVERIFY(agents.contains(QStringLiteral("NTRIP Trimble") + QChar(0x00AE) + QStringLiteral(" Siteworks/")));
    QStringList sorted = agents;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(agents, sorted);
}

void TestServerStatus::offlineReportTotal()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    StatusSlotInfo r1 = maker.make(StatusSlotInfo::Relay, QStringLiteral("R1"));
    // Both relays are pending to start, yet the note about it must appear once and not once for
    // each slot.
    r1.state = 4;
    StatusSlotInfo r2 = maker.make(StatusSlotInfo::Relay, QStringLiteral("R2"));
    r2.state = 4;
    view.list << r1 << r2 << maker.make(StatusSlotInfo::Serial, QStringLiteral("S1"));
    // Two relay lines and one serial line give the total of 3 that is expected in place of the
    // $$TOTAL_OFF$$ marker.
    view.offline[StatusSlotInfo::Relay] = QStringList{QStringLiteral("R1 down"), QStringLiteral("R2 down")};
    view.offline[StatusSlotInfo::Serial] = QStringList{QStringLiteral("S1 closed")};
    rig.server->setStatusSlots(&view);
    const QString html = rig.server->reports().offlineStreamsReportHtml();
    QVERIFY(!html.contains(QLatin1String("$$TOTAL_OFF$$")));
    QVERIFY(html.contains(QLatin1String("there are <b>3</b> slots that are not on-line")));
    QCOMPARE(html.count(QLatin1String("There are Remote-Relay Slots pending to start.<br>")), 1);
    // Lines of one kind are joined by a break and an indent.
    QVERIFY(html.contains(QLatin1String("R1 down<br>&nbsp;&nbsp;R2 down")));
    QVERIFY(html.contains(QLatin1String("There are <b>1</b> Serial Slots, <font color=red><b>1</b></font> are offline")));
}

void TestServerStatus::statusRefreshKeepsTickInterval()
{
    Rig rig;
    rig.streams.load = 1500; // the load interval is 2300 ms
    QVERIFY(rig.start());
    rig.server->labels().updateStatusDisplays();
    // The first refresh leaves the tick at 200 ms. After 12.5 seconds on the manual clock it must
    // be the load's 2300 ms, and a status refresh must not set it back.
    QCOMPARE(rig.server->scheduler().tickInterval(), 200);
    rig.clock.advanceMs(12500);
    rig.server->labels().updateStatusDisplays();
    QCOMPARE(rig.server->scheduler().tickInterval(), 2300);
    // The timer itself is checked as well as the stored number, as the two could drift apart.
    QCOMPARE(rig.server->scheduler().tickTimer()->interval(), 2300);
}

void TestServerStatus::labelsAndTotals()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    StatusSlotInfo open = maker.make(StatusSlotInfo::Serial, QStringLiteral("S1"));
    // The open port makes S1 the one active connection; S2 keeps the default and is counted as the
    // one stopped.
    open.portOpen = true;
    open.bytesIn = 5000;
    StatusSlotInfo closed = maker.make(StatusSlotInfo::Serial, QStringLiteral("S2"));
    StatusSlotInfo raw = maker.make(StatusSlotInfo::RawTcp, QStringLiteral("RAW"));
    raw.mountPt->setIpAddress(QStringLiteral("10.0.0.1"));
    raw.logging = true;
    raw.serverListening = true;
    raw.currentClients = 2;
    StatusSlotInfo pushOut = maker.make(StatusSlotInfo::PushOut, QStringLiteral("OUT"));
    pushOut.state = 3;
    view.list << open << closed << raw << pushOut;
    rig.server->setStatusSlots(&view);
    // The three updates run before any label or total is read. Totals are kept for each kind, so
    // logging on the raw slot shows in its own totals while the serial label still says No Logs.
    rig.server->labels().updateSerialTotals();
    rig.server->labels().updateRawTcpTotals();
    rig.server->labels().updatePushOutTotals();
    QString label, logs;
    rig.server->labels().serialLabelTexts(&label, &logs);
    QVERIFY2(label.startsWith(QLatin1String("<font color=blue><b>Active</b>, 1 Connection<font color=red><b> [1 Stopped]")),
             qPrintable(label));
    QCOMPARE(logs, QStringLiteral("No Logs"));
    QVERIFY(rig.server->kindTotals(StatusSlotInfo::RawTcp).logging);
    QCOMPARE(rig.server->kindTotals(StatusSlotInfo::RawTcp).countA, 1);
    QVERIFY(rig.server->labels().casterLabelText(QStringLiteral("blue"), QStringLiteral("Listening"), 0)
                .startsWith(QLatin1String("<font color=blue><b>Listening [0+1 streams]</b></font>")));
    QCOMPARE(rig.server->labels().relayLogBytesText(), QStringLiteral("No Logs"));

    // Without an account store anonymous use counts as allowed.
    const QString connections = rig.server->labels().connectionsLabelText(1);
    QVERIFY(connections.startsWith(QLatin1String("<font color=blue size=5><b>1 Active Connection</b></font>,<br>")));
    QVERIFY(connections.contains(QLatin1String("There are NO registered users<br>")));
    // From two connections on the label changes to the plural.
    QVERIFY(rig.server->labels().connectionsLabelText(2).contains(QLatin1String("2 Active Connections")));
}

void TestServerStatus::statusBarOncePerInterval()
{
    Rig rig;
    QVERIFY(rig.server->labels().updateStatusBarMessage().startsWith(QLatin1String("Server is Offline")));
    rig.clock.advanceMs(100);
    // 100 ms after the last message the call gives an empty text, which means that the interval
    // has not passed. A further 300 ms brings a message again, now that of a listening server.
    QVERIFY(rig.server->labels().updateStatusBarMessage().isEmpty());
    QVERIFY(rig.start());
    rig.clock.advanceMs(300);
    QVERIFY(rig.server->labels().updateStatusBarMessage().startsWith(QLatin1String("Listening, No Client Connections present")));
}

void TestServerStatus::sourceTexts()
{
    Rig rig;
    MountPt client;
    client.setType(MountPtType::Client);
    client.setName(QStringLiteral("<B>"));
    client.setIpAddress(QStringLiteral("10.1.2.3"));
    client.setPort(2101);
    // The first flag only chooses the separators, blanks around colon and slash or none. The name
    // is escaped in both forms.
    const QString spaced = rig.server->reports().mountPtSourceText(&client, true, true, true, false);
    const QString compact = rig.server->reports().mountPtSourceText(&client, false, true, true, false);
    QCOMPARE(spaced, client.ipReportLink() + QStringLiteral(" : 2101 / &lt;B&gt;"));
    QCOMPARE(compact, client.ipReportLink() + QStringLiteral(":2101/&lt;B&gt;"));
    client.setHidden(true);
    // The hidden mark comes from the record and the [R] mark from the last argument; they stand in
    // front of the address in this order.
    QVERIFY(rig.server->reports().mountPtSourceText(&client, true, true, false, true)
                .startsWith(QLatin1String("<font color=orange>[H]</font>&nbsp;<font color=green>[R]</font>&nbsp;")));
    QVERIFY(rig.server->reports().mountPtSourceText(nullptr, true, true, true, true).isEmpty());
    QVERIFY(rig.server->reports().mountPtDebugText(&client).contains(QLatin1String("N:&lt;B&gt;")));
}

void TestServerStatus::publicCasterHint()
{
    Rig rig;
    rig.server->settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("none"), QString());
    // No public caster host is set yet, so there is nothing to compare with and no hint is due.
    QVERIFY(!rig.server->labels().publicCasterPushOutHint(QStringLiteral("caster.public.example")));
    AppSettings::instance()->setMisc(QStringLiteral("publicCasterHost"), QStringLiteral("public.example"));
    // The hint needs three things: a configured host, an address that matches it, here in other
    // case and with a leading part, and an operator without an e-mail address.
    QVERIFY(rig.server->labels().publicCasterPushOutHint(QStringLiteral("Caster.Public.Example")));
    rig.server->settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("op@x.example"), QStringLiteral("123"));
    // Same address and same host setting, but the operator now has an e-mail address, and that
    // alone stops the hint.
    QVERIFY(!rig.server->labels().publicCasterPushOutHint(QStringLiteral("caster.public.example")));
    // Cleared because the settings outlive this test's Rig.
    AppSettings::instance()->setMisc(QStringLiteral("publicCasterHost"), QString());
    QVERIFY(rig.server->labels().openKnowledgeBasePage(QStringLiteral("topic")).contains(QLatin1String("nothing was opened")));
}

// Names --------------------------------------------------------------------------------

void TestServerStatus::userNameNotes()
{
    Rig rig;
    TestAccountsServer accountsServer;
    Console console;
    QTemporaryDir dir;
    UserAccountStore store;
    store.init(&accountsServer, &console, dir.path(), QString(), QString());
    // resetAccount runs first, since it sets the whole account to its defaults and would wipe a
    // name given before.
    auto add = [&](const QString &name) {
        auto *a = new UserAccount;
        store.resetAccount(a, true);
        a->name = name;
        store.addUserAccount(a);
    };
    rig.server->setAccountStore(&store);
    add(QStringLiteral("rover1"));
    QString title, details;
    // The name is accepted, so the result is true while details carries warnings. Ignoring case,
    // Rover1 equals rover1 and is also contained in it, so both notes appear.
    QVERIFY(rig.server->nameChecks().validateNewName(QStringLiteral("Rover1"), 1, true, false, false, &title, &details));
    QVERIFY(details.contains(QLatin1String("differs ONLY in capitalization")));
    QVERIFY(details.contains(QLatin1String("is a sub-string")));

    // With only Rover12 in the store, Rover1 is a part of it but not the same name in other case,
    // so one of the two notes goes away.
    store.clearAllUsers();
    add(QStringLiteral("Rover12"));
    QVERIFY(rig.server->nameChecks().validateNewName(QStringLiteral("Rover1"), 1, true, false, false, &title, &details));
    QVERIFY(!details.contains(QLatin1String("differs ONLY")));
    QVERIFY(details.contains(QLatin1String("is a sub-string")));

    // Only the exact name is an error with a title of its own. An empty name is refused too.
    QVERIFY(!rig.server->nameChecks().validateNewName(QStringLiteral("Rover12"), 1, true, false, false, &title, &details));
    QCOMPARE(title, QStringLiteral("ERROR:  This User name is already in use"));
    QVERIFY(!rig.server->nameChecks().validateNewName(QString(), 1, true, false, false, &title, &details));
    // A null details pointer must be accepted by the check.
    QVERIFY(!rig.server->nameChecks().validateNewName(QStringLiteral("x"), 1, true, false, false, &title, nullptr));
}

// Kind 2 rows check the name of a base station, kind 3 rows that of a Push-In reservation. An
// empty detail matches any text, so rows with one say nothing about the details.
void TestServerStatus::baseNameNearMatch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    // The slot is named SERIAL1 with the alias abc, so this row shows that aliases are taken names
    // as well.
    QTest::newRow("alias exactly") << "abc" << 2 << false << "ERROR:  This Base Station name is already in use" << "";
    // The same alias in other case is still refused, but with a note in place of an error and with
    // the kind of the stream that it resembles.
    QTest::newRow("alias in other case") << "ABC" << 2 << false
                                         << "NOTE:  A very similar Base Station name is already in use"
                                         << "The near match is with: Serial Stream";
    // RIAL lies inside SERIAL1. A mere part is enough to refuse a base name, whereas for user
    // names in userNameNotes it only adds a note.
    QTest::newRow("part of a slot name") << "RIAL" << 2 << false
                                         << "NOTE:  This name is very similar to other existing Base Station names"
                                         << "The nearly matching names are:<br><nobr>&nbsp;&nbsp;Serial Stream: "
                                            "<font color=blue><b>SERIAL1</b></font></nobr><br>";
    QTest::newRow("reservation exactly") << "Farm_1" << 3 << false
                                         << "ERROR:  This Push-In reservation name is already in use" << "";
    QTest::newRow("reservation in other case") << "farm_1" << 3 << false
                                               << "NOTE:  A very similar Push-In reservation name is already in use"
                                               << "The near match is with: <nobr>&nbsp;&nbsp;Push-In Reservation: "
                                                  "<font color=blue><b>Farm_1</b></font></nobr><br>";
    // The part arm_ is found inside Farm_1, and reservations are listed under a heading separate
    // from the slots.
    QTest::newRow("part of a reservation") << "arm_" << 3 << false
                                           << "NOTE:  This name is very similar to other existing Base Station names"
                                           << "matching Reservation names are:<br><nobr>&nbsp;&nbsp;Push-In Reservations: "
                                              "<font color=blue><b>Farm_1</b></font>";
    QTest::newRow("unused") << "OTHER" << 2 << true << "" << "";
}

void TestServerStatus::baseNameNearMatch()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, accepted);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    Rig rig;
    StoredStreamSlot serial(MountPtType::Serial, {});
    serial.slotMountPt()->setName(QStringLiteral("SERIAL1"));
    serial.slotMountPt()->setAlias(QStringLiteral("abc"));
    QVERIFY(rig.server->slotKeeper().slotRegistry()->append(&serial));
    PushedInReservations reservations;
    rig.server->setReservations(&reservations);
    PushInReservation r;
    r.mountPt = QStringLiteral("Farm_1");
    reservations.addReservation(r);
    QString gotTitle, details;
    // The last two flags follow from the kind, so that each row is checked as either a base name
    // or a reservation name.
    QCOMPARE(rig.server->nameChecks().validateNewName(name, kind, false, kind == 2, kind == 3, &gotTitle, &details), accepted);
    QCOMPARE(gotTitle, title);
    QVERIFY2(details.contains(detail), qPrintable(details));
    // The reservations and the slot are locals that are destroyed before the Rig, so the server
    // has to let go of both first.
    rig.server->setReservations(nullptr);
    rig.server->slotKeeper().slotRegistry()->remove(&serial);
}

void TestServerStatus::realms()
{
    Rig rig;
    TestLogins logins;
    rig.server->setWebLogins(&logins);
    // The result is a customer's index from 0 up, -1 for the administrator or -2 for no match. The
    // administrator's realm matches in any case, and an empty realm counts as his too.
    QCOMPARE(rig.server->loginChecks().realmIndex(QStringLiteral("Caster Admin")), -1);
    QCOMPARE(rig.server->loginChecks().realmIndex(QStringLiteral("CASTER admin")), -1);
    QCOMPARE(rig.server->loginChecks().realmIndex(QString()), -1);
    QCOMPARE(rig.server->loginChecks().realmIndex(QStringLiteral("Nobody")), -2);
    WebCustomerLogin c;
    c.displayName = QStringLiteral("caster ADMIN");
    // A customer with the same display name now comes before the administrator. The blank customer
    // at index 0 must not match, so the answer is 1.
    logins.customers << WebCustomerLogin() << c;
    QCOMPARE(rig.server->loginChecks().realmIndex(QStringLiteral("Caster Admin")), 1);
}

void TestServerStatus::crossCheckHidesPasswords()
{
    Rig rig;
    PushedInReservations reservations;
    rig.server->setReservations(&reservations);
    PushInReservation own, other;
    own.mountPt = QStringLiteral("FARM1");
    own.password = QStringLiteral("S3cretPW");
    own.contact = QStringLiteral("CA000001 Farmer <a@b.example>");
    other.mountPt = QStringLiteral("FARM2");
    // Contains the first password, which makes the two similar. Searching the reports for the
    // shorter text therefore catches a leak of either one.
    other.password = QStringLiteral("xxS3cretPWxx");
    other.contact = QStringLiteral("CA000002 Other <c@d.example>");
    reservations.addReservation(own);
    reservations.addReservation(other);
    // The last argument asks for the administrator's report. It may name the reservation with a
    // similar password but not show the password; the customer's report does not mention passwords
    // at all.
    const QString admin = rig.server->nameChecks().crossCheckReport(0, QStringLiteral("CA000001"), QStringLiteral("FARM1"),
                                                       QStringLiteral("<i>Farmer"), QStringLiteral("a@b.example"),
                                                       QString(), QStringLiteral("S3cretPW"), true);
    QVERIFY2(admin.contains(QLatin1String("had somewhat similar <b>Passwords</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;FARM2")),
             qPrintable(admin));
    const QString customer = rig.server->nameChecks().crossCheckReport(0, QStringLiteral("CA000001"), QStringLiteral("FARM1"),
                                                          QStringLiteral("<i>Farmer"), QStringLiteral("a@b.example"),
                                                          QString(), QStringLiteral("S3cretPW"), false);
    QVERIFY(!customer.contains(QLatin1String("Password")));
    for (const QString &report : {admin, customer}) {
        QVERIFY(!report.contains(QLatin1String("S3cretPW")));
        // The contact name was given with a tag in it, which must arrive escaped in both reports.
        QVERIFY(report.contains(QLatin1String("User:<b>&lt;i&gt;Farmer</b>")));
    }
}

// Pick lists ---------------------------------------------------------------------------------

void TestServerStatus::pickListsStayInStep()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    PushedInReservations reservations;
    rig.server->setReservations(&reservations);
    // The pick entry of this slot shows both names, as PUSHED [as ALIAS], while its details and
    // base number must still belong to PUSHED.
    StatusSlotInfo pushIn = maker.make(StatusSlotInfo::PushIn, QStringLiteral("PUSHED"), 7);
    pushIn.mountPt->setAlias(QStringLiteral("ALIAS"));
    pushIn.hasAltName = true;
    pushIn.summaryLine = QStringLiteral("ALIAS:<nobr>Sending:&nbsp;<b>PUSHED</b></nobr>");
    // The slots stand out of order, and some names begin with another one, such as BASE and BASE2
    // or ABC and ABC-1. Lists sorted each by itself could easily fall out of step on these.
    view.list << maker.make(StatusSlotInfo::Serial, QStringLiteral("BASE2"), 2)
              << maker.make(StatusSlotInfo::Relay, QStringLiteral("BASE"), 1)
              << maker.make(StatusSlotInfo::Serial, QStringLiteral("ABC-1"), 4)
              << maker.make(StatusSlotInfo::Relay, QStringLiteral("ABC"), 3) << pushIn;
    rig.server->setStatusSlots(&view);
    PushInReservation idle;
    idle.mountPt = QStringLiteral("IDLE-RES");
    idle.baseNum = QStringLiteral("000000009");
    reservations.addReservation(idle);
    QStringList picks, details, bases;
    rig.server->nameChecks().collectMountPtNames(&picks, &details, &bases, true, true, true);
    // Five slots and one idle reservation, and all three lists have to be of the same length.
    QCOMPARE(picks.size(), 6);
    QCOMPARE(details.size(), 6);
    QCOMPARE(bases.size(), 6);
    const QHash<QString, QString> baseOf{{"BASE", "000000001"},   {"BASE2", "000000002"}, {"ABC", "000000003"},
                                         {"ABC-1", "000000004"},  {"PUSHED", "000000007"},
                                         {"IDLE-RES", "000000009"}};
    for (int i = 0; i < picks.size(); ++i) {
        // The name is the part before the first blank. It leads to the base number expected at the
        // same index, so a list out of step fails here.
        QString name = picks.at(i).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(baseOf.contains(name), qPrintable(picks.at(i)));
        QCOMPARE(bases.at(i), baseOf.value(name));
        QVERIFY2(details.at(i).startsWith(QLatin1String("<nobr>")), qPrintable(details.at(i)));
        // The reservation's details show its hyphen as a non-breaking one, so a search for the
        // plain name would fail.
        if (name == QLatin1String("IDLE-RES"))
            QVERIFY(details.at(i).contains(QLatin1String("IDLE&#8209;RES")));
        else
            QVERIFY2(details.at(i).contains(name), qPrintable(details.at(i)));
    }
    QCOMPARE(picks.first().section(QLatin1Char(' '), 0, 0), QStringLiteral("ABC"));
    QVERIFY(picks.contains(QStringLiteral("PUSHED [as ALIAS] ") + QChar(0x2190)));
}

// Web login -------------------------------------------------------------------------------------

void TestServerStatus::webLogin_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("customer");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("readOnly");
    // setup: "-api" web interface off, "-staff" admin staff switch off,
    // "-cust" customer switch off, "-ro" customer read-only switch off,
    // "inactive" staff inactive
    QTest::newRow("admin rw") << "" << -1 << "Admin@Caster.example" << "adminRW" << true << false;
    // The password alone decides the access: the same address opens read-only with this one.
    QTest::newRow("admin ro") << "" << -1 << "admin@caster.example" << "adminRO" << true << true;
    QTest::newRow("admin wrong") << "" << -1 << "admin@caster.example" << "nope" << false << false;
    QTest::newRow("admin staff") << "" << -1 << "helper@caster.example" << "helpRW" << true << false;
    QTest::newRow("admin staff inactive") << "inactive" << -1 << "helper@caster.example" << "helpRW" << false << false;
    QTest::newRow("admin staff switch off") << "-staff" << -1 << "helper@caster.example" << "helpRW" << false << false;
    // Index 0 is the customer farm, index 1 the one with empty passwords.
    QTest::newRow("customer ro") << "" << 0 << "FARM@example.com" << "custRO" << true << true;
    QTest::newRow("customer ro switch off") << "-ro" << 0 << "farm@example.com" << "custRO" << false << false;
    QTest::newRow("customer use off") << "-cust" << 0 << "farm@example.com" << "custRW" << false << false;
    QTest::newRow("customer staff") << "" << 0 << "hand@example.com" << "handRO" << true << true;
    QTest::newRow("customer staff inactive") << "inactive" << 0 << "hand@example.com" << "handRO" << false << false;
    QTest::newRow("web api off") << "-api" << -1 << "admin@caster.example" << "adminRW" << false << false;
    // An index below -1 is neither administrator nor customer, so even correct customer data opens
    // nothing.
    QTest::newRow("customer index -2") << "" << -2 << "farm@example.com" << "custRW" << false << false;
    // Both kinds of access are switched on for this customer, but the stored passwords are empty.
    // An empty password given must not count as a match.
    QTest::newRow("empty stored password") << "" << 1 << "empty@example.com" << "" << false << false;
}

void TestServerStatus::webLogin()
{
    QFETCH(QString, setup);
    QFETCH(int, customer);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, opens);
    QFETCH(bool, readOnly);
    AppSettings *s = AppSettings::instance();
    // All six settings are written for each row, so no row depends on what the one before it left.
    // This happens before the Rig is built, whose server must already see them.
    s->setMisc(QStringLiteral("webApiState"), !setup.contains(QLatin1String("-api")));
    s->setMisc(QStringLiteral("allowCustUse"), !setup.contains(QLatin1String("-cust")));
    s->setMisc(QStringLiteral("allowAdminStaffUse"), !setup.contains(QLatin1String("-staff")));
    // The administrator's address and passwords are kept as Base64 text; the check after the Rig
    // is built shows that they are read back decoded.
    s->setMisc(QStringLiteral("adminEmail"), toBase64Text(QStringLiteral("admin@caster.example")));
    s->setMisc(QStringLiteral("adminRWPassword"), toBase64Text(QStringLiteral("adminRW")));
    s->setMisc(QStringLiteral("adminROPassword"), toBase64Text(QStringLiteral("adminRO")));
    Rig rig;
    QVERIFY(rig.server->webSettings().adminEmail() == QLatin1String("admin@caster.example"));
    TestLogins logins;
    const bool active = !setup.contains(QLatin1String("inactive"));
    WebStaffLogin helper{active, QString(), QStringLiteral("helper@caster.example"), true, QStringLiteral("helpRW"), true,
                         QStringLiteral("helpRO")};
    // A blank staff entry stands before the real one, so the helper has to be found by address and
    // a blank entry must not match.
    logins.adminStaff << WebStaffLogin() << helper;
    WebCustomerLogin farm;
    farm.primaryEmail = QStringLiteral("farm@example.com");
    farm.roOn = !setup.contains(QLatin1String("-ro"));
    farm.rwOn = true;
    farm.reports = true;
    farm.roPassword = QStringLiteral("custRO");
    farm.rwPassword = QStringLiteral("custRW");
    farm.staff << WebStaffLogin{active, QString(), QStringLiteral("hand@example.com"), true, QStringLiteral("handRW"), true,
                                QStringLiteral("handRO")};
    WebCustomerLogin empty;
    empty.primaryEmail = QStringLiteral("empty@example.com");
    empty.roOn = empty.rwOn = true;
    logins.customers << farm << empty;
    rig.server->setWebLogins(&logins);

    int staff = 99;
    bool ro = false, reports = false;
    // The same data goes in for customers and administrators; the index says whose passwords are
    // compared. The call also hands back the staff index, which the customer check below needs.
    QCOMPARE(rig.server->loginChecks().checkAdminWebLogin(email, password, customer, &staff, &ro, &reports), opens);
    // The read-only flag is compared only for logins that open.
    if (opens)
        QCOMPARE(ro, readOnly);
    // Customer rows go through a second check that gets the staff index from the first, and both
    // must come to the same verdict. Rows for the administrator, or with an index of -2, skip it.
    if (customer >= 0 && staff >= -1) {
        const bool customerOpens = rig.server->loginChecks().checkCustomerWebLogin(email, password, customer, staff, &ro, &reports);
        QCOMPARE(customerOpens, opens);
        if (opens)
            QCOMPARE(ro, readOnly);
    }
}

// LAN and nearby --------------------------------------------------------------------------------

void TestServerStatus::arpTable()
{
    Rig rig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("arp"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only the first device may be listed. The second has other flags, the third has none, and the
    // fourth has the right flags but an all-zero hardware address. Its leading and trailing blanks
    // also test the trimming of columns.
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "  192.168.1.10     0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0  \n"
            "192.168.1.20     0x1         0x6         00:11:22:33:44:55     *        eth0\n"
            "192.168.1.30     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
            "192.168.1.40     0x1         0x2         00:00:00:00:00:00     *        eth0\n");
    f.close();
    rig.server->setArpTablePath(path);
    QStringList macs, ips;
    rig.server->nameChecks().arpDeviceLists(&macs, &ips);
    // The hardware address comes out in capitals, and each part of the IP address is padded to
    // three digits, so 1 prints as 001.
    QCOMPARE(macs, QStringList{QStringLiteral("00:1A:2B:3C:4D:5E")});
    QCOMPARE(ips, QStringList{QStringLiteral("From IP: <b>192.168.001.010</b>")});
    rig.server->setArpTablePath(dir.filePath(QStringLiteral("missing")));
    // A missing table file gives an empty list and no failure; the argument may be null.
    QVERIFY(rig.server->nameChecks().arpNeighbours(nullptr).isEmpty());
}

void TestServerStatus::nearbyStations()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    // One degree of latitude is about 110.6 km here; 10.9 and 11.0 km north.
    const double lat0 = 45.0;
    // Makes a relay due north of the start at the wanted distance, on the same meridian, so only
    // the latitude has to be found.
    auto station = [&](const QString &name, double km, bool flowing) {
        StatusSlotInfo s = maker.make(StatusSlotInfo::Relay, name);
        s.flowing = flowing;
        // Starts at the reference and adds the remaining error divided by 111000 metres, about a
        // degree, in each round. For 10.9 km the first step is 10900 / 111000 = 0.0982 degrees,
        // and the later ones are small corrections.
        double lat = lat0;
        // Find the latitude at the wanted distance.
        for (int i = 0; i < 60; ++i)
            lat += (km * 1000.0 - vincentyDistance(lat0, 10.0, lat, 10.0)) / 111000.0;
        s.station = LLH{lat, 10.0, 100.0};
        return s;
    };
    view.list << station(QStringLiteral("NEAR109"), 10.9, true) << station(QStringLiteral("FAR110"), 11.001, true)
              << station(QStringLiteral("IDLE"), 1.0, false) << station(QStringLiteral("SELF"), 0.5, true);
    // Data flows but the slot has no position, so none of the calls below may list it, whatever
    // the limit.
    StatusSlotInfo nowhere = maker.make(StatusSlotInfo::Relay, QStringLiteral("NOWHERE"));
    nowhere.flowing = true;
    view.list << nowhere;
    rig.server->setStatusSlots(&view);
    const LLH here{lat0, 10.0, 0.0};
    // With a limit of 10 the station at 10.9 km is still in and the one at 11.001 km is out. IDLE
    // is left out because it has no data flow, and SELF because it is named in the last argument.
    QCOMPARE(rig.server->nameChecks().nearbyBaseNames(&here, 10, false, false, {QStringLiteral("SELF")}),
             QStringList{QStringLiteral("NEAR109")});
    // The fourth argument lets in stations without data flow, and with no names to leave out SELF
    // appears too. The names keep the order of the slots and are not sorted by distance.
    QCOMPARE(rig.server->nameChecks().nearbyBaseNames(&here, 10, false, true, {}),
             (QStringList{QStringLiteral("NEAR109"), QStringLiteral("IDLE"), QStringLiteral("SELF")}));
    const LLH zero;
    // A position left at its defaults does not narrow the list: even with a limit of 1 the far
    // station is in it. The data flow is still required.
    QCOMPARE(rig.server->nameChecks().nearbyBaseNames(&zero, 1, false, false, {}),
             (QStringList{QStringLiteral("NEAR109"), QStringLiteral("FAR110"), QStringLiteral("SELF")}));
    // Without a position there is no list at all, unlike with a position left at its defaults.
    QVERIFY(rig.server->nameChecks().nearbyBaseNames(nullptr, 10, false, true, {}).isEmpty());
    QVERIFY(rig.server->nameChecks().nearbyBaseNames(&here, 10, true, true, {QStringLiteral("A"), QStringLiteral("B")}).isEmpty());
}

void TestServerStatus::ownerLabels_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("label");
    // The id takes eight characters, then a blank and the name; the label turns the two round.
    QTest::newRow("customer") << "CA001234 North Farm" << "Owner: North Farm [CA001234]";
    // CA12 is too short for an id, so the owner counts as unassigned, but the name after the blank
    // is kept in brackets.
    QTest::newRow("short id") << "CA12 Farm" << "UNASSIGNED [Farm]";
    // Without a blank there is nothing to split, and the label is empty.
    QTest::newRow("no blank") << "CA001234" << "";
    // A full id with an empty name is still an owner, which leaves two blanks in a row in the
    // label.
    QTest::newRow("empty name") << "CA001234 " << "Owner:  [CA001234]";
    QTest::newRow("nothing") << "XY " << "UNASSIGNED";
}

void TestServerStatus::ownerLabels()
{
    QFETCH(QString, owner);
    QFETCH(QString, label);
    QCOMPARE(NameChecks::ownerLabels({owner}), QStringList{label});
}

// Server reports ------------------------------------------------------------------------------------

void TestServerStatus::faviconReply()
{
    const QByteArray reply = StatusReports::faviconReply();
    // The first blank line separates the header from the image, which begins four bytes further
    // on.
    const int end = reply.indexOf("\r\n\r\n");
    QVERIFY(end > 0);
    const QByteArray header = reply.left(end);
    const QByteArray body = reply.mid(end + 4);
    QVERIFY(header.contains("Content-Type: image/png"));
    QVERIFY(body.startsWith("\x89PNG"));
    // The length counts the body alone. The line end in the search text keeps a longer number that
    // merely begins with the same digits from matching.
    QVERIFY(header.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(header.startsWith("HTTP/1.1 200 OK\r\nDate: "));
    // A second reply is compared by its body only, since the Date line in the header may differ.
    QVERIFY(StatusReports::faviconReply().endsWith(body));
}

void TestServerStatus::listenerLabelSources()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    StatusSlotInfo raw = maker.make(StatusSlotInfo::RawTcp, QStringLiteral("RAW"));
    raw.sourceConnected = true;
    raw.flowing = true;
    StatusSlotInfo idleRaw = maker.make(StatusSlotInfo::RawTcp, QStringLiteral("RAW2"));
    // This source is connected but sends nothing, so it is not counted, unlike RAW.
    idleRaw.sourceConnected = true;
    StatusSlotInfo other = maker.make(StatusSlotInfo::PushIn, QStringLiteral("P3"));
    // Belongs to another caster instance and must not show in the label of the first listener.
    // What remains is P1, P2 and RAW, the 3 expected below.
    other.mountPt->setInstance(2);
    view.list << maker.make(StatusSlotInfo::PushIn, QStringLiteral("P1"))
              << maker.make(StatusSlotInfo::PushIn, QStringLiteral("P2")) << raw << idleRaw << other;
    rig.server->setStatusSlots(&view);
    QVERIFY(rig.start());
    const QString label = rig.server->reports().updateListenerLabel(0);
    QVERIFY2(label.contains(QLatin1String("</b> (3)</nobr>")), qPrintable(label));
    QVERIFY(label.startsWith(QLatin1String("<font color=blue size=5><b>Listening</b>")));
    // The second listener was never set up, so it is shown as offline although the server is
    // running.
    const QString unset = rig.server->reports().updateListenerLabel(1);
    QVERIFY(unset.startsWith(QLatin1String("<font color=red size=5><b>Offline")));
    // A listener without an address says so in italics, not as escaped tags.
    rig.server->listeners().listenerEntry(3) = CasterListenEntry();
    const QString noAddress = rig.server->reports().updateListenerLabel(3);
    QVERIFY2(noAddress.contains(QLatin1String("At: <b><i>is Not Set</i></b>")), qPrintable(noAddress));
}

void TestServerStatus::openLocalFileHeadless()
{
    Rig rig;
    QElapsedTimer t;
    t.start();
    // Without a desktop to open anything both calls have to report false. The time limit covers
    // the two together, so neither may sit waiting for a viewer.
    QVERIFY(!rig.server->labels().openLocalFile(m_data.filePath(QStringLiteral("page.html"))));
    QVERIFY(!rig.server->labels().openTempMapFile(QStringLiteral("<html>ä</html>")));
    QVERIFY(t.elapsed() < 5000);
}

void TestServerStatus::zideEntryOfDeletedSlotSkipped()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    StatusSlotInfo a = maker.make(StatusSlotInfo::Relay, QStringLiteral("A"));
    // A asks for two sources and B for one, so the list gets 2 + 1 = 3 entries in the order of the
    // slots: A, A, B.
    a.zideAddActive = true;
    a.zideAddNames = QStringList{QStringLiteral("SRC"), QStringLiteral("SRC2")};
    StatusSlotInfo b = maker.make(StatusSlotInfo::Serial, QStringLiteral("B"));
    b.zideAddActive = true;
    b.zideAddNames = QStringList{QStringLiteral("SRC")};
    view.list << a << b;
    rig.server->setStatusSlots(&view);
    TestSink src(rig.server.data(), QStringLiteral("SRC"));
    TestSink sinkA(rig.server.data(), QStringLiteral("A"));
    TestSink sinkB(rig.server.data(), QStringLiteral("B"));
    rig.streams.sinks << &src << &sinkA << &sinkB;
    StatusSlotInfo idle = maker.make(StatusSlotInfo::RawTcp, QStringLiteral("RAW"));
    idle.zideAddActive = true;
    idle.zideAddNames = QStringList{QStringLiteral("SRC")};
    view.list << idle; // no connected source: it takes no additions
    QCOMPARE(rig.server->streamHost().updatePFATaddDetails(), 3);
    QCOMPARE(rig.server->clients().zideAddList().at(0).targetName, QStringLiteral("A"));
    QCOMPARE(rig.server->clients().zideAddList().at(1).targetName, QStringLiteral("A"));
    // A second request within 5 s leaves the list as it is.
    view.list.clear();
    rig.clock.advanceMs(3000);
    QCOMPARE(rig.server->streamHost().updatePFATaddDetails(), 3);
    // The slot of A goes: its entries are passed over by the fan-out.
    maker.records.front().reset();
    // The data comes from SRC, which both A and B had asked for. B still has to get it once, so
    // the dead entries may not end the loop.
    rig.server->clients().fanOutData(QByteArray("data"), &src.record);
    QCOMPARE(sinkA.received, 0);
    QCOMPARE(sinkB.received, 1);
    // The dump walks the same list after the deletion and must still show B.
    QVERIFY(rig.server->streamHost().dumpZideAddList().contains(QLatin1String("Slot:<b>B</b> will get <b>SRC</b>")));
}

void TestServerStatus::runtimeReport()
{
    Rig rig;
    TestSlots view;
    SlotMaker maker;
    view.list << maker.make(StatusSlotInfo::PushOut, QStringLiteral("OUT"))
              << maker.make(StatusSlotInfo::Relay, QStringLiteral("R")) << maker.make(StatusSlotInfo::Serial, QStringLiteral("S"));
    rig.server->setStatusSlots(&view);
    const QList<MountPt *> mps = rig.server->reports().allStreamMountPts();
    // Three slots but two records: the PUSH_Out slot is left out. The serial one comes first
    // although it was added last, so the order goes by kind and not by slot position.
    QCOMPARE(mps.size(), 2);
    QCOMPARE(mps.first()->name(), QStringLiteral("S"));
    // Without a text to fill the report does nothing and returns -1.
    QCOMPARE(rig.server->reports().runtimeDetailsReport(nullptr, true), qint64(-1));
    QString text = QStringLiteral("before");
    // The report is added to the text already there and the return value is the footprint in
    // bytes, which includes the server's own 5496.
    QVERIFY(rig.server->reports().runtimeDetailsReport(&text, false) >= 5496);
    QVERIFY(text.startsWith(QLatin1String("before<br><font color=blue><b>VESK</b></font> Runtime details")));
    QVERIFY(text.contains(QLatin1String("SSL/TLS Used: &nbsp;&nbsp;Verison: ")));
    QVERIFY(text.contains(QSysInfo::prettyProductName().toHtmlEscaped()));
    QVERIFY(text.contains(QLatin1String("&nbsp;&nbsp;BackUp path: ")));
    // No backup status has been set yet, so the line about the last backup is missing; it appears
    // further down once there is one.
    QVERIFY(!text.contains(QLatin1String("Last BackUp")));
    QVERIFY(text.contains(QLatin1String("&nbsp;&nbsp;Current Log: ")));
    QVERIFY(text.contains(QLatin1String("&nbsp;&nbsp;Data Files: ~<b>")));
    // Each kind has its heading in the report even when no slot of that kind is active.
    for (const char *kind : {"PUSH_In connections", "Remote-Relay connections", "PUSH_Out connections",
                             "RAW TCP/IP connections (0 active)", "NEAR connections"})
        QVERIFY2(text.contains(QLatin1String(kind)), kind);
    QVERIFY(text.contains(QLatin1String("<br>Memory use for this <b>VESK Server()</b> instance")));
    QVERIFY(text.contains(QLatin1String("Prior 12hr  Working Size")));

    // The footprint is the services' estimates and the server's own 5496
    // bytes; a larger IP list raises it by as much.
    TestBackups backups;
    // Two hours before the manual clock's time.
    backups.last = rig.clock.nowUtc().addSecs(-7200);
    rig.server->setBackupStatus(&backups);
    QString first, second;
    // Taken after the backup status is set, so that the IP list is the only thing that differs
    // between the two reports.
    const qint64 before = rig.server->reports().runtimeDetailsReport(&first, false);
    rig.protection.memory += 100000;
    QCOMPARE(rig.server->reports().runtimeDetailsReport(&second, false), before + 100000);
    QVERIFY2(second.contains(QLatin1String("&nbsp;&nbsp;Last BackUp: ")), qPrintable(second));
    QVERIFY(second.contains(QLatin1String("[Every: <b>24 hrs</b>, Encrypted: Yes, Set/Cnt: 2/5]<br>")));
    // The list started at 5000 bytes and has grown by 100000. The number is written with the
    // locale's own grouping, so the expected text is formed the same way.
    QVERIFY(second.contains(QStringLiteral("IP lists:&nbsp; This 0, Lists 0, Members 0 items of %1 ")
                                .arg(QLocale().toString(qint64(105000)))));
}

void TestServerStatus::tempBansInLabels()
{
    Rig rig;
    BanProtection bans;
    rig.server->setProtection(&bans);
    // Asks the server anew on each call, so the same expression shows the label before and after
    // the bans change.
    const auto caster = [&]() { return rig.server->labels().casterLabelText(QStringLiteral("blue"), QStringLiteral("Listening"), 0); };
    // Without bans the label simply ends after the count, and the word Bans does not appear in the
    // connections label either.
    QVERIFY(caster().endsWith(QLatin1String("</b> ")));
    QVERIFY(!rig.server->labels().connectionsLabelText(0).contains(QLatin1String("Bans")));
    bans.bans = 7;
    QVERIFY2(caster().endsWith(QLatin1String(" [<font color=red><b>7</b></font> Temp Bans]")), qPrintable(caster()));
    QVERIFY(rig.server->labels().connectionsLabelText(0).contains(
        QLatin1String("</b> Connections from StartUp [<font color=red>7 Bans</font>]<br>")));
    // The protection is a local that is destroyed before the Rig, so the server must drop its
    // pointer first. Without one the ban count is 0.
    rig.server->setProtection(nullptr);
    QCOMPARE(rig.server->labels().tempBanCount(), 0);
}

void TestServerStatus::casterChoices()
{
    Rig rig;
    rig.server->labels().updateCasterCombos(); // no list: nothing to do
    TestChoices choices;
    rig.server->setCasterChoices(&choices);
    // Only the second caster gets a name of its own; the others keep the defaults of the form
    // Caster-3.
    rig.server->listeners().listenerEntry(1).name = QStringLiteral("A much longer name");
    rig.server->labels().updateCasterCombos();
    // As many entries as casters are managed, four here, each with a blank in front.
    QCOMPARE(choices.entries, QStringList({QStringLiteral(" Caster-1"), QStringLiteral(" A much longer name"),
                                           QStringLiteral(" Caster-3"), QStringLiteral(" Caster-4")}));
    // The width follows the longest name: its 18 characters come out as 144 px.
    QCOMPARE(choices.style, QStringLiteral("QComboBox QAbstractItemView {min-width: 144px;}"));
    // setChoices resets the choice to -1, so a 2 here means that the update read it beforehand and
    // put it back after the refill.
    QCOMPARE(choices.current, 2);
    QCOMPARE(choices.refreshed, 1);
    // Short names still get a 40 px drop-down.
    choices.managed = 1;
    rig.server->listeners().listenerEntry(0).name = QStringLiteral("C");
    rig.server->labels().updateCasterCombos();
    QCOMPARE(choices.entries, QStringList{QStringLiteral(" C")});
    QCOMPARE(choices.style, QStringLiteral("QComboBox QAbstractItemView {min-width: 40px;}"));

    rig.server->labels().testSlot();
    const QVector<ConsoleEntry> entries = rig.console.snapshot();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().text, QStringLiteral("The method TheServer::testSlot() was called."));
    QCOMPARE(entries.last().level, 6);
}

void TestServerStatus::nearAndSerialSlots()
{
    Rig rig;
    // Streams saved by an earlier test would take the first places, and the new one is expected at
    // index 0.
    AppSettings::instance()->remove(QStringLiteral("Nearest"));
    auto *near = new HomeSlot(MountPtType::Near, QStringLiteral("NEAR1"));
    auto *relay = new HomeSlot(MountPtType::Relay, QStringLiteral("R"));
    // A slot of the wrong kind and a null pointer are refused, and nothing is registered for them.
    QVERIFY(!rig.server->slotLoader().addNearStream(relay));
    QVERIFY(!rig.server->slotLoader().addNearStream(nullptr));
    QVERIFY(rig.server->slotLoader().addNearStream(near));
    // The accepted slot becomes a child of the server, which then deletes it. The refused relay
    // gets no such owner, so the test deletes it itself.
    QCOMPARE(near->parent(), rig.server.data());
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::Near), 1);
    // Adding the stream also saves it at once, without a separate call.
    QCOMPARE(AppSettings::instance()->value(QStringLiteral("Nearest/0/name")).toString(), QStringLiteral("NEAR1"));
    delete relay;

    auto *a = new HomeSlot(MountPtType::Serial, QStringLiteral("S1"));
    auto *b = new HomeSlot(MountPtType::Serial, QStringLiteral("S2"));
    rig.server->slotKeeper().addSerialStation(a);
    rig.server->slotKeeper().addSerialStation(b);
    rig.server->stations().setSerialHomeLocation(QStringLiteral("DEU"), QStringLiteral("Bonn"), QStringLiteral("50.7"),
                                      QStringLiteral("7.1"));
    const QStringList home{QStringLiteral("DEU"), QStringLiteral("Bonn"), QStringLiteral("50.7"), QStringLiteral("7.1")};
    QCOMPARE(a->home, home);
    QCOMPARE(b->home, home);
    // The NEAR slot can take a home location just as well as the serial ones, so it is the slot's
    // kind that keeps it out.
    QVERIFY(near->home.isEmpty());
}

// Time review ----------------------------------------------------------------------------------------

void TestServerStatus::timeReview()
{
    Rig rig;
    TestAccountsServer accountsServer;
    Console console;
    QTemporaryDir dir;
    UserAccountStore store;
    store.init(&accountsServer, &console, dir.path(), QString(), QString());
    TestCustomers customers;
    customers.ids << QStringLiteral("CA000001");
    TestMailer mailer;
    rig.server->setAccountStore(&store);
    rig.server->setCustomerDirectory(&customers);
    rig.server->setMailer(&mailer);
    const QDateTime now = rig.clock.nowUtc();
    // Adds an account that ends the given number of seconds from the manual clock's time. Without
    // restriction the end time is left unset and seconds has no effect.
    auto add = [&](const QString &name, qint64 seconds, const QString &owner, bool restricted = true) {
        auto *a = new UserAccount;
        store.resetAccount(a, true);
        a->name = name;
        a->owner = owner;
        a->emailList = UserAccountStore::defaultEmailFlags();
        if (restricted) {
            a->byTime.mode = 1;
            a->endTime = now.addSecs(seconds);
        }
        store.addUserAccount(a);
    };
    const QString owner = QStringLiteral("CA000001");
    // The extra 60 seconds keep each account just above its full hour, so a rounding at the border
    // cannot move it to another section.
    add(QStringLiteral("h29"), 29 * 3600 + 60, owner);
    add(QStringLiteral("h31"), 31 * 3600 + 60, owner);
    add(QStringLiteral("h100"), 100 * 3600 + 60, owner);
    add(QStringLiteral("h500"), 500 * 3600 + 60, owner);
    add(QStringLiteral("h800"), 800 * 3600 + 60, owner);
    add(QStringLiteral("past"), -10, owner);
    // Neither this owner id nor the next one is known to the directory. Both accounts end within
    // the day's range and yet must be listed as having no owner.
    add(QStringLiteral("nobody"), 29 * 3600, QStringLiteral("CA000000"));
    add(QStringLiteral("unknown"), 29 * 3600, QStringLiteral("CA999999"));
    add(QStringLiteral("<b>free"), 0, owner, false);
    UserAccountOptions o = store.options();
    // Switches off the week's reminder, so h100 is listed under its heading but gets no mail in
    // the first run.
    o.em1week = false;
    store.setOptions(o);

    QString report;
    QVERIFY(rig.server->reports().reviewTimeRestrictedUsers(&report));
    // Cuts out one part of the report, from its heading to the next one or to the end. It reads
    // report by reference, so it can be used again after each new run.
    auto section = [&](const QString &heading) {
        const int at = report.indexOf(heading);
        // The search starts four characters on, past the heading's own tag, or it would find
        // itself and return nothing.
        const int next = report.indexOf(QLatin1String("<h3>"), at + 4);
        return report.mid(at, next < 0 ? -1 : next - at);
    };
    const QString past = section(QStringLiteral("<h3>Expired Users"));
    const QString day = section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue>Day"));
    const QString week = section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue><b>Week"));
    const QString month = section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue><b>Month"));
    const QString future = section(QStringLiteral("<h3>Users which will Expire in the furture"));
    const QString noOwner = section(QStringLiteral("<h3>Users which do not have an assigned owner"));
    // Looks for the name together with its bold tags, so a name that is merely part of another
    // text does not count.
    auto has = [](const QString &text, const QString &name) {
        return text.contains(QStringLiteral("<b>%1</b>").arg(name));
    };
    // Day reaches 29 hours but not 31, and h31 then goes under future because Week does not begin
    // that early. 100 hours is about 4 days, 500 about 21 and 800 about 33, past the month.
    QVERIFY(has(day, "h29") && has(future, "h31") && has(week, "h100") && has(month, "h500") && has(future, "h800"));
    // The account ended ten seconds ago, but the time left is shown as zero and not as a negative
    // span.
    QVERIFY(has(past, "past") && past.contains(QStringLiteral("<td>%1</td>").arg(hoursSpanText(0))));
    QVERIFY(has(noOwner, "nobody") && has(noOwner, "unknown") && !has(day, "nobody") && !has(day, "unknown"));
    QVERIFY(report.contains(QLatin1String("&lt;b&gt;free")) && !report.contains(QLatin1String("<b><b>free")));
    // Day and month reminders go out; the week reminder is off.
    QCOMPARE(mailer.subjects.size(), 2);
    QCOMPARE(mailer.subjects.at(0), QStringLiteral("NTRIP User Account: h29 Expiring"));
    // Index 2 is h100, the third account added.
    QVERIFY(!store.remindsOneWeek(2));
    // The first report does not yet show its own reminders as sent; the Yes appears in the next
    // run.
    QVERIFY(!day.contains(QLatin1String("Yes")));

    // After four hours h29 has 25 hours left and is still under Day, but must not be mailed again.
    // Only its own subject is counted, because h31 is now down to 27 hours and may get a mail too.
    rig.clock.advanceMs(4 * 3600 * 1000);
    rig.server->reports().reviewTimeRestrictedUsers(&report);
    QCOMPARE(mailer.subjects.count(QStringLiteral("NTRIP User Account: h29 Expiring")), 1);
    const QString day2 = section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue>Day"));
    QVERIFY(day2.contains(QLatin1String("<b>h29</b></font></td><td>")) && day2.contains(QLatin1String("Yes")));
    QVERIFY(report.contains(QLatin1String("This is the <b>2nd</b> run")));

    // The report alone mails no one and leaves the reminder due.
    o.em1week = true;
    store.setOptions(o);
    const int sent = mailer.subjects.size();
    // With false as second argument the report is still written in full, but no mail goes out and
    // the result is false.
    QVERIFY(!rig.server->reports().reviewTimeRestrictedUsers(&report, false));
    QCOMPARE(mailer.subjects.size(), sent);
    QVERIFY(has(section(QStringLiteral("<h3>Users which will Expire in the next <font color=blue><b>Week")), "h100"));
    QVERIFY(!store.remindsOneWeek(2));
    QVERIFY(rig.server->reports().reviewTimeRestrictedUsers(&report, true));
    // Exactly one more mail, for h100 with 96 hours left. The accounts reminded in earlier runs
    // get nothing new.
    QCOMPARE(mailer.subjects.size(), sent + 1);
    QCOMPARE(mailer.subjects.last(), QStringLiteral("NTRIP User Account: h100 Expiring"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestServerStatus)
#include "tst_serverstatus.moc"
