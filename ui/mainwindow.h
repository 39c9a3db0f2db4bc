// The caster's main window: it shows the program that CasterApp assembles
// and runs, and drives it. The window fills its widgets from the loaded
// settings, follows the start-up steps, hands back what the operator changed
// when the program saves, asks before closing (never without an operator)
// and closes through the program's saving shut-down. It owns no part of the
// caster: the program goes on without it, and goes after it.
#pragma once

#include "caster/server/serverdisplay.h"
#include "caster/server/casterchoicelist.h"
#include "services/casterapp.h"
#include "services/casterappobserver.h"
#include "ui/guidesktop.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class AvlTableWidget;
class ListenerChart;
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
    void showStatusTexts(const QString &casterLabel, const QStringList &listenerLabels,
                         const QString &connectionsLabel) override;
    void showListenerActivity(const QVector<ListenerActivity> &listeners) override;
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
    // The document viewer, made when first shown, brought to the front.
    void showDocumentViewer();
    // The sourcetable filter composer, modal (menu Tools).
    void openCasterFiltering();
    // A new raw TCP slot, created in its modal dialog (menu Tools).
    void openNewRawTcpSlot();
    // The reservations tab's list, once the store is open.
    void showReservations();
    class ReservationListView *reservationView() const { return m_reservationView; }
    void on_chShowSums_clicked(bool checked);
    // The accepted certificates; removals apply on Save (menu Misc.).
    void showCertExceptions();
    // "IP Mapping Setup" of listener i (0 to 7), modal; OK applies it, and
    // the settings are saved either way.
    void setupIPmapping(int i);
    // Connection protection: the IP use and user agent reports written to
    // the console (menu Protection).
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
    // NEAR, raw TCP and serial stream controls
    void onAddNearestPushed();
    void onListNearestUserButtonPressed();
    void onNearestAutoStart(bool on);
    void onNearestVerboseToggled(bool on);
    void onButtonAdd_RawTcpIp();
    void onRawTcpAutoStartChecked(bool on);
    void on_btListRawCasterLogEntries_clicked();
    void on_cbSortRawTCPSlots_currentIndexChanged(int index);
    void on_ckbxAutoStart_UART_clicked();
    void on_btListSerialCasterLogEntries_clicked();
    void on_cbSortSerialSlots_currentIndexChanged(int index);
    // Mount point listings and client log switches
    void on_btListMountPoints_CasterAll_clicked();
    void on_btListMountPoints_Caster1_clicked();
    void on_btListMountPoints_Caster2_clicked();
    void on_btListMountPoints_Caster3_clicked();
    void on_btListMountPoints_Caster4_clicked();
    void on_btListRelaySlots_clicked();
    void on_btListRelaySlots2_clicked();
    void on_btListOutputSlots_clicked();
    void onTcpIpListMountPointClicked();
    void onNearestListMountPointClicked();
    void on_chkBx_LooseNMEAchecking_clicked(bool checked);
    void on_chkBx_ShowClientConnections_clicked(bool checked);
    void on_chkBx_ShowClientData_clicked(bool checked);
    void on_chkBx_ShowTables_clicked(bool checked);
    void on_chkBx_ShowClientCommands_clicked(bool checked);
    void onAllowLooseNMEAChecked(bool checked);
    void onShowClientConnectionChecked(bool checked);
    void onShowClientDataChecked(bool checked);
    void onShowTablesClicked(bool checked);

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
    // The live charts in the four caster panels' chart frames.
    ListenerChart *m_listenerCharts[4] = {};
    QPointer<ConsoleView> m_consoleView;
    std::unique_ptr<ServerConsoleHost> m_consoleHost;
    std::unique_ptr<ConsoleCasterTable> m_consoleStreams;
    std::unique_ptr<AvlTableWidget> m_avlTable;
    std::unique_ptr<CertDecisionDialogs> m_certAsker;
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
    bool m_widenWhenShown = false; // a first start: fit the tabs and the screen when shown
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
    // NEAR, raw TCP and serial stream controls
    void connectNearRaw();
    // The selected serial slot's caster entry in lb_MountPSummary; also
    // run by the housekeeping tick. Not a slot: no form widget carries
    // its name.
    void on_serialSlotSelectionChanged();
    // Mount point listings and client log switches
    void connectListings();
    // The slot summary of every stream, written to the console.
    void listMountPoints(int listener);
    // Shows the report in the document viewer through the report runner.
    void runReport(int id);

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
    void fitCasterClientsTab();
    // The tick's steps after the program's records.
    void housekeepingAfterRecords(qint64 runMs);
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
    // ---- AVL server panel, UDP test sender, IP block commands ----
public:
    // The AVL tab. Each acts on the AVL server once the start-up has made
    // it (caster 1 listening) and does nothing further without it.
    void on_bt_AVLconnectionState_clicked();
    void on_avlPort_valueChanged(int port);
    void on_bt_GenerateAVLpassword_clicked();
    void on_cBox_AVLaccessStyle_activated(int index);
    void on_chBxAutoStartAVLsvr_clicked(bool on);
    void on_chBxFileSaveAVL_clicked(bool on);
    void on_chBx_AVLenable_clicked(bool on);
    void on_chkShowAVLnumber_clicked(bool on);
    void on_chkShowAVLname_clicked(bool on);
    void on_chkShowAVLremoteIP_clicked(bool on);
    void on_chkShowAVLmountPt_clicked(bool on);
    void on_chkShowAVLasLLH_clicked(bool on);
    void on_pbAVLclear_clicked();
    void on_pbAVLrefresh_clicked();
    void on_bt_AVLmapIt_clicked();
    void setAVLserverButtonLablels();
    // The panel's selections as the AVL server gets them.
    int avlOutputFormat() const;
    QString avlOutputFormatName() const;
    QString avlPassword() const;
    bool avlPasswordRequired() const;
    // The UDP test sender's tab.
    void on_btTextDataGram_clicked();
    void on_cbBox_SelectUDPsource_currentIndexChanged(const QString &text);
    void on_chkBx_BcastUDP_clicked();
    void on_udpIP_textChanged(const QString &text);
    void on_udpPortNum_valueChanged(int port);
    void on_chkBx_ReceiveMode_clicked();
    void on_chkBx_UDP_LoadStreamList_clicked();
    void on_chkBx_UDPasTXT_clicked();
    void on_chkBx_UDPasHEX_clicked();
    void on_chkBx_UDPasB64_clicked();
    // "Block an IP..." and "Show Blocked IP entries..." (IP Ban/Block menu).
    void showIPaddIP();
    void showIPedit();

private:
    // The panels' handlers are plain functions connected here once the
    // form holds its loaded states, so loading them runs none of them.
    void connectAvlUdpPanels();
    void startAvlServerFromPanel();
    void handAvlAccessToServer();
    void applyUdpDestination();
    // ---- end of the AVL, UDP and IP block block
    // ---- relay and push-out stream controls ----
public:
    // The PUSH-Out status report appended to `text`; returns it.
    QString pushOutStatusReport(QString text);

public slots:
    void on_btKORVIDsetUp_clicked();
    // With PUSH-Out slots present only removes them (after asking); else
    // asks for the remote caster and its password and makes one slot per
    // local stream.
    void on_btOutboundBulkAdd_clicked();
    void on_btStartPushOutStreams_clicked();
    void on_btPushedOutCastersStatus_clicked();
    void on_btListPushedOutCasterLogEntries_clicked();
    void on_ckbxShowPushOutConnection_clicked(bool checked);
    void onAutoStartPushedOutChecked(bool checked);
    void on_cbSortPushOutSlots_currentIndexChanged(int index);
    void on_btStartRelayStreams_clicked();
    void on_btRestartStreams_clicked();
    void on_btRemoteCastersStatus_clicked();
    void on_btListRemoteCasterLogEntries_clicked();
    void on_chkBx_ShowRelayConnections_clicked(bool checked);
    void on_chkBx_ShowRemoteCasterReconnectAttempts_clicked();
    void on_ckbxAutoStart_Remotes_clicked();
    void on_cbSortRelaySlots_currentIndexChanged(int index);

private:
    void connectRelayPushOut();
    void askBulkPushOutPassword(int streams, const QString &host, quint16 port);
    void showConsoleEnd();
    // ---- end of the relay and push-out block
    // ---- push-in stream controls and reservation filter ----
public:
    // The filter text of the reservation list (trimmed; empty: no filter).
    QString reservationFilterText() const { return m_reservationFilter; }
    // The push-in status report appended to `text`, which is returned.
    QString pushInStatusReport(QString text) const;
    // SetUp "Add a PUSH-In Stream": the Pushed-In page, then a new reservation.
    void openPushInConfigurationWizard();
    // SetUp "Add a NEARest Stream": the Nearest page, then a new NEAR stream.
    void openNearConfigurationWizard();

public slots:
    // The reservation list's four commands and the page's add button. The
    // reservation dialog is window-modal; what follows its closing finds the
    // reservation again by name.
    void onAddReservation();
    void on_btAdd_clicked();
    void onEditReservation();
    void onRemoveReservation();
    void onReservationReport();
    // The master password and warn switch, in their dialog.
    void on_btPushedCastersSettings_clicked();
    void on_ckbxStartPushedInAsParsed_clicked(bool checked);
    void on_cbPushInReports_currentIndexChanged(int index);
    void on_cbSortPushInSlots_currentIndexChanged(int index);
    // Asks for a text and hides the reservation lines without it; off shows all.
    void on_btFilter_clicked(bool checked);

private:
    void connectPushIn();
    // The switches whose boxes are connected by hand (their names are no
    // widget's, so they are not slots).
    void on_ckbxAutoStartPushedInChecked(bool checked);
    void on_ckbxPushedInLogging(bool checked);
    void openReservationDialog(int index, const QString &name);
    void reservationDialogClosed(class ReservationSettingsDialog *dialog, bool accepted, bool added);
    void applyReservationFilter(bool checked);
    void openPushInPlot(bool showAllBases, bool showRecent);
    // The reservation summary label, from the status refresh.
    void refreshReservationSummary();
    QString m_reservationFilter;
    // ---- end of the push-in block
    // ---- launchers, caster table views, maps and help ----
public:
    // The folder the chart viewers read, computed anew each time: the data
    // folder of the "Log" settings, ending in "VESKlogs/".
    QString chartDataFolder() const;
    // SetUp "Caster SetUp": the caster tab, the console at its newest entry,
    // the set-up note, and for a young installation the set-up help.
    void openCasterTab();
    // Prints table set `index` (a listener) of the own sourcetable into the
    // console, whatever the console's display threshold.
    void showTheCasterTable(int index);
    // The caster's own map page in the desktop browser: bases, users or
    // both, refreshing itself or not.
    void openBasesMap(bool autoRefresh);
    void openBasesAndUsersMap(bool autoRefresh);
    void openUsersMap(bool autoRefresh);
    // Help "Online Help": the help site's start page.
    void openOnlineHelp();

private:
    // The buttons of the launchers, caster table views, maps and help.
    void connectLaunchers();
    void connectCasterTableViews();
    void connectMapsAndHelp();
    void on_btViewConnectedClients_clicked();
    void on_btListBannedIPs_clicked();
    void on_btListRecentIPs_clicked();
    void on_btShowDocViewer_clicked();
    void on_btShowCaster1Table_clicked();
    void on_btShowCaster2Table_clicked();
    void on_btShowCaster3Table_clicked();
    void on_btShowCaster4Table_clicked();
    void on_btShowCasterTableAll_clicked();
    void on_cbShowCasterTables_activated(int index);
    void on_chkBx_ShowCasterTables_clicked();
    void on_pshBt_GetCasterTable_clicked();
    void on_pshBt_GetMountPt_clicked();
    void on_pshBt_GetAllCasterTables_clicked();
    void on_pshBt_ListAllCasterTables_clicked();
    // The console display at its newest entry, its side views at their ends.
    void scrollConsoleToEnd();
    void openMapView3a();
    void openMapView3b();
    void openMapView4a();
    void openMapView4b();
    void openMapView5a();
    void openMapView5b();
    void on_btViewNMEAClients_clicked();
    void openMapPage(bool showBases, bool showUsers, bool autoRefresh);
    // A help site page (path from the site's root) in the desktop browser.
    void openHelpPage(const QString &path);
    void on_tbStatus_Web_clicked();
    void on_tbCasterClients_Web_clicked();
    void on_tbSerial_Web_clicked();
    void on_tbRelay_Web_clicked();
    void on_tbPushIn_Web_clicked();
    void on_tbPushOut_Web_2_clicked();
    void on_tbTcpIP_Web_clicked();
    void on_tbNEAR_Web_clicked();
    void on_tbAVL_Web_clicked();
    // ---- end of the launchers block
};
