// The caster statistics and process pages as the web serves them: the rate
// rows appear as the listener's active time passes their thresholds (the
// month row per month), ratios with nothing received read "0.00", and the
// runtime details go only to the administrator's session.
#include "support/webrig.h"

#include "web/casterstatspage.h"

using namespace webtest;

// Checks the caster statistics page, its ratio text and who may see the process page. The rate
// rows are tested by calling the page builder directly while a manual clock is moved to each
// threshold, so no real time has to pass. The process page is fetched through curl instead,
// because the answer depends on the session whose token is posted. Each test that needs a caster
// builds its own WebRig, while the settings and temporary folders are shared by the whole class.
class TestCasterStats : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        // Written before any WebRig exists, because its constructor reads these settings into the
        // server. False allows the plain http requests used below.
        writeWebSettings(false);
    }

    void rateRowsFollowActiveTime()
    {
        WebRig w;
        QVERIFY(w.rig.start()); // 61 s past the listener's start
        const QString young = w.reports.casterStatsPage(0, false);
        QVERIFY(young.startsWith(QStringLiteral("This&nbsp;Caster&nbsp;has&nbsp;been&nbsp;active")));
        QVERIFY(young.contains(QStringLiteral("(ratio:&nbsp;0.00)")));
        QVERIFY(young.contains(QStringLiteral("still&nbsp;in&nbsp;start-up&nbsp;phase")));
        QVERIFY(young.contains(QStringLiteral("(0&nbsp;users/table)")));
        QVERIFY(!young.contains(QStringLiteral("Lifetime:")));

        // 61000 ms have passed, so this brings the active time to exactly 3600000 ms, one hour. No
        // rate row is shown yet; 1 ms more brings up the minute row, so the threshold must be
        // exceeded, not just reached.
        w.rig.clock.advanceMs(3600000 - 61000);
        QVERIFY(!w.reports.casterStatsPage(0, false).contains(QStringLiteral("per&nbsp;<b>")));
        w.rig.clock.advanceMs(1);
        const QString hour = w.reports.casterStatsPage(0, false);
        QVERIFY(hour.contains(QStringLiteral("per&nbsp;<b>minute</b>")));
        QVERIFY(!hour.contains(QStringLiteral("per&nbsp;<b>hour</b>")));
        QVERIFY(!hour.contains(QStringLiteral("start-up&nbsp;phase")));

        // The active time was 3600001 ms, so it now stands at exactly 2419200000 ms, which is 28
        // days. The month row follows the same rule and appears 1 ms later.
        w.rig.clock.advanceMs(2419200000LL - 3600001);
        QVERIFY(!w.reports.casterStatsPage(0, false).contains(QStringLiteral("<b>month</b>")));
        w.rig.clock.advanceMs(1);
        const QString month = w.reports.casterStatsPage(0, true);
        QVERIFY(month.contains(QStringLiteral("per&nbsp;<b>week</b>")));
        QVERIFY(month.contains(QStringLiteral("per&nbsp;<b>month</b>")));
        QVERIFY(month.contains(QStringLiteral("/month&nbsp;and")));
        QVERIFY(month.contains(QStringLiteral("<b>requires</b>&nbsp;a&nbsp;user&nbsp;account")));

        // The Lifetime row was absent on the young page; it appears once a total is set.
        w.rig.server->counters().setLifetimeTotals(10, 0, 0);
        QVERIFY(w.reports.casterStatsPage(0, false).contains(QStringLiteral("Lifetime:&nbsp;Have&nbsp;serviced:&nbsp;<b>10</b>")));
    }

    void ratios()
    {
        // A zero divisor gives "0.00" instead of infinity. The optional third argument sets the
        // decimals: 10 / 3 with none is 3, written with a leading zero as "03".
        QCOMPARE(CasterStatsPage::ratioText(5.0, 0.0), QStringLiteral("0.00"));
        QCOMPARE(CasterStatsPage::ratioText(1.0, 4.0), QStringLiteral("0.25"));
        QCOMPARE(CasterStatsPage::ratioText(10.0, 3.0, 0), QStringLiteral("03"));
    }

    void processPageOnlyForTheAdministrator()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        const QByteArray anonymous = w.curl({w.url(QStringLiteral("VESK::PROCESS"))});
        // The process page is the operator's: others get the refusal.
        QVERIFY(anonymous.contains("Ill--Formed"));
        QVERIFY(!anonymous.contains("Up-Time Stats"));

        const QString token = WebRig::tokenOf(w.login(kCustomerEmail, kCustomerRw, QString()));
        // tokenOf returns an empty string when the login fails. Without this check the refusal
        // below could come from a missing session and would prove nothing about a customer's one.
        QVERIFY(!token.isEmpty());
        const QByteArray customer = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token, w.url(QStringLiteral("VESK::PROCESS"))});
        QVERIFY(customer.contains("Ill--Formed") && !customer.contains("Runtime details"));

        const QString admin = WebRig::tokenOf(w.login(kAdminEmail, kAdminRw, QString()));
        const QByteArray page = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + admin, w.url(QStringLiteral("VESK::PROCESS"))});
        QVERIFY2(page.contains("Up-Time Stats"), page.constData());
        QVERIFY(page.contains("Runtime details"));

        // The same administrator token is used again, so the different answer comes from the
        // switch alone. The refusal text also differs from the one other callers get.
        w.rig.server->webSettings().setWebShowProcessStats(false);
        const QByteArray off = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + admin, w.url(QStringLiteral("VESK::PROCESS"))});
        QVERIFY(off.contains("You may not request this information."));

        // Sent without a token and with the process page still switched off: the up-time page
        // depends on neither.
        const QByteArray uptime = w.curl({w.url(QStringLiteral("VESK::UPTIME"))});
        QVERIFY(uptime.contains("This&nbsp;Caster&nbsp;has&nbsp;been&nbsp;active"));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCasterStats)
#include "tst_casterstats.moc"
