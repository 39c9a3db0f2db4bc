// One account with a distinctive password goes through logins (good and
// bad), counting, use time with its mails, the summary and its web form; the
// password shows up in none of the texts the store writes or hands out.
#include "support/accountsfixture.h"

#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QtTest>

namespace {
// Long and unusual, so a match in the gathered text can't be a coincidence.
const QString kSecretPw = QStringLiteral("Zq7!Unmistakable-Secret#42");
}

class TestAccountSecrets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { establishTestDataFolder(&m_home); }
    void passwordAppearsNowhere();

private:
    QTemporaryDir m_home;
};

// Each text goes into one list that is searched once at the end, so any new output the store gains
// has to be appended there to be covered.
void TestAccountSecrets::passwordAppearsNowhere()
{
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    // Code that asks Clock now sees time move only through advanceMs, so the use time runs out
    // without waiting.
    Clock::setInstance(&clock);
    QTemporaryDir dir;
    Console console;
    TestServer server;
    server.customerStore.customers.insert(QStringLiteral("CA000042"),
                                          {QStringLiteral("CA000042"), QStringLiteral("Cora"), QStringLiteral("Cora C"),
                                           QStringLiteral("cora@example.org")});
    // The token maps to the same customer id as the account's owner, so the form can be asked for
    // as the owner and not only as the admin.
    server.sessionStore.owners.insert(QStringLiteral("TKCORA"), QStringLiteral("CA000042"));
    UserAccountStore store;
    store.init(&server, &console, dir.path(), QStringLiteral("NtripUserAccounts.ini"), QString());
    UserAccountOptions o = store.options();
    o.anonymousUser = false;
    store.setOptions(o);
    auto *a = new UserAccount;
    store.resetAccount(a, true);
    a->name = QStringLiteral("sam");
    a->password = kSecretPw;
    a->storedPassword = toBase64Text(kSecretPw);
    a->owner = QStringLiteral("CA000042");
    // 600 s allowed and none used, with mails switched on so that there are some to search.
    a->byUse = {1, {}, {}, QStringLiteral("timeP=600,timeU=0,autoRandE=0,emailOnAdd=0,emailOnPast=1,emailAt20=1,emailAt50=1,persistUntilD=0")};
    store.addUserAccount(a);
    store.stampUseRemaining(a);

    QStringList texts;
    // Logins: a near miss, then the right one.
    MountPt login;
    login.setUserName(QStringLiteral("sam"));
    // Only the last character is missing, so an analysis that echoed the attempt would still hold
    // the 12 characters searched for below.
    login.setPassword(kSecretPw.left(kSecretPw.size() - 1));
    QString analysis;
    int index = -1;
    QVERIFY(!store.checkUserLogin(&login, QStringLiteral("NTRIP test"), &analysis, &index));
    // Taken now, because the next login is handed the same string.
    texts << analysis << a->lastErrMsg;
    login.setPassword(kSecretPw);
    QVERIFY(store.checkUserLogin(&login, QStringLiteral("NTRIP test"), &analysis, &index));

    // Counting and use time until the time runs out.
    aClient *c = makeClient(&store, QStringLiteral("sam"), kSecretPw);
    c->setRegisteredUser(true);
    QCOMPARE(store.addConnection(c), 1);
    // Four steps of 180 s make 720 s: 540 s after the third is still within the 600 s, the fourth
    // passes it.
    for (int i = 0; i < 4; ++i) {
        clock.advanceMs(180000);
        store.checkUseTime(a, c, false);
    }
    delete c;
    // Unlike the first client, this one is not passed to addConnection before its removal.
    aClient *lost = makeClient(&store, QStringLiteral("sam"), kSecretPw, QStringLiteral("BASE1"), 2);
    lost->setRegisteredUser(true);
    store.removeConnection(lost);
    delete lost;
    // Without mails and log lines the search below would pass without having checked them.
    QVERIFY(!server.mail.sent.isEmpty());
    QVERIFY(!server.connectionsLog.isEmpty());

    texts << store.userSummaryHtml(a, nullptr, true, true, true, true, false, nullptr)
          << UserAccountForm::accountFormHtml(store, 0, true, QStringLiteral("TKCORA"), 0, false, QString())
          << UserAccountForm::accountFormHtml(store, 0, true, server.sessionStore.adminToken, 0, false, QString())
          << UserAccountForm::accountFormHtml(store, 0, false, server.sessionStore.adminToken, 0, false, QString());
    texts << consoleTranscript(console) << server.connectionsLog;
    for (const SentMail &m : server.mail.sent)
        texts << m.subject << m.body;
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QStringLiteral("sam")));
    // The prefix "Zq7!Unmistak" catches the whole password, the near miss and a shortened copy.
    QVERIFY(!all.contains(kSecretPw.left(12)));
    // The Base64 form doesn't contain the plain text, so it needs its own search.
    QVERIFY(!all.contains(toBase64Text(kSecretPw)));
    Clock::setInstance(nullptr);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestAccountSecrets)
#include "tst_accountsecrets.moc"
