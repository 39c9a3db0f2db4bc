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
    struct ImportPass;
    struct ImportLine;
    // A line with fewer fields than a record has: counted bad, and the
    // findings (a hint where the end delimiter sits, when it is there).
    QString shortLineFindings(ImportPass &pass, const QStringList &fields, int lineIndex);
    // Fields 01 to 06: the ids, the name, the password and the connection
    // limit, checked against the accounts of the pass.
    void readAccountNames(ImportPass &pass, int lineIndex, const QStringList &fields, ImportLine &line);
    // Fields 07 to 48: the counters, the last mount point and the
    // restriction groups; then the defaults a new record takes.
    void readAccountUse(ImportPass &pass, const QStringList &fields, ImportLine &line);
    // Puts a line's record into the staged list of an import pass, or notes
    // why a bad one is left out.
    void stageAccount(ImportPass &pass, int lineIndex, ImportLine &line);
    // The end of an import pass: the staged list becomes the store's when a
    // line was accepted.
    void finishImport(ImportPass &pass, int lineCount, QString *report);

    UserAccountStore &m_store;
    QString m_importFileName;
    qint64 m_importFileSize = 0;
};
