// A copy of the watchdog program in a temporary folder, with a caster
// program beside it (the stand-in, or a link to the real one), watching a
// data folder of its own. Whatever it started is ended when the run goes.
#pragma once

#include "common/testkit.h"
#include "services/instancecheck.h"

#include <QProcess>

#include <csignal>

class WatchdogRun
{
public:
    QTemporaryDir tmp;
    QString bin;
    QString data;
    QProcess watchdog;

    WatchdogRun()
        : bin(tmp.filePath(QStringLiteral("bin")))
        , data(tmp.filePath(QStringLiteral("data")))
    {
        QDir().mkpath(bin);
        QFile::copy(QStringLiteral(VESK_WATCHDOG_PROGRAM), bin + QStringLiteral("/VESKserviceMon"));
    }
    ~WatchdogRun()
    {
        if (watchdog.state() != QProcess::NotRunning) {
            ::kill(pid_t(watchdog.processId()), SIGKILL);
            watchdog.waitForFinished(5000);
        }
        for (const qint64 pid : startedPids())
            endProcess(pid);
    }

    // The stand-in caster beside the watchdog.
    bool addFakeCaster() { return QFile::copy(QStringLiteral(VESK_FAKE_CASTER), bin + QStringLiteral("/veskNTRIP")); }
    bool linkRealCaster() { return QFile::link(QStringLiteral(VESK_CASTER_PROGRAM), bin + QStringLiteral("/veskNTRIP")); }
    void mark(const char *marker, bool on)
    {
        const QString path = bin + QLatin1Char('/') + QLatin1String(marker);
        if (on)
            writeFile(path, QByteArray());
        else
            QFile::remove(path);
    }

    // check, grace, stale, spacing, settle, kill grace (ms)
    void start(const QString &intervals = QStringLiteral("300,2500,2500,3000,500,1500"))
    {
        watchdog.setProcessEnvironment(programEnvironment(tmp));
        watchdog.setStandardOutputFile(tmp.filePath(QStringLiteral("watchdog.out")));
        watchdog.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watchdog.start(bin + QStringLiteral("/VESKserviceMon"),
                       {QStringLiteral("--data-dir"), data, QStringLiteral("--test-intervals"), intervals});
        watchdog.waitForStarted(10000);
    }

    // One line per start of the stand-in: pid, working folder, arguments.
    QList<QStringList> starts() const
    {
        QList<QStringList> out;
        const QList<QByteArray> lines = readAll(bin + QStringLiteral("/starts.log")).split('\n');
        for (const QByteArray &l : lines) {
            if (!l.isEmpty())
                out.append(QString::fromUtf8(l).split(QLatin1Char('\t')));
        }
        return out;
    }
    // The pid of the child the stand-in `pid` forked, or 0.
    qint64 childOf(qint64 pid) const
    {
        return readAll(bin + QStringLiteral("/child-%1.pid").arg(pid)).trimmed().toLongLong();
    }
    QString log() const
    {
        QString out;
        const QStringList files = QDir(data).entryList({QStringLiteral("VESKmon_log_*.txt")}, QDir::Files);
        for (const QString &f : files)
            out += QString::fromUtf8(readAll(data + QLatin1Char('/') + f));
        return out;
    }
    bool waitForLog(const QString &text, int ms) const
    {
        return waitFor([&]() { return log().contains(text); }, ms);
    }

    // The running casters that work in this run's data folder: the copies
    // its watchdog counts as its own. A caster on another folder (another
    // test's, or one an operator runs beside the tests) is not among them.
    QVector<InstanceCheck::RunningCopy> copies() const
    {
        QVector<InstanceCheck::RunningCopy> out;
        const QString folder = QFileInfo(data).canonicalFilePath();
        if (folder.isEmpty())
            return out;
        for (const InstanceCheck::RunningCopy &c : InstanceCheck::listRunning(QStringLiteral("/proc"), QStringLiteral("veskNTRIP")))
            if (QFileInfo(QStringLiteral("/proc/%1/cwd").arg(c.pid)).canonicalFilePath() == folder)
                out.append(c);
        return out;
    }

    // A process that runs (zombies have ended) under one of the given names.
    static bool runs(qint64 pid)
    {
        InstanceCheck::ProcessStat stat;
        return pid > 0 && InstanceCheck::readStat(QStringLiteral("/proc"), pid, &stat)
            && !InstanceCheck::hasEnded(stat.state);
    }
    static QByteArray commOf(qint64 pid)
    {
        return readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
    }

private:
    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        for (const QStringList &s : starts()) {
            const qint64 pid = s.value(0).toLongLong();
            pids << pid;
            if (const qint64 child = childOf(pid))
                pids << child;
        }
        for (const InstanceCheck::RunningCopy &c : InstanceCheck::listRunning(QStringLiteral("/proc"),
                                                                               QStringLiteral("veskNTRIP")))
            if (!pids.contains(c.pid) && QFileInfo(QStringLiteral("/proc/%1/exe").arg(c.pid)).symLinkTarget().startsWith(bin))
                pids << c.pid;
        return pids;
    }
    static void endProcess(qint64 pid)
    {
        const QByteArray comm = commOf(pid);
        if (comm == "veskNTRIP" || comm == "fakechild")
            ::kill(pid_t(pid), SIGKILL);
    }
};
