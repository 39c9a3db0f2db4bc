// The use-time mails of the assembled program while three curl rovers of a
// timed account, each from an address of its own, spend its time to the end
// and redial as receivers do: one mail for each mark (50 %, 20 %, none
// left), in order, also when the program restarts after the 20 % mail and
// the rovers reach that mark again within its spacing.
#include "support/timedrig.h"

#include <QScopeGuard>
#include <QtTest>

class TestUseTimeRestart : public QObject
{
    Q_OBJECT
private slots:
    void redialingRoversRunOutAcrossARestart();
};

void TestUseTimeRestart::redialingRoversRunOutAcrossARestart()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    const auto restoreClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    // 1,200 s for three rovers: a pass of 40 s each spends about 120 s.
    TimedRig rig(tmp, clock, smtp,
                 "timeP=1200,timeU=0,autoRandE=0,emailOnAdd=0,emailOnPast=1,emailAt20=1,emailAt50=1,persistUntilD=0");
    QVERIFY(!rig.dir.isEmpty());
    QVERIFY(rig.start());
    const auto used = [&] {
        qint64 purchased = 0, usedSec = 0;
        AccountDetails::parseUseTimes(&rig.account()->byUse, &purchased, &usedSec);
        return usedSec;
    };
    const auto marksReached = [&] { return int(used() >= 600) + int(used() >= 960) + int(used() >= 1200); };
    const auto sent = [&] { return rig.lines(QStringLiteral("Email sent to")); };
    for (int slot = 0; slot < 3; ++slot)
        rig.dial(slot);
    QVERIFY2(rig.feed(), qPrintable(rig.tail()));

    // Each pass one rover hangs up and dials again: its end books its time
    // as well. After every pass, one mail for each mark reached.
    bool restarted = false;
    bool reachedAgain = false; // the 20 % mark, after the restart
    int queuedBefore = 0; // by the run before the restart
    for (int n = 0; n < 20 && rig.liveRovers() > 0; ++n) {
        QVERIFY2(rig.pass(4), qPrintable(rig.tail()));
        QVERIFY2(queuedBefore + rig.lines(kQueued) == marksReached(),
                 qPrintable(QStringLiteral("pass %1, used %2\n").arg(n).arg(used()) + rig.tail()));
        reachedAgain = reachedAgain || (restarted && marksReached() == 2 && rig.lines(QStringLiteral("Has used over")) > 0);
        if (marksReached() == 2 && !restarted) {
            // After the 20 % mail was taken, a clean restart; the rovers
            // dial again six minutes later and reach the 20 % mark again.
            QVERIFY(waitFor([&] { return sent() == 2; }, 30000));
            const QDateTime accepted = rig.account()->useMail[UserAccount::Mark20].acceptedAt;
            QVERIFY(accepted.isValid());
            queuedBefore = rig.lines(kQueued);
            rig.stop();
            clock.advanceMs(360000 - 200000);
            QVERIFY(rig.start());
            QCOMPARE(rig.account()->useMail[UserAccount::Mark20].acceptedAt, accepted);
            for (int slot = 0; slot < 3; ++slot)
                rig.dial(slot);
            QVERIFY2(rig.feed(), qPrintable(rig.tail()));
            restarted = true;
            continue;
        }
        if (rig.liveRovers() == 3)
            rig.dial(n % 3);
        rig.feed();
    }
    QVERIFY(restarted);
    QVERIFY(reachedAgain);
    QCOMPARE(marksReached(), 3);
    // The account may not connect any more.
    QCOMPARE(rig.liveRovers(), 0);
    QVERIFY(waitFor([&] { return subjects(smtp.mails).size() == 3; }, 30000));
    const QStringList got = subjects(smtp.mails);
    QVERIFY2(got.at(0).startsWith(QStringLiteral("User: timed1 has Used 5")), qPrintable(got.join(QLatin1Char('\n'))));
    QVERIFY2(got.at(1).startsWith(QStringLiteral("User: timed1 has Used 8")), qPrintable(got.join(QLatin1Char('\n'))));
    QCOMPARE(got.at(2), QStringLiteral("Connection Time exceeded for User: timed1"));
    rig.stop();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUseTimeRestart)
#include "tst_usetimerestart.moc"
