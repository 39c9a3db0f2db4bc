// Login checks of a closed caster as one table of cases, the refusal record
// they leave, the built-in accounts, and the base check of NEAR mount points.
#include "support/accountsfixture.h"

#include "model/mountpt.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QtTest>

namespace {
// The tail of this value is what the row with one extra character looks for: "Secret" must not
// turn up in the analysis, so changing the text here means changing that row too.
const QString kBobPw = QStringLiteral("Zq7!Bob-Secret");
}

// Qt Test runs init() and cleanup() around each test function and around each row of a data table,
// so every row starts with a fresh store, the same accounts and the clock back at noon. The tests
// fill a MountPt as the connecting client, hand it to the store, and then read the answer, the
// HTML analysis and the account record that was touched.
class TestAccountLogin : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: the first runs once before all tests, init() and
    // cleanup() around each run, and a slot ending in _data supplies the rows for the slot it is
    // named after. Renaming one of a pair cuts the test off from its table.
    void initTestCase();
    void init();
    void cleanup();

    void login_data();
    void login();
    void refusalIsRecordedWithoutPasswords();
    void endTimeSetsAndClearsTimeDisabled();
    void builtInAccountsFollowTheOption();
    void nearBaseCheck_data();
    void nearBaseCheck();

private:
    // The returned pointer is the record the store works with. init() changes limits and
    // restrictions through it after the account has been added, and the rows depend on those later
    // changes.
    UserAccount *add(const QString &name, const QString &password);

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<ManualClock> m_clock;
    // One server object serves all the tests; init() does not renew it.
    TestServer m_server;
};

void TestAccountLogin::initTestCase()
{
    establishTestDataFolder(&m_home);
}

UserAccount *TestAccountLogin::add(const QString &name, const QString &password)
{
    auto *a = new UserAccount;
    // The reset comes before the assignments so that it cannot overwrite them.
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = password;
    // The password is kept in two forms, plain and Base64 text, and both must stand for the same
    // value.
    a->storedPassword = toBase64Text(password);
    // Three connections leave room for a login, so a refusal in a row comes from the rule that the
    // row is about. The accounts "bob" and "full" change the limit afterwards.
    a->connectionLimit = 3;
    m_store->addUserAccount(a);
    return a;
}

void TestAccountLogin::init()
{
    // A fixed time makes the end-time rows exact to the millisecond: one account ends 1000 ms
    // before noon and another at noon itself. Replacing the clock deletes the one from the run
    // before, which cleanup() has already taken out of Clock.
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_store.reset(new UserAccountStore);
    // No file: the checks read only the records, and twenty accounts need
    // not be written for every case.
    m_store->init(&m_server, m_console.data(), m_dir->path(), QString(), QString());
    UserAccountOptions o = m_store->options();
    // With anonymous access off, the rows with unknown names can expect a refusal. The built-in
    // accounts are switched on for the last row of the login table.
    o.anonymousUser = false;
    o.specialUser = true;
    m_store->setOptions(o);

    const QString arp = m_dir->filePath(QStringLiteral("arp"));
    QFile f(arp);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("IP address       HW type     Flags       HW address            Mask     Device\n"
            "192.168.1.5      0x1         0x2         aa:bb:cc:dd:ee:01     *        eth0\n");
    // Closing flushes the buffered text to disk before the login check is pointed at the file.
    f.close();
    m_store->login().setArpFile(arp);

    add(QStringLiteral("bob"), kBobPw)->connectionLimit = 1;
    // The name contains "obb" while "bob" does not, which is why the partial-name row expects this
    // account in the hint.
    add(QStringLiteral("bobby"), QStringLiteral("Zq7!Bobby"));
    add(QStringLiteral("ann-lee"), QStringLiteral("Zq7!Ann"));
    // Two grounds for refusal on one account show which is tested first: the table expects the
    // connection limit to be reported and the word Disabled to be missing.
    UserAccount *full = add(QStringLiteral("full"), QStringLiteral("Zq7!Full"));
    full->connectionLimit = 0;
    full->disabled = true;
    add(QStringLiteral("off"), QStringLiteral("Zq7!Off"))->disabled = true;
    const qint64 nowMs = m_clock->nowUtc().toMSecsSinceEpoch();
    UserAccount *ended = add(QStringLiteral("ended"), QStringLiteral("Zq7!Ended"));
    // The four parts of a restriction are mode, allow list, prevent list and details. No file is
    // read here, so the end is written both as text in the details and as endTime, and the two
    // have to agree.
    ended->byTime = {1, {}, {}, QStringLiteral("EndTimeMsec=%1").arg(nowMs - 1000)};
    ended->endTime = QDateTime::fromMSecsSinceEpoch(nowMs - 1000);
    // This end equals the clock's time exactly. The table expects admission, so an account is past
    // its end only once the clock is later than the end.
    UserAccount *endsNow = add(QStringLiteral("endsnow"), QStringLiteral("Zq7!EndsNow"));
    endsNow->byTime = {1, {}, {}, QStringLiteral("EndTimeMsec=%1").arg(nowMs)};
    endsNow->endTime = QDateTime::fromMSecsSinceEpoch(nowMs);
    // The restriction is on, but the details are empty and endTime holds the base time, which is
    // how an account looks when no end was entered. It must be refused, not treated as unlimited.
    UserAccount *noEnd = add(QStringLiteral("noend"), QStringLiteral("Zq7!NoEnd"));
    noEnd->byTime = {1, {}, {}, {}};
    noEnd->endTime = UserAccountStore::baseTime();
    // 100 seconds bought and 100 used leave 0, and the remaining time is set to that result by
    // hand.
    UserAccount *use0 = add(QStringLiteral("use0"), QStringLiteral("Zq7!Use0"));
    use0->byUse = {1, {}, {}, QStringLiteral("timeP=100,timeU=100,autoRandE=0")};
    use0->connectedSecRemaining = 0;
    // Only the text is filled in here; connectedSecRemaining stays as resetAccount() left it. The
    // row for this account expects admission, so a value not yet worked out must not count as zero
    // time left.
    add(QStringLiteral("usenc"), QStringLiteral("Zq7!UseNC"))->byUse = {1, {}, {}, QStringLiteral("timeP=100,timeU=0,autoRandE=0")};
    // Mode 3 is 1 + 2, group on with the allow list; mode 5 in the next account is 1 + 4, group on
    // with the prevent list.
    add(QStringLiteral("baseA"), QStringLiteral("Zq7!BaseA"))->byBase = {3, QStringLiteral("BASE1,BASE2"), {}, {}};
    add(QStringLiteral("baseP"), QStringLiteral("Zq7!BaseP"))->byBase = {5, {}, QStringLiteral("BASE9"), {}};
    // An allow list in force but without entries gives two answers: the login admits any base,
    // while the NEAR check, with NoNearPassThrough=1, refuses.
    add(QStringLiteral("baseE"), QStringLiteral("Zq7!BaseE"))->byBase = {3, {}, {}, QStringLiteral("NoNearPassThrough=1")};
    // NoNearPassThrough=0 is the item that lets a NEAR choice pass although the chosen base is not
    // on the list.
    add(QStringLiteral("baseT"), QStringLiteral("Zq7!BaseT"))->byBase = {3, QStringLiteral("BASE1"), {}, QStringLiteral("NoNearPassThrough=0")};
    // Both lists are filled, yet mode 1 applies neither. BASE7 is on the prevent list, so
    // admitting it shows that the mode decides and not the list's contents.
    add(QStringLiteral("baseOn"), QStringLiteral("Zq7!BaseOn"))->byBase = {1, QStringLiteral("BASE1"), QStringLiteral("BASE7"), {}};
    add(QStringLiteral("agent"), QStringLiteral("Zq7!Agent"))->byAgent = {3, QStringLiteral("NTRIP RTKLIB"), {}, {}};
    add(QStringLiteral("agentCI"), QStringLiteral("Zq7!AgentCI"))->byAgent = {3, QStringLiteral("NTRIP RTKLIB"), {}, QStringLiteral("UseCaseSens=0")};
    // The same address is stored padded to three digits here and plain in the next two accounts;
    // each spelling has to match a client at 192.168.1.5.
    add(QStringLiteral("ipA"), QStringLiteral("Zq7!IpA"))->byIP = {3, QStringLiteral("192.168.001.005"), {}, {}};
    add(QStringLiteral("ipB"), QStringLiteral("Zq7!IpB"))->byIP = {3, QStringLiteral("192.168.1.5"), {}, {}};
    add(QStringLiteral("ipP"), QStringLiteral("Zq7!IpP"))->byIP = {5, {}, QStringLiteral("192.168.1.5"), {}};
    // The last byte differs from the ARP entry, FF against 01, so the allow list refuses a client
    // whose MAC address is found there.
    add(QStringLiteral("macA"), QStringLiteral("Zq7!MacA"))->byMac = {3, QStringLiteral("AA:BB:CC:DD:EE:FF"), {}, {}};
}

void TestAccountLogin::cleanup()
{
    // The store goes before the console whose pointer it was given, and the manual clock stays
    // installed until both are gone.
    m_store.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

void TestAccountLogin::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("admitted");
    // An empty fragment demands an empty analysis, not merely an unchecked one; an empty "absent"
    // skips its check.
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("absent");

    const QString ip = QStringLiteral("192.168.1.5");
    const QString rtk = QStringLiteral("NTRIP RTKLIB/2.4.3");
    QTest::newRow("case differs: hint") << "Bob" << kBobPw << "BASE1" << rtk << ip << false
                                        << "Unknown user.</b></font> (There is no user account with this name)<br>&nbsp;&nbsp;&nbsp; Possible capitalization mismatch with user: [bob]." << "";
    // The search for a similar name accepts a part of one, and the account it finds is only named
    // in the hint, not logged in.
    QTest::newRow("part of a name: hint") << "obb" << "x" << "BASE1" << rtk << ip << false << "user: [bobby]." << "";
    QTest::newRow("no such name, no hint") << "zed" << "x" << "BASE1" << rtk << ip << false << "Unknown user." << "capitalization";
    // U+2011 looks like a hyphen but is another character. The label has to lead to the account
    // stored as "ann-lee" with a plain hyphen.
    QTest::newRow("label with non-breaking hyphen") << QString::fromUtf8("ann\u2011lee") << "Zq7!Ann" << "BASE1" << rtk << ip << true << "" << "";
    // The typed password contains the stored one, which brings the sub-string hint. Both appear as
    // asterisks, so the hint tells how they differ without showing either.
    QTest::newRow("password with one more char") << "bob" << kBobPw + "x" << "BASE1" << rtk << ip << false
                                                 << "Provided [<font color=red><b>****</b></font>], Expected  [<font color=green><b>****</b></font>] (good user, bad password)<br>&nbsp;&nbsp;&nbsp; Check for a capitalization error or a sub-string mismatch." << "Secret";
    // The refusal is the same, but with nothing in common between the two passwords the sub-string
    // hint has to stay away.
    QTest::newRow("unrelated password") << "bob" << "nothing-alike" << "BASE1" << rtk << ip << false << "(good user, bad password)" << "sub-string";
    QTest::newRow("limit before disabled") << "full" << "Zq7!Full" << "BASE1" << rtk << ip << false << "Too many connections at once." << "Disabled";
    QTest::newRow("disabled") << "off" << "Zq7!Off" << "BASE1" << rtk << ip << false << "<font color=red><b>Disabled</b></font> and may not connect." << "";
    QTest::newRow("end time a second ago") << "ended" << "Zq7!Ended" << "BASE1" << rtk << ip << false << "(past valid end time)" << "";
    QTest::newRow("end time now") << "endsnow" << "Zq7!EndsNow" << "BASE1" << rtk << ip << true << "" << "";
    QTest::newRow("end restriction without end") << "noend" << "Zq7!NoEnd" << "BASE1" << rtk << ip << false << "no end time is set" << "";
    QTest::newRow("no use time left") << "use0" << "Zq7!Use0" << "BASE1" << rtk << ip << false << "No Connection Time Remains" << "";
    QTest::newRow("use time not computed") << "usenc" << "Zq7!UseNC" << "BASE1" << rtk << ip << true << "" << "";
    // BASE2 is the second entry of the list, so the comma-separated text must be split and not
    // compared as a whole.
    QTest::newRow("base on allow list") << "baseA" << "Zq7!BaseA" << "BASE2" << rtk << ip << true << "" << "";
    QTest::newRow("base off allow list") << "baseA" << "Zq7!BaseA" << "BASE3" << rtk << ip << false
                                         << "The Base Station [<font color=red><b>BASE3</b></font>] is <font color=red><b>NOT</b></font> on the list" << "";
    QTest::newRow("base on prevent list") << "baseP" << "Zq7!BaseP" << "BASE9" << rtk << ip << false << "is on the list which this user may" << "";
    QTest::newRow("empty allow list admits") << "baseE" << "Zq7!BaseE" << "ANYWHERE" << rtk << ip << true << "" << "";
    // Mode 1 turns the group on; only the bits 2 (allow) and 4 (prevent) apply a list.
    QTest::newRow("base mode 1 applies no list") << "baseOn" << "Zq7!BaseOn" << "BASE7" << rtk << ip << true << "" << "";
    // The entry "NTRIP RTKLIB" matches "NTRIP RTKLIB/2.4.3", so a list entry need not name a
    // version. Case counts unless the details hold UseCaseSens=0, as the next two rows show.
    QTest::newRow("agent prefix") << "agent" << "Zq7!Agent" << "BASE1" << rtk << ip << true << "" << "";
    QTest::newRow("agent other case") << "agent" << "Zq7!Agent" << "BASE1" << "ntrip rtklib/2.4.3" << ip << false << "Prohibited Software used." << "";
    QTest::newRow("agent case ignored") << "agentCI" << "Zq7!AgentCI" << "BASE1" << "ntrip rtklib/2.4.3" << ip << true << "" << "";
    // The agent string comes from the client and goes into HTML, so its angle brackets must arrive
    // as entities and the raw tag must be missing.
    QTest::newRow("agent text escaped") << "agent" << "Zq7!Agent" << "BASE1" << "<script>x</script>" << ip << false << "[<font color=red><b>&lt;script&gt;x&lt;/script&gt;</b></font>]" << "<script>";
    QTest::newRow("ip padded entry") << "ipA" << "Zq7!IpA" << "BASE1" << rtk << ip << true << "" << "";
    QTest::newRow("ip entry written plain") << "ipB" << "Zq7!IpB" << "BASE1" << rtk << ip << true << "" << "";
    QTest::newRow("ip plain entry off the allow list") << "ipB" << "Zq7!IpB" << "BASE1" << rtk << "192.168.1.6" << false << "[<font color=red><b>192.168.001.006</b></font>] is <font color=red><b>NOT</b></font>" << "";
    QTest::newRow("ip plain prevent entry keeps out") << "ipP" << "Zq7!IpP" << "BASE1" << rtk << ip << false << "[<font color=red><b>192.168.001.005</b></font>] is on the list" << "";
    // Without an ARP entry there is no MAC address to compare, and the allow list is passed over
    // instead of refusing the client.
    QTest::newRow("mac unknown: not applied") << "macA" << "Zq7!MacA" << "BASE1" << rtk << "10.0.0.9" << true << "" << "";
    QTest::newRow("mac from the kernel table") << "macA" << "Zq7!MacA" << "BASE1" << rtk << ip << false << "[<font color=red><b>AA:BB:CC:DD:EE:01</b></font>]" << "";
    // No account of this name is added in init(), so the admission can come only from the built-in
    // accounts.
    QTest::newRow("built-in pair") << "PLXQboard9087" << "quxlim8765" << "BASE1" << rtk << ip << true << "" << "";
}

void TestAccountLogin::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, mount);
    QFETCH(QString, agent);
    QFETCH(QString, ip);
    QFETCH(bool, admitted);
    QFETCH(QString, fragment);
    QFETCH(QString, absent);

    MountPt client;
    client.setType(MountPtType::Client);
    client.setUserName(user);
    client.setPassword(password);
    client.setName(mount);
    client.setIpAddress(ip);
    // Both outputs start with values the check would not produce, so an admitted login passes only
    // if the analysis was cleared, and a leftover index is noticed.
    QString analysis = QStringLiteral("stale");
    int index = -7;
    QCOMPARE(m_store->checkUserLogin(&client, agent, &analysis, &index), admitted);
    if (fragment.isEmpty())
        QVERIFY2(analysis.isEmpty(), qPrintable(analysis));
    else
        QVERIFY2(analysis.contains(fragment), qPrintable(analysis));
    if (!absent.isEmpty())
        QVERIFY2(!analysis.contains(absent), qPrintable(analysis));
    // Very short passwords such as "x" are left out, since they could turn up in ordinary message
    // text by chance.
    if (password.size() > 4)
        QVERIFY(!analysis.contains(password));
    // Built-in names have no record in the store, so there is no index to compare. For the others
    // the index has to agree with the label lookup, on a refused login as well.
    if (!user.startsWith(QLatin1String("PLXQ")))
        QCOMPARE(index, m_store->findUserIndexByLabel(user));
}

void TestAccountLogin::refusalIsRecordedWithoutPasswords()
{
    MountPt client;
    client.setUserName(QStringLiteral("bob"));
    client.setPassword(QStringLiteral("Zq7!Wrong-Guess"));
    client.setName(QStringLiteral("BASE1"));
    QString analysis;
    int index = -1;
    QVERIFY(!m_store->checkUserLogin(&client, QString(), &analysis, &index));
    // The index is filled in although the login failed, which is how the caller reaches the record
    // of the account that was refused.
    UserAccount *bob = m_store->getUserAt(index);
    QCOMPARE(bob->lastErrMsg, analysis);
    QCOMPARE(bob->lastErrTime, m_clock->nowUtc().toLocalTime());
    // The guess and the stored password share this beginning, so one search covers both.
    QVERIFY(!bob->lastErrMsg.contains(QStringLiteral("Zq7!")));

    // An admitted login marks the client with the account's owner and id.
    bob->owner = QStringLiteral("CA000042");
    client.setPassword(kBobPw);
    QVERIFY(m_store->checkUserLogin(&client, QString(), &analysis, &index));
    QCOMPARE(client.accountName(), QStringLiteral("CA000042"));
    QCOMPARE(client.accountKey(), bob->id);
    QVERIFY(m_store->login().checkCredentials(QStringLiteral("bob"), kBobPw));
    QVERIFY(!m_store->login().checkCredentials(QStringLiteral("bob"), kBobPw + "x"));
    // An empty name with an empty password must not count as a match.
    QVERIFY(!m_store->login().checkCredentials(QString(), QString()));
}

void TestAccountLogin::endTimeSetsAndClearsTimeDisabled()
{
    MountPt client;
    client.setUserName(QStringLiteral("ended"));
    client.setPassword(QStringLiteral("Zq7!Ended"));
    QString analysis;
    int index = -1;
    QVERIFY(!m_store->checkUserLogin(&client, QString(), &analysis, &index));
    UserAccount *a = m_store->getUserAt(index);
    // init() does not set this flag; the refused login did.
    QVERIFY(a->timeDisabled);
    // The end moves a day ahead: admitted, flag cleared.
    a->endTime = m_clock->nowUtc().addDays(1);
    // The text in the details moves along with endTime so that both name the same end. The flag is
    // still set at this point, so the login has to judge the end anew rather than refuse on the
    // old flag.
    a->byTime.details = QStringLiteral("EndTimeMsec=%1").arg(a->endTime.toMSecsSinceEpoch());
    QVERIFY(m_store->checkUserLogin(&client, QString(), &analysis, &index));
    QVERIFY(!a->timeDisabled);
}

void TestAccountLogin::builtInAccountsFollowTheOption()
{
    MountPt client;
    client.setUserName(QStringLiteral("GHJKwatcher8675"));
    client.setPassword(QStringLiteral("quxlim8765"));
    QString analysis;
    int index = -1;
    QVERIFY(m_store->checkUserLogin(&client, QString(), &analysis, &index));
    QVERIFY(m_store->login().checkCredentials(client.userName(), client.password()));
    // Built-in names are compared with their case, unlike a lookup that would forgive capitals.
    QVERIFY(!m_store->login().isBuiltInName(QStringLiteral("ghjkwatcher8675")));

    // The built-in password is a setting.
    UserAccountOptions o = m_store->options();
    o.specialUserPassword = QStringLiteral("changed-by-operator");
    m_store->setOptions(o);
    QVERIFY(!m_store->checkUserLogin(&client, QString(), &analysis, &index));

    // The old password is put back, so the refusals that follow can come only from the option
    // being off.
    o.specialUserPassword = QStringLiteral("quxlim8765");
    o.specialUser = false;
    m_store->setOptions(o);
    QVERIFY(!m_store->checkUserLogin(&client, QString(), &analysis, &index));
    // With the option off the name gets the same answer as any name without an account.
    QVERIFY(analysis.contains(QStringLiteral("Unknown user.")));
    QVERIFY(!m_store->login().checkCredentials(client.userName(), client.password()));
}

void TestAccountLogin::nearBaseCheck_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("fragment");
    // The login table admits this same account at any base. Here the empty list is in force and
    // allows nothing.
    QTest::newRow("empty allow list refuses") << "baseE" << "NEAR1" << false << "on the <b>[EMPTY]</b> list";
    // Without the item the lists hold for the NEAR choice too.
    QTest::newRow("allow list, unlisted") << "baseA" << "BASE7" << false << "<b>NOT</b></font> on the list";
    QTest::newRow("allow list, listed") << "baseA" << "BASE2" << true << "";
    QTest::newRow("prevent list, listed") << "baseP" << "BASE9" << false << "may <font color=red><b>NOT</b>";
    QTest::newRow("prevent list, unlisted") << "baseP" << "BASE1" << true << "";
    // BASE7 is not on this account's list, which holds only BASE1; the details alone let it
    // through.
    QTest::newRow("pass-through asked for") << "baseT" << "BASE7" << true << "";
    // Mode 1 turns the group on without either list, as at the login.
    QTest::newRow("mode 1") << "baseOn" << "BASE7" << true << "";
    // With no account there are no lists to apply, so the choice is allowed.
    QTest::newRow("no account") << "nobody" << "BASE7" << true << "";
}

void TestAccountLogin::nearBaseCheck()
{
    QFETCH(QString, user);
    QFETCH(QString, base);
    QFETCH(bool, allowed);
    QFETCH(QString, fragment);
    MountPt client;
    // No password is set: the check finds the account by its name alone.
    client.setUserName(user);
    client.setName(base);
    QString message;
    QCOMPARE(m_store->checkNearBaseAllowed(&client, &message), allowed);
    // An empty fragment is contained in any text, so for allowed rows this says nothing about the
    // message.
    QVERIFY(message.contains(fragment));
    // A refused choice leaves the same trace on the account as a refused login.
    if (!allowed)
        QCOMPARE(m_store->getUserAt(m_store->findUserIndex(user))->lastErrMsg, message);
}

#include "common/testmain.h"
// The moc include below has to stay, because the class with Q_OBJECT is declared in this .cpp and
// not in a header.
VESK_TEST_GUILESS_MAIN(TestAccountLogin)
#include "tst_accountlogin.moc"
