// Every sender of the assembled program (the status report, the backup
// zip, the account mails) logs "sent" only once the SMTP server took its
// mail, and "could not be sent" with the reason when the server refused
// the login (the local server never answers it, so the sender's time-out
// ends it, on a stepped clock).
#include "accounts/useraccountstore.h"
#include "alerts/systemreports.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "services/backupservices.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"

#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <functional>

// One slot sends the same three kinds of mail in two rounds against one local SMTP server: first
// while it refuses logins, then once the refusal is lifted. Each round is judged by counting
// console lines and by the msg*.json files the server stores. The console is not emptied between
// the rounds, so the second round's counts include the lines of the first.
class TestMailSenders : public QObject
{
    Q_OBJECT
private slots:
    void everySenderSaysSentOnlyOnAcceptance();
};

void TestMailSenders::everySenderSaysSentOnlyOnAcceptance()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    smtp.refuseLogins();
    const QString &out = smtp.mails;
    const QString dir = mailDataDir(tmp, smtp.port);
    QVERIFY(!dir.isEmpty());
    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    // Declared after the clock and before the program, so on any exit the program goes first, then
    // the global pointer is reset, and only then does the clock it pointed to die.
    const auto restoreClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    CasterApp app(headlessOptions(dir, &clock));
    QVERIFY(app.open());
    app.start();
    app.server()->settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("op@example.org"), QString());
    BackUpServices *backups = app.backups();
    backups->setSendOffsite(true);
    backups->setSendByEMail(true);
    backups->setEmailTarget(QStringLiteral("op@example.org"));

    // What each sender logs once the server answered, taken or not.
    struct Sender
    {
        // Fragments looked for in the console, case-sensitively; each failed text ends at the
        // bracket that opens the reason. No fragment occurs in another sender's, so the counts
        // stay apart.
        const char *name, *sent, *failed;
        std::function<void()> send;
    };
    UserAccountStore *accounts = app.server()->accountStore();
    QVERIFY(accounts);
    const QList<Sender> senders = {
        {"status report", "An eMail with the status report, was sent to", "The status report could not be sent (",
         [&] { app.systemReports()->runReports(true); }},
        {"backup zip", "Back-Up zip was sent by eMail to", "Back-Up zip could not be sent by eMail (",
         [&] { QVERIFY(backups->createBackup()); }},
        {"account mail", "Email sent to", "Email could not be sent (",
         [&] {
             UserAccountStore::MailReport report;
             // The queued texts match neither fragment of this sender, so queuing alone cannot
             // pass for an answer.
             report.queued = QStringLiteral("Email queued for Op");
             report.notQueued = QStringLiteral("Email could not be queued for Op");
             report.sent = QStringLiteral("Email sent to Op");
             report.refused = [](const QString &why) { return QStringLiteral("Email could not be sent (%1) to Op").arg(why); };
             QVERIFY(accounts->mailReported(QStringLiteral("op@example.org"), QStringLiteral("Op"),
                                            QStringLiteral("Use time"), QStringLiteral("body"), 4, report));
         }},
    };
    // Takes a new snapshot at each call, so a polling wait sees entries added since the last one.
    const auto lines = [&](const char *text) {
        int n = 0;
        for (const ConsoleEntry &e : app.console()->snapshot())
            n += e.text.contains(QLatin1String(text)) ? 1 : 0;
        return n;
    };
    const auto tail = [&] {
        QStringList texts;
        for (const ConsoleEntry &e : app.console()->snapshot())
            texts << e.text.left(200);
        // The last eight entries: of 10 it skips 2, of 3 it skips none.
        return texts.mid(qMax(0, texts.size() - 8)).join(QLatin1Char('\n'));
    };
    for (const Sender &sender : senders) {
        sender.send();
        QVERIFY2(waitFor([&] {
            // Each poll moves the stepped clock on by 5 seconds, which brings on the time-out
            // without waiting for it in real time.
            clock.advanceMs(5000);
            return lines(sender.failed) == 1;
        }, 90000), qPrintable(QLatin1String(sender.name) + QLatin1Char('\n') + tail()));
        QVERIFY2(lines(sender.sent) == 0, sender.name);
    }
    QCOMPARE(QDir(out).entryList({QStringLiteral("msg*.json")}), QStringList());
    // Lifts the refusal; the check also proves that the file was there during the first round.
    QVERIFY(QFile::remove(out + QStringLiteral("/refuse-auth")));
    for (const Sender &sender : senders) {
        sender.send();
        QVERIFY2(waitFor([&] { return lines(sender.sent) == 1; }, 60000), sender.name);
        // Still the one line from the first round; a second would mean that this mail failed too.
        QVERIFY2(lines(sender.failed) == 1, sender.name);
    }
    // One stored mail for each sender, all from the second round.
    QCOMPARE(QDir(out).entryList({QStringLiteral("msg*.json")}).size(), 3);
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMailSenders)
#include "tst_mailsenders.moc"
