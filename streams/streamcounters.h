// What a stream has counted since its last statistics reset, and the clocks
// that time it: bytes in, out, used, logged and added by other streams,
// clients and subscribers, data outages and the up time they closed, the
// chunk timings, and the session, read, observation, content and ZIDE-add
// clocks. The processor counts on its chunk path; the health and report
// parts read the same numbers.
//
// Clocks run on the injectable monotonic clock and read 0 while stopped;
// byte counts and totals are 64-bit.
#pragma once

#include "streams/rtcm3translator.h"

#include <QDateTime>
#include <QtGlobal>

class StreamCounters
{
public:
    using StreamTimer = Rtcm3Translator::Timer;

    // Starts the read, content and ZIDE-add clocks and stamps creation and
    // binding; the session clock waits for the first chunk.
    StreamCounters();

    // Bytes the stream passed on, wrote to its data log, and had added by
    // other streams.
    quint64 getBytesUsed() const { return m_bytesUsed; }
    quint64 getBytesLogged() const { return m_bytesLogged; }
    quint64 getBytesAdded() const { return m_bytesAdded; }
    // The running mean of the time one chunk takes through the processor.
    int getMeanChunkMs() const { return int(m_meanChunkMs); }
    QDateTime getCreatedAt() const { return m_createdAt; }
    QDateTime getBoundAt() const { return m_boundAt; }
    // Outages survive a reconnect of the same source, so the admission
    // carries the count over.
    void setDataOutages(int n) { m_dataOutages = n; }
    int getDataOutages() const { return m_dataOutages; }
    void setCurrentClients(int n) { m_currentClients = n; }
    // Up time of the sessions that an outage closed.
    qint64 getClosedUpTimeMs() const { return m_upTimeMs; }
    qint64 getMsSinceLastRead() const { return m_chunkTimer.elapsed(); }
    qint64 getMsSinceLastObs() const { return m_obsTimer.elapsed(); }
    void startUpTimeClock() { m_sessionTimer.start(); }
    void restartContentClock() { m_analysisEndTimer.start(); }
    void markAddedData() { m_lastAddTimer.start(); }
    // Stops the session, read and content clocks and stamps the stop as
    // the new creation time.
    void stopClocks();
    // How far the content clock runs behind the session clock; 0 while
    // either is stopped.
    qint64 getAnalysisOffsetMs() const;

private:
    // The processor counts and times on its chunk path; the parts read and
    // reset what they report on.
    friend class ProcessStream;
    friend class StreamContent;
    friend class StreamDataLog;
    friend class StreamHealth;
    friend class StreamReport;
    friend class StreamZide;

    StreamTimer m_sessionTimer;
    StreamTimer m_chunkTimer;
    StreamTimer m_obsTimer;
    StreamTimer m_analysisEndTimer;
    StreamTimer m_lastAddTimer;
    QDateTime m_createdAt;
    QDateTime m_boundAt;

    qint64 m_upTimeMs = 0;
    int m_dataOutages = 0;
    qint64 m_lastChunkMs = 0;
    double m_meanChunkMs = 0;
    qint64 m_gapMs = 0;
    qint64 m_sendMs = 0;

    quint64 m_bytesLogged = 0;
    quint64 m_bytesOut = 0;
    quint64 m_bytesIn = 0;
    quint64 m_bytesUsed = 0;
    quint64 m_bytesAdded = 0;
    quint64 m_bytesInAtAnalysisEnd = 0;
    int m_currentClients = 0;
    int m_clientsShown = 0;
    quint64 m_totalSubscribers = 0;
};
