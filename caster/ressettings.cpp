#include "caster/ressettings.h"

#include "foundation/datafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kGroup = QStringLiteral("PushedInReservations");
}

ResSettings *ResSettings::instance()
{
    static ResSettings *settings = nullptr;
    if (!settings) {
        const QString folder = DataFolder::path();
        const QString name = QStringLiteral("reservations");
        settings = new ResSettings(folder.isEmpty() ? QDir::current().absoluteFilePath(name)
                                                    : DataFolder::filePath(name));
    }
    return settings;
}

ResSettings::ResSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
{
    // A crash or a full disk must leave the old file, never a cut one.
    setAtomicSyncRequired(true);
    sync();
}

QVariant ResSettings::getPushedInReservations(const QString &key, const QVariant &def)
{
    beginGroup(kGroup);
    const QVariant value = this->value(key, def);
    endGroup();
    return value;
}

void ResSettings::setPushedInReservations(const QString &key, const QVariant &value)
{
    beginGroup(kGroup);
    setValue(key, value);
    endGroup();
}

bool ResSettings::commit(QString *error)
{
    const QString path = fileName();
    if (!QFileInfo::exists(path)) {
        // Made owner-only before the first write, so the passwords are never
        // readable by others, not even for a moment; the atomic write keeps
        // the mode of the file it replaces.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    sync();
    QString reason;
    if (status() != QSettings::NoError) {
        reason = status() == QSettings::AccessError ? QStringLiteral("the file could not be written")
                                                    : QStringLiteral("the file has a format error");
    } else if (!QFileInfo(path).isFile()) {
        // Nothing pending and never written: there is nothing to protect.
        return true;
    } else if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        reason = QStringLiteral("its mode could not be made owner-only");
    }
    if (reason.isEmpty())
        return true;
    if (error)
        *error = reason;
    return false;
}
