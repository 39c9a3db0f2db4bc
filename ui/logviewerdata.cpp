/*
 * Turns the text of connection logs into samples per stream and records per client user, and
 * derives names, limits and rates from them. loadFiles takes the paths in order, and loadFile
 * hands each line to streamLine or eventLine according to the mode; both append to the one
 * LogLoadResult passed down. Its lists and their lookup tables must change together, since the
 * tables hold list positions. smoothStream and rates work on a stream already filed. Atomics carry
 * progress out and the stop requests in.
 */
#include "ui/logviewerdata.h"

#include "foundation/iptextpadding.h"
#include "streams/charttime.h"
#include "ui/chartmath.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

// Each index holds positions in its list, so a list and its index must be emptied together; a
// stale position would point past the end.
void LogLoadResult::clear()
{
    streams.clear();
    index.clear();
    users.clear();
    userIndex.clear();
    files.clear();
    traces.clear();
    cancelled = false;
}

int LogLoadResult::userRecordCount() const
{
    int n = 0;
    for (const UserConnections &u : users)
        n += u.records.size();
    return n;
}

namespace LogViewerData {

// Any index outside the table, including the -1 of a combo box without a selection, gives one
// week; index 4 gives 8.
int weeksOfPeriod(int index)
{
    static const int weeks[] = {1, 2, 3, 4, 8, 12, 16, 20, 30, 40, 50, 52, 78, 104, 130, 156, 182};
    return index >= 0 && index < int(sizeof weeks / sizeof weeks[0]) ? weeks[index] : 1;
}

// Fields are cut by position and the separators are not checked. An invalid date gives 0, while an
// invalid time such as 24:00:00 falls back to midnight of that date.
double logChartTime(const QString &date, const QString &time)
{
    const QDate d(date.left(4).toInt(), date.mid(5, 2).toInt(), date.mid(8, 2).toInt());
    const QTime t(time.left(2).toInt(), time.mid(3, 2).toInt(), time.mid(6, 2).toInt());
    if (!d.isValid())
        return 0;
    return chartTimeOf(QDateTime(d, t.isValid() ? t : QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
}

// The limit is factor times the mean of the positive values, with 100 added to their sum. For 10,
// 10, 10, 1000 and factor 3 it is 1130 * 3 / 4 = 847.5, so only 1000 becomes NoValue. The array is
// changed in place.
void dropRateOutliers(double *values, int count, int factor)
{
    if (!values)
        return;
    double sum = 100;
    int positives = 0;
    for (int i = 0; i < count; ++i)
        if (values[i] > 0 && !ChartMath::isNoValue(values[i])) {
            sum += values[i];
            ++positives;
        }
    // Without positive values there is no mean to divide for, and the starting 100 serves as the
    // limit.
    const double limit = positives > 0 ? sum * factor / positives : sum;
    for (int i = 0; i < count; ++i)
        if (values[i] > limit)
            values[i] = ChartMath::NoValue;
}

// With own address and own port, "host:port/ABC" becomes "ABC (local)". On another port, say 2102,
// it is "ABC (RAW:2102)" for a slot label starting with R, else "ABC (local:2102)". A source
// without a slash is its own key, and merging keeps only the name, so equal names from different
// hosts share one stream.
QString streamKey(const QString &source, const QString &slotLabel, bool merge, const QString &ownAddress, int ownPort)
{
    const int slash = source.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return source;
    // A colon after the slash belongs to the name. Setting it to the slash leaves the port text
    // empty and the host whole.
    int colon = source.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon > slash)
        colon = slash;
    const QString name = source.mid(slash + 1);
    if (merge)
        return name;
    QString host = padIpText(source.left(colon));
    QString portText = source.mid(colon, slash - colon).remove(QLatin1Char(':'));
    const int port = portText.toInt();
    // The host has been through padIpText by now, so ownAddress must be in that same form to
    // match.
    if (!ownAddress.isEmpty() && host == ownAddress) {
        if (port == ownPort) {
            host = QStringLiteral("local");
            portText.clear();
        } else {
            host = slotLabel.startsWith(QLatin1Char('R')) ? QStringLiteral("RAW") : QStringLiteral("local");
        }
    }
    return QStringLiteral("%1 (%2%3%4)").arg(name, host, portText.isEmpty() ? QString() : QStringLiteral(":"), portText);
}

// Marks implausible jumps of the byte counters with -1, in place. Nineteen read steps of 100 and
// one of 5000 have a mean of 345, so the limit is 3450 and the sample after the big step is
// marked.
void smoothStream(LogStream &stream)
{
    QVector<LogSample> &s = stream.samples;
    double sumIn = 0, sumOut = 0;
    int countIn = 0, countOut = 0;
    for (int i = 1; i < s.size(); ++i) {
        // Steps across a disconnected sample, or from or to a zero counter, stay out of the mean.
        if (!s[i - 1].connected || !s[i].connected)
            continue;
        if (s[i - 1].bytesIn > 0 && s[i].bytesIn > 0) {
            sumIn += double(s[i].bytesIn - s[i - 1].bytesIn);
            ++countIn;
        }
        if (s[i - 1].bytesOut > 0 && s[i].bytesOut > 0) {
            sumOut += double(s[i].bytesOut - s[i - 1].bytesOut);
            ++countOut;
        }
    }
    // A positive sum implies a count of at least one, so the division is sound. Counters that fell
    // back can make the sum negative; then the fixed 1000 applies.
    const double inLimit = sumIn > 0 ? sumIn / countIn * 10 : 1000;
    const double outLimit = sumOut > 0 ? sumOut / countOut * 250 : 1000;
    // The previous sample may have just been marked. The one after it is then not compared, so a
    // lasting jump costs one sample and not the rest of the stream.
    for (int f = 1; f < s.size(); ++f) {
        if (s[f].bytesIn >= 0 && s[f - 1].bytesIn >= 0 && double(s[f].bytesIn - s[f - 1].bytesIn) > inLimit)
            s[f].bytesIn = -1;
        if (s[f].bytesOut >= 0 && s[f - 1].bytesOut >= 0 && double(s[f].bytesOut - s[f - 1].bytesOut) > outLimit)
            s[f].bytesOut = -1;
    }
}

// Entry e covers the interval from sample e to e + 1, so there is one rate fewer than samples, and
// none for an empty stream. A counter going from 1000 to 4000 over a time difference of 60 gives
// 50. A falling counter or a time that does not advance gives 0.
QVector<double> rates(const LogStream &stream, bool bytesIn)
{
    const QVector<LogSample> &s = stream.samples;
    QVector<double> r;
    r.reserve(qMax(0, s.size() - 1));
    for (int e = 0; e + 1 < s.size(); ++e) {
        const double dt = s[e + 1].time - s[e].time;
        const qint64 a = bytesIn ? s[e].bytesIn : s[e].bytesOut;
        const qint64 b = bytesIn ? s[e + 1].bytesIn : s[e + 1].bytesOut;
        const double rate = dt > 0 ? double(b - a) / dt : 0;
        r << (rate < 0 ? 0 : rate);
    }
    return r;
}

// Newest means last in name order, so the file names must sort by date. With 7 files and 3 weeks
// the last three are returned, oldest first, which keeps samples appended in time order. The
// available count is taken before the cut.
QStringList newestLogFiles(const QString &folder, int weeks, int *available)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("WklyConnections*.csv")}, QDir::Files);
    QStringList paths;
    for (const QFileInfo &f : entries)
        paths << f.absoluteFilePath();
    paths.sort(Qt::CaseSensitive);
    if (available)
        *available = paths.size();
    return paths.mid(qMax(0, paths.size() - weeks));
}

namespace {

// The whole key must be free of these characters. A key like "name (host)" has a space and
// parentheses and cannot match, so eventLine files a source with a slash only when IPs are merged.
const QRegularExpression &mountPointPattern()
{
    static const QRegularExpression re(QStringLiteral("\\A[^!#$%&*(){}|<>?@=+,;.:/ \\\\\\[\\]\\^]+\\z"));
    return re;
}

// Blank, unreadable or out-of-range text counts as 0.
qint64 number64(const QString &field)
{
    bool ok = false;
    const qint64 v = field.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

void fileSample(LogLoadResult &result, const QString &key, const LogSample &sample)
{
    // The index stores a position and not a pointer, because appending a stream may move the
    // others in memory.
    auto it = result.index.constFind(key);
    int at;
    if (it == result.index.constEnd()) {
        at = result.streams.size();
        LogStream s;
        s.key = key;
        s.samples.reserve(50);
        result.streams.append(s);
        result.index.insert(key, at);
    } else {
        at = it.value();
    }
    result.streams[at].samples.append(sample);
}

bool contains(const QString &text, const QString &part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// The source of a stream line with the port of a pushed stream dropped:
// "host:port/name" becomes "host/name".
QString sourceOf(const QString &field0, const QString &slotLabel)
{
    QString source = field0;
    if ((slotLabel.startsWith(QLatin1Char('I')) || slotLabel.startsWith(QLatin1Char('O'))) &&
        source.contains(QLatin1Char(':')) && source.contains(QLatin1Char('/')))
        source = source.left(source.indexOf(QLatin1Char(':'))) + source.mid(source.indexOf(QLatin1Char('/')));
    return source;
}

// value() yields an empty string for a missing field, which reads as 0. This matters for
// eventLine, which accepts lines of only six fields.
LogSample sampleOf(const QStringList &f, const QString &slotLabel)
{
    LogSample s;
    s.slotLabel = slotLabel;
    s.connected = f.value(2).trimmed().toInt() == 1;
    s.time = logChartTime(f.value(3).trimmed(), f.value(4).trimmed());
    s.bytesIn = number64(f.value(5));
    s.bytesOut = number64(f.value(6));
    s.retries = f.value(7).trimmed().toInt();
    return s;
}

// One line of the connection-log viewer.
bool streamLine(const QString &line, const LogLoadOptions &o, LogLoadResult &result)
{
    if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('<')) || line.isEmpty())
        return false;
    // The filter must match both the raw line and, further down, the key. A line that matches only
    // in another field passes here and counts as an entry, but no sample is filed.
    if (!o.filter.isEmpty() && !contains(line, o.filter))
        return false;
    const QStringList f = line.split(QLatin1Char(','));
    if (f.size() < 8)
        return false;
    const QString slotLabel = f[1].trimmed();
    const QString source = sourceOf(f[0], slotLabel);
    const QString key = streamKey(source, slotLabel, o.mergeIps, o.ownAddress, o.ownPort);
    if (o.verbose)
        result.traces << QStringLiteral("Translated [%1] &nbsp; &nbsp; &nbsp; &nbsp; &nbsp; into [%2]").arg(source, key);
    if (!o.filter.isEmpty() && !contains(key, o.filter))
        return true;
    fileSample(result, key, sampleOf(f, slotLabel));
    return true;
}

// One line of the event viewer: stream samples and client records, each
// filter matched against its own field.
bool eventLine(const QString &line, const LogLoadOptions &o, LogLoadResult &result)
{
    static const QStringList marks = {QStringLiteral("#"), QStringLiteral("##"), QStringLiteral("###"),
                                      QStringLiteral("####"), QString()};
    if (marks.contains(line) || line.startsWith(QLatin1Char('<')))
        return false;
    // Other lines starting with # file nothing, yet still count as entries if they pass the
    // filters and have enough fields.
    const bool record = line.startsWith(QLatin1String("# C:"));
    // Cheap rejections on the raw line: a field cannot match what the line lacks.
    if (!o.baseFilter.isEmpty() && !contains(line, o.baseFilter))
        return false;
    if (record && !o.userFilter.isEmpty() && !contains(line, o.userFilter))
        return false;
    if (!o.ipFilter.isEmpty() && !contains(line, o.ipFilter))
        return false;
    QStringList f = line.split(QLatin1Char(','));
    if (f.size() < 6 || f[0].contains(QLatin1Char('?')))
        return false;
    if (!record && !line.startsWith(QLatin1Char('#'))) {
        const QString slotLabel = f[1].trimmed();
        const QString source = sourceOf(f[0], slotLabel);
        const QString key = streamKey(source, slotLabel, o.mergeIps, o.ownAddress, o.ownPort);
        bool take = mountPointPattern().match(key).hasMatch();
        if (take && !o.baseFilter.isEmpty()) {
            // Reading the first character is sound because the pattern requires at least one.
            const QChar c = key.at(0);
            take = (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) && contains(key, o.baseFilter);
        }
        if (take && !o.ipFilter.isEmpty())
            take = contains(source.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0), o.ipFilter);
        if (take)
            fileSample(result, key, sampleOf(f, slotLabel));
    }
    // Client records are read up to f[11] by direct indexing, which needs the fields to exist; the
    // blanks read as 0.
    while (f.size() < 12)
        f << QStringLiteral(" ");
    if (!record || line.startsWith(QLatin1String("# C:Counts")))
        return true;
    // "rover1 - N abc" gives the user "rover1" and the detail "abc"; without the dash the whole
    // field is the user.
    const int dash = f[1].indexOf(QLatin1String(" - "));
    const QString user = dash < 0 ? f[1] : f[1].left(dash);
    if (user == QLatin1String("Push_In") || (o.skipAnonymous && user == QLatin1String("Anonymous")))
        return true;
    UserConnection c;
    c.slotLabel = f[0].mid(4);
    c.detail = dash < 0 ? QString() : f[1].mid(dash + 3);
    if (c.detail.startsWith(QLatin1String("N ")))
        c.detail = c.detail.mid(2);
    c.state = f[2];
    c.time = logChartTime(f[3].trimmed(), f[4].trimmed());
    c.mountPoint = f[5];
    const int colon = f[6].indexOf(QLatin1Char(':'));
    c.ip = colon < 0 ? f[6] : f[6].left(colon);
    c.port = colon < 0 ? 0 : f[6].mid(colon + 1).toInt();
    // "900/120" means 900 bytes out and 120 in; without a slash the whole field is bytes out.
    const int slash = f[7].indexOf(QLatin1Char('/'));
    c.bytesOut = number64(slash < 0 ? f[7] : f[7].left(slash));
    c.bytesIn = slash < 0 ? 0 : number64(f[7].mid(slash + 1));
    c.duration = f[8].section(QLatin1Char(' '), 0, 0).toDouble();
    c.nmeaCount = f[9].trimmed().toInt();
    c.latitude = f[10].trimmed().toDouble();
    c.longitude = f[11].trimmed().toDouble();
    // The raw-line tests above may have matched in a different field, so each filter is checked
    // again on its own. All that are set must match.
    if ((!o.userFilter.isEmpty() && !contains(user, o.userFilter)) ||
        (!o.baseFilter.isEmpty() && !contains(c.mountPoint, o.baseFilter)) ||
        (!o.ipFilter.isEmpty() && !contains(c.ip, o.ipFilter)))
        return true;
    auto it = result.userIndex.constFind(user);
    if (it == result.userIndex.constEnd()) {
        result.userIndex.insert(user, result.users.size());
        result.users.append({user, {c}});
    } else {
        result.users[it.value()].records.append(c);
    }
    return true;
}

} // namespace

// Returns false only if the file cannot be opened, and even then adds a summary. An aborted read
// returns true and keeps what was filed so far. The stream and user totals in the summary are
// running totals over all files loaded into the result.
bool loadFile(const QString &path, const LogLoadOptions &options, LogLoadResult &result, std::atomic<qint64> *bytesRead,
              const std::atomic<bool> *abort)
{
    LogFileSummary summary;
    summary.path = path;
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.files.append(summary);
        return false;
    }
    summary.opened = true;
    summary.size = file.size();
    qint64 read = 0;
    int lines = 0;
    while (!file.atEnd()) {
        // The flag is looked at once every 4096 lines. The mask works only with a power of two
        // less one.
        if (abort && (++lines & 4095) == 0 && abort->load())
            break;
        const QByteArray raw = file.readLine();
        read += raw.size();
        if (bytesRead)
            bytesRead->store(read, std::memory_order_relaxed);
        // Lines end in CR LF; the fields never carry either.
        int n = raw.size();
        while (n > 0 && (raw[n - 1] == '\n' || raw[n - 1] == '\r'))
            --n;
        const QString line = QString::fromLatin1(raw.constData(), n);
        const bool entry = options.mode == LogLoadOptions::Streams ? streamLine(line, options, result)
                                                                    : eventLine(line, options, result);
        if (entry)
            ++summary.entries;
    }
    summary.elapsedMs = clock.elapsed();
    summary.streamsAfter = result.streams.size();
    summary.usersAfter = result.users.size();
    result.files.append(summary);
    return true;
}

// Cancel is looked at between files only, so the current file is finished, whereas abort also
// stops within one. The result is added to and not cleared, and a file that fails to open does not
// end the run.
void loadFiles(const QStringList &paths, const LogLoadOptions &options, LogLoadResult &result,
               std::atomic<int> *fileNumber, std::atomic<qint64> *bytesRead, const std::atomic<bool> *cancel,
               const std::atomic<bool> *abort)
{
    for (int k = 0; k < paths.size(); ++k) {
        // A cancel arriving during the last file is not seen here, so the load counts as complete.
        if ((cancel && cancel->load()) || (abort && abort->load())) {
            result.cancelled = true;
            break;
        }
        if (fileNumber)
            fileNumber->store(k + 1);
        loadFile(paths[k], options, result, bytesRead, abort);
    }
}

} // namespace LogViewerData
