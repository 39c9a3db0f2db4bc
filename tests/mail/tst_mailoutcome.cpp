// A caller hears what the SMTP server made of its mail, after the call has
// returned: a refused login (the local server never answers it, so the
// sender's time-out ends it, on a stepped clock) is a failure with a reason,
// the same mail once the server takes logins again is accepted; the console
// says "sent" only then.
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"

#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

class TestMailOutcome : public QObject
{
    Q_OBJECT
private slots:
    void outcomeReachesTheCaller();
};

void TestMailOutcome::outcomeReachesTheCaller()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    smtp.refuseLogins();
    const QString &out = smtp.mails;
    const QString proc = tmp.filePath(QStringLiteral("proc/10"));
    QVERIFY(QDir().mkpath(proc));
    writeFile(proc + QStringLiteral("/comm"), "veskNTRIP\n");
    writeFile(proc + QStringLiteral("/stat"), "10 (veskNTRIP) S 1 1 1\n");
    const QString dir = mailDataDir(tmp, smtp.port);
    QVERIFY(!dir.isEmpty());
    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    const auto restoreClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    CasterApp app(headlessOptions(dir, &clock));
    QVERIFY(app.open());
    app.start();
    MailClient *mail = app.mailClient();
    QVERIFY(mail);
    QList<QPair<bool, QString>> heard;
    auto send = [&] {
        return mail->sendMailReported(QStringLiteral("ops@example.org"), QStringLiteral("Ops"),
                                      QStringLiteral("Reminder"), QStringLiteral("body"), true, false,
                                      [&heard](bool accepted, const QString &why) { heard.append({accepted, why}); });
    };
    auto sentLines = [&] {
        int n = 0;
        for (const ConsoleEntry &e : app.console()->snapshot())
            n += e.text.contains(QLatin1String("eMail sent to")) ? 1 : 0;
        return n;
    };
    QVERIFY(send());
    QVERIFY(heard.isEmpty()); // queued only: the answer comes later
    QVERIFY2(waitFor([&] {
        clock.advanceMs(5000);
        return !heard.isEmpty();
    }, 60000), qPrintable(mail->mailLogHtml().right(1000)));
    QCOMPARE(heard.first().first, false);
    QVERIFY2(heard.first().second.contains(QLatin1String("AUTH")), qPrintable(heard.first().second));
    QCOMPARE(QDir(out).entryList({QStringLiteral("msg*.json")}), QStringList());

    QVERIFY(QFile::remove(out + QStringLiteral("/refuse-auth")));
    QVERIFY(send());
    QVERIFY(waitFor([&] { return heard.size() == 2; }, 30000));
    QCOMPARE(heard.last().first, true);
    QCOMPARE(QDir(out).entryList({QStringLiteral("msg*.json")}).size(), 1);
    // A caller that does not take the answer: the service says "sent" once
    // the server took the mail.
    QCOMPARE(sentLines(), 0);
    QVERIFY(mail->sendMail(QStringLiteral("ops@example.org"), QStringLiteral("Ops"), QStringLiteral("Plain"),
                           QStringLiteral("body"), true, false));
    QCOMPARE(sentLines(), 0);
    QVERIFY(waitFor([&] { return sentLines() == 1; }, 30000));
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMailOutcome)
#include "tst_mailoutcome.moc"
