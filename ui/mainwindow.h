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

class AvlTableWidget;
class CertDecisionDialogs;
class CasterControl;
class QTimer;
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
    // A new raw TCP slot, created in its modal dialog (menu Tools).
    void openNewRawTcpSlot();
    // The push-in master password and switches, in their modal dialog (menu Tools).
    void openPushInSettings();
    // The reservations tab's list, once the store is open.
    void showReservations();
    class ReservationListView *reservationView() const { return m_reservationView; }
    void on_chShowSums_clicked(bool checked);
    // The accepted certificates; removals apply on Save (menu Misc.).
    void showCertExceptions();
    // "IP Mapping Setup" of listener i (0 to 7), modal; OK applies it, and
    // the settings are saved either way.
    void setupIPmapping(int i);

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
    // The AVL panel drives the AVL server once the start-up has made it.
    void bindAvlPanel();
    void refreshAvlLabels();
    // The NEAR streams table in the Nearest tab, bound to the opened program.
    void connectNearMenu();

    CasterApp *m_app = nullptr;
    Ui::MainWindow *ui = nullptr;
    GuiDesktop m_desktop;
    QPointer<ConsoleView> m_consoleView;
    std::unique_ptr<ServerConsoleHost> m_consoleHost;
    std::unique_ptr<ConsoleCasterTable> m_consoleStreams;
    std::unique_ptr<AvlTableWidget> m_avlTable;
    std::unique_ptr<CertDecisionDialogs> m_certAsker;
    QTimer *m_avlLabelTimer = nullptr;
    QPointer<UsersEditDialog> m_usersDialog;
    QPointer<class NearestTable> m_nearTable;
    std::unique_ptr<CustomerWindows> m_customerWindows;
    QPointer<QMessageBox> m_confirmBox;
    class ReservationListView *m_reservationView = nullptr;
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
