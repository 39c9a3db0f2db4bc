#include "foundation/foldercontents.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

int countDirEntries(const QString &folder)
{
    // Without QDir::Hidden and QDir::System, dot-files and special files are
    // left out, which is what hidden and system entries mean here.
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

qint64 folderSize(const QString &folder, int *fileCount, bool recursive)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    qint64 total = 0;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files)
        total += info.size();
    if (fileCount)
        *fileCount += files.size();
    if (recursive) {
        // A symlinked folder could lead back up the tree and never end.
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString &sub : subs)
            total += folderSize(dir.filePath(sub), fileCount, true);
    }
    return total;
}
