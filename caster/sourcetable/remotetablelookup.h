// The reader of remote casters' sourcetables, as the caster table asks it for
// the entry of a relayed stream.
#pragma once

#include <QString>
#include <QtGlobal>

class MountPt;

class RemoteTableLookup
{
public:
    // Results of GetMountPtEntry.
    enum { NotLoadedYet = 0, Found = 1 };

    virtual ~RemoteTableLookup() = default;
    // Looks the mount point up in the loaded table of its remote caster (host
    // and port of the record): Found with the line, NotLoadedYet when that
    // table is still being fetched, any other value when the look-up failed.
    virtual int GetMountPtEntry(QString *line, MountPt *mp) = 0;
    // A remote caster that answered a relay joins the known casters (host,
    // port and credentials of the record); false when nothing was added.
    virtual bool addKnownCaster(const MountPt *mp)
    {
        Q_UNUSED(mp)
        return false;
    }
};
