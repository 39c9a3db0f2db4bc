// The user account store: the NTRIP user accounts in memory and the options
// of the store. It owns the parts that do the work on the accounts, each with
// one job: the accounts file (UserAccountFile), the login and restriction
// checks (UserAccountLogin), the counting of connections and use time
// (UserAccountAccounting), the editor flow (UserAccountEditing) and the export
// and import (UserAccountImport); the summary, pages and web form are
// functions over the store (useraccountpages.h, useraccountform.h). Callers
// outside the accounts keep using the store: it forwards what they call. It
// holds no widget: the accounts dialog shows and edits it.
//
// GUI thread only; nothing here takes a lock. Records stay valid for the
// caller's step: a record that a reload or removal drops is deleted only once
// control is back in the event loop.
#pragma once

#include "accounts/useraccount.h"
#include "accounts/useraccountediting.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AccountsDialogHost;
class AccountsServer;
class AccountsView;
class AppSettings;
class Console;
class MountPt;
class UserAccountAccounting;
class UserAccountFile;
class UserAccountImport;
class UserAccountLogin;
class AccountSession;

// The options of the store, kept in the group "Misc" of the application
// settings.
struct UserAccountOptions
{
    bool anonymousUser = true;
    bool anonymousUserNeedsEmail = false;
    bool specialUser = true;
    QString specialUserPassword = QStringLiteral("quxlim8765");
    bool emOnUsrChanges = true;
    bool emInvoiceReminder = false;
    bool emReminders = true;
    bool em1month = true;
    bool em1week = true;
    bool em1day = true;
    bool emCCadmin = true;
    QString userRptPre;
    QString userRptPost;
    QString defaultUseTime = QStringLiteral("10 Hours");
    qint64 defaultUseTimeSec = 36000;
};

class UserAccountStore : public QObject
{
    Q_OBJECT
public:
    explicit UserAccountStore(QObject *parent = nullptr);
    ~UserAccountStore() override;

    // The parts ------------------------------------------------------------
    UserAccountFile &file() const { return *m_file; }
    UserAccountLogin &login() const { return *m_login; }
    UserAccountAccounting &accounting() const { return *m_accounting; }
    UserAccountEditing &editing() const { return *m_editing; }
    UserAccountImport &importer() const { return *m_import; }

    // Start-up --------------------------------------------------------------
    // Opens `fileName` in `folder` (the data folder when empty; created
    // owner-only when new), converts an older `oldFileName` once, then loads
    // the accounts. False when the store runs without a file.
    bool init(AccountsServer *server, Console *console, const QString &folder, const QString &fileName,
              const QString &oldFileName);
    void setServer(AccountsServer *server) { m_server = server; }
    AccountsServer *server() const { return m_server; }
    // A console entry under the accounts' own tag.
    void log(int level, const QString &text) const;
    // What the console says of one mail: a whole sentence for each outcome.
    struct MailReport
    {
        QString queued;    // handed to the mail service
        QString notQueued; // the mail service did not take it
        QString sent;      // the mail server accepted it
        std::function<QString(const QString &why)> refused; // why: the server's reason, as HTML
    };
    // Mails `body` (HTML, a copy to the default copy address) and logs at
    // `level` the sentence of `report` for each step: queued (or not) now,
    // then sent or refused once the mail server answered. `answered` runs
    // with that answer (true: accepted). False when nothing was queued;
    // `answered` then never runs.
    bool mailReported(const QString &email, const QString &name, const QString &subject, const QString &body,
                      int level, const MailReport &report, std::function<void(bool)> answered = {});

    // The list ----------------------------------------------------------------
    const QList<UserAccount *> &accounts() const { return m_accounts; }
    void appendAccount(UserAccount *account) { m_accounts.append(account); }
    // The list becomes `accounts`; records that leave it must be retired by
    // the caller.
    void replaceAccounts(const QList<UserAccount *> &accounts) { m_accounts = accounts; }
    // Deletes the record once control is back in the event loop.
    void retire(UserAccount *account);
    void resetAccount(UserAccount *account, bool newId);
    QString nextUserId();
    int lastUserNumber() const { return m_lastUAnum; }
    // Sets the last assigned number and keeps it in the settings.
    void setLastUserNumber(int number);
    void stampUseRemaining(UserAccount *account);
    void removeAccountAt(int index);
    // Takes the account out of use without touching the file: its group
    // there already says why it is left out.
    void leaveOutAccountAt(int index);
    void removeAccountByName(const QString &name);
    void clearAllUsers();
    void markChanged(int index);
    // Appends a prepared record, saves the whole file and the options.
    // Appends the account and saves the file; false (and said on the
    // console) when the file could not be written.
    bool addUserAccount(UserAccount *account);
    // The note for an account that is in use but not in the file: the
    // file could not be written (with the reason when known).
    QString unsavedAccountText(const QString &name) const;
    // The save after an edit: false only when the file the store runs on
    // could not be written (a store that runs without a file keeps its
    // accounts in memory only, as it always does).
    bool saveEdit(bool full);
    // A connection with credentials of its own and an unknown name gets an
    // account of its own; only its group is written to the file.
    bool autoCreateUserAccount(MountPt *client);

    // File ------------------------------------------------------------------
    bool loadUserFile();
    // full: rewrite the whole file; else only changed records. False when no
    // file is open or the write failed (reported).
    bool saveUserFile(bool full);
    QString userFileName() const;
    // The text of the last failed write; empty after a good one.
    QString lastWriteError() const;
    void updateUserDetails();
    // Ended sessions' bytes and use time reach the file soon after the end,
    // not only with the five-minute save, so a killed caster loses at most
    // the last kBookingsSaveGapMs of them: the first end after a quiet spell
    // is written at the next call, later ones once that gap has passed.
    // Called by the server's one-second tick with its monotonic time.
    void saveEndedBookings(qint64 nowMs);
    static constexpr qint64 kBookingsSaveGapMs = 60000;
    // The caster is closing: books what every connection still counted
    // against an account has used, then writes the whole file and the
    // options. False when the file could not be written (lastWriteError).
    bool saveAtShutdown();

    // Options ---------------------------------------------------------------
    const UserAccountOptions &options() const { return m_options; }
    void setOptions(const UserAccountOptions &options) { m_options = options; }
    // From the settings store given, else the process-wide one.
    void loadOptions(AppSettings *settings = nullptr);
    void saveOptions();
    bool isAnonymousAllowed() const { return m_options.anonymousUser; }
    bool isEmailRequiredForAnonymous() const { return m_options.anonymousUser && m_options.anonymousUserNeedsEmail; }
    bool em1day() const { return m_options.em1day; }
    bool em1week() const { return m_options.em1week; }
    bool em1month() const { return m_options.em1month; }
    bool emCCadmin() const { return m_options.emCCadmin; }
    bool emReminders() const { return m_options.emReminders; }
    bool autoCreateUsers() const { return m_autoCreateUsers; }
    void setAutoCreateUsers(bool on) { m_autoCreateUsers = on; }
    bool markOneDaySent(int index);
    bool markOneWeekSent(int index);
    bool markOneMonthSent(int index);

    // State and queries -------------------------------------------------------
    // Through the window when it exists; never paused without one.
    bool isTablePaused() const;
    void setTablePaused(bool on);
    // Refills the window's table; nothing without a window.
    void populateTable();
    void setView(AccountsView *view) { m_view = view; }
    AccountsView *view() const { return m_view; }
    void setDialogHost(AccountsDialogHost *host) { m_dialogHost = host; }
    AccountsDialogHost *dialogHost() const { return m_dialogHost; }
    // Sets the time-disabled state of the account at the index; other
    // indexes do nothing.
    void setTimeDisabledAt(int index, bool value);
    // A customer was saved: its former accounts go back to the caster, then
    // every account named in its user list ("label (...)") becomes its own.
    void syncOwnersFromCustomer(const QString &customerId, const QStringList &userEntries);
    bool isBusy() const { return m_busy; }
    void setBusy(bool on) { m_busy = on; }
    int getUserCount() const { return m_accounts.size(); }
    int connectedUserCount() const;
    static QString defaultEmailFlags() { return QStringLiteral("1D=N,1W=N,1M=N"); }
    int findUserIndex(const QString &name) const;
    int findUserIndexByLabel(const QString &label) const;
    int findUserIndexById(const QString &id) const;
    UserAccount *findUserById(const QString &id) const;
    int indexOfAccount(const UserAccount *account) const;
    UserAccount *getUserAt(int index) const;
    QString getUserNameAt(int index) const;
    QString getUserIdAt(int index) const;
    QString getOwnerAt(int index) const;
    QString getOwnerOfUser(const QString &name) const;
    QStringList ownersOfUsers(const QStringList &names) const;
    QStringList getUserNames() const;
    // Whether an account holds the name (see nameHolder).
    bool userNameExists(const QString &name) const { return !nameHolder(name).isEmpty(); }
    // Who holds the user name: empty when it is free, else a text naming the
    // holder, an account in use (not the one of id exceptId) or one left out
    // (kept in the file marked "damaged"). Every door that gives an account
    // a name (web form, window, import, the accounts a rover's login
    // creates) asks here: an account left out keeps its name until the
    // operator deletes or mends it.
    QString nameHolder(const QString &name, const QString &exceptId = QString()) const;
    bool namesEqualIgnoringCase(const QString &text, QStringList *out) const;
    bool namesContaining(const QString &text, QStringList *out) const;
    QDateTime endTimeAt(int index) const;
    bool hasEndTimeRestriction(int index) const;
    bool hasUseTimeRestriction(int index) const;
    bool remindsOneDay(int index) const;
    bool remindsOneWeek(int index) const;
    bool remindsOneMonth(int index) const;
    bool remindsAny(int index) const;
    void releaseOwner(const QString &customerId);
    QString activeMountPointsText(UserAccount *account, const QString &separator, int maxShown) const;
    QString useTimeCellText(const UserAccount *account) const;

    static QDateTime baseTime();

    // What the caster and the window call, done by the parts ------------------
    bool checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index);
    bool isWrongPassword(const QString &name, const QString &password) const;
    bool checkNearBaseAllowed(MountPt *client, QString *message);
    bool checkGeoFence(const UserAccount *account, const LLH &position, QString *reason) const;
    int addConnection(AccountSession *client);
    int removeConnection(AccountSession *client);
    bool checkUseTime(UserAccount *account, AccountSession *client, bool final);
    int totalActiveConnections() const;
    int activeCountAt(int index) const;
    qint64 activeConnectedSeconds64(UserAccount *account) const;
    QString userSummaryHtml(UserAccount *account, const QString *preText, bool connectionDetails,
                            bool ownerSection, bool ownerFull, bool history, bool compact,
                            const QString *postText) const;
    QString getUserSummaryHtml(int index, const QString *preText, bool connectionDetails, bool ownerSection,
                               bool ownerFull, bool history, bool compact, const QString *postText) const;

private:
    AccountsServer *m_server = nullptr;
    AccountsView *m_view = nullptr;
    AccountsDialogHost *m_dialogHost = nullptr;
    QPointer<Console> m_console;
    QList<UserAccount *> m_accounts;
    QList<UserAccount *> m_retired;
    UserAccountOptions m_options;
    bool m_autoCreateUsers = false;
    bool m_busy = false;
    bool m_bookingsPending = false;     // a session ended since the last write
    qint64 m_lastBookingsSaveMs = -1;   // monotonic time of that write
    int m_lastUAnum = 1000;
    const QString m_owner = QStringLiteral("USRS");
    std::unique_ptr<UserAccountFile> m_file;
    std::unique_ptr<UserAccountLogin> m_login;
    std::unique_ptr<UserAccountAccounting> m_accounting;
    std::unique_ptr<UserAccountEditing> m_editing;
    std::unique_ptr<UserAccountImport> m_import;
};
