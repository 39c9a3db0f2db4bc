// The recent history of one stream's connection events, each stamped with the
// stream's counters at that moment. The caster server writes the events into
// its weekly connections log; relays take their share of connected time from
// it; stream reports render it as HTML. Used on the GUI thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class Console;
class ConnectionSource;
class TimeLogFile;

struct ConnectionEvent
{
    QDateTime time;          // UTC
    bool connected = false;  // the time up to the next event counts as connected
    int retries = 0;
    quint32 currentUsers = 0;
    quint64 allUsers = 0;
    quint64 bytesSent = 0;
    quint64 bytesRead = 0;
    QString comment;
};

class ConnectionsList : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionsList(QObject *parent = nullptr);

    // Binds the list to its stream and empties it. Always true.
    bool init(bool verbose, Console *console, ConnectionSource *stream);

    // Adds an event stamped with the stream's counters (all 0 without a
    // stream). Past 50 events the 25 oldest are dropped first, their
    // connected time kept in the total. Returns the event's time.
    QDateTime AddRecord(bool connected, int retries, const QString &comment);
    // The "Set Up" event of a slot that will connect out (a relay, a
    // push-out): set up, not yet connected. A set-up again before anything
    // else happened is the same set-up and adds nothing.
    void addSetUpRecord(int retries);
    // Writes the events not yet written to the weekly log, stopping at the
    // first line that fails (the rest waits for the next call). True when
    // the log rolled over at the last line written; the list is then
    // emptied. False without a stream.
    bool writeLogEntries(TimeLogFile *log);
    // "state,date,time,read,sent,retries,#current/all,comment" of one event,
    // or "Log index too large".
    QString logLine(int index) const;

    QString ReportAllEntries() const;
    QString ReportEntry(int index) const;
    QString ReportCurrentState() const;

    void clearEntries();
    qint64 currentConnectedMs() const;
    qint64 elapsedSinceFirstEventMs() const;
    qint64 totalConnectedMs() const;
    // The share of the time since the first event that was connected, in
    // percent (0 to 100); a moment is allowed for the gaps between a
    // connection and its first event. "12.34%" as the stream tables show it.
    float percentConnected() const;
    static QString percentText(float percent);
    qint64 memoryUse() const;

    int count() const { return m_events.size(); }
    const ConnectionEvent &at(int index) const { return m_events.at(index); }
    int writtenCount() const { return m_writtenCount; }
    int eventCount() const { return m_eventCount; }
    QDateTime firstEventTime() const { return m_firstEventTime; }
    qint64 droppedConnectedMs() const { return m_droppedConnectedMs; }

private:
    void trace(int level, const QString &text) const;
    QString slotLabel() const;

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_ownerTag = QStringLiteral("sys");
    QString m_mountTag = QStringLiteral("sys");
    ConnectionSource *m_stream = nullptr;
    QVector<ConnectionEvent> m_events;
    int m_writtenCount = 0;
    qint64 m_droppedConnectedMs = 0;
    QDateTime m_firstEventTime;
    int m_eventCount = 0;
};
