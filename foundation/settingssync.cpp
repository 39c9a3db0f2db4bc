#include "foundation/settingssync.h"

#include "foundation/appsettings.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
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

namespace {

// The keys of the current group of `settings` that no read reaches.
QStringList unreachableKeys(QSettings *settings)
{
    QStringList keys = settings->allKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(), isReachableSettingsKey), keys.end());
    return keys;
}

// At most a few names for the operator, and how many there are in all.
QString someNames(const QStringList &names)
{
    const int shown = 8;
    return QStringList(names.mid(0, shown)).join(QStringLiteral(", "))
        + (names.size() > shown ? QStringLiteral(", ... (%1 in all)").arg(names.size()) : QString());
}

} // namespace

QVariantMap unreachableValuesReadAs(QSettings *settings, QStringList *meaningless, const KeyFilter &usedKey)
{
    if (meaningless)
        meaningless->clear();
    const QStringList stray = unreachableKeys(settings);
    if (stray.isEmpty())
        return {};
    // The names a read reaches that the group holds: its keys and their groups.
    QSet<QString> taken;
    for (const QString &key : settings->allKeys()) {
        if (!isReachableSettingsKey(key))
            continue;
        taken.insert(key);
        for (int at = key.indexOf(QLatin1Char('/')); at > 0; at = key.indexOf(QLatin1Char('/'), at + 1))
            taken.insert(key.left(at));
    }
    const QString prefix = settings->group().isEmpty() ? QString() : settings->group() + QLatin1Char('/');
    QStringList inFile;
    for (const QString &key : stray)
        inFile << prefix + key;
    const QVariantMap values = iniFileValues(settings->fileName(), inFile);
    QVariantMap readAs;
    for (const QString &key : stray) {
        const QString name = reachableSettingsKey(key);
        if (name.isEmpty() || taken.contains(name) || !values.contains(prefix + key)
            || (usedKey && !usedKey(prefix + name))) {
            if (meaningless)
                *meaningless << prefix + key;
            continue;
        }
        taken.insert(name);
        readAs.insert(name, values.value(prefix + key));
    }
    return readAs;
}

QVariantMap groupValuesAsRead(QSettings *settings)
{
    QVariantMap values;
    for (const QString &key : settings->allKeys()) {
        if (isReachableSettingsKey(key))
            values.insert(key, settings->value(key));
    }
    values.insert(unreachableValuesReadAs(settings));
    return values;
}

QString unreadKeysDamage(QSettings *settings)
{
    const QStringList stray = unreachableKeys(settings);
    if (stray.isEmpty())
        return QString();
    const QString prefix = settings->group().isEmpty() ? QString() : settings->group() + QLatin1Char('/');
    QStringList names;
    for (const QString &key : stray)
        names << prefix + key;
    return QStringLiteral("its keys %1 are written with a stray slash or without a name, and no copy of the file could "
                          "be made before they are read under the names without the stray slash; check those values")
        .arg(someNames(names));
}

bool copyThenRenameStrayKeys(QSettings *settings, QString *note, WithoutCopy withoutCopy, const KeyFilter &usedKey)
{
    if (note)
        note->clear();
    if (!settings->group().isEmpty())
        return true;
    const QStringList unreachable = unreachableKeys(settings);
    if (unreachable.isEmpty())
        return true;
    const QString path = settings->fileName();
    // Such keys come only from the file: a file gone since keeps nothing.
    const bool inFile = QFile::exists(path);
    const QString copy = inFile ? keepDatedCopyOnce(path, QStringLiteral("damaged")) : QString();
    const bool kept = !inFile || !copy.isEmpty();
    QString text = QStringLiteral("The file %1 holds keys written with a stray slash or without a name (%2).")
                       .arg(path, someNames(unreachable));
    if (kept || withoutCopy == WithoutCopy::RenameAnyway) {
        QStringList meaningless;
        const QVariantMap readAs = unreachableValuesReadAs(settings, &meaningless, usedKey);
        // A value is used as the file gives it, under the name a read
        // reaches; only what means nothing is left out.
        QList<QPair<QString, QVariant>> reachable;
        for (const QString &key : settings->allKeys()) {
            if (isReachableSettingsKey(key))
                reachable.append({key, settings->value(key)});
        }
        settings->clear();
        for (const auto &kv : qAsConst(reachable))
            settings->setValue(kv.first, kv.second);
        for (auto it = readAs.cbegin(); it != readAs.cend(); ++it)
            settings->setValue(it.key(), it.value());
        if (!readAs.isEmpty())
            text += QStringLiteral(" Their values are read under the names without the stray slash (%1).")
                        .arg(someNames(readAs.keys()));
        if (!meaningless.isEmpty()) {
            for (QString &key : meaningless) {
                if (key.endsWith(QLatin1Char('/')))
                    key += QStringLiteral(" (a line without a key name)");
            }
            text += QStringLiteral(" Left out as meaning nothing (a key without a name, one whose name the file sets "
                                   "as well, or one the file has no use for): %1.")
                        .arg(someNames(meaningless));
        }
        if (!copy.isEmpty())
            text += QStringLiteral(" The file is written so from now on; as it was it is kept as %1.").arg(copy);
        else if (!kept)
            text += QLatin1Char(' ') + HeldFile::noCopyText();
    } else {
        text += QStringLiteral(" Its writes cannot keep them as they are. ") + HeldFile::noCopyText();
    }
    if (note)
        *note = text;
    else
        tellOnStderr(text);
    return kept;
}

QString strayKeysAtOpening(QSettings *settings, HeldFile *held, WithoutCopy withoutCopy, bool *renamed,
                           const KeyFilter &usedKey)
{
    if (renamed)
        *renamed = false;
    // A store of records leaves a held file as it is: its records of such
    // keys are left out while it stays held.
    if (held && held->isHeld() && withoutCopy == WithoutCopy::LeaveAsIs)
        return QString();
    QString note;
    const bool kept = copyThenRenameStrayKeys(settings, &note, withoutCopy, usedKey);
    if (!kept && held && !held->isHeld())
        held->hold(QStringLiteral("damaged"));
    if (renamed)
        *renamed = !note.isEmpty() && (kept || withoutCopy == WithoutCopy::RenameAnyway);
    return note;
}

bool writeCutLineBack(QSettings *settings, const QString &cutKey)
{
    const QString key = reachableSettingsKey(cutKey);
    if (key.isEmpty() || !settings->contains(key))
        return false;
    settings->setValue(key, settings->value(key));
    return true;
}

bool mendUnwritableSettings(QSettings *settings)
{
    if (!copyThenRenameStrayKeys(settings))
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
    const LastWholeCopy::Write write(settings->fileName());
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
    // A cut left on disk is not merged into the write; the file written
    // (or the one put back after a failed write) is the whole copy after.
    const LastWholeCopy::Write write(path);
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
