// Purchased use time booked on an injected clock: alerts, the owner's mails
// (one per account and mark, in order, spaced also across a restart),
// deferred disconnection, persistence, automatic top-up, short and final
// stretches, and time that ends during an edit.
#include "support/accountsfixture.h"

#include "foundation/clock.h"
#include "foundation/encoding.h"

#include "common/testkit.h"

#include <QSettings>
#include <QtTest>

namespace {
// A string that occurs nowhere else, so several tests can search the console transcript and the
// mails for it and fail if the password was written out.
const QString kUseTimePw = QStringLiteral("Zq7!UseTime-Secret");

// Builds the details text that the store reads and rewrites. Flags are written as 0 or 1 and
// emailOnAdd is fixed at 0. The first five fields of useDetails(3600, 3000, false, true, ...) come
// out as "timeP=3600,timeU=3000,autoRandE=0,emailOnAdd=0,emailOnPast=1".
QString useDetails(qint64 purchased, qint64 used, bool autoAdd, bool mailPast, bool at20, bool at50, bool persist)
{
    return QStringLiteral("timeP=%1,timeU=%2,autoRandE=%3,emailOnAdd=0,emailOnPast=%4,emailAt20=%5,emailAt50=%6,persistUntilD=%7")
        .arg(purchased)
        .arg(used)
        .arg(int(autoAdd))
        .arg(int(mailPast))
        .arg(int(at20))
        .arg(int(at50))
        .arg(int(persist));
}
} // namespace

class TestAccountUseTime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    void init();
    void cleanup();

    void lowAllowanceAlertsAndMails();
    void mailSpacingWalkedAcrossItsEdge_data();
    void mailSpacingWalkedAcrossItsEdge();
    void oneMailPerMarkWhateverTheServerDoes();
    void redialingRoversRunOut_data();
    void redialingRoversRunOut();
    void reconnectingClientHasAllItsTimeBooked();
    void shortStretchesAddUp();
    void exhaustedClient_data();
    void exhaustedClient();
    void automaticTopUp();
    void timeEndingDuringAnEditIsBookedAfterIt_data();
    void timeEndingDuringAnEditIsBookedAfterIt();
    void mailsWaitForAMailService();
    void uncountedConnectionSpendsNothing();

private:
    // Looked up on each call instead of being kept, because openStore() replaces the store and a
    // pointer from the earlier one would dangle.
    UserAccount *account() { return m_store->getUserAt(0); }
    qint64 used();
    // Hides QObject::connect within this class, so a signal connection made here would need the
    // qualified name. The caller owns the client returned; destroying it ends the connection and
    // books its last stretch.
    aClient *connect(int number = 1);
    bool mayLogIn();
    void openStore();
    QString everything() const;

    QTemporaryDir m_home;
    // Outlives the store within a test, so a store opened again finds the file that the former one
    // wrote.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<Console> m_console;
    QScopedPointer<UserAccountStore> m_store;
    QScopedPointer<ManualClock> m_clock;
    QScopedPointer<TestServer> m_server;
};

void TestAccountUseTime::init()
{
    // The clock is in place before the store is opened, so no time is taken from the real one.
    // Times expected as text count from this noon: 300 s later is 12:05:00Z.
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_dir.reset(new QTemporaryDir);
    m_console.reset(new Console);
    m_server.reset(new TestServer);
    // The key is the account's owner below; the owner's mails are expected to carry the name and
    // address of this record.
    m_server->customerStore.customers.insert(QStringLiteral("CA000042"),
                                             {QStringLiteral("CA000042"), QStringLiteral("Cora Customer"),
                                              QStringLiteral("Cora C. Customer"), QStringLiteral("cora@example.org")});
    openStore();
    auto *a = new UserAccount;
    m_store->resetAccount(a, true);
    a->name = QStringLiteral("tim");
    a->password = kUseTimePw;
    a->storedPassword = toBase64Text(kUseTimePw);
    a->owner = QStringLiteral("CA000042");
    a->connectionLimit = 5;
    // 3000 of 3600 s used leaves 600 s, or 16.7 %. The account therefore starts beyond both the 50
    // % and the 20 % mark, and its first booking has both to report.
    a->byUse = {1, {}, {}, useDetails(3600, 3000, false, true, true, true, false)};
    m_store->addUserAccount(a);
    m_store->stampUseRemaining(a);
}

void TestAccountUseTime::cleanup()
{
    // The store goes first, since it was given pointers to the console and the server. The clock
    // instance is cleared last, before the next init() deletes the manual clock behind it.
    m_store.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

// A store over the test's data folder, as the program opens it at start-up.
void TestAccountUseTime::openStore()
{
    // Emptied first on purpose: reset(new ...) alone would construct the new store while the old
    // one still exists, and both would stand over the same file.
    m_store.reset();
    m_store.reset(new UserAccountStore);
    m_store->init(m_server.data(), m_console.data(), m_dir->path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    UserAccountOptions o = m_store->options();
    o.anonymousUser = false;
    // The amount that automaticTopUp() expects to be added: purchased time goes from 3600 to 7200
    // s.
    o.defaultUseTimeSec = 3600;
    m_store->setOptions(o);
}

// Asks the store with the right name and password but adds no connection, so it can be called
// between redials without spending time.
bool TestAccountUseTime::mayLogIn()
{
    MountPt login;
    login.setUserName(QStringLiteral("tim"));
    login.setPassword(kUseTimePw);
    QString analysis;
    int index = -1;
    return m_store->checkUserLogin(&login, QString(), &analysis, &index);
}

// Reads the used seconds back out of the details text, so the tests compare what the account's
// text says and not a separate counter.
qint64 TestAccountUseTime::used()
{
    qint64 purchased = 0, usedSec = 0;
    AccountDetails::parseUseTimes(&account()->byUse, &purchased, &usedSec);
    return usedSec;
}

aClient *TestAccountUseTime::connect(int number)
{
    aClient *c = makeClient(m_store.data(), QStringLiteral("tim"), kUseTimePw, QStringLiteral("BASE1"), number);
    // Set before the client is added, which marks it as logged in.
    // uncountedConnectionSpendsNothing() leaves this out and its connection spends nothing.
    c->setRegisteredUser(true);
    m_store->addConnection(c);
    return c;
}

// Joins the transcript with the subject and body of each mail sent. Addresses and names of the
// recipients are not part of it.
QString TestAccountUseTime::everything() const
{
    QString all = consoleTranscript(*m_console);
    for (const SentMail &m : m_server->mail.sent)
        all += m.subject + m.body;
    return all;
}

void TestAccountUseTime::lowAllowanceAlertsAndMails()
{
    QScopedPointer<aClient> c(connect());
    m_clock->advanceMs(300000);
    // False means that the client may stay; exhaustedClient() gets true when it has to go. The
    // booking takes used time from 3000 to 3300 of 3600 s, which gives the 91.67 % and 8.33 %
    // looked for below.
    QVERIFY(!m_store->checkUseTime(account(), c.data(), false));
    QCOMPARE(used(), Q_INT64_C(3300));
    QCOMPARE(account()->connectedSecRemaining, Q_INT64_C(300));
    QVERIFY(account()->byUse.details.startsWith(QStringLiteral("timeP=3600,timeU=3300,autoRandE=0")));
    const QString log = consoleTranscript(*m_console);
    QVERIFY(log.contains(QStringLiteral("left in its allowed connection time (91.67% used, 8.33% left).")));
    QVERIFY(log.contains(QStringLiteral("<font color=red><b>ALERT:</b></font> Client <font color=blue><b>tim</b> [up ")));
    QVERIFY(log.contains(QStringLiteral("Has used over <b>91.7%</b>")));
    QCOMPARE(m_server->mail.sent.size(), 1);
    const SentMail &first = m_server->mail.sent.first();
    QCOMPARE(first.address, QStringLiteral("cora@example.org"));
    QCOMPARE(first.name, QStringLiteral("Cora Customer"));
    QCOMPARE(first.subject, QStringLiteral("User: tim has Used 91.67% of Connection Time"));
    QVERIFY(first.body.contains(QStringLiteral("which is located at caster.example.org : caster.example.org")));
    QVERIFY(first.body.contains(QStringLiteral("The current user connection is still active.")));
    QVERIFY(first.html && first.cc);
    // 2 stands for a notice whose mail has been dealt with; while no mail service is there it
    // stays at 1, as mailsWaitForAMailService() shows.
    QCOMPARE(c->useTimeNotice20(), 2);

    // The same connection's next booking gives the 50 % alert; its mail,
    // an earlier mark than the one mailed, is not sent.
    m_clock->advanceMs(31000);
    // 31 s are enough for a booking, while shortStretchesAddUp() shows 25 s being left for later.
    // A shorter step here would bring no second alert.
    m_store->checkUseTime(account(), c.data(), false);
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("<font color=blue><b>ALERT:</b></font> Client")));
    QCOMPARE(m_server->mail.sent.size(), 1);
    QVERIFY(!consoleTranscript(*m_console).contains(QStringLiteral("less than 50% of Use-Time remains")));
    QVERIFY(!everything().contains(kUseTimePw));
}

void TestAccountUseTime::mailSpacingWalkedAcrossItsEdge_data()
{
    // The binary form is looked at within the restart branch alone, so a row with olderForm set
    // needs restart set too.
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("olderForm");
    QTest::newRow("same run") << false << false;
    QTest::newRow("after a restart") << true << false;
    QTest::newRow("after a restart, the time in the binary form of older files") << true << true;
}

void TestAccountUseTime::mailSpacingWalkedAcrossItsEdge()
{
    QFETCH(bool, restart);
    QFETCH(bool, olderForm);
    QScopedPointer<aClient> c(connect(1));
    m_clock->advanceMs(300000);
    m_store->checkUseTime(account(), c.data(), false);
    QCOMPARE(m_server->mail.sent.size(), 1);
    const QDateTime accepted = m_clock->nowUtc();
    // The client is released before the store may be replaced, since it is registered with the
    // present one.
    c.reset();
    if (restart) {
        // Nothing saves the file after the acceptance but the acceptance
        // itself: the store is dropped as a killed program drops it. The
        // time stands in the file as text an operator can read.
        const QString path = m_dir->filePath(QStringLiteral("NtripUserAccounts.ini"));
        QVERIFY(readAll(path).contains("\nlast20MailTime=2024-06-01T12:05:00Z\n"));
        if (olderForm) {
            // QSettings writes a QDateTime value in its own @DateTime form. The sync puts it on
            // disk for the check that follows, and the scope closes this object before the store
            // opens the file again.
            QSettings older(path, QSettings::IniFormat);
            older.setValue(account()->id + QStringLiteral("/last20MailTime"), accepted);
            older.sync();
            QVERIFY(readAll(path).contains("\nlast20MailTime=@DateTime("));
        }
        openStore();
        // Both forms must read back as the same instant, or the six hours would be counted from a
        // wrong start.
        QCOMPARE(account()->useMail[UserAccount::Mark20].acceptedAt, accepted);
    }

    // A rover that redials every 10 s, from six minutes after the mail to
    // the edge of the six hours: every connection reaches the 20 % mark
    // again, and the mail goes once, at the first booking past the edge.
    const auto redial = [&](qint64 untilSec) {
        int n = 2;
        while (accepted.secsTo(m_clock->nowUtc()) < untilSec) {
            QScopedPointer<aClient> rover(connect(n++));
            for (int s = 0; s < 10 && accepted.secsTo(m_clock->nowUtc()) < untilSec; ++s) {
                m_clock->advanceMs(1000);
                m_store->checkUseTime(account(), rover.data(), false);
            }
            rover.reset();
            // The edge itself still belongs to the waiting time: at 21600 s one mail is expected,
            // at 21601 s two. The rover is released just before, so its last stretch is booked
            // when the mails are counted.
            const int expected = accepted.secsTo(m_clock->nowUtc()) > 21600 ? 2 : 1;
            if (m_server->mail.sent.size() != expected)
                return false;
        }
        return true;
    };
    // No client is connected during the long jumps, so they spend nothing. The redials use 60 s
    // and the walk below another 60 s, which takes used time from 3300 to 3420 s, short of the
    // 3600 s that would bring the mail for exceeded time.
    m_clock->advanceMs(360000);
    QVERIFY(redial(420));
    // Leaves the clock at 21570 s after the acceptance. The loop's 31st pass reaches 21601 s, so
    // the second mail is due there, with passes left to show that no third one follows.
    m_clock->advanceMs(Q_INT64_C(21600 - 420 - 30) * 1000);
    // Ending a second at a time across the edge.
    for (int s = 0; s < 60; ++s) {
        QScopedPointer<aClient> rover(connect(100 + s));
        m_clock->advanceMs(1000);
        // No checkUseTime() call is made here: the one second is booked by the client's
        // destruction, and that booking must be able to send the mail as well.
        rover.reset();
        QCOMPARE(m_server->mail.sent.size(), accepted.secsTo(m_clock->nowUtc()) > 21600 ? 2 : 1);
    }
    QVERIFY(m_server->mail.sent.last().subject.startsWith(QStringLiteral("User: tim has Used")));
    QCOMPARE(consoleTranscript(*m_console).count(QStringLiteral("less than 50% of Use-Time remains")), 0);
}

void TestAccountUseTime::oneMailPerMarkWhateverTheServerDoes()
{
    // Three rovers of one account cross the 20 % mark in one pass while the
    // mail server has not answered yet: one mail for the account.
    account()->byUse.details = useDetails(100000, 79900, false, false, true, false, false);
    // Holds the result of a mail back until answer() is called, so the second and third rover book
    // while the first mail is still under way.
    m_server->mail.slow = true;
    QList<QSharedPointer<aClient>> rovers;
    for (int i = 1; i <= 3; ++i)
        rovers << QSharedPointer<aClient>(connect(i));
    m_clock->advanceMs(300000);
    for (const auto &rover : rovers)
        m_store->checkUseTime(account(), rover.data(), false);
    for (const auto &rover : rovers)
        QCOMPARE(rover->useTimeNotice20(), 2);
    QCOMPARE(m_server->mail.sent.size(), 1);
    QCOMPARE(consoleTranscript(*m_console).count(QStringLiteral("alerting that less than 20% of Use-Time remains")), 1);

    // The server refuses it: a new connection crossing the mark does not
    // queue another, and neither does one soon after.
    m_server->mail.refuse = true;
    m_server->mail.answer();
    QVERIFY(everything().contains(QStringLiteral("Email could not be sent (535 login refused) to")));
    rovers << QSharedPointer<aClient>(connect(4));
    m_clock->advanceMs(40000);
    for (const auto &rover : rovers)
        m_store->checkUseTime(account(), rover.data(), false);
    m_server->mail.answer();
    QCOMPARE(m_server->mail.sent.size(), 1);

    // Later, a booking of any of its connections tries it again, once.
    m_server->mail.refuse = false;
    // With the 40 s above, 640 s have passed since the refusal, which is enough for another
    // attempt. Four rovers book in this pass, yet one mail is added.
    m_clock->advanceMs(600000);
    for (const auto &rover : rovers)
        m_store->checkUseTime(account(), rover.data(), false);
    QCOMPARE(m_server->mail.sent.size(), 2);
    QVERIFY(m_server->mail.sent.last().subject.startsWith(QStringLiteral("User: tim has Used")));
    m_server->mail.answer();
    QVERIFY(everything().contains(QStringLiteral("Email sent to")));

    // Accepted, it spaces the mails of that mark, also for new connections.
    m_clock->advanceMs(600000);
    rovers << QSharedPointer<aClient>(connect(5));
    m_clock->advanceMs(40000);
    for (const auto &rover : rovers)
        m_store->checkUseTime(account(), rover.data(), false);
    QCOMPARE(m_server->mail.sent.size(), 2);
}

void TestAccountUseTime::redialingRoversRunOut_data()
{
    QTest::addColumn<bool>("persist");
    QTest::newRow("dropped when none is left") << false;
    QTest::newRow("staying when none is left") << true;
}

void TestAccountUseTime::redialingRoversRunOut()
{
    // Three rovers of the account, each redialling every 10 s at its own
    // second, spend 1,000 s; the clock goes a second at a time. At every
    // step the owner has exactly one mail for each mark reached, in order,
    // also while rovers that may stay go on after none is left.
    QFETCH(bool, persist);
    account()->byUse.details = useDetails(1000, 0, false, true, true, true, persist);
    // Adds the comparisons up as 0 or 1: 650 s used gives 1, 800 gives 2 and 1000 gives 3. This is
    // the number of mails the owner should have by then.
    const auto marksReached = [this] { return int(used() >= 500) + int(used() >= 800) + int(used() >= 1000); };
    QScopedPointer<aClient> rovers[3];
    for (int i = 0; i < 3; ++i)
        rovers[i].reset(connect(i + 1));
    int number = 4;
    // Three rovers spend about 3 s of use for each second of the clock, so the time is gone after
    // roughly a third of the steps. The rest shows that nothing more is sent afterwards.
    for (int second = 1; second <= 900; ++second) {
        m_clock->advanceMs(1000);
        for (int i = 0; i < 3; ++i) {
            if (!rovers[i])
                continue;
            // Once none is left, a rover that may stay keeps its connection.
            if (second % 10 == i * 3 && !(persist && used() >= 1000)) {
                // The receiver hangs up and dials again, if it may.
                rovers[i].reset();
                if (mayLogIn())
                    rovers[i].reset(connect(number++));
            } else {
                m_store->checkUseTime(account(), rovers[i].data(), false);
                // checkUseTime() leaves the client in place and sets a request; ending the
                // connection is the caller's part.
                if (rovers[i]->isDisconnectRequested())
                    rovers[i].reset();
            }
        }
        QVERIFY2(m_server->mail.sent.size() == marksReached(),
                 qPrintable(QStringLiteral("second %1, used %2, %3 mails").arg(second).arg(used()).arg(m_server->mail.sent.size())));
    }
    // The check inside the loop would also hold with no mark reached and no mail sent, so this
    // makes certain that the run got to the end.
    QCOMPARE(marksReached(), 3);
    QVERIFY(!mayLogIn());
    QCOMPARE(m_server->mail.sent.size(), 3);
    // The mail goes at the first booking past the mark, so the exact percentage depends on the
    // redials. The leading digit is enough to tell 50 % from 80 %.
    QVERIFY(m_server->mail.sent.at(0).subject.startsWith(QStringLiteral("User: tim has Used 5")));
    QVERIFY(m_server->mail.sent.at(1).subject.startsWith(QStringLiteral("User: tim has Used 8")));
    QCOMPARE(m_server->mail.sent.at(2).subject, QStringLiteral("Connection Time exceeded for User: tim"));
}

void TestAccountUseTime::reconnectingClientHasAllItsTimeBooked()
{
    account()->byUse.details = useDetails(100000, 0, false, false, false, false, false);
    for (int i = 0; i < 20; ++i) {
        QScopedPointer<aClient> c(connect(i + 1));
        m_clock->advanceMs(10000);
        // The removal has to book the 10 s, which are too short for checkUseTime(). The client is
        // destroyed right after it, and that must not book them again: 20 times 10 s gives 200,
        // not 400.
        QCOMPARE(m_store->removeConnection(c.data()), 0);
    }
    QCOMPARE(used(), Q_INT64_C(200));
    QCOMPARE(account()->connectedSec, Q_INT64_C(200));
}

void TestAccountUseTime::shortStretchesAddUp()
{
    QScopedPointer<aClient> c(connect());
    m_clock->advanceMs(25000);
    m_store->checkUseTime(account(), c.data(), false);
    QCOMPARE(used(), Q_INT64_C(3000));
    m_clock->advanceMs(20500);
    // 45.5 s have gathered since the start. Whole seconds are booked, 3000 + 45, and 500 ms are
    // carried on.
    m_store->checkUseTime(account(), c.data(), false);
    QCOMPARE(used(), Q_INT64_C(3045));
    // The half second left over is not lost: the final call books it with
    // the next stretch.
    m_clock->advanceMs(8500);
    // 8.5 s and the 0.5 s carried make 9, so 3045 becomes 3054. The final call books them although
    // the stretch is short.
    m_store->removeConnection(c.data());
    QCOMPARE(used(), Q_INT64_C(3054));
}

void TestAccountUseTime::exhaustedClient_data()
{
    QTest::addColumn<bool>("persist");
    QTest::newRow("dropped") << false;
    QTest::newRow("stays until it leaves") << true;
}

void TestAccountUseTime::exhaustedClient()
{
    QFETCH(bool, persist);
    account()->byUse.details = useDetails(3600, 3500, false, true, false, false, persist);
    QScopedPointer<aClient> c(connect());
    m_clock->advanceMs(100000); // exactly nothing left
    // Reaching exactly 3600 of 3600 s already counts as exhausted. The flag decides whether this
    // client goes, not whether the alert and the mail are given.
    QCOMPARE(m_store->checkUseTime(account(), c.data(), false), !persist);
    QCOMPARE(c->isDisconnectRequested(), !persist);
    if (!persist)
        QCOMPARE(c->disconnectReason(), QStringLiteral("defered kill, time restriction"));
    QCOMPARE(account()->connectedSecRemaining, Q_INT64_C(0));
    const QString log = consoleTranscript(*m_console);
    QVERIFY(log.contains(persist ? QStringLiteral("but <b>NOT</b> disconnected.") : QStringLiteral("will disconnect.")));
    QCOMPARE(m_server->mail.sent.size(), 1);
    QCOMPARE(m_server->mail.sent.first().subject, QStringLiteral("Connection Time exceeded for User: tim"));
    QVERIFY(m_server->mail.sent.first().body.contains(persist ? QStringLiteral("still active") : QStringLiteral("just dropped")));

    // The next login is refused for lack of time.
    MountPt login;
    login.setUserName(QStringLiteral("tim"));
    login.setPassword(kUseTimePw);
    QString analysis;
    int index = -1;
    // Holds in both rows: the flag lets a connection go on but opens the door to no new one.
    QVERIFY(!m_store->checkUserLogin(&login, QString(), &analysis, &index));
    QVERIFY(analysis.contains(QStringLiteral("No Connection Time Remains")));
    QVERIFY(!everything().contains(kUseTimePw));
}

void TestAccountUseTime::automaticTopUp()
{
    account()->byUse.details = useDetails(3600, 3500, true, true, false, false, false);
    QScopedPointer<aClient> c(connect());
    // 200 s on 100 s left would end at 3700. The account is expected at 3600 used of 7200
    // purchased, so the whole 3600 s added remain.
    m_clock->advanceMs(200000);
    QVERIFY(!m_store->checkUseTime(account(), c.data(), false));
    QVERIFY(!c->isDisconnectRequested());
    qint64 purchased = 0, usedSec = 0;
    AccountDetails::parseUseTimes(&account()->byUse, &purchased, &usedSec);
    QCOMPARE(purchased, Q_INT64_C(7200));
    QCOMPARE(usedSec, Q_INT64_C(3600));
    QCOMPARE(account()->connectedSecRemaining, Q_INT64_C(3600));
    QCOMPARE(c->useTimeEndNotice(), 2);
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("automatic <font color=red><b>ADDITIONAL TIME</b></font>")));
    // The mail for exceeded time is switched on as well, but the top-up keeps the time from
    // running out. The single mail goes to the operator, not to the owner.
    QCOMPARE(m_server->mail.sent.size(), 1);
    const SentMail &m = m_server->mail.sent.first();
    QCOMPARE(m.address, QStringLiteral("operator@example.org"));
    // The subject names the account's id, not its user name, and ends with a space that belongs to
    // the text.
    QCOMPARE(m.subject, QStringLiteral("Auto Use-Time Added for: %1 ").arg(account()->id));
    QVERIFY(m.body.contains(QStringLiteral("owned by Cora Customer  ( cora@example.org )")));
    QVERIFY(!everything().contains(kUseTimePw));
}

void TestAccountUseTime::timeEndingDuringAnEditIsBookedAfterIt_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("editor accepted") << true;
    QTest::newRow("editor cancelled") << false;
}

void TestAccountUseTime::timeEndingDuringAnEditIsBookedAfterIt()
{
    QFETCH(bool, accepted);
    QScopedPointer<aClient> c(connect());
    UserAccount working;
    QVERIFY(m_store->editing().beginEdit(0, &working));
    m_clock->advanceMs(50000);
    // The connection ends while the account is locked by the edit, so its 50 s can't be booked
    // yet. The client is finished, so the store has to keep them until the edit closes.
    m_store->removeConnection(c.data());
    QCOMPARE(used(), Q_INT64_C(3000));
    QVERIFY(consoleTranscript(*m_console).contains(QStringLiteral("is disabled while this account is being edited")));
    if (accepted) {
        working.connectionLimit = 9;
        AccountEditorResults r;
        // Accepting the edit must bring both results: the new limit of 9 and, booked on top of the
        // edited values, the 50 s held back.
        QVERIFY(m_store->editing().finishEdit(account(), working, r));
        QCOMPARE(account()->connectionLimit, 9);
    } else {
        m_store->editing().cancelEdit(account());
    }
    QVERIFY(!account()->beingEdited);
    // The same 3050 for an accepted and a cancelled edit, which leaves 3600 - 3050 = 550 s.
    QCOMPARE(used(), Q_INT64_C(3050));
    QCOMPARE(account()->connectedSecRemaining, Q_INT64_C(550));
}

void TestAccountUseTime::mailsWaitForAMailService()
{
    m_server->withMailer = false;
    QScopedPointer<aClient> c(connect());
    m_clock->advanceMs(300000);
    m_store->checkUseTime(account(), c.data(), false);
    // The alert has been given but its mail is still owed. The next booking finds the service and
    // raises the notice to 2.
    QCOMPARE(c->useTimeNotice20(), 1);
    QVERIFY(m_server->mail.sent.isEmpty());
    m_server->withMailer = true;
    m_clock->advanceMs(31000);
    m_store->checkUseTime(account(), c.data(), false);
    QCOMPARE(c->useTimeNotice20(), 2);
    QCOMPARE(m_server->mail.sent.size(), 1);
}

void TestAccountUseTime::uncountedConnectionSpendsNothing()
{
    // Right name, wrong password, and not marked as registered, so it is added without counting
    // towards the account.
    QScopedPointer<aClient> stranger(makeClient(m_store.data(), QStringLiteral("tim"), QStringLiteral("wrong")));
    m_store->addConnection(stranger.data());
    // Exactly the 600 s the account has left: if they were counted, it would be exhausted and the
    // owner would get mails.
    m_clock->advanceMs(600000);
    QVERIFY(!m_store->checkUseTime(account(), stranger.data(), false));
    m_store->removeConnection(stranger.data());
    QCOMPARE(used(), Q_INT64_C(3000));
    QVERIFY(m_server->mail.sent.isEmpty());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAccountUseTime)
#include "tst_accountusetime.moc"
