/*
 * Holds the process-wide data folder path in one static string. establish must succeed first,
 * because it alone sets the string from which the path getters build their results.
 */
#include "foundation/datafolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
QString g_path;
}

QString DataFolder::fromArguments(const QStringList &args)
{
    // Starts after the program name; the first match wins, and "--data-dir" as the last argument
    // has no value and is ignored.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--data-dir") && i + 1 < args.size())
            return args.at(i + 1);
        // 11 is the length of "--data-dir=".
        if (a.startsWith(QLatin1String("--data-dir=")))
            return a.mid(11);
    }
    return QString();
}

QString DataFolder::defaultPath()
{
    // Organisation and application name give ~/.local/share/TRVA/veskNTRIP.
    QString p = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (p.isEmpty())
        p = QDir::homePath() + QLatin1String("/.local/share/TRVA/veskNTRIP");
    return p;
}

bool DataFolder::establish(const QString &path, QString *error)
{
    // Made absolute before setCurrent, which would change what a relative path means.
    const QString abs = QDir(path).absolutePath();
    QDir dir(abs);
    if (!dir.exists() && !QDir().mkpath(abs)) {
        if (error)
            *error = QStringLiteral("cannot create data folder %1").arg(abs);
        return false;
    }
    QFile::setPermissions(abs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QDir::setCurrent(abs)) {
        if (error)
            *error = QStringLiteral("cannot enter data folder %1").arg(abs);
        return false;
    }
    // Reached only on success, so a failure keeps the earlier path. The root "/" gets no second
    // slash.
    g_path = abs.endsWith(QLatin1Char('/')) ? abs : abs + QLatin1Char('/');
    return true;
}

QString DataFolder::path()
{
    return g_path;
}

QString DataFolder::filePath(const QString &relative)
{
    // Plain joining: "/data/" and "a.txt" give "/data/a.txt".
    return g_path + relative;
}

QString DataFolder::settingsFile()
{
    return filePath(QStringLiteral("veskNTRIP.ini"));
}
