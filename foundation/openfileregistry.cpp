/*
 * Keeps a count of holders per absolute path in one process-wide table, with each operation
 * holding the same mutex.
 */
#include "foundation/openfileregistry.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, int> &registry()
{
    static QHash<QString, int> paths;
    return paths;
}

QString key(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}
} // namespace

void OpenFileRegistry::add(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    ++registry()[key(path)];
}

void OpenFileRegistry::remove(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    auto it = registry().find(key(path));
    // With two holders, the first remove leaves the path registered and the second erases it.
    // Removing an unknown path does nothing.
    if (it != registry().end() && --it.value() <= 0)
        registry().erase(it);
}

bool OpenFileRegistry::isOpen(const QString &path)
{
    QMutexLocker lock(&registryMutex());
    return registry().contains(key(path));
}
