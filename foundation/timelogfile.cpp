/*
 * Writes log files whose names come from a prefix, a period of the clock and an extension. Data
 * enters through writeToLog, which opens the file on demand, closes and reopens when a checked
 * write finds that the name for now has changed, and then appends. openFile and closeFile are a
 * pair: the first registers the path and takes a file that existed off the data file list, the
 * second lists it as completed and unregisters it. Naming and owner must be set before the first
 * write, since without a console nothing is opened. The time stamp switch is shared by every
 * object.
 */
#include "foundation/timelogfile.h"
#include "foundation/credentialmask.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/consoleserver.h"
#include "foundation/datafilelist.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/pathnames.h"
#include "foundation/openfileregistry.h"
#include "foundation/timetexts.h"

#include "foundation/livesecrets.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <atomic>

namespace {
// One flag for all log files, not one per object: each successful open sets it again from the
// settings, so a value given through setDebugTimeStamps holds until the next open.
std::atomic<bool> s_debugTimeStamps{false};

// A text log is comma-separated: each field is masked on its own, so a
// masked value ends with its field and never takes the fields after it.
// Latin-1 both ways keeps every byte that is not masked as it was.
QByteArray withFieldSecretsMasked(const QByteArray &data)
{
    // Quick way out for the common line: with no "=", no "@" and LiveSecrets::any() false, the
    // data goes back untouched and the split is saved.
    if (!data.contains('=') && !data.contains('@') && !LiveSecrets::any())
        return data;
    QStringList fields = QString::fromLatin1(data).split(QLatin1Char(','));
    for (QString &field : fields)
        field = maskQuerySecrets(field);
    return fields.join(QLatin1Char(',')).toLatin1();
}
} // namespace


TimeLogFile::TimeLogFile(QObject *parent)
    : QFile(parent)
{
}

// Closes here rather than leaving it to the QFile destructor, which would close the file without
// listing it, unregistering its path or copying it for RINEX. The members that closeFile reads
// still exist at this point.
TimeLogFile::~TimeLogFile()
{
    closeFile(false);
}

void TimeLogFile::setDebugTimeStamps(bool on)
{
    s_debugTimeStamps = on;
}

QString TimeLogFile::stateName(int state)
{
    switch (state) {
    case eLogging: return QStringLiteral("eLogging");
    case eCompleted: return QStringLiteral("eCompleted");
    case eCompressed: return QStringLiteral("eCompressed");
    case eUploadInProgress: return QStringLiteral("eUploadInProgress");
    case eUploaded: return QStringLiteral("eUploaded");
    case eExpired: return QStringLiteral("eExpired");
    case eError: return QStringLiteral("eError");
    default: return QStringLiteral("unknown");
    }
}

// The folder whose list file openFile and closeFile update. The server's own data path goes first;
// the general data folder serves a console that has no server.
QString TimeLogFile::dataFolder() const
{
    if (m_console && m_console->server())
        return m_console->server()->dataFilePath();
    return DataFolder::filePath(QStringLiteral("data/"));
}

void TimeLogFile::setOwner(Console *console, const QString &ownerLabel, const QString &tagLabel,
                           bool reportClosed)
{
    // Held in a QPointer, so it turns null when the console is destroyed. From then on writes
    // return -1, and a close still closes and unregisters the file but neither lists nor copies
    // it.
    m_console = console;
    m_ownerLabel = ownerLabel;
    m_tagLabel = tagLabel;
    m_reportClosed = reportClosed;
}

void TimeLogFile::setNaming(const QString &prefix, const QString &extension, bool reportEvents,
                            int rate)
{
    m_prefix = prefix;
    m_extension = extension;
    m_reportEvents = reportEvents;
    m_rate = rate == -1 ? 9 : rate;
}

// An open file keeps its name, but the next write with a roll-over check sees a different name for
// now and moves to the new prefix.
void TimeLogFile::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
}

QString TimeLogFile::fileNameForNow() const
{
    return fileNameFor(m_prefix, m_extension, m_rate, true);
}

QString TimeLogFile::fileNameForPrefix(const QString &prefix) const
{
    return fileNameFor(prefix, m_extension, m_rate, true);
}

// Cuts the time down to the start of its period, so that every moment of one period gives the same
// name; writeToLog detects a roll-over by comparing these names. The C locale keeps the digits the
// same whatever language the program runs in.
QString TimeLogFile::fileNameFor(const QString &prefix, const QString &extension, int rate, bool utc,
                                 const QDateTime &at)
{
    // A valid time is used unchanged and utc is then ignored; the flag matters only when the clock
    // is read here.
    QDateTime t = at;
    if (!t.isValid()) {
        t = Clock::instance()->nowUtc();
        if (!utc)
            t = t.toLocalTime();
    }
    const QLocale c = QLocale::c();
    const QDate d = t.date();
    const QTime tm = t.time();
    auto digits = [](int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); };
    // Integer division drops to the start of the step: minute 47 with step 15 gives 47 / 15 * 15 =
    // 45. The hours work the same way, so hour 23 with step 4 gives "20".
    auto roundedMinute = [&](int step) { return digits(tm.minute() / step * step, 2); };
    auto roundedHour = [&](int step) { return digits(tm.hour() / step * step, 2); };

    QString part;
    switch (rate) {
    case 0: part = c.toString(t, QStringLiteral("yyMMdd_hhmm")); break;
    case 1: part = c.toString(t, QStringLiteral("yyMMdd_hh")) + roundedMinute(5); break;
    case 2: part = c.toString(t, QStringLiteral("yyMMdd_hh")) + roundedMinute(10); break;
    case 3: part = c.toString(t, QStringLiteral("yyMMdd_hh")) + roundedMinute(15); break;
    case 4: part = c.toString(t, QStringLiteral("yyMMdd_hh")) + roundedMinute(30); break;
    case 5: part = c.toString(t, QStringLiteral("yyMMdd_hh")); break;
    case 6: part = c.toString(t, QStringLiteral("yyMMdd_")) + roundedHour(2); break;
    case 7: part = c.toString(t, QStringLiteral("yyMMdd_")) + roundedHour(4); break;
    case 8: part = c.toString(t, QStringLiteral("yyMMdd_")) + roundedHour(12); break;
    case 9: part = c.toString(t, QStringLiteral("yyMMdd")); break;
    // ISO weeks counted from 00, with the year the week belongs to, which can differ from the
    // calendar year around New Year. 4 March 2026 lies in week 10 and gives "26_09"; 1 January
    // 2027 lies in week 53 of 2026 and gives "26_52".
    case 10:
    case 14: {
        int isoYear = 0;
        const int week = d.weekNumber(&isoYear);
        part = digits(isoYear % 100, 2) + QLatin1Char('_') + digits(week - 1, 2);
        break;
    }
    case 11: part = c.toString(t, QStringLiteral("yyMM")); break;
    // Two-digit year and day of the year: 1 March 2026 is day 60 and gives "26_060".
    case 12: part = digits(d.year() % 100, 2) + QLatin1Char('_') + digits(d.dayOfYear(), 3); break;
    // ISO week and weekday, Monday being 1 and Sunday 7: Wednesday, 4 March 2026 gives "26_10_3".
    case 13:
        part = digits(d.year() % 100, 2) + QLatin1Char('_') + digits(d.weekNumber(), 2)
            + QLatin1Char('_') + QString::number(d.dayOfWeek());
        break;
    // An unknown code names the file to the second, so checked writes in different seconds go to
    // different files.
    default: part = c.toString(t, QStringLiteral("yyyyMMdd_hhmmss")); break;
    }
    return prefix + QLatin1Char('_') + part + QLatin1Char('.') + extension;
}

void TimeLogFile::report(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerLabel, m_tagLabel, text, false, level, 0);
}

int TimeLogFile::openFile(const QString &name)
{
    if (!m_console)
        return -1;
    // Success without looking at the name: a file already open stays the current one, and a caller
    // that wants another must close it first.
    if (isOpen())
        return 0;
    const QString n = name.isEmpty() ? fileNameForNow() : name;
    setFileName(n);
    const bool existed = exists();
    // Taken before the open, which creates the file. An existing but empty file counts as new, so
    // it still gets its header, while a file with content is continued without a second one.
    const bool created = !existed || size() == 0;
    if (existed) {
        if (m_reportEvents)
            report(6, QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Re-Opening log file:&nbsp; <b>%1</b>, is %2</p>")
                          .arg(pathLeafName(n), bytesText(quint64(size()))));
    } else if (m_reportEvents) {
        report(6, QStringLiteral("&nbsp;&nbsp;Log file: <b>%1</b> opened.").arg(n));
    }
    // The logs name users and addresses: owner-only from the first byte, and
    // a file found open to others is closed to them before it grows.
    prepareOwnerOnlyFile(n);
    // Unbuffered, so that a full disk fails the write that hit it instead of
    // a later flush that nobody checks.
    if (!open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        report(2, QStringLiteral("<font color=red><b>ERROR: </b></font> Unable to open data file: "
                                 "<b>%1</b> for writting.").arg(n));
        return -1;
    }
    // The absolute path is kept so that closing removes exactly the entry added here.
    m_registeredPath = QFileInfo(n).absoluteFilePath();
    OpenFileRegistry::add(m_registeredPath);
    // The list holds finished files: one written again (a restart within
    // its period) leaves it until it is closed again, so it is never
    // offered as complete while it grows.
    if (existed)
        DataFileList(DataFileList::listFileIn(dataFolder()), m_console, m_ownerLabel, m_tagLabel, m_reportClosed)
            .removeFromFileList(m_registeredPath);
    if (created && !m_header.isEmpty()) {
        if (write(m_header) != m_header.size()) {
            report(2, QStringLiteral("<font color=red><b>ERROR: </b></font> Unable to write the header of: <b>%1</b>.")
                          .arg(n));
            // A plain close, not closeFile: a file without its header must not be listed as
            // completed or copied. The registration is undone by hand for the same reason.
            close();
            OpenFileRegistry::remove(m_registeredPath);
            m_registeredPath.clear();
            return -1;
        }
        if (m_reportEvents)
            report(6, QStringLiteral("&nbsp;&nbsp;Header of %1 written.\n").arg(bytesText(quint64(m_header.size()))));
    }
    // Read once per file, not at every write: the stream path writes often.
    s_debugTimeStamps = AppSettings::instance()->getSwitch(QStringLiteral("Log"), QStringLiteral("addDebugTimeStamps"), false);
    // Reached only when the open and any header write succeeded; the failure paths above leave the
    // state as it was.
    m_state = eLogging;
    return 0;
}

// skipCopy holds back only the RINEX copy; listing, the disk space check and the report take place
// either way. The leaf name is stored first because copyForRinex builds its target from it.
void TimeLogFile::closeFile(bool skipCopy)
{
    if (!isOpen())
        return;
    const QString name = fileName();
    m_lastFileName = pathLeafName(name);
    m_state = eCompleted;
    // Listed before the close, so a job that the owner starts on the closed
    // file finds it; a failed list write or disk check does not stop it.
    if (m_console) {
        DataFileList list(DataFileList::listFileIn(dataFolder()), m_console, m_ownerLabel, m_tagLabel,
                          m_reportClosed);
        list.writeToFileList(QFileInfo(name).absoluteFilePath(), eCompleted);
        if (list.diskSpaceLow(AppSettings::instance()->groupSnapshot(QStringLiteral("Log"))))
            report(2, QStringLiteral("&nbsp;&nbsp;<font color=orange><b>Caution:</b></font> FTP file: Disk space below "
                                     "threshold!"));
    }
    close();
    // Unregistered only after the close, so the path stays registered for as long as the file is
    // open.
    OpenFileRegistry::remove(m_registeredPath);
    m_registeredPath.clear();
    if (m_reportClosed)
        report(6, QStringLiteral("&nbsp;&nbsp;Log file: %1 closed, %2")
                      .arg(name, bytesText(quint64(QFileInfo(name).size()))));
    // Runs after the close, so that the copy is taken from a finished file.
    if (!skipCopy && m_extension == QLatin1String("dat") && m_console)
        copyForRinex(name);
}

// A raw data file goes on to the RINEX conversion when those runs are on and
// its input folder exists; the closed file itself stays.
void TimeLogFile::copyForRinex(const QString &path)
{
    AppSettings *settings = AppSettings::instance();
    if (!settings->getSwitch(QStringLiteral("Log"), QStringLiteral("runRINEX"), false))
        return;
    const QString folder = settings->getLog(QStringLiteral("RINEXinputPath"), QString()).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    QString target = folder;
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    target += m_lastFileName;
    // QFile::copy does not overwrite: when the target name is already there, that file stays as it
    // is and the failure is reported.
    if (!QFile::copy(path, target))
        report(6, QStringLiteral("<font color=orange><b>ERROR:</b></font> Unable to copy file: %1 to: <b>%2</b>")
                      .arg(m_lastFileName, target));
}

// Masks, opens, rolls over, stamps and writes, in that order. The count returned is of the bytes
// after masking, so it can differ from the size of the data passed in.
qint64 TimeLogFile::writeToLog(const QByteArray &given, bool rollOverCheck, bool *rolledOver)
{
    if (!m_console)
        return -1;
    const QByteArray data = m_masksSecrets ? withFieldSecretsMasked(given) : given;
    if (!isOpen())
        openFile(QString());
    if (rollOverCheck) {
        const QString now = fileNameForNow();
        // A file just opened under the name for now compares equal and does not roll. One opened
        // under a name of the caller's choice differs and is left at the first checked write.
        const bool rolls = now != fileName();
        if (rolls) {
            m_lastFileName = pathLeafName(fileName());
            closeFile(false);
            openFile(now);
        }
        // Set only when the check was asked for; otherwise the caller's variable keeps its value.
        // True means that the name changed, even if opening the new file then failed.
        if (rolledOver)
            *rolledOver = rolls;
    }
    // Catches a failed open from either place above, where the results of openFile are not looked
    // at.
    if (!isOpen() || !isWritable()) {
        report(4, QStringLiteral("ERROR:&nbsp;&nbsp;Log file: %1 is not writable.").arg(fileName()));
        return -1;
    }
    // The stamp is a write of its own ahead of the data. If it fails or falls short, the data is
    // not written and the call returns -1.
    bool ok = true;
    if (s_debugTimeStamps) {
        const QByteArray stamp = QLocale::c().toString(Clock::instance()->nowUtc(),
            QStringLiteral("\r\n'## At:' hh:mm:ss.zzz t 'on' ddd MMMM d yyyy \r\n")).toUtf8();
        ok = write(stamp) == stamp.size();
    }
    const qint64 n = ok ? write(data) : -1;
    // A short write counts as a failure too, though the bytes that did get through remain in the
    // file.
    if (n != data.size()) {
        report(4, QStringLiteral("ERROR:&nbsp;&nbsp;Error in write to Log file: %1 (for mountPt %2 in slot %3)")
                      .arg(fileName(), m_tagLabel, m_ownerLabel));
        return -1;
    }
    return n;
}

QString TimeLogFile::currentFileName() const
{
    return isOpen() ? fileName() : QStringLiteral("None");
}

// Uses the same codes as fileNameFor. Codes 9, 12 and 13 all last a day and 10 and 14 a week; the
// days differ in how the name is formed.
QString TimeLogFile::rateName() const
{
    switch (m_rate) {
    case 0: return QStringLiteral("One Minute");
    case 1: return QStringLiteral("Five Minutes");
    case 2: return QStringLiteral("Ten Minutes");
    case 3: return QStringLiteral("15 Minutes");
    case 4: return QStringLiteral("30 Minutes");
    case 5: return QStringLiteral("One Hour");
    case 6: return QStringLiteral("Two Hours");
    case 7: return QStringLiteral("Four Hours");
    case 8: return QStringLiteral("12 Hours");
    case 9: return QStringLiteral("24 Hours");
    case 10: return QStringLiteral("One Week");
    case 11: return QStringLiteral("One Month");
    case 12: return QStringLiteral("One Day");
    case 13: return QStringLiteral("One Day");
    case 14: return QStringLiteral("One Week");
    default: return QStringLiteral("NotKnown");
    }
}
