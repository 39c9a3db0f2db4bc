// The IP lists on a manual clock with a real settings file: stored lists and
// their escapes, the ban rules, expiry and purge, and address identity.

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "protection/banalerts.h"
#include "protection/iplist.h"
#include "protection/iplisthost.h"

#include "common/testkit.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class IpListFakeHost : public IpListHost
{
public:
    QHash<QString, int> clients;
    QStringList removed;
    QStringList nearNames;
    bool isQuitting() const override { return false; }
    int countClientsWithIp(const QString &key) const override { return clients.value(key); }
    int removeClientsWithIp(const QString &key, const QString &) override
    {
        removed << key;
        // take() hands back the count and drops the entry together, so a second cut of the same
        // key would report 0, as would a key that was not entered.
        return clients.take(key);
    }
    bool isShowIpUses() const override { return false; }
    bool isNearMountPtName(const QString &name) const override { return nearNames.contains(name); }
    // The password decides the outcome here: "good" passes and the default "p" does not.
    // passwordsNeverKept relies on this to get one record with credentialsOk set and one without.
    bool credentialsPass(const MountPt &peer, bool) const override { return peer.password() == QLatin1String("good"); }
};

// Builds a client whose defaults suit most tests, so a call names just what matters to it. The
// caller owns the result. Tests often pass *clientPeer(...) straight into a call; that temporary
// lives until the end of the full expression, which is long enough for the session call but not
// for keeping its address.
std::unique_ptr<MountPt> clientPeer(const QString &ip, int port = 40000, const QString &name = QStringLiteral("MP"),
             const QString &user = QStringLiteral("u"), const QString &password = QStringLiteral("p"))
{
    auto m = std::make_unique<MountPt>();
    m->setIpAddress(ip);
    m->setPort(quint16(port));
    m->setName(name);
    m->setUserName(user);
    m->setPassword(password);
    m->setType(MountPtType::Client);
    return m;
}

// Takes the ban mails the list hands over.
class RecordingBanAlerts : public BanAlerts
{
public:
    // Both switches start on, so a test turns off just the one it looks at. The two lists are kept
    // apart so that a mail sent down the wrong path shows up in the other list.
    bool clientOn = true;
    bool pushOn = true;
    QList<BanRecord> clientBans;
    QList<BanRecord> pushBans;
    bool isClientReportOn() const override { return clientOn; }
    bool isPushInReportOn() const override { return pushOn; }
    bool onIpBanEvent(const BanRecord &ban) override
    {
        clientBans << ban;
        return true;
    }
    bool onBaseIpBanEvent(const BanRecord &ban) override
    {
        pushBans << ban;
        return true;
    }
};

// Everything one IP list needs, in an order that matters: members are destroyed from last to
// first, so the list goes before the settings, host, console and clock it was given plain pointers
// to, and the temporary folder outlasts the settings that use a file in it.
struct IpListFixture
{
    QTemporaryDir dir;
    // A fixed start on a whole second. Tests that step to the last millisecond of a ban, or
    // compare printed times of day, depend on it.
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)};
    Console console;
    IpListFakeHost host;
    QScopedPointer<AppSettings> settings;
    QScopedPointer<IPlist> list;

    // Opens the list before any file is written, so a fresh fixture runs on the defaults. A test
    // with its own ini has to call write() and then reopen() for the text to be read.
    IpListFixture() { reopen(); }
    QString iniPath() const { return dir.path() + QStringLiteral("/veskNTRIP.ini"); }
    void write(const QByteArray &ini) { writeFile(iniPath(), ini); }
    // Acts as a restart of the program: the settings file is read anew, while clock, host and
    // console carry on. Console text from before the reopen therefore stays in consoleText(). The
    // verbose flag applies to this one opening.
    void reopen(bool verbose = false)
    {
        // The list goes first because it was handed a plain pointer to the settings; deleting the
        // settings before it would leave that pointer dangling while the list is still alive.
        // Building runs the other way round.
        list.reset();
        settings.reset();
        settings.reset(new AppSettings(iniPath(), QString()));
        list.reset(new IPlist(&clock, settings.data()));
        list->init(verbose, &console, &host);
    }
    // One connection that ends bad (or good) a moment later.
    bool session(const MountPt &m, bool bad, const QString &agent = QStringLiteral("NTRIP a/1"), bool push = false)
    {
        // The result is that of addDisconnect, which the tests read as "this end got the address
        // banned". The clock moves a second between the two calls, so sessions run one after
        // another start 1 s apart and stay clear of the 900 ms reconnect rule tried in
        // quickBadConnectionsSandbox.
        list->addConnect(&m, agent, push, bad);
        clock.advanceMs(1000);
        int index = -1;
        return list->addDisconnect(&m, agent, QStringLiteral("r"), push, bad, 0, 1000, &index);
    }
    QString consoleText() const
    {
        QString all;
        // One entry per line, each closed by a newline, so a test can search the whole text at
        // once or cut a single line out of it, as banLineNamesItsEnd does.
        for (const ConsoleEntry &e : console.snapshot())
            all += e.text + QLatin1Char('\n');
        return all;
    }
};

} // namespace

// Qt Test runs the private slots, and a slot named with _data supplies the rows for the test of
// the same name. Each test builds its own fixture or its own list, so none depends on what another
// left behind.
class TestIpList : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAndClamps_data();
    void defaultsAndClamps();
    void listsRoundTripWithEscapes();
    void olderFileReads();
    void listsTypedWithoutQuotes_data();
    void listsTypedWithoutQuotes();
    void saveFailureIsReported();
    void tripCounts_data();
    void tripCounts();
    void goodConnectionsAndForgiveness();
    void quickBadConnectionsSandbox();
    void repeatOffenderGetsLongBan();
    void quickBanPeriodsGrow();
    void priorQuickBansBounded();
    void connectionRates();
    void quickEndsCountPerAddress();
    void sessionPagesNotCounted();
    void tooManyClientsCut();
    void expiryScansWholeList();
    void everyQuestionOneAnswer_data();
    void everyQuestionOneAnswer();
    void banListBounded();
    void purgeAcrossMidnight();
    void nearingBan_data();
    void nearingBan();
    void addressIdentity();
    void monitorAgentsTrustedLocally();
    void passwordsNeverKept();
    void banLineNamesItsEnd_data();
    void banLineNamesItsEnd();
    void readAccessors();
    void unreadableListsKeepEveryBan_data();
    void unreadableListsKeepEveryBan();
    void banMailsFollowTheirSwitch_data();
    void banMailsFollowTheirSwitch();
};

void TestIpList::defaultsAndClamps_data()
{
    // The column names and types have to match the QFETCH lines of the test below; a mismatch
    // shows up when the test runs and not when it is compiled.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("firstTrip");
    QTest::addColumn<int>("repeatCnt");
    QTest::addColumn<int>("banPeriod");
    QTest::addColumn<int>("forgive");
    // The empty ini doubles as a marker: the test checks the further defaults for this row alone.
    QTest::newRow("no group") << QByteArray() << 2500 << 5000 << 300 << 3;
    // Values below the floor are raised to it and not replaced by the default: firstTripCnt 1
    // becomes 10 and repeatCnt 5 becomes 20, while their defaults are 2500 and 5000.
    QTest::newRow("first trip 1, repeat 5") << QByteArray("[IPbanSettings]\nfirstTripCnt=1\nrepeatCnt=5\n") << 10 << 20 << 300 << 3;
    QTest::newRow("ban period 5") << QByteArray("[IPbanSettings]\nbanPeriod=5\n") << 2500 << 5000 << 10 << 3;
    QTest::newRow("forgive 0") << QByteArray("[IPbanSettings]\nforgivePeriod=0\n") << 2500 << 5000 << 300 << 1;
    // Text that is no number is treated as a value that is too low, so it ends at the floor of 10
    // and not at the default of 2500.
    QTest::newRow("not a number") << QByteArray("[IPbanSettings]\nfirstTripCnt=abc\n") << 10 << 5000 << 300 << 3;
}

void TestIpList::defaultsAndClamps()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, firstTrip);
    QFETCH(int, repeatCnt);
    QFETCH(int, banPeriod);
    QFETCH(int, forgive);
    IpListFixture f;
    f.write(ini);
    // The constructor has already opened the list without this file, so it has to be opened again
    // before the config reflects the ini text.
    f.reopen();
    const IPlist::IpBanConfig &c = f.list->config();
    QCOMPARE(c.firstTripCnt, firstTrip);
    QCOMPARE(c.repeatCnt, repeatCnt);
    QCOMPARE(c.banPeriod, banPeriod);
    QCOMPARE(c.forgivePeriod, forgive);
    if (ini.isEmpty()) {
        QCOMPARE(c.secondTripCnt, 1000);
        QCOMPARE(c.BaseBandwidthLimitRate, 40000);
        QCOMPARE(c.ConnectionPerMinuteRate, 70);
        QCOMPARE(c.ConnectionPerIP, 25);
        QCOMPARE(c.qbBanPeriod, 600);
        QVERIFY(c.enableBanLogic && !c.enableBanByEmail && !c.enableRepeatChecks);
        QCOMPARE(f.list->getBannedListSize(), 0);
        QCOMPARE(f.list->monitorAgents(), IPlist::defaultMonitorAgents());
        QVERIFY(f.list->geoLookupUrl().isEmpty());
        QVERIFY(f.list->isBlockedMountPt(QStringLiteral("RTCM3")));
    }
}

// Saves a list whose texts are full of the characters the stored form uses as separators, looks at
// the raw file, then reads it back. The raw check matters as well as the round trip: it shows that
// the texts are stored escaped and cannot be taken for further items.
void TestIpList::listsRoundTripWithEscapes()
{
    const QString note = QStringLiteral("a,b#c^d%e");
    const QString mount = QStringLiteral("M,1.0.0.0~255.255.255.255-9999999999#x#y");
    {
        IpListFixture f;
        f.write("[IPbanSettings]\npushInBanNames=\"ABC, XY*\"\nexemptIPs=10.1.*.*\n");
        f.reopen();
        QVERIFY(f.list->getBlockedMountNames().contains(QStringLiteral("ABC")));
        QCOMPARE(f.list->getBlockedMountPatterns(), QStringList{QStringLiteral("XY")});
        QVERIFY(f.list->isExemptIP(QStringLiteral("10.1.200.3")));
        QVERIFY(!f.list->isExemptIP(QStringLiteral("10.2.0.1")));
        // False means that the address was not banned before; the ban itself is made. The third
        // flag makes this one permanent, and the next ban leaves it off, so the two bans travel
        // through different stored lists.
        QVERIFY(!f.list->banIP(QStringLiteral("1.2.3.4"), QString(), mount, QString(), note, false, false, true, false,
                               false, 0));
        QVERIFY(!f.list->banIP(QStringLiteral("1.2.3.5"), QString(), mount, QString(), note, false, false, false, false,
                               true, 0));
        QVERIFY(f.list->saveBannedIPdetails());

        QSettings ini(f.iniPath(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("IPbanSettings"));
        // A star in a part opens it to the full range: 10.1.*.* is saved as its lowest and highest
        // address, 000 and 255 in the open parts, with parts padded to three digits.
        QCOMPARE(ini.value(QStringLiteral("exemptIPs")).toString(), QStringLiteral("010.001.000.000~010.001.255.255#Exempt#"));
        // The value comes back from QSettings as a list, so it is joined again before comparing.
        // The built-in names stand first and the file's own names follow. XY* keeps its star in
        // the file, although the pattern accessor gives it as XY.
        const QString names = ini.value(QStringLiteral("pushInBanNames")).toStringList().join(QLatin1Char(','));
        QVERIFY2(names.startsWith(QLatin1String("VESK,NTRIP,")) && names.endsWith(QLatin1String(",UBX,ABC,XY*")),
                 qPrintable(names));
        // Neither field can split or extend its item.
        const QString perm = ini.value(QStringLiteral("permBannedIPs")).toString();
        QVERIFY2(perm.startsWith(QLatin1String("001.002.003.004#")) && perm.count(QLatin1Char('#')) == 2
                     && !perm.contains(QLatin1Char(',')),
                 qPrintable(perm));

        f.reopen();
        QCOMPARE(f.list->getBannedListSize(), 2);
        for (const QString &ip : {QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3.5")}) {
            int i = -1;
            QVERIFY(f.list->isBanned(ip, &i));
            QCOMPARE(f.list->getBanNote(i), note);
            QCOMPARE(f.list->getBanMountPoint(i), mount);
        }
        // These two addresses lie inside the range hidden in the mount text. If its comma had
        // split the item on reading, both would be banned now.
        QVERIFY(!f.list->isBanned(QStringLiteral("8.8.8.8")));
        QVERIFY(!f.list->isBanned(QStringLiteral("255.255.255.254")));
        QVERIFY(f.list->isExemptIP(QStringLiteral("10.1.0.0")));
        QCOMPARE(f.list->getBlockedMountPatterns(), QStringList{QStringLiteral("XY")});
    }
}

void TestIpList::olderFileReads()
{
    IpListFixture f;
    const qint64 future = f.clock.nowUtc().toSecsSinceEpoch() + 3600;
    // One second in the past is enough for the item to count as ended when the file is read.
    const qint64 past = f.clock.nowUtc().toSecsSinceEpoch() - 1;
    f.write(QStringLiteral("[IPbanSettings]\n"
                           "permBannedIPs=\"5.6.7.*, 5.6.7, 001.002.003.004#a^b^!^c#MP1, 999.1.1.1#bad#\"\n"
                           "tempBannedIPs=\"002.002.002.002-%1#t^x#M2, 003.003.003.003-%2#old#, "
                           "010.000.000.009~010.000.000.001-%1#back#\"\n"
                           "exemptIPs=\"192.168.*.*, 172.16.0.5\"\n"
                           "exemptAgents=\"VESK-Monitor/1.,MyAgent,vARIZErez/2.\"\n")
                .arg(future)
                .arg(past)
                .toUtf8());
    f.reopen();
    int i = -1;
    QVERIFY(f.list->isBanned(QStringLiteral("5.6.7.200"), &i));
    // An item that gives just an address has no mount point of its own and shows "perm" in its
    // place.
    QCOMPARE(f.list->getBanMountPoint(i), QStringLiteral("perm"));
    QVERIFY(f.list->isPermanentBanAt(i));
    QVERIFY(f.list->isBanned(QStringLiteral("1.2.3.4"), &i));
    // Traces the caret escapes: in a^b^!^c the single caret stands for a comma and ^!^ for a hash
    // sign, which gives a,b#c. A reader that replaced the single carets first would spoil the
    // longer mark.
    QCOMPARE(f.list->getBanNote(i), QStringLiteral("a,b#c"));
    QCOMPARE(f.list->getBanMountPoint(i), QStringLiteral("MP1"));
    QVERIFY(f.list->isBanned(QStringLiteral("2.2.2.2"), &i));
    QCOMPARE(f.list->getBanNote(i), QStringLiteral("t,x"));
    QVERIFY(!f.list->isBanned(QStringLiteral("3.3.3.3")));
    QVERIFY(!f.list->isBanned(QStringLiteral("10.0.0.5")));
    QCOMPARE(f.list->getBannedListSize(), 3);
    // The restored bans, permanent and temporary, are the run's bans in
    // force; re-reading the permanent ones issues none again.
    QCOMPARE(f.list->getBanCount(), 3);
    QVERIFY(f.list->resetBanList());
    QCOMPARE(f.list->getBanCount(), 3);
    QVERIFY(f.list->isExemptIP(QStringLiteral("192.168.44.1")));
    QVERIFY(f.list->isExemptIP(QStringLiteral("172.16.0.5")));
    // Of the three stored agents just MyAgent is given back as the operator's own; the other two
    // names are left out of this list.
    QCOMPARE(f.list->getExemptAgents(), QStringList{QStringLiteral("MyAgent")});
    const QString log = f.consoleText();
    QVERIFY(log.contains(QLatin1String("999.1.1.1")));
    QVERIFY(log.contains(QLatin1String("range ends before it starts")));
    QVERIFY(log.contains(QLatin1String("Reloading Temp Ban IP:002.002.002.002")));
    // A temporary ban that was over before the start is dropped without a word, unlike the bad
    // address and the backward range, which are both named in the log.
    QVERIFY(!log.contains(QLatin1String("003.003.003.003")));
}

void TestIpList::listsTypedWithoutQuotes_data()
{
    // Typed in by hand, a list is no quoted text: the settings reader
    // already splits it at its commas.
    QTest::addColumn<QByteArray>("exempt");
    QTest::newRow("addresses") << QByteArray("127.0.0.1,127.0.0.9");
    QTest::newRow("saved form") << QByteArray("127.000.000.001~0#Exempt#,127.000.000.009~0#Exempt#");
    QTest::newRow("mixed") << QByteArray("127.0.0.1, 127.000.000.009~0#Exempt#");
}

void TestIpList::listsTypedWithoutQuotes()
{
    QFETCH(QByteArray, exempt);
    IpListFixture f;
    const QByteArray until = QByteArray::number(f.clock.nowUtc().toSecsSinceEpoch() + 3600);
    f.write("[IPbanSettings]\nexemptIPs=" + exempt + "\ntempBannedIPs=127.000.000.009-" + until
            + "#x#, 127.000.000.005-" + until + "#y#\npermBannedIPs=5.6.7.*, 8.8.8.8\n");
    f.reopen();
    for (const char *ip : {"127.0.0.1", "127.0.0.9"}) {
        QVERIFY2(f.list->isExemptIP(QLatin1String(ip)), ip);
        QVERIFY(!f.list->isBanned(QLatin1String(ip)));
        // Tries a plain ban and then a sandbox on an exempt address, as the connection rules would
        // ask for them. Neither may leave an entry.
        f.list->banIP(QLatin1String(ip), QString(), QString(), QString(), QStringLiteral("Too many rapid re-connections"),
                      false, false, false, true, false, 0);
        f.list->banIP(QLatin1String(ip), QString(), QString(), QString(), QStringLiteral("Too many quick reconnects"),
                      false, true, false, false, false, 0);
        QVERIFY2(!f.list->isBanned(QLatin1String(ip)) && !f.list->isSandboxed(QLatin1String(ip)), ip);
    }
    QVERIFY(f.list->isBanned(QStringLiteral("127.0.0.5")));
    QVERIFY(f.list->isBanned(QStringLiteral("5.6.7.1")));
    QVERIFY(f.list->isBanned(QStringLiteral("8.8.8.8")));
}

void TestIpList::unreadableListsKeepEveryBan_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("named");
    // The rows begin with this text, and the test adds its missing lines right behind the section
    // line, so that line has to be spelled here just as the test looks for it.
    const QByteArray on = "[IPbanSettings]\nenableBanByUserAgent=true\n";
    // A ban list the file does not give with certainty keeps every item any
    // of its lines gives; an exempt list is empty.
    QTest::newRow("permBannedIPs set twice") << on + "permBannedIPs=127.9.9.9\npermBannedIPs=127.9.9.8\n"
                                             << "IPbanSettings/permBannedIPs";
    QTest::newRow("[ipbansettings] in another case")
        << on + "permBannedIPs=127.9.9.8\n[ipbansettings]\npermBannedIPs=127.9.9.9\n" << "IPbanSettings/permBannedIPs";
    QTest::newRow("blocked names and agents set twice")
        << on + "pushInBanNames=BANNEDMP\npushInBanNames=OTHERMP\nuserAgentsBanNames=bad/1\nuserAgentsBanNames=bad/2\n"
        << "IPbanSettings/userAgentsBanNames";
    QTest::newRow("exemptIPs set twice") << on + "exemptIPs=127.0.0.9\nexemptIPs=\"127.0.0.9, 127.0.0.7\"\n"
                                         << "IPbanSettings/exemptIPs";
    QTest::newRow("exemptIPs in another case") << on + "exemptIPs=127.0.0.9\nExemptIPs=127.0.0.7\n"
                                               << "IPbanSettings/exemptIPs";
    QTest::newRow("ban logic off and on") << on + "enableBanLogic=false\nEnableBanLogic=true\n"
                                          << "IPbanSettings/enableBanLogic";
}

// Gives the list a file that contradicts itself and checks that doubt falls on the strict side:
// bans and blocked names from either line hold, exemptions do not. A second round after saving
// shows that the written file holds the same bans.
void TestIpList::unreadableListsKeepEveryBan()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, named);
    IpListFixture f;
    // Every row bans and blocks these where it says nothing of them.
    const QByteArray whole = "permBannedIPs=127.9.9.9, 127.9.9.8\npushInBanNames=BANNEDMP, OTHERMP\n"
                             "userAgentsBanNames=bad/1, bad/2\n";
    QByteArray text = ini;
    for (const QByteArray &line : whole.split('\n')) {
        // Adds a line just where the row does not mention its key. The row with permBannedIPs set
        // twice, for example, gets the names and the agents but no third permBannedIPs. The
        // replacement is case-sensitive, so the section spelled [ipbansettings] is left as it is.
        if (!line.isEmpty() && !ini.contains(line.left(line.indexOf('='))))
            text.replace("[IPbanSettings]\n", "[IPbanSettings]\n" + line + '\n');
    }
    f.write(text);
    for (const char *when : {"at the start", "after a restart"}) {
        f.reopen();
        // The complaint about the file is asked for in the first round alone; by the second,
        // saveBannedIPdetails has written the file.
        if (qstrcmp(when, "at the start") == 0)
            QVERIFY2(f.settings->openingError().contains(named), qPrintable(f.settings->openingError()));
        for (const char *ip : {"127.9.9.9", "127.9.9.8"})
            QVERIFY2(f.list->isBanned(QLatin1String(ip)), qPrintable(QLatin1String(ip) + QLatin1Char(' ') + when));
        for (const char *name : {"BANNEDMP", "OTHERMP"})
            QVERIFY2(f.list->isBlockedMountPt(QLatin1String(name)), qPrintable(QLatin1String(name) + QLatin1Char(' ') + when));
        for (const char *agent : {"bad/1", "bad/2"})
            QVERIFY2(f.list->isBlockedAgent(QLatin1String(agent)), qPrintable(QLatin1String(agent) + QLatin1Char(' ') + when));
        for (const char *ip : {"127.0.0.9", "127.0.0.7"})
            QVERIFY2(!f.list->isExemptIP(QLatin1String(ip)), qPrintable(QLatin1String(ip) + QLatin1Char(' ') + when));
        QVERIFY(f.list->saveBannedIPdetails());
    }
}

void TestIpList::saveFailureIsReported()
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/file"), "x");
    ManualClock clock;
    Console console;
    // The folder part of this path is a plain file, so the settings file can be neither opened nor
    // created there. That fails whatever rights the test runs with, which a read-only folder would
    // not guarantee.
    AppSettings settings(dir.path() + QStringLiteral("/file/veskNTRIP.ini"), QString());
    IPlist list(&clock, &settings);
    // No host is given: loading and saving have to work without one.
    list.init(false, &console, nullptr);
    QVERIFY(!list.saveBannedIPdetails());
    bool reported = false;
    for (const ConsoleEntry &e : console.snapshot())
        reported = reported || (e.level == 2 && e.text.contains(QLatin1String("could not be saved")));
    QVERIFY(reported);
}

void TestIpList::tripCounts_data()
{
    QTest::addColumn<bool>("push");
    QTest::addColumn<bool>("bannedBefore");
    QTest::addColumn<int>("trip");
    // The ban comes one past the limit. For a client that is firstTripCnt 2500 plus 1. A push-in
    // has a quarter of it, 625, plus 1, and an address banned before falls under secondTripCnt,
    // 1000 plus 1.
    QTest::newRow("client") << false << false << 2501;
    QTest::newRow("push-in") << true << false << 626;
    QTest::newRow("client banned before") << false << true << 1001;
}

void TestIpList::tripCounts()
{
    QFETCH(bool, push);
    QFETCH(bool, bannedBefore);
    QFETCH(int, trip);
    IpListFixture f;
    const QString ip = QStringLiteral("192.0.2.7");
    int n = 0;
    // Every try with a new password, port and agent: all count for the address.
    const auto attempt = [&]() {
        ++n;
        const auto m = clientPeer(ip, 20000 + n, QStringLiteral("MP"), QStringLiteral("u"), QStringLiteral("pw%1").arg(n));
        return f.session(*m, true, QStringLiteral("agent/%1").arg(n), push);
    };
    if (bannedBefore) {
        // Runs up to the first ban with the ordinary limit. The unban that follows lifts the ban
        // but not the memory of it, and that memory is what brings the lower limit into play.
        while (!attempt()) {
        }
        QVERIFY(f.list->unbanIP(ip));
        n = 0;
    }
    // Both sides of the limit are checked: trip - 1 tries must pass, and the very next one must
    // ban. The failing try's number is printed.
    for (int k = 1; k < trip; ++k)
        QVERIFY2(!attempt(), qPrintable(QString::number(k)));
    QVERIFY(attempt());
    QVERIFY(f.list->isBanned(ip));
}

void TestIpList::banMailsFollowTheirSwitch_data()
{
    QTest::addColumn<bool>("push");
    QTest::addColumn<bool>("switchOn");
    QTest::newRow("client, mails on") << false << true;
    QTest::newRow("client, mails off") << false << false;
    QTest::newRow("push-in, mails on") << true << true;
    QTest::newRow("push-in, mails off") << true << false;
}

void TestIpList::banMailsFollowTheirSwitch()
{
    QFETCH(bool, push);
    QFETCH(bool, switchOn);
    IpListFixture f;
    RecordingBanAlerts alerts;
    // Just the switch of the kind under test follows the row; the other stays on. A mail sent to
    // the wrong side would then be recorded and caught by the check on other.
    alerts.clientOn = push || switchOn;
    alerts.pushOn = !push || switchOn;
    f.list->setBanAlerts(&alerts);
    f.list->config().firstTripCnt = 4;
    const QString ip = QStringLiteral("192.0.2.40");
    int n = 0;
    bool banned = false;
    // The cap of 100 ends the loop with a failed check, and not a hang, should the ban fail to
    // come.
    while (!banned && n < 100) {
        ++n;
        const auto m = clientPeer(ip, 30000 + n, QStringLiteral("MP9"), QStringLiteral("ann"), QStringLiteral("secret%1").arg(n));
        banned = f.session(*m, true, QStringLiteral("NTRIP a/1"), push);
    }
    QVERIFY(banned);
    const QList<BanRecord> &mine = push ? alerts.pushBans : alerts.clientBans;
    const QList<BanRecord> &other = push ? alerts.clientBans : alerts.pushBans;
    QCOMPARE(other.size(), 0);
    QCOMPARE(mine.size(), switchOn ? 1 : 0);
    if (!switchOn)
        return;
    const BanRecord &b = mine.first();
    QCOMPARE(b.ip, ip);
    QCOMPARE(b.mountPt, QStringLiteral("MP9"));
    QCOMPARE(b.userName, QStringLiteral("ann"));
    QCOMPARE(b.pushIn, push);
    QVERIFY(b.endsUtc > f.clock.nowUtc());
    // The passwords used were secret1, secret2 and so on, so this one word finds whichever of them
    // might have slipped into the mail's texts.
    QVERIFY(!(b.reason + b.useReport).contains(QStringLiteral("secret")));
}

void TestIpList::goodConnectionsAndForgiveness()
{
    IpListFixture f;
    // With a limit of 10 the ban would come at the 11th bad end in a row. Nine before the good
    // connection and nine after it make 18, so the second loop passes just because the good one
    // set the count back to 0.
    f.list->config().firstTripCnt = 10;
    f.host.nearNames << QStringLiteral("NEAR1");
    const QString ip = QStringLiteral("192.0.2.8");
    for (int k = 0; k < 9; ++k)
        QVERIFY(!f.session(*clientPeer(ip), true));
    QVERIFY(!f.session(*clientPeer(ip), false)); // a good one resets
    QCOMPARE(f.list->countersOf(ip)->badInRow, qint64(0));
    for (int k = 0; k < 9; ++k)
        QVERIFY(!f.session(*clientPeer(ip), true));
    QVERIFY(!f.session(*clientPeer(ip, 40000, QStringLiteral("NEAR1")), false)); // one to NEAR does not
    QCOMPARE(f.list->countersOf(ip)->badInRow, qint64(9));
    // Three hours of quiet forgive the count.
    f.clock.advanceMs(3 * 3600 * 1000 + 1000);
    const auto m = clientPeer(ip);
    // Just the connect is made, without its end: the forgiving happens when the address comes
    // back, so the count has to read 0 before another bad end can add to it.
    f.list->addConnect(m.get(), QStringLiteral("NTRIP a/1"), false, true);
    QCOMPARE(f.list->countersOf(ip)->badInRow, qint64(0));
}

// The same number of bad ends as an ordinary ban, 26 with a limit of 25, but only 100 ms apart.
// The pace changes the outcome from a plain ban to a sandbox. The flag is overwritten in each
// round, so what counts is the answer of the 26th end.
void TestIpList::quickBadConnectionsSandbox()
{
    IpListFixture f;
    f.list->config().firstTripCnt = 25;
    const QString ip = QStringLiteral("192.0.2.9");
    const auto m = clientPeer(ip);
    bool banned = false;
    for (int k = 0; k < 26; ++k) {
        f.list->addConnect(m.get(), QStringLiteral("a"), false, true);
        int index = -1;
        banned = f.list->addDisconnect(m.get(), QStringLiteral("a"), QString(), false, true, 0, 10, &index);
        f.clock.advanceMs(100); // reconnects within 900 ms
    }
    QVERIFY(banned);
    QVERIFY(f.list->isSandboxed(ip));
}

// Three bans in a row, lifted by hand in between. With limits of 10 a ban comes at the 11th bad
// end, so 11, 22 and 33 bad ends lie behind the three bans. Just the last total is past repeatCnt
// 30, and that ban lasts 300 x 4 = 1200 s.
void TestIpList::repeatOffenderGetsLongBan()
{
    IpListFixture f;
    IPlist::IpBanConfig &c = f.list->config();
    c.enableRepeatChecks = true;
    c.firstTripCnt = 10;
    c.secondTripCnt = 10;
    c.repeatCnt = 30;
    c.repeatMult = 4;
    c.banPeriod = 300;
    const QString ip = QStringLiteral("192.0.2.10");
    for (int bans = 0; bans < 3; ++bans) {
        while (!f.session(*clientPeer(ip), true)) {
        }
        int i = -1;
        QVERIFY(f.list->isBanned(ip, &i));
        // The clock has not moved since the end that caused the ban, so what is left of it equals
        // its whole length.
        const qint64 length = f.list->banList().at(i).untilUtc - f.clock.nowUtc().toSecsSinceEpoch();
        QCOMPARE(length, bans < 2 ? qint64(300) : qint64(1200));
        QVERIFY(f.list->unbanIP(ip));
    }
}

void TestIpList::quickBanPeriodsGrow()
{
    IpListFixture f;
    const QString ip = QStringLiteral("192.0.2.11");
    // Each quick ban of a remembered address is a fifth longer than the one before: 600, then 600
    // x 1.2 = 720, then 720 x 1.2 = 864.
    for (const qint64 expected : {600, 720, 864}) {
        f.list->quickBanIP(ip, QStringLiteral("MP"), QStringLiteral("u"), QStringLiteral("Quick Ban because sandboxed"), false);
        int i = -1;
        QVERIFY(f.list->isBanned(ip, &i));
        QCOMPARE(f.list->banList().at(i).periodSec, expected);
        QVERIFY(f.list->banList().at(i).quickBan);
        // A ban still holds during its end second, so one second more is needed before
        // removeOldBanned finds it over. Ending it is also what records the quick ban that makes
        // the next one longer.
        f.clock.advanceMs((expected + 1) * 1000);
        QCOMPARE(f.list->removeOldBanned(true), 1);
    }
}

void TestIpList::priorQuickBansBounded()
{
    IpListFixture f;
    for (int k = 1; k <= 26; ++k)
        f.list->quickBanIP(QStringLiteral("192.0.2.%1").arg(k), QString(), QString(), QStringLiteral("q"), false);
    f.clock.advanceMs(601 * 1000);
    QCOMPARE(f.list->removeOldBanned(true), 26);
    QCOMPARE(f.list->priorQuickBans().size(), 25);
    // 26 bans ended and 25 are remembered. The one given up is the first made, so its address
    // would start again at the ordinary length.
    QCOMPARE(f.list->findPriorQuickBan(QStringLiteral("192.0.2.1")), -1);
    // Remembered for an hour past the ban (3610 s); swept every two minutes.
    f.clock.advanceMs(3609 * 1000);
    f.list->removeOldBanned(true);
    QCOMPARE(f.list->priorQuickBans().size(), 25);
    f.clock.advanceMs(125 * 1000);
    f.list->removeOldBanned(true);
    QCOMPARE(f.list->priorQuickBans().size(), 0);
}

void TestIpList::connectionRates()
{
    IpListFixture f;
    const QString ip = QStringLiteral("192.0.2.12");
    for (int k = 1; k <= 70; ++k)
        QVERIFY(!f.list->countConnect(ip));
    // Asked in the mapped spelling on purpose: it has to be counted with the 70 plain ones, or it
    // would be the first of a new address and pass.
    QVERIFY(f.list->countConnect(QStringLiteral("::ffff:192.0.2.12"))); // the 71st in the minute
    // Closes the minute, after which the same address may connect again.
    f.list->checkRecentConnects();
    QVERIFY(!f.list->countConnect(ip));
    // Seen 899 s ago: kept with its count back at 1; 901 s ago: dropped.
    f.clock.advanceMs(899 * 1000);
    QCOMPARE(f.list->checkRecentConnects(), 0);
    QCOMPARE(f.list->recentIPlist().size(), 1);
    QCOMPARE(f.list->recentIPlist().first().minuteCount, qint64(1));
    f.clock.advanceMs(2 * 1000);
    // The result tells how much the pass took away. Here it is the one dropped record; in
    // tooManyClientsCut it is the 26 clients that were cut off.
    QCOMPARE(f.list->checkRecentConnects(), 1);
    QVERIFY(f.list->recentIPlist().isEmpty());

    // Recent disconnections count toward the set-up's sandbox; with the ban
    // logic off nothing counts.
    for (int k = 0; k < 30; ++k)
        f.list->noteBannedAttempt(ip, QStringLiteral("MP"), QStringLiteral("u"), f.clock.nowUtc().toSecsSinceEpoch());
    QCOMPARE(f.list->countRecentDisconnects(QStringLiteral("::ffff:192.0.2.12")), 30);
    f.list->config().enableBanLogic = false;
    // The 30 ends are still held, but with the ban logic off the question is answered with 0. The
    // rate check likewise lets the 71st connect pass.
    QCOMPARE(f.list->countRecentDisconnects(ip), 0);
    for (int k = 1; k <= 71; ++k)
        QVERIFY(!f.list->countConnect(ip));
}

// The quick-reconnect rule counts each address's own ends over its last
// 300 s: an address ending a connection every 2 s beside a busy neighbour
// (8 a second) and an exempt poller (8 a second, whose ends are not kept)
// has 30 at its 30th end, and its oldest ends drop out of the count at 300 s
// whether or not the minute task has aged the list. A flood of new
// addresses is bounded without losing the newest.
void TestIpList::quickEndsCountPerAddress()
{
    IpListFixture f;
    const QString address = QStringLiteral("192.0.2.60");
    const QString busy = QStringLiteral("192.0.2.61");
    const QString exempt = QStringLiteral("127.0.0.1");
    QVERIFY(f.list->addExemptIP(exempt, QString()));
    const auto end = [&f](const QString &ip) {
        f.list->noteBannedAttempt(ip, QStringLiteral("MP"), QStringLiteral("u"), f.clock.nowUtc().toSecsSinceEpoch());
    };
    for (int k = 1; k <= 60; ++k) {
        // 16 steps of 125 ms make the 2 s between two ends of the slow address. The busy one
        // reaches 60 x 16 = 960 ends in the same 120 s, of which 300 are kept.
        for (int tick = 0; tick < 16; ++tick) {
            f.clock.advanceMs(125);
            end(exempt);
            end(busy);
        }
        end(address);
        QVERIFY2(f.list->countRecentDisconnects(address) == k,
                 qPrintable(QStringLiteral("end %1 counted %2").arg(k).arg(f.list->countRecentDisconnects(address))));
    }
    QCOMPARE(f.list->countRecentDisconnects(exempt), 0);
    QCOMPARE(f.list->countRecentDisconnects(busy), 300); // at most 300 kept for one address
    // The first end, 2 s after the start, is 300 s old at 302 s, then gone.
    f.clock.advanceMs((302 - 120) * 1000);
    QCOMPARE(f.list->countRecentDisconnects(address), 60);
    f.clock.advanceMs(1000);
    QCOMPARE(f.list->countRecentDisconnects(address), 59);
    f.list->pruneRecentDisconnects(300);
    // The 59 ends of the slow address and the 300 of the busy one are left. The busy ones date
    // from the last 37.5 s of the rounds and are well under 300 s old, and the exempt address has
    // none.
    QCOMPARE(f.list->recentDisconnectCount(), 59 + 300);

    // New addresses beyond the bound push out those whose last end is oldest.
    const int bound = 4 * f.list->usageCap();
    // Makes one address more than the bound. The addresses differ as long as k / 250 fits in an
    // address part, so a bound of 64000 or more would need another pattern.
    for (int k = 0; k <= bound; ++k)
        end(QStringLiteral("10.%1.%2.1").arg(k / 250).arg(k % 250));
    QVERIFY2(f.list->recentDisconnectCount() <= bound, qPrintable(QString::number(f.list->recentDisconnectCount())));
    QCOMPARE(f.list->countRecentDisconnects(QStringLiteral("10.%1.%2.1").arg(bound / 250).arg(bound % 250)), 1);
}

// A connection taken back (a session's page, or an asset that follows one)
// leaves room in the minute; assets count as the session's for a minute
// only, and an exempt address over the rate is told so, not banned.
void TestIpList::sessionPagesNotCounted()
{
    IpListFixture f;
    const QString ip = QStringLiteral("192.0.2.14");
    QVERIFY(!f.list->hadSessionPage(ip));
    // 300 connects are far past the 70 allowed in a minute, but each is taken back at once, so the
    // count moves between 0 and 1.
    for (int k = 1; k <= 300; ++k) {
        QVERIFY2(!f.list->countConnect(ip), qPrintable(QString::number(k)));
        f.list->forgiveConnect(ip);
    }
    f.list->noteSessionPage(QStringLiteral("::ffff:192.0.2.14"));
    QVERIFY(f.list->hadSessionPage(ip));
    QVERIFY(!f.list->hadSessionPage(QStringLiteral("192.0.2.15")));
    f.clock.advanceMs(60 * 1000);
    QVERIFY(f.list->hadSessionPage(ip));
    f.clock.advanceMs(1000);
    QVERIFY(!f.list->hadSessionPage(ip));
    // Taken back below nothing: the count stays at 0, the next 70 pass.
    f.list->checkRecentConnects();
    // Two connects are taken back with nothing counted. If the count went down to -2, the 71st
    // connect below would bring it to just 69 and would pass.
    f.list->forgiveConnect(ip);
    f.list->forgiveConnect(ip);
    for (int k = 1; k <= 70; ++k)
        f.list->countConnect(ip);
    QVERIFY(f.list->countConnect(ip));

    QVERIFY(f.list->addExemptIP(QStringLiteral("192.0.2.16"), QString()));
    // This shorter form of banIP takes the reason as its second argument, where the long form has
    // another text; the two are easily mixed up when a call is copied.
    f.list->banIP(QStringLiteral("192.0.2.16"), QStringLiteral("Too many rapid re-connections"), QStringLiteral("MP"),
                  QStringLiteral("u"), false, false);
    QVERIFY(!f.list->isBanned(QStringLiteral("192.0.2.16")));
    const QString spared = QStringLiteral("Sorry, the IP 192.0.2.16 [MP] is exempt from being banned, skipping ban step.");
    QVERIFY(f.consoleText().contains(spared));
    QVERIFY(!f.consoleText().contains(QStringLiteral("Soory")));
    // Said once for as long as the ban would have lasted (300 s x 4), and
    // counted as no ban; then once again.
    const qint64 bans = f.list->getBanCount();
    // The repeats fall inside the quiet time, so the one line already on the console has to stay
    // the only one, and the number of bans may not move.
    for (int k = 0; k < 100; ++k)
        f.list->banIP(QStringLiteral("192.0.2.16"), QStringLiteral("Too many rapid re-connections"),
                      QStringLiteral("MP"), QStringLiteral("u"), false, false);
    QCOMPARE(f.consoleText().count(spared), 1);
    QCOMPARE(f.list->getBanCount(), bans);
    f.clock.advanceMs(1200 * 1000);
    f.list->banIP(QStringLiteral("192.0.2.16"), QStringLiteral("Too many rapid re-connections"), QStringLiteral("MP"),
                  QStringLiteral("u"), false, false);
    QCOMPARE(f.consoleText().count(spared), 2);
    // A quick ban spared is a note of its own kind and period.
    f.list->quickBanIP(QStringLiteral("192.0.2.16"), QStringLiteral("MP"), QStringLiteral("u"), QStringLiteral("x"), false);
    f.list->quickBanIP(QStringLiteral("192.0.2.16"), QStringLiteral("MP"), QStringLiteral("u"), QStringLiteral("x"), false);
    QCOMPARE(f.consoleText().count(QStringLiteral("is exempt from being quick banned")), 1);
}

void TestIpList::tooManyClientsCut()
{
    IpListFixture f;
    QVERIFY(f.list->addExemptIP(QStringLiteral("192.0.2.20"), QString()));
    // An address has to have connected before checkRecentConnects looks at it, so the three are
    // put on the recent list first. The host is then given their client counts.
    for (const QString &ip : {QStringLiteral("192.0.2.20"), QStringLiteral("192.0.2.21"), QStringLiteral("192.0.2.22")})
        f.list->countConnect(ip);
    f.host.clients.insert(QStringLiteral("192.000.002.020"), 26);
    f.host.clients.insert(QStringLiteral("192.000.002.021"), 26);
    f.host.clients.insert(QStringLiteral("192.000.002.022"), 25);
    // The limit is 25 for one address. The one with 25 stays, one with 26 is cut, and the other
    // with 26 is spared because it is exempt. The result is the number of clients removed.
    QCOMPARE(f.list->checkRecentConnects(), 26);
    QCOMPARE(f.host.removed, QStringList{QStringLiteral("192.000.002.021")});
}

void TestIpList::expiryScansWholeList()
{
    IpListFixture f;
    // 1200 permanent bans are put in ahead of 1500 temporary ones, so a scan that stopped early,
    // at an entry that does not end or after a fixed number, would miss the temporary ones behind
    // them.
    for (int k = 0; k < 1200; ++k)
        f.list->banIP(QStringLiteral("10.%1.%2.1").arg(k / 200).arg(k % 200), QString(), QString(), QString(), QString(),
                      false, false, true, false, true, 0);
    const qint64 end = f.clock.nowUtc().toSecsSinceEpoch() + 10;
    for (int k = 0; k < 1500; ++k)
        f.list->addTempBan(QStringLiteral("20.%1.%2.1").arg(k / 200).arg(k % 200), QString(), end, QString(), QString());
    QCOMPARE(f.list->getTempBanCount(), 1500);
    // The last one made: k = 1499 gives 1499 / 200 = 7 and 1499 % 200 = 99. Its place at the end
    // makes it the hardest for a scan to reach.
    QVERIFY(f.list->isBanned(QStringLiteral("20.7.99.1")));
    f.clock.advanceMs(16 * 1000);
    QVERIFY(!f.list->isBanned(QStringLiteral("20.7.99.1"))); // past their end: all expire
    QCOMPARE(f.list->getTempBanCount(), 0);
    QCOMPARE(f.list->getPermBanCount(), 1200);
}

void TestIpList::everyQuestionOneAnswer_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("holds");
    // The texts are compared word for word in the test. Those that begin with "a " make a new ban,
    // and the test uses that beginning to decide whether a ban line has to follow the un-ban line.
    const char *const questions[] = {"isBanned",    "isSandboxed", "holdsSandbox",          "banDetails",
                                     "recent ends", "a new ban",   "a new quick ban", "a ban of another address"};
    // The index into this list is what the test receives as kind, so the order must stay that of
    // its enum: Sandbox, Ban, QuickBan. Eight questions, three kinds and two moments make 48 rows.
    const char *const kinds[] = {"sandbox", "ban", "quick ban"};
    for (const char *q : questions) {
        for (int kind = 0; kind < 3; ++kind) {
            QTest::addRow("%s of a %s in its end second", q, kinds[kind]) << QString::fromLatin1(q) << kind << true;
            QTest::addRow("%s of a %s the second after", q, kinds[kind]) << QString::fromLatin1(q) << kind << false;
        }
    }
}

// Each question, asked first and alone in a fresh list, gives the answer of
// the end second's rule (a ban holds up to its last millisecond) and, in the
// second after, runs the ban's end before it answers: the un-ban line, the
// address's quick ends forgotten (a ban's as a sandbox's), the ended quick
// ban remembered, the entry
// gone. Asked first, no other question can have run that end for it.
void TestIpList::everyQuestionOneAnswer()
{
    enum Kind { Sandbox, Ban, QuickBan };
    QFETCH(QString, question);
    QFETCH(int, kind);
    QFETCH(bool, holds);
    IpListFixture f;
    // Short and different periods, 20 s and 30 s, show by the end time alone which rule set a ban.
    f.list->config().banPeriod = 20;
    f.list->config().qbBanPeriod = 30;
    const auto now = [&f]() { return f.clock.nowUtc().toSecsSinceEpoch(); };
    const QString ip = QStringLiteral("192.0.2.40");
    for (int k = 0; k < 30; ++k)
        f.list->addRecentDisconnect(ip, QStringLiteral("MP"), QString(), now());
    qint64 end = now() + 20;
    if (kind == Sandbox) {
        f.list->banIP(ip, QStringLiteral("Too many quick reconnects"), QStringLiteral("MP"), QString(), false, true);
    } else if (kind == Ban) {
        f.list->banIP(ip, QString(), QStringLiteral("MP"), QString(), QStringLiteral("Test"), false, false, false, false,
                      false, 20);
    } else {
        f.list->quickBanIP(ip, QStringLiteral("MP"), QString(), QStringLiteral("q"), false);
        end = now() + 30;
    }
    QCOMPARE(f.list->getBannedListSize(), 1);
    QCOMPARE(f.list->banList().first().untilUtc, end);
    // The last millisecond of the end second, or the first of the next.
    f.clock.advanceMs((end - now()) * 1000 + (holds ? 999 : 1000));

    const bool sandbox = kind == Sandbox;
    if (question == QLatin1String("isBanned")) {
        QCOMPARE(f.list->isBanned(ip), holds);
    } else if (question == QLatin1String("isSandboxed")) {
        QCOMPARE(f.list->isSandboxed(ip), holds && sandbox);
    } else if (question == QLatin1String("holdsSandbox")) {
        QCOMPARE(f.list->holdsSandbox(ip), holds && sandbox);
    } else if (question == QLatin1String("banDetails")) {
        QDateTime ends;
        QCOMPARE(f.list->banDetails(ip, nullptr, &ends), holds);
        QVERIFY(!holds || ends.toSecsSinceEpoch() == end);
    } else if (question == QLatin1String("recent ends")) {
        QCOMPARE(f.list->countRecentDisconnects(ip), holds ? 30 : 0);
    } else if (question == QLatin1String("a new ban")) {
        // True: the address was banned already.
        QCOMPARE(f.list->banIP(ip, QString(), QStringLiteral("MP"), QString(), QStringLiteral("Again"), false, false,
                               false, false, false, 20),
                 holds);
    } else if (question == QLatin1String("a new quick ban")) {
        f.list->quickBanIP(ip, QStringLiteral("MP"), QString(), QStringLiteral("q"), false);
    } else {
        f.list->banIP(QStringLiteral("198.51.100.7"), QString(), QString(), QString(), QStringLiteral("Test"), false, false,
                      false, false, false, 0);
    }

    // What the end leaves, read without asking a question: its un-ban line,
    // before the line of a ban the question made (a ban whose time has
    // passed ends first: the new one is a ban of its own).
    int unbanLines = 0, unbanAt = -1, lastBanAt = -1;
    const QVector<ConsoleEntry> lines = f.console.snapshot();
    for (int i = 0; i < lines.size(); ++i) {
        // The two kinds of line cannot be confused: the un-ban line is tested first, and the other
        // search asks for the closing tags and "from" behind the word.
        if (lines.at(i).text.contains(QStringLiteral("UN-BANNED")) && lines.at(i).text.contains(ip)) {
            ++unbanLines;
            unbanAt = i;
        } else if (lines.at(i).text.contains(QStringLiteral("BANNED</b></font> from"))) {
            lastBanAt = i;
        }
    }
    QCOMPARE(unbanLines, holds ? 0 : 1);
    // The first ban has a line of its own, so for a question that makes a ban the last ban line is
    // the new one, and the un-ban has to stand before it. For the other questions the order says
    // nothing and is not checked.
    QVERIFY2(holds || unbanAt < lastBanAt || !question.startsWith(QLatin1String("a ")),
             qPrintable(QStringLiteral("un-ban line %1, last ban line %2").arg(unbanAt).arg(lastBanAt)));
    QCOMPARE(f.list->recentDisconnectCount(), holds ? 30 : 0);
    QCOMPARE(f.list->findPriorQuickBan(ip) >= 0, !holds && kind == QuickBan);
    QVector<qint64> ends;
    for (const BannedIpEntry &b : f.list->banList()) {
        // Leaves out the ban of the other address, which the last question makes itself, so that
        // what remains are the entries of the address under test.
        if (!b.ipText.startsWith(QLatin1String("198.")))
            ends << b.untilUtc;
    }
    if (holds) {
        // A second ban while the first still holds neither adds an entry nor moves its end.
        QCOMPARE(ends, QVector<qint64>{end}); // a new ban of the address is the one that holds
    } else if (question == QLatin1String("a new ban")) {
        QCOMPARE(ends, QVector<qint64>{now() + 20});
    } else if (question == QLatin1String("a new quick ban")) {
        // After a quick ban of its own the address's next one is longer.
        QCOMPARE(ends, QVector<qint64>{now() + (kind == QuickBan ? 36 : 30)});
    } else {
        QVERIFY(ends.isEmpty());
    }
}

void TestIpList::banListBounded()
{
    IpListFixture f;
    f.write("[Misc]\nsmMemory=true\n");
    f.reopen();
    QCOMPARE(f.list->maxBans(), 4 * 333);
    f.list->banIP(QStringLiteral("10.9.9.9"), QString(), QString(), QString(), QStringLiteral("p"), false, false, true,
                  false, true, 0);
    // Quick bans from ever new IPv6 addresses cannot grow the list without
    // end (all of them within their ten minutes: none has ended).
    for (int k = 1; k <= f.list->maxBans() + 50; ++k) {
        f.list->quickBanIP(QStringLiteral("2001:db8::%1").arg(k, 0, 16), QString(), QString(), QStringLiteral("q"), false);
        f.clock.advanceMs(100);
    }
    // The full list holds the permanent ban and the 1331 newest quick ones. Room is made by giving
    // up the oldest quick bans, while the permanent one stays although it was made first of all.
    QCOMPARE(f.list->getBannedListSize(), f.list->maxBans());
    QVERIFY(f.list->isBanned(QStringLiteral("10.9.9.9")));
    QVERIFY(f.list->isBanned(QStringLiteral("2001:db8::%1").arg(f.list->maxBans() + 50, 0, 16)));
    QVERIFY(!f.list->isBanned(QStringLiteral("2001:db8::1")));
}

void TestIpList::purgeAcrossMidnight()
{
    IpListFixture f;
    // Two minutes before midnight, so that the later calls fall on the next day. A purge that
    // compared times of day would see the clock jump backwards there.
    f.clock.setWallClock(QDateTime(QDate(2024, 5, 1), QTime(23, 58), Qt::UTC));
    QVERIFY(!f.session(*clientPeer(QStringLiteral("192.0.2.30")), false));
    f.list->clearOldEntries(60); // starts the gate
    f.clock.advanceMs(200 * 1000);
    // The record is already older than the 60 s given, but just 200 s have passed since the call
    // that started the gate. The purge is not due yet, and the record stays.
    f.list->clearOldEntries(60);
    QCOMPARE(f.list->getUsageEntryCount(), 1);
    f.clock.advanceMs(101 * 1000); // past midnight, 301 s after the first call
    f.list->clearOldEntries(60);
    QCOMPARE(f.list->getUsageEntryCount(), 0);
}

void TestIpList::nearingBan_data()
{
    QTest::addColumn<bool>("bannedBefore");
    QTest::addColumn<int>("nearAt");
    // About a third of the limit in force counts as near: 2500 / 3 for an address that was not
    // banned yet, and 1000 / 3 for one that was.
    QTest::newRow("never banned") << false << 833;
    QTest::newRow("banned before") << true << 334;
}

void TestIpList::nearingBan()
{
    QFETCH(bool, bannedBefore);
    QFETCH(int, nearAt);
    IpListFixture f;
    const QString ip = QStringLiteral("192.0.2.40");
    if (bannedBefore) {
        // A limit of 2 gives the address its earlier ban after a few sessions. The limit is then
        // put back before counting starts; the ban stays remembered.
        f.list->config().firstTripCnt = 2;
        while (!f.session(*clientPeer(ip), true)) {
        }
        f.list->unbanIP(ip);
        f.list->config().firstTripCnt = 2500;
    }
    for (int k = 1; k < nearAt; ++k)
        f.session(*clientPeer(ip), true);
    int worst = 0, first = 0, second = 0;
    QVERIFY(!f.list->isNearingBan(ip, QStringLiteral("MP"), &worst, &first, &second));
    // The count of the address has to be exactly one short of the mark. This also shows that the
    // earlier ban left no bad ends behind in the count.
    QCOMPARE(worst, nearAt - 1);
    f.session(*clientPeer(ip), true);
    QVERIFY(f.list->isNearingBan(ip, QStringLiteral("MP"), &worst, &first, &second));
    QCOMPARE(first, 2500);
    QCOMPARE(second, 1000);
}

void TestIpList::addressIdentity()
{
    IpListFixture f;
    f.list->config().firstTripCnt = 3;
    // IPv4 and IPv4-mapped are one address.
    f.session(*clientPeer(QStringLiteral("::ffff:10.0.0.1")), true);
    f.session(*clientPeer(QStringLiteral("10.0.0.1")), true);
    QCOMPARE(f.list->getUsageEntryCount(), 1);
    QCOMPARE(f.list->countersOf(QStringLiteral("010.000.000.001"))->badInRow, qint64(2));
    f.session(*clientPeer(QStringLiteral("::FFFF:10.0.0.1")), true);
    // The limit is 3 and this is the fourth bad end, but each spelling alone had at most two. The
    // ban comes just because they are counted together.
    QVERIFY(f.session(*clientPeer(QStringLiteral("10.0.0.1")), true));
    QVERIFY(f.list->isBanned(QStringLiteral("::ffff:10.0.0.1")));
    QVERIFY(f.list->isBanned(QStringLiteral("010.000.000.001")));
    // IPv6 is counted and banned as one address.
    for (int k = 0; k < 4; ++k)
        f.session(*clientPeer(QStringLiteral("2001:DB8::1"), 1000 + k), true);
    QVERIFY(f.list->isBanned(QStringLiteral("2001:db8:0::1")));
    QVERIFY(!f.list->isBanned(QStringLiteral("2001:db8::2")));
    QVERIFY(f.list->unbanIP(QStringLiteral("2001:db8::1")));
    // No address: never banned, exempted or counted.
    for (const QString &bad : {QStringLiteral("0.0.0.0"), QStringLiteral(""), QStringLiteral("garbage"),
                              QStringLiteral("::"), QStringLiteral("1.2.3"), QStringLiteral("256.1.1.1")}) {
        const int before = f.list->getBannedListSize();
        QVERIFY(!f.list->banIP(bad, QString(), QString(), QString(), QStringLiteral("x"), false, false, true, false, true, 0));
        f.list->quickBanIP(bad, QString(), QString(), QStringLiteral("x"), false);
        f.list->addTempBan(bad, QString(), f.clock.nowUtc().toSecsSinceEpoch() + 100, QString(), QString());
        QCOMPARE(f.list->getBannedListSize(), before);
        QVERIFY(!f.list->addExemptIP(bad, QString()));
        QVERIFY(!f.list->isBanned(bad));
        QVERIFY(!f.list->isExemptIP(bad));
        QVERIFY(!f.list->countConnect(bad));
        QVERIFY(!f.session(*clientPeer(bad), true));
    }
    QVERIFY(!f.list->isBanned(QStringLiteral("0.0.0.0")));
    QCOMPARE(f.list->getUsageEntryCount(), 2); // 10.0.0.1 and 2001:db8::1 (four ports, one record)
}

void TestIpList::monitorAgentsTrustedLocally()
{
    IpListFixture f;
    f.list->config().firstTripCnt = 3;
    const QString monitor = QStringLiteral("VESK-Monitor/1.4");
    for (int k = 0; k < 10; ++k)
        QVERIFY(!f.session(*clientPeer(QStringLiteral("127.0.0.1")), true, monitor));
    QVERIFY(!f.list->isBanned(QStringLiteral("127.0.0.1")));
    bool banned = false;
    for (int k = 0; k < 4; ++k)
        banned = f.session(*clientPeer(QStringLiteral("192.0.2.1")), true, monitor);
    QVERIFY(banned);
    // The operator's exempt agents hold from anywhere.
    f.list->setExemptAgents({QStringLiteral("MyRover")});
    for (int k = 0; k < 10; ++k)
        QVERIFY(!f.session(*clientPeer(QStringLiteral("192.0.2.2")), true, QStringLiteral("MyRover/2")));
}

void TestIpList::passwordsNeverKept()
{
    IpListFixture f;
    // Opened verbose so that the console shows as much as it can; a password is most likely to
    // appear there.
    f.reopen(true);
    f.list->config().firstTripCnt = 3;
    for (int k = 0; k < 5; ++k)
        f.session(*clientPeer(QStringLiteral("192.0.2.50"), 3000 + k, QStringLiteral("MP"), QStringLiteral("bob"),
                       QStringLiteral("Sekr3tPW%1").arg(k)),
                  true);
    // The one password the fake host accepts. It gives a record with credentialsOk set, next to
    // the banned address where it must not be.
    f.session(*clientPeer(QStringLiteral("192.0.2.51"), 3000, QStringLiteral("MP"), QStringLiteral("amy"), QStringLiteral("good")), false);
    QVERIFY(f.list->isBanned(QStringLiteral("192.0.2.50")));
    QVERIFY(f.list->saveBannedIPdetails());
    const int good = f.list->findUsageIndex(0, QStringLiteral("192.0.2.51"));
    QVERIFY(f.list->usageEntries().at(good).credentialsOk);
    QVERIFY(!f.list->usageEntries().at(f.list->findUsageIndex(0, QStringLiteral("192.0.2.50"))).credentialsOk);
    QVERIFY(!f.consoleText().contains(QLatin1String("Sekr3t")));
    // Without this the check above would also pass if nothing about the password had been printed.
    // The stars show that a masked line was really written.
    QVERIFY(f.consoleText().contains(QLatin1String("****")));
    QVERIFY(!readAll(f.iniPath()).contains("Sekr3t"));
    for (int i = 0; i < f.list->getUsageEntryCount(); ++i)
        QVERIFY(!f.list->entryReport(i).contains(QLatin1String("Sekr3t")));

    // What a client sent that carries a secret (a target's query or address
    // password, its agent) is kept masked, and found again by what it sent.
    const QString agent = QStringLiteral("NTRIP x?tk=Tok9&pw=AgentPw9");
    for (const QString &name : {QStringLiteral("GMSD7?pw=RoverPw9&tk=Tok9"), QStringLiteral("user:UrlPw9@MP")}) {
        // The same peer comes twice. The record keeps the masked name, so looking it up by the raw
        // one has to mask that first; otherwise the second visit would open a new record and
        // connectionCount would stay at 1.
        const auto m = clientPeer(QStringLiteral("192.0.2.52"), 3100, name);
        f.session(*m, false, agent);
        f.session(*m, false, agent);
    }
    QStringList kept;
    for (int i = 0; i < f.list->getUsageEntryCount(); ++i) {
        const IpUsageEntry &e = f.list->usageEntries().at(i);
        if (e.ipText != QLatin1String("192.000.002.052"))
            continue;
        QCOMPARE(e.connectionCount, qint64(2));
        QCOMPARE(e.agent, QStringLiteral("NTRIP x?tk=****&pw=****"));
        kept << e.mountName;
    }
    QCOMPARE(kept, QStringList({QStringLiteral("GMSD7?pw=****&tk=****"), QStringLiteral("user:****@MP")}));
    // Gathers the console and the report of each record into one text, so a secret is looked for
    // in both places at once.
    QString shown = f.consoleText();
    for (int i = 0; i < f.list->getUsageEntryCount(); ++i)
        shown += f.list->entryReport(i);
    for (const char *secret : {"Tok9", "RoverPw9", "UrlPw9", "AgentPw9"})
        QVERIFY2(!shown.contains(QLatin1String(secret)), secret);
}

// The console line of a ban names its end: the time of day within a day,
// and its date as well from a day on.
void TestIpList::banLineNamesItsEnd_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("until");
    // The fixture's clock: Wednesday 1 May 2024, 12:00 UTC (tests run in UTC).
    QTest::newRow("ten minutes") << qint64(600) << QStringLiteral("until 12:10 pm");
    // Exactly a day already gets the date: "until 12:00 pm" alone would read as a time that is
    // now.
    QTest::newRow("a day") << qint64(86400) << QStringLiteral("until Thu May 2 12:00 pm");
    QTest::newRow("nine days") << qint64(9 * 86400 + 3600) << QStringLiteral("until Fri May 10 01:00 pm");
}

void TestIpList::banLineNamesItsEnd()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, until);
    IpListFixture f;
    QVERIFY(!f.list->banIP(QStringLiteral("10.9.8.7"), QString(), QStringLiteral("MP"), QStringLiteral("u"),
                           QStringLiteral("test"), false, false, false, false, true, seconds));
    const QString text = f.consoleText();
    const int at = text.indexOf(QLatin1String("has just been <font size=4 color=red><b>BANNED</b></font>"));
    QVERIFY2(at >= 0, qPrintable(text));
    // Cuts from the ban phrase to the end of its console line. The end has to be the last thing on
    // the line, and text of other entries cannot satisfy the check.
    const QString line = text.mid(at, text.indexOf(QLatin1Char('\n'), at) - at);
    QVERIFY2(line.endsWith(until), qPrintable(line));
}

void TestIpList::readAccessors()
{
    IpListFixture f;
    int h1 = -1, h2 = -1, h3 = -1;
    double mean = 0, dev = 0, var = 0;
    f.list->getConnectionStats(&h1, &h2, &h3, &mean, &dev, &var);
    QCOMPARE(h1 + h2 + h3, 0);
    // No records: no 0/0, every figure is 0.
    QVERIFY(mean == 0.0 && dev == 0.0 && var == 0.0);
    // Connection counts 5, 9, 7, 9 on four addresses.
    const int counts[4] = {5, 9, 7, 9};
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < counts[a]; ++k)
            f.session(*clientPeer(QStringLiteral("192.0.2.%1").arg(10 * (a + 1)), 5000 + k), false);
    f.list->getConnectionStats(&h1, &h2, &h3, &mean, &dev, &var);
    QCOMPARE(QList<int>({h1, h2, h3}), QList<int>({9, 9, 7}));
    QCOMPARE(mean, 7.5);
    QCOMPARE(f.list->nextHigherIP(QStringLiteral("192.0.2.20")), QStringLiteral("192.000.002.030"));
    QCOMPARE(f.list->nextLowerIP(QStringLiteral("192.0.2.20")), QStringLiteral("192.000.002.010"));
    QVERIFY(f.list->nextLowerIP(QStringLiteral("192.0.2.10")).isEmpty());
    // The first address made five connections from ports 5000 to 5004, and its record keeps the
    // lowest and the highest. An index past the four records gets a text in place of a range.
    QCOMPARE(f.list->portRangeText(0), QStringLiteral("[5000~5004]"));
    QCOMPARE(f.list->portRangeText(9), QStringLiteral("IndexTooGreat"));
    QCOMPARE(f.list->getUniqueIPCount(), 4);
    // Counts records and not connections: the agent was used 30 times, but by four addresses with
    // one record each.
    QCOMPARE(f.list->countAgentUses(QStringLiteral("NTRIP a/1")), 4);
    QCOMPARE(f.list->getIPLocationText(QStringLiteral("192.0.2.10")), QStringLiteral("none"));

    QVERIFY(f.list->addExemptIP(QStringLiteral("10.0.0.0"), QStringLiteral("10.0.0.255")));
    QCOMPARE(f.list->exemptIPTexts(), QStringList{QStringLiteral("010.000.000.000 ~ 010.000.000.255  [255 values]")});
    f.list->quickBanIP(QStringLiteral("192.0.2.99"), QString(), QString(), QStringLiteral("q"), false);
    // Sandboxed and permanent at once. It has to appear among the sandboxed addresses and yet stay
    // out of getSandboxCount.
    f.list->banIP(QStringLiteral("192.0.2.98"), QString(), QString(), QString(), QStringLiteral("p"), false, true, true,
                  false, true, 0);
    QCOMPARE(f.list->quickBanIPs(), QStringList{QStringLiteral("192.000.002.099")});
    QCOMPARE(f.list->sandboxIPs(), QStringList{QStringLiteral("192.000.002.098")});
    QCOMPARE(f.list->getSandboxCount(), 0); // the sandbox is permanent
    QCOMPARE(f.list->userBanLines().size(), 1);
}

#include "common/testmain.h"
// The test class is declared in this .cpp file, so the code moc generates for it has to be
// included here as well; without it the Q_OBJECT parts would be missing when linking.
VESK_TEST_GUILESS_MAIN(TestIpList)
#include "tst_iplist.moc"
