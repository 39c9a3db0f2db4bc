// The caster's main window: it shows the program that CasterApp assembles
// and runs, and drives it. The window fills its widgets from the loaded
// settings, follows the start-up steps, hands back what the operator changed
// when the program saves, asks before closing (never without an operator)
// and closes through the program's saving shut-down. It owns no part of the
// caster: the program goes on without it, and goes after it.
#pragma once

#include "services/casterapp.h"
#include "services/casterappobserver.h"
#include "ui/guidesktop.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class CasterControl;
class ConsoleCasterTable;
class ConsoleView;
class Console;
class QMessageBox;
class QSplashScreen;
class ServerConsoleHost;
class TheServer;
class UpdateCheck;
class UsersEditDialog;
class CustomerWindows;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow, public CasterAppObserver
{
    Q_OBJECT
public:
    // Observes `app` from now on; `app` must outlive the window.
    explicit MainWindow(CasterApp *app, QWidget *parent = nullptr);
    ~MainWindow() override;

    CasterApp *caster() const { return m_app; }
    int showTabByTitle(const QString &text);
    QString casterTableSelectorStyle() const;
    // The log view and the accounts window exist only with an operator; the
    // accounts window only once the operator has opened it.
    ConsoleView *consoleView() const;
    UsersEditDialog *accountsWindow() const;

    // The splash messages of the start, with waits that let events run.
    static void showSplashSequence(QSplashScreen *splash, int centreX, int centreY);
    static void waitMsecs(int ms);

    // CasterAppObserver
    void anotherCopyRuns(const QString &programName) override;
    void casterOpened(bool firstRun) override;
    void startupStage(StartupStage stage) override;
    void showStatus(const QString &text, int timeoutMs) override;
    void saveWindowSettings(QSettings *settings) override;
    bool answerOpenQuestion() override;
    bool closeWithoutAsking() override;

signals:
    void windowShown();

public slots:
    // The accounts window, made when first opened.
    void showAccountsWindow();
    // The sourcetable filter composer, modal (menu Tools).
    void openCasterFiltering();
    void on_chShowSums_clicked(bool checked);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool backUpThenClose();
    // Closes once the backup run has ended and the mail service holds no
    // more mails (a backup mailed off site is only queued when the run
    // ends), or once the wait's bound has passed.
    void closeAfterBackup();

private:
    void log(const QString &text, int level, int type = 0);
    void loadWindowSettings(bool firstRun);
    void fillCasterTableSelector();
    void setInitialStatusTexts();
    // The log view on the form's widgets, attached to the console.
    void createConsoleView(int threshold);
    // Views go before the console, the server and the form they point into.
    void releaseViews();

    CasterApp *m_app = nullptr;
    Ui::MainWindow *ui = nullptr;
    GuiDesktop m_desktop;
    QPointer<ConsoleView> m_consoleView;
    std::unique_ptr<ServerConsoleHost> m_consoleHost;
    std::unique_ptr<ConsoleCasterTable> m_consoleStreams;
    QPointer<UsersEditDialog> m_usersDialog;
    std::unique_ptr<CustomerWindows> m_customerWindows;
    QPointer<QMessageBox> m_confirmBox;
    bool m_askBeforeClose = true;
    bool m_backupBeforeClose = false;
    bool m_backupRunEnded = false;
    bool m_backupWaitOver = false;
    QByteArray logViewerGeometry;
    QByteArray eventViewerGeometry;
    QByteArray cntsViewerGeometry;
    QByteArray rtcm3ViewerGeometry;
    QByteArray prefsViewerGeometry;
};
