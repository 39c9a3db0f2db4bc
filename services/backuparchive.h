// The worker half of a backup run: copies the sources into the run's own
// temporary folder under "BkUp_" names, writes log.html, zips them into the
// archive and, with a password, replaces it by a protected copy that holds
// the plain archive as its one entry (ZIP traditional encryption). Runs on
// a worker thread; reports through the console, which is safe from any
// thread. Files are owner-only: they hold settings and accounts.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class Console;

namespace BackupArchive {
struct Job
{
    QPointer<Console> console;
    bool verbose = false;
    QString prefix;       // "BkUp_"
    QString tempFolder;   // ends in "/"
    QStringList sources;  // existing or missing files, each once
    QString archive;      // the plain archive's path
    QString password;     // empty: no protected copy
    QString logText;      // the log page so far (header and notes)
    QStringList liveLogs; // sources the caster is still writing to
};

struct Outcome
{
    bool ok = false;
    QString archive;      // the archive kept: the protected copy when made
    qint64 size = 0;
};

// The log page's header, filled with the run's start text, the caster's
// name, host:port, the operator's name, web page, phone, e-mail and the
// prefix.
QString headerText(const QString &started, const QString &casterName, const QString &hostPort, const QString &owner,
                   const QString &webPage, const QString &phone, const QString &email, const QString &prefix);
// A new folder in `backupFolder` named after the stamp, unique to this run;
// empty when it cannot be made.
QString makeTempFolder(const QString &backupFolder, const QString &stamp);
Outcome build(const Job &job);
// The protected copy of `archive` ("P.zip" in place of ".zip"); false with
// its error line when the entry could not be written.
bool makePasswordCopy(const QString &archive, const QString &password, QString *outName, Console *console);
} // namespace BackupArchive
