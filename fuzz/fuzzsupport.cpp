#include "fuzzsupport.h"

#include "foundation/clock.h"
#include "foundation/datafolder.h"
#include "foundation/rtklibapi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

namespace {

ManualClock &manualClock()
{
    static ManualClock clock;
    return clock;
}

// The data folder: the one VESK_FUZZ_DATA names (scripts/fuzz.sh gives each
// program its own at a path that is the same in every run, since the paths
// an input takes follow the folder's name: its length, its characters),
// else a new folder of a random name under the temporary folder. Emptied at
// start and removed at exit either way; a run never leaves files behind.
class DataDir
{
public:
    DataDir()
    {
        const QString fixed = QFile::decodeName(qgetenv("VESK_FUZZ_DATA"));
        if (fixed.isEmpty()) {
            m_random.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/veskfuzz-XXXXXX")));
            if (!m_random->isValid())
                abort();
            m_path = m_random->path();
            return;
        }
        m_path = QDir(fixed).absolutePath();
        QDir(m_path).removeRecursively();
        if (!QDir().mkpath(m_path))
            abort(); // the targets could not do their work: stop loudly
        m_fixed = true;
    }
    ~DataDir()
    {
        if (m_fixed)
            QDir(m_path).removeRecursively();
    }
    const QString &path() const { return m_path; }

private:
    QScopedPointer<QTemporaryDir> m_random;
    QString m_path;
    bool m_fixed = false;
};

const DataDir &folder()
{
    static DataDir dir;
    return dir;
}

} // namespace

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Fixed zone and locale: the parsers format times and numbers.
    setenv("TZ", "UTC", 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    Clock::setInstance(&manualClock());
    DataFolder::establish(folder().path());
}

QString dataFolder()
{
    return folder().path();
}

void advanceMs(qint64 ms)
{
    manualClock().advanceMs(ms);
}

QList<QByteArray> splitReads(const uint8_t *data, size_t size)
{
    QList<QByteArray> reads;
    if (size == 0)
        return reads;
    const int step = data[0];
    const QByteArray all(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (step == 0) {
        reads << all;
        return reads;
    }
    // Sizes vary around the chosen step, so one input tries uneven reads.
    int at = 0;
    int n = 0;
    while (at < all.size()) {
        const int len = 1 + (step * (n % 3 + 1)) % 256;
        reads << all.mid(at, len);
        at += len;
        ++n;
    }
    return reads;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort(); // the target could not do its work: stop loudly
    f.write(bytes);
    f.flush();
    // Each input's file gets a time of its own: Qt's settings reader keeps
    // what it read of a path and reads it again only when its size or time
    // changed, and two inputs of one size written within a millisecond
    // would otherwise read as the first (the result would depend on speed).
    static qint64 stamp = 0;
    f.setFileTime(QDateTime::fromMSecsSinceEpoch(++stamp * 1000, Qt::UTC), QFileDevice::FileModificationTime);
}

} // namespace fuzz

// RTKLIB reads the system's clock where a stream has not yet told it the
// time (the week of a message's time of week): here it reads the manual
// clock, so an input decodes alike in every run. The library calls it
// through its symbol table, so this definition is the one it reaches.
extern "C" gtime_t timeget(void)
{
    const qint64 ms = Clock::instance()->nowUtc().toMSecsSinceEpoch();
    gtime_t t;
    t.time = time_t(ms / 1000);
    t.sec = double(ms % 1000) / 1000.0;
    return t;
}

namespace fuzz {

void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace fuzz
