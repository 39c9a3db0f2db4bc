// The weekly connections log: set up once at start (header, start line),
// the counts block, the unwritten events of the streams' connection lists
// (relay, serial, PUSH-In, raw TCP with a source), and the closing lines,
// which stop the listeners that still listen. It also keeps the byte counts
// of streams that ended, so the run's totals survive a stream's end.
#pragma once

#include <QString>
#include <QtGlobal>

class ProcessStream;
class TheServer;
class TimeLogFile;

class ConnectionsLog
{
public:
    explicit ConnectionsLog(TheServer &server) : m_server(server) {}

    void openConnectionsLog(const QString &extraStartText);
    void writeCountsBlock(TimeLogFile *log);
    void writeStreamRecords(bool withCounts);
    void closeConnectionsLog();
    // Writes an ending stream's last events and keeps its byte counts.
    void takeStreamRecords(ProcessStream *stream);
    // Bytes in and out of the relay, serial, PUSH-In and raw TCP streams over
    // the run: the live counts plus those of ended or reset streams, which is
    // what the streams' last lines in this log add up to. PUSH-Out and NEAR
    // streams have no lines here, and what they take in is another stream's.
    void streamByteTotals(quint64 *in, quint64 *out) const;
    // Whether streams of the kind (MountPtType) write their events here.
    static bool hasStreamLines(int kind);

private:
    QString connectionsLogHeader() const;

    TheServer &m_server;
    quint64 m_endedStreamBytesIn = 0;
    quint64 m_endedStreamBytesOut = 0;
};
