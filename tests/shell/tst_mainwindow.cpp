// The program with its main window offscreen: a duplicate stops before
// touching anything; a normal opening builds the data folder tree, starts up
// without caster 1, keeps the run-time record fresh on an injected clock, and
// the window closes through the saving shut-down.
#include "foundation/appsettings.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/support/smtpdprocess.h"
#include "mail/support/testcerts.h"
#include "services/backupservices.h"
#include "services/casterapp.h"
#include "services/castercontrol.h"
#include "ui/mainwindow.h"

#include <QLockFile>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
int consoleCount(Console *console, const QString &fragment)
{
    int n = 0;
    for (const ConsoleEntry &e : console->snapshot()) {
        if (e.text.contains(fragment))
            ++n;
    }
    return n;
}

bool consoleHas(Console *console, const QString &fragment)
{
    return consoleCount(console, fragment) > 0;
}

// Acts on the next question box once it is open.
void answerQuestion(const std::function<void(QMessageBox *)> &act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start(20);
}

QString storedRecord(const QString &ini)
{
    QSettings s(ini, QSettings::IniFormat);
    return s.value(QStringLiteral("Misc/lastRunTimeData")).toString();
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void duplicateTouchesNothing();
    void constructRunAndClose();
    void backUpFirstWaitsForTheRun();
    void backUpFirstWaitsForTheMail();
};

void TestMainWindow::duplicateTouchesNothing()
{
    QTemporaryDir tmp;
    ShellOptions o;
    o.dataDir = tmp.filePath(QStringLiteral("data"));
    o.headless = true;
    QVERIFY(QDir().mkpath(o.dataDir));
    // Another copy runs on this data folder: it holds the folder's lock.
    QLockFile other(o.dataDir + QStringLiteral("/veskNTRIP.lock"));
    QVERIFY(other.tryLock(0));
    const QStringList before = QDir(o.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    CasterApp app(o);
    MainWindow w(&app);
    QVERIFY(!app.open());
    QVERIFY(app.isDuplicate());
    QVERIFY(app.isQuitting());
    QVERIFY(!app.casterControl());
    w.close();
    QCOMPARE(QDir(o.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // With a display the operator is told in a box that also closes itself.
    o.headless = false;
    QString title;
    answerQuestion([&title](QMessageBox *box) {
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    CasterApp shownApp(o);
    MainWindow shown(&shownApp);
    QVERIFY(!shownApp.open());
    QVERIFY(shownApp.isDuplicate());
    QCOMPARE(title, QStringLiteral("VESK, Cannot run a duplicate copy"));
    QCOMPARE(QDir(o.dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestMainWindow::constructRunAndClose()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data dir"));
    QVERIFY(QDir().mkpath(dir));
    const QString ini = dir + QStringLiteral("/veskNTRIP.ini");
    {
        // Provisioned: caster 1 must not start by itself.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
        s.setValue(QStringLiteral("Caster-Client/Port"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Caster-Client/Nickname"), QStringLiteral("ABCDEFGHIJKL"));
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut",
                                "Pushed/allowPUSHinConnections"})
            s.setValue(QLatin1String(key), false);
    }

    ManualClock clock;
    ShellOptions o;
    o.dataDir = dir;
    o.headless = true;
    o.clock = &clock;
    auto *app = new CasterApp(o);
    auto *w = new MainWindow(app);
    QVERIFY(app->open());
    QVERIFY(!app->isQuitting());
    QCOMPARE(app->runTimeRecords().startCount, 1u);
    QCOMPARE(QDir::currentPath(), QDir(dir).absolutePath());
    for (const char *sub : {"data/VESKlogs", "data/VESKpages", "data/VESKbackups", "data/RINEX_RawFiles",
                            "data/RINEX_ProcessedFiles", "plugins", "certs", "serialPortSetups"})
        QVERIFY2(QDir(dir + QLatin1Char('/') + QLatin1String(sub)).exists(), sub);
    QVERIFY(consoleHas(app->console(), QStringLiteral("Created folder:")));
    QVERIFY(consoleHas(app->console(), QStringLiteral("very first time")));
    // Trace level 0: no trace or solution-status file, no caution.
    QVERIFY(QDir(dir).entryList({QStringLiteral("*.trace"), QStringLiteral("*.out")}, QDir::Files).isEmpty());
    QVERIFY(!consoleHas(app->console(), QStringLiteral("CAUTION:")));
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Caster-Client/Port")).toString(),
             QStringLiteral("1"));

    // The main tabs are found by their exact texts; the withdrawn ones are gone.
    const QStringList tabs{QStringLiteral("Status"), QStringLiteral("Caster\nand Clients"),
                           QStringLiteral("Serial \nStreams"), QStringLiteral("Relay \nStreams"),
                           QStringLiteral("Pushed-In\nStreams"), QStringLiteral("Pushed-Out\nStreams"),
                           QStringLiteral("Raw \nTCP/IP"), QStringLiteral("Nearest"), QStringLiteral("AVL")};
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(w->showTabByTitle(tabs.at(i)), i);
    for (const char *gone : {"RTK Position\nSolver", "Reverse \nRTK", "DSRC \nStreams", "Debug", "UDP\nSender"})
        QCOMPARE(w->showTabByTitle(QLatin1String(gone)), -1);
    QCOMPARE(w->showTabByTitle(QStringLiteral("Serial Streams")), -1);
    QCOMPARE(w->showTabByTitle(QString()), -1);

    w->show();
    app->start();
    QVERIFY(!app->casterControl()->isCasterListening(0));
    QVERIFY(consoleHas(app->console(), QStringLiteral("The Caster Engine is now ready to be started.")));
    // Every auto-start off: each kind says so, and each closes with no slots.
    for (const char *kind : {"<u>Serial</u> ports <b>Disabled</b>", "<u>Relay</u> casters <b>Disabled</b>",
                             "<u>Pushed Out</u> Caster data sources is <b>Disabled</b>", "but autoconnect is turned off"})
        QVERIFY2(consoleHas(app->console(), QLatin1String(kind)), kind);
    QCOMPARE(consoleCount(app->console(), QStringLiteral("[using <b>No</b> slots]")), 6);
    QCOMPARE(consoleCount(app->console(), QStringLiteral("New User Hint:")), 5);
    // The caster list is 8 pixels per character of the longest name (12).
    QCOMPARE(w->casterTableSelectorStyle(), QStringLiteral("QComboBox QAbstractItemView {min-width: 96px;}"));

    // Caster 1 never listens: the run clock drives the record.
    clock.advanceMs(5000);
    app->manageStreams();
    const QString first = storedRecord(ini);
    QVERIFY(first.startsWith(QStringLiteral("2#0^1^")));
    QVERIFY(first.endsWith(QStringLiteral("ND000000")));
    clock.advanceMs(99000); // 104 s: not yet due
    app->manageStreams();
    QCOMPARE(storedRecord(ini), first);
    clock.advanceMs(2000); // 106 s
    app->manageStreams();
    QVERIFY(storedRecord(ini).startsWith(QStringLiteral("2#10^1^")));

    // Closing without a display asks nothing and saves.
    QVERIFY(w->close());
    QVERIFY(app->masterShutDownRan());
    QVERIFY(app->lastSaveError().isEmpty());
    delete w;
    delete app;

    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Misc/veskStartCount")).toString(), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("Misc/lastRunTimeData")).toString(), QString());
    const QString history = s.value(QStringLiteral("Misc/lastRunTimeSets")).toString();
    QVERIFY(history.startsWith(QStringLiteral("2#10^1^")));
    QVERIFY(!history.contains(QLatin1Char(',')));
    QCOMPARE(s.value(QStringLiteral("Misc/acceptAllNMEA")).toString(), QStringLiteral("0"));
    QCOMPARE(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // With a display, closing asks. No keeps everything running and unsaved;
    // a termination signal while the question is open answers Yes.
    o.headless = false;
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Misc/navTraceLevel"), 3);
    auto *shownApp = new CasterApp(o);
    auto *shown = new MainWindow(shownApp);
    QVERIFY(shownApp->open());
    QCOMPARE(shownApp->runTimeRecords().startCount, 2u);
    QVERIFY(consoleHas(shownApp->console(), QStringLiteral("(at level <b>3</b>)")));
    QVERIFY(!consoleHas(shownApp->console(), QStringLiteral("very first time")));
    shown->show();
    shownApp->start();
    answerQuestion([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    QVERIFY(!shown->close());
    QVERIFY(!shownApp->masterShutDownRan());
    // The start was counted on disk as it began; the refused close saved
    // nothing, so the run's record is still live.
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Misc/veskStartCount")).toString(),
             QStringLiteral("2"));
    QVERIFY(!QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Misc/lastRunTimeData")).toString().isEmpty());
    answerQuestion([shownApp](QMessageBox *) { shownApp->requestTermination(); });
    QVERIFY(shown->close());
    QVERIFY(shownApp->masterShutDownRan());
    delete shown;
    delete shownApp;
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Misc/veskStartCount")).toString(),
             QStringLiteral("2"));
}

// "Back-Up First": the close waits until the backup run has ended, then
// shuts down without asking again; the archive is in the backup folder.
void TestMainWindow::backUpFirstWaitsForTheRun()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut",
                                "Pushed/allowPUSHinConnections"})
            s.setValue(QLatin1String(key), false);
    }
    ManualClock clock;
    ShellOptions o;
    o.dataDir = dir;
    o.clock = &clock;
    auto *app = new CasterApp(o);
    auto *w = new MainWindow(app);
    QVERIFY(app->open());
    w->show();
    app->start();
    answerQuestion([](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == QStringLiteral("Back-Up First"))
                b->click();
        }
    });
    QVERIFY(!w->close());
    QVERIFY(app->backups()->isBusy() || app->masterShutDownRan());
    QTRY_VERIFY_WITH_TIMEOUT(app->masterShutDownRan(), 20000);
    QVERIFY(consoleHas(app->console(), QStringLiteral("Back-Up process Completed.")));
    QCOMPARE(QDir(dir + QStringLiteral("/data/VESKbackups")).entryList({QStringLiteral("VESK_BkUp_*.zip")}, QDir::Files).size(), 1);
    delete w;
    delete app;
}

// "Back-Up First" with the archive mailed off site to a slow mail server:
// the mail service gets to deliver it before the shut-down closes its
// connection.
void TestMainWindow::backUpFirstWaitsForTheMail()
{
    TestCerts certs;
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    certs.trustOnly();
    QTemporaryDir out;
    QProcess smtpd;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SMTPD_EHLO_DELAY"), QStringLiteral("3"));
    smtpd.setProcessEnvironment(env);
    const quint16 port = startLocalSmtpd(smtpd, certs.path(QStringLiteral("leaf.crt")),
                                         certs.path(QStringLiteral("leaf.key")), out.path());
    QVERIFY(port);

    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut",
                                "Pushed/allowPUSHinConnections"})
            s.setValue(QLatin1String(key), false);
    }
    ManualClock clock;
    ShellOptions o;
    o.dataDir = dir;
    o.clock = &clock;
    auto *app = new CasterApp(o);
    auto *w = new MainWindow(app);
    QVERIFY(app->open());
    // The program's mail account and the backup's e-mail off-site step.
    AppSettings *settings = AppSettings::instance();
    settings->setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
    settings->setEmailService(QStringLiteral("smtp/port"), port);
    settings->setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
    settings->setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("smtp-pw-9")));
    app->mailClient()->loadSettings();
    app->backups()->setSendOffsite(true);
    app->backups()->setSendByEMail(true);
    app->backups()->setEmailTarget(QStringLiteral("Keeper <keeper@example.org>"));
    w->show();
    app->start();
    answerQuestion([](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == QStringLiteral("Back-Up First"))
                b->click();
        }
    });
    QVERIFY(!w->close());
    QTRY_VERIFY_WITH_TIMEOUT(app->masterShutDownRan(), 30000);
    QVERIFY(consoleHas(app->console(), QStringLiteral("Back-Up zip was sent by eMail to")));
    // Delivered before the shut-down: the server has it.
    QVERIFY(QFile::exists(out.filePath(QStringLiteral("msg1.json"))));
    const QStringList archives = QDir(dir + QStringLiteral("/data/VESKbackups")).entryList({QStringLiteral("VESK_BkUp_*.zip")}, QDir::Files);
    QCOMPARE(archives.size(), 1);
    QFile msg(out.filePath(QStringLiteral("msg1.json")));
    QVERIFY(msg.open(QIODevice::ReadOnly));
    QVERIFY(msg.readAll().contains(archives.first().toUtf8()));
    delete w;
    delete app;
    for (const char *key : {"smtp/host", "smtp/port", "smtp/user", "smtp/pw"})
        settings->setEmailService(QLatin1String(key), QVariant());
    smtpd.closeWriteChannel();
    if (!smtpd.waitForFinished(10000))
        smtpd.kill();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
