// The user account store: the NTRIP user accounts in memory and in
// "NtripUserAccounts.ini" in the data folder, the login and restriction
// checks, the counting of connections and connected time against each
// account, the use-time booking with its alerts and mails, the geo fence, the
// options, the account summary and the account web form. It holds no widget:
// the accounts dialog shows and edits it.
//
// GUI thread only; nothing here takes a lock. Records stay valid for the
// caller's step: a record that a reload or removal drops is deleted only once
// control is back in the event loop.
//
// The implementation is split by concern: useraccountstore.cpp (file, start-up,
// queries, options), useraccountlogin.cpp, useraccountaccounting.cpp (counting
// and use time), useraccountpages.cpp (summary, buttons, web form).
#pragma once

#include "accounts/useraccount.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AccountsDialogHost;
class AccountsProgress;
class AccountsServer;
class AccountsView;
class Console;
class MountPt;
class QSettings;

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

// What the account editor hands back when it is accepted, besides the edited
// record.
struct AccountEditorResults
{
    bool disconnectActiveUsers = false;
    bool emailOnTimeAdded = false;
    bool useTimeAdded = false;
    bool sendInvoiceReminder = false;
    bool mailOwner = false;
    bool emailOnEndTime = false;
    bool emailAt1month = false;
    bool emailAt1week = false;
    bool emailAt1day = false;
    bool emailCCadmin = false;
    QString defaultUseTimeText;
    qint64 defaultUseTimeSec = 0;
};

class UserAccountStore : public QObject
{
    Q_OBJECT
public:
    explicit UserAccountStore(QObject *parent = nullptr);
    ~UserAccountStore() override;

    // Start-up --------------------------------------------------------------
    // Opens `fileName` in `folder` (the data folder when empty; created
    // owner-only when new), converts an older `oldFileName` once, then loads
    // the accounts. False when the store runs without a file.
    bool init(AccountsServer *server, Console *console, const QString &folder, const QString &fileName,
              const QString &oldFileName);
    void setServer(AccountsServer *server) { m_server = server; }
    AccountsServer *server() const { return m_server; }
    bool detectAndUpdate(const QString &oldName, const QString &newName, bool newFileCreated);

    // File ------------------------------------------------------------------
    bool loadUserFile();
    // full: rewrite the whole file; else only changed records. False when no
    // file is open or the write failed (reported).
    bool saveUserFile(bool full);
    void writeUserAccount(UserAccount *account);
    void resetAccount(UserAccount *account, bool newId);
    QString nextUserId();
    int lastUserNumber() const { return m_lastUAnum; }
    static void copyUserAccount(UserAccount *to, const UserAccount *from, bool withRunState);
    void stampUseRemaining(UserAccount *account);
    void removeAccountAt(int index);
    void removeAccountByName(const QString &name);
    void removeUserGroup(const QString &id);
    void clearAllUsers();
    // The caster is closing: books what every connection still counted
    // against an account has used, then writes the whole file and the
    // options. False when the file could not be written (lastWriteError).
    bool saveAtShutdown();
    // The text of the last failed write; empty after a good one.
    QString lastWriteError() const { return m_lastWriteError; }

    // Options ---------------------------------------------------------------
    const UserAccountOptions &options() const { return m_options; }
    void setOptions(const UserAccountOptions &options) { m_options = options; }
    void loadOptions();
    void saveOptions();
    bool isAnonymousAllowed() const { return m_options.anonymousUser; }
    bool isEmailRequiredForAnonymous() const { return m_options.anonymousUserNeedsEmail; }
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
    QString userFileName() const;
    int getUserCount() const { return m_accounts.size(); }
    int connectedUserCount() const { return connectedAccountCount(); }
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
    QString getOwnerByName(const QString &name) const { return getOwnerOfUser(name); }
    QStringList ownersOfUsers(const QStringList &names) const;
    QStringList getUserNames() const;
    bool userNameExists(const QString &name) const { return findUserIndex(name) >= 0; }
    bool namesEqualIgnoringCase(const QString &text, QStringList *out) const;
    bool namesContaining(const QString &text, QStringList *out) const;
    QDateTime endTimeAt(int index) const;
    bool hasEndTimeRestriction(int index) const;
    bool hasUseTimeRestriction(int index) const;
    bool remindsOneDay(int index) const;
    bool remindsOneWeek(int index) const;
    bool remindsOneMonth(int index) const;
    bool remindsAny(int index) const;
    static bool isZeroLLH(const LLH &llh);
    void releaseOwner(const QString &customerId);
    QString activeMountPointsText(UserAccount *account, const QString &separator, int maxShown) const;
    QString useTimeCellText(const UserAccount *account) const;

    // Login -----------------------------------------------------------------
    bool checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index);
    bool checkCredentials(const QString &name, const QString &password) const;
    // True when the name is an account's (or, with the specialUser option, a
    // built-in one) and the password is not its own: such a client never
    // stands for that account.
    bool isWrongPassword(const QString &name, const QString &password) const;
    bool isBuiltInAccount(const QString &name, const QString &password) const;
    bool isBuiltInName(const QString &name) const;
    bool checkNearBaseAllowed(MountPt *client, QString *message);
    static bool matchesAgentPrefix(const QString &agent, const QStringList &entries, bool caseSensitive);
    // The kernel table the MAC look-up reads (tests point it at a file).
    void setArpFile(const QString &path) { m_arpFile = path; }

    // Accounting --------------------------------------------------------------
    int addConnection(AccountSession *client);
    int removeConnection(AccountSession *client);
    bool autoCreateUserAccount(MountPt *client);
    void updateUserDetails();
    void markChanged(int index);
    qint64 liveBytesIn(UserAccount *account) const;
    qint64 liveBytesOut(UserAccount *account) const;
    qint64 liveNmeaCount(UserAccount *account) const;
    qint64 activeConnectedSeconds(UserAccount *account) const;
    qint64 liveConnectedSeconds(UserAccount *account) const;
    qint64 activeConnectedSeconds64(UserAccount *account) const;
    int totalActiveConnections() const;
    int connectedAccountCount() const;
    int activeCountAt(int index) const;
    QList<int> inactiveAccountIndexes() const;
    QStringList activeMountPointNames(int index) const;
    // Console display threshold that decides the short form of the report.
    QString connectedUsersReport(int displayThreshold) const;

    // Use time ----------------------------------------------------------------
    bool checkUseTime(UserAccount *account, AccountSession *client, bool final);
    void setUseTimeValues(UserAccount *account, qint64 purchased, qint64 used);
    QString endTimeText(const UserAccount *account) const;
    QString useTimeText(UserAccount *account) const;

    // Geo fence ---------------------------------------------------------------
    bool checkGeoFence(const UserAccount *account, const LLH &position, QString *reason) const;

    // Editing -----------------------------------------------------------------
    // Marks the account at the index as being edited and fills `working` with
    // it (run-time state included); false for an index outside the list.
    bool beginEdit(int index, UserAccount *working);
    // A working record for a new account (with a new id).
    void beginCreate(UserAccount *working);
    // The editor was accepted: stores `working` into the edited account (or
    // adds it when `editing` is null), applies the editor's results, saves,
    // mails the owner when asked, books time held back during the edit.
    // Returns the stored record, or null when a new account could not be
    // added.
    UserAccount *finishEdit(UserAccount *editing, const UserAccount &working, const AccountEditorResults &results);
    // The editor was cancelled: nothing changes but time held back is booked.
    void cancelEdit(UserAccount *editing);
    // Appends a prepared record, saves the whole file and the options.
    void addUserAccount(UserAccount *account);

    // Summary and pages ---------------------------------------------------------
    QString userSummaryHtml(UserAccount *account, const QString *preText, bool connectionDetails,
                            bool ownerSection, bool ownerFull, bool history, bool compact,
                            const QString *postText) const;
    QString userSummaryHtmlAt(int index, const QString *preText, bool connectionDetails, bool ownerSection,
                              bool ownerFull, bool history, bool compact, const QString *postText) const;
    QString getUserSummaryHtml(int index, const QString *preText, bool connectionDetails, bool ownerSection,
                               bool ownerFull, bool history, bool compact, const QString *postText) const;
    QString geoFenceSummaryHtml(const UserAccount *account) const;
    static QString restrictionSummaryHtml(const UserRestriction *restriction, const QString &phrase);
    QString deleteAccountButton(const QString &userName, const QString &token, int listener) const;
    QString editAccountButton(const QString &userName, bool edit, bool newUser, const QString &token,
                              int listener) const;
    // The show/edit/create page of one account for the web interface;
    // `listener` and `secure` name the listener that took the request.
    QString accountFormHtml(int index, bool editable, const QString &token, int listener, bool secure,
                            const QString &suggestedName) const;

    static QDateTime baseTime();

    // Export and import ---------------------------------------------------------
    // The export file's text for the accounts in list order, `path` named in
    // its header.
    QByteArray exportText(const QString &path) const;
    // Writes all accounts to a new "UserAccounts_<stamp>.txt" in the data
    // folder (owner-only, one atomic write); the path, or empty when there is
    // nothing to export or the write failed (reported).
    QString exportAccounts();
    // The file the next passes report on.
    void setImportSource(const QString &fileName, qint64 size);
    // One validation (import false) or import pass over the lines of an
    // export file. An import pass works on a staged list that reaches the
    // store (cleared first with clearFirst) only when a line was accepted.
    // False when a line had too few fields or an argument is missing.
    bool processImportLines(const QStringList &lines, bool import, bool overwrite, bool showDetails,
                            bool showSource, QString *report, AccountsProgress *progress, int *added,
                            bool clearFirst = false);
    // The marker comment of exports whose mode texts follow the mode bits.
    static QString modeMarkerLine();

private:
    void log(int level, const QString &text) const;
    bool openFile(const QString &path);
    void readAccountGroup(UserAccount *account);
    void readRestrictionGroup(const QString &group, UserRestriction *restriction);
    void writeRestrictionGroup(const QString &group, UserRestriction *restriction);
    void writeMiscHeader();
    bool syncFile(const QString &what);
    void reopenIfFailed();
    void consistencyChecks();
    void retire(UserAccount *account);
    void storeLastUAnum();
    QString supportContact() const;
    bool convertOldFile(const QString &oldPath, const QString &newPath);
    bool isConnectionCounted(const UserAccount *account, const AccountSession *client) const;
    bool bookUseTime(UserAccount *account, AccountSession *client, bool final);
    void bookPendingUseTime(UserAccount *account);
    void sendOwnerUseMail(UserAccount *account, AccountSession *client, int kind, double percentUsed, bool dropped);
    void sendTopUpMail(UserAccount *account, AccountSession *client);
    void mailSummaryToOwner(UserAccount *account, bool timeAdded);
    void recordRefusal(UserAccount *account, const QString &analysis, const QDateTime &when);

    AccountsServer *m_server = nullptr;
    AccountsView *m_view = nullptr;
    AccountsDialogHost *m_dialogHost = nullptr;
    QString m_importFileName;
    qint64 m_importFileSize = 0;
    QPointer<Console> m_console;
    QString m_folder;
    QString m_oldFileName;
    QSettings *m_settings = nullptr;
    QList<UserAccount *> m_accounts;
    QList<UserAccount *> m_retired;
    UserAccountOptions m_options;
    bool m_autoCreateUsers = false;
    bool m_busy = false;
    int m_lastUAnum = 1000;
    QString m_arpFile = QStringLiteral("/proc/net/arp");
    QString m_lastWriteError;
    bool m_reopenSettings = false;
    const QString m_owner = QStringLiteral("USRS");
};
