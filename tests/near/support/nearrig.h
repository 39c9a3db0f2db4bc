// A caster core for the NEAR windows: a real server and caster table on a
// manual clock, NEAR streams as the program lists them, and bases with real
// processors fed RTKLIB-encoded RTCM 3.
#pragma once

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearest.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "support/stationfeed.h"

#include <QScopedPointer>

namespace nearrig {

// A base as a relay slot with a real processor.
class StreamedBase : public QObject, public StreamSlot
{
public:
    MountPt record;
    ProcessStream *stream = nullptr;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Relay; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return stream; }
};

struct Rig
{
    ManualClock clock;
    Console console;
    QScopedPointer<TheServer> server;
    CasterTableManagement *table = nullptr;

    Rig()
    {
        Clock::setInstance(&clock);
        server.reset(new TheServer(nullptr, false, &console));
        server->setDataFilePath(DataFolder::path() + QLatin1Char('/'));
        table = new CasterTableManagement(server.data());
        table->init(false, &console, &server->tableHost());
        server->setCasterTable(table);
        server->setStreams(server->slotKeeper().slotRegistry());
    }
    ~Rig()
    {
        server.reset();
        Clock::setInstance(nullptr);
    }

    StreamSlotRegistry *registry() { return server->slotKeeper().slotRegistry(); }

    // A base that has sent `seconds` of its station's frames (MT1005, 1004, 1012).
    StreamedBase *base(const QString &name, int seconds = 40)
    {
        auto *b = new StreamedBase;
        b->setParent(server.data());
        b->record.setType(MountPtType::Relay);
        b->record.setName(name);
        b->record.setStrLine(
            QStringLiteral("STR;%1;X;RTCM 3.2;1005(1);2;GPS;VESK;CHE;47.00;8.00;0;0;g;none;B;N;0;none").arg(name), true);
        b->record.setPosition(true, 47.0, 8.0, 400, 0);
        b->stream = new ProcessStream(b, MountPtType::Relay);
        b->stream->init(false, &console, &server->streamHost(), &b->record);
        b->stream->setParsing(true, true, true, false);
        registry()->append(b);
        table->AddUniqueMountPt(&b->record);
        StationFeed feed(7, 47.0, 8.0, 8);
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1000);
            b->stream->processData(feed.second(i));
        }
        return b;
    }

    // A NEAR stream listed as the start-up reader lists it, with its base number.
    Nearest *near(const QString &name, bool verbose = false)
    {
        auto *n = new Nearest(server.data());
        const int index = registry()->count(StreamSlotRegistry::Near);
        n->setUp(verbose, &console, index, 0, server.data(), NearRtcm3, name, 2000);
        n->setActive(true);
        registry()->append(n);
        return n;
    }

    int entriesContaining(const QString &text, int level = -1) const
    {
        int n = 0;
        for (const ConsoleEntry &e : console.snapshot())
            n += e.text.contains(text) && (level < 0 || e.level == level) ? 1 : 0;
        return n;
    }
};

} // namespace nearrig
