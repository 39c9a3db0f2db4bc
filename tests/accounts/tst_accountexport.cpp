// The tab-separated account export and the validation and import passes
// that take such a file back: the file format, its permissions and names,
// a round trip through the accounts file, older exports, the findings of
// bad lines, and the store staying as it was when nothing can be taken.
#include "support/accountsfixture.h"

#include "accounts/accountsview.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"

#include "common/testkit.h"

#include <QtTest>

namespace {

const QString kAlphaPw = QStringLiteral("Alpha!Pw-77");
const QString kBravoPw = QStringLiteral("Bravo#Pw-88");

// Keeps the last progress value and each status text for later checks. The value starts at -1, so
// a run that reports nothing can be told from one that reports 0.
class RecordingProgress : public AccountsProgress
{
public:
    int last = -1;
    QStringList statuses;
    void setProgress(int value) override { last = value; }
    void setStatusText(const QString &text) override { statuses.append(text); }
};

// Line ends stay in the strings: readLine() keeps them, and without the Text flag CR LF is not
// turned into LF. The importer so gets the lines as they stand in the file. A file that cannot be
// opened gives an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    while (!f.atEnd())
        lines.append(QString::fromUtf8(f.readLine()));
    return lines;
}

// One account line: 49 fields, the given ones set (1-based columns).
QString accountLine(const QMap<int, QString> &set, int fields = 49)
{
    // Column c ends up at index c - 1, and a column without a value becomes an empty field. With
    // only column 3 set, the line is two tabs, the value, 46 tabs and "End", which makes 48 tabs
    // for 49 fields.
    QStringList f;
    for (int c = 1; c <= fields; ++c)
        f.append(set.value(c));
    // The closing "End" is filled in only for a line of full width, as index 48 does not exist in
    // a shorter one. A caller can still set column 49 to something else.
    if (fields == 49 && !set.contains(49))
        f[48] = QStringLiteral("End");
    return f.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
}

} // namespace

// Each test starts on an empty store in a folder of its own. QtTest runs init() and cleanup()
// around every test function and, for the ones with a _data slot, around every row.
class TestAccountExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportMatchesTheExpectedFile();
    void exportIsOwnerOnlyAndNeverOverwrites();
    void roundTripKeepsTheAccounts();
    void olderExportReadsModesAsWritten();
    void importCases_data();
    void importCases();
    void importReadsTheDisabledColumn_data();
    void importReadsTheDisabledColumn();
    void fullyBadFileLeavesTheStore();
    void overwriteTakesOverLiveConnectionsAndMailTimes();

private:
    // Returns a new store that the caller owns; the tests put it into a QScopedPointer at once.
    UserAccountStore *makeStore(const QString &folder);
    void addFixtureAccounts(UserAccountStore *store);
    // With import false the lines are only checked and the store stays as it is. With clear true
    // the accounts already there are to make way for the accepted ones. The result tells whether
    // the lines could be processed, not whether any account was taken; that is what added is for.
    bool pass(UserAccountStore *store, const QStringList &lines, bool import, bool overwrite, QString *report,
              int *added, bool clear = false, RecordingProgress *progress = nullptr);

    QTemporaryDir m_home;
    // The clock stands still unless it is moved, so export names and times can be compared as
    // fixed text.
    ManualClock m_clock{QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC)};
    // The order of these four matters: members are destroyed last to first, so the store goes
    // before the server and console it holds pointers to, and before its folder is removed.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<TestServer> m_server;
    QScopedPointer<UserAccountStore> m_store;
};

void TestAccountExport::initTestCase()
{
    establishTestDataFolder(&m_home);
    Clock::setInstance(&m_clock);
}

UserAccountStore *TestAccountExport::makeStore(const QString &folder)
{
    auto *s = new UserAccountStore;
    // The server and console are passed as plain pointers, so both must exist before this call and
    // outlive the store. Accounts already in the folder's file are read here, which the round trip
    // and importCases() depend on.
    s->init(m_server.data(), m_console.data(), folder, QStringLiteral("NtripUserAccounts.ini"), QString());
    return s;
}

void TestAccountExport::init()
{
    // Account numbers go on from this setting. Putting it back to 1000 makes the first account of
    // each test UA001001, the number the duplicate id rows count on.
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), 1000);
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_server.reset(new TestServer);
    m_store.reset(makeStore(m_dir->path()));
}

void TestAccountExport::cleanup()
{
    // The store is dropped first, because the next init() replaces the folder, console and server
    // one by one while the old store would still refer to them.
    m_store.reset();
}

void TestAccountExport::addFixtureAccounts(UserAccountStore *store)
{
    auto *a = new UserAccount;
    // The reset comes before the assignments, so that the values below replace its defaults and
    // are not themselves overwritten.
    store->resetAccount(a, true);
    a->name = QStringLiteral("alpha");
    a->password = kAlphaPw;
    a->storedPassword = toBase64Text(kAlphaPw);
    a->connectionLimit = 3;
    // The large counters do not fit a signed 32-bit number. If one were cut to 32 bits on the way,
    // 5000000000 would come back as 705032704 and the round trip would fail.
    a->connectionsLifetime = 5000000000LL;
    a->bytesIn = 3000000000LL;
    a->bytesOut = 9000000000LL;
    a->nmeaCnt = 12;
    a->connectedSec = 4000000000LL;
    a->lastUse = QDateTime(QDate(2023, 4, 3), QTime(17, 5, 9), Qt::LocalTime);
    a->lastMountPt = QStringLiteral("BASE1");
    a->lastErrTime = QDateTime(QDate(2023, 4, 2), QTime(10, 0), Qt::LocalTime);
    // A tab and a line end inside a value are the separators of the export itself. Written out as
    // they are, they would break the line into more fields, which the tab count in
    // exportMatchesTheExpectedFile() would show.
    a->lastErrMsg = QStringLiteral("bad\tpass<br>word\r\n");
    // The restriction text and endTime both come from this one value, so they cannot disagree. It
    // is 1719748800000, giving the text "EndTimeMsec=1719748800000", and being taken in UTC it
    // does not depend on the time zone of the machine.
    const qint64 endMs = QDateTime(QDate(2024, 6, 30), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    a->byTime = {1, QString(), QString(), QStringLiteral("EndTimeMsec=%1").arg(endMs)};
    a->endTime = QDateTime::fromMSecsSinceEpoch(endMs).toLocalTime();
    // The modes are sums of bits: 3 is Active (1) plus Allow list (2), so the names stand in the
    // allow text. The 4 of byIP is the Prevent bit alone, and the 5 of bravo's byAgent is Active
    // plus Prevent; both have their entry in the prevent text.
    a->byBase = {3, QStringLiteral("BASE1,BASE2"), QString(), QString()};
    a->byIP = {4, QString(), QStringLiteral("10.0.0.1"), QString()};
    store->addUserAccount(a);

    auto *b = new UserAccount;
    store->resetAccount(b, true);
    b->name = QStringLiteral("bravo");
    b->owner = QStringLiteral("CA000042");
    b->password = kBravoPw;
    b->storedPassword = toBase64Text(kBravoPw);
    b->disabled = true;
    b->connectionLimit = 1;
    b->byAgent = {5, QString(), QStringLiteral("NTRIP Bad"), QString()};
    store->addUserAccount(b);
}

bool TestAccountExport::pass(UserAccountStore *store, const QStringList &lines, bool import, bool overwrite,
                             QString *report, int *added, bool clear, RecordingProgress *progress)
{
    RecordingProgress local;
    // A caller that does not care about progress gets a local recorder, so the importer is handed
    // a usable object in either case. It lives on this stack frame, which is long enough as the
    // call returns only when the pass is over.
    return store->importer().processImportLines(lines, import, overwrite, false, true, report, progress ? progress : &local, added,
                                     clear);
}

// Compares the export byte for byte with a stored file. The export names its own path, which lies
// in a new temporary folder on each run, so the stored file has @PATH@ in that place.
void TestAccountExport::exportMatchesTheExpectedFile()
{
    addFixtureAccounts(m_store.data());
    const QString path = m_store->importer().exportAccounts();
    QCOMPARE(path, m_dir->filePath(QStringLiteral("UserAccounts_2024_01_01_08_00_00.txt")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    // With this variable set to a file name, the export is also written there with its path turned
    // back into @PATH@. That is the form of the stored file, so the dump can be compared with it
    // or take its place after a wanted change of format.
    if (qEnvironmentVariableIsSet("VESK_DUMP_EXPORT")) {
        QFile d(QString::fromLocal8Bit(qgetenv("VESK_DUMP_EXPORT")));
        if (d.open(QIODevice::WriteOnly))
            d.write(QByteArray(got).replace(path.toUtf8(), "@PATH@"));
    }
    QFile e(QStringLiteral(VESK_TEST_DATA "/UserAccounts_expected.txt"));
    QVERIFY(e.open(QIODevice::ReadOnly));
    QByteArray expected = e.readAll();
    expected.replace("@PATH@", path.toUtf8());
    const QList<QByteArray> gotLines = got.split('\n');
    const QList<QByteArray> wantLines = expected.split('\n');
    // The line counts are compared first, so at(i) stays within both lists in the loop below.
    // Going line by line makes a failure point at the first line that differs.
    QCOMPARE(gotLines.size(), wantLines.size());
    for (int i = 0; i < gotLines.size(); ++i)
        QCOMPARE(gotLines.at(i), wantLines.at(i));
    // Every account line ends with CR LF and holds 49 fields.
    for (const QByteArray &line : gotLines) {
        // 48 tabs separate 49 fields. Comment lines start with ## and are not counted.
        if (line.startsWith("UA"))
            QCOMPARE(line.count('\t'), 48);
    }
    // This marker line decides how the mode texts are read on import;
    // olderExportReadsModesAsWritten() covers a file without it.
    QVERIFY(got.contains("## Mode texts follow the mode bits: 1 Active, 2 Allow list, 4 Prevent list.\r\n"));
}

void TestAccountExport::exportIsOwnerOnlyAndNeverOverwrites()
{
    QVERIFY(m_store->importer().exportAccounts().isEmpty()); // nothing to export
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("There are <b>no User Accounts to export</b>")));
    addFixtureAccounts(m_store.data());
    const QString first = m_store->importer().exportAccounts();
    // The clock has not moved, so the second export would get the same name as the first. It must
    // take the suffix _2 and leave the first file alone.
    const QString second = m_store->importer().exportAccounts();
    QVERIFY(!first.isEmpty());
    QCOMPARE(second, m_dir->filePath(QStringLiteral("UserAccounts_2024_01_01_08_00_00_2.txt")));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    for (const QString &p : {first, second}) {
        // The mask leaves just the group and other bits, and none of them may be set, whatever the
        // umask of the machine is.
        QCOMPARE(QFileInfo(p).permissions() & others, QFile::Permissions());
        QVERIFY(QFileInfo(p).permissions() & QFile::ReadOwner);
    }
    // The path inside the file is the one thing in which the two exports may differ. Changing
    // _2.txt to .txt in the second must make them equal.
    QCOMPARE(readLines(first), readLines(second).replaceInStrings(QStringLiteral("_2.txt"), QStringLiteral(".txt")));
    // The passwords are in the file (the format needs them), never on the console.
    QVERIFY(!consoleTranscript(*m_console).contains(kAlphaPw));
}

// Exports the fixture accounts, checks and imports the lines in a second store, then saves that
// store and reads its file with a third. The accounts are compared after the import and again
// after the reload, so a loss in either format shows up.
void TestAccountExport::roundTripKeepsTheAccounts()
{
    addFixtureAccounts(m_store.data());
    const QStringList lines = readLines(m_store->importer().exportAccounts());

    QTemporaryDir other;
    // Declared after its folder, so the store is gone before the folder is removed.
    QScopedPointer<UserAccountStore> target(makeStore(other.path()));
    QString report;
    int added = -1;
    // The check pass comes first: it must find nothing to report in an export of our own and must
    // not add an account.
    QVERIFY(pass(target.data(), lines, false, false, &report, &added));
    QCOMPARE(target->getUserCount(), 0);
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QVERIFY(pass(target.data(), lines, true, false, &report, &added));
    QCOMPARE(added, 2);

    // A QCOMPARE that fails inside the lambda marks the test as failed but returns only from the
    // lambda, not from the test. Accounts are compared by position, so their order has to survive
    // as well.
    auto compareAll = [this](UserAccountStore *s) {
        QCOMPARE(s->getUserCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const UserAccount *want = m_store->getUserAt(i);
            const UserAccount *got = s->getUserAt(i);
            QCOMPARE(got->name, want->name);
            QCOMPARE(got->password, want->password);
            QCOMPARE(got->storedPassword, want->storedPassword);
            QCOMPARE(got->owner, want->owner);
            QCOMPARE(got->disabled, want->disabled);
            QCOMPARE(got->connectionLimit, want->connectionLimit);
            QCOMPARE(got->connectionsLifetime, want->connectionsLifetime);
            QCOMPARE(got->bytesIn, want->bytesIn);
            QCOMPARE(got->bytesOut, want->bytesOut);
            QCOMPARE(got->nmeaCnt, want->nmeaCnt);
            QCOMPARE(got->connectedSec, want->connectedSec);
            for (int r = 0; r < 7; ++r)
                QCOMPARE(got->restriction(r)->mode, want->restriction(r)->mode);
            QCOMPARE(got->byBase, want->byBase);
            QCOMPARE(got->byIP, want->byIP);
            QCOMPARE(got->byAgent, want->byAgent);
            // The end time is compared only where a time restriction has a mode, which is alpha's
            // case.
            if (want->byTime.mode > 0)
                QCOMPARE(got->endTime.toUTC(), want->endTime.toUTC());
        }
    };
    compareAll(target.data());
    // These are the two modes whose texts older exports used the other way round. Finding 3 and 4
    // here shows that the marker line made the importer use the current reading.
    QCOMPARE(target->getUserAt(0)->byBase.mode, 3);
    QCOMPARE(target->getUserAt(0)->byIP.mode, 4);

    // What the next start reads back.
    QVERIFY(target->saveUserFile(true));
    // The new store is built, and so reads the file, before reset() deletes the old one. The save
    // above must therefore be done explicitly; anything written while the old store goes away
    // would come too late.
    target.reset(makeStore(other.path()));
    compareAll(target.data());
}

void TestAccountExport::olderExportReadsModesAsWritten()
{
    // An export written before the marker line: "Prevent" stood for 3 and
    // "Active+Allow" for 4.
    QStringList lines{QStringLiteral("## VESK User Accounts, Export file\r\n"), QStringLiteral("## \r\n"),
                      accountLine({{3, QStringLiteral("oldie")},
                                   {4, QStringLiteral("P")},
                                   {5, QStringLiteral("OldPw-123")},
                                   {37, QStringLiteral("Prevent")},
                                   {38, QStringLiteral("BASE1")},
                                   {41, QStringLiteral("Active+Allow")},
                                   {44, QStringLiteral("")}}),
                      QStringLiteral("## End Of File\r\n")};
    QString report;
    int added = 0;
    QVERIFY(pass(m_store.data(), lines, true, false, &report, &added));
    QCOMPARE(added, 1);
    const UserAccount *a = m_store->getUserAt(m_store->findUserIndex(QStringLiteral("oldie")));
    QVERIFY(a);
    // With a marker line, "Prevent" would mean 4 and "Active+Allow" 3. Here both are the other way
    // round, so a restriction written by an older export keeps its effect.
    QCOMPARE(a->byBase.mode, 3);
    QCOMPARE(a->byIP.mode, 4);
    QVERIFY(report.contains(QStringLiteral("Mode text <b>Prevent</b> of column 37 is read as written by older exports: "
                                           "mode 3 (Active+Allow).")));
    QVERIFY(report.contains(QStringLiteral("Mode text <b>Active+Allow</b> of column 41 is read as written by older "
                                           "exports: mode 4 (Prevent).")));
    const QString console = consoleTranscript(*m_console);
    // The note about the missing marker is given once for the file, although two mode texts were
    // read in the old way.
    QCOMPARE(console.count(QStringLiteral("This file has no mode marker line")), 1);
    QVERIFY(!report.contains(QStringLiteral("OldPw-123")));
}

void TestAccountExport::importCases_data()
{
    // In each row, result is what the pass returns, added the number of accounts taken, and users
    // the number in the store afterwards. The store starts with alpha, so 1 means no new account
    // and 2 means one more.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("users");
    QTest::addColumn<QStringList>("findings");

    const QString pw = QStringLiteral("NewPw-456");
    // Builds a line that is good except for what the row sets. Name and password are filled in
    // only if the row has none, while column 4 is always set to "P".
    auto good = [pw](QMap<int, QString> m) {
        if (!m.contains(3))
            m.insert(3, QStringLiteral("newbie"));
        if (!m.contains(5))
            m.insert(5, pw);
        m.insert(4, QStringLiteral("P"));
        return accountLine(m);
    };
    QTest::newRow("good line") << good({}) << false << true << 1 << 2 << QStringList();
    // Taking out one field moves "End" from the 49th to the 48th place, which is what the hint in
    // the findings is about. This is the one row whose pass returns false; a bad value in a line
    // of full width costs only that line.
    QStringList short48 = good({}).split(QLatin1Char('\t'));
    short48.removeAt(10);
    QTest::newRow("48 fields, End hint") << short48.join(QLatin1Char('\t')) << false << false << 0
                                         << 1 << QStringList{QStringLiteral("The 1st Line does not have sufficient content"),
                                                        QStringLiteral("Has only 48 tab-separated items, needs 49."),
                                                        QStringLiteral("The end delimiter 'End' was found in the 48th tab."),
                                                        QStringLiteral("Perhaps you need to add 1 more entries")};
    // The findings are marked up with tags such as <b>, so angle brackets from the file must come
    // out escaped.
    QTest::newRow("bad UA#") << good({{1, QStringLiteral("XA<12>")}}) << false << true << 0
                             << 1 << QStringList{QStringLiteral("Bad <b>UA#</b> value (XA&lt;12&gt;) - Abort Line."),
                                            QStringLiteral("Unable to add this bad entry (line 1, newbie)")};
    QTest::newRow("duplicate name") << good({{3, QStringLiteral("alpha")}}) << false << true << 0
                                    << 1 << QStringList{QStringLiteral("Duplicate <b>User Name (alpha)</b> value already "
                                                                  "exists - Abort Line.")};
    QTest::newRow("duplicate name, overwrite")
        << good({{3, QStringLiteral("alpha")}}) << true << true << 1
        << 1 << QStringList{QStringLiteral("Duplicate <b>User Name (alpha)</b> value already exists  - Will replace existing "
                                      "entry.")};
    QTest::newRow("duplicate id") << good({{1, QStringLiteral("UA001001")}}) << false << true << 0
                                  << 1 << QStringList{QStringLiteral("Dupe <b>UA#</b> - Abort Line.")};
    // Overwriting goes by name, not by number. UA001001 belongs to alpha, but this line is for
    // newbie, so alpha stays, the new account gets another number, and the store ends with two.
    QTest::newRow("duplicate id, overwrite")
        << good({{1, QStringLiteral("UA001001")}}) << true << true << 1
        << 2 << QStringList{QStringLiteral("FYI, dupe <b>UA#</b> already exists  - Will Assign new value.")};
    QTest::newRow("limit 0") << good({{6, QStringLiteral("0")}}) << false << true << 0
                             << 1 << QStringList{QStringLiteral("<b>Warning</b> Allowed Connections Cnt less than one (0), set "
                                                           "to default")};
    QTest::newRow("limit letters") << good({{6, QStringLiteral("lots")}}) << false << true << 0
                                   << 1 << QStringList{QStringLiteral("Allowed Connections Cnt, value not valid (lots) - Abort "
                                                                      "Line.")};
    QTest::newRow("unknown mode text") << good({{33, QStringLiteral("Sometimes")}}) << false << true << 0
                                       << 1 << QStringList{QStringLiteral("Unknown restriction mode text (Sometimes) in column "
                                                                     "33 - Abort Line.")};
    QTest::newRow("ill-formed date") << good({{19, QStringLiteral("Active")}, {20, QStringLiteral("2023-04")}}) << false
                                     << true << 1
                                     << 2 << QStringList{QStringLiteral("Last Allowed Date is ill-formed (2023-04), skipped.")};
    // 31/02/2023 has the form of a date but names no such day, while 2023-04 above lacks the form.
    // Both lines still give an account, and the finding differs.
    QTest::newRow("invalid date") << good({{19, QStringLiteral("Active")}, {20, QStringLiteral("31/02/2023")}}) << false
                                  << true << 1
                                  << 2 << QStringList{QStringLiteral("Last Allowed Date is ill-formed (D:31/02/2023, T:), "
                                                                "skipped and disabled.")};
    // An account left out in the file keeps its name, also with overwrite.
    QTest::newRow("left-out name, overwrite")
        << good({{3, QStringLiteral("lefty")}}) << true << true << 0
        << 1 << QStringList{QStringLiteral("<b>User Name (lefty)</b> is held by the account [UA000900], left out in the "
                                           "user accounts file - Abort Line.")};
    QTest::newRow("short password") << good({{5, QStringLiteral("ab")}}) << false << true << 0
                                    << 1 << QStringList{QStringLiteral("<b>Password</b> value too short (2 chars) - Abort Line.")};
}

void TestAccountExport::importCases()
{
    QFETCH(QString, line);
    QFETCH(bool, overwrite);
    QFETCH(bool, result);
    QFETCH(int, added);
    QFETCH(int, users);
    QFETCH(QStringList, findings);

    // The file holds an account left out, "lefty".
    m_store.reset();
    // The store from init() is dropped before the file is put in place, and a new one is made
    // afterwards, because a store reads its accounts when it is set up.
    writeFile(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")),
              "[UA000900]\norgKey=UA000900\nname=lefty\npassword=bGVmdHktcHc=\ndamaged=revoked\n");
    m_store.reset(makeStore(m_dir->path()));
    auto *a = new UserAccount;
    m_store->resetAccount(a, true); // UA001001
    a->name = QStringLiteral("alpha");
    a->password = kAlphaPw;
    a->storedPassword = toBase64Text(kAlphaPw);
    m_store->addUserAccount(a);

    QString report;
    int count = -1;
    RecordingProgress progress;
    const QStringList lines{QStringLiteral("## comment\r\n"), line};
    QCOMPARE(pass(m_store.data(), lines, true, overwrite, &report, &count, false, &progress), result);
    QCOMPARE(count, added);
    QCOMPARE(progress.last, 2);
    // A finding may go to the report, the status texts or the console. They are searched together,
    // so a row does not have to say where its text appears.
    const QString seen = report + QLatin1Char('\n') + progress.statuses.join(QLatin1Char('\n')) + QLatin1Char('\n')
                         + consoleTranscript(*m_console);
    for (const QString &f : findings)
        QVERIFY2(seen.contains(f), qPrintable(f + QStringLiteral("\n---\n") + seen));
    if (findings.isEmpty())
        QVERIFY2(report.isEmpty(), qPrintable(report));
    // The left-out lefty is not counted, so the number is alpha plus whatever the line added.
    QCOMPARE(m_store->getUserCount(), users);
    // An account count of 1 does not show whether alpha was replaced or merely kept. The new
    // password does. The tabs around the name match it only as a whole field.
    if (overwrite && added == 1 && line.contains(QStringLiteral("\talpha\t")))
        QCOMPARE(m_store->getUserAt(0)->password, QStringLiteral("NewPw-456"));
    for (const QString &secret : {kAlphaPw, QStringLiteral("NewPw-456")})
        QVERIFY(!(report + consoleTranscript(*m_console)).contains(secret));
}

void TestAccountExport::importReadsTheDisabledColumn_data()
{
    QTest::addColumn<QString>("text");
    // -1: the line is left out.
    QTest::addColumn<int>("disabled");

    QTest::newRow("User-Active") << QStringLiteral("User-Active") << 0;
    QTest::newRow("User-Disabled") << QStringLiteral("User-Disabled") << 1;
    QTest::newRow("yes") << QStringLiteral("yes") << 1;
    QTest::newRow("ON") << QStringLiteral("ON") << 1;
    QTest::newRow("no") << QStringLiteral("no") << 0;
    QTest::newRow("off") << QStringLiteral("off") << 0;
    // An empty column gives a disabled account, not an open one.
    QTest::newRow("empty, as an account without the key") << QString() << 1;
    // A text cut short is not completed by guessing: the line is left out, although it begins like
    // User-Disabled.
    QTest::newRow("cut User-Dis") << QStringLiteral("User-Dis") << -1;
    QTest::newRow("Disabled?") << QStringLiteral("Disabled?") << -1;
    QTest::newRow("fals") << QStringLiteral("fals") << -1;
}

// The disabled column reads as the export writes it and as every stored
// switch reads; what it cannot read never opens an account.
void TestAccountExport::importReadsTheDisabledColumn()
{
    QFETCH(QString, text);
    QFETCH(int, disabled);

    const QString line = accountLine({{3, QStringLiteral("newbie")},
                                      {4, QStringLiteral("P")},
                                      {5, QStringLiteral("NewPw-456")},
                                      {18, text}});
    QString report;
    int added = -1;
    // The pass returns true also for the rows whose line is left out, so the count and the lookup
    // below tell the two outcomes apart.
    QVERIFY(pass(m_store.data(), {QStringLiteral("## comment\r\n"), line}, true, false, &report, &added));
    const int at = m_store->findUserIndex(QStringLiteral("newbie"));
    if (disabled < 0) {
        QCOMPARE(added, 0);
        QCOMPARE(at, -1);
        QVERIFY2(report.contains(QStringLiteral("Is Disabled Account value not valid (%1)").arg(text)), qPrintable(report));
        return;
    }
    QCOMPARE(added, 1);
    QVERIFY(at >= 0);
    QCOMPARE(m_store->getUserAt(at)->disabled, disabled == 1);
}

void TestAccountExport::fullyBadFileLeavesTheStore()
{
    addFixtureAccounts(m_store.data());
    // The file is read as bytes before the pass, so that even a rewrite with the same accounts but
    // other content would be noticed.
    const QByteArray before = [this]() {
        QFile f(m_store->userFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Neither line can be taken: one has a name of a single character, the other a password of a
    // single character.
    const QStringList lines{accountLine({{3, QStringLiteral("x")}, {5, QStringLiteral("ShortName-1")}}),
                            accountLine({{3, QStringLiteral("zed")}, {5, QStringLiteral("p")}})};
    QString report;
    int added = -1;
    // Clearing is asked for, yet alpha and bravo must stay. The old accounts may be removed only
    // once at least one line has been accepted.
    QVERIFY(pass(m_store.data(), lines, true, false, &report, &added, true));
    QCOMPARE(added, 0);
    QCOMPARE(m_store->getUserNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("bravo")}));
    QVERIFY(report.contains(QStringLiteral("No entry was accepted: the existing User Accounts were left as they were.")));
    QFile f(m_store->userFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);

    // With one good line the clearing goes through.
    QStringList mixed = lines;
    mixed.append(accountLine({{3, QStringLiteral("charlie")}, {4, QStringLiteral("P")}, {5, QStringLiteral("Charlie-Pw1")}}));
    QVERIFY(pass(m_store.data(), mixed, true, false, &report, &added, true));
    // One accepted line is enough: both old accounts go, and the two bad lines are still left out.
    QCOMPARE(m_store->getUserNames(), QStringList{QStringLiteral("charlie")});
}

// An account an import replaces hands its live connections and the times
// its use-time mails were taken to the new record, so limits and the mail
// spacing hold; the file keeps those times as text.
void TestAccountExport::overwriteTakesOverLiveConnectionsAndMailTimes()
{
    addFixtureAccounts(m_store.data());
    QScopedPointer<aClient> client(makeClient(m_store.data(), QStringLiteral("alpha"), kAlphaPw));
    QCOMPARE(m_store->addConnection(QPointer<aClient>(client.data())), 1);
    const QDateTime accepted(QDate(2024, 5, 1), QTime(10, 0, 7), Qt::UTC);
    const QDateTime retry(QDate(2024, 5, 1), QTime(10, 10), Qt::UTC);
    // This pointer is for use before the import only. The import replaces the record, so the
    // account is looked up again by name afterwards.
    UserAccount *old = m_store->getUserAt(m_store->findUserIndex(QStringLiteral("alpha")));
    // Two different times go into different fields of different marks, so a mix-up between marks
    // or between accepted and retry times would be seen.
    old->useMail[UserAccount::Mark50].acceptedAt = accepted;
    old->useMail[UserAccount::Mark20].retryAt = retry;
    // The limit of 2 differs from the 3 alpha had, which shows that the values of the file were
    // taken and the old record did not simply stay.
    const QStringList lines{accountLine(
        {{3, QStringLiteral("alpha")}, {4, QStringLiteral("P")}, {5, kAlphaPw}, {6, QStringLiteral("2")}})};
    QString report;
    int added = 0;
    QVERIFY(pass(m_store.data(), lines, true, true, &report, &added));
    QCOMPARE(added, 1);
    UserAccount *now = m_store->getUserAt(m_store->findUserIndex(QStringLiteral("alpha")));
    QCOMPARE(now->connectionLimit, 2);
    // Nothing was connected to the new record directly, so this connection can only have come from
    // the replaced one. Without it the limit would be counted from zero while the client is still
    // on.
    QCOMPARE(now->activeCount(), 1);
    QCOMPARE(now->useMail[UserAccount::Mark50].acceptedAt, accepted);
    QCOMPARE(now->useMail[UserAccount::Mark20].retryAt, retry);
    // The test does not save the store itself, so the time can be in the file only if the import
    // wrote it. The accepted time of Mark50 appears under last50MailTime in UTC, ending in Z.
    const QByteArray file = readAll(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")));
    QVERIFY2(file.contains("last50MailTime=2024-05-01T10:00:07Z\n"), file.constData());
    // The connection ends against the record that now holds it.
    QCOMPARE(m_store->removeConnection(client.data()), 0);
    QCOMPARE(now->activeCount(), 0);
}

#include "common/testmain.h"
// The moc file is included below because a class with Q_OBJECT is declared in this source file and
// not in a header.
VESK_TEST_GUILESS_MAIN(TestAccountExport)
#include "tst_accountexport.moc"
