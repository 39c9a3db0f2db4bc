// The editor flow of the user account store: a working copy is handed out
// while an account is edited (use time booked meanwhile is held back), and
// the accepted copy is stored, saved and mailed to the owner when asked.
#pragma once

#include <QString>

class UserAccountStore;
struct UserAccount;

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
    // The customer the editor made the owner; the caller records the account
    // with it once the account is stored. Empty: the owner was not changed.
    QString ownerToAssign;
};

class UserAccountEditing
{
public:
    explicit UserAccountEditing(UserAccountStore &store) : m_store(store) {}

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
    // saved (when given) is false when the accounts file could not be
    // written: the account is in use for now, and the console says so.
    UserAccount *finishEdit(UserAccount *editing, const UserAccount &working, const AccountEditorResults &results,
                            bool *saved = nullptr);
    // The editor was cancelled: nothing changes but time held back is booked.
    void cancelEdit(UserAccount *editing);

    static void copyUserAccount(UserAccount *to, const UserAccount *from, bool withRunState);

private:
    void mailSummaryToOwner(UserAccount *account, bool timeAdded);

    UserAccountStore &m_store;
};
