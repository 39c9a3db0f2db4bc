// The restore of a backup archive into the restore folder. A protected copy
// ("P.zip") is first decoded with its password into the plain archive it
// holds, which is then expanded. Nothing is written outside the restore
// folder: entry names that are absolute, carry ".." or a backslash, or lead
// outside are refused; entries expand in chunks and stop past a size bound.
// Runs on a worker thread; reports through the console.
#pragma once

#include <QPointer>
#include <QString>

class Console;

namespace BackupRestore {
struct Job
{
    QPointer<Console> console;
    QString path;
    QString password;
    QString restoreFolder;              // ends in "/"
    QString lastRun;                    // the last backup's time, as shown
    qint64 compressedLimit = 10000000;  // entries this large are not expanded
    qint64 entryLimit = 256LL << 20;    // expanded bytes per entry
    qint64 totalLimit = 1LL << 30;      // expanded bytes per restore
};

// True when the archive was expanded and every backup entry was written.
bool run(const Job &job);
// True when an entry of this name may be written under the restore folder.
bool isSafeEntryName(const QString &name, const QString &restoreFolder);
} // namespace BackupRestore
