// The mount points seen since start-up, listed or not, with their connection
// counts and first and last times: kept to a cap, purged when stale (never
// while listed), and reported as the "no longer connected" block of the status
// pages.
#pragma once

#include "caster/slots/priormountptlist.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class CasterTableContext;
class MountPtRegistry;

class PriorMountPts
{
public:
    static constexpr int kPriorListCap = 2000;
    static constexpr int kPriorPurgeExamineLimit = 10000;

    PriorMountPts(const CasterTableContext *context, const MountPtRegistry *registry);

    void recordPriorMountPt(const QString &name);
    bool isPriorMountPt(const QString &name) const;
    // A base pushed in by the master password enrolled the name: it is
    // recorded and marked so, for as long as its entry is kept.
    void recordMasterPushIn(const QString &name);
    // The name was carried by such a base (in this run, or in an earlier
    // one whose record was restored): set up here, down or not.
    bool isMasterPushIn(const QString &name) const;
    // The names such bases carried, each as "NAME#SECS": when it was last
    // live (now for a name listed now), in seconds since the Unix epoch.
    QStringList masterPushInRecords() const;
    // Takes back records of masterPushInRecords() written by an earlier
    // run. A record last live more than `keepSecs` ago is dropped; one whose
    // time does not read keeps its name as if live now (the name stays the
    // operator's). Returns the records that name nothing recordable.
    QStringList restoreMasterPushIns(const QStringList &records, qint64 keepSecs);
    // Called whenever the set of such names or the time one was last live
    // changes (a base enrols or leaves, a name is purged) and at each purge
    // pass, so that a keeper can write the records down.
    void setMasterPushInsChanged(std::function<void()> changed) { m_masterChanged = std::move(changed); }
    // A push-in session that carried the name ended at that time (its
    // stream's "Disconnected" event, the weekly log's line).
    void recordPushInEnd(const QString &name, const QDateTime &endedUtc);
    // When the last push-in session of the name ended in this run; invalid
    // when none did.
    QDateTime pushInEnd(const QString &name) const;
    // The owner of the last push-in stream of the name in this run (its
    // rovers were given that owner's data); empty when none.
    void recordPushInOwner(const QString &name, const QString &owner);
    QString pushInOwner(const QString &name) const;
    bool priorMountPtTimes(const QString &name, QDateTime *first, QDateTime *last) const;
    int priorMountPtCount() const { return m_prior.size(); }
    // Drops the entries not seen for `maxAgeMs` and not listed now; a name
    // a push-in stream carried counts as seen until that stream ended.
    void purgeStalePriorMountPts(qint64 maxAgeMs, bool verbose);
    QStringList priorNotListed(bool withoutCommands) const;
    QString priorTableRows(const QStringList *entries) const;
    void priorEntryTexts(QStringList *entries) const;
    // Appends the HTML block of the prior streams not listed now; returns how many.
    int priorStreamsHtml(QString *out, bool withoutCommands);

    // Bytes held by the entry texts, as the memory report counts them.
    qint64 textBytes() const;

private:
    QString priorTimeText(qint64 secs, bool shortForm) const;
    qint64 lastLiveSecs(const PriorMountPtList::Entry &e) const;
    // Listed names and the names of master-password bases are never
    // dropped to make room.
    bool isKept(const QString &name) const;
    void masterPushInsChanged() const;
    QString entryText(const QString &priorEntry, bool *ok, QString *name, QString *count, qint64 *last) const;

    const CasterTableContext *m_context;
    const MountPtRegistry *m_registry;
    PriorMountPtList m_prior;
    std::function<void()> m_masterChanged;
};
