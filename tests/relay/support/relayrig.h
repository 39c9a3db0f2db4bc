// A caster core for the relay tests: a server on a manual clock (already past
// its first 10 s), its caster table, and the program's slot factory, with the
// data folder and settings file in temporary folders.
#pragma once

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "streams/processstream.h"

#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace relaytest {

// Builds a caster core inside the test process and reads back its state. setUpProgram comes first
// and points the settings and data at temporary folders; each Rig then creates a server, table and
// factory on its own manual clock. Slots from makeRelay go into the server's registry, where
// relays() finds them, and the console helpers search what was logged.
inline void setUpProgram(QTemporaryDir &home, QTemporaryDir &data)
{
    QVERIFY(home.isValid() && data.isValid());
    // The environment is changed before the first use of the settings, so that paths derived from
    // it fall inside the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(data.path()));
    QVERIFY(AppSettings::instance());
}

inline int consoleCount(Console *console, const QString &fragment)
{
    int n = 0;
    for (const ConsoleEntry &e : console->snapshot()) {
        // Counts entries, not occurrences: an entry that holds the fragment twice adds one.
        if (e.text.contains(fragment))
            ++n;
    }
    return n;
}

inline QString consoleText(Console *console)
{
    QString all;
    for (const ConsoleEntry &e : console->snapshot())
        all += e.text + QLatin1Char('\n');
    return all;
}

struct Rig
{
    ManualClock clock;
    Console console;
    QScopedPointer<TheServer> server;
    CasterTableManagement *table = nullptr;
    QScopedPointer<StreamSlotFactory> factory;

    explicit Rig(qint64 upMs = 60000)
    {
        // The manual clock is installed before the server is made, so that times taken during
        // construction already come from it.
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        table = new CasterTableManagement(server.data());
        table->init(false, &console, &server->tableHost());
        server->setCasterTable(table);
        factory.reset(new StreamSlotFactory(*server));
        server->setSlotFactory(factory.data());
        clock.advanceMs(upMs);
    }
    ~Rig()
    {
        // The server goes first because it was handed a bare pointer to the factory, and the clock
        // stays installed until both are gone.
        server.reset();
        factory.reset();
        Clock::setInstance(nullptr);
    }

    // A relay slot made as the loader makes one, from its group's values.
    relayBaseStation *makeRelay(const QString &detail, const QVariantMap &extra = {})
    {
        QVariantMap values;
        for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Relay, 0))
            values.insert(QLatin1String(k.key), k.value);
        // insert() replaces an existing value, so the detail overrides the default and an entry in
        // extra overrides both.
        values.insert(QStringLiteral("mountPtDetail"), detail);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        auto *slot = static_cast<relayBaseStation *>(factory->createSlot(MountPtType::Relay, 0, 7, values));
        // The server becomes the parent and deletes the slot with itself; callers must not delete
        // it or use it after the Rig is gone.
        slot->setParent(server.data());
        server->slotKeeper().slotRegistry()->append(slot);
        return slot;
    }

    QList<relayBaseStation *> relays()
    {
        QList<relayBaseStation *> out;
        for (StreamSlot *s : server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay))
            out << static_cast<relayBaseStation *>(s);
        return out;
    }
};

} // namespace relaytest
