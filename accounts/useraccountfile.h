// The accounts file of the user account store: "NtripUserAccounts.ini" in the
// data folder, one group per account. It is created owner-only (it holds
// passwords), read in full at start-up so that a damaged file is noticed and
// copied aside before anything writes to it, written through an atomic sync,
// and converted once from the older comma-separated user file.
#pragma once

#include "accounts/useraccount.h"
#include "foundation/admissionvalues.h"
#include "foundation/storedfiles.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>

class QSettings;
class RecordReader;
class UserAccountStore;
struct UserRestriction;

class UserAccountFile
{
public:
    explicit UserAccountFile(UserAccountStore &store);
    ~UserAccountFile();

    // Opens `fileName` in `folder` (the data folder when empty), converts an
    // older `oldFileName` once, then loads the accounts into the store. False
    // when the store runs without a file.
    bool init(const QString &folder, const QString &fileName, const QString &oldFileName);
    bool detectAndUpdate(const QString &oldName, const QString &newName, bool newFileCreated);
    bool isOpen() const { return m_settings != nullptr; }
    // The data folder the file lives in.
    QString folder() const { return m_folder; }
    QString fileName() const;
    // The text of the last failed write; empty after a good one.
    QString lastWriteError() const { return m_lastWriteError; }

    // Whether the store uses `key` (as a read names it, "UA000001/name"):
    // an account's own keys, and every key outside the account groups.
    static bool isAccountKey(const QString &key);

    bool loadUserFile();
    // full: rewrite the whole file; else only changed records.
    bool saveUserFile(bool full);
    void writeUserAccount(UserAccount *account);
    void removeUserGroup(const QString &id);
    // Writes the group of a newly added account alone: the rest of the file
    // stays as it was.
    void addUserGroup(UserAccount *account);
    // The periodic save: stamps the sync time, gives accounts without an id
    // one, then writes the changed ones.
    void updateUserDetails();
    // The group of an account left out whose name is `name`; empty when
    // none. heldNamesToo: count those left out for a name another holds.
    // A left-out account keeps its name until the operator deletes or mends it.
    QString leftOutHolder(const QString &name, bool heldNamesToo = true) const;
    // The accounts left out because another one holds their name, as
    // "[UA000002] name", for the start line.
    QStringList heldNamesLeftOut() const;

private:
    bool openFile(const QString &path);
    // An error for the console and stderr.
    void tell(const QString &text);
    // The account's every value, its restrictions too, through `read`.
    void readAccountGroup(RecordReader &read, UserAccount *account);
    void readRestrictionGroup(RecordReader &read, const QString &group, UserRestriction *restriction);
    void writeRestrictionGroup(const QString &group, UserRestriction *restriction);
    void writeMiscHeader();
    bool syncFile(const QString &what);
    // False while the file waits for the copy it needs before anything is
    // written over it (m_held); each call tries that copy again.
    bool mayWrite(const QString &what);
    // Replaces a file that did not parse by what could be read of it.
    void replaceByWhatWasRead();
    void reopenIfFailed();
    // Before every write while the caster runs: a file another hand changed
    // since the caster last wrote it is read again by the start's own steps
    // (openFile, loadUserFile), and what the caster itself changed since
    // that write (its counters, its forms' edits) is applied to that
    // reading. An account the reading leaves out or lacks leaves use.
    void reloadIfChanged();
    void consistencyChecks();
    // Leaves out each loaded account whose name an earlier one, or one left
    // out (not itself for a held name), holds; marks it when `writable`.
    void leaveOutHeldNames(bool writable);
    QString supportContact() const;
    bool convertOldFile(const QString &oldPath, const QString &newPath);

    UserAccountStore &m_store;
    std::unique_ptr<QSettings> m_settings;
    QString m_folder;
    QString m_oldFileName;
    QString m_lastWriteError;
    bool m_reopenSettings = false;
    // The key the last line of a file without its last line end sets.
    QString m_cutKey;
    // The values that decide whether an account may log in which the file
    // as opened does not give with certainty: their accounts are left out.
    QVector<AdmissionDoubt> m_doubts;
    // The file's lines as opened, for the keys a record sets more than once.
    IniFileText m_text;
    // Held while the copy it needs before it is written over cannot be made.
    HeldFile m_held{QStringLiteral("user accounts file")};
    // The file did not parse: once copied, it is replaced by what was read.
    bool m_replaceWhenCopied = false;
    // Account groups that could not be loaded, with their keys as read.
    QMap<QString, QVariantMap> m_leftOut;
    // Each account as the file last held it (read or written), by id: what
    // differs from it in memory is the caster's own change.
    QHash<QString, UserAccount> m_asWritten;
    bool m_reloading = false;
    // The start has read the file: from now on a write reads it first.
    bool m_opened = false;
};
