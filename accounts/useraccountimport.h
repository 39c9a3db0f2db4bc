// Export of all user accounts to a tab-separated text file, and the
// validation and import passes over such a file. An import works on a staged
// list that reaches the store only when a line was accepted, so a file that
// is wrong throughout leaves the accounts as they were.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class AccountsProgress;
class UserAccountStore;

class UserAccountImport
{
public:
    explicit UserAccountImport(UserAccountStore &store) : m_store(store) {}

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
    UserAccountStore &m_store;
    QString m_importFileName;
    qint64 m_importFileSize = 0;
};
