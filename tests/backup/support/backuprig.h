// A caster server with its backup service, a manual clock and a temporary
// data folder: what each backup test starts from.
#pragma once

#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/backupservices.h"

#include <QDir>
#include <QScopedPointer>
#include <QStringList>
#include <QTemporaryDir>

// Builds the objects a backup test needs in dependency order and takes them down in reverse. The
// environment is set once per process with setUpHome(), then setUp() and tearDown() enclose each
// test. The objects hold plain pointers to one another, so the order of both calls matters.
struct BackupRig
{
    // Ends with a slash, so names are appended directly.
    QString data;
    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<ManualClock> clock;
    QScopedPointer<Console> console;
    QScopedPointer<TheServer> server;
    QScopedPointer<BackUpServices> backups;

    // The process's home and settings in a folder of the test's own.
    static bool setUpHome(const QTemporaryDir &home)
    {
        if (!home.isValid())
            return false;
        // Set before the data folder and settings are first asked for, so they see the test's
        // home.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        return DataFolder::establish(home.path() + "/vesk") && AppSettings::instance();
    }

    bool setUp(bool consoleKnowsServer)
    {
        dir.reset(new QTemporaryDir);
        data = dir->path() + "/data/";
        if (!QDir().mkpath(data + "VESKlogs"))
            return false;
        // A fixed minute makes archive names predictable, such as VESK_BkUp_2025-03-07-1200.zip.
        clock.reset(new ManualClock(QDateTime(QDate(2025, 3, 7), QTime(12, 0, 30), Qt::UTC)));
        Clock::setInstance(clock.data());
        console.reset(new Console);
        server.reset(new TheServer(nullptr, false, console.data()));
        server->setDataAndBackupFolders(data, data + "VESKbackups/");
        if (consoleKnowsServer)
            console->setUp(server.data());
        backups.reset(new BackUpServices);
        backups->init(server.data(), false);
        backups->setBackupFolder(data + "VESKbackups/");
        return true;
    }

    void tearDown()
    {
        // The temporary folder stays until the next setUp() or the rig's end.
        backups.reset();
        server.reset();
        console.reset();
        Clock::setInstance(nullptr);
    }

    // Needs a live console, so call it before tearDown().
    QString allText() const
    {
        QStringList out;
        for (const ConsoleEntry &e : console->snapshot())
            out << e.text;
        return out.join('\n');
    }
};
