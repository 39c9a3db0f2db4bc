// The caster table: the registry of the streams the caster offers now (each
// listed under a unique alias), their caster entries with placeholders until
// real values arrive, the sourcetable replies in NTRIP 1, NTRIP 2, HTML and
// JSON forms cached per listener, the NEAR pool support and the list of prior
// mount points.
//
// One instance, owned by the caster server. Everything runs on the GUI
// thread's event loop and none of it runs the event loop itself. The registry
// holds guarded pointers: each MountPt belongs to its stream object, and one
// destroyed without being removed simply drops out of the table.
#pragma once

#include "caster/castertableset.h"
#include "model/llh.h"
#include "model/mountptposition.h"
#include "caster/priormountptlist.h"
#include "streams/streamtable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

class AccountSwitches;
class CasterTableHost;
class Console;
class IpLocations;
class MountPt;
class NearestView;
class ProcessStreamView;
class RemoteTableLookup;

class CasterTableManagement : public QObject, public StreamTable
{
    Q_OBJECT
public:
    static constexpr int kTableSetCount = 8;
    // While entries are pending, a served table is rebuilt at most this often.
    static constexpr qint64 kPendingRebuildMs = 5000;
    static constexpr int kPriorListCap = 2000;
    static constexpr int kPriorPurgeExamineLimit = 10000;
    static constexpr qint64 kDefaultPriorStaleSecs = 259200;
    // A stream must have been up this long to join a NEAR pool.
    static constexpr qint64 kNearReadyUpTimeMs = 90000;
    static constexpr qint64 kNearReadyMessages = 100;
    // The effective distance of a current base that has stopped (before weighting).
    static constexpr double kStoppedBaseDistance = 1000010000.0;

    explicit CasterTableManagement(QObject *parent = nullptr);
    ~CasterTableManagement() override;

    // Set-up ------------------------------------------------------------------
    void init(bool verbose, Console *console, CasterTableHost *host);
    CasterTableHost *host() const { return m_host; }
    // The neighbouring services; each may be absent (null): then anonymous
    // access counts as not allowed, no IP has a location, and remote look-ups fail.
    void setAccountSwitches(const AccountSwitches *switches) { m_accounts = switches; }
    void setIpLocations(IpLocations *locations) { m_ipLocations = locations; }
    void setRemoteTables(RemoteTableLookup *reader) { m_reader = reader; }
    void setVerbose(bool on) { m_verbose = on; }
    void setVerboseAdds(bool on) { m_verboseAdds = on; }
    void setVerboseRemovals(bool on) { m_verboseRemovals = on; }
    bool isTableChanged() const { return m_tableChanged; }
    void setTableChanged(bool on) override { m_tableChanged = on; }
    // Operator HTML for the browser page, trusted and shown as it is.
    void setUserCasterHtml(const QString &html) { m_userCasterHtml = html; }

    // Registry ----------------------------------------------------------------
    bool AddUniqueMountPt(MountPt *mp);
    // Removes exactly the given record.
    bool removeMountPt2(MountPt *mp);
    bool removeMountPtByIndex(int index);
    bool removeMountPtByStr(const QString &name);
    bool removeMountPtFromSameIP(MountPt *mp);

    int indexOfMountPt(const QString &name, bool byAlias, bool byVName) const;
    MountPt *findMountPt(const QString &name, bool byAlias) const override;
    bool containsMountPt(const QString &name, bool byAlias) const;
    bool hasNameIgnoringCase(const QString &name) const;
    bool hasSameTypeAndName(const MountPt *mp) const;
    MountPt *mountPtAt(int index) const;
    int mountPtCount() const;
    QList<MountPt *> mountPtList() const;
    QList<MountPt *> mountPtListCopy() const { return mountPtList(); }
    int hiddenMountPtCount() const;
    QStringList mountPtNames(int mode, bool sorted);

    void setMountPtPosition(const QString &name, const MountPtPosition &pos);
    void setMountPtStrLine(const QString &name, const QString &line);
    void setAuthenticationAll(bool required);

    bool isConsoleFilteredAt(int index) const;
    void toggleConsoleFilter(int index);
    int setConsoleFilterAll(bool on);

    // Sourcetable replies (index: table set = listener number 0..7) -----------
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
    bool isListedInTableSet(const MountPt *mp, int index) const;
    void invalidateTables() override;
    void setPendingEntries(bool on) { m_pendingEntries = on; }
    bool hasPendingEntries() const { return m_pendingEntries; }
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

    // JSON and HTML forms ---------------------------------------------------------
    QByteArray htmlTablePage(int index);
    QByteArray jsonTable(int index);
    QByteArray jsonTableWithHelp(int index);
    static QJsonObject strLineJson(const QString &line);
    QByteArray bannedIpPage(const QString &ip, int count);

    // Reports ------------------------------------------------------------------------
    int priorStreamsHtml(QString *out, bool withoutCommands);
    qint64 memoryReport(QString *out, bool log);

    // Caster entries -------------------------------------------------------------------
    void fillEntryFromTemplate(MountPt *mp);
    void fillEntryWithoutPosition(MountPt *mp);
    void ResolvePendingCasterEntries();
    bool fillLocationFromIp();

    // NEAR pool support --------------------------------------------------------------
    bool offerToNearPool(MountPt *entry, NearestView *near);
    void refreshNearPool(NearestView *near);
    bool chooseNearBase(MountPt *rover, double *current, double *best, double *weight, double *offset);
    bool evaluateNearBases(NearestView *near, MountPt *rover, double *current, double *best, int *bestIndex);
    // Metres; -1 when no distance can be measured.
    double distanceToMountPt(const LLH &pos, const QString &name);
    bool isActiveNearMountPt(const QString &name) const;
    QString nearPoolSummary() const;
    QString ReportDistances(const LLH &pos) const;

    // Prior mount points ---------------------------------------------------------------
    void recordPriorMountPt(const QString &name);
    bool isPriorMountPt(const QString &name) const;
    bool priorMountPtTimes(const QString &name, QDateTime *first, QDateTime *last) const;
    int priorMountPtCount() const { return m_prior.size(); }
    void purgeStalePriorMountPts(qint64 maxAgeMs, bool verbose);
    QStringList priorNotListed(bool withoutCommands) const;
    QString priorTableRows(const QStringList *entries) const;
    void priorEntryTexts(QStringList *entries) const;

    // The fixed STR lines of a table that lists nothing.
    static const QString &noContentStrOpen();
    static const QString &noContentStrClosed();

private:
    struct BuiltTable
    {
        QByteArray body;
        int listed = 0;
    };

    void log(int level, const QString &text, bool plain = false) const;
    QList<MountPt *> entries() const;
    void purgeDestroyed();
    void registryChanged();
    CasterTableSet &tableSet(int index);
    const CasterTableSet *tableSetAt(int index) const;
    QString listenerName(int index) const;
    bool anonymousAllowed() const;
    bool authenticationRequired() const;
    bool isListedName(const QString &name) const;
    QString uniqueCandidate(MountPt *mp, const QString &candidate, int clashIndex);
    bool isNameTaken(const QString &name) const;
    BuiltTable buildTableBody(int index, bool rev2);
    bool servedTableNeedsBuild(bool stale, bool built, qint64 builtMs) const;
    QByteArray serverLine() const;
    QByteArray assembleRev1(const QByteArray &body) const;
    QByteArray assembleRev2(const QByteArray &body) const;
    QByteArray htmlReply(const QString &body) const;
    QString priorTimeText(qint64 secs, bool shortForm) const;
    QString entryText(const QString &priorEntry, bool *ok, QString *name, QString *count, qint64 *last) const;
    ProcessStreamView *streamOf(const MountPt *mp) const;

    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_streamTag;
    CasterTableHost *m_host = nullptr;
    const AccountSwitches *m_accounts = nullptr;
    IpLocations *m_ipLocations = nullptr;
    RemoteTableLookup *m_reader = nullptr;
    bool m_verboseAdds = false;
    bool m_verboseRemovals = false;
    QMutex m_registryMutex;
    QList<QPointer<MountPt>> m_mountPts;
    CasterTableSet m_tableSets[kTableSetCount];
    bool m_tableChanged = true;
    bool m_pendingEntries = false;
    qint64 m_tableRequests = 0;
    qint64 m_headRequests = 0;
    qint64 m_changeToken = 0;
    QString m_fullTemplate;
    QString m_noPositionTemplate;
    QString m_cityTemplate;
    PriorMountPtList m_prior;
    QString m_userCasterHtml;
};
