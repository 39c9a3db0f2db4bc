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

struct StreamCounters
{
    using StreamTimer = Rtcm3Translator::Timer;

    // Starts the read, content and ZIDE-add clocks and stamps creation and
    // binding; the session clock waits for the first chunk.
    StreamCounters();

    // Bytes the stream passed on, wrote to its data log, and had added by
    // other streams.
    quint64 getBytesUsed() const { return bytesUsed; }
    quint64 getBytesLogged() const { return bytesLogged; }
    quint64 getBytesAdded() const { return bytesAdded; }
    // The running mean of the time one chunk takes through the processor.
    int getMeanChunkMs() const { return int(meanChunkMs); }
    QDateTime getCreatedAt() const { return createdAt; }
    QDateTime getBoundAt() const { return boundAt; }
    // Outages survive a reconnect of the same source, so the admission
    // carries the count over.
    void setDataOutages(int n) { dataOutages = n; }
    int getDataOutages() const { return dataOutages; }
    void setCurrentClients(int n) { currentClients = n; }
    // Up time of the sessions that an outage closed.
    qint64 getClosedUpTimeMs() const { return upTimeMs; }
    qint64 getMsSinceLastRead() const { return chunkTimer.elapsed(); }
    qint64 getMsSinceLastObs() const { return obsTimer.elapsed(); }
    // How long data has come without a gap: since the first chunk after the
    // last outage, or since the first chunk at all.
    qint64 getMsSinceSessionStart() const { return sessionTimer.elapsed(); }
    void startUpTimeClock() { sessionTimer.start(); }
    void restartContentClock() { analysisEndTimer.start(); }
    void markAddedData() { lastAddTimer.start(); }
    // Stops the session, read and content clocks and stamps the stop as
    // the new creation time.
    void stopClocks();
    // How far the content clock runs behind the session clock; 0 while
    // either is stopped.
    qint64 getAnalysisOffsetMs() const;

    // The processor counts and times on its chunk path; the parts read and
    // reset what they report on, through the stream's shared state.
    StreamTimer sessionTimer;
    StreamTimer chunkTimer;
    StreamTimer obsTimer;
    StreamTimer analysisEndTimer;
    StreamTimer lastAddTimer;
    QDateTime createdAt;
    QDateTime boundAt;

    qint64 upTimeMs = 0;
    int dataOutages = 0;
    qint64 lastChunkMs = 0;
    double meanChunkMs = 0;
    qint64 gapMs = 0;
    qint64 sendMs = 0;

    quint64 bytesLogged = 0;
    quint64 bytesOut = 0;
    quint64 bytesIn = 0;
    quint64 bytesUsed = 0;
    quint64 bytesAdded = 0;
    quint64 bytesInAtAnalysisEnd = 0;
    int currentClients = 0;
    int clientsShown = 0;
    quint64 totalSubscribers = 0;
};
