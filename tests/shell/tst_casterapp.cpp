// The program on a plain QCoreApplication, with no window to observe it (a
// widget made anywhere on these paths would abort the test): the listeners
// whose auto-start is saved start, and only those; a termination signal
// ends the program through the saving shut-down, also when it arrives
// during start-up.
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "alerts/systemreports.h"
#include "services/casterapp.h"
#include "services/castercontrol.h"
#include "caster/server/theserver.h"
#include "datafiles/runcounts.h"
#include "caster/server/serverstreamhost.h"
#include "streams/antennatable.h"
#include "streams/stationreporthost.h"
#include "web/reports.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
const QFile::Permissions kAllModes = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
} // namespace

class TestCasterApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listenersStartAsSaved_data();
    void listenersStartAsSaved();
    void firstRunAsksOnlyForAMissingAddress_data();
    void firstRunAsksOnlyForAMissingAddress();
    void terminationDuringStartUpEndsAfterIt();
    void runCountsReloadAndSaveWithTheRun();
    void settingsGetADatedCopyAtStart();
    void tokenPagesGoAtStartAndStop();
    void housekeepingAfterTheFinalSaveLeavesTheRunClosed();
    void stationReportsAskTheWebInterface();
    void systemReportReadsTheMinuteSamples();

private:
    ShellOptions options() const;
    // Replaces every key of the one settings store this process uses.
    void resetSettings(const QList<QPair<QString, QVariant>> &values);

    QTemporaryDir m_tmp;
    QString m_dir;
};

void TestCasterApp::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(DataFolder::establish(m_dir));
}

ShellOptions TestCasterApp::options() const
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = true;
    return o;
}

void TestCasterApp::resetSettings(const QList<QPair<QString, QVariant>> &values)
{
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.clear();
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    for (const auto &kv : values)
        s.setValue(kv.first, kv.second);
    s.sync();
    // A fresh start: without the last whole copy the file is read as it is.
    QFile::remove(s.fileName() + QStringLiteral(".whole"));
    // The process-wide store may already be open on this file.
    AppSettings::instance()->sync();
}

void TestCasterApp::listenersStartAsSaved_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addColumn<bool>("third");
    QTest::addColumn<QList<bool>>("listening");
    // Casters 2 to 4 start only with caster 1.
    QTest::newRow("first and third") << true << false << true << QList<bool>{true, false, true};
    QTest::newRow("first alone") << true << false << false << QList<bool>{true, false, false};
    QTest::newRow("first off") << false << true << true << QList<bool>{false, false, false};
}

void TestCasterApp::listenersStartAsSaved()
{
    QFETCH(bool, first);
    QFETCH(bool, second);
    QFETCH(bool, third);
    QFETCH(QList<bool>, listening);
    const quint16 ports[3] = {freePort(), freePort(), freePort()};
    QVERIFY(ports[0] && ports[1] && ports[2]);
    resetSettings({
        {QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Caster-Client/Port"), QString::number(ports[0])},
        {QStringLiteral("Caster-Client/0/AutoStart"), first},
        {QStringLiteral("Misc/autoStartCaster"), first},
        {QStringLiteral("Caster-Client/1/PrivateIP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Caster-Client/1/PrivatePort"), QString::number(ports[1])},
        {QStringLiteral("Caster-Client/1/AutoStart"), second},
        {QStringLiteral("Caster-Client/2/PrivateIP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Caster-Client/2/PrivatePort"), QString::number(ports[2])},
        {QStringLiteral("Caster-Client/2/AutoStart"), third},
        {QStringLiteral("IPbanSettings/enableBanLogic"), false},
    });

    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    app->start();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(app->casterControl()->isCasterListening(i), listening.at(i));
        QCOMPARE(canConnect(ports[i]), listening.at(i));
    }
    QCOMPARE(app->console()->findRecent(QStringLiteral("SYS"), QStringLiteral("SYS"),
                                        QStringLiteral("The Caster Engine is now ready to be started."))
                 >= 0,
             !first);

    // The saving shut-down writes the switches back as they were loaded.
    app->shutDown();
    QVERIFY(app->masterShutDownRan());
    QVERIFY(app->lastSaveError().isEmpty());
    app.reset();
    QVERIFY(!canConnect(ports[0]));
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Caster-Client/0/AutoStart")).toBool(), first);
    QCOMPARE(s.value(QStringLiteral("Caster-Client/1/AutoStart")).toBool(), second);
    QCOMPARE(s.value(QStringLiteral("Caster-Client/2/AutoStart")).toBool(), third);
    QCOMPARE(s.value(QStringLiteral("Misc/autoStartCaster")).toBool(), first);
}

void TestCasterApp::firstRunAsksOnlyForAMissingAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("headless");
    // An empty text stands for a key the file does not hold.
    for (const bool headless : {true, false}) {
        const char *how = headless ? "headless" : "window";
        QTest::addRow("%s: address and port written", how) << QStringLiteral("127.0.0.1") << QStringLiteral("2101") << false << headless;
        QTest::addRow("%s: every address", how) << QStringLiteral("0.0.0.0") << QStringLiteral("2101") << false << headless;
        QTest::addRow("%s: port only", how) << QString() << QStringLiteral("2101") << true << headless;
        QTest::addRow("%s: address only", how) << QStringLiteral("127.0.0.1") << QString() << true << headless;
        QTest::addRow("%s: neither", how) << QString() << QString() << true << headless;
    }
}

void TestCasterApp::firstRunAsksOnlyForAMissingAddress()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(bool, asked);
    QFETCH(bool, headless);
    QList<QPair<QString, QVariant>> values{{QStringLiteral("Misc/autoStartCaster"), false}};
    if (!ip.isEmpty())
        values.append({QStringLiteral("Caster-Client/IP"), ip});
    if (!port.isEmpty())
        values.append({QStringLiteral("Caster-Client/Port"), port});
    resetSettings(values);
    ShellOptions o = options();
    o.headless = headless;
    auto app = std::make_unique<CasterApp>(o);
    QVERIFY(app->open());
    const auto has = [&app](const QString &text) {
        return app->console()->findRecent(QStringLiteral("SYS"), QStringLiteral("SYS"), text) >= 0;
    };
    QVERIFY(has(QStringLiteral("This is the very first time")));
    QCOMPARE(has(QStringLiteral("Set the caster's IP address and port")), asked && !headless);
    // A headless operator has no tab, menu or help page to go to: the note
    // names the settings file's keys instead, and the defaults the caster
    // listens on meanwhile (it does not wait for them to be set).
    QCOMPARE(has(QStringLiteral("takes its default, 127.0.0.1")), asked && headless);
    QCOMPARE(has(QStringLiteral("Caster and Clients")), asked && !headless);
    QCOMPARE(has(QStringLiteral("Caster-Client/IP")), asked && headless);
    QCOMPARE(has(QStringLiteral("wizard on the SetUp menu")), !headless);
    QCOMPARE(has(QStringLiteral("Misc/autoStartCaster")), headless);
    // The caster writes the file as it runs: a headless operator who edits
    // it is told to stop the caster first.
    QCOMPARE(has(QStringLiteral("stop it before you edit the file by hand")), headless);
    QCOMPARE(has(QStringLiteral("Settings are saved when the program closes")), !headless);
    app->shutDown();
    app.reset();
}

void TestCasterApp::terminationDuringStartUpEndsAfterIt()
{
    const quint16 port = freePort();
    QVERIFY(port);
    resetSettings({
        {QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Caster-Client/Port"), QString::number(port)},
        {QStringLiteral("Misc/autoStartCaster"), true},
    });
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    const quint32 starts = app->runTimeRecords().startCount;
    // The signal arrives while start-up runs: nothing starts listening, and
    // once start-up is over the program ends through the saving shut-down
    // and leaves its event loop.
    app->requestTermination();
    QVERIFY(!app->masterShutDownRan());
    app->start();
    QVERIFY(!app->casterControl()->isCasterListening(0));
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    connect(&guard, &QTimer::timeout, this, [&timedOut]() {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    QCoreApplication::exec();
    QVERIFY(!timedOut);
    QVERIFY(app->masterShutDownRan());
    QVERIFY(app->lastSaveError().isEmpty());
    // A second signal during or after the shut-down is ignored.
    app->requestTermination();
    app.reset();
    QCOMPARE(QSettings(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("Misc/veskStartCount"))
                 .toUInt(),
             starts);
}

// The start-up reloads the run counts and the saving shut-down writes the
// run's last sample to RunCounts.dat, which the next start reloads.
void TestCasterApp::runCountsReloadAndSaveWithTheRun()
{
    resetSettings({{QStringLiteral("Misc/autoStartCaster"), false}});
    const QString file = m_dir + QStringLiteral("/RunCounts.dat");
    QFile::remove(file);
    for (int run = 0; run < 2; ++run) {
        auto app = std::make_unique<CasterApp>(options());
        QVERIFY(app->open());
        app->start();
        RunCounts *counts = app->server()->runCounts();
        QVERIFY(counts->isInitialised());
        QCOMPARE(counts->reloadedCount(), run);
        // The backup folder is the owner's before any backup.
        QCOMPARE(QFile::permissions(app->dataFolder() + QStringLiteral("VESKbackups")) & kAllModes,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        app->shutDown();
        app.reset();
        QVERIFY(readAll(file).contains("\roneMin,"));
        QCOMPARE(QFile::permissions(file) & kAllModes, QFile::ReadOwner | QFile::WriteOwner);
    }
}

void TestCasterApp::settingsGetADatedCopyAtStart()
{
    resetSettings({{QStringLiteral("Misc/autoStartCaster"), false}});
    QDir dir(m_dir);
    for (const QString &old : dir.entryList({QStringLiteral("veskNTRIP_BkUp_*.ini")}))
        QVERIFY(dir.remove(old));
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    const QStringList copies = dir.entryList({QStringLiteral("veskNTRIP_BkUp_*.ini")});
    QCOMPARE(copies.size(), 1);
    QVERIFY(readAll(dir.filePath(copies.first())).contains("autoStartCaster=false"));
    QCOMPARE(QFile::permissions(dir.filePath(copies.first())) & kAllModes, QFile::ReadOwner | QFile::WriteOwner);
    app->shutDown();
}

// The pages that carry a live session token (the last user map, the
// window's pages handed to the browser) outlive neither the run that wrote
// them nor a run that was killed.
void TestCasterApp::tokenPagesGoAtStartAndStop()
{
    resetSettings({{QStringLiteral("Misc/autoStartCaster"), false}});
    const QStringList pages{m_dir + QStringLiteral("/mapFrag.html"), m_dir + QStringLiteral("/map/open-0123456789abcdef.html")};
    QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/map")));
    for (const QString &page : pages)
        writeFile(page, "tk=left-by-a-killed-run");
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    for (const QString &page : pages) {
        QVERIFY2(!QFile::exists(page), qPrintable(page));
        writeFile(page, "tk=of-this-run");
    }
    app->shutDown();
    app.reset();
    for (const QString &page : pages)
        QVERIFY2(!QFile::exists(page), qPrintable(page));
}

// The shut-down waits in nested event loops, where the 5-second housekeeping
// may still fire: it must not write the live run record again after the
// final save, or the next start takes this clean stop for a crash.
void TestCasterApp::housekeepingAfterTheFinalSaveLeavesTheRunClosed()
{
    const quint16 port = freePort();
    QVERIFY(port);
    resetSettings({
        {QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("Caster-Client/Port"), QString::number(port)},
        {QStringLiteral("Caster-Client/0/AutoStart"), true},
        {QStringLiteral("Misc/autoStartCaster"), true},
    });
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    app->start();
    QVERIFY(canConnect(port));
    QTest::qWait(50);
    app->shutDown();
    app->manageStreams();
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Misc/lastRunTimeData")).toString(), QString());
    QVERIFY(!s.value(QStringLiteral("Misc/lastRunTimeSets")).toString().isEmpty());
    app.reset();
}

// The stations' own reports take their sessions and links from the web
// interface the program made, and the antenna names from its table.
void TestCasterApp::stationReportsAskTheWebInterface()
{
    resetSettings({{QStringLiteral("Caster-Client/0/AutoStart"), false}, {QStringLiteral("Misc/autoStartCaster"), false}});
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    StationReportHost *host = app->server()->streamHost().reportHost();
    QVERIFY(host);
    QString token;
    QVERIFY(app->webReports()->sessions().getAdminNonce(0, &token, true, true));
    QVERIFY(host->isValidNonce(token));
    QVERIFY(!host->isValidNonce(QString(token).replace(0, 1, token.at(0) == QLatin1Char('a') ? QStringLiteral("b") : QStringLiteral("a"))));
    QVERIFY(host->hasReportLinks() && host->hasMapSetup());
    QVERIFY(host->antennaTable() && host->antennaTable()->count() > 0);
    app->shutDown();
}

void TestCasterApp::systemReportReadsTheMinuteSamples()
{
    resetSettings({{QStringLiteral("Misc/autoStartCaster"), false}});
    auto app = std::make_unique<CasterApp>(options());
    QVERIFY(app->open());
    app->start();
    SystemReports *reports = app->systemReports();
    QVERIFY(reports);
    const int before = app->server()->runCounts()->sampleCount();
    reports->runCheck(5, false);
    if (before == 0)
        QCOMPARE(reports->statusText(5), QStringLiteral("Still Starting..."));
    // The one-minute sample reaches the host check of the report.
    app->server()->memory().takeSystemSample(QDateTime::currentDateTimeUtc(), false, 60);
    QCOMPARE(app->server()->runCounts()->sampleCount(), before + 1);
    reports->runCheck(5, false);
    QCOMPARE(reports->statusText(5),
             QStringLiteral("%L1 MB. ").arg(qint64(app->server()->memory().systemSample(22))));
    app->shutDown();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestCasterApp)
#include "tst_casterapp.moc"
