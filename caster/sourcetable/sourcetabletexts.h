// The sourcetable replies in their NTRIP 1 and NTRIP 2 forms, one cached set
// per listener (table set = listener number 0..7): the bodies are built from
// the registry when stale and served with a fresh header on every request.
// Also the NET line, the HEAD reply and the per-listener counters.
#pragma once

#include "caster/sourcetable/castertableset.h"

#include <QByteArray>
#include <QStringList>

class CasterEntryResolver;
class CasterTableContext;
class MountPt;
class MountPtRegistry;

class SourcetableTexts
{
public:
    static constexpr int kTableSetCount = 8;
    // While entries are pending, a served table is rebuilt at most this often.
    static constexpr qint64 kPendingRebuildMs = 5000;

    SourcetableTexts(const CasterTableContext *context, const MountPtRegistry *registry,
                     CasterEntryResolver *resolver);

    void buildRev1Table(int index);
    void buildRev2Table(int index);
    // The whole reply as the bytes to write: header with the date of the
    // request and the exact Content-Length, then the cached body.
    QByteArray rev1TableText(int index);
    QByteArray rev2TableText(int index);
    // The cached Rev1 body, built first when stale or pending; counts nothing.
    QByteArray rev1TableRawText(int index);
    QByteArray headReplyText(int index);
    QByteArray headReplyHeader(int index);
    QString netLine(const QStringList &lines, int index);
    QString fillNetLine(const QString &networkId, const QString &operatorName, const QString &authentication,
                        const QString &fee, const QString &webUrl, const QString &casterUrl,
                        const QString &contact, const QString &misc);
    static QString feeSummary(const QStringList &lines);
    static bool isListedInTableSet(const MountPt *mp, int index);
    void invalidateTables();
    bool isRev1Stale(int index) const;
    bool isRev2Stale(int index) const;
    qint64 msecsSinceRev1Build(int index) const;
    qint64 msecsSinceRev2Build(int index) const;
    void countListenerConnection(int index);
    QString listenerConnectionsText(int index) const;
    // listedCount of the set; with index -1 the registry change token, a
    // counter raised by every enrolment and removal.
    qint64 listedEntryCount(int index) const;
    qint64 tableRequestCount() const { return m_tableRequests; }
    qint64 headRequestCount() const { return m_headRequests; }

    // The "Server:" line of every reply.
    static QByteArray serverLine();
    // The fixed STR lines of a table that lists nothing.
    static const QString &noContentStrOpen();
    static const QString &noContentStrClosed();
    // Bytes held by the first listener's cached bodies, as the memory report counts them.
    qint64 cachedBytes() const;

private:
    struct BuiltTable
    {
        QByteArray body;
        int listed = 0;
    };

    CasterTableSet &tableSet(int index);
    const CasterTableSet *tableSetAt(int index) const;
    BuiltTable buildTableBody(int index, bool rev2);
    bool servedTableNeedsBuild(bool stale, bool built, qint64 builtMs) const;
    QByteArray assembleRev1(const QByteArray &body) const;
    QByteArray assembleRev2(const QByteArray &body) const;

    const CasterTableContext *m_context;
    const MountPtRegistry *m_registry;
    CasterEntryResolver *m_resolver;
    CasterTableSet m_tableSets[kTableSetCount];
    qint64 m_tableRequests = 0;
    qint64 m_headRequests = 0;
};
