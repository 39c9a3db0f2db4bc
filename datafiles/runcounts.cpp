#include "datafiles/runcounts.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/timetexts.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

namespace {

const int kCapacities[RunCounts::SetCount] = {240, 288, 288, 168, 84, 62, 366, 156, 600};
const char *const kSetNames[RunCounts::SetCount] = {"oneMin", "fiveMin", "15Min", "oneHr", "4Hr",
                                                    "12Hr",   "oneDay",  "oneWeek", "onOff"};
const char *const kPeriodNames[RunCounts::OnOff] = {"1 minute", "5 minute", "15 minute", "hour",
                                                    "4 hour",   "12 hour",  "day",       "week"};
const char *const kTraceNames[RunCounts::SetCount] = {
    "", "In RunCounts::Add(5min, Index:%1)", "In RunCounts::Add(15min, Index:%1)", "In RunCounts::Add(1Hr, Index:%1)",
    "In RunCounts::Add(4Hr, Index:%1)", "In RunCounts::Add(12Hr, Index:%1)", "In RunCounts::Add24Hr, Index:%1)",
    "In RunCounts::Add(1week, Index:%1)", ""};

// How each averaged set is built from the next finer one: samples per record,
// the new-record counts that build it early at the end of a run, and the
// divisor of the time window that lets a source record in.
struct Build
{
    int samples, earlyFrom, earlyTo, windowDivisor;
};
const Build kBuilds[RunCounts::SetCount] = {{1, 0, -1, 0},  {5, 3, 4, 10}, {3, 0, -1, 20}, {4, 3, 3, 20}, {4, 2, 3, 20},
                                            {3, 2, 2, 10}, {2, 0, -1, 10}, {7, 2, 6, 10}, {0, 0, -1, 0}};

const char *const kCounterNames[94] = {
    "RunCount Revsison",
    "Clients Connection Cnt, frm Start",
    "SSL Clients Connections Cnt, ever",
    "Clients Served, Data out (in KB)",
    "Stream Data out (in KB)",
    "Caster Table Requests Cnt",
    "Web Page Requests Cnt",
    "Unique IPs seens Cnt, frm Start)",
    "Banned/Blocked Connections",
    "Prior Count of All Clients Data out (last run)",
    "Prior Count of All Data In (last run)",
    "Prior Count of All Data Out (last run)",
    "NTRIP Rev1 Client Connections",
    "NTRIP Rev2 Client Connections",
    "NTRIP Rev1 Server Connections",
    "NTRIP Rev2 Server Connections",
    "VESK App Starts, ever",
    "Current Tracked IPs",
    "Rnd Test Data Value #1",
    "Rnd Test Data Value #2",
    "Ave Data Received, KB-min",
    "Ave Data Sent, KB-min",
    "Process Private Memory, in MB",
    "Process WorkingSet Memory, in MB",
    "Process Page Fault Cnt, in 10KB steps",
    nullptr,
    "Connected Clients",
    "Remote-Rel Clients Cnt, Current",
    "Remote-Rel Clients, From Start",
    "Remote-Rel Data In, 10KB steps",
    "Remote-Rel Data Out, 10KB steps",
    "Remote-Rel Data Logged, 10KB steps",
    "Push_In Clients Cnt, Current",
    "Push_In Clients, From Start",
    "Push_In Data In, 10KB steps",
    "Push_In Data Out, 10KB steps",
    "Push_In Data Logged, 10KB steps",
    "Push_Out Clients Cnt",
    "Push_Out Clients Ever",
    "Push_Out Data In, 10KB steps",
    "Push_Out Data Out, 10KB steps",
    "Push_Out Data Logged, 10KB steps",
    "Raw Clients Cnt",
    nullptr,
    "Raw Clients Ever",
    "Raw Data In, 10KB steps",
    "Raw Data Out, 10KB steps",
    "Raw Data Logged, 10KB steps",
    "Serial Clients Cnt",
    "Serial Clients Ever",
    "Serial Data In, 10KB steps",
    "Serial Data Out, 10KB steps",
    "Serial Data Logged, 10KB steps",
    "Near Clients Cnt",
    "Near Clients Ever",
    "Near Data In, 10KB steps",
    "Near Data Out, 10KB steps",
    "Near Data Logged, 10KB steps",
    "Referral Links Created",
    "Clients Connection Cnt, ever",
    "All Inactive Base Stations",
    "All Base Stations, w Stale Data",
    "All Base Sations, w Clients",
    "Remote-Rel, Inactive Stations",
    "Remote-Rel, Base Stations, w Stale Data",
    "Remote-Rel, Base Stations, w Clients",
    "Push_In, Inactive Stations",
    "Push_In, Base Stations, w Stale Data",
    "Push_In, Base Stations, w Clients",
    "Push_Out, Inactive Stations ",
    "Push_Out, Base Stations, w Stale Data",
    "Push_Out, Base Stations, w Clients",
    "Raw Data, Inactive Stations",
    "Raw Data, Base Stations, w Stale Data",
    "Raw Data, Base Stations, w Clients",
    "Serial Data, Inactive Stations",
    "Serial Data, Base Stations, w Stale Data",
    "Serial Data, Base Stations, w Clients",
    "Near Data, Inactive Stations",
    "Near Data, Base Stations, w Stale Data",
    "Near Data, Base Stations, w Clients",
    "VESK CPU use, in 0.1% steps",
    "All CPU use, in 0.1% steps",
    "Cnt of eMails sent, Ever",
    nullptr,
    "Percentage of memory in use (load %)",
    "Remaining Physical memory left (in MB)",
    "Remaining Virtual memory left (in MB)",
    "Disk Space Remaining on VESK drive (in MB)",
    "Disk Space Remaining on /Data drive (in MB)",
    "Disk Space used to hold on VESK Data  (in MB)",
    "Count of VESK all Log Files and Data Files (est)",
    "New Clients Per Minute",
    "Ave New Clients Per Minute",
};

// Counters that are levels or running totals rather than amounts per interval.
const int kNoIntervalUnit[] = {0,  1,  2,  5,  6,  7,  8,  9,  10, 11, 16, 17, 20, 21, 22,
                               23, 24, 26, 28, 33, 38, 44, 49, 54, 81, 82, 83, 92, 93};

bool parseRecord(const QString &line, RunCountRecord *record)
{
    const QStringList f = line.split(QLatin1Char(','));
    if (f.size() < 3)
        return false;
    RunCountRecord r;
    r.time = f.at(1).toLongLong();
    r.periodSecs = f.at(2).toUInt();
    for (int i = 0; i < 100 && 3 + i < f.size(); ++i)
        r.counts[size_t(i)] = f.at(3 + i).toUInt();
    *record = r;
    return true;
}

} // namespace

RunCounts::RunCounts(QObject *parent, Clock *clock)
    : QObject(parent), m_clock(clock ? clock : Clock::instance())
{
    std::copy(std::begin(kCapacities), std::end(kCapacities), m_capacity);
}

RunCounts::~RunCounts()
{
    m_append.close();
}

void RunCounts::trace(const QString &text) const
{
    if (m_verbose && m_console)
        m_console->addEntry(m_owner, m_tag, text, false, 2, 0);
}

void RunCounts::warn(const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, 2, 0);
}

void RunCounts::init(bool verbose, Console *console, bool reload)
{
    m_verbose = verbose;
    m_console = console;
    trace(QStringLiteral("In RunCounts::init()"));
    std::copy(std::begin(kCapacities), std::begin(kCapacities) + OnOff, m_capacity);
    for (int t = 0; t < SetCount; ++t) {
        m_sets[t].reserve(m_capacity[t]);
        m_sets[t].fill(RunCountRecord());
        m_sets[t].resize(m_capacity[t]);
    }
    if (reload) {
        m_reloaded = readFile();
        if (m_console)
            m_console->addEntry(m_owner, m_tag,
                                QStringLiteral("RunCount long term logging class has reloaded <b>%L1</b> prior log records")
                                    .arg(m_reloaded),
                                false, 6, 0);
        for (int t = 0; t < SetCount; ++t)
            m_pos[t] = (newestIndex(&m_sets[t], 0) + 1) % m_capacity[t];
        for (int t = FiveMin; t <= OneWeek; ++t)
            m_marks[t] = m_pos[t - 1];
    }
    m_lastWriteUtc = m_clock->nowUtc();
    m_lastWriteMs = m_clock->monotonicMs();
}

void RunCounts::store(int type, const RunCountRecord &record)
{
    m_sets[type][m_pos[type]] = record;
    m_pos[type] = (m_pos[type] + 1) % m_capacity[type];
    m_pending += recordLine(type, record, false);
}

bool RunCounts::Add(const quint32 *values, int count, quint32 periodSecs, const QDateTime &time, bool onOff,
                    quint32 onOffSecs)
{
    if (m_sets[OneMin].isEmpty())
        return false;
    count = qBound(0, count, 100);
    RunCountRecord sample;
    std::copy(values, values + count, sample.counts.begin());
    sample.periodSecs = periodSecs;
    sample.time = time.toSecsSinceEpoch();
    sample.counts[99] = quint32(m_sampleCount);
    ++m_sampleCount;

    // The first sample of a run has no run behind it to record.
    if (onOff && m_sampleCount > 1) {
        RunCountRecord run;
        run.time = sample.time;
        std::copy(sample.counts.begin(), sample.counts.begin() + count, run.counts.begin());
        run.periodSecs = onOffSecs;
        store(OnOff, run);
    }
    store(OneMin, sample);
    trace(QStringLiteral("In RunCounts::Add(1min, Index:%1 of %L2 new entries)").arg(m_pos[OneMin]).arg(m_sampleCount));
    for (int t = FiveMin; t <= OneWeek; ++t)
        aggregate(t, onOff);
    return true;
}

void RunCounts::aggregate(int type, bool onOff)
{
    const int source = type - 1;
    const Build &b = kBuilds[type];
    const int cap = m_capacity[source];
    int d = m_pos[source] - m_marks[type];
    if (d < 0)
        d += cap;
    const bool due = (d > 0 && d % b.samples == 0) || (onOff && d >= b.earlyFrom && d <= b.earlyTo);
    if (!due)
        return;
    m_marks[type] = m_pos[source];
    const QVector<RunCountRecord> &from = m_sets[source];
    const int newestPos = (m_pos[source] + cap - 1) % cap;
    const RunCountRecord &newest = from[newestPos];
    if (newest.periodSecs == 0)
        return;
    const quint32 p = newest.periodSecs;
    const qint64 window = qint64(p) + qint64(p / quint32(b.windowDivisor));
    const int n = qMin(d, b.samples);
    // 64-bit sums: a week of counts near 2^32 must not wrap.
    std::array<quint64, 100> sums {};
    for (int i = 1; i < 99; ++i)
        sums[size_t(i)] = newest.counts[size_t(i)];
    quint64 included = 1;
    for (int k = 1; k < n; ++k) {
        const RunCountRecord &r = from[(newestPos - k + cap) % cap];
        if (newest.time - r.time < qint64(k) * window) {
            for (int i = 1; i < 99; ++i)
                sums[size_t(i)] += r.counts[size_t(i)];
            ++included;
        }
    }
    RunCountRecord avg = newest;
    avg.periodSecs = quint32(quint64(p) * included);
    for (int i = 1; i < 99; ++i)
        avg.counts[size_t(i)] = quint32((2 * sums[size_t(i)] + included) / (2 * included));
    store(type, avg);
    trace(QString::fromLatin1(kTraceNames[type]).arg(m_pos[type]));
}

QString RunCounts::recordLine(int type, const RunCountRecord &record, bool skipEmpty)
{
    if (skipEmpty && record.periodSecs == 0)
        return QString();
    QString line = QStringLiteral("%1,%2,%3,").arg(setName(type)).arg(record.time).arg(record.periodSecs);
    line.reserve(line.size() + 100 * 11 + 1);
    for (quint32 c : record.counts) {
        line += QString::number(c);
        line += QLatin1Char(',');
    }
    line += QLatin1Char('\r');
    return line;
}

QString RunCounts::fullText() const
{
    const QLatin1Char cr('\r');
    QString t;
    const QStringList header = {
        QStringLiteral("## "),
        QStringLiteral("## VESK Long-term Counts File, Caution: Do not edit!"),
        QStringLiteral("## This file holds various run time counts for the program."),
        QStringLiteral("## The values allow operational charts and reports to be made."),
        QStringLiteral("## "),
        QStringLiteral("## Various Meta Details:"),
        QStringLiteral("## VESK: %1 released %2 at %3")
            .arg(QStringLiteral(VESK_RELEASE), buildDateText(), QStringLiteral(__TIME__)),
        QStringLiteral("## MetaRev: 0-2"),
        QStringLiteral("## Empty entries are not written."),
        QStringLiteral("## "),
        QString()};
    for (const QString &h : header)
        t += h + cr;
    for (int type = 0; type < SetCount; ++type) {
        const QVector<RunCountRecord> &set = m_sets[type];
        t += QStringLiteral("## Data Set: %1, %2 entries may follow").arg(setName(type)).arg(m_capacity[type]) + cr;
        bool any = false;
        for (const RunCountRecord &r : set) {
            if (r.periodSecs == 0)
                continue;
            t += recordLine(type, r, true);
            any = true;
        }
        if (!any)
            t += QStringLiteral("##  No data present in %1 array to be written").arg(setName(type)) + cr + cr;
    }
    const int before = t.size();
    const QStringList closing = {QStringLiteral("## "),
                                 QStringLiteral("## End of Data (about ~%1 bytes)").arg(before),
                                 QStringLiteral("## VESK Long-term Counts File, Caution: Do not edit!"),
                                 QStringLiteral("## Note that recent entries are appended below."),
                                 QStringLiteral("## These are periodically sorted and ordered."),
                                 QStringLiteral("## ")};
    for (const QString &c : closing)
        t += c + cr;
    return t;
}

QString RunCounts::filePath() const
{
    if (m_path.isEmpty()) {
        QString folder = DataFolder::path();
        if (folder.isEmpty())
            folder = QDir::currentPath() + QLatin1Char('/');
        m_path = folder + QStringLiteral("RunCounts.dat");
    }
    return m_path;
}

int RunCounts::secsSinceFileWrite() const
{
    return int((m_clock->monotonicMs() - m_lastWriteMs) / 1000);
}

bool RunCounts::writeWhole()
{
    m_append.close();
    QSaveFile file(filePath());
    const QByteArray bytes = fullText().toLatin1();
    // The last buffered bytes reach the disk only on a flush; commit() alone
    // would replace the old file even when they did not.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    if (!written)
        file.cancelWriting();
    if (!written || !file.commit()) {
        warn(QStringLiteral("<b>WARNING</b>: Unable to write the run count file; the prior file is kept.<br>File at: %1")
                 .arg(filePath().toHtmlEscaped()));
        return false;
    }
    QFile::setPermissions(filePath(), QFile::ReadOwner | QFile::WriteOwner);
    // Every pending line is in the rings and so in the new file.
    m_pending.clear();
    m_lastWriteUtc = m_clock->nowUtc();
    m_lastWriteMs = m_clock->monotonicMs();
    return true;
}

bool RunCounts::writeFile()
{
    trace(QStringLiteral("In RunCounts::writeFile()"));
    return writeWhole();
}

bool RunCounts::appendData()
{
    if (!m_console)
        return false;
    trace(QStringLiteral("In RunCounts::appendData()"));
    if (m_pending.isEmpty())
        return false;
    const QString path = filePath();
    if (!m_append.isOpen()) {
        if (!QFile::exists(path)) {
            writeWhole();
            return true;
        }
        m_append.setFileName(path);
        if (!m_append.open(QIODevice::WriteOnly | QIODevice::Append)) {
            warn(QStringLiteral("<b>WARNING</b>: Unable to open run count file to append new data!<br>File at: %1")
                     .arg(path.toHtmlEscaped()));
            return false;
        }
    }
    const QByteArray bytes = m_pending.toLatin1();
    const qint64 sizeBefore = m_append.size();
    if (m_append.write(bytes) != bytes.size() || !m_append.flush()) {
        // A cut line would run into the next append's first line: drop it.
        m_append.close();
        QFile::resize(path, sizeBefore);
        warn(QStringLiteral("<b>WARNING</b>: Unable to write to run count file to append new data!<br>File at: %1")
                 .arg(path.toHtmlEscaped()));
        return false;
    }
    m_pending.clear();
    return true;
}

int RunCounts::readFile()
{
    const QString path = filePath();
    if (!QFile::exists(path))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    file.close();
    QStringList lists[SetCount];
    // Lines end in CR (CR LF read too); the text after the last CR is a line
    // cut short by a crash or a full disk and is left out.
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (int i = 0; i + 1 < parts.size(); ++i) {
        QString line = parts.at(i);
        if (line.startsWith(QLatin1Char('\n')))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1String("##")))
            continue;
        const int comma = line.indexOf(QLatin1Char(','));
        if (comma <= 0 || line.count(QLatin1Char(',')) < 2)
            continue;
        const QString name = line.left(comma);
        for (int t = 0; t < SetCount; ++t) {
            if (name == QLatin1String(kSetNames[t])) {
                lists[t].append(line);
                break;
            }
        }
    }
    int total = 0;
    for (int t = 0; t < SetCount; ++t) {
        QStringList &list = lists[t];
        std::sort(list.begin(), list.end());
        // The newest lines of each set, as many as its ring holds.
        if (list.size() > m_capacity[t])
            list = list.mid(list.size() - m_capacity[t]);
        total += list.size();
        for (int i = 0; i < list.size(); ++i) {
            RunCountRecord r;
            if (parseRecord(list.at(i), &r) && r.time > 0)
                m_sets[t][i] = r;
        }
    }
    return total;
}

const QVector<RunCountRecord> *RunCounts::dataSet(int type) const
{
    return &m_sets[type >= 0 && type < SetCount ? type : 0];
}

int RunCounts::capacity(int type) const
{
    return type >= 0 && type < SetCount ? m_capacity[type] : 0;
}

QString RunCounts::setName(int type)
{
    return type >= 0 && type < SetCount ? QString::fromLatin1(kSetNames[type]) : QString();
}

QString RunCounts::periodName(int type)
{
    return type >= 0 && type < OnOff ? QString::fromLatin1(kPeriodNames[type]) : QString();
}

QString RunCounts::periodLongName(int type)
{
    switch (type) {
    case OneMin:
        return QStringLiteral("one minute");
    case OneHour:
        return QStringLiteral("one hour");
    case OneDay:
        return QStringLiteral("one day");
    case OneWeek:
        return QStringLiteral("one week");
    default:
        return periodName(type) + QLatin1Char('s');
    }
}

int RunCounts::oldestIndex(const QVector<RunCountRecord> *set)
{
    if (!set)
        return -1;
    int best = 0;
    for (int i = 0; i < set->size() && set->at(i).periodSecs != 0; ++i)
        if (set->at(i).time < set->at(best).time)
            best = i;
    return best;
}

int RunCounts::newestIndex(const QVector<RunCountRecord> *set, int start)
{
    const int n = set ? set->size() : 0;
    if (n == 0 || start < 0 || start >= n)
        return start;
    int best = start;
    bool found = set->at(start).periodSecs != 0;
    for (int k = 1; k < n; ++k) {
        const int i = (start + k) % n;
        const RunCountRecord &r = set->at(i);
        if (r.periodSecs == 0)
            continue;
        if (!found || r.time > set->at(best).time) {
            best = i;
            found = true;
        }
    }
    return best;
}

QString RunCounts::counterName(int index)
{
    if (index < 0 || index > 93 || !kCounterNames[index])
        return QStringLiteral("Unknown Item");
    return QString::fromLatin1(kCounterNames[index]);
}

QStringList RunCounts::counterNames(const QList<int> &indexes)
{
    QStringList names;
    for (int i : indexes)
        names << counterName(i);
    return names;
}

bool RunCounts::hasIntervalUnit(int index)
{
    return std::find(std::begin(kNoIntervalUnit), std::end(kNoIntervalUnit), index) == std::end(kNoIntervalUnit);
}

int RunCounts::memoryReport(QString *out, bool log) const
{
    int records = m_sets[OneMin].capacity();
    for (int t = 1; t < SetCount; ++t)
        records += m_sets[t].size();
    const int bytes = records * 416 + 212;
    const QString text = QStringLiteral("Memory use for %1 instance").arg(QStringLiteral("RunCounts()"))
        + QStringLiteral("&nbsp;&nbsp; Total size: <b>%L1</b> bytes").arg(bytes);
    if (log && m_console)
        m_console->addEntry(m_owner, m_tag, text, false, 4, 0);
    if (out)
        *out += QStringLiteral("<br>") + text;
    return bytes;
}
