// The use-time mails of the assembled program: curl rovers of one timed
// account, each from an address of its own, cross the 20 % mark in one pass
// of the periodic booking, while the local SMTP server is slow and refuses
// the login; the owner gets one mail for the account, tried again once the
// retry time has come, not once per connection.
#include "mail/mailclient.h"
#include "support/timedrig.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>

class TestUseTimeMail : public QObject
{
    Q_OBJECT
private slots:
    void oneMailPerAccountAndMark();
};

void TestUseTimeMail::oneMailPerAccountAndMark()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QProcessEnvironment slow;
    slow.insert(QStringLiteral("SMTPD_EHLO_DELAY"), QStringLiteral("1"));
    QVERIFY2(smtp.start(slow), qPrintable(smtp.error()));
    smtp.refuseLogins();
    const QString &out = smtp.mails;

    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    const auto restoreClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    // 20 % of the time is left after 10 more seconds: the first booking of
    // any rover crosses the mark.
    TimedRig rig(tmp, clock, smtp,
                 "timeP=100000,timeU=79990,autoRandE=0,emailOnAdd=0,emailOnPast=1,emailAt20=1,emailAt50=0,persistUntilD=0");
    QVERIFY(!rig.dir.isEmpty());
    QVERIFY(rig.start());
    const auto lines = [&](const QString &text) { return rig.lines(text); };
    const auto mails = [&] { return QDir(out).entryList({QStringLiteral("msg*.json")}).size(); };
    const auto pass = [&](int steps) { return rig.pass(steps); };
    int dialled = 0;
    const auto connectRover = [&] { rig.dial(dialled++); };

    for (int i = 0; i < 3; ++i)
        connectRover();
    QVERIFY2(rig.feed(), qPrintable(rig.tail()));
    // One pass: the three rovers cross the mark, one mail is queued.
    QVERIFY(pass(4));
    QCOMPARE(lines(QStringLiteral("alerting that less than 20% of Use-Time remains")), 1);
    QCOMPARE(lines(kQueued), 1);

    // While the slow server has not answered, and once it refused the
    // login, new rovers crossing the mark queue nothing.
    connectRover();
    QVERIFY2(rig.feed(), qPrintable(rig.tail()));
    QVERIFY(pass(4));
    QCOMPARE(lines(kQueued), 1);
    QVERIFY2(waitFor([&] { return lines(QStringLiteral("Email could not be sent (")) == 1 || !pass(1); }, 60000),
             qPrintable(rig.app->mailClient()->mailLogHtml().right(1500)));
    connectRover();
    QVERIFY(rig.feed());
    QVERIFY(pass(4));
    QCOMPARE(lines(kQueued), 1);
    QCOMPARE(mails(), 0);

    // The server takes logins again: the retry goes once its time has come.
    QVERIFY(QFile::remove(out + QStringLiteral("/refuse-auth")));
    QVERIFY(waitFor([&] { return lines(kQueued) == 2 || !pass(3); }, 60000));
    // The clock stands while the slow server answers: no time-out of the
    // sender's cuts it short.
    QVERIFY(waitFor([&] { return mails() == 1; }, 30000));
    QCOMPARE(lines(kQueued), 2);
    const QJsonObject mail = QJsonDocument::fromJson(readAll(out + QStringLiteral("/msg1.json"))).object();
    QVERIFY(mail.value(QStringLiteral("rcpt_tos")).toArray().toVariantList().contains(QStringLiteral("owner@acme.example")));
    QVERIFY2(mail.value(QStringLiteral("subject")).toString().startsWith(QStringLiteral("User: timed1 has Used")),
             qPrintable(mail.value(QStringLiteral("subject")).toString()));
    QVERIFY(waitFor([&] { return lines(QStringLiteral("Email sent to")) == 1; }, 20000));

    // Accepted, it is not sent again, whoever crosses the mark next.
    connectRover();
    QVERIFY(rig.feed());
    QVERIFY(pass(6));
    QCOMPARE(lines(kQueued), 2);
    QCOMPARE(mails(), 1);
    rig.stop();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUseTimeMail)
#include "tst_usetimemail.moc"
