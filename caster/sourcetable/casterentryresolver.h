// The caster entries (STR lines) of the listed streams: the first entry a
// stream gets from a template, with placeholders until real values arrive,
// and the later resolution of those placeholders from the tables of other
// casters (the stream's own source), from what the stream has analysed and
// from the location of its IP address.
#pragma once

#include <QString>
#include <QtGlobal>

class CasterTableContext;
class MountPt;
class MountPtRegistry;

class CasterEntryResolver
{
public:
    CasterEntryResolver(const CasterTableContext *context, const MountPtRegistry *registry);

    void fillEntryFromTemplate(MountPt *mp);
    void fillEntryWithoutPosition(MountPt *mp);
    void ResolvePendingCasterEntries();
    bool fillLocationFromIp();

    // Some entries still wait for values (placeholders or look-ups).
    void setPendingEntries(bool on) { m_pendingEntries = on; }
    bool hasPendingEntries() const { return m_pendingEntries; }

    // Bytes held by the templates, as the memory report counts them.
    qint64 templateBytes() const;

private:
    const CasterTableContext *m_context;
    const MountPtRegistry *m_registry;
    bool m_pendingEntries = false;
    QString m_fullTemplate;
    QString m_noPositionTemplate;
    QString m_cityTemplate;
};
