// The caster's main window: it shows the program that CasterApp assembles
// and runs, and drives it. The window fills its widgets from the loaded
// settings, follows the start-up steps, hands back what the operator changed
// when the program saves, asks before closing (never without an operator)
// and closes through the program's saving shut-down. It owns no part of the
// caster: the program goes on without it, and goes after it.
#pragma once

#include "caster/serverdisplay.h"
#include "caster/serverstatusviews.h"
#include "services/casterapp.h"
#include "services/casterappobserver.h"
#include "ui/guidesktop.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class AvlTableWidget;
class CertDecisionDialogs;
class CasterControl;
class QAction;
class QComboBox;
class QMenu;
class QTimer;
class ConsoleCasterTable;
class ConsoleView;
class Console;
class QMessageBox;
class QSplashScreen;
class ServerConsoleHost;
class DocViewerHost;
class TheServer;
class UpdateCheck;
class UsersEditDialog;
class CustomerWindows;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow, public CasterAppObserver, public ServerDisplay, public CasterChoiceList
{
    Q_OBJECT
public:
    // Observes `app` from now on; `app` must outlive the window.
    explicit MainWindow(CasterApp *app, QWidget *parent = nullptr);
    ~MainWindow() override;

    CasterApp *caster() const { return m_app; }
    int showTabByTitle(const QString &text);
    // Removes the first tab whose text is exactly `text`; nothing for an
    // empty text or when no tab has it.
    void removeTabByText(const QString &text);
    QStringList tabTexts() const;
    QMenu *editMenu() const { return m_editMenu; }
    QMenu *setupMenu() const { return m_setupMenu; }
    QMenu *reportsMenu() const { return m_reportsMenu; }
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
    void housekeepingTick(qint64 runMs) override;

    // ServerDisplay
    void refreshStatusLine() override;
    void refreshStatusLabels() override;
    void showBadConnectionCount(int count) override;
    void resumeAccepting() override;

    // CasterChoiceList
    int managedCasterCount() const override { return 4; }
    int currentChoice() const override;
    void setCurrentChoice(int index) override;
    void setChoices(const QStringList &entries, const QString &styleSheet) override;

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
    // Adds a reservation (empty list text) or edits the listed one.
    void openReservationDialog(const QString &listText);
    class ReservationListView *reservationView() const { return m_reservationView; }
    void on_chShowSums_clicked(bool checked);
    // The accepted certificates; removals apply on Save (menu Misc.).
    void showCertExceptions();
    // "IP Mapping Setup" of listener i (0 to 7), modal; OK applies it, and
    // the settings are saved either way.
    void setupIPmapping(int i);
    // Connection protection: the banned-IP list, a new ban, and the IP use
    // and user agent reports written to the console (menu Protection).
    void openBannedIpList();
    void addIpToBlock();
    // The ban settings; the flags open the blocked mount point or e-mail
    // editor at once.
    void openBanSettings(bool mountNames, bool emails);
    void showIpUseReport();
    void showUserAgentsReport();

    // The three menus that show what the program holds now are filled anew
    // each time they open.
    void onEditMenuTriggered();
    void onSetupMenuTriggered();
    void onReportsMenuTriggered();
    // Entries whose function is still to come say so in the console.
    void dummyAction();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool backUpThenClose();
    // Closes once the backup run has ended and the mail service holds no
    // more mails (a backup mailed off site is only queued when the run
    // ends), or once the wait's bound has passed.
    void closeAfterBackup();

private:
    // Opens the map display settings (SetUp menu).
    void showMapSettings();

private:
    // The form's set-up once the program is open: switches from the server
    // and the settings, tables, splitter, title, tabs, sort lists.
    void finishFormSetup();
    void fillSortCombo(QComboBox *box);
    void fillPushInReportCombo(QComboBox *box);
    void applyPlatformStyle();
    void buildMenuBar();
    // A menu entry whose command another part of the window brings.
    QAction *addPendingAction(QMenu *menu, const QString &text, const QString &toolTip = QString());
    void showCasterTab();
    void openNewCustomer();
    void openCustomerList();
    void openNewUser();
    void openEmailPrefsDialog();
    void openDataFileManagementDialog();
    void openEmailReportsDialog();
    // The backup commands; the menu's Back-Up entries follow the service.
    void syncBackupActions();
    void runBackup();
    void toggleAutoBackup();
    void toggleSendBackup();
    void restoreBackup();
    void backupSettings();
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
    void showBlockedIpsReport();
    void refreshAvlLabels();
    // The UDP tab's test sender and its controls.
    void connectUdpSender();
    // The relay and PUSH-Out pages' add buttons: the relay table dialog and
    // the output connection dialog.
    void connectRelayPushOutDialogs();
    void openNewRelayStream();
    void openNewPushOutStream(bool dsrc);
    void openRelayedConfigurationWizard();
    void openSerialConfigurationWizard();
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
    class UdpSender *m_udpSender = nullptr;
    QPointer<UsersEditDialog> m_usersDialog;
    QPointer<class NearestTable> m_nearTable;
    std::unique_ptr<CustomerWindows> m_customerWindows;
    QPointer<QMessageBox> m_confirmBox;
    QMenu *m_editMenu = nullptr;
    QMenu *m_setupMenu = nullptr;
    QMenu *m_ipBanMenu = nullptr;
    QMenu *m_reportsMenu = nullptr;
    QMenu *m_verbosityMenu = nullptr;
    QMenu *m_typesMenu = nullptr;
    QMenu *m_streamFilterMenu = nullptr;
    QAction *m_autoBackupAction = nullptr;
    QAction *m_sendBackupAction = nullptr;
    QAction *m_recoverBackupAction = nullptr;
    QAction *m_restoreBackupAction = nullptr;
    QAction *m_backupSettingsAction = nullptr;
    bool m_formSetUp = false;
    bool m_settingUpForm = false;
    bool m_verbose = false;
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

    // ---- RTCM viewer ----
public:
    class Rtcm3Viewer *rtcmViewer() const { return m_rtcmViewer; }

private:
    // Creates the message tips and the RTCM viewer (hidden) once the server
    // exists, and hands the viewer to the server for its stream processors.
    void connectRtcmViewer();

    // ---- document viewer and report menus
public:
    // The viewer and the report runner; null before the caster opened.
    DocViewerHost *docViewer() const { return m_docViewer.get(); }

private:
    void connectDocViewer();
    void fillReportSubmenus(QMenu *users, QMenu *streams, QMenu *accounts, QMenu *network);
    std::unique_ptr<DocViewerHost> m_docViewer;
    // ---- end of the document viewer block
    class Rtcm3Viewer *m_rtcmViewer = nullptr; // a child of the window
    // ---- end of the RTCM viewer block

    // ---- console controls, verbose switches, data files, RINEX, Debug tab ----
public:
    class ConsoleFilterMenus *filterMenus() const { return m_filterMenus; }
    // The filter menus' check marks in step with the console; the stream
    // menu is rebuilt when the caster table changed.
    void updateLogDisplayWidgets();
    // The data-file dialog's three requests.
    void onDataFilePathChanged(const QString &path);
    void onDataFileRateChanged(int rate = -1);
    void onRinexRunNowClicked(const QString &inputPath, const QString &outputPath, const QString &scriptPath,
                              bool force);
    // "Add DSRC...": refused with the existing streams named once three exist.
    void addDsrcStream();
    // Misc "DSRC Encodings...": the Pushed-Out tab, then "Add DSRC...".
    void openDsrcDialog();
    // Hooks reached only through the meta-object system.
    Q_INVOKABLE void ToggleAStreamFilterFake();
    Q_INVOKABLE void startOrStopPlot();
    Q_INVOKABLE void unclickPlot();
    // The restore command's file choice; tests answer it without a display.
    using FileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                              const QString &filter)>;
    void setRestoreFileChooser(FileChooser chooser) { m_restoreChooser = std::move(chooser); }
    void restoreBackupCommand() { restoreBackup(); }
    // The update feed, checked from the first showing of the window on.
    class UpdateFeed *updateFeed() const { return m_updateFeed; }

private:
    // The filter menus and the console panel's buttons and options.
    void connectConsoleControls();
    // The Debug tab's verbose switches, purge, memory and test buttons.
    void connectVerboseSwitches();
    void connectDebugButtons();
    // The solver panel and the UDP sender's output options.
    void connectSolverPanel();
    void convertCloudKeyText();
    void openDataFileSettings();
    // The console steps of the 5-second tick: filter check marks and the
    // stream menu's timed rebuild.
    void consoleTick(qint64 runMs);
    class ConsoleFilterMenus *m_filterMenus = nullptr; // a child of the window
    FileChooser m_restoreChooser;
    class UpdateFeed *m_updateFeed = nullptr; // a child of the window
    std::unique_ptr<class AnonymousAccessSync> m_anonymousSync;
    std::unique_ptr<class RtkSolver> m_rtkSolver; // made on its first start
    // ---- end of the console controls block

public slots:
    // "About...": the revision, the support site, the licence and credits.
    void openAboutDialog();
    // ---- stream tables ----
public:
    // The five stream tables of the stream tabs (Push-In, Push-Out, Relay,
    // Serial, Raw TCP).
    QList<class StreamTable *> streamTables() const;
    // Shows the Connected Users window (made on first use).
    void openUsersListDialog();
    class UsersListDialog *usersListDialog() const { return m_usersListDialog; }
    // Builds the named report (with its item) into its page file; the path,
    // or empty (with a level-2 entry) when nothing was written.
    QString buildReportFile(const QString &name, const QString &item);

private:
    // Hands the tables the RTCM viewer once the caster has opened.
    void connectStreamTables();
    // Builds a report file and shows it in the document viewer.
    void openReportInViewer(const QString &name, const QString &item);
    class UsersListDialog *m_usersListDialog = nullptr; // a child of the window
    // ---- end of the stream tables block
    // ---- Charts ----
public:
    // The run-count viewer, modal; its geometry is kept for the next opening.
    void openCntsViewerDialog();
    // The weekly connection log viewers, modal; each keeps its geometry.
    void openLogViewerDialog();
    void openEventViewerDialog();

private:
    // The diagnostic button that appends the pending run-count lines.
    void connectRunCountButton();
    struct LogViewerContext logViewerContext(const QByteArray &geometry) const;
    // With a display, the navigation filters get their position charts.
    void connectNavCharts();
    void appendRunCounts();
    // ---- end of the charts block
    // ---- housekeeping tick, acceptance pause, caster panels, status lines ----
public:
    // Holds back new connections: nothing in the server's first 60 s;
    // unforced only while a connection waits on caster 1. Without caster 1
    // listening only the flag and the label change. `wait` is not honoured:
    // no events are processed here. Returns the paused flag.
    bool pauseAccepting(bool force, bool wait, const QString &reason);
    bool isAcceptPaused() const { return m_acceptPaused; }
    // ServerDisplay: the periodic tasks' pause.
    void pauseAccepting(bool force, const QString &reason) override;
    // Starts caster `index` (0 to 3) when it does not listen, else stops it.
    void startStopCaster(int index, bool confirmStop);
    // The stop question; tests answer it without a display. It returns
    // true for Yes.
    using StopPrompt = std::function<bool(QWidget *parent, const QString &title, const QString &html)>;
    void setStopPrompt(StopPrompt prompt) { m_stopPrompt = std::move(prompt); }
    // The Status tab's relay, pushed-in and pushed-out lines and their log labels.
    void updateRelayStatus();
    void updatePushInStatus();
    void updatePushOutStatus();
    // A caster panel's title and secure label (indexes 0 to 3; others ignored).
    void setCasterGroupTitle(int index, const QString &title);
    void setCasterSecureLabelVisible(int index, bool visible);

    // CasterAppObserver
    void housekeepingBegins() override;
    bool confirmCasterStop(const QString &title, const QString &html) override;
    void casterListenStateChanged(int index, bool listening) override;

private:
    // The panels' state buttons and auto-start boxes, the Push-In auto-sort box.
    void connectCasterPanels();
    // The tick's steps after the program's records.
    void housekeepingAfterRecords(qint64 runMs);
    void sweepStalePushIns(qint64 runMs);
    bool hasWaitingConnection() const;
    bool m_acceptPaused = false;
    // Monotonic ms of the last pause.
    qint64 m_acceptPausedAt = 0;
    StopPrompt m_stopPrompt;
    // ---- end of the housekeeping block
    // ---- preferences ----
public slots:
    // "Preferences...": the caster-wide preferences, modal; Save hands them
    // to the server, confirms them in the console and saves the settings.
    void openEditPreferenceDialog();

private:
    void applyPreferences(const class PreferenceDialog &dialog);
    // ---- end of the preferences block
};
