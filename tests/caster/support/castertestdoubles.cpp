/*
 * Wires a caster table to settable doubles and supplies those of their methods that search or
 * compute. The fixture builds a manual clock, a console and the table, then hands the table
 * pointers to its host, switches, IP locations and remote tables. A test enrols records with
 * add(), gives them streams with attachStream() and changes public fields; the doubles read those
 * fields at each call, so a change counts from the next query on. Teardown runs the other way: the
 * table goes before what it points to.
 */
#include "castertestdoubles.h"

#include "caster/sourcetable/castertablemanagement.h"

TestNearest::TestNearest(CasterTableManagement *table)
    : m_table(table)
{
    record.setType(MountPtType::Near);
    record.setName(QStringLiteral("NEAR"));
}

bool TestNearest::isSuitableBase(const QString &name, QString *reason)
{
    if (unsuitable.contains(name)) {
        if (reason)
            *reason = QStringLiteral("not in station list");
        return false;
    }
    return true;
}

// Writes *best and *bestIndex only when a candidate is found; otherwise the caller's values stay.
// The index refers to mountPtList() as it stands during this call.
void TestNearest::pickNearestBase(const MountPt *rover, double *best, int *bestIndex, const NearBaseFilter &mayServe)
{
    double least = 1000000000.0;
    const QList<MountPt *> list = m_table->mountPtList();
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        const QString name = e->displayName();
        // The base the rover already has is left out, as are NEAR records, which are no real
        // stations. An empty filter admits every name.
        if (!used.contains(name) || name == rover->vName() || e->isNear() || (mayServe && !mayServe(name)))
            continue;
        const double d = m_table->distanceToMountPt(rover->llh(true), name);
        // A negative distance has to go, or it would win as the least. The limit applies to the
        // plain distance, before offset and weight, and a base exactly at it still counts.
        if (d < 0 || d > maxBaseLine)
            continue;
        // With distance 12000, offset 2000 and weight 2 the result is 5000, which beats a plain
        // base at 6000. On a tie the earlier record stays.
        const double effective = (d - getStationOffset(name)) / getStationWeight(name);
        if (effective < least) {
            least = effective;
            *best = effective;
            *bestIndex = i;
        }
    }
}

NearestView *TestHost::nearStreamByName(const QString &name) const
{
    for (NearestView *n : nears) {
        if (n->nearMountPt()->name() == name)
            return n;
    }
    return nullptr;
}

bool TestIpLocations::getIPLocation(const QString &ip, QString *city, QString *state, QString *country)
{
    if (!records.contains(ip))
        return false;
    const Record r = records.value(ip);
    *city = r.city;
    *state = r.state;
    *country = r.country;
    return true;
}

// Counts the lookup before any exit, so failed ones count too. *line is written only when Found is
// returned.
int TestRemoteTables::GetMountPtEntry(QString *line, MountPt *mp)
{
    ++lookups;
    if (!loaded)
        return NotLoadedYet;
    if (!lines.contains(mp->name()))
        return -1;
    *line = lines.value(mp->name());
    return Found;
}

MountPt *makeMountPt(QObject *parent, int type, int slot, const QString &name, const QString &strLine)
{
    auto *mp = new MountPt(parent);
    mp->reset(true);
    mp->setType(type);
    mp->setSlotIndex(slot);
    mp->setName(name);
    if (!strLine.isEmpty()) {
        mp->setStrLine(strLine, true);
        mp->setStrLine(strLine, false);
    }
    return mp;
}

#include "foundation/clock.h"
#include "foundation/console.h"

CasterTableFixture::CasterTableFixture()
    : clock(new ManualClock(QDateTime(QDate(2026, 12, 10), QTime(3, 0, 37), Qt::UTC))),
      console(new Console),
      table(new CasterTableManagement)
{
    // Installed before init(), so the table's setup already finds the manual clock.
    Clock::setInstance(clock);
    table->init(false, console, &host);
    table->setAccountSwitches(&accounts);
    table->setIpLocations(&ipLocations);
    table->setRemoteTables(&remote);
}

CasterTableFixture::~CasterTableFixture()
{
    // The table goes first, while the streams, console and clock still exist. The clock is
    // uninstalled before it is deleted, so the global pointer never dangles.
    delete table;
    qDeleteAll(m_streams);
    delete console;
    Clock::setInstance(nullptr);
    delete clock;
}

MountPt *CasterTableFixture::add(int type, int slot, const QString &name, const QString &strLine)
{
    MountPt *mp = makeMountPt(&owner, type, slot, name, strLine);
    return table->AddUniqueMountPt(mp) ? mp : nullptr;
}

TestStream *CasterTableFixture::attachStream(MountPt *mp)
{
    auto *stream = new TestStream;
    stream->mountPt = mp;
    // Attaching a second stream to the same record replaces this entry; the first stream stays in
    // m_streams and is freed with the fixture.
    host.streams.insert(mp, stream);
    m_streams.append(stream);
    return stream;
}

QStringList CasterTableFixture::consoleTexts() const
{
    QStringList out;
    for (const ConsoleEntry &e : console->snapshot())
        out.append(e.text);
    return out;
}
