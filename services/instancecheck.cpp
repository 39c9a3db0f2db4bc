#include "services/instancecheck.h"

#include <QDir>
#include <QFile>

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

// The one-letter state of /proc/<pid>/stat: the field after the command,
// which is in parentheses and may itself hold blanks and parentheses.
char processState(const QByteArray &stat)
{
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return 0;
    return stat.at(close + 2);
}

} // namespace

QString InstanceCheck::programName()
{
    return QStringLiteral("veskNTRIP");
}

int InstanceCheck::countRunning(const QString &procRoot, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    int count = 0;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = procRoot + QLatin1Char('/') + entry;
        bool ok = false;
        QByteArray comm = readSmallFile(dir + QStringLiteral("/comm"), &ok);
        if (!ok)
            continue;
        if (comm.endsWith('\n'))
            comm.chop(1);
        if (comm != wanted)
            continue;
        const QByteArray stat = readSmallFile(dir + QStringLiteral("/stat"), &ok);
        if (!ok)
            continue;
        const char state = processState(stat);
        if (state == 0 || state == 'Z' || state == 'X' || state == 'x')
            continue;
        ++count;
    }
    return count;
}

bool InstanceCheck::anotherCopyRuns(const QString &procRoot, const QString &name)
{
    return countRunning(procRoot, name) >= 2;
}
