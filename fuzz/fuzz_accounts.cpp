// The user accounts file as a start reads it: the store opens the file in
// the data folder and loads every account from it.
#include "fuzzsupport.h"

#include "accounts/useraccountstore.h"
#include "foundation/console.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::dataFolder() + QStringLiteral("/accounts");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    fuzz::writeFile(folder + QStringLiteral("/NtripUserAccounts.ini"),
                    QByteArray(reinterpret_cast<const char *>(data), int(size)));
    {
        Console console;
        UserAccountStore store;
        store.init(nullptr, &console, folder, QStringLiteral("NtripUserAccounts.ini"), QString());
        for (UserAccount *account : store.accounts())
            store.findUserIndex(account->name);
        fuzz::flushDeletions();
    }
    fuzz::flushDeletions();
    return 0;
}
