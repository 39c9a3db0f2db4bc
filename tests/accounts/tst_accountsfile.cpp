// The accounts file on real files: a fixture in QSettings' own forms, full
// save and reload, owner-only modes, a failed write, a damaged file and the
// one-time conversion of the older comma-separated user file.
#include "support/accountsfixture.h"

#include "accounts/useraccountfile.h"
#include "foundation/appsettings.h"
#include "foundation/encoding.h"
#include "foundation/settingssync.h"
#include "model/mountpt.h"

#include "common/blockedcopies.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include <QDir>
#include <QtTest>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class TestAccountsFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    void init();
    void cleanup();

    void fixtureLoadsWithRepairs();
    void fullSaveAndReloadGiveEqualRecords();
    void placeholderIdIsDrawnOnce();
    void newFileIsOwnerOnlyWithHeader();
    void failedSaveIsReportedAndOldFileStays();
    void damagedFileIsCopiedAsideNeverWiped();
    void damagedFileWithoutItsCopyIsLeftAsItIs_data();
    void damagedFileWithoutItsCopyIsLeftAsItIs();
    void strayKeysAreReadUnderTheirNames_data();
    void strayKeysAreReadUnderTheirNames();
    void displayValueIsDroppedNotFatal();
    void handWrittenListsReadWhole();
    void doubtfulValueLeavesAccountOut_data();
    void doubtfulValueLeavesAccountOut();
    void emptyPasswordLetsNobodyIn();
    void editWhileRunningIsInForce_data();
    void editWhileRunningIsInForce();
    void aHeldNameLeavesTheOtherOut_data();
    void aHeldNameLeavesTheOtherOut();
    void olderFileConvertedOnceThenConflict();
    void idNumbering_data();
    void idNumbering();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    UserAccountStore *openStore(bool withFixture);

    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    TestServer m_server;
};

void TestAccountsFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_console.reset(new Console);
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), 1000);
}

void TestAccountsFile::cleanup()
{
    m_store.reset();
    m_console.reset();
}

UserAccountStore *TestAccountsFile::openStore(bool withFixture)
{
    if (withFixture)
        QFile::copy(QStringLiteral(VESK_TEST_DATA "/NtripUserAccounts.ini"), path("NtripUserAccounts.ini"));
    m_store.reset(new UserAccountStore);
    m_store->init(&m_server, m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"),
                  QStringLiteral("ClientTable.txt"));
    return m_store.data();
}

void TestAccountsFile::fixtureLoadsWithRepairs()
{
    UserAccountStore *s = openStore(true);
    QCOMPARE(s->getUserCount(), 5);

    UserAccount *alice = s->getUserAt(s->findUserIndex(QStringLiteral("alice")));
    QVERIFY(alice);
    QCOMPARE(alice->owner, QStringLiteral("CA42"));
    QVERIFY(alice->changed);
    QVERIFY(alice->disabled); // no "disabled" key
    QCOMPARE(alice->password, QStringLiteral("Zq7!Alice-Secret"));
    QCOMPARE(alice->bytesIn, Q_INT64_C(5000000000));
    QCOMPARE(alice->bytesOut, Q_INT64_C(7));
    QCOMPARE(alice->connectionsLifetime, Q_INT64_C(3000000000));
    QCOMPARE(alice->connectedSec, Q_INT64_C(2200000000));
    QCOMPARE(alice->lastUse, QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime));
    QCOMPARE(alice->connectionLimit, 3);

    // The second "bob" is left out, kept in the file marked and named; the
    // first keeps its name, and no other record takes it.
    QCOMPARE(s->getUserAt(s->findUserIndexById(QStringLiteral("UA001002")))->name, QStringLiteral("bob"));
    QVERIFY(!s->findUserById(QStringLiteral("UA001003")));
    QCOMPARE(QSettings(path("NtripUserAccounts.ini"), QSettings::IniFormat).value(QStringLiteral("UA001003/damaged")).toString(),
             QStringLiteral("its name is another account's (bob is held by the account [UA001002] before it in the file)"));
    QCOMPARE(s->file().heldNamesLeftOut(), QStringList{QStringLiteral("[UA001003] bob")});
    QVERIFY(s->userNameExists(QStringLiteral("bob")));
    QVERIFY(s->nameHolder(QStringLiteral("bob"), QStringLiteral("UA001002")).isEmpty());
    QCOMPARE(s->findUserById(QStringLiteral("UA001002"))->emailList, QStringLiteral("1D=N,1W=N,1M=N"));
    QCOMPARE(s->findUserById(QStringLiteral("UA001002"))->connectionLimit, 1);

    // An end-time restriction without an end time counts as expired.
    UserAccount *carol = s->findUserById(QStringLiteral("UA001004"));
    QCOMPARE(carol->endTime, UserAccountStore::baseTime());

    // The old analysis keeps its shape but no password.
    UserAccount *dave = s->findUserById(QStringLiteral("UA001005"));
    QVERIFY(!dave->lastErrMsg.contains(QStringLiteral("Dave-Secre")));
    QVERIFY(dave->lastErrMsg.contains(QStringLiteral("Provided [<font color=red><b>****</b></font>]")));
    QVERIFY(dave->lastErrMsg.contains(QStringLiteral("<b>****</b></font>] (good user, bad password)")));
    QVERIFY(dave->changed);

    // The highest id raised the counter; a new account follows it.
    QCOMPARE(s->lastUserNumber(), 1005);
    QCOMPARE(AppSettings::instance()->getMisc(QStringLiteral("lastUAnum")).toInt(), 1005);

    bool dupeWarning = false, carolNamed = false;
    for (const ConsoleEntry &e : m_console->snapshot()) {
        if (e.level == 2 && e.text.contains(QStringLiteral("[UA001003] (bob)")) && e.text.contains(QStringLiteral("is left out")))
            dupeWarning = true;
        if (e.level == 2 && e.text.contains(QStringLiteral("<b>carol</b>")) && e.text.contains(QStringLiteral("no end time")))
            carolNamed = true;
        QVERIFY2(!e.text.contains(QStringLiteral("Secret")), qPrintable(e.text));
    }
    QVERIFY(dupeWarning);
    QVERIFY(carolNamed);
}

void TestAccountsFile::fullSaveAndReloadGiveEqualRecords()
{
    UserAccountStore *s = openStore(true);
    QVERIFY(s->saveUserFile(true));
    QCOMPARE(modeOf(path("NtripUserAccounts.ini")), kOwnerOnly);
    const QByteArray bytes = readAll(path("NtripUserAccounts.ini"));
    // Counters are plain numbers an operator can read and edit.
    QVERIFY(bytes.contains("\nbytesIn=5000000000\n"));
    QVERIFY(!bytes.contains("@Variant("));
    // Dates are text in UTC.
    QVERIFY2(!bytes.contains("@DateTime("), bytes.constData());
    QVERIFY(QRegularExpression(QStringLiteral("\nlastUse=\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z\n")).match(QString::fromUtf8(bytes)).hasMatch());
    QVERIFY(bytes.contains("created="));
    QVERIFY(!bytes.contains("Zq7!"));
    // The binary form older files hold still reads.
    {
        QSettings older(path("NtripUserAccounts.ini"), QSettings::IniFormat);
        older.setValue(s->getUserAt(0)->id + QStringLiteral("/lastUse"), s->getUserAt(0)->lastUse);
        older.setValue(s->getUserAt(0)->id + QStringLiteral("/lastErrTime"), s->getUserAt(0)->lastErrTime);
    }
    QVERIFY(readAll(path("NtripUserAccounts.ini")).contains("lastUse=@DateTime("));

    Console console2;
    UserAccountStore second;
    second.init(&m_server, &console2, m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    QCOMPARE(second.getUserCount(), s->getUserCount());
    for (int i = 0; i < s->getUserCount(); ++i) {
        const UserAccount *a = s->getUserAt(i);
        const UserAccount *b = second.getUserAt(second.findUserIndexById(a->id));
        QVERIFY2(b, qPrintable(a->id));
        QCOMPARE(b->name, a->name);
        QCOMPARE(b->owner, a->owner);
        QCOMPARE(b->password, a->password);
        QCOMPARE(b->disabled, a->disabled);
        QCOMPARE(b->connectionLimit, a->connectionLimit);
        QCOMPARE(b->connectionsLifetime, a->connectionsLifetime);
        QCOMPARE(b->bytesIn, a->bytesIn);
        QCOMPARE(b->bytesOut, a->bytesOut);
        QCOMPARE(b->connectedSec, a->connectedSec);
        QCOMPARE(b->connectedSecRemaining, a->connectedSecRemaining);
        QCOMPARE(b->lastUse, a->lastUse);
        QCOMPARE(b->lastErrTime, a->lastErrTime);
        QCOMPARE(b->lastErrMsg, a->lastErrMsg);
        QCOMPARE(b->emailList, a->emailList);
        QCOMPARE(b->createTime, a->createTime);
        for (int r = 0; r < 8; ++r)
            QVERIFY(*b->restriction(r) == *a->restriction(r));
    }
}

void TestAccountsFile::placeholderIdIsDrawnOnce()
{
    UserAccountStore *s = openStore(true);
    UserAccount *p = s->getUserAt(s->findUserIndex(QStringLiteral("placeholder")));
    QCOMPARE(p->id, QStringLiteral("UA000000"));
    QVERIFY(s->saveUserFile(true));
    QCOMPARE(p->id, QStringLiteral("UA001006"));
    QVERIFY(s->saveUserFile(true));
    QCOMPARE(p->id, QStringLiteral("UA001006"));
    QCOMPARE(s->lastUserNumber(), 1006);
    QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
    QVERIFY(!file.childGroups().contains(QStringLiteral("UA000000")));
    QCOMPARE(file.value(QStringLiteral("UA001006/orgKey")).toString(), QStringLiteral("UA001006"));
    QCOMPARE(file.value(QStringLiteral("UA001006/name")).toString(), QStringLiteral("placeholder"));
}

void TestAccountsFile::newFileIsOwnerOnlyWithHeader()
{
    UserAccountStore *s = openStore(false);
    QCOMPARE(s->getUserCount(), 0);
    QCOMPARE(modeOf(path("NtripUserAccounts.ini")), kOwnerOnly);
    QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Misc/meta1")).toString(), QStringLiteral("Just a test value to confirm file writes"));
    QVERIFY(file.value(QStringLiteral("Misc/created")).toString().contains(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]+ \\d+ \\d{4} "))));
    const QString log = consoleTranscript(*m_console);
    QVERIFY(log.contains(QStringLiteral("Using new style User file: <b>%1</b>").arg(path("NtripUserAccounts.ini"))));
    QVERIFY(log.contains(QStringLiteral("New Deployment Suggestion")));
}

void TestAccountsFile::failedSaveIsReportedAndOldFileStays()
{
    UserAccountStore *s = openStore(true);
    QVERIFY(s->saveUserFile(true));
    const QByteArray before = readAll(path("NtripUserAccounts.ini"));
    s->getUserAt(0)->name = QStringLiteral("renamed-before-failure");
    s->getUserAt(0)->changed = true;
    {
        // Room for the lock file QSettings writes first, not for the
        // accounts: the accounts file's own last write is the one that fails.
        FileSizeCap cap(1024);
        QVERIFY(before.size() > 2048);
        QVERIFY(!s->saveUserFile(true));
        // An account added or edited meanwhile is in use, but the add and
        // the edit say they failed, never that they were saved.
        auto *added = new UserAccount;
        s->resetAccount(added, true);
        added->name = QStringLiteral("added-on-full-disk");
        added->password = QStringLiteral("Full-disk-1");
        added->storedPassword = toBase64Text(added->password);
        QVERIFY(!s->addUserAccount(added));
        UserAccount working;
        QVERIFY(s->editing().beginEdit(0, &working));
        bool saved = true;
        QVERIFY(s->editing().finishEdit(s->getUserAt(0), working, AccountEditorResults(), &saved));
        QVERIFY(!saved);
    }
    const QString said = consoleTranscript(*m_console);
    QVERIFY2(said.count(QStringLiteral("is in use for now, but it is not in the user accounts file")) == 2,
             qPrintable(said));
    QVERIFY(!said.contains(QStringLiteral("added-on-full-disk</b> has been added")));
    QVERIFY(!said.contains(QStringLiteral("has been edited and saved")));
    QCOMPARE(readAll(path("NtripUserAccounts.ini")), before);
    QCOMPARE(modeOf(path("NtripUserAccounts.ini")), kOwnerOnly);
    QVERIFY(!s->lastWriteError().isEmpty());
    bool reported = false;
    for (const ConsoleEntry &e : m_console->snapshot())
        reported = reported || (e.level == 2 && e.text.contains(QStringLiteral("Unable to write the user accounts file")));
    QVERIFY(reported);
    QVERIFY(s->getUserAt(0)->changed); // still to be written

    // The next save, with room again, succeeds and says so.
    QVERIFY(s->saveUserFile(false));
    QVERIFY(readAll(path("NtripUserAccounts.ini")).contains("renamed-before-failure"));
}

void TestAccountsFile::damagedFileIsCopiedAsideNeverWiped()
{
    QByteArray bytes = readAll(QStringLiteral(VESK_TEST_DATA "/NtripUserAccounts.ini"));
    bytes.replace("[UA001002]", "[UA001002");
    writeFile(path("NtripUserAccounts.ini"), bytes);
    UserAccountStore *s = openStore(false);

    const QStringList copies = QDir(m_dir->path()).entryList({QStringLiteral("NtripUserAccounts.ini.bad-*")});
    QCOMPARE(copies.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^NtripUserAccounts\\.ini\\.bad-\\d{8}_\\d{6}$")).match(copies.first()).hasMatch());
    QCOMPARE(readAll(path(copies.first())), bytes);
    QCOMPARE(modeOf(path(copies.first())), kOwnerOnly);
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("could not be read completely")));

    // What could be read is kept, in memory and on disk.
    QVERIFY(s->findUserIndex(QStringLiteral("alice")) >= 0);
    QVERIFY(s->getUserCount() >= 5);
    QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
    QCOMPARE(file.status(), QSettings::NoError);
    QCOMPARE(file.value(QStringLiteral("UA001001/name")).toString(), QStringLiteral("alice"));
    QCOMPARE(modeOf(path("NtripUserAccounts.ini")), kOwnerOnly);
}

void TestAccountsFile::damagedFileWithoutItsCopyIsLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("tag");
    QTest::newRow("does not parse") << QByteArray("[UA001002]") << QByteArray("[UA001002") << "bad";
    // Cut inside the last group's last value, which still reads: the
    // account is served as read.
    QTest::newRow("cut") << QByteArray("\n") << QByteArray() << "cut";
}

void TestAccountsFile::damagedFileWithoutItsCopyIsLeftAsItIs()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, tag);
    QByteArray bytes = readAll(QStringLiteral(VESK_TEST_DATA "/NtripUserAccounts.ini"));
    if (to.isEmpty())
        bytes = bytes.trimmed().chopped(2);
    else
        bytes.replace(from, to);
    writeFile(path("NtripUserAccounts.ini"), bytes);
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    Clock::setInstance(&clock);
    const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
    BlockedCopies blocked(path("NtripUserAccounts.ini"), {QStringLiteral("bad"), QStringLiteral("cut")});
    QCOMPARE(blocked.count(), 2);

    // Without its copy the file is not written over, not even to mark a
    // group, and the operator is told.
    UserAccountStore *s = openStore(false);
    QVERIFY(s->findUserIndex(QStringLiteral("alice")) >= 0);
    QCOMPARE(readAll(path("NtripUserAccounts.ini")), bytes);
    QVERIFY2(consoleTranscript(*m_console).contains(QStringLiteral("so it is left as it is")),
             qPrintable(consoleTranscript(*m_console)));
    s->getUserAt(0)->changed = true;
    QVERIFY(!s->saveUserFile(false));
    QVERIFY(!s->saveUserFile(true));
    QCOMPARE(readAll(path("NtripUserAccounts.ini")), bytes);
    QVERIFY(s->lastWriteError().contains(QStringLiteral("until a copy of it can be made")));

    // Once a copy can be made, it is made first, then the file is written.
    blocked.release();
    QVERIFY(s->saveUserFile(false));
    const QStringList copies = QDir(m_dir->path()).entryList({QStringLiteral("NtripUserAccounts.ini.") + tag + "-*"});
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readAll(path(copies.first())), bytes);
    QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
    QCOMPARE(file.status(), QSettings::NoError);
    QCOMPARE(file.value(QStringLiteral("UA001001/name")).toString(), QStringLiteral("alice"));
    if (tag == QLatin1String("cut")) {
        QVERIFY(s->findUserIndex(QStringLiteral("dave")) >= 0);
        QVERIFY(!file.contains(QStringLiteral("UA001005/damaged")));
        QVERIFY(readAll(path("NtripUserAccounts.ini")).endsWith('\n'));
    }
}

void TestAccountsFile::strayKeysAreReadUnderTheirNames_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<bool>("copyBlocked");
    const QVector<QPair<const char *, QByteArray>> shapes {
        {"group line ending in a slash", "[UA001002/]\norgKey=UA001002\nname=ann\npassword=YW5uLXB3\ndisabled=false\n"},
        {"keys starting with a slash", "[UA001002]\n\\orgKey=UA001002\n\\name=ann\n\\password=YW5uLXB3\n\\disabled=false\n"},
        {"keys ending in a slash", "[UA001002]\norgKey/=UA001002\nname/=ann\npassword/=YW5uLXB3\ndisabled/=false\n"},
        {"one key of a whole group", "[UA001002]\norgKey=UA001002\nname=ann\npassword=YW5uLXB3\n\\disabled=false\n"},
        {"lines that mean nothing", "[UA001002]\norgKey=UA001002\nname=ann\n=orphan\na//b=\npassword=YW5uLXB3\ndisabled=false\n"},
    };
    for (const auto &shape : shapes) {
        QTest::newRow(shape.first) << shape.second << false;
        QTest::newRow(QByteArray(shape.first) + ", no copy") << shape.second << true;
    }
}

// A group written by hand with a stray slash holds its values under keys no
// read reaches ("[UA001002/]" then "name=" is "UA001002//name"): once the
// file is kept in a copy, they are read under the names without the stray
// slash, and lines that mean nothing ("=orphan") are left out, so the
// account is served as written. Until that copy can be made, the file is
// left as it is and the group is left out, its values kept under those
// names in the group marked when the file is first written.
void TestAccountsFile::strayKeysAreReadUnderTheirNames()
{
    QFETCH(QByteArray, group);
    QFETCH(bool, copyBlocked);
    const QByteArray original = "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\ndisabled=false\n\n" + group;
    writeFile(path("NtripUserAccounts.ini"), original);
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    Clock::setInstance(&clock);
    const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
    BlockedCopies blocked(path("NtripUserAccounts.ini"), copyBlocked ? QStringList{QStringLiteral("damaged")} : QStringList());
    const auto copies = [&] { return QDir(m_dir->path()).entryList({QStringLiteral("NtripUserAccounts.ini.damaged-*")}, QDir::Files); };

    UserAccountStore *s = openStore(false);
    QString console = consoleTranscript(*m_console);
    QCOMPARE(s->findUserIndex(QStringLiteral("ann")) >= 0, !copyBlocked);
    QCOMPARE(console.contains(QStringLiteral("The account group [UA001002] (ann)")), copyBlocked);
    if (copyBlocked) {
        // Nothing is written over the file until its copy is made.
        QVERIFY2(console.contains(QStringLiteral("so it is left as it is")), qPrintable(console));
        QCOMPARE(readAll(path("NtripUserAccounts.ini")), original);
        QVERIFY(!s->saveUserFile(true));
        QCOMPARE(readAll(path("NtripUserAccounts.ini")), original);
        blocked.release();
        QVERIFY(s->saveUserFile(false));
        console = consoleTranscript(*m_console);
    }
    QCOMPARE(copies().size(), 1);
    QCOMPARE(readAll(path(copies().first())), original);
    QCOMPARE(modeOf(path(copies().first())), kOwnerOnly);
    QVERIFY2(console.contains(copies().first()), qPrintable(console));
    // A key no account has ("a//b") is not said to be read: it is named
    // with the line without a key name as left out.
    if (group.contains("a//b") && !copyBlocked) {
        const int leftOut = console.indexOf(QStringLiteral("Left out as meaning nothing"));
        QVERIFY2(leftOut >= 0 && console.indexOf(QStringLiteral("UA001002/a//b"), leftOut) > 0
                     && console.indexOf(QStringLiteral("UA001002/ (a line without a key name)"), leftOut) > 0,
                 qPrintable(console));
        QVERIFY2(!console.contains(QStringLiteral("UA001002/a/b")), qPrintable(console));
    }

    // The values stay readable through full saves and a restart, and the
    // file holds no key the store has no use for, but in a group kept as
    // it was read.
    for (int round = 0; round < 2; ++round) {
        QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
        for (const QString &key : file.allKeys())
            QVERIFY2(isReachableSettingsKey(key) && (copyBlocked || UserAccountFile::isAccountKey(key)), qPrintable(key));
        QCOMPARE(file.value(QStringLiteral("UA001002/name")).toString(), QStringLiteral("ann"));
        QCOMPARE(file.value(QStringLiteral("UA001002/password")).toString(), QStringLiteral("YW5uLXB3"));
        QCOMPARE(file.value(QStringLiteral("UA001002/orgKey")).toString(), QStringLiteral("UA001002"));
        QCOMPARE(file.value(QStringLiteral("UA001002/disabled")).toString(), QStringLiteral("false"));
        QCOMPARE(file.contains(QStringLiteral("UA001002/damaged")), copyBlocked);
        QVERIFY(!file.contains(QStringLiteral("UA001002")));
        QCOMPARE(file.value(QStringLiteral("UA001001/name")).toString(), QStringLiteral("rover"));
        QVERIFY(s->saveUserFile(true));
        s = openStore(false);
        QCOMPARE(s->findUserIndex(QStringLiteral("ann")) >= 0, !copyBlocked);
        QCOMPARE(s->findUserIndex(QStringLiteral("rover")) >= 0, true);
    }
    QCOMPARE(copies().size(), 1);
}

void TestAccountsFile::handWrittenListsReadWhole()
{
    // Without quotes the settings reader splits a value at its commas.
    writeFile(path("NtripUserAccounts.ini"),
              "[UA001001]\norgKey=UA001001\nname=ann\npassword=YW5u\ndisabled=false\n"
              "byIP\\mode=3\nbyIP\\allow=10.0.0.1,10.0.0.2\nbyIP\\prevent=10.9.9.9,10.9.9.8\n"
              "byUse\\mode=1\nbyUse\\details=timeP=3600,timeU=600,autoRandE=0,emailOnAdd=0,emailOnPast=1,"
              "emailAt20=1,emailAt50=0,persistUntilD=0\n");
    UserAccountStore *s = openStore(false);
    UserAccount *ann = s->findUserById(QStringLiteral("UA001001"));
    QVERIFY(ann);
    QCOMPARE(ann->byIP.allow, QStringLiteral("10.0.0.1,10.0.0.2"));
    QCOMPARE(ann->byIP.prevent, QStringLiteral("10.9.9.9,10.9.9.8"));
    QCOMPARE(ann->connectedSecRemaining, Q_INT64_C(3000));

    // Written without its dates, the account's creation and last edit are
    // unknown, and a save keeps them so instead of writing a made-up date;
    // so are its last use and last error, which never happened.
    QVERIFY(!ann->createTime.isValid() && !ann->lastEditTime.isValid());
    QVERIFY(s->saveUserFile(true));
    const QByteArray saved = readAll(path("NtripUserAccounts.ini"));
    QVERIFY2(!saved.contains("createTime") && !saved.contains("lastEditTime") && !saved.contains("lastUse")
                 && !saved.contains("lastErrTime") && !saved.contains("2000-01-01"),
             saved.constData());
}

void TestAccountsFile::doubtfulValueLeavesAccountOut_data()
{
    // Kinds of value that do not read with certainty, on keys the store
    // knows as guards and on keys it does not: each leaves the account out.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("named");
    QTest::newRow("number that is none") << QByteArray("byIP\\mode=1x\nbyIP\\allow=10.0.0.9\n") << "byIP/mode";
    QTest::newRow("guard given twice") << QByteArray("byIP\\mode=1\nbyIP\\allow=10.0.0.9\nbyIP\\mode=0\n")
                                       << "byIP/mode";
    QTest::newRow("switch that is none") << QByteArray("disabled=nein\n") << "disabled";
    QTest::newRow("list where one value belongs") << QByteArray("lastMountPt=A, B\n") << "lastMountPt";
    QTest::newRow("other key given twice") << QByteArray("nmeaCnt=1\nnmeaCnt=2\n") << "nmeaCnt";
    QTest::newRow("count that is none") << QByteArray("bytesOut=lots\n") << "bytesOut";
    QTest::newRow("date that is none") << QByteArray("lastUse=soon\n") << "lastUse";
    QTest::newRow("empty number") << QByteArray("byAgent\\mode=\n") << "byAgent/mode";
    QTest::newRow("mode out of its bits") << QByteArray("byIP\\mode=-4\nbyIP\\prevent=10.0.0.9\n") << "byIP/mode";
}

void TestAccountsFile::doubtfulValueLeavesAccountOut()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, named);
    // ann's password is "ann"; bob is whole and stays in.
    const QByteArray text = "[UA001001]\norgKey=UA001001\nname=ann\npassword=YW5u\ndisabled=false\n" + lines
        + "\n[UA001002]\norgKey=UA001002\nname=bob\npassword=Ym9i\ndisabled=false\n";
    writeFile(path("NtripUserAccounts.ini"), text);
    for (int start = 0; start < 2; ++start) {
        UserAccountStore *s = openStore(false);
        QVERIFY2(!s->findUserById(QStringLiteral("UA001001")), qPrintable(QStringLiteral("start %1").arg(start)));
        QVERIFY(!s->login().checkCredentials(QStringLiteral("ann"), QStringLiteral("ann")));
        QVERIFY(s->login().checkCredentials(QStringLiteral("bob"), QStringLiteral("bob")));
        // Named in the file's mark, and written back with what it held.
        QSettings file(path("NtripUserAccounts.ini"), QSettings::IniFormat);
        QVERIFY2(file.value(QStringLiteral("UA001001/damaged")).toString().contains(named),
                 qPrintable(file.value(QStringLiteral("UA001001/damaged")).toString()));
        // At the second start the mark alone would keep it out: without it
        // the values written back still do.
        file.remove(QStringLiteral("UA001001/damaged"));
        file.sync();
        m_store.reset();
    }
}

void TestAccountsFile::emptyPasswordLetsNobodyIn()
{
    writeFile(path("NtripUserAccounts.ini"),
              "[UA001001]\norgKey=UA001001\nname=ann\npassword=\ndisabled=false\nconnectionLimit=3\n");
    UserAccountStore *s = openStore(false);
    // Kept, so that the operator can give it a password, but no way in
    // takes it: the rover login (NTRIP 1 and 2 alike), the credential
    // check of the web and service paths, and the booking of a connection.
    QVERIFY(s->findUserById(QStringLiteral("UA001001")));
    MountPt rover;
    rover.setUserName(QStringLiteral("ann"));
    rover.setPassword(QString());
    rover.setIpAddress(QStringLiteral("127.0.0.1"));
    QVERIFY(!s->login().wouldServe(rover, QStringLiteral("NTRIP probe")));
    QVERIFY(!s->login().checkCredentials(QStringLiteral("ann"), QString()));
    QVERIFY(s->isWrongPassword(QStringLiteral("ann"), QString()));
}

// An account left out keeps its name from any other record of the file, and
// from every door that makes accounts; one left out for a name another
// holds keeps none from it. Both stay in the file, across a restart.
void TestAccountsFile::aHeldNameLeavesTheOtherOut_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<QStringList>("inUse");
    const QByteArray lefty = "name=lefty\npassword=bGVmdHktcHc=\ndisabled=false\n";
    QTest::newRow("revoked before") << QByteArray(lefty + "damaged=revoked\n") << lefty << QStringList{"ann"};
    QTest::newRow("revoked after") << lefty << QByteArray(lefty + "damaged=revoked\n") << QStringList{"ann"};
    QTest::newRow("left out for the name")
        << lefty << QByteArray(lefty + "damaged=its name is another account's (lefty is held by the account [UA001002])\n")
        << QStringList{"ann", "lefty"};
}

void TestAccountsFile::aHeldNameLeavesTheOtherOut()
{
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QFETCH(QStringList, inUse);
    const QByteArray file = "[UA001001]\norgKey=UA001001\nname=ann\npassword=YW5uLXB3\ndisabled=false\n\n"
                            "[UA001002]\norgKey=UA001002\n" + second + "\n[UA001003]\norgKey=UA001003\n" + third;
    writeFile(path("NtripUserAccounts.ini"), file);
    for (int start = 0; start < 2; ++start) {
        UserAccountStore *s = openStore(false);
        QCOMPARE(s->getUserNames(), inUse);
        QSettings f(path("NtripUserAccounts.ini"), QSettings::IniFormat);
        QCOMPARE(f.childGroups().filter(QStringLiteral("UA")), QStringList({"UA001001", "UA001002", "UA001003"}));
        QCOMPARE(f.value(QStringLiteral("UA001002/name")).toString(), QStringLiteral("lefty"));
        QCOMPARE(f.value(QStringLiteral("UA001003/name")).toString(), QStringLiteral("lefty"));
        // Every door asks the store: the name is not free.
        QVERIFY(s->userNameExists(QStringLiteral("lefty")));
        QVERIFY2(s->nameHolder(QStringLiteral("lefty")).contains(inUse.contains("lefty") ? "UA001002" : "left out"),
                 qPrintable(s->nameHolder(QStringLiteral("lefty"))));
        QVERIFY(!s->userNameExists(QStringLiteral("free")));
        QVERIFY(s->saveUserFile(true));
    }
}

// An edit made by hand while the caster runs is in force from the next
// write on, as the same edit made while it is stopped, and after a restart;
// the caster's own change since its last write (the counters it counted, a
// form's change of a record) is applied to the file as edited.
void TestAccountsFile::editWhileRunningIsInForce_data()
{
    // The edit: `key` of group `group` set to `value`; without a key, the
    // group removed, or added as `value` when the file lacks it.
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    // "name:password" pairs that log in, and that do not, after the edit.
    QTest::addColumn<QStringList>("in");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<qint64>("cyBytesOut");

    const QStringList others = {"bob:bob-pw", "cy:cy-pw"};
    QTest::newRow("password changed") << "UA001001" << "password" << QByteArray("YW5uLW5ldw==")
                                      << (QStringList{"ann:ann-new"} + others) << QStringList{"ann:ann-pw"}
                                      << qint64(1500);
    QTest::newRow("password emptied") << "UA001001" << "password" << QByteArray() << others
                                      << QStringList{"ann:ann-pw"} << qint64(1500);
    QTest::newRow("disabled") << "UA001002" << "disabled" << QByteArray("true") << QStringList{"ann:ann-pw", "cy:cy-pw"}
                              << QStringList{"bob:bob-pw"} << qint64(1500);
    QTest::newRow("removed") << "UA001002" << QString() << QByteArray() << QStringList{"ann:ann-pw", "cy:cy-pw"}
                             << QStringList{"bob:bob-pw"} << qint64(1500);
    QTest::newRow("added") << "UA001004" << QString()
                           << QByteArray("[UA001004]\norgKey=UA001004\nname=dee\npassword=ZGVlLXB3\ndisabled=false\n"
                                         "connectionLimit=3\n")
                           << (QStringList{"ann:ann-pw", "dee:dee-pw"} + others) << QStringList() << qint64(1500);
    // The same record edited by hand and by the caster: each keeps its own.
    QTest::newRow("edited record counted") << "UA001003" << "password" << QByteArray("Y3ktbmV3")
                                           << QStringList{"ann:ann-pw", "bob:bob-pw", "cy:cy-new"}
                                           << QStringList{"cy:cy-pw"} << qint64(1500);
    QTest::newRow("counter reset by hand") << "UA001003" << "bytesOut" << QByteArray("0")
                                           << (QStringList{"ann:ann-pw"} + others) << QStringList() << qint64(500);
}

void TestAccountsFile::editWhileRunningIsInForce()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, in);
    QFETCH(QStringList, out);
    QFETCH(qint64, cyBytesOut);
    const QByteArray whole = "[UA001001]\norgKey=UA001001\nname=ann\npassword=YW5uLXB3\ndisabled=false\n"
                             "connectionLimit=3\nbytesOut=0\n\n[UA001002]\norgKey=UA001002\nname=bob\n"
                             "password=Ym9iLXB3\ndisabled=false\nconnectionLimit=3\nbytesOut=0\n\n[UA001003]\n"
                             "orgKey=UA001003\nname=cy\npassword=Y3ktcHc=\ndisabled=false\nconnectionLimit=3\n"
                             "bytesOut=1000\n";
    writeFile(path("NtripUserAccounts.ini"), whole);
    UserAccountStore *s = openStore(false);
    QVERIFY(s->saveUserFile(true));
    // The run counts bytes and a form changes cy's limit, not written yet.
    UserAccount *cy = s->findUserById(QStringLiteral("UA001003"));
    QVERIFY(cy);
    cy->bytesOut += 500;
    cy->connectionLimit = 7;
    cy->changed = true;

    QFile f(path("NtripUserAccounts.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray edited = f.readAll();
    f.close();
    edited = editedIniGroup(edited, group.toLatin1(), key.toLatin1(), value);
    writeFile(path("NtripUserAccounts.ini"), edited);

    // The account's credentials hold and it is not disabled.
    const auto letIn = [&](const QString &pair) {
        const QStringList p = pair.split(QLatin1Char(':'));
        const UserAccount *a = s->getUserAt(s->findUserIndex(p.at(0)));
        return s->login().checkCredentials(p.at(0), p.at(1)) && a && !a->disabled;
    };
    const auto check = [&](const char *when) {
        for (const QString &pair : in)
            QVERIFY2(letIn(pair), qPrintable(pair + " is refused " + when));
        for (const QString &pair : out)
            QVERIFY2(!letIn(pair), qPrintable(pair + " is let in " + when));
        UserAccount *a = s->findUserById(QStringLiteral("UA001003"));
        QVERIFY(a);
        QCOMPARE(a->bytesOut, cyBytesOut);
        QCOMPARE(a->connectionLimit, 7);
    };
    // The five-minute save writes the changed records only.
    s->updateUserDetails();
    check("after the next write");
    m_store.reset();
    s = openStore(false);
    check("after a restart");
}

void TestAccountsFile::displayValueIsDroppedNotFatal()
{
    // Found by fuzzing: a damaged file whose value reads as a stored bitmap
    // aborted a caster without a display while it opened the file.
    const QByteArray bytes = readAll(QStringLiteral(VESK_TEST_DATA "/display_value_accounts.ini"));
    writeFile(path("NtripUserAccounts.ini"), bytes);
    openStore(false);

    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("value(s) of a display type, which were dropped")));
    const QStringList copies = QDir(m_dir->path()).entryList({QStringLiteral("NtripUserAccounts.ini.bad-*")});
    QVERIFY(!copies.isEmpty());
    QCOMPARE(readAll(path(copies.first())), bytes);
    QCOMPARE(modeOf(path(copies.first())), kOwnerOnly);
    QVERIFY(!readAll(path("NtripUserAccounts.ini")).contains("@Variant(\\0\\0\\0\\xI"));
}

void TestAccountsFile::olderFileConvertedOnceThenConflict()
{
    QFile::copy(QStringLiteral(VESK_TEST_DATA "/ClientTable.txt"), path("ClientTable.txt"));
    UserAccountStore *s = openStore(false);
    QCOMPARE(s->getUserCount(), 3);
    QCOMPARE(s->getUserIdAt(0), QStringLiteral("UA001001"));
    QCOMPARE(s->getUserIdAt(1), QStringLiteral("UA001002"));
    QCOMPARE(s->getUserIdAt(2), QStringLiteral("UA001003"));
    const UserAccount *alice = s->getUserAt(0);
    QCOMPARE(alice->name, QStringLiteral("alice"));
    QCOMPARE(alice->password, QStringLiteral("alicepw"));
    QCOMPARE(alice->storedPassword, QStringLiteral("YWxpY2Vwdw=="));
    QCOMPARE(alice->connectionLimit, 3);
    QCOMPARE(alice->createRev, QStringLiteral("Jan 1 2018   2.1"));
    const UserAccount *bob = s->getUserAt(1);
    QCOMPARE(bob->connectionLimit, 0);
    QCOMPARE(bob->createTime, UserAccountStore::baseTime());
    QVERIFY(!QFile::exists(path("ClientTable.txt")));
    QVERIFY(QFile::exists(path("old_ClientTable.txt")));
    QCOMPARE(modeOf(path("old_ClientTable.txt")), kOwnerOnly);
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("Minor error; unable to translate user creation time for <b>alice</b>")));

    // A later start that finds both files sets the older one aside.
    m_store.reset();
    QFile::copy(QStringLiteral(VESK_TEST_DATA "/ClientTable.txt"), path("ClientTable.txt"));
    s = openStore(false);
    QCOMPARE(s->getUserCount(), 3);
    QVERIFY(QFile::exists(path("conflict_ClientTable.txt")));
    QVERIFY(!QFile::exists(path("ClientTable.txt")));
    QCOMPARE(modeOf(path("conflict_ClientTable.txt")), kOwnerOnly);
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("An older (outdated) user file was found")));
}

void TestAccountsFile::idNumbering_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("next");
    QTest::newRow("first") << 1000 << "UA001001";
    QTest::newRow("seven digits") << 999999 << "UA1000000";
}

void TestAccountsFile::idNumbering()
{
    QFETCH(int, last);
    QFETCH(QString, next);
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), last);
    UserAccountStore *s = openStore(false);
    QCOMPARE(s->nextUserId(), next);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAccountsFile)
#include "tst_accountsfile.moc"
