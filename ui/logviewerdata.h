// The data side of the two weekly-log viewers: the stream lines of the
// "WklyConnections*.csv" files turned into one time series per stream, and
// (for the event viewer) the client connection records ("# C:" lines) turned
// into per-user lists. Loading runs on a worker thread over value types: the
// dialog hands it a copy of its options, polls its progress, may ask it to
// stop after the current file, and takes the finished result on the GUI
// thread. The loader only reads the log files, as Latin-1 as the server
// writes them.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

struct LogSample
{
    QString slotLabel;
    bool connected = false;
    double time = 0;      // chart time, milliseconds dropped
    qint64 bytesIn = 0;   // -1: a counter jump
    qint64 bytesOut = 0;  // -1: a counter jump
    int retries = 0;
};

struct LogStream
{
    QString key;
    QVector<LogSample> samples;
};

struct UserConnection
{
    QString slotLabel, detail, mountPoint, ip, state;
    int port = 0;
    double time = 0;
    double duration = 0;
    qint64 bytesIn = 0, bytesOut = 0;
    double latitude = 0, longitude = 0;
    int nmeaCount = 0;
};

struct UserConnections
{
    QString user;
    QVector<UserConnection> records;
};

struct LogLoadOptions
{
    enum Mode { Streams, Events };
    Mode mode = Streams;
    bool mergeIps = true;
    QString ownAddress; // padded form
    int ownPort = 0;
    bool verbose = false;
    // Streams mode: one filter on the line and the key. Events mode: one per
    // field (base: the mount point, user: the account, ip: the address).
    QString filter;
    QString baseFilter, userFilter, ipFilter;
    bool skipAnonymous = true;
};

struct LogFileSummary
{
    QString path;
    bool opened = false;
    qint64 size = 0;
    int entries = 0;
    qint64 elapsedMs = 0;
    int streamsAfter = 0;
    int usersAfter = 0;
};

struct LogLoadResult
{
    QVector<LogStream> streams; // load order
    QHash<QString, int> index;  // key -> position in streams
    QVector<UserConnections> users;
    QHash<QString, int> userIndex;
    QVector<LogFileSummary> files;
    QStringList traces; // verbose key translations
    bool cancelled = false;

    void clear();
    int userRecordCount() const;
};

namespace LogViewerData {

// Weeks of each entry of the load-period combo.
int weeksOfPeriod(int index);
// Chart time of a log line's "yyyy-MM-dd" date and "HH:mm:ss.zzz" time (UTC).
double logChartTime(const QString &date, const QString &time);
// Every value above the limit becomes NoValue; the limit is factor times the
// mean of the positive values (the sum starting at 100).
void dropRateOutliers(double *values, int count, int factor);
// The key of a stream line's source: the mount point name, followed by its
// host (or "local", "RAW" for the caster's own address) unless merged.
QString streamKey(const QString &source, const QString &slotLabel, bool merge, const QString &ownAddress, int ownPort);
// Marks counter jumps (a step far above the stream's mean step) with -1.
void smoothStream(LogStream &stream);
// The read (bytesIn) or sent rates between consecutive samples, in bytes per
// second; 0 for a falling counter or a non-increasing time.
QVector<double> rates(const LogStream &stream, bool bytesIn);
// The newest `weeks` weekly log files of the folder, oldest first.
QStringList newestLogFiles(const QString &folder, int weeks, int *available);

// Reads one file into the result; false when it cannot be opened. bytesRead
// moves while it runs; abort (the dialog going away) ends it at once.
bool loadFile(const QString &path, const LogLoadOptions &options, LogLoadResult &result,
              std::atomic<qint64> *bytesRead = nullptr, const std::atomic<bool> *abort = nullptr);
// Reads the files in order; cancel ends the run after the current file.
void loadFiles(const QStringList &paths, const LogLoadOptions &options, LogLoadResult &result,
               std::atomic<int> *fileNumber = nullptr, std::atomic<qint64> *bytesRead = nullptr,
               const std::atomic<bool> *cancel = nullptr, const std::atomic<bool> *abort = nullptr);

} // namespace LogViewerData
