#include "caster/pushin/ressettings.h"

#include "foundation/inidisplayvalues.h"

#include "foundation/admissionvalues.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/settingssync.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"
#include "foundation/storeopening.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
const QString kResSettingsGroup = QStringLiteral("PushedInReservations");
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

namespace {
// What the opening found, for the object made on the file.
struct Opening
{
    QString note;
    QVector<AdmissionDoubt> doubts;
    IniFileText text;
    std::optional<IniFileText> wholeCopy;
    bool cut = false;
};

Opening &openingFound()
{
    static Opening found;
    return found;
}

// The file opened as every store opens its file, before the settings object
// reads it; what was found waits in openingFound() for that object.
const QString &reservationFileOwnerOnly(const QString &fileName)
{
    StoreOpening::Store store;
    store.what = QStringLiteral("reservations file");
    store.kind = AdmissionFile::Reservations;
    // A missing file stays missing: a fresh start.
    store.makesMissingFile = false;
    // A cut file is read even when its copy cannot be made.
    store.holdsCutWithoutCopy = false;
    // A hand-written value with ";" (a caster table line) reads whole only
    // when quoted.
    store.quotesSemicolons = true;
    store.dropsDisplayValues = true;
    const StoreOpening found = StoreOpening::open(fileName, store);
    openingFound().note = found.notes.join(QLatin1Char(' '));
    // Names the caster's last whole copy gives that no reservation of the
    // file holds any more stay closed to the master password
    // (PushedInReservations).
    if (found.whole.editedFrom)
        openingFound().wholeCopy = IniFileText::parse(withQuotedCutValues(*found.whole.editedFrom, nullptr));
    openingFound().doubts = found.doubts;
    openingFound().cut = found.text.endsCut;
    openingFound().text = found.text;
    return fileName;
}
} // namespace

ResSettings::ResSettings(const QString &fileName, QObject *parent)
    : QSettings(reservationFileOwnerOnly(fileName), QSettings::IniFormat, parent)
{
    setIniCodec("UTF-8");
    // A crash or a full disk must leave the old file, never a cut one.
    setAtomicSyncRequired(true);
    LastWholeCopy::watchWrites(this);
    takeOpening();
}

void ResSettings::reopen()
{
    reservationFileOwnerOnly(fileName());
    takeOpening();
}

void ResSettings::takeOpening()
{
    const QString fileName = this->fileName();
    m_openingNote = openingFound().note;
    m_admissionDoubts = openingFound().doubts;
    m_openedCut = openingFound().cut;
    m_openedText = openingFound().text;
    m_editedFrom = openingFound().wholeCopy;
    openingFound() = Opening();
    {
        const LastWholeCopy::Write write(fileName);
        sync();
    }
    if (!m_openingNote.isEmpty() || status() != QSettings::NoError) {
        // Nothing is written over a file that did not parse before it is kept.
        if (status() == QSettings::FormatError) {
            const QString copy = keepDatedCopy(fileName, QStringLiteral("bad"));
            m_openingNote += (m_openingNote.isEmpty() ? QString() : QStringLiteral(" "))
                + QStringLiteral("The reservations file %1 could not be read completely (format error); what could "
                                 "be read is used. %2")
                      .arg(fileName, copy.isEmpty() ? QStringLiteral("No copy of it could be made.")
                                                    : QStringLiteral("A copy was kept as %1.").arg(copy));
        }
    }
}

QVariant ResSettings::getPushedInReservations(const QString &key, const QVariant &def)
{
    beginGroup(kResSettingsGroup);
    const QVariant value = this->value(key, def);
    endGroup();
    return value;
}

void ResSettings::setPushedInReservations(const QString &key, const QVariant &value)
{
    beginGroup(kResSettingsGroup);
    setValue(key, value);
    endGroup();
}

bool ResSettings::rewriteWhole()
{
    // QSettings keeps the first error it met for good, so after one failure
    // its status no longer tells whether a later write arrived. Everything
    // this object holds is written through a second object on a file of its
    // own name (objects on one name share their data), which then replaces
    // the file in one step.
    // Keys no read reaches go only once the file is kept.
    if (!mendUnwritableSettings(this))
        return false;
    const QString path = fileName();
    const QString side = path + QStringLiteral(".rewrite");
    QFile::remove(side);
    {
        QFile f(side);
        if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return false;
    }
    bool ok = false;
    {
        QSettings fresh(side, QSettings::IniFormat);
        fresh.setIniCodec("UTF-8");
        const QStringList keys = allKeys();
        for (const QString &key : keys)
            fresh.setValue(key, writableSettingsValue(value(key)));
        fresh.sync();
        ok = fresh.status() == QSettings::NoError && settingsFileComplete(side, keys.size());
    }
    if (ok)
        ok = std::rename(QFile::encodeName(side).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        QFile::remove(side);
    return ok;
}

bool ResSettings::commit(QString *error)
{
    const QString path = fileName();
    // Also a whole rewrite through a second object is kept as the copy.
    const LastWholeCopy::Write write(path);
    if (!QFileInfo::exists(path)) {
        // Made owner-only before the first write, so the passwords are never
        // readable by others, not even for a moment; the atomic write keeps
        // the mode of the file it replaces.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const bool written = syncSettingsChecked(this);
    QString reason;
    if (!written && !rewriteWhole()) {
        reason = QStringLiteral("the file could not be written");
    } else {
        // The file holds what the store wrote now, not what it was opened on.
        m_admissionDoubts.clear();
        m_openedCut = false;
        m_openedText = IniFileText();
        m_editedFrom.reset();
        // Nothing pending and never written: there is nothing to protect.
        if (!QFileInfo(path).isFile())
            return true;
        if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
            reason = QStringLiteral("its mode could not be made owner-only");
    }
    if (reason.isEmpty())
        return true;
    if (error)
        *error = reason;
    return false;
}
