// The caster table as a stream sees it: the entries it fills from what it
// has analysed, and the note that the served tables must be built again.
// The caster table management implements it; a stream without a server has
// none.
#pragma once

class MountPt;
class QString;

class StreamCasterTable
{
public:
    virtual ~StreamCasterTable() = default;
    // The listed entry of that name (or, with byAlias, of that alias); null
    // when none.
    virtual MountPt *findMountPt(const QString &name, bool byAlias) const = 0;
    // Marks the table as changed, so that it is saved.
    virtual void setTableChanged(bool on) = 0;
    // The served tables are built afresh at the next request.
    virtual void invalidateTables() = 0;
};
