// The start count, the lifetime totals and the run-time records kept in the
// settings group "Misc". The current run's one-line record is rewritten while
// the caster runs, so the settings file keeps changing for the watchdog; each
// save files it into a short history, and a run that ended without saving
// shows up at the next start as a record marked "c".
#pragma once

#include <QString>
#include <QMetaType>
#include <QtGlobal>

class QSettings;

// What one run-time record reports; filled from the caster server.
struct UsageCounters
{
    qint64 runClockMs = 0;       // the server's run clock
    quint32 startCount = 0;
    int clients = 0;             // connected clients and pushed-in sources
    int users = 0;               // connected clients (rovers) alone
    qint64 servedStreams = 0;    // the streams the caster serves now
    qint64 connections = 0;      // connections accepted since start
    int bannedListSize = 0;
    int banCount = 0;
    int slotsInUse = 0;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
    bool listener0Up = false;
    int serialSlots = 0;
    int relaySlots = 0;
    int pushInSlots = 0;
    int pushOutSlots = 0;
    int nearSlots = 0;
    int rawTcpSlots = 0;
};

Q_DECLARE_METATYPE(UsageCounters)

class RunTimeRecords
{
public:
    // At most this many records stay in the history.
    static constexpr int kMaxHistoryRecords = 13;

    quint32 startCount = 0;
    QString runTimeRecord;
    QString runTimeHistory;
    quint64 lifetimeConnections = 0;
    quint64 lifetimeBytesIn = 0;
    quint64 lifetimeBytesOut = 0;
    // Set by load(): the previous run left its live record (it was killed
    // or crashed), and that record.
    bool previousRunUnclean = false;
    QString previousRunRecord;

    // "0".."9" for counts up to nine, "+" for ten or more.
    static QString countChar(int count);
    static QString reportUsage(const UsageCounters &c);

    // Reads the keys, counts this start and files the record of a previous
    // run that ended without saving.
    void load(QSettings *settings);
    // Appends `record` to the history and trims it to its bound.
    void fileRecord(const QString &record);
    // Writes the count, the (now empty) record, the history and the lifetime
    // totals plus this run's counts.
    void save(QSettings *settings, quint64 connections, quint64 bytesIn, quint64 bytesOut) const;
    // Stores a fresh record of the running caster (with this start's count)
    // and writes it through to disk; false when the write failed.
    bool refresh(QSettings *settings, const QString &record);
};

// When the running caster's record is due again: at once after construction
// and after a listener start or a caster stop, then every 100 s of run time
// while it is below 300 s, then every 300 s.
class RunTimeSchedule
{
public:
    // True when a record is due at run time `runMs`; moves the next due time.
    bool takeDue(qint64 runMs);
    // Makes the next check due at once.
    void restart() { m_nextMs = 0; }
    qint64 nextDueMs() const { return m_nextMs; }

private:
    qint64 m_nextMs = 0;
};
