#include "foundation/settingssync.h"

#include "foundation/appsettings.h"
#include "foundation/storedfiles.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>

#include <unistd.h>

bool settingsFileComplete(const QString &path, int keyCount)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keyCount == 0;
    const QByteArray bytes = file.readAll();
    // Every key is one line ending in a newline (values are escaped onto
    // it), sections are "[...]" lines, and blank lines part the sections.
    int lines = 0;
    int start = 0;
    for (int end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        if (end > start && bytes.at(start) != '[')
            ++lines;
    }
    return lines == keyCount;
}

namespace {
bool mendUnwritableTime(QVariant &value);

// Mends each value a list or map holds; the container goes back in its place.
template <typename Container>
bool mendEachTime(QVariant &value, Container values)
{
    bool mended = false;
    for (QVariant &v : values)
        mended |= mendUnwritableTime(v);
    if (mended)
        value = values;
    return mended;
}

// A date and time read from a damaged file can name a time zone that does
// not exist; Qt cannot write such a value back and crashes on it. Such a
// value keeps its date and time, in UTC. Lists and maps are looked into.
bool mendUnwritableTime(QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (t.timeSpec() != Qt::TimeZone || t.timeZone().isValid())
            return false;
        value = QDateTime(t.date(), t.time(), Qt::UTC);
        return true;
    }
    case QMetaType::QVariantList:
        return mendEachTime(value, value.toList());
    case QMetaType::QVariantMap:
        return mendEachTime(value, value.toMap());
    case QMetaType::QVariantHash:
        return mendEachTime(value, value.toHash());
    default:
        return false;
    }
}
} // namespace

bool isReachableSettingsKey(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//"));
}

QString reachableSettingsKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QVariant writableSettingsValue(QVariant value)
{
    mendUnwritableTime(value);
    return value;
}

QVariantMap unreachableSettingsValues(QSettings *settings)
{
    QStringList keys = settings->allKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(), isReachableSettingsKey), keys.end());
    return keys.isEmpty() ? QVariantMap() : iniFileValues(settings->fileName(), keys);
}

bool keepUnreachableKeysInCopy(QSettings *settings, QString *note)
{
    if (note)
        note->clear();
    if (!settings->group().isEmpty())
        return true;
    const QStringList keys = settings->allKeys();
    QStringList unreachable;
    for (const QString &key : keys) {
        if (!isReachableSettingsKey(key))
            unreachable << key;
    }
    if (unreachable.isEmpty())
        return true;
    const QString path = settings->fileName();
    // Such keys come only from the file: a file gone since keeps nothing.
    const QString copy = QFile::exists(path) ? keepDatedCopyOnce(path, QStringLiteral("damaged")) : QString();
    if (copy.isEmpty() && QFile::exists(path))
        return false;
    // What can be read is kept; their values cannot be checked and may not
    // be writable.
    QList<QPair<QString, QVariant>> kept;
    for (const QString &key : keys) {
        if (isReachableSettingsKey(key))
            kept.append({key, settings->value(key)});
    }
    settings->clear();
    for (const auto &kv : kept)
        settings->setValue(kv.first, kv.second);
    const int shown = 8;
    const QString names = QStringList(unreachable.mid(0, shown)).join(QStringLiteral(", "))
        + (unreachable.size() > shown ? QStringLiteral(", ... (%1 in all)").arg(unreachable.size()) : QString());
    const QString text =
        QStringLiteral("The file %1 holds keys that no read reaches (%2: a group or key name with a stray slash, or an "
                       "empty one); its writes cannot keep them as they are and leave them out.%3")
            .arg(path, names,
                 copy.isEmpty() ? QString() : QStringLiteral(" The file as it was is kept as %1.").arg(copy));
    if (note)
        *note = text;
    else
        tellOnStderr(text);
    return true;
}

bool mendUnwritableSettings(QSettings *settings)
{
    if (!keepUnreachableKeysInCopy(settings))
        return false;
    for (const QString &key : settings->allKeys()) {
        QVariant value = settings->value(key);
        if (mendUnwritableTime(value))
            settings->setValue(key, value);
    }
    return true;
}

bool syncSettings(QSettings *settings)
{
    if (auto *app = qobject_cast<AppSettings *>(settings); app && !app->mayWrite())
        return false;
    if (!mendUnwritableSettings(settings))
        return false;
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool syncSettingsChecked(QSettings *settings)
{
    // A held settings file is left as it is until its copy is made.
    if (auto *app = qobject_cast<AppSettings *>(settings); app && !app->mayWrite())
        return false;
    // What was read from the file is written back with the changes.
    if (!mendUnwritableSettings(settings))
        return false;
    const QString path = settings->fileName();
    const QByteArray native = QFile::encodeName(path);
    const QByteArray kept = native + ".prev";
    // The old file stays reachable under a second name until the new one is
    // known to be whole; a link needs no room on a full disk.
    ::unlink(kept.constData());
    const bool hadOld = ::link(native.constData(), kept.constData()) == 0;
    settings->sync();
    if (settings->status() == QSettings::NoError && settingsFileComplete(path, settings->allKeys().size())) {
        if (hadOld)
            ::unlink(kept.constData());
        return true;
    }
    // Qt's atomic replace does not notice when its last write fails (a full
    // disk) and puts the cut file in place: the old one goes back, and a cut
    // file that replaced nothing is not left for the next start to read.
    if (hadOld) {
        // When nothing replaced the file, both names are one file, and
        // rename() then leaves the second name in place.
        ::rename(kept.constData(), native.constData());
        ::unlink(kept.constData());
    } else if (settings->status() == QSettings::NoError)
        ::unlink(native.constData());
    return false;
}
