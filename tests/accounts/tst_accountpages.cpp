// The geo fence as a table of positions, the account summary with its
// restriction, end-time and use-time texts, the form buttons and the account
// web form: what they show, what they escape, whom they refuse, and that
// they never show a password.
#include "support/accountsfixture.h"

#include "foundation/clock.h"
#include "foundation/encoding.h"
#include "foundation/positions.h"

#include <QtTest>

namespace {
// Each account made by add() carries this password, and the page tests search their output for it
// to prove that it does not appear.
const QString kPagesPw = QStringLiteral("Zq7!Pages-Secret");

// The latitude north of (lat, lon) at `metres` on the ellipsoid, not beyond.
double latitudeAtDistance(double lat, double lon, double metres)
{
    // The search spans one degree of latitude, roughly 111 km, so distances must stay below that;
    // the rows ask for 10 and 10.6 km.
    double lo = lat, hi = lat + 1.0;
    // A hundred halvings go past the precision of a double, so the bounds end up as close together
    // as they can get.
    for (int i = 0; i < 100; ++i) {
        // The conditional picks which bound to overwrite: the lower one moves up while the
        // distance is still short of the target, otherwise the upper one moves down.
        const double mid = (lo + hi) / 2;
        (vincentyDistance(mid, lon, lat, lon) < metres ? lo : hi) = mid;
    }
    // The lower bound was kept only for distances short of the target, so a point asked for at
    // 10000 m lies within a 10 km circle and not a rounding step outside it.
    return lo;
}
} // namespace

// Each test adds accounts to a fresh store and then takes one of three ways: the geo fence with a
// position, the UserAccountPages texts, or the UserAccountForm page with a session token. The
// results are HTML strings, searched both for what must appear and for what must not, above all
// raw markup and passwords.
class TestAccountPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    void init();
    void cleanup();

    void geoFence_data();
    void geoFence();
    void geoFenceNotAppliedWhileEditedOrOpen();
    void summaryOfAnAccount();
    void summaryWithActiveConnections();
    void compactSummary();
    void restrictionTexts_data();
    void restrictionTexts();
    void endAndUseTimeTexts();
    void formButtonsEscapeTheirInputs();
    void webFormForANewAccount();
    void webFormForAnExistingAccount();
    void webFormRefusesForeignAccounts();
    void webFormReadOnly();

private:
    UserAccount *add(const QString &name);

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<ManualClock> m_clock;
    // This object outlives the single tests: customers, session owners and secure ports set in one
    // test are still there in the next. Tests therefore insert what they need themselves and pick
    // the port by index.
    TestServer m_server;
};

UserAccount *TestAccountPages::add(const QString &name)
{
    auto *a = new UserAccount;
    // The reset comes first so that name and passwords set below survive it. Everything else, such
    // as limits and restrictions, keeps the reset values until a test changes it.
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = kPagesPw;
    a->storedPassword = toBase64Text(kPagesPw);
    m_store->addUserAccount(a);
    return a;
}

void TestAccountPages::init()
{
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_store.reset(new UserAccountStore);
    // A file name is given here because the geo fence tests save the accounts and read them back;
    // the folder is new for each run, so no earlier accounts are found.
    m_store->init(&m_server, m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    UserAccountOptions o = m_store->options();
    // The fence is not applied while anonymous access is on, so it has to be off for the table of
    // positions to mean anything.
    o.anonymousUser = false;
    m_store->setOptions(o);
}

void TestAccountPages::cleanup()
{
    // The store is removed ahead of the console it was given, and the manual clock is taken out
    // last.
    m_store.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

void TestAccountPages::geoFence_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<QString>("reason");

    // Western longitudes are negative, so the eastern edge at -75 is the larger number and the box
    // runs from -76 to -75. The circle's radius is in kilometres: 10 is reported as 10.00 Km.
    const QString rect = QStringLiteral("regionType=rect,cirPtLat=0,cirPtLon=0,radius=0,rectN=45,rectS=44,rectE=-75,rectW=-76");
    const QString circle = QStringLiteral("regionType=circle,cirPtLat=45,cirPtLon=-75,radius=10,rectN=0,rectS=0,rectE=0,rectW=0");
    // Both axes are reported, not just the first: 45.5 is 0.5 above the northern edge of 45, and
    // -74.5 is 0.5 past the eastern edge of -75. The two lines are joined by a line break in that
    // order.
    QTest::newRow("north and east of the box")
        << rect << 45.5 << -74.5 << 10.0 << true
        << "&nbsp;&nbsp;User beyond Geo Restriction, too far <b>North</b>, (by 0.5000 deg), reject connection.<br>"
           "&nbsp;&nbsp;User beyond Geo Restriction, too far <b>East</b>, (by 0.5000 deg), reject connection.";
    // 44 - 43.75 and -76 - (-76.25) both give 0.25 degrees beyond the edge.
    QTest::newRow("south and west of the box")
        << rect << 43.75 << -76.25 << 10.0 << true
        << "&nbsp;&nbsp;User beyond Geo Restriction, too far <b>South</b>, (by 0.2500 deg), reject connection.<br>"
           "&nbsp;&nbsp;User beyond Geo Restriction, too far <b>West</b>, (by 0.2500 deg), reject connection.";
    QTest::newRow("inside the box") << rect << 44.5 << -75.5 << 10.0 << false << "";
    // A position exactly on two edges still counts as inside.
    QTest::newRow("on the border") << rect << 45.0 << -75.0 << 0.0 << false << "";
    // Zero for latitude, longitude and height is taken as a receiver without a position. The point
    // lies far outside the box, so without that exception each user would be thrown out before the
    // first fix.
    QTest::newRow("box, no fix yet") << rect << 0.0 << 0.0 << 0.0 << false << "";
    // A fence switched on without edges refuses the user instead of letting everybody pass. The
    // position is 1, 1 so that the exception for a missing fix does not hide this.
    QTest::newRow("box not set up")
        << QStringLiteral("regionType=rect,cirPtLat=0,cirPtLon=0,radius=0,rectN=0,rectS=0,rectE=0,rectW=0") << 1.0 << 1.0
        << 0.0 << true << "User Geo Restriction active, but rect details not setup, reject connection.";
    // The point lies due north of the centre, at the last latitude found within 10000 m.
    QTest::newRow("circle edge inside") << circle << latitudeAtDistance(45, -75, 10000.0) << -75.0 << 5.0 << false << "";
    // 10.6 km from the centre less the radius of 10 km gives the 0.60 in the message.
    QTest::newRow("circle, 600 m beyond")
        << circle << latitudeAtDistance(45, -75, 10600.0) << -75.0 << 5.0 << true
        << "&nbsp;&nbsp;User is beyond Geo Restriction, (0.60&nbsp;Km outside of allowed circle of 10.00&nbsp;Km).";
    QTest::newRow("circle, no fix yet") << circle << 0.0 << 0.0 << 0.0 << false << "";
    // An unset centre and radius are refused like an unset box. The rect items are missing from
    // the text altogether, which must not matter to a circle.
    QTest::newRow("circle not set up")
        << QStringLiteral("regionType=circle,cirPtLat=0,cirPtLon=0,radius=0") << 1.0 << 1.0 << 0.0 << true
        << "User Geo Restriction active, but circle details not setup, reject connection.";
}

void TestAccountPages::geoFence()
{
    QFETCH(QString, details);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, height);
    QFETCH(bool, rejected);
    QFETCH(QString, reason);
    // Through the file, as the fence is set up when an account is read.
    UserAccount *a = add(QStringLiteral("rover"));
    a->byGeo = {1, {}, {}, details};
    QVERIFY(m_store->saveUserFile(true));
    QVERIFY(m_store->loadUserFile());
    // Loading reads the accounts anew, so the record is fetched again and the pointer from add()
    // is dropped. It is the only account, hence index 0.
    a = m_store->getUserAt(0);
    QString why;
    QCOMPARE(m_store->checkGeoFence(a, LLH{lat, lon, height}, &why), rejected);
    // The whole text is compared, so an accepted position must also leave the reason empty.
    QCOMPARE(why, reason);
}

void TestAccountPages::geoFenceNotAppliedWhileEditedOrOpen()
{
    UserAccount *a = add(QStringLiteral("rover"));
    a->byGeo = {1, {}, {}, QStringLiteral("regionType=rect,cirPtLat=0,cirPtLon=0,radius=0,rectN=45,rectS=44,rectE=-75,rectW=-76")};
    QVERIFY(m_store->saveUserFile(true));
    QVERIFY(m_store->loadUserFile());
    a = m_store->getUserAt(0);
    QString why;
    const LLH far{10, 10, 0};
    // The rejection is confirmed first; the acceptances below can then be put down to the one
    // thing changed before each.
    QVERIFY(m_store->checkGeoFence(a, far, &why));
    // An account open in an editor is not fenced, so half-entered limits cannot cut off its user.
    a->beingEdited = true;
    QVERIFY(!m_store->checkGeoFence(a, far, &why));
    // Editing is switched off again so that the next acceptance comes from the anonymous option
    // alone.
    a->beingEdited = false;
    UserAccountOptions o = m_store->options();
    o.anonymousUser = true;
    m_store->setOptions(o);
    QVERIFY(!m_store->checkGeoFence(a, far, &why));
    // A missing account is accepted by a null check, not looked into.
    QVERIFY(!m_store->checkGeoFence(nullptr, far, &why));
}

void TestAccountPages::summaryOfAnAccount()
{
    // Markup in the name shows whether the page escapes it; the escaped form is expected in the
    // heading, and the raw form must appear nowhere.
    UserAccount *a = add(QStringLiteral("<b>mallory</b>"));
    a->owner = QStringLiteral("CA000042");
    a->disabled = true;
    const QString pre = QStringLiteral("PRE|");
    const QString post = QStringLiteral("|POST");
    // The texts passed by pointer frame the page at its start and end. The last of the five flags
    // chooses the short form: false here, true in compactSummary().
    const QString s = m_store->userSummaryHtml(a, &pre, true, true, true, true, false, &post);
    QVERIFY(s.startsWith(QStringLiteral("PRE|<h1>Summary of User Account: <font color=blue><b>&lt;b&gt;mallory&lt;/b&gt;</b></font> </h1>")));
    QVERIFY(s.endsWith(QStringLiteral("|POST")));
    // The password line is present but shows asterisks, and the search after it covers the rest of
    // the page.
    QVERIFY(s.contains(QStringLiteral("User&nbsp;password:&nbsp;<b>****</b>")));
    QVERIFY(!s.contains(kPagesPw));
    QVERIFY(!s.contains(QStringLiteral("<b>mallory</b>")));
    QVERIFY(s.contains(QStringLiteral("URL/IP and Port: <font color=blue><b>caster.example.org:2101</b></font>")));
    QVERIFY(s.contains(QStringLiteral("currently set  as <font color=red><b>DISABLED</b></font>")));
    QVERIFY(s.contains(QStringLiteral("<h2>This User Account is Owned by</h2><h3>Customer Summary</h3>")));
    QVERIFY(s.contains(QStringLiteral("This User Account has <b>never</b> connected.")));
    QVERIFY(s.contains(QStringLiteral("No restrictions are present.")));
    QVERIFY(s.contains(QStringLiteral("[%1 / CA000042]").arg(a->id)));
}

void TestAccountPages::summaryWithActiveConnections()
{
    UserAccount *a = add(QStringLiteral("pair"));
    // Mode 3 applies the allow list, and both clients below connect to a base on it.
    a->byBase = {3, QStringLiteral("BASE1,BASE2"), {}, {}};
    QScopedPointer<aClient> c1(makeClient(m_store.data(), QStringLiteral("pair"), kPagesPw, QStringLiteral("BASE1"), 1));
    QScopedPointer<aClient> c2(makeClient(m_store.data(), QStringLiteral("pair"), kPagesPw, QStringLiteral("BASE2"), 2));
    m_store->addConnection(c1.data());
    m_store->addConnection(c2.data());
    // Null for the framing texts means that nothing is put before or after the summary.
    const QString s = m_store->userSummaryHtml(a, nullptr, false, false, false, true, false, nullptr);
    QVERIFY(s.contains(QStringLiteral("The User has <font color=green><b>Active connections</b></font>")));
    // Both clients use the same account, so the count is taken over connections and not over
    // names.
    QVERIFY(s.contains(QStringLiteral("Current Connections: </td><td><b>2</b> </td>")));
    QVERIFY(!s.contains(QStringLiteral("Connected: ")));
    QVERIFY(s.contains(QStringLiteral("The User is <font color=green><b>ALLOWED</b></font> to connnect <b>to these Base Stations</b>:<br>"
                                      "&nbsp;&nbsp;&nbsp;&nbsp;<b>BASE1</b>&nbsp;&nbsp;-&nbsp;&nbsp;<b>BASE2</b>")));
    // The connection details belong to a part that is left out with the first three flags off; the
    // summary with them on prints the caster's address.
    QVERIFY(!s.contains(QStringLiteral("NTRIP Caster Connection Details")));
}

void TestAccountPages::compactSummary()
{
    UserAccount *a = add(QStringLiteral("short"));
    // A restriction is set on purpose: its section must be missing because the form is short, not
    // because there is nothing to report.
    a->byIP = {3, QStringLiteral("010.000.000.001"), {}, {}};
    const QString s = m_store->userSummaryHtml(a, nullptr, false, false, false, true, true, nullptr);
    QVERIFY(s.startsWith(QStringLiteral("<h3>Summary of User Account:")));
    QVERIFY(!s.contains(QStringLiteral("Key Details")));
    QVERIFY(!s.contains(QStringLiteral("Active Usage Restrictions")));
    QVERIFY(s.contains(QStringLiteral("Recent Connection History")));
}

void TestAccountPages::restrictionTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    // The same two lists are used for every row, so only the mode decides the text. Mode 0 must
    // report no restrictions although both lists are filled.
    QTest::newRow("off") << 0 << "&nbsp;&nbsp;Restrictions of this type are <b>disabled</b> (there are no restrictions).";
    // 3 is 1 + 2, the allow list. The entry "a<1" comes back escaped, and the comma becomes a dash
    // between two bold items.
    QTest::newRow("allow") << 3 << "&nbsp;&nbsp;The User is <font color=green><b>ALLOWED</b></font> to connnect <b>from these IPs</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;<b>a&lt;1</b>&nbsp;&nbsp;-&nbsp;&nbsp;<b>b</b>";
    // 5 is 1 + 4, so only the prevent list with "c" is shown.
    QTest::newRow("prevent") << 5 << "&nbsp;&nbsp;The User is <font color=red><b>NOT ALLOWED</b></font> to connnect <b>from these IPs</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;<b>c</b>";
    // 7 is 1 + 2 + 4. With both lists in force the text says only that the mode is mixed and
    // prints neither.
    QTest::newRow("mixed") << 7 << "&nbsp;&nbsp;Restrictions mode, mixed mode settings in use.";
}

void TestAccountPages::restrictionTexts()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    const UserRestriction r{mode, QStringLiteral("a<1,b"), QStringLiteral("c"), {}};
    QCOMPARE(UserAccountPages::restrictionSummaryHtml(&r, QStringLiteral("from these IPs")), text);
    // Without a restriction the text is empty, which differs from the sentence that mode 0 gives.
    QCOMPARE(UserAccountPages::restrictionSummaryHtml(nullptr, QStringLiteral("x")), QString());
}

void TestAccountPages::endAndUseTimeTexts()
{
    UserAccount *a = add(QStringLiteral("timed"));
    // The new account has no end restriction yet, so this covers the switched-off text before
    // byTime is set.
    QCOMPARE(UserAccountPages::endTimeText(a), QStringLiteral("&nbsp;&nbsp;End Time Restrictions are <b>disabled</b>."));
    // The clock stands at 12:00 UTC, so 3600 seconds later is the 13:00:00 expected in the text.
    const QDateTime end = m_clock->nowUtc().addSecs(3600);
    a->byTime = {1, {}, {}, QStringLiteral("EndTimeMsec=%1").arg(end.toMSecsSinceEpoch())};
    a->endTime = end.toLocalTime();
    QVERIFY(UserAccountPages::endTimeText(a).contains(QStringLiteral("May connect until: <font color=blue><b>Saturday June 1 2024 at 13:00:00")));
    QVERIFY(UserAccountPages::endTimeText(a).contains(QStringLiteral("The connection time remaining is:")));
    // endTime is still set; clearing the details is enough for the text to say that no end was
    // given.
    a->byTime.details.clear();
    QVERIFY(UserAccountPages::endTimeText(a).contains(QStringLiteral("no end time is set")));

    // 7200 seconds bought less 7200 used leaves nothing, which the text below has to say outright.
    a->byUse = {1, {}, {}, QStringLiteral("timeP=7200,timeU=7200,autoRandE=0")};
    QScopedPointer<aClient> c1(makeClient(m_store.data(), QStringLiteral("timed"), kPagesPw, QStringLiteral("BASE1"), 1));
    QScopedPointer<aClient> c2(makeClient(m_store.data(), QStringLiteral("timed"), kPagesPw, QStringLiteral("BASE1"), 2));
    // Five connections leave room for both clients, and the limit is raised before either is
    // added.
    a->connectionLimit = 5;
    m_store->addConnection(c1.data());
    m_store->addConnection(c2.data());
    const QString use = UserAccountPages::useTimeText(*m_store, a);
    QVERIFY(use.contains(QStringLiteral(" (by 2 users)</td>")));
    QVERIFY(use.contains(QStringLiteral("No allowed usage time remains on this account")));
    // Removing one client must change both the number and the plural, from "2 users" to "1 user".
    m_store->removeConnection(c2.data());
    QVERIFY(UserAccountPages::useTimeText(*m_store, a).contains(QStringLiteral(" (by 1 user)</td>")));

    // The table cell, and values that an open editor holds stay untouched.
    m_store->accounting().setUseTimeValues(a, 7200, 3600);
    QCOMPARE(a->connectedSecRemaining, Q_INT64_C(3600));
    QVERIFY(a->byUse.details.startsWith(QStringLiteral("timeP=7200,timeU=3600,autoRandE=0")));
    QVERIFY(m_store->useTimeCellText(a).startsWith(QStringLiteral("<nobr>Allowed connection times:</nobr><br><nobr>&nbsp;&nbsp;Purchased: <b>")));
    QVERIFY(!m_store->useTimeCellText(a).contains(QStringLiteral("NONE")));
    a->beingEdited = true;
    // Had this gone through, the rest would be 1 - 1 = 0; it must stay at 3600 while the account
    // is being edited.
    m_store->accounting().setUseTimeValues(a, 1, 1);
    QCOMPARE(a->connectedSecRemaining, Q_INT64_C(3600));
    // The flag has to be cleared again, or the zeros set next would be ignored as well.
    a->beingEdited = false;
    m_store->accounting().setUseTimeValues(a, 0, 0);
    QCOMPARE(m_store->useTimeCellText(a).count(QStringLiteral("NONE")), 3);
    // With the restriction off the cell is empty, whatever times are still stored.
    a->byUse.mode = 0;
    QCOMPARE(m_store->useTimeCellText(a), QString());
}

void TestAccountPages::formButtonsEscapeTheirInputs()
{
    // This makes port index 1 secure: addresses built for it start with https and use 2102, while
    // index 0 stays at http and 2101.
    m_server.secure[1] = true;
    // The quote and bracket in this name would close the value attribute and start a tag if they
    // were put into the form as they are.
    const QString del = UserAccountPages::deleteAccountButton(*m_store, QStringLiteral("a\"><script>"), QStringLiteral("TK1"), 1);
    QVERIFY(del.contains(QStringLiteral("action=\"https://caster.example.org:2102/VESK::REMOVE_USERACCOUNT\"")));
    QVERIFY(del.contains(QStringLiteral("<input type=\"hidden\" name=\"userName\" value=\"a&quot;&gt;&lt;script&gt;\">")));
    QVERIFY(!del.contains(QStringLiteral("<script>")));
    // Without a name there is no account to delete, so no button is produced at all.
    QCOMPARE(UserAccountPages::deleteAccountButton(*m_store, QString(), QStringLiteral("TK1"), 0), QString());
    // With both flags off the button opens the account for viewing only and is labelled Details;
    // the last check in this test turns both on with an empty name to get the new-account form.
    const QString edit = UserAccountPages::editAccountButton(*m_store, QStringLiteral("ann"), false, false, QStringLiteral("TK1"), 0);
    QVERIFY(edit.contains(QStringLiteral("http://caster.example.org:2101/VESK::SHOW_USERACCOUNT")));
    QVERIFY(edit.contains(QStringLiteral("name=\"showOnly\" value=\"Yes\"")));
    QVERIFY(edit.contains(QStringLiteral("value=\"Details\"")));
    QVERIFY(UserAccountPages::editAccountButton(*m_store, QString(), true, true, QStringLiteral("TK1"), 0).contains(QStringLiteral("name=\"isNewUser\" value=\"Yes\"")));
}

void TestAccountPages::webFormForANewAccount()
{
    m_server.customerStore.customers.insert(QStringLiteral("CA000042"),
                                            {QStringLiteral("CA000042"), QStringLiteral("Cora"), QStringLiteral("Cora C"),
                                             QStringLiteral("cora@example.org")});
    // The token stands for a login of this customer, which is how the form learns whose account it
    // is making.
    m_server.sessionStore.owners.insert(QStringLiteral("TKCORA"), QStringLiteral("CA000042"));
    m_server.secure[1] = true;
    // Index -1 asks for a new account, so no record is added first. The suggested name carries
    // brackets to test the escaping.
    const QString page = UserAccountForm::accountFormHtml(*m_store, -1, true, QStringLiteral("TKCORA"), 1, true, QStringLiteral("new<user>"));
    QVERIFY(page.contains(QStringLiteral("action=\"https://caster.example.org:2102/VESK::UPDATE_USERACCOUNT\"")));
    QVERIFY(page.contains(QStringLiteral("Editing setting for User Account: <i>'new&lt;user&gt;'</i>")));
    QVERIFY(!page.contains(QStringLiteral("<user>")));
    QVERIFY(page.contains(QStringLiteral("name=\"tk\" value=\"TKCORA\"")));
    // The account is not stored yet, so the form carries this number in place of a real id.
    QVERIFY(page.contains(QStringLiteral("value=\"UA000000\"")));
    QVERIFY(page.contains(QStringLiteral("value=\"Create\"")));
    // The password is captured from its input field, both to check its form here and to compare it
    // with the second page.
    const QRegularExpressionMatch pw = QRegularExpression(QStringLiteral("name=\"pw\" placeholder=\"\" size=\"50\" value=\"([^\"]*)\"")).match(page);
    QVERIFY(pw.hasMatch());
    // Eight characters from a set without I, O, l, 0 and 1, which are easily mistaken for one
    // another when read out or copied.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-HJ-NP-Za-km-z2-9]{8}$")).match(pw.captured(1)).hasMatch());
    QVERIFY(page.contains(QStringLiteral("<font color=\"green\"><b>CA000042</b></font>")));
    QVERIFY(page.contains(QStringLiteral("<p>Customer CA000042</p>")));
    // A customer may only create accounts of its own, so the owner is printed as text; the list to
    // choose from is for the admin.
    QVERIFY(!page.contains(QStringLiteral("<select")));
    // The suggested end is one year after the manual clock's date, 2024-06-01.
    QVERIFY(page.contains(QStringLiteral("value=\"%1\"").arg(QDate(2025, 6, 1).toString(QStringLiteral("yyyy-MM-dd")))));
    // No "$$" may be left over in the finished page.
    QVERIFY(!page.contains(QStringLiteral("$$")));
    // A second page draws another password.
    const QString again = UserAccountForm::accountFormHtml(*m_store, -1, true, QStringLiteral("TKCORA"), 1, true, QString());
    QVERIFY(!again.contains(pw.captured(1)));
    // An empty suggested name is replaced by a prompt.
    QVERIFY(again.contains(QStringLiteral("User Account: <i>'Enter name'</i>")));
}

void TestAccountPages::webFormForAnExistingAccount()
{
    m_server.customerStore.customers.insert(QStringLiteral("CA000042"),
                                            {QStringLiteral("CA000042"), QStringLiteral("Cora"), QStringLiteral("Cora C"),
                                             QStringLiteral("cora@example.org")});
    UserAccount *a = add(QStringLiteral("a<b>&c"));
    a->owner = QStringLiteral("CA000042");
    a->connectionLimit = 7;
    // At 10:00 UTC the local date is still 30 September in zones from ten hours behind to thirteen
    // ahead, so the date expected below does not hang on where the test runs.
    const qint64 end = QDateTime(QDate(2024, 9, 30), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    a->byTime = {1, {}, {}, QStringLiteral("EndTimeMsec=%1").arg(end)};
    a->endTime = QDateTime::fromMSecsSinceEpoch(end).toLocalTime();
    // Index 0 with the admin's token opens the stored account for editing; the empty suggested
    // name is not needed, as the account has its own.
    const QString page = UserAccountForm::accountFormHtml(*m_store, 0, true, m_server.sessionStore.adminToken, 0, false, QString());
    QVERIFY(page.contains(QStringLiteral("action=\"http://caster.example.org:2101/VESK::UPDATE_USERACCOUNT\"")));
    QVERIFY(page.contains(QStringLiteral("<font color=\"green\"><b>a&lt;b&gt;&amp;c</b></font>")));
    QVERIFY(page.contains(QStringLiteral("name=\"userName\" value=\"a&lt;b&gt;&amp;c\"")));
    // The pattern allows no value attribute on the password field. A new account shows its
    // generated password there, but an existing one must not send its password to the browser.
    QVERIFY(QRegularExpression(QStringLiteral("name=\"pw\" placeholder=\"\" size=\"50\"\\s*> Leave blank to keep the present password.")).match(page).hasMatch());
    QVERIFY(!page.contains(kPagesPw));
    QVERIFY(page.contains(QStringLiteral("value=\"7\"")));
    QVERIFY(page.contains(QStringLiteral("value=\"2024-09-30\"")));
    QVERIFY(page.contains(QStringLiteral("value=\"=Yes\" checked=\"checked\" >&nbsp;&nbsp;Check this box")));
    QVERIFY(page.contains(QStringLiteral("value=\"Update\"")));
    QVERIFY(page.contains(QStringLiteral("<select")));
    // The present owner is preselected, so saving the form unchanged does not hand the account to
    // someone else.
    QVERIFY(page.contains(QStringLiteral("<option selected=\"selected\" value=\"CA000042\">Cora</option>")));
    QVERIFY(page.contains(QStringLiteral("As the Admin, you can assign one")));
}

void TestAccountPages::webFormRefusesForeignAccounts()
{
    // The account belongs to one customer and the token to another, so this login is valid but has
    // no right to the account.
    add(QStringLiteral("theirs"))->owner = QStringLiteral("CA000099");
    m_server.sessionStore.owners.insert(QStringLiteral("TKCORA"), QStringLiteral("CA000042"));
    // Viewing must be refused just like editing; the read-only way shows a summary and could give
    // away as much.
    for (bool editable : {true, false}) {
        const QString page = UserAccountForm::accountFormHtml(*m_store, 0, editable, QStringLiteral("TKCORA"), 0, false, QString());
        QVERIFY(page.contains(QStringLiteral("not available to your login")));
        // The refusal must not even name the account.
        QVERIFY(!page.contains(QStringLiteral("theirs")));
    }
    // A token without a session is refused for a stored account, and in the next check for a new
    // one too, since it has no owner to assign.
    QVERIFY(UserAccountForm::accountFormHtml(*m_store, 0, true, QStringLiteral("UNKNOWN"), 0, false, QString()).contains(QStringLiteral("not available")));
    QVERIFY(UserAccountForm::accountFormHtml(*m_store, -1, true, QStringLiteral("UNKNOWN"), 0, false, QString()).contains(QStringLiteral("not available")));
    // The store holds one account, so index 5 is out of range. The admin's token rules out a
    // refusal for lack of rights.
    QVERIFY(UserAccountForm::accountFormHtml(*m_store, 5, true, m_server.sessionStore.adminToken, 0, false, QString()).contains(QStringLiteral("No such User Account")));
}

void TestAccountPages::webFormReadOnly()
{
    // Here owner and token agree, so the account may be shown and only the editing is withheld.
    add(QStringLiteral("reader"))->owner = QStringLiteral("CA000042");
    m_server.sessionStore.owners.insert(QStringLiteral("TKCORA"), QStringLiteral("CA000042"));
    const QString page = UserAccountForm::accountFormHtml(*m_store, 0, false, QStringLiteral("TKCORA"), 0, false, QString());
    // Read-only mode puts its own line before the full summary, the form with the large heading.
    QVERIFY(page.startsWith(QStringLiteral("<br>Summary details for this User Account (in read only mode).<br><h1>Summary of User Account:")));
    // Without a form there is nothing to submit, so the page cannot be used to change the account.
    QVERIFY(!page.contains(QStringLiteral("<form")));
    QVERIFY(!page.contains(kPagesPw));
}

#include "common/testmain.h"
// As the class with Q_OBJECT is declared in this .cpp, the moc include below is needed for its
// slots to be found.
VESK_TEST_GUILESS_MAIN(TestAccountPages)
#include "tst_accountpages.moc"
