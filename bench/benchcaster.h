// The in-process caster both benchmarks measure: a private home and data
// folder, then the server wired as the program wires it for inbound
// connections, listening on an ephemeral port of 127.0.0.1.
#pragma once

#include "caster/connection/aclientfactory.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"

#include <QLatin1String>
#include <QString>

#include <cstdio>

// Points HOME and the XDG folders into `home` so a run never touches the
// operator's settings, and opens the data folder. False when either fails.
inline bool prepareBenchFolders(const QString &home, const QString &data)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    if (!DataFolder::establish(data) || !AppSettings::instance())
        return false;
    // Pushed-in streams pass unparsed: the figures are those of the fan-out.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);
    return true;
}

// The push-in reservations with the master password, the sourcetable, the
// user accounts (anonymous access is the store's default) and the inbound
// client factory; no ban lists. False when the listener does not open.
inline bool startBenchCaster(TheServer &server, Console &console, AClientFactory &factory, const char *pushInPassword)
{
    server.stores().openReservations();
    server.settings().setPushInPassword(QLatin1String(pushInPassword), false);
    server.setStreams(server.slotKeeper().slotRegistry());
    auto *table = new CasterTableManagement(&server);
    table->init(false, &console, &server.tableHost());
    server.setCasterTable(table);
    server.stores().openUserAccounts();
    server.setConnectionFactory(&factory);
    server.listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    server.listeners().listenerEntry(0).localPort = QStringLiteral("0");
    if (!server.listeners().ServerStartUp(0)) {
        fprintf(stderr, "The caster did not start\n");
        return false;
    }
    return true;
}
