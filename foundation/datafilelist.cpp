/*
 * Keeps a persistent index of data files in an INI file and uses it to decide which files may go.
 * Callers record a path with a state number; expireFiles later walks a snapshot of the index,
 * drops entries whose file has vanished and hands expired files to deleteDataFile. Methods that
 * touch the index share one QSettings object and must close the group they open, or the next
 * call's keys would land in a nested group. The disk-space check does not depend on the entries.
 */
#include "foundation/datafilelist.h"

#include "foundation/admissionvalues.h"
#include "foundation/console.h"
#include "foundation/pathnames.h"
#include "foundation/settingssync.h"
#include "foundation/openfileregistry.h"
#include "foundation/timelogfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
const QString kFilesGroup = QStringLiteral("Files");
}

DataFileList::DataFileList(const QString &listFile, Console *console, const QString &ownerLabel,
                           const QString &tagLabel, bool verbose)
    : m_listFile(listFile), m_console(console), m_ownerLabel(ownerLabel), m_tagLabel(tagLabel),
      m_verbose(verbose), m_settings(listFile, QSettings::IniFormat)
{
    // Set before any key is read or written, so that paths with non-ASCII characters are read and
    // stored alike.
    m_settings.setIniCodec("UTF-8");
}

QString DataFileList::listFileIn(const QString &dataFolder)
{
    QString folder = dataFolder;
    // An empty folder gets no slash, so the result lies in the working folder and not at
    // "/FileList.ini".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QFileInfo(folder + QStringLiteral("FileList.ini")).absoluteFilePath();
}

void DataFileList::report(int level, const QString &text) const
{
    // The QPointer turns null when the console is destroyed, so this test also covers a console
    // that went away later.
    if (m_console)
        m_console->addEntry(m_ownerLabel, m_tagLabel, text, false, level, 0);
}

// The settings file drops the leading "/" of a key; every path in the list
// is absolute, so it is put back.
QString DataFileList::keyToPath(const QString &key)
{
    return key.startsWith(QLatin1Char('/')) ? key : QLatin1Char('/') + key;
}

bool DataFileList::writeToFileList(const QString &path, int state)
{
    if (m_verbose)
        report(4, QStringLiteral("In FtpManagement::writeToFileList( <b>%1</b> - State:%2)")
                      .arg(fileNameOfPath(path), TimeLogFile::stateName(state)));
    // removeFromFileList builds its key the same way; both must stay alike or entries could not be
    // found again.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDir().mkpath(QFileInfo(m_listFile).absolutePath());
    m_settings.beginGroup(kFilesGroup);
    m_settings.setValue(absolute, state);
    m_settings.endGroup();
    if (!m_settings.isWritable() || !syncSettingsChecked(&m_settings)) {
        report(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to write the data file list: "
                                 "<b>%1</b>").arg(m_listFile));
        return false;
    }
    return true;
}

void DataFileList::removeFromFileList(const QString &path)
{
    if (m_verbose)
        report(4, QStringLiteral("In FtpManagement::removeFromFileList( <b>%1</b> )").arg(fileNameOfPath(path)));
    const QString key = QFileInfo(path).absoluteFilePath();
    m_settings.beginGroup(kFilesGroup);
    // Asked before the removal, since afterwards the key is gone either way.
    const bool listed = m_settings.contains(key);
    m_settings.remove(key);
    m_settings.endGroup();
    // Nothing to write for a file the list never held.
    if (listed && !syncSettingsChecked(&m_settings))
        report(2, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to write the data file list: "
                                 "<b>%1</b>").arg(m_listFile));
}

QMap<QString, int> DataFileList::entries()
{
    // Takes in changes made to the file from elsewhere before the keys are listed.
    m_settings.sync();
    QMap<QString, int> out;
    m_settings.beginGroup(kFilesGroup);
    const QStringList keys = m_settings.allKeys();
    for (const QString &k : keys)
        out.insert(keyToPath(k), m_settings.value(k).toInt());
    m_settings.endGroup();
    return out;
}

bool DataFileList::deleteDataFile(const QString &path)
{
    // The order matters: an open file is refused first, and the entry goes only after the file, so
    // a failed deletion stays listed for a later try. A file that is already missing counts as
    // success.
    if (OpenFileRegistry::isOpen(path)) {
        report(4, QStringLiteral("&nbsp;&nbsp;Log file: <b>%1</b> is open for logging and was not deleted.")
                      .arg(pathLeafName(path)));
        return false;
    }
    if (QFile::exists(path) && !QFile::remove(path)) {
        report(4, QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to delete file: <b>%1</b>")
                      .arg(pathLeafName(path)));
        return false;
    }
    removeFromFileList(path);
    return true;
}

qint64 DataFileList::diskSpaceLimitBytes(const QVariantMap &log)
{
    // With neither value set, 10 and unit 2 give 10 * 1073741824 = 10737418240 bytes. An unknown
    // unit leaves the number as plain bytes.
    const qint64 limit = log.value(QStringLiteral("diskSpaceLimit"), 10).toLongLong();
    switch (log.value(QStringLiteral("diskSpaceUnit"), 2).toInt()) {
    case 0: return limit * 1024;
    case 1: return limit * 1048576;
    case 2: return limit * 1073741824LL;
    default: return limit;
    }
}

bool DataFileList::diskSpaceLow(const QVariantMap &log) const
{
    const QString folder = log.value(QStringLiteral("dataFilePath"), QFileInfo(m_listFile).absolutePath()).toString();
    if (!switchValue(log.value(QStringLiteral("diskSpaceAlert"))).value_or(false))
        return false;
    const QStorageInfo volume(folder);
    // A volume that cannot be examined raises no alert.
    if (!volume.isValid())
        return false;
    const qint64 available = volume.bytesAvailable();
    const qint64 limit = diskSpaceLimitBytes(log);
    if (m_verbose)
        qDebug().noquote() << volume.rootPath() << (volume.isReadOnly() ? "isReadOnly:" : "")
                           << "name:" << volume.name() << "fileSystemType:" << volume.fileSystemType()
                           << "size:" << volume.bytesTotal() / 1024 / 1024
                           << "availableSize:" << available / 1048576 << "limit:" << limit;
    // Free space exactly equal to the limit is not low.
    return available < limit;
}

int DataFileList::expireFiles(const QVariantMap &log, const QDate &todayUtc)
{
    const bool expire = switchValue(log.value(QStringLiteral("fileExpiration"))).value_or(false);
    const int days = log.value(QStringLiteral("killTimer"), 30).toInt();
    int deleted = 0;
    // The map is a copy, so entries can be removed during the loop.
    const QMap<QString, int> all = entries();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QString &path = it.key();
        const QFileInfo info(path);
        if (it.value() != 0 && !info.exists()) {
            removeFromFileList(path);
            continue;
        }
        if (!expire)
            continue;
        // A missing file gets here only with state 0; it counts as empty, and deleteDataFile then
        // has just its key to drop.
        const bool empty = !info.exists() || info.size() == 0;
        // Both dates are UTC, so the time of day plays no part: modified on 1 March, a file is 30
        // days old on 31 March and goes with killTimer 30.
        const qint64 age = info.exists() ? info.lastModified().toUTC().date().daysTo(todayUtc) : 0;
        if (!empty && age < days)
            continue;
        if (deleteDataFile(path))
            ++deleted;
    }
    return deleted;
}
