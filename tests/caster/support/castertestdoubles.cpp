#include "castertestdoubles.h"

#include "caster/castertablemanagement.h"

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

void TestNearest::pickNearestBase(const MountPt *rover, double *best, int *bestIndex)
{
    double least = 1000000000.0;
    const QList<MountPt *> list = m_table->mountPtList();
    for (int i = 0; i < list.size(); ++i) {
        const MountPt *e = list.at(i);
        const QString name = e->displayName();
        if (!used.contains(name) || name == rover->vName() || e->isNear())
            continue;
        const double d = m_table->distanceToMountPt(rover->llh(true), name);
        if (d < 0)
            continue;
        const double effective = (d - getStationOffset(name)) / getStationWeight(name);
        if (effective < least && effective < maxBaseLine) {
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
