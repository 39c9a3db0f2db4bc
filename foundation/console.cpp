/*
 * Collects log entries into one numbered store, then lets a queued call in the console's own
 * thread show them and cut the store back. Entry numbers rise by one, and the save marks, searches
 * and range reads work by them, so they stay right when old entries are dropped. The mutex guards
 * the store: methods copy what they need under it and release it before they touch files, the
 * server or the display. With automatic saving on, entries must reach the rolling file before they
 * may be removed.
 */
#include "foundation/console.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/consoledisplay.h"
#include "foundation/consoleserver.h"
#include "foundation/credentialmask.h"
#include "foundation/datafolder.h"
#include "foundation/pathnames.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"
#include "foundation/timelogfile.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Index of the first entry numbered `number` or later; numbers rise by one
// from entry to entry, so it is found without a search. Call under the mutex.
int indexOfNumber(const ConsoleStore &entries, qint64 number)
{
    // With entries 100 to 149 held, number 120 gives index 20, an already removed 90 gives 0, and
    // 200 gives 50, the size, meaning that nothing that new is held.
    const qint64 offset = number - entries.firstNumber();
    return int(qBound<qint64>(0, offset, entries.size()));
}

// The length in UTF-16 units of valid UTF-8 text: one per character, two
// for a character beyond the basic plane (a four-byte sequence).
int utf16Length(const QByteArray &utf8)
{
    int units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes have the form 10xxxxxx and add nothing, so only the first byte of a
        // character counts: a two-byte letter adds 1, a four-byte sequence adds 2 for its
        // surrogate pair.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

Console::Console(QObject *parent)
    : QObject(parent), m_logFile(new TimeLogFile(this))
{
    m_logFile->setOwner(this, m_logOwner, m_logTag, false);
    // No server is known yet, so this points into the default data folder; setUp() sets the name
    // again once the server can supply its own folder.
    m_logFile->setNaming(logFolder() + QStringLiteral("Console"), QStringLiteral("csv"), true, 8);
}

Console::~Console()
{
    // The log file reports to this console: let it go while the console is
    // still whole.
    delete m_logFile;
}

void Console::setUp(ConsoleServer *server)
{
    m_server = server;
    const bool small = AppSettings::instance()->getSwitch(QStringLiteral("Misc"), QStringLiteral("smMemory"), false);
    m_capacity = small ? 25000 : 50000;
    m_logFile->setNaming(logFolder() + QStringLiteral("Console"), QStringLiteral("csv"), true, 8);
}

QString Console::logFolder() const
{
    const QString base = m_server ? m_server->dataFilePath() : DataFolder::path();
    // Nothing is put between the two parts, so the base path has to end with a separator.
    return base + QStringLiteral("VESKlogs/");
}

void Console::addEntry(const QString &owner, const QString &tag, const QString &text,
                       bool plain, int level, int type)
{
    // Entries logged while suspended are dropped for good and take no number, so the numbering
    // stays without gaps.
    if (m_suspended.load())
        return;
    ConsoleEntry e;
    e.level = level;
    e.type = type;
    e.plain = plain;
    e.owner = owner;
    e.tag = tag;
    // A logged URL never keeps a session token or a password.
    e.text = maskQuerySecrets(text, plain ? SecretText::Plain : SecretText::Html);
    {
        QMutexLocker lock(&m_mutex);
        // Time and number are taken together so both rise in vector order.
        e.time = Clock::instance()->nowUtc();
        e.number = m_entries.nextNumber();
        m_entries.append(e);
    }
    // One queued update serves every entry added before it runs.
    if (!m_updatePending.exchange(true))
        QMetaObject::invokeMethod(this, &Console::updateDisplay, Qt::QueuedConnection);
}

void Console::appendHtml(const QString &text)
{
    addEntry(QStringLiteral("ftp"), QString(), text, false, 3, 0);
}

void Console::suspendLogging(bool suspend)
{
    m_suspended.store(suspend);
}

void Console::updateDisplay()
{
    // Cleared first: an entry added while this runs queues the next update.
    m_updatePending.store(false);
    if (m_display)
        m_display->showNewEntries();
    trimEntries();
}

bool Console::trimEntries()
{
    // The lock is let go between the two steps below, because saveToFile() takes it itself and
    // other threads should be able to log while the file is written.
    qint64 firstKept = 0;
    {
        QMutexLocker lock(&m_mutex);
        const int size = m_entries.size();
        if (size <= m_capacity)
            return false;
        // Cuts to seven tenths of the capacity, so that trimming does not recur with each new
        // entry. With a capacity of 50000 and 50001 entries, 15000 - 50000 + 50001 removes 15001
        // and leaves 35000.
        const int remove = 3 * (m_capacity / 10) - m_capacity + size;
        firstKept = m_entries.firstNumber() + remove;
    }
    // Never drop entries that the rolling log has not received yet.
    if (m_autoSave && m_autoSaveMark < firstKept)
        saveToFile(true);

    int removed = 0;
    int size = 0;
    {
        QMutexLocker lock(&m_mutex);
        size = m_entries.size();
        // Worked out afresh, since entries may have come in while the lock was free.
        removed = std::max(0, 3 * (m_capacity / 10) - m_capacity + size);
        // Entries added while the save ran are not in the file yet: keep them
        // even if that leaves the console a little over its trimmed size.
        if (m_autoSave)
            removed = std::min(removed, indexOfNumber(m_entries, m_autoSaveMark));
        // With automatic saving, the entries before the mark are the saved ones, so its index is
        // also the most that may go. After a failed save the mark has not moved and the removal
        // stops there, possibly at 0.
        m_entries.removeFirst(removed);
    }
    if (m_server)
        m_server->writeConnectionsLog(QStringLiteral("## Removing %L1 of %L2 entries in log.\r\n")
                                          .arg(removed).arg(size));
    if (m_display) {
        const QString note = m_display->entriesRemoved(removed);
        if (!note.isEmpty() && m_server)
            m_server->writeConnectionsLog(QStringLiteral("\r\n## ") + note);
    }
    return true;
}

// Writes the entries added since the last save and returns an HTML message for the user, empty
// when the console holds none. In automatic mode the lines go to the rolling log; otherwise a
// separate quick file is opened for this one save. Call it without holding the mutex, which is
// locked here more than once.
QString Console::saveToFile(bool report)
{
    if (entryCount() == 0)
        return QString();

    // Each mode has its own mark, so a quick save does not make the rolling log skip entries, nor
    // the other way round.
    qint64 &mark = m_autoSave ? m_autoSaveMark : m_quickSaveMark;
    bool failed = false;
    if (!m_autoSave) {
        // The quick console file: its own name, opened and closed here.
        if (m_logFile->isOpen())
            m_logFile->closeFile(false);
        const QString name = m_logFile->fileNameForPrefix(logFolder() + QStringLiteral("QuickConsole"));
        failed = m_logFile->openFile(name) != 0
            || m_logFile->writeToLog(QByteArrayLiteral("First line of console file"), false) < 0;
    }

    QString lines;
    qint64 first = 0;
    // A last before first stands for the empty range; it stays so when no entry is at or past the
    // mark.
    qint64 last = -1;
    qint64 newCount = 0;
    if (!failed) {
        QMutexLocker lock(&m_mutex);
        newCount = m_entries.nextNumber() - mark;
        const int from = indexOfNumber(m_entries, mark);
        if (from < m_entries.size()) {
            first = m_entries.firstNumber() + from;
            last = m_entries.nextNumber() - 1;
            // The lines are built in memory under the lock and written after it is released, so a
            // slow disk does not hold up threads that log.
            m_entries.forEach(from, m_entries.size(), [&lines](const ConsoleEntry &e) {
                lines += entryCsvLine(e);
                return true;
            });
        }
    }

    QString result;
    if (!failed && last < first) {
        result = QStringLiteral("&nbsp;&nbsp;No new Console entries to be written.");
    } else if (!failed) {
        const QByteArray bytes = (csvHeader(first, last) + lines).toLatin1();
        // Flushed at once: what was saved is on disk even if the program is
        // killed before the file closes.
        failed = m_logFile->writeToLog(bytes, m_autoSave) < 0 || !m_logFile->flush();
        if (!failed) {
            // The mark moves only past what reached the file, so entries
            // added meanwhile are written by the next save.
            mark = last + 1;
            result = QStringLiteral("Console entries saved, wrote %L1 entries into file: %2, size is: %3")
                         .arg(newCount)
                         .arg(fileNameOfPath(m_logFile->fileName()),
                              bytesText(quint64(m_logFile->size())));
            // The report becomes an entry itself and so is saved next time; the threshold keeps a
            // quiet console from reporting saves that hold little more than earlier reports.
            if (report && newCount > 15)
                addEntry(m_logOwner, m_logTag, result, false, 6, 0);
        }
    }
    if (failed) {
        result = QStringLiteral("Error writing out console to log file.");
        // The mark is unchanged after a failure, so the next save starts from the same place and
        // includes this message.
        addEntry(m_logOwner, m_logTag, result, false, 4, 0);
    }
    if (!m_autoSave)
        m_logFile->closeFile(false);
    return result;
}

QString Console::entryCsvLine(const ConsoleEntry &e)
{
    // Only the number goes in on its own; the six texts follow in one arg() call, so percent signs
    // in logged text are not taken for placeholders. The C locale keeps day names and AM/PM the
    // same on every machine.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7\r\n")
        .arg(e.number)
        .arg(QLocale::c().toString(e.time.toLocalTime(), QStringLiteral("ddd hh:mm:ss.zzz AP")),
             csvField(e.owner), csvField(e.tag), QString::number(e.level),
             e.plain ? QStringLiteral("text") : QStringLiteral("html"), csvField(e.text));
}

QString Console::csvHeader(qint64 first, qint64 last) const
{
    const QLocale c = QLocale::c();
    const QDateTime now = Clock::instance()->nowUtc();
    const QString timeForm = QStringLiteral("ddd hh:mm:ss AP t");
    QString machineIp, publicIp;
    quint16 port = 0, publicPort = 0;
    bool online = false;
    if (m_server) {
        machineIp = m_server->casterAddress(0, -1);
        port = m_server->casterPort(0, -1);
        publicIp = m_server->advertisedHost(0);
        publicPort = m_server->advertisedPort(0);
        online = m_server->isCasterListening(0);
    }
    return QStringLiteral("#VESK Console Display Full Event Log (") + QStringLiteral(VESK_PRODUCT_URL)
        + QStringLiteral(")")
        + QStringLiteral("\r\n#Release:%1, Machine IP:%2, Port:%3, Public IP:%4, Port:%5, State:%6")
              .arg(QStringLiteral(VESK_RELEASE), machineIp, QString::number(port), publicIp,
                   QString::number(publicPort),
                   online ? QStringLiteral("isOnLine") : QStringLiteral("isOffLine"))
        + QStringLiteral("\r\n#Writing Entries:, %1, to, %2, %3, or, %4, (Local), Below times are all local")
              .arg(QString::number(first), QString::number(last), c.toString(now, timeForm),
                   c.toString(now.toLocalTime(), timeForm))
        + QStringLiteral("\r\n#Count,LocalTime,Owner,MountPt,Level,Type,Report\r\n");
}

void Console::copyRecentToClipboard()
{
    QString lines;
    qint64 first = 0;
    qint64 last = -1;
    {
        QMutexLocker lock(&m_mutex);
        const int from = std::max(0, m_entries.size() - 25);
        if (from < m_entries.size()) {
            first = m_entries.firstNumber() + from;
            last = m_entries.nextNumber() - 1;
        }
        m_entries.forEach(from, m_entries.size(), [&lines](const ConsoleEntry &e) {
            lines += entryCsvLine(e);
            return true;
        });
    }
    if (m_display) {
        m_display->copyText(csvHeader(first, last) + lines);
        m_display->showNote(QStringLiteral("Recent console entries placed into clipboard"));
    }
}

int Console::findRecent(const QString &owner, const QString &tag, const QString &fragment) const
{
    return findRecentWithin(owner, tag, fragment, std::numeric_limits<int>::max());
}

int Console::findRecentWithin(const QString &owner, const QString &tag, const QString &fragment,
                              int maxAge) const
{
    // An owner of one character matches any owner that starts with it, in either case, and the tag
    // is then ignored; a longer or empty owner must match exactly, along with the tag.
    const bool byLetter = owner.size() == 1;
    const QByteArray ownerBytes = owner.toUtf8();
    const QByteArray tagBytes = tag.toUtf8();
    // An ASCII fragment is looked for in the stored UTF-8 bytes as they are:
    // the bytes of other characters are all above 127 and never fold to
    // ASCII, so no entry needs decoding for it.
    bool asciiFragment = true;
    for (const QChar ch : fragment)
        asciiFragment = asciiFragment && ch.unicode() < 128;

    QMutexLocker lock(&m_mutex);
    // Age counts from the end: the newest entry is 1 and never considered.
    const qint64 oldest = m_entries.nextNumber() - std::max(0, maxAge);
    int sinceUnlock = 0;
    // Numbers, unlike indexes, keep pointing to the same entry if the store is trimmed while the
    // lock is open. With next number 500 and maxAge 10 the search runs from 498, age 2, down to
    // 490, age 10.
    for (qint64 number = m_entries.nextNumber() - 2; number >= oldest; --number) {
        // A long search lets the threads that log in now and then.
        if (++sinceUnlock == 1024) {
            sinceUnlock = 0;
            lock.unlock();
            lock.relock();
        }
        // Tested on each step, because entries may have been removed during the unlock above; the
        // view is taken only after this, so it refers to an entry still held.
        if (number < m_entries.firstNumber())
            break;
        const ConsoleStore::View v = m_entries.viewAt(int(number - m_entries.firstNumber()));
        const bool ownerMatches = !byLetter ? v.owner == ownerBytes && v.tag == tagBytes
            : owner.at(0).unicode() < 128
            ? QLatin1String(v.owner.constData(), v.owner.size()).startsWith(owner, Qt::CaseInsensitive)
            : QString::fromUtf8(v.owner).startsWith(owner, Qt::CaseInsensitive);
        if (!ownerMatches)
            continue;
        const bool found = asciiFragment
            ? QLatin1String(v.text.constData(), v.text.size()).contains(fragment, Qt::CaseInsensitive)
            : QString::fromUtf8(v.text).contains(fragment, Qt::CaseInsensitive);
        // The age is counted from the next number at this moment, so it includes entries added
        // during the search.
        if (found)
            return int(m_entries.nextNumber() - number);
    }
    return -1;
}

bool Console::loggedRecently(const QString &owner, const QString &tag, const QString &fragment,
                             int maxAge) const
{
    const int age = findRecentWithin(owner, tag, fragment, maxAge);
    // The search bounds the age as it starts, but entries added while the lock was open can raise
    // it past the limit, hence the second test.
    return age != -1 && age <= maxAge;
}

int Console::entryCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

qint64 Console::entryTextSize() const
{
    QMutexLocker lock(&m_mutex);
    qint64 total = 0;
    // Counted in the stored bytes, without decoding the entries.
    for (int i = 0; i < m_entries.size(); ++i) {
        const ConsoleStore::View v = m_entries.viewAt(i);
        total += utf16Length(v.owner) + utf16Length(v.tag) + utf16Length(v.text) + 17;
    }
    return total;
}

// A caller can keep this number and pass it to entriesFrom() later to get just the entries added
// since, as far as they are still held.
qint64 Console::nextEntryNumber() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.nextNumber();
}

QString Console::memoryReport() const
{
    const qint64 objectSize = 312;
    qint64 entriesEstimate = 0;
    int held = 0;
    qint64 next = 0;
    {
        QMutexLocker lock(&m_mutex);
        held = m_entries.size();
        next = m_entries.nextNumber();
        entriesEstimate = m_entries.bytesHeld();
    }
    const int blocks = m_display ? m_display->blockCount() : 0;
    const qint64 displayChars = m_display ? m_display->characterCount() : 0;
    const qint64 summaryChars = m_display ? m_display->summaryCharacterCount() : 0;
    const qint64 total = entriesEstimate + 2 * (displayChars + summaryChars) + objectSize;
    // The arg() calls that follow apply to the second text only, since the plus joins the two
    // afterwards; that is why both can use %1.
    return QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("Console()"))
        + QStringLiteral("&nbsp; This %L1, Entries: %L2 (E:%L3 B:%L4 D:%L5), Size of: %L6 bytes, "
                         "Total size: <b>%L7</b> bytes [%8 per entry]")
              .arg(objectSize)
              .arg(held)
              .arg(next)
              .arg(blocks)
              .arg(displayChars)
              .arg(entriesEstimate)
              .arg(total)
              .arg(bytesText(held > 0 ? quint64(total / held) : 0));
}

QVector<ConsoleEntry> Console::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.range(0, m_entries.size());
}

QVector<ConsoleEntry> Console::entriesFrom(qint64 number) const
{
    QMutexLocker lock(&m_mutex);
    // A number that has been trimmed away starts the range at the oldest entry held; one not given
    // yet makes the range empty.
    return m_entries.range(indexOfNumber(m_entries, number), m_entries.size());
}

QVector<ConsoleEntry> Console::recentEntries(int count, int *held, qint64 *ever) const
{
    QMutexLocker lock(&m_mutex);
    // The counts are set under the same lock as the copy, so a heading built from them fits the
    // entries returned. A negative count asks for all entries.
    const int size = m_entries.size();
    if (held)
        *held = size;
    if (ever)
        *ever = m_entries.nextNumber();
    return m_entries.range(count < 0 ? 0 : size - count, size);
}

QString Console::logFileName() const
{
    return m_logFile->currentFileName();
}

QString Console::logFileNameForNow() const
{
    return m_logFile->fileNameForNow();
}

QString Console::logFileRateName() const
{
    return m_logFile->rateName();
}

void Console::setLogFilePrefix(const QString &prefix)
{
    m_logFile->setPrefix(prefix);
}

QString Console::recentEntriesHeading(int shown, int held, qint64 ever, const QString &search, const QDateTime &asOf)
{
    // Counts follow the default locale while the date stays in the C locale; the text says UTC, so
    // asOf has to be passed in UTC.
    const QLocale numbers;
    const QString when = QLocale::c().toString(asOf, QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm:ss ap"));
    if (!search.isEmpty())
        return QStringLiteral("The recent console entries (of %1 present, %2 ever) which match [<b>%3</b>] are "
                              "shown in underlined with a yellow background.<br>As of: %4 (UTC)<br>")
            .arg(numbers.toString(held), numbers.toString(ever), search.toHtmlEscaped(), when);
    return QStringLiteral("Last <b>%1</b> console entries (of %2 present, %3 ever)<br>As of: %4 (UTC)<br>")
        .arg(numbers.toString(shown), numbers.toString(held), numbers.toString(ever), when);
}

QString Console::recentEntriesReport(int count, const QString &search, bool withHeader) const
{
    if (m_display) {
        const QString report = m_display->recentEntriesReport(count, search, withHeader);
        if (!report.isEmpty())
            return report;
    }
    // No view to list them: one plain line per entry, newest last. Only a
    // search reads every entry held; a listing decodes the last `count`.
    if (count < 0)
        count = 50;
    int held = 0;
    qint64 ever = 0;
    const QVector<ConsoleEntry> entries = recentEntries(search.isEmpty() ? count : -1, &held, &ever);
    // Keeps the heading from claiming more than is held: 50 asked for with 12 held becomes 12.
    count = std::min(count, held);
    QString lines;
    int shown = 0;
    for (const ConsoleEntry &e : qAsConst(entries)) {
        // A search looks in owner, tag and text, ignoring case, and lists every match; count does
        // not limit it.
        if (!search.isEmpty() && !e.owner.contains(search, Qt::CaseInsensitive)
            && !e.tag.contains(search, Qt::CaseInsensitive) && !e.text.contains(search, Qt::CaseInsensitive))
            continue;
        // Plain text is escaped, while HTML entries go in as they are, so that their markup takes
        // effect.
        lines += QStringLiteral("<br>%1 %2 [%3] [%4] %5")
                     .arg(e.number)
                     .arg(QLocale::c().toString(e.time, QStringLiteral("hh:mm:ss")), e.owner.toHtmlEscaped(),
                          e.tag.toHtmlEscaped(), e.plain ? e.text.toHtmlEscaped() : e.text);
        ++shown;
    }
    const QString heading = withHeader
        ? recentEntriesHeading(search.isEmpty() ? count : shown, held, ever, search, Clock::instance()->nowUtc())
        : QString();
    return heading + lines + QStringLiteral("<br>There were <b>%1</b> Console Entries displayed<br>").arg(QLocale().toString(shown));
}

// Without a display this call and the ones after it do nothing. They add no entry themselves, so
// what they pass on reaches the log only if the display logs it.
void Console::setStatus(const QString &text, int ms, bool repaint)
{
    if (m_display)
        m_display->setStatus(text, ms, repaint);
}

void Console::handleLink(const QUrl &url)
{
    if (m_display)
        m_display->handleLink(url);
}

void Console::setPaused(bool paused)
{
    if (m_display)
        m_display->setPaused(paused);
}

void Console::noteStreamUp(const MountPt *mp, qint64 msDown)
{
    if (m_display)
        m_display->noteStreamUp(mp, msDown);
}

void Console::noteStreamDown(const MountPt *mp, qint64 msUp, bool wasUp)
{
    if (m_display)
        m_display->noteStreamDown(mp, msUp, wasUp);
}

void Console::noteClientUp(const MountPt *client, bool labelCommands, bool sandboxed)
{
    if (m_display)
        m_display->noteClientUp(client, labelCommands, sandboxed);
}

void Console::noteClientDown(const MountPt *client, qint64 msUp, bool bad, bool labelCommands, bool sandboxed)
{
    if (m_display)
        m_display->noteClientDown(client, msUp, bad, labelCommands, sandboxed);
}

void Console::addClientSummaryLine(const QString &label, const QString &event, const QString &time,
                                   const QString &extra)
{
    if (m_display)
        m_display->addClientSummaryLine(label, event, time, extra);
}
