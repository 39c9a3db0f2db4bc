// The operator's window of the user accounts: the table of all accounts with
// their state, limits and counters, the access and display options, adding,
// editing and removing accounts, account reports by mail or as a page,
// export and import. It holds view state only; the accounts, their file and
// the options live in the user account store.
//
// It is made when the operator first opens it; the caster never needs it.
#pragma once

#include "accounts/accountsview.h"
#include "accounts/useraccountstore.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class Console;
class QCheckBox;
class QLabel;
class QMenu;
class QNetworkReply;
class QPushButton;
class QTableWidget;
class UserImportDialog;

namespace Ui {
class UsersEditDialog;
}

// The questions the window asks the operator. Tests answer them without a
// nested event loop; the default asks with message boxes.
class AccountsPrompt
{
public:
    virtual ~AccountsPrompt() = default;
    // A Yes/No question; true for Yes.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text, bool defaultNo) = 0;
    // The recipient of an account report and whether the administrator gets a
    // copy; false when cancelled.
    virtual bool askRecipient(QWidget *parent, QString *recipient, bool *ccAdmin) = 0;
};

// Runs the account editor on `working` (`editing` is null when creating);
// true when the operator accepted it, with its results.
using AccountEditorRunner =
    std::function<bool(QWidget *parent, UserAccount *working, UserAccount *editing, AccountEditorResults *results)>;

class UsersEditDialog : public QDialog, public AccountsView
{
    Q_OBJECT
public:
    // Registers itself as the store's window until it is destroyed.
    UsersEditDialog(UserAccountStore *store, Console *console, QWidget *parent = nullptr);
    ~UsersEditDialog() override;

    // Not owned; null for the message boxes.
    void setPrompt(AccountsPrompt *prompt) { m_prompt = prompt; }
    void setEditorRunner(const AccountEditorRunner &runner) { m_editor = runner; }

    // AccountsView
    bool isTablePaused() const override { return m_tablePaused; }
    void setTablePaused(bool paused) override;
    void setTightLayout(bool on) override;

    // The account of the table's current row; null (reported) when none.
    UserAccount *getSelectedUser();
    void markRowsPaused(bool pausing);
    void selectRowByName(const QString &name);
    void buildTableMenu();
    QMenu *tableMenu() const { return m_tableMenu; }

    // The import command without its file dialog: reads the file and makes
    // the import dialog (not yet shown); null when the file cannot be read.
    UserImportDialog *prepareImport(const QString &fileName);
    // Writes the account's report page; its path, or empty on failure.
    QString writeReportPage(UserAccount *account);
    // The page file name for an account name, made safe for a path.
    static QString reportFileName(const QString &accountName);

    Ui::UsersEditDialog *form() const { return m_ui; }
    QTableWidget *table() const;
    QLabel *statusLabel() const;
    unsigned fillCount() const { return m_fillCount; }
    int pausedSeconds() const { return m_pausedSeconds; }
    QTimer *refreshTimer() { return &m_timer; }
    bool isTight() const { return m_tight; }

    // Checks whose answers change options; connected to the boxes' clicks.
    void onAllowAnonUsersClicked();
    void onRequireEmailForAnonUsersClicked();

public slots:
    void show();
    void showNew();
    void populateTable() override;
    void pauseTheTable();
    void showContextMenu(const QPoint &pos);
    void onHeaderClicked(int column);
    void onIpLocationReply(QNetworkReply *reply);
    void onTimerTimeout();
    void onTerseClicked(bool checked);
    void onShowNonActiveClicked(bool checked);
    void onTightHeightClicked(bool checked);
    void onWebHelpClicked();
    void onImportClicked();
    void onImportClickedOLD();
    void onExportClicked();
    void onCloseButtonClicked();
    void onReloadButtonClicked();
    void onPauseButtonClicked();
    void onAddUserButtonClicked();
    void onEditUserButtonClicked();
    void onRemoveUserButtonClicked();
    void onEmailButtonClicked();
    void onPrintButtonClicked();
    void onTableEditBtClicked(int index);
    void onTableOwnerBtClicked(int index);
    void editUserEntry(bool createNew);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void log(int level, const QString &text) const;
    void setUpTable();
    void loadOptionBoxes();
    void applyBoxesToOptions();
    void fillRow(int row, UserAccount *account, const QDateTime &now);
    bool rowMarkedRemoved(int row) const;
    bool confirm(const QString &title, const QString &text, bool defaultNo);
    void finishImport(int result);
    int visibleColumnsWidth() const;
    // Hands the window's geometry to the host, which keeps it for the next run.
    void keepGeometry();
    // The default editor: the account editor run modally on the working copy.
    bool runAccountEditor(QWidget *parent, UserAccount *working, UserAccount *editing, AccountEditorResults *results);
    void contextMenuClosed();

    Ui::UsersEditDialog *m_ui;
    QPointer<UserAccountStore> m_store;
    QPointer<Console> m_console;
    AccountsPrompt *m_prompt = nullptr;
    AccountEditorRunner m_editor;
    QByteArray m_editorGeometry;
    QMenu *m_tableMenu = nullptr;
    QPointer<QMenu> m_openMenu;
    bool m_pausedBeforeMenu = false;
    QTimer m_timer;
    QStringList m_importLines;
    bool m_terse = true;
    bool m_tight = false;
    bool m_tablePaused = false;
    bool m_filling = false;
    int m_pausedSeconds = 0;
    int m_sortColumn = 2;
    unsigned m_fillCount = 0;
    const QString m_owner = QStringLiteral("USRS");
};
