// The caster's one main window: it creates the long-lived objects in a fixed
// order, refuses to run beside another copy, loads the settings, reopens the
// saved state, starts the casters whose auto-start applies and, on close or a
// termination signal, runs the saving master shut-down. Without a display it
// works the same and never waits for an operator.
#pragma once

#include "services/casterlistensettings.h"
#include "services/runtimerecords.h"
#include "services/shellsettings.h"
#include "ui/guidesktop.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class AClientFactory;
class ConsoleCasterTable;
class ConsoleView;
class ServerConsoleHost;
class UsersEditDialog;

namespace Ui {
class MainWindow;
}
class CasterControl;
class Clock;
class Console;
class QMessageBox;
class QSplashScreen;
class TheServer;
class UpdateCheck;

struct ShellOptions
{
    QString dataDir;                            // empty: the default data folder
    QString procRoot = QStringLiteral("/proc"); // where running copies are looked for
    bool headless = false;                      // no display: never ask the operator
    Clock *clock = nullptr;                     // null: the process-wide clock
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(const ShellOptions &options, QWidget *parent = nullptr);
    ~MainWindow() override;

    bool isQuitting() const { return quitting; }
    void setQuitting(bool on);
    // The start could not go on (the data folder cannot be used).
    bool startFailed() const { return m_startFailed; }
    bool isDuplicate() const { return m_duplicate; }

    // True when another copy runs (and the operator or stderr has been told).
    bool checkDuplicateInstance();
    // The start-up sequence: reopens saved state and starts the casters.
    void startCaster();
    int showTabByTitle(const QString &text);
    void logStreamKindReady(const QString &kind, const QString &note, int slotCount);

    void createDataFolders(const QString &path);
    void checkPluginFolder(const QString &folder);
    void setInitialStatusTexts();
    void logStartupHeader();

    void loadSettings();
    void saveSettings();
    void saveCasterSettings();
    QString reportUsage() const;
    void UpdateRunTimeSets();

    // A termination signal: the program ends through the saving shut-down
    // without asking; during start-up it acts once start-up is over, during
    // shut-down it is ignored.
    void requestTermination();

    // Inspection for the program's own checks and tests.
    Console *consoleLog() const { return console.get(); }
    TheServer *casterServer() const { return server.get(); }
    CasterControl *casterControl() const { return m_control.get(); }
    const RunTimeRecords &runTimeRecords() const { return m_records; }
    QString dataFolder() const { return dataFilePath; }
    QString lastSaveError() const { return m_lastSaveError; }
    bool masterShutDownRan() const { return m_masterShutDownRan; }
    QString casterTableSelectorStyle() const;
    UpdateCheck *updateCheck() const { return m_updateCheck.get(); }
    // The log view and the accounts window exist only with a display; the
    // accounts window only once the operator has opened it.
    ConsoleView *consoleView() const;
    UsersEditDialog *accountsWindow() const;

    // The splash messages of the start, with waits that let events run.
    static void showSplashSequence(QSplashScreen *splash, int centreX, int centreY);
    static void waitMsecs(int ms);

signals:
    void windowShown();

public slots:
    void manageStreams();
    // The accounts window, made when first opened.
    void showAccountsWindow();
    void on_aboutToQuit();
    void closeFromUpdate();
    void on_chShowSums_clicked(bool checked);
    void CheckForVESKUpdates();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void log(const QString &text, int level, int type = 0);
    void reportSaveFailure(const QString &error);
    bool startCasterListener(int index);
    void masterShutDown();
    void closeNavTrace();
    void fillCasterTableSelector();
    void createFolder(const QString &folder, const QString &message);
    // The stream slot kinds the server keeps in the settings.
    enum SlotKind { SlotSerial = 1, SlotRelay = 2, SlotPushOut = 4, SlotNear = 8, SlotRawTcp = 16 };
    void reopenSlots(SlotKind kind);
    void saveServerSlots();

    // ---- settings handed to the server, and the window's views
    // (mainwindow_wiring.cpp) ----
    // The loaded caster switches and operator details go to the server,
    // which owns them from then on.
    void handSettingsToServer();
    // The values the save writes back: the server's, and the log view's
    // display threshold.
    void takeSettingsBack();
    // The log view on the form's widgets, attached to the console.
    void createConsoleView(int threshold);
    // Views go before the console, the server and the form they point into.
    void releaseViews();
    QPointer<ConsoleView> m_consoleView;
    std::unique_ptr<ServerConsoleHost> m_consoleHost;
    std::unique_ptr<ConsoleCasterTable> m_consoleStreams;
    QPointer<UsersEditDialog> m_usersDialog;
    // ---- end of the settings and views block

    Ui::MainWindow *ui = nullptr;
    bool verbose = false;
    // The long-lived objects the window makes, owned here and none of them a
    // Qt child: the destructor ends them in the reverse order of making, so
    // the server and everything else that logs goes before the console.
    GuiDesktop m_desktop;
    std::unique_ptr<Console> console;
    std::unique_ptr<AClientFactory> m_clientFactory;
    std::unique_ptr<TheServer> server;
    std::unique_ptr<CasterControl> m_control;
    std::unique_ptr<UpdateCheck> m_updateCheck;
    QString ownerTag = QStringLiteral("SYS");
    QString entryTag = QStringLiteral("SYS");
    ShellSettings m_prefs;
    AvlPanelSettings m_avl;
    quint32 startCount = 0;
    QTimer manageTimer;
    bool quitting = false;
    bool askBeforeClose = true;
    bool settingUpForm = false;
    QTimer updateTimer;
    QDateTime startTimeUtc;
    QString dataFilePath;
    QString pluginFolder;
    QString backupFolder;
    QString certFolder;
    QString startFolder;
    QByteArray logViewerGeometry;
    QByteArray eventViewerGeometry;
    QByteArray cntsViewerGeometry;
    QByteArray rtcm3ViewerGeometry;
    QByteArray prefsViewerGeometry;
    QTimer pushInResortTimer;

    ShellOptions m_options;
    CasterListenSettings::Listeners m_listeners;
    RunTimeRecords m_records;
    RunTimeSchedule m_schedule;
    QByteArray m_writeTestContent;
    QString m_lastSaveError;
    bool m_startFailed = false;
    bool m_duplicate = false;
    bool m_startUpDone = false;
    bool m_terminationPending = false;
    bool m_shuttingDown = false;
    bool m_masterShutDownRan = false;
    bool m_navTraceOpen = false;
    int m_triedSlotKinds = 0;
    int m_reopenedSlotKinds = 0;
    QPointer<QMessageBox> m_confirmBox;
};
