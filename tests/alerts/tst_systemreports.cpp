// The periodic status report: its grade, the quiet rule, the sending
// window, switched-off kinds and an operator without an address.
#include "alerts/alertengine.h"
#include "alerts/reportsources.h"
#include "alerts/systemreports.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "support/mailcapture.h"

#include <QtTest>

namespace {
class Counters : public RunCountSource
{
public:
    QHash<int, double> values;
    int runCountSamples() const override { return 5; }
    double runCountValue(int counter) const override { return values.value(counter); }
};

class Bans : public BanLines
{
public:
    QStringList users;
    QStringList userBanLines() const override { return users; }
    QStringList pushInBanLines() const override { return {}; }
};

// A Wednesday noon, local time is UTC in the tests.
const QDateTime kNoon(QDate(2024, 5, 8), QTime(12, 0), Qt::UTC);

struct ReportsFixture
{
    ManualClock clock{kNoon};
    Console console;
    TheServer server{nullptr, false, &console};
    MailCapture mail;
    AlertEngine engine;
    Counters counters;
    Bans bans;
    std::unique_ptr<SystemReports> reports;
    ReportsFixture()
    {
        engine.setClock(&clock);
        engine.setServer(&server);
        engine.setMailClient(&mail.client);
        engine.init(QStringLiteral("eRpts"), QStringLiteral("eRpts"));
        engine.settings() = AutoReportSettings();
        engine.settings().freeMemTrigger = 85;
        engine.settings().noSendIfRoutine = false;
        server.settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("op@example.org"), QString());
        reports = std::make_unique<SystemReports>(engine);
        reports->setRunCounts(&counters);
        reports->setBans(&bans);
        // All within bounds.
        counters.values = {{85, 40}, {89, 9000}, {88, 9000}, {91, 10}, {22, 100}, {81, 100}, {82, 100}};
    }
    bool consoleHas(const QString &text)
    {
        for (const ConsoleEntry &e : console.snapshot())
            if (e.text.contains(text))
                return true;
        return false;
    }
};
} // namespace

class TestSystemReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void grading_data();
    void grading();
    void quietRoutineRunStillCounts();
    void outsideTheWindow();
    void operatorWithoutAddress();
    void runsOnlyWhenDue();
    void neverRunIsNoKey_data();
    void neverRunIsNoKey();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestSystemReports::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

void TestSystemReports::grading_data()
{
    QTest::addColumn<double>("memoryLoad");
    QTest::addColumn<double>("dataDiskMb");
    QTest::addColumn<int>("clientBans");
    QTest::addColumn<bool>("memoryKindOn");
    QTest::addColumn<QString>("grade");
    QTest::newRow("all normal") << 40.0 << 9000.0 << 0 << true << "Routine";
    QTest::newRow("memory load equal to its trigger") << 85.0 << 9000.0 << 0 << true << "Warning:";
    QTest::newRow("disk space equal to its threshold") << 40.0 << 4000.0 << 0 << true << "Warning:";
    QTest::newRow("one client ban") << 40.0 << 9000.0 << 1 << true << "Warning:";
    QTest::newRow("two red rows") << 90.0 << 100.0 << 0 << true << "URGENT:";
    QTest::newRow("an unchecked kind neither shows nor grades") << 99.0 << 9000.0 << 0 << false << "Routine";
}

void TestSystemReports::grading()
{
    QFETCH(double, memoryLoad);
    QFETCH(double, dataDiskMb);
    QFETCH(int, clientBans);
    QFETCH(bool, memoryKindOn);
    QFETCH(QString, grade);
    ReportsFixture f;
    f.counters.values[85] = memoryLoad;
    f.counters.values[89] = dataDiskMb;
    for (int i = 0; i < clientBans; ++i)
        f.bans.users << QStringLiteral("10.0.0.%1,MNT,Mon 12:00").arg(i);
    f.engine.settings().chk[1] = memoryKindOn;
    const QString report = f.reports->runReports(false);
    QVERIFY2(f.reports->lastSubject().startsWith(grade + QStringLiteral(" status report for '")),
             qPrintable(f.reports->lastSubject()));
    QCOMPARE(report.contains(QStringLiteral("Host Machine Low on Memory")), memoryKindOn);
    if (clientBans)
        QVERIFY(report.contains(QStringLiteral("involving <b>Client</b> User Account connections")));
    const QList<CapturedMail> mails = f.mail.mails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().to, QStringList{"op@example.org"});
    // The server never answered: queued, not sent.
    QVERIFY(f.consoleHas(QStringLiteral("An eMail with the status report, was queued for")));
    QVERIFY(!f.consoleHas(QStringLiteral("was sent to")));
    QVERIFY(mails.first().body.contains(QStringLiteral("--- End of Report ---")));
}

void TestSystemReports::quietRoutineRunStillCounts()
{
    ReportsFixture f;
    f.engine.settings().noSendIfRoutine = true;
    f.engine.settings().lastRun = kNoon.addDays(-1);
    f.clock.advanceMs(1000);
    f.reports->runReports(false);
    QCOMPARE(f.mail.mails().size(), 0);
    QCOMPARE(f.reports->reportCount(), 1);
    QCOMPARE(f.engine.settings().lastRun, kNoon.addSecs(1));
    // A warning is sent despite the quiet rule.
    f.counters.values[85] = 95;
    f.reports->runReports(false);
    QCOMPARE(f.mail.mails().size(), 1);
}

void TestSystemReports::outsideTheWindow()
{
    ReportsFixture f;
    f.engine.settings().sendOn[3] = false; // Wednesday
    f.reports->runReports(false);
    QVERIFY(f.consoleHas(QStringLiteral("the defined sending window")));
    QCOMPARE(f.mail.mails().size(), 0);
    // Monday to Friday, but only in the morning.
    f.engine.settings().sendOn[3] = true;
    f.engine.settings().endTime = QTime(11, 59);
    f.reports->runReports(false);
    QCOMPARE(f.mail.mails().size(), 0);
    f.engine.settings().endTime = QTime(12, 0);
    f.reports->runReports(false);
    QCOMPARE(f.mail.mails().size(), 1);
}

void TestSystemReports::operatorWithoutAddress()
{
    ReportsFixture f;
    f.server.settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("none"), QString());
    f.reports->runReports(false);
    QCOMPARE(f.mail.mails().size(), 0);
    QVERIFY(f.consoleHas(QStringLiteral("is not a valid address")));
}

void TestSystemReports::runsOnlyWhenDue()
{
    ReportsFixture f;
    f.engine.settings().runRate = 6;
    f.engine.settings().lastRun = kNoon;
    f.clock.advanceMs(3601 * 1000); // up an hour, but 6 h not passed
    f.reports->tick();
    QCOMPARE(f.reports->reportCount(), 0);
    f.clock.advanceMs(qint64(5) * 3600 * 1000);
    f.reports->tick();
    QCOMPARE(f.reports->reportCount(), 1);
}

void TestSystemReports::neverRunIsNoKey_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("written"); // empty: no key
    QTest::addColumn<int>("runs");        // in the first hour after the start plus a second
    QTest::newRow("no key") << QVariant() << QString() << 1;
    QTest::newRow("an older file's never, two hundred years back")
        << QVariant(QStringLiteral("1825-05-08T11:59:58Z")) << QString() << 1;
    QTest::newRow("an older file's never in the binary form")
        << QVariant(QDateTime(QDate(1824, 1, 2), QTime(3, 4), Qt::UTC)) << QString() << 1;
    QTest::newRow("a run three hours ago") << QVariant(QStringLiteral("2024-05-08T09:00:00Z"))
                                           << QStringLiteral("2024-05-08T09:00:00Z") << 0;
    QTest::newRow("a run six hours ago") << QVariant(QStringLiteral("2024-05-08T07:00:00Z"))
                                         << QStringLiteral("2024-05-08T07:00:00Z") << 1;
}

// A report that never ran leaves the last run out of the file; a file
// that says never with a date far back still reads as never.
void TestSystemReports::neverRunIsNoKey()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, written);
    QFETCH(int, runs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    {
        AppSettings store(path, QString());
        if (stored.isValid())
            store.setAutoReports(QStringLiteral("lastRun"), stored);
        store.sync();
    }
    ReportsFixture f;
    f.engine.settings().runRate = 6;
    AppSettings store(path, QString());
    f.engine.setSettingsStore(&store);
    f.engine.loadSettings();
    QCOMPARE(f.engine.settings().lastRun.isValid(), !written.isEmpty());
    QVERIFY(f.engine.saveSettings());
    QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.contains(QStringLiteral("AutoReports/lastRun")), !written.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(file.value(QStringLiteral("AutoReports/lastRun")).toString(), written);
    QCOMPARE(file.value(QStringLiteral("AutoReports/runRate")).toInt(), 6);
    f.clock.advanceMs(3601 * 1000);
    f.reports->tick();
    QCOMPARE(f.reports->reportCount(), runs);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSystemReports)
#include "tst_systemreports.moc"
