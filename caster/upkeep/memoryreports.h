// The minute's system sample (connection, byte, memory, CPU and disk figures
// for the status pages and the connections log) and the data-folder size,
// scanned on a worker thread so a large folder never stalls the caster.
#pragma once

#include "caster/upkeep/processmemory.h"

#include <QtGlobal>

#include <array>
#include <functional>

class QDateTime;
class TheServer;

class MemoryReports
{
public:
    explicit MemoryReports(TheServer &server) : m_server(server) {}

    void refreshMemoryRecord(ProcessMemoryRecord *record);
    void takeSystemSample(const QDateTime &at, bool stop, int seconds);
    int systemSample(int index) const;
    // The minute sample's sources, replaceable by tests.
    void setMemorySource(const std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> &source);
    // Cached results of the background scan of the data folder: 0 until the
    // first scan has ended. force starts a new scan.
    quint64 dataFolderSize(bool force);
    qint64 dataFolderFileCount(bool force);
    bool isDataFolderScanRunning() const { return m_folderScanRunning; }

    // The process's memory at fixed points: the start-up's one-off samples
    // and the records the minute and twelve-hour tasks refresh; the status
    // pages compare them with the present size.
    struct Samples
    {
        ProcessMemoryRecord startup, initial, postLoad, minute, twelveHour;
    };
    Samples &samples() { return m_samples; }
    const Samples &samples() const { return m_samples; }
    void takeStartupMemorySample() { m_samples.startup.sample(); }
    void takeInitialMemorySample() { m_samples.initial.sample(); }
    void takePostLoadMemorySample() { m_samples.postLoad.sample(); }
    const ProcessMemoryRecord &minuteMemRecord() const { return m_samples.minute; }

private:
    void startFolderScan();

    TheServer &m_server;
    ProcessMemoryRecord m_memReport;
    Samples m_samples;
    std::array<qint32, 100> m_systemSamples {};
    std::function<void(ProcessMemoryRecord *, SystemMemoryRecord *)> m_memorySource;
    int m_prevSampleConnections = 0;
    bool m_firstSample = true;
    double m_prevBytesIn = 0, m_prevBytesOut = 0;
    double m_prevPrivateMb = 0, m_prevWorkingMb = 0;
    quint64 m_dataFolderBytes = 0;
    qint64 m_dataFolderEntries = 0;
    int m_dataFolderFiles = 0;
    bool m_folderScanRunning = false;
    bool m_folderScanAgain = false;
};
