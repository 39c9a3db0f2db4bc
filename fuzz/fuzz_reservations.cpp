// The push-in reservations file as a start reads it: the store loads every
// reservation from its own file (taking over those the older settings file
// still holds).
#include "fuzzsupport.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::dataFolder() + QStringLiteral("/reservations");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/reservations");
    fuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    {
        Console console;
        ResSettings file(path);
        AppSettings old(folder + QStringLiteral("/veskNTRIP.ini"), QString());
        PushedInReservations store;
        store.setFiles(&file, &old);
        store.init(false, &console, nullptr, QStringLiteral("master"));
        fuzz::flushDeletions();
    }
    fuzz::flushDeletions();
    return 0;
}
