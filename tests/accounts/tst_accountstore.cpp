// The store's options in the application settings, its look-ups with their
// index checks and reminder marks, and the store side of the account editor.
#include "support/accountsfixture.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QTcpServer>
#include "common/testkit.h"
#include <QtTest>

namespace {
// Both accounts from add(), the test client's login and the created account share this password,
// and the mail test searches the message body for it.
const QString kStorePw = QStringLiteral("Zq7!Store-Secret");

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every test
// starts with a new store holding two accounts: alpha at index 0 and beta at index 1. The tests
// address accounts by these indexes, so the order of the add() calls in init() matters.
class TestAccountStore : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first init(), so the data folder is established before any test
    // touches the shared AppSettings instance.
    void initTestCase() { establishTestDataFolder(&m_home); }
    void init();
    void cleanup();

    void optionsSavedToMisc();
    void reminderMarks();
    void reminders_data();
    void reminders();
    void lookUpsCheckTheirArguments();
    void releaseOwnerAndRemoval();
    void editDisablingClosesLiveConnections();
    void editMailsTheOwnerWithoutPassword();
    void cancelledEditLeavesTheFile();
    void createdAccountGetsAFreeId();
    void createdAccountWithTakenIdsIsRefused();

private:
    UserAccount *add(const QString &name);

    // Lives as long as the test object, while m_dir is replaced for each test and holds that
    // test's account file.
    QTemporaryDir m_home;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    // Members are destroyed in reverse order, which would take the server away before the store
    // that points to it. cleanup() has already emptied m_store by then.
    QScopedPointer<TestServer> m_server;
};

// Builds an account, hands it to the store by pointer and returns the same pointer, so a caller
// can still adjust the stored record, as init() does with beta's owner.
UserAccount *TestAccountStore::add(const QString &name)
{
    auto *a = new UserAccount;
    // With true the account takes the next number and the counter moves on: from 1000, alpha
    // becomes UA001001 and beta UA001002. With false the counter stays where it is.
    m_store->resetAccount(a, true);
    a->name = name;
    a->password = kStorePw;
    // The same secret as Base64 text; the two password fields have to be set together to agree.
    a->storedPassword = toBase64Text(kStorePw);
    a->emailList = UserAccountStore::defaultEmailFlags();
    m_store->addUserAccount(a);
    return a;
}

void TestAccountStore::init()
{
    // The counter lives in the application settings and outlasts a store, so it is put back before
    // each new store. Without this the ids expected below would depend on which tests ran earlier.
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), 1000);
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_server.reset(new TestServer);
    // beta's owner record; the mail test expects its message to go to the e-mail address given
    // here.
    m_server->customerStore.customers.insert(QStringLiteral("CA000042"),
                                             {QStringLiteral("CA000042"), QStringLiteral("Cora"),
                                              QStringLiteral("Cora Customer"), QStringLiteral("cora@example.org")});
    m_store.reset(new UserAccountStore);
    // The store gets plain pointers to the server and the console, so both must exist before this
    // call and outlive the store.
    m_store->init(m_server.data(), m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"))->owner = QStringLiteral("CA000042");
}

void TestAccountStore::cleanup()
{
    // The store goes first because it was given a pointer to the console. The server and the
    // folder stay until the next init() replaces them.
    m_store.reset();
    m_console.reset();
}

void TestAccountStore::optionsSavedToMisc()
{
    UserAccountOptions o = m_store->options();
    o.anonymousUser = false;
    o.em1week = false;
    o.defaultUseTimeSec = 36000;
    m_store->setOptions(o);
    m_store->saveOptions();
    AppSettings *s = AppSettings::instance();
    // Pending values must reach the disk before the file is read as plain text below.
    s->sync();
    QCOMPARE(s->getMisc(QStringLiteral("anonymousUser")).toBool(), false);
    QCOMPARE(s->getMisc(QStringLiteral("em1week")).toBool(), false);
    QCOMPARE(s->getMisc(QStringLiteral("em1day")).toBool(), true);
    QCOMPARE(s->getMisc(QStringLiteral("specialUser")).toBool(), true);
    QCOMPARE(s->getMisc(QStringLiteral("specialUserPassword")).toString(), QStringLiteral("quxlim8765"));
    QVERIFY(readAll(s->fileName()).contains("defaultUseTimeSec=36000\n"));

    // A fresh store reads them back; the require-e-mail option needs an open caster.
    o.anonymousUserNeedsEmail = true;
    m_store->setOptions(o);
    m_store->saveOptions();
    UserAccountStore other;
    other.loadOptions();
    QCOMPARE(other.isAnonymousAllowed(), false);
    QCOMPARE(other.isEmailRequiredForAnonymous(), false);
    QCOMPARE(other.em1week(), false);
    // Its save writes back the switch as read, not the closed caster's off.
    other.saveOptions();
    s->sync();
    QCOMPARE(s->getMisc(QStringLiteral("anonymousUserNeedsEmail")).toBool(), true);
    // The settings outlive this store, so anonymous access is switched on again for whatever reads
    // them next.
    o.anonymousUser = true;
    m_store->setOptions(o);
    m_store->saveOptions();
}

// A mark call returns true only if it turned an N into a Y, and only then is the account flagged
// as changed. Marking the day again gives false; marking the week turns 1W=N into 1W=Y and gives
// true.
void TestAccountStore::reminderMarks()
{
    UserAccount *a = m_store->getUserAt(0);
    a->emailList = QStringLiteral("1D=Y,1W=N,1M=N");
    a->changed = false;
    QVERIFY(!m_store->markOneDaySent(0));
    QVERIFY(!a->changed);
    QVERIFY(m_store->markOneWeekSent(0));
    QCOMPARE(a->emailList, QStringLiteral("1D=Y,1W=Y,1M=N"));
    QVERIFY(a->changed);
    QVERIFY(m_store->markOneMonthSent(0));
    QCOMPARE(a->emailList, QStringLiteral("1D=Y,1W=Y,1M=Y"));
    // With two accounts, 5 and -1 are both out of range and give false instead of touching a
    // record.
    QVERIFY(!m_store->markOneMonthSent(5));
    QVERIFY(!m_store->markOneDaySent(-1));
}

void TestAccountStore::reminders_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("day");
    QTest::addColumn<bool>("week");
    QTest::addColumn<bool>("month");
    QTest::addColumn<bool>("any");
    QTest::newRow("day sent") << "1D=Y,1W=N,1M=N" << true << false << false << true;
    QTest::newRow("week sent") << "1D=N,1W=Y,1M=N" << false << true << false << true;
    QTest::newRow("none sent") << "1D=N,1W=N,1M=N" << false << false << false << false;
}

// Y in the list makes the matching query true, and remindsAny() is true as soon as one of them is.
void TestAccountStore::reminders()
{
    QFETCH(QString, list);
    QFETCH(bool, day);
    QFETCH(bool, week);
    QFETCH(bool, month);
    QFETCH(bool, any);
    m_store->getUserAt(0)->emailList = list;
    QCOMPARE(m_store->remindsOneDay(0), day);
    QCOMPARE(m_store->remindsOneWeek(0), week);
    QCOMPARE(m_store->remindsOneMonth(0), month);
    QCOMPARE(m_store->remindsAny(0), any);
}

void TestAccountStore::lookUpsCheckTheirArguments()
{
    // UA000000 counts as no account: the look-up gives -1 even though a stored record now carries
    // that id.
    m_store->getUserAt(0)->id = QStringLiteral("UA000000");
    QCOMPARE(m_store->findUserIndexById(QStringLiteral("UA000000")), -1);
    QVERIFY(!m_store->findUserById(QString()));
    QCOMPARE(m_store->findUserIndexById(m_store->getUserIdAt(1)), 1);
    QCOMPARE(m_store->getOwnerOfUser(QStringLiteral("nobody")), QString());
    // The result keeps the order of the names asked for and holds an empty entry for an unknown
    // one, so both lists line up by index.
    QCOMPARE(m_store->ownersOfUsers({QStringLiteral("beta"), QStringLiteral("nobody"), QStringLiteral("alpha")}),
             QStringList({QStringLiteral("CA000042"), QString(), QStringLiteral("CA000000")}));
    // One below the range, the first index past two accounts, and one far beyond.
    for (int bad : {-1, 2, 1000}) {
        QVERIFY(!m_store->getUserAt(bad));
        QCOMPARE(m_store->getUserNameAt(bad), QString());
        QCOMPARE(m_store->getOwnerAt(bad), QString());
        QVERIFY(!m_store->hasEndTimeRestriction(bad));
        QVERIFY(!m_store->remindsAny(bad));
        QCOMPARE(m_store->activeCountAt(bad), -1);
        QVERIFY(m_store->accounting().activeMountPointNames(bad).isEmpty());
        // Returns nothing to compare; the call just has to survive a bad index.
        m_store->markChanged(bad);
    }
    QStringList names;
    // The result is false when a name was found: ALP is part of alpha if case is ignored. The
    // whole-name check below gives true, as no account is called just alp.
    QVERIFY(!m_store->namesContaining(QStringLiteral("ALP"), &names));
    QCOMPARE(names, QStringList{QStringLiteral("alpha")});
    QVERIFY(m_store->namesEqualIgnoringCase(QStringLiteral("alp"), &names));
    QVERIFY(UserAccountLogin::isZeroLLH(LLH{}));
    QVERIFY(!UserAccountLogin::isZeroLLH(LLH{0, 0, 1}));
}

void TestAccountStore::releaseOwnerAndRemoval()
{
    m_store->releaseOwner(QStringLiteral("CA000042"));
    QCOMPARE(m_store->getOwnerAt(1), QStringLiteral("CA000000"));
    const QString id = m_store->getUserIdAt(0);
    // Pointer and id are fetched before the removal, since beta moves to index 0 afterwards.
    UserAccount *kept = m_store->getUserAt(0);
    m_store->removeAccountAt(7);
    QCOMPARE(m_store->getUserCount(), 2);
    m_store->removeAccountByName(QStringLiteral("alpha"));
    QCOMPARE(m_store->getUserCount(), 1);
    // The removed record stays readable for the rest of the caller's step.
    QCOMPARE(kept->name, QStringLiteral("alpha"));
    // Each account is a group named by its id, so a missing group shows that the removal reached
    // the file.
    QSettings file(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    QVERIFY(!file.childGroups().contains(id));
}

void TestAccountStore::editDisablingClosesLiveConnections()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    auto *socket = new QSslSocket;
    // The listener never has to accept: the system completes the connection from its backlog,
    // which is enough for a live socket.
    socket->connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(socket->waitForConnected(5000));
    QScopedPointer<aClient> c(makeClient(m_store.data(), QStringLiteral("alpha"), kStorePw));
    c->setSocket(socket);
    m_store->getUserAt(0)->connectionLimit = 3;
    QCOMPARE(m_store->addConnection(c.data()), 1);

    UserAccount working;
    // beginEdit() fills the working copy and marks the stored record as being edited. finishEdit()
    // writes the copy back into that same record and clears the mark, so pointers to the account
    // stay valid.
    QVERIFY(m_store->editing().beginEdit(0, &working));
    QVERIFY(m_store->getUserAt(0)->beingEdited);
    working.disabled = true;
    AccountEditorResults r;
    r.disconnectActiveUsers = true;
    UserAccount *stored = m_store->editing().finishEdit(m_store->getUserAt(0), working, r);
    QCOMPARE(stored, m_store->getUserAt(0));
    QVERIFY(stored->disabled);
    QVERIFY(!stored->beingEdited);
    // No event loop runs between finishEdit() and this check, so the socket must already be closed
    // when the call returns.
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server->aborted, QStringList{QStringLiteral("alpha")});
    QCOMPARE(stored->activeConnections.size(), 1); // run-time state kept
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("The user account <b>alpha</b> has been edited and saved.")));
    QSettings file(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    QCOMPARE(file.value(stored->id + QStringLiteral("/disabled")).toBool(), true);
}

void TestAccountStore::editMailsTheOwnerWithoutPassword()
{
    UserAccount working;
    QVERIFY(m_store->editing().beginEdit(1, &working));
    working.connectionLimit = 4;
    AccountEditorResults r;
    r.mailOwner = true;
    m_store->editing().finishEdit(m_store->getUserAt(1), working, r);
    QCOMPARE(m_server->mail.sent.size(), 1);
    const SentMail &m = m_server->mail.sent.first();
    QCOMPARE(m.address, QStringLiteral("cora@example.org"));
    QCOMPARE(m.subject, QStringLiteral("NTRIP User Account: beta"));
    QVERIFY(m.body.startsWith(QStringLiteral("The below report summarizes")));
    // The report shows the limit of 4 set in the working copy, so it is built from the edited
    // values.
    QVERIFY(m.body.contains(QStringLiteral("Allowed&nbsp;<b>4</b>&nbsp;connections")));
    QVERIFY(!m.body.contains(kStorePw));
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("eMail sent to the owner")));
    QVERIFY(m_store->options().emOnUsrChanges);
}

void TestAccountStore::cancelledEditLeavesTheFile()
{
    // Saving first gives a file that matches memory, so the byte comparison below can only differ
    // through the cancelled edit.
    QVERIFY(m_store->saveUserFile(true));
    const QByteArray before = readAll(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")));
    UserAccount working;
    QVERIFY(m_store->editing().beginEdit(0, &working));
    working.name = QStringLiteral("changed-in-editor");
    m_store->editing().cancelEdit(m_store->getUserAt(0));
    QCOMPARE(m_store->getUserNameAt(0), QStringLiteral("alpha"));
    QVERIFY(!m_store->getUserAt(0)->beingEdited);
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini"))), before);
    QVERIFY(!m_store->editing().beginEdit(9, &working));
}

void TestAccountStore::createdAccountGetsAFreeId()
{
    UserAccount working;
    m_store->editing().beginCreate(&working);
    QCOMPARE(working.id, QStringLiteral("UA001003"));
    working.name = QStringLiteral("gamma");
    working.password = kStorePw;
    working.storedPassword = toBase64Text(kStorePw);
    // A null stored account makes finishEdit() create a record instead of updating one. The id
    // offered by beginCreate(), one above the counter's 1002, is still free and is kept.
    UserAccount *a = m_store->editing().finishEdit(nullptr, working, AccountEditorResults());
    QVERIFY(a);
    QCOMPARE(m_store->getUserCount(), 3);
    QCOMPARE(a->id, QStringLiteral("UA001003"));
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("The new user account <b>gamma</b> has been created.")));
    QSettings file(m_dir->filePath(QStringLiteral("NtripUserAccounts.ini")), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("UA001003/name")).toString(), QStringLiteral("gamma"));
}

void TestAccountStore::createdAccountWithTakenIdsIsRefused()
{
    // Accounts that came in with ids above the counter (as an import does).
    for (int n = 1003; n <= 1005; ++n) {
        auto *a = new UserAccount;
        m_store->resetAccount(a, false);
        // Pads the number to six digits with zeros: 1003 becomes UA001003.
        a->id = QStringLiteral("UA%1").arg(n, 6, 10, QLatin1Char('0'));
        a->name = QStringLiteral("imported%1").arg(n);
        m_store->addUserAccount(a);
    }
    QCOMPARE(m_store->lastUserNumber(), 1002);
    UserAccount working;
    m_store->resetAccount(&working, false);
    // alpha already has this id, and the next numbers after the counter, 1003 to 1005, are taken
    // by the loop above. finishEdit() gives up at UA001005, the id named in the message, and
    // returns null with the count still at 2 + 3 = 5.
    working.id = QStringLiteral("UA001001");
    working.name = QStringLiteral("late");
    QVERIFY(!m_store->editing().finishEdit(nullptr, working, AccountEditorResults()));
    QCOMPARE(m_store->getUserCount(), 5);
    QVERIFY(consoleTranscript(*m_console).contains(
        QStringLiteral("Unable to create new user account <b>late</b> [UA001005], please contact VESK support.")));
}

#include "common/testmain.h"
// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it; without it the meta-object code would be missing at link time.
VESK_TEST_GUILESS_MAIN(TestAccountStore)
#include "tst_accountstore.moc"
