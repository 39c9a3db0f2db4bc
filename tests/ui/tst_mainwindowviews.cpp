// The main window with a display (offscreen), built as the program builds
// it: the console shows in the window's log view at the stored display
// threshold with the IP lists' ban figures beside it, the accounts button
// opens the accounts window on the server's accounts, and the start-up
// memory samples are taken. Without a display no view is made and the
// console records all the same.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "protection/iplist.h"
#include "services/casterapp.h"
#include "ui/casterfilteringdialog.h"
#include "ui/consoleview.h"
#include "ui/mainwindow.h"
#include "ui/userseditdialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {
// With a display closing asks; Yes is clicked once the box is open.
void answerYes()
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            box->button(QMessageBox::Yes)->click();
        }
    });
    poll->start(20);
}
} // namespace

class TestMainWindowViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void logViewAccountsWindowAndMemorySamples();
    void withoutDisplayNothingIsAttached();

private:
    ShellOptions options(bool headless);

    QTemporaryDir m_tmp;
    QString m_dir;
    ManualClock m_clock;
};

ShellOptions TestMainWindowViews::options(bool headless)
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = headless;
    o.clock = &m_clock;
    return o;
}

void TestMainWindowViews::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    s.setValue(QStringLiteral("Log/logDisplayThreshold"), 4);
    s.sync();
    writeFile(m_dir + QStringLiteral("/NtripUserAccounts.ini"),
              "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\ndisabled=false\nconnectionLimit=8\n");
}

void TestMainWindowViews::logViewAccountsWindowAndMemorySamples()
{
    auto *app = new CasterApp(options(false));
    auto *w = new MainWindow(app);
    QVERIFY(app->open());
    QVERIFY(!app->isQuitting());
    auto *log = w->findChild<QTextBrowser *>(QStringLiteral("textLog"));
    QVERIFY(log);
    QVERIFY(w->consoleView());
    QCOMPARE(app->console()->display(), static_cast<ConsoleDisplay *>(w->consoleView()));
    w->show();
    app->start();

    // Entries made before and after the view existed reach the widget; the
    // stored threshold 4 keeps the level 6 details out.
    app->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("marker for the view"),
                              false, 2, 0);
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("marker for the view")));
    QVERIFY(log->toPlainText().contains(QStringLiteral("Opening all prior streams"))); // level 4
    QVERIFY(!log->toPlainText().contains(QStringLiteral("Restoring various user preferences"))); // level 6

    // The pane's ban figures are the caster's own IP lists': bans issued,
    // then connections refused for a ban.
    auto *bans = w->findChild<QLabel *>(QStringLiteral("lb_BanEventSummary"));
    QVERIFY(bans);
    IPlist *ips = app->ipList();
    QVERIFY(ips);
    QVERIFY(!ips->banIP(QStringLiteral("192.0.2.7"), QString(), QStringLiteral("MP1"), QString(),
                        QStringLiteral("test"), false, false, false, false, true, 600));
    QVERIFY(!ips->banIP(QStringLiteral("192.0.2.8"), QString(), QStringLiteral("MP1"), QString(),
                        QStringLiteral("test"), false, false, false, false, true, 2 * 86400));
    ips->countBannedAttempt();
    app->console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("after the bans"), false, 2, 0);
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("after the bans")));
    QVERIFY2(bans->text().endsWith(QStringLiteral("Banned Connections: 2/1")), qPrintable(bans->text()));

    // The accounts window opens on the server's accounts, once.
    QVERIFY(!w->accountsWindow());
    auto *button = w->findChild<QPushButton *>(QStringLiteral("btSetUpClientList"));
    QVERIFY(button);
    button->click();
    UsersEditDialog *accounts = w->accountsWindow();
    QVERIFY(accounts);
    QVERIFY(accounts->isVisible());
    QTRY_COMPARE(accounts->table()->rowCount(), 1);
    QCOMPARE(accounts->table()->findItems(QStringLiteral("rover"), Qt::MatchExactly).size(), 1);
    button->click();
    QCOMPARE(w->accountsWindow(), accounts);

    // The three start-up samples hold real figures in the memory report.
    auto *server = app->server();
    QVERIFY(server);
    QString report;
    server->reports().runtimeDetailsReport(&report, false);
    for (const char *name : {"Start Up Size", "Initial Working Size", "Post Load Working Size"}) {
        QVERIFY2(report.contains(QLatin1String(name)), name);
        QVERIFY2(!report.contains(QLatin1String(name) + QStringLiteral(": 0 Bytes")), name);
    }

    // The Misc menu opens the sourcetable filter composer, modally.
    auto *filtering = w->findChild<QAction *>(QStringLiteral("actionCasterFiltering"));
    QVERIFY(filtering);
    bool opened = false;
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &opened]() {
        if (auto *d = qobject_cast<CasterFilteringDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            opened = true;
            d->reject();
        }
    });
    poll->start(20);
    filtering->trigger();
    QVERIFY(opened);

    // Closing saves the view's threshold; deleting the window with the view
    // and the accounts window open is orderly.
    answerYes();
    QVERIFY(w->close());
    QVERIFY(app->masterShutDownRan());
    delete w;
    delete app;
    QCOMPARE(QSettings(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)
                 .value(QStringLiteral("Log/logDisplayThreshold"))
                 .toInt(),
             4);
}

void TestMainWindowViews::withoutDisplayNothingIsAttached()
{
    CasterApp app(options(true));
    MainWindow w(&app);
    QVERIFY(app.open());
    QVERIFY(!app.isQuitting());
    QVERIFY(!w.consoleView());
    QVERIFY(!app.console()->display());
    // Relayed entries resolve through the program's own sourcetable reader.
    QVERIFY(app.tableReader());
    QCOMPARE(app.server()->casterTable()->remoteTables(), static_cast<RemoteTableLookup *>(app.tableReader()));
    app.start();
    QVERIFY(app.console()->findRecent(QStringLiteral("SYS"), QStringLiteral("SYS"),
                                       QStringLiteral("The Caster Engine is now ready")) >= 0);
    QVERIFY(w.close());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestMainWindowViews)
#include "tst_mainwindowviews.moc"
