// The caster table: the streams the caster offers now and everything served
// from them. It owns the parts that do the work, each with one job:
//   - MountPtRegistry: the listed records, each under a unique alias;
//   - CasterEntryResolver: their caster entries, with placeholders until real
//     values arrive (from other casters' tables, the streams, IP locations);
//   - SourcetableTexts, SourcetableJson, CasterTablePages: the replies in the
//     NTRIP 1, NTRIP 2, JSON and HTML forms;
//   - NearPoolSupport: what NEAR mount points ask of the table;
//   - PriorMountPts: the mount points seen since start-up.
// This class enrols and removes records (which touches several parts at once),
// keeps the "changed" state, and answers the callers under the names they
// have always used.
//
// One instance, owned by the caster server. Everything runs on the GUI
// thread's event loop and none of it runs the event loop itself.
#pragma once

#include "caster/sourcetable/casterentryresolver.h"
#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablepages.h"
#include "caster/slots/mountptregistry.h"
#include "caster/sources/nearpoolsupport.h"
#include "caster/slots/priormountpts.h"
#include "caster/sourcetable/sourcetablejson.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "model/llh.h"
#include "model/mountptposition.h"
#include "streams/streamcastertable.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

class AccountSwitches;
class CasterTableHost;
class Console;
class IpLocations;
class MountPt;
class NearestView;
class RemoteTableLookup;

// Streams see this class only through StreamCasterTable, whose findMountPt(), setTableChanged()
// and invalidateTables() are overridden here. QObject has to stay the first base, as Qt's
// meta-object compiler requires. Two states are kept apart: m_tableChanged tells callers that the
// table differs, while the stale marks in SourcetableTexts decide about the built replies. Setting
// one does not set the other.
class CasterTableManagement : public QObject, public StreamCasterTable
{
    Q_OBJECT
public:
    // The limits of the parts are repeated under this class's name, so callers need not know which
    // part owns them; change a value in the part, not here.
    static constexpr int kTableSetCount = SourcetableTexts::kTableSetCount;
    static constexpr qint64 kPendingRebuildMs = SourcetableTexts::kPendingRebuildMs;
    static constexpr int kPriorListCap = PriorMountPts::kPriorListCap;
    static constexpr int kPriorPurgeExamineLimit = PriorMountPts::kPriorPurgeExamineLimit;
    // This is in seconds (3 days of 86400), whereas purgeStalePriorMountPts() takes milliseconds:
    // multiply by 1000, giving 259200000.
    static constexpr qint64 kDefaultPriorStaleSecs = 259200;
    static constexpr qint64 kNearReadyUpTimeMs = NearPoolSupport::kNearReadyUpTimeMs;
    static constexpr qint64 kNearReadyMessages = NearPoolSupport::kNearReadyMessages;
    static constexpr double kStoppedBaseDistance = NearPoolSupport::kStoppedBaseDistance;

    explicit CasterTableManagement(QObject *parent = nullptr);
    ~CasterTableManagement() override;

    // The parts ----------------------------------------------------------------
    MountPtRegistry &registry() { return m_registry; }
    // The const forms let a caller holding a const table read a part without being able to alter
    // it.
    const MountPtRegistry &registry() const { return m_registry; }
    CasterEntryResolver &casterEntries() { return m_resolver; }
    SourcetableTexts &texts() { return m_texts; }
    const SourcetableTexts &texts() const { return m_texts; }
    const SourcetableJson &json() const { return m_json; }
    CasterTablePages &pages() { return m_pages; }
    NearPoolSupport &nearPool() { return m_nearPool; }
    const NearPoolSupport &nearPool() const { return m_nearPool; }
    PriorMountPts &priorMountPts() { return m_prior; }
    const PriorMountPts &priorMountPts() const { return m_prior; }

    // Set-up ------------------------------------------------------------------
    void init(bool verbose, Console *console, CasterTableHost *host) { m_context.init(verbose, console, host); }
    CasterTableHost *host() const { return m_context.host(); }
    // Stores the pointer and nothing more: entries already listed keep their authentication field
    // until setAuthenticationAll() is called. The object is not owned and must stay alive while it
    // is set.
    void setAccountSwitches(const AccountSwitches *switches) { m_context.setAccountSwitches(switches); }
    void setIpLocations(IpLocations *locations) { m_context.setIpLocations(locations); }
    IpLocations *ipLocations() const { return m_context.ipLocations(); }
    void setRemoteTables(RemoteTableLookup *reader) { m_context.setRemoteTables(reader); }
    RemoteTableLookup *remoteTables() const { return m_context.remoteTables(); }
    // init() sets this switch again from its own argument, so a value set earlier is lost; the two
    // switches below are not touched by it.
    void setVerbose(bool on) { m_context.setVerbose(on); }
    void setVerboseAdds(bool on) { m_context.setVerboseAdds(on); }
    void setVerboseRemovals(bool on) { m_context.setVerboseRemovals(on); }
    // The methods of this class only ever raise the flag. Whoever has dealt with the change lowers
    // it through setTableChanged(false).
    bool isTableChanged() const { return m_tableChanged; }
    void setTableChanged(bool on) override { m_tableChanged = on; }
    void setUserCasterHtml(const QString &html) { m_pages.setUserCasterHtml(html); }

    // Enrolment and removal ---------------------------------------------------
    bool AddUniqueMountPt(MountPt *mp);
    // Removes exactly the given record.
    bool removeMountPt2(MountPt *mp);
    // The index is a position in mountPtList() at the time of the call. A removal moves the later
    // records down by one, so a loop that removes several should run from the end.
    bool removeMountPtByIndex(int index);
    // Matches the name, not the alias or the virtual name. A renamed duplicate is listed under an
    // alias of its own, so the alias is no substitute here. Returns false when nothing matches.
    bool removeMountPtByStr(const QString &name);
    // Compares by MountPt::isSameIdentity(), so the record passed in need not be listed itself; it
    // serves as the pattern. At most one record goes per call.
    bool removeMountPtFromSameIP(MountPt *mp);

    // Registry ----------------------------------------------------------------
    int indexOfMountPt(const QString &name, bool byAlias, bool byVName) const
    {
        // With both switches false the plain name is compared; byAlias and byVName select the
        // other two names. The result is negative when nothing matches, so test it before using it
        // as an index.
        return m_registry.indexOfMountPt(name, byAlias, byVName);
    }
    MountPt *findMountPt(const QString &name, bool byAlias) const override
    {
        // Gives null when no record matches; callers have to test for it.
        return m_registry.findMountPt(name, byAlias);
    }
    MountPt *mountPtAt(int index) const { return m_registry.mountPtAt(index); }
    int mountPtCount() const { return m_registry.mountPtCount(); }
    // The pointers stay valid only as long as the stream objects do, so do not keep the list
    // across events.
    QList<MountPt *> mountPtList() const { return m_registry.entries(); }
    // Also marks the table changed: the caller is about to show or save it.
    QStringList mountPtNames(int mode, bool sorted);

    // Both setters look the record up by alias and do nothing, without any report, when the name
    // is unknown. The position goes into the record and into its caster entry, so the two agree.
    void setMountPtPosition(const QString &name, const MountPtPosition &pos);
    void setMountPtStrLine(const QString &name, const QString &line);
    void setAuthenticationAll(bool required);

    // The console filter has no part in what is served: switching it neither marks the table
    // changed nor makes a reply stale.
    bool isConsoleFilteredAt(int index) const { return m_registry.isConsoleFilteredAt(index); }
    void toggleConsoleFilter(int index) { m_registry.toggleConsoleFilter(index); }
    int setConsoleFilterAll(bool on) { return m_registry.setConsoleFilterAll(on); }

    // Sourcetable replies (index: table set = listener number 0..7) -----------
    void buildRev1Table(int index) { m_texts.buildRev1Table(index); }
    void buildRev2Table(int index) { m_texts.buildRev2Table(index); }
    QByteArray rev1TableText(int index) { return m_texts.rev1TableText(index); }
    QByteArray rev2TableText(int index) { return m_texts.rev2TableText(index); }
    QByteArray headReplyText(int index) { return m_texts.headReplyText(index); }
    // Affects the built replies only. Code that alters an entry directly has to call
    // setTableChanged(true) as well if callers are to notice.
    void invalidateTables() override { m_texts.invalidateTables(); }
    // One flag stands for the whole table, so lower it only when no listed entry is waiting any
    // more.
    void setPendingEntries(bool on) { m_resolver.setPendingEntries(on); }
    bool hasPendingEntries() const { return m_resolver.hasPendingEntries(); }
    bool isRev1Stale(int index) const { return m_texts.isRev1Stale(index); }
    bool isRev2Stale(int index) const { return m_texts.isRev2Stale(index); }
    qint64 msecsSinceRev1Build(int index) const { return m_texts.msecsSinceRev1Build(index); }
    qint64 msecsSinceRev2Build(int index) const { return m_texts.msecsSinceRev2Build(index); }
    void countListenerConnection(int index) { m_texts.countListenerConnection(index); }
    QString listenerConnectionsText(int index) const { return m_texts.listenerConnectionsText(index); }
    qint64 listedEntryCount(int index) const { return m_texts.listedEntryCount(index); }
    qint64 tableRequestCount() const { return m_texts.tableRequestCount(); }

    // HTML pages --------------------------------------------------------------
    QByteArray htmlTablePage(int index) { return m_pages.htmlTablePage(index); }
    QByteArray bannedIpPage(const QString &ip, const QString &rule, const QDateTime &endsUtc) const
    {
        return m_pages.bannedIpPage(ip, rule, endsUtc);
    }

    // Reports -----------------------------------------------------------------
    qint64 memoryReport(QString *out, bool log);

    // Caster entries ----------------------------------------------------------
    void fillEntryFromTemplate(MountPt *mp) { m_resolver.fillEntryFromTemplate(mp); }

    // NEAR pool support -------------------------------------------------------
    bool chooseNearBase(MountPt *rover, double *current, double *best, double *weight, double *offset,
                        const NearBaseFilter &mayServe = NearBaseFilter())
    {
        return m_nearPool.chooseNearBase(rover, current, best, weight, offset, mayServe);
    }
    double distanceToMountPt(const LLH &pos, const QString &name) { return m_nearPool.distanceToMountPt(pos, name); }
    bool isActiveNearMountPt(const QString &name) const { return m_nearPool.isActiveNearMountPt(name); }
    QString nearPoolSummary() const { return m_nearPool.nearPoolSummary(); }
    QString ReportDistances(const LLH &pos) const { return m_nearPool.ReportDistances(pos); }

    // Prior mount points ------------------------------------------------------
    void recordPriorMountPt(const QString &name) { m_prior.recordPriorMountPt(name); }
    // Names get in at enrolment and again on removal by index or name, so a listed stream is
    // normally a prior one too, and stays known after it has gone.
    bool isPriorMountPt(const QString &name) const { return m_prior.isPriorMountPt(name); }
    void recordMasterPushIn(const QString &name) { m_prior.recordMasterPushIn(name); }
    bool isMasterPushIn(const QString &name) const { return m_prior.isMasterPushIn(name); }
    void recordPushInEnd(const QString &name, const QDateTime &endedUtc) { m_prior.recordPushInEnd(name, endedUtc); }
    QDateTime pushInEnd(const QString &name) const { return m_prior.pushInEnd(name); }
    void recordPushInOwner(const QString &name, const QString &owner) { m_prior.recordPushInOwner(name, owner); }
    QString pushInOwner(const QString &name) const { return m_prior.pushInOwner(name); }
    bool priorMountPtTimes(const QString &name, QDateTime *first, QDateTime *last) const
    {
        return m_prior.priorMountPtTimes(name, first, last);
    }
    // The age is in milliseconds, unlike kDefaultPriorStaleSecs.
    void purgeStalePriorMountPts(qint64 maxAgeMs, bool verbose) { m_prior.purgeStalePriorMountPts(maxAgeMs, verbose); }

private:
    // Every path that adds or removes a record must end here, including the registry's callback
    // for destroyed streams; otherwise the old tables would go on being served as current.
    void registryChanged();

    // The order of these members matters. They are constructed from top to bottom and destroyed in
    // reverse, and each part is given pointers to members above it: the resolver to the context
    // and registry, the texts to the resolver too, the pages to the texts. Keep a new part below
    // whatever it uses.
    CasterTableContext m_context;
    MountPtRegistry m_registry;
    CasterEntryResolver m_resolver;
    SourcetableTexts m_texts;
    SourcetableJson m_json;
    CasterTablePages m_pages;
    NearPoolSupport m_nearPool;
    PriorMountPts m_prior;
    // Starts true, so the first caller to ask treats the table as new even before a stream is
    // enrolled.
    bool m_tableChanged = true;
};
