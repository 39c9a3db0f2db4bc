// The "Connected Users" window: one row per inbound connection of the caster
// (NTRIP clients, pushed-in servers, browsers), rebuilt every 5 s, with
// switches that thin the table, a caster selector, a pause, rows for
// registered accounts that are not connected, and a menu and buttons that
// act on a connection: disconnect, copy its details, maps and reports.
//
// Rows hold their connection by guarded pointer: a connection that went is
// never touched, and "listed" means not null and still in the server's list.
// The desktop's opener gets every map link; no link goes to the console.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTableWidgetItem>
#include <QUrl>

#include <functional>

class Console;
class IPlist;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class TheServer;
class aClient;

// Column 0 of a connection row: holds the connection.
class ClientCell : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    aClient *client() const;
    void setClient(aClient *client);

private:
    QPointer<QObject> m_client;
};

// Cells sorted by a number of their own, not by their text.
class IntWidgetItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem &other) const override;
};

class DblWidgetItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem &other) const override;
};

class UsersListDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kIntRole = 1236;
    static constexpr int kDblRole = 1235;
    enum Column {
        ColPtr = 0, ColUser, ColIpPort, ColBase, ColBan, ColLatLong, ColCity, ColDuration, ColInput, ColOutput,
        ColFix, ColNmeaCount, ColNmeaAge, ColLastGga, ColumnCount
    };

    explicit UsersListDialog(QWidget *parent = nullptr);
    ~UsersListDialog() override;

    // Binds the window to the server (and the IP lists, when there are any).
    void setUp(TheServer *server, Console *console, IPlist *ipList);
    // What "Edit Users" opens (the user accounts window).
    void setAccountsOpener(const std::function<void()> &open) { m_openAccounts = open; }
    // What "Ban User IP" opens (the IP ban settings).
    void setBanSettingsOpener(const std::function<void()> &open) { m_openBanSettings = open; }
    // The reports: a named report (with its item) built into a page file and
    // shown in the document viewer; an account page wrapped and a written
    // file shown. Unset, the report entries and the IP Report button are off.
    struct ReportHooks
    {
        std::function<void(const QString &name, const QString &item)> openReport;
        std::function<QString(const QString &title, const QString &body)> wrapPage;
        std::function<void(const QString &tab, const QString &path)> showFile;
        // Saves a connected user's report page; its path, or empty.
        std::function<QString(aClient *rover)> saveUserReport;
    };
    void setReportHooks(const ReportHooks &hooks);
    // The stored place and size ("activeUsersGeometry"), when there is one.
    void restoreStoredGeometry();
    void storeGeometry();

    QTableWidget *table() const { return m_table; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *pauseButton() const { return m_pause; }
    QComboBox *casterSelector() const { return m_casters; }
    QMenu *contextMenu() const { return m_menu; }
    QAction *menuAction(int index) const { return m_actions.value(index); }
    aClient *selectedClient() const;
    bool isPaused() const { return m_paused; }
    // Station reports the last population built (one per stream shown).
    int lastReportBuilds() const { return m_reportBuilds; }
    int pausedSeconds() const;

    aClient *clientOfItem(const QTableWidgetItem *item) const;
    bool isClientListed(const aClient *client) const;
    // Sets the menu's entries for the current row (as opening it does).
    void prepareContextMenu();

public slots:
    void pauseTheTable();
    void populateTable();
    void showContextMenu(const QPoint &pos);
    void updateCasternames();
    void onHeaderClicked(int column);
    void onTimerTimeout();
    void onTerseClicked(bool on);
    void onShowNonActiveClicked(bool on);
    void onHidePUSHinClicked(bool on);
    void onTightHeightClicked(bool on);
    void onWebHelpClicked();
    void onMapButtonClickedA();
    void onMapButtonClickedB();
    void onReloadButtonClicked();
    void onEditUsersButtonClicked();
    void onHelpPageActionTriggered();

    void onDisconnectActionTriggered();
    void onEditThisUserActionTriggered();
    void onBanUserActionTriggered();
    void onCopyUser2ClipBdTriggered();
    void onCopyIP2ClipBdTriggered();
    void onCopyMpt2ClipBdTriggered();
    void onCopyNMEA2ClipBdTriggered();
    void onShowNMEAtriggered();
    void onShowUserTriggered();
    void onShowBaseTriggered();
    void onShowIPtriggered();
    void onIPreportButtonClicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void buildContextMenu();
    void log(const QString &text, int level) const;
    void fillRow(int row, aClient *c);
    void appendNonActiveRows();
    void setStatus(const QString &text);
    void copyToClipboard(const QString &text);
    // A read-only built-in session's map request on this machine's address,
    // the token among its query items: it goes to the browser only as a
    // posted form (PostedPageFile). Empty when no session was issued.
    QUrl mapUrl(int listener, const QString &command, const QList<QPair<QString, QString>> &query) const;
    void openMap(bool bases);
    int selectedCaster() const;
    qint64 nowMs() const;

    TheServer *m_server = nullptr;
    QPointer<QObject> m_serverObject;
    Console *m_console = nullptr;
    IPlist *m_ipList = nullptr;
    std::function<void()> m_openAccounts;
    std::function<void()> m_openBanSettings;
    QString m_owner = QStringLiteral("USRS");
    QString m_tag = QStringLiteral("USRS");
    bool m_busy = false;
    int m_populationCount = 0;
    int m_reportBuilds = 0;
    bool m_paused = false;
    qint64 m_pausedSinceMs = 0;
    QPointer<QObject> m_selected;
    // The selected connection's text, taken when the menu opened.
    QString m_selectedText;
    bool m_terse = false, m_showNonActive = false, m_skipPushIns = false, m_tightRows = false;
    QTimer *m_refreshTimer = nullptr;
    QCheckBox *m_terseBox = nullptr, *m_nonActiveBox = nullptr, *m_skipBox = nullptr, *m_tightBox = nullptr;
    QLabel *m_status = nullptr;
    QComboBox *m_casters = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_pause = nullptr;
    QMenu *m_menu = nullptr;
    QList<QAction *> m_actions;
    QPushButton *m_ipReportButton = nullptr;
    ReportHooks m_reports;
    // The account report of the user name; false when nothing was written.
    bool writeAccountReport(const QString &userName);
    void markReportEntries();
};
