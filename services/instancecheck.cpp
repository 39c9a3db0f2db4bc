#include "services/instancecheck.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QByteArray readSmallFile(const QString &path, bool *ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QByteArray();
    }
    *ok = true;
    return f.read(4096);
}

QString procDir(const QString &procRoot, qint64 pid)
{
    return procRoot + QLatin1Char('/') + QString::number(pid);
}

} // namespace

QString InstanceCheck::programName()
{
    return QStringLiteral("veskNTRIP");
}

QVector<qint64> InstanceCheck::pids(const QString &procRoot)
{
    QVector<qint64> out;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid > 0)
            out.append(pid);
    }
    return out;
}

bool InstanceCheck::readStat(const QString &procRoot, qint64 pid, ProcessStat *out)
{
    bool ok = false;
    const QByteArray stat = readSmallFile(procDir(procRoot, pid) + QStringLiteral("/stat"), &ok);
    if (!ok)
        return false;
    // The command is in parentheses and may itself hold blanks and
    // parentheses: the fields are counted from the last ')'. After it come
    // state (field 3), parent pid (4), ..., start time (22).
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).simplified().split(' ');
    if (fields.isEmpty() || fields.at(0).size() != 1)
        return false;
    ProcessStat s;
    s.state = fields.at(0).at(0);
    if (fields.size() > 1)
        s.parentPid = fields.at(1).toLongLong();
    if (fields.size() > 19)
        s.startTime = fields.at(19).toULongLong();
    *out = s;
    return true;
}

bool InstanceCheck::hasEnded(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

QVector<InstanceCheck::RunningCopy> InstanceCheck::listRunning(const QString &procRoot, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    QVector<RunningCopy> out;
    for (const qint64 pid : pids(procRoot)) {
        bool ok = false;
        QByteArray comm = readSmallFile(procDir(procRoot, pid) + QStringLiteral("/comm"), &ok);
        if (!ok)
            continue;
        if (comm.endsWith('\n'))
            comm.chop(1);
        if (comm != wanted)
            continue;
        ProcessStat stat;
        if (!readStat(procRoot, pid, &stat) || hasEnded(stat.state))
            continue;
        out.append({pid, stat.startTime});
    }
    return out;
}

QString InstanceCheck::lockFileName()
{
    return QStringLiteral("veskNTRIP.lock");
}

QVector<qint64> InstanceCheck::lockHolders(const QString &procRoot, const QString &path)
{
    QVector<qint64> out;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return out;
    // The table names a locked file as "MAJOR:MINOR:INODE", the device
    // numbers in hexadecimal, the inode in decimal.
    const QByteArray file = QByteArray::number(quint64(major(st.st_dev)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(minor(st.st_dev)), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(st.st_ino));
    QFile locks(procRoot + QStringLiteral("/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return out;
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; a waiter's line
    // has "->" after the number. The table reports a size of 0: it is read
    // to its end, not by its size.
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(5).toLower() != file)
            continue;
        const qint64 pid = fields.at(4).toLongLong();
        if (pid > 0 && !out.contains(pid))
            out.append(pid);
    }
    return out;
}
