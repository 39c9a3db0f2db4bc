// The caster's long-term statistics: once a minute a sample of 100 caster-wide
// counters goes into a ring of one-minute records, from which rings of 5 and
// 15 minute, 1, 4 and 12 hour, day and week averages are built, plus one record
// per program run. New records are appended to RunCounts.dat every few
// minutes, the whole file is rewritten now and then, and start-up reloads it,
// so the charts reach back weeks across restarts, crashes and full disks.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <array>

class Clock;
class Console;

struct RunCountRecord
{
    // Index 99 holds the running sample number, not a counter.
    std::array<quint32, 100> counts {};
    // Seconds the record covers; 0 marks an empty record.
    quint32 periodSecs = 0;
    // Seconds since the epoch (UTC) of the newest sample in the record.
    qint64 time = 0;
};

class RunCounts : public QObject
{
    Q_OBJECT
public:
    enum SetType { OneMin, FiveMin, FifteenMin, OneHour, FourHour, TwelveHour, OneDay, OneWeek, OnOff, SetCount };

    explicit RunCounts(QObject *parent = nullptr, Clock *clock = nullptr);
    ~RunCounts() override;

    // Sizes every ring and, with reload, loads the file's records.
    void init(bool verbose, Console *console, bool reload);
    bool isInitialised() const { return !m_sets[OneMin].isEmpty(); }
    bool isVerbose() const { return m_verbose; }
    // The counter reports' and viewer's debug mode: the traces on the console.
    void setDebug(bool on) { m_verbose = on; }

    // One sample of count (at most 100) values; onOff marks the last sample of
    // a run, whose record carries the run's length onOffSecs. False before init.
    bool Add(const quint32 *values, int count, quint32 periodSecs, const QDateTime &time, bool onOff,
             quint32 onOffSecs);

    // Appends the pending lines to the file (the whole file when it is missing).
    bool appendData();
    // Rewrites the whole file from the rings; the old file stays until the new
    // one is complete. False (reported) when it could not be written.
    bool writeFile();
    QString filePath() const;
    int secsSinceFileWrite() const;
    QString pendingText() const { return m_pending; }
    QDateTime lastFileWrite() const { return m_lastWriteUtc; }

    const QVector<RunCountRecord> *dataSet(int type) const;
    int capacity(int type) const;
    static QString setName(int type);
    static QString periodName(int type);
    static QString periodLongName(int type);
    int onOffCount() const { return m_sets[OnOff].size(); }
    int reloadedCount() const { return m_reloaded; }
    // Samples added in this run.
    int sampleCount() const { return m_sampleCount; }
    static int oldestIndex(const QVector<RunCountRecord> *set);
    static int newestIndex(const QVector<RunCountRecord> *set, int start);
    static QString counterName(int index);
    static QStringList counterNames(const QList<int> &indexes);
    static bool hasIntervalUnit(int index);
    int memoryReport(QString *out, bool log) const;

    // The file's whole text: header, the nine sets, closing block.
    QString fullText() const;
    // One record as its file line ("name,time,period," and 100 "count,", CR).
    static QString recordLine(int type, const RunCountRecord &record, bool skipEmpty);

private:
    void trace(const QString &text) const;
    void warn(const QString &text) const;
    void store(int type, const RunCountRecord &record);
    void aggregate(int type, bool onOff);
    int readFile();
    bool writeWhole();

    Clock *m_clock;
    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_owner = QStringLiteral("RunC"), m_tag = QStringLiteral("RunC");
    QDateTime m_lastWriteUtc;
    qint64 m_lastWriteMs = 0;
    QVector<RunCountRecord> m_sets[SetCount];
    int m_capacity[SetCount];
    int m_sampleCount = 0;
    int m_pos[SetCount] = {};
    int m_marks[SetCount] = {};
    int m_reloaded = 0;
    QString m_pending;
    mutable QString m_path;
    QFile m_append;
};
