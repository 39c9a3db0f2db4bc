/*
 * Keeps a short run of events in time order and works out connected time from it: an event marked
 * connected counts until the next event, or until now if it is the last. AddRecord() stamps and
 * appends, dropping the oldest half when the list is full and carrying its connected time into
 * m_droppedConnectedMs. m_writtenCount splits the list into events already in the weekly log and
 * those that writeLogEntries() still has to write, so whatever removes events must move it too.
 * The reports render the same events without changing them.
 */
#include "foundation/connectionslist.h"

#include "foundation/clock.h"
#include "foundation/connectionsource.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "foundation/timelogfile.h"

#include <QLocale>

namespace {

// A full list is cut from 50 to 25 before the new event goes in, so it then holds 26 and the next
// cut comes with the 25th event after that.
const int kMaxEvents = 50;
const int kDropCount = 25;

// A wall clock set back must not make connected time negative.
qint64 msBetween(const QDateTime &from, const QDateTime &to)
{
    return qMax<qint64>(0, from.msecsTo(to));
}

qint64 secsBetween(const QDateTime &from, const QDateTime &to)
{
    return qMax<qint64>(0, from.secsTo(to));
}

} // namespace

// The list grows with the events (at most kMaxEvents); most streams see a
// few, so no room is set aside for fifty.
ConnectionsList::ConnectionsList(QObject *parent)
    : QObject(parent)
{
}

bool ConnectionsList::init(bool verbose, Console *console, ConnectionSource *stream)
{
    m_verbose = verbose;
    m_console = console;
    m_stream = stream;
    // Without a stream the console tags stay as they were, "sys" at first.
    if (stream)
        stream->mountPtLabelAndArrowName(&m_ownerTag, &m_mountTag);
    m_writtenCount = 0;
    m_eventCount = 0;
    m_events.clear();
    return true;
}

void ConnectionsList::trace(int level, const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

QString ConnectionsList::slotLabel() const
{
    return m_stream ? m_stream->mountPtSlotLabel() : QString();
}

void ConnectionsList::addSetUpRecord(int retries)
{
    const QString setUp = QStringLiteral("Set Up");
    if (m_events.isEmpty() || m_events.last().comment != setUp)
        AddRecord(false, retries, setUp);
}

QDateTime ConnectionsList::AddRecord(bool connected, int retries, const QString &comment)
{
    if (m_verbose && m_console)
        m_console->addEntry(m_ownerTag, m_mountTag,
                            QStringLiteral("In ConnectionsList::AddRecord(%1) for instance # %2")
                                .arg(m_events.size() + 1)
                                .arg(m_stream ? m_stream->getMountPtName() : QString()),
                            true, 6, 0);
    ConnectionEvent ev;
    // Zeroing the count makes the test below take this event's time as the new first event time;
    // the events already held stay in the list.
    if (comment == QLatin1String("Stats_Reset"))
        m_eventCount = 0;
    // One event is one line of the weekly log.
    ev.comment = comment;
    ev.comment.replace(QLatin1Char('\r'), QLatin1Char(' '));
    ev.comment.replace(QLatin1Char('\n'), QLatin1Char(' '));
    ev.connected = connected;
    ev.retries = retries;
    if (m_stream) {
        ev.bytesRead = m_stream->getBytesIn();
        ev.bytesSent = m_stream->getBytesOut();
        ev.currentUsers = m_stream->getCurrentClients();
        ev.allUsers = m_stream->getTotalSubscribers();
    }
    ev.time = Clock::instance()->nowUtc();
    if (m_eventCount == 0)
        m_firstEventTime = ev.time;
    ++m_eventCount;

    // Taken before the cut so that the mark can be set again from the end of the list. With 50
    // events and 40 written, 10 are unwritten; after the cut 25 remain and the mark becomes 15,
    // still leaving those 10.
    const int unwritten = m_events.size() - m_writtenCount;
    if (m_events.size() >= kMaxEvents) {
        qint64 dropped = 0;
        // The last dropped event, index 24, runs until index 25, the first one kept, so no
        // connected time is lost at the cut. Index 25 exists because the list holds at least 50
        // here.
        for (int i = 0; i < kDropCount; ++i) {
            if (m_events.at(i).connected)
                dropped += msBetween(m_events.at(i).time, m_events.at(i + 1).time);
        }
        m_droppedConnectedMs += dropped;
        m_events.remove(0, kDropCount);
        m_writtenCount = qMax(0, m_events.size() - unwritten);
    }
    m_events.append(ev);
    return ev.time;
}

bool ConnectionsList::writeLogEntries(TimeLogFile *log)
{
    if (!m_stream || !log)
        return false;
    const QString head = QStringLiteral("%1, %2, ").arg(m_stream->mountPtHostPortNameText(),
                                                        m_stream->mountPtSlotLabel());
    bool rolled = false;
    while (m_writtenCount < m_events.size()) {
        const QString line = head + logLine(m_writtenCount) + QStringLiteral("\r\n");
        bool lineRolled = false;
        // A failed line stays unwritten, and so does everything after it.
        if (log->writeToLog(line.toLatin1(), true, &lineRolled) < 0)
            break;
        rolled = lineRolled;
        ++m_writtenCount;
    }
    if (rolled) {
        trace(6, QStringLiteral("Clearing off %L1 weekly log entries for %2...")
                     .arg(m_events.size())
                     .arg(m_stream->getMountPtName()));
        trace(2, QStringLiteral("Clearing connections event log cache... "));
        clearEntries();
        trace(2, QStringLiteral("... Done."));
    }
    // One flush serves all lines written above, and it also runs when a line failed or nothing was
    // new.
    log->flush();
    return rolled;
}

QString ConnectionsList::logLine(int index) const
{
    if (index < 0 || index >= m_events.size())
        return QStringLiteral("Log index too large");
    const ConnectionEvent &e = m_events.at(index);
    // All eight texts go into one arg() call, which fills the places in a single pass, so a
    // percent sign in the comment is not taken for a placeholder. The comment comes last and
    // unquoted, so commas in it can only add fields at the end of the line.
    return QStringLiteral("%1,%2,%3,%4,%5,#%6/%7,%8")
        .arg(e.connected ? QStringLiteral("1") : QStringLiteral("0"),
             QLocale::c().toString(e.time.toUTC(), QStringLiteral("yyyy-MM-dd,HH:mm:ss.zzz")),
             QString::number(e.bytesRead), QString::number(e.bytesSent),
             QString::number(e.retries), QString::number(e.currentUsers),
             QString::number(e.allUsers), e.comment);
}

QString ConnectionsList::ReportAllEntries() const
{
    if (m_verbose)
        trace(4, QStringLiteral("In ConnectionsList::ReportAllEntries() for instance #") + slotLabel());
    QString out = QStringLiteral("Table of the <b>%1</b> log entries for mount pt: %2 \r\n")
                      .arg(m_events.size(), 2, 10, QLatin1Char('0'))
                      .arg((m_stream ? m_stream->mountPtAlias() : QString()).toHtmlEscaped());
    for (int i = 0; i < m_events.size(); ++i)
        out += ReportEntry(i);
    out += ReportCurrentState();
    return out;
}

QString ConnectionsList::ReportEntry(int index) const
{
    if (m_verbose)
        trace(4, QStringLiteral("In ConnectionsList::ReportEntry() for instance #") + slotLabel());
    if (index < 0 || index >= m_events.size())
        return QStringLiteral("<br>Entry not found");
    const ConnectionEvent &e = m_events.at(index);
    // The client count picks the word within each state: connected with 3 clients reads
    // "Re-Connect", connected with none "Connection"; a disconnected event with none reads
    // "New-Socket", otherwise "DisConnect".
    const QString kind = e.connected
        ? (e.currentUsers == 0 ? QStringLiteral("Connection") : QStringLiteral("Re-Connect"))
        : (e.currentUsers == 0 ? QStringLiteral("New-Socket") : QStringLiteral("DisConnect"));
    return QStringLiteral("<br>&nbsp;&nbsp;%1, %2 at %3, RetryCnt %L4, ConnectCnt %L5, Sent %6, Read %7, %8\r\n")
        .arg(index, 2, 10, QLatin1Char('0'))
        .arg(kind, e.time.toString(Qt::TextDate))
        .arg(e.retries, 2, 10, QLatin1Char('0'))
        .arg(qulonglong(e.currentUsers), 2, 10, QLatin1Char('0'))
        .arg(bytesText(e.bytesSent), bytesText(e.bytesRead), e.comment.toHtmlEscaped());
}

QString ConnectionsList::ReportCurrentState() const
{
    if (m_verbose)
        trace(4, QStringLiteral("In ConnectionsList::ReportCurrentState() for instance #") + slotLabel());
    if (m_events.isEmpty())
        return QStringLiteral("<br>&nbsp;&nbsp;&nbsp;State: %1, no further data. \r\n").arg(QStringLiteral("None"));

    const QDateTime now = Clock::instance()->nowUtc();
    const ConnectionEvent &last = m_events.constLast();
    QString out = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;Current State: <b>%1</b>, Process Up <b>%2</b>, "
                                 "Total Subscribers: <b>%3</b>  &nbsp;&nbsp; Sent: %4, Read: %5 \r\n")
                      .arg(last.connected ? QStringLiteral("is Connected") : QStringLiteral("Disconnected"),
                           m_stream ? m_stream->getStatusText() : QString(),
                           QStringLiteral("%L1").arg(m_stream ? m_stream->getTotalSubscribers() : 0),
                           bytesText(m_stream ? m_stream->getBytesOut() : 0),
                           bytesText(m_stream ? m_stream->getBytesIn() : 0));

    const qint64 sinceLast = secsBetween(last.time, now);
    // The span starts at the oldest event still held, so unlike percentConnected() this report
    // leaves out events that were dropped. Connected at 0 s, disconnected at 90 s and read at 120
    // s gives 90 of 120 seconds, or 75.0%.
    const qint64 span = secsBetween(m_events.constFirst().time, now);
    qint64 connected = 0;
    for (int i = 0; i + 1 < m_events.size(); ++i) {
        if (m_events.at(i).connected)
            connected += secsBetween(m_events.at(i).time, m_events.at(i + 1).time);
    }
    if (last.connected)
        connected += sinceLast;
    else
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;Disconnected for <b>%1</b>, \r\n")
                   .arg(durationText(msBetween(last.time, now), false, true));
    // Within the first second the share is all or nothing.
    const double percent = span > 0 ? 100.0 * double(connected) / double(span)
                                    : (last.connected ? 100.0 : 0.0);
    out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;Connected for: <b>%1</b> or <b>%2%</b> of the %3 operational time.\r\n")
               .arg(durationText(connected * 1000, false, true))
               .arg(percent, 2, 'f', 1)
               .arg(durationText(span * 1000, false, true));
    return out;
}

// The mark has to return to 0 with the list, or new events would be taken for written ones. The
// first event time, the event count and the dropped total stay as they are.
void ConnectionsList::clearEntries()
{
    m_events.clear();
    m_writtenCount = 0;
}

qint64 ConnectionsList::currentConnectedMs() const
{
    if (m_events.isEmpty() || !m_events.constLast().connected)
        return 0;
    return msBetween(m_events.constLast().time, Clock::instance()->nowUtc());
}

qint64 ConnectionsList::elapsedSinceFirstEventMs() const
{
    // The first event time outlives clearEntries(), so an empty list has to be tested separately.
    if (m_events.isEmpty() || !m_firstEventTime.isValid())
        return 0;
    return msBetween(m_firstEventTime, Clock::instance()->nowUtc());
}

qint64 ConnectionsList::totalConnectedMs() const
{
    // Three parts add up: time carried over from dropped events, the intervals between events
    // held, and the interval still running.
    qint64 total = m_droppedConnectedMs;
    for (int i = 0; i + 1 < m_events.size(); ++i) {
        if (m_events.at(i).connected)
            total += msBetween(m_events.at(i).time, m_events.at(i + 1).time);
    }
    return total + currentConnectedMs();
}

float ConnectionsList::percentConnected() const
{
    const qint64 t = elapsedSinceFirstEventMs();
    if (t <= 0)
        return 0.0f;
    qint64 c = totalConnectedMs();
    // The allowance shrinks as the span grows: 450 ms under two minutes, 200 ms under fifteen,
    // then 100 ms. With 59000 ms connected out of 60000 the sum is 59450, or 99.08%; the cap keeps
    // the allowance from pushing the result over 100.
    c += t < 120000 ? 450 : (t < 900000 ? 200 : 100);
    return qMin(float(c) * 100.0f / float(t), 100.0f);
}

QString ConnectionsList::percentText(float percent)
{
    return QString::number(percent, 'f', 2) + QLatin1Char('%');
}

qint64 ConnectionsList::memoryUse() const
{
    // An estimate: two bytes per UTF-16 unit of each comment's capacity; spare room in the vector
    // is not counted.
    qint64 total = sizeof(ConnectionsList);
    for (const ConnectionEvent &e : m_events)
        total += qint64(sizeof(ConnectionEvent)) + 2 * qint64(e.comment.capacity());
    return total;
}
