// The settings file as a start reads it: the store is opened on the file
// (an unreadable file is backed up first), then the shell's and the
// listeners' settings are loaded from it and every key is read.
#include "fuzzsupport.h"

#include "foundation/appsettings.h"
#include "services/casterlistensettings.h"
#include "services/shellsettings.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::dataFolder() + QStringLiteral("/settings");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/veskNTRIP.ini");
    fuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    {
        AppSettings settings(path, QString());
        ShellSettings shell;
        shell.load(&settings);
        CasterListenSettings::Listeners listeners;
        QStringList errors;
        CasterListenSettings::load(&settings, listeners, folder + QLatin1Char('/'), &errors);
        for (const QString &key : settings.allKeys())
            settings.value(key).toString();
    }
    fuzz::flushDeletions();
    return 0;
}
