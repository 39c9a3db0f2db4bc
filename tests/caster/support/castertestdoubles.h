// Small stand-ins for the services around the caster table: the server's
// settings and listeners, stream processors, NEAR mount points, the account
// switches, IP locations and remote tables. Each holds plain fields a test sets.
#pragma once

#include "caster/server/accountswitches.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/server/iplocations.h"
#include "model/mountpt.h"
#include "caster/sources/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/sourcetable/remotetablelookup.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

class CasterTableManagement;

// The defaults describe a healthy stream: flowing, parsing, decoding and up for 100 seconds. A
// test spoils a single field to get one fault, for example stale = true while flowing stays true,
// since no field follows from another.
class TestStream : public ProcessStreamView
{
public:
    // Set by attachStream() and not owned; the record belongs to whoever made it.
    MountPt *mountPt = nullptr;
    bool flowing = true;
    bool stale = false;
    qint64 upTimeMs = 100000;
    bool parsing = true;
    qint64 msgsDecoded = 1000;
    bool rtcm3 = false;
    bool hasDecoder = true;
    double ecef[3] = {0, 0, 0};
    // Independent of ecef: with the defaults stationEcef() succeeds and gives 0, 0, 0 while
    // isStationLocated() says false.
    bool located = false;
    bool filtering = false;
    // Goes up by one at each addSubscriber(), so a test can check how often the table subscribed.
    int subscribers = 0;

    MountPt *getMountPt() const override { return mountPt; }
    bool isFlowing() const override { return flowing; }
    bool isStale() const override { return stale; }
    qint64 getUpTimeMs() const override { return upTimeMs; }
    bool isParsing() const override { return parsing; }
    qint64 getMsgsDecoded() const override { return msgsDecoded; }
    bool isRtcm3() const override { return rtcm3; }
    bool isStationLocated() const override { return located; }
    bool isFiltering() const override { return filtering; }
    void addSubscriber() override { ++subscribers; }
    // Without a decoder it returns false and leaves out as it was.
    bool stationEcef(double out[3]) const override
    {
        if (!hasDecoder)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = ecef[i];
        return true;
    }
};

// A NEAR mount point whose pick follows the rule the real one uses: the least
// (distance - offset) / weight over listed, flowing USED members other than
// the rover's current base, below the maximum baseline.
class TestNearest : public NearestView
{
public:
    // Keeps the table pointer for pickNearestBase(), so the table must be alive whenever that is
    // called. The NEAR record itself is not enrolled in the table here.
    explicit TestNearest(CasterTableManagement *table);
    // Held by value: nearMountPt() is never null, and its pointer is good as long as this object
    // lives.
    MountPt record;
    bool active = true;
    // The two pools know nothing of each other. Adding a name to one does not take it out of the
    // other, so moving a base needs both calls, and a name may sit in both.
    QSet<QString> used;
    QSet<QString> notUsed;
    bool useParse = false;
    bool verboseReports = true;
    // Names that isSuitableBase() refuses, whichever pool they are in; pickNearestBase() does not
    // consult this set.
    QSet<QString> unsuitable;
    // Divides the distance, so a larger weight makes a base look nearer: 30000 at weight 3 counts
    // as 10000. Names without an entry get weight 1 and offset 0, which leaves the distance as it
    // is.
    QHash<QString, double> weights;
    QHash<QString, double> offsets;
    // Only reported. pickNearestBase() does not apply it, so the choice between the current base
    // and the new one is left to the caller.
    double hysteresis = 1000;
    double maxBaseLine = 250000;
    // Also only reported; the region plays no part in the pick made here.
    bool useRegion = false;
    double regionRadius = 0;

    const MountPt *nearMountPt() const override { return &record; }
    bool isActive() const override { return active; }
    bool isInUsedPool(const QString &name) const override { return used.contains(name); }
    bool isInNotUsedPool(const QString &name) const override { return notUsed.contains(name); }
    void addToUsedPool(const QString &name) override { used.insert(name); }
    void addToNotUsedPool(const QString &name) override { notUsed.insert(name); }
    void removeFromUsedPool(const QString &name) override { used.remove(name); }
    int getUsedPoolCount() const override { return used.size(); }
    int getNotUsedPoolCount() const override { return notUsed.size(); }
    bool getUseParse() const override { return useParse; }
    bool getVerboseReports() const override { return verboseReports; }
    bool isSuitableBase(const QString &name, QString *reason) override;
    double getStationWeight(const QString &name) const override { return weights.value(name, 1.0); }
    double getStationOffset(const QString &name) const override { return offsets.value(name, 0.0); }
    double getHysteresis() const override { return hysteresis; }
    double getMaxBaseLine() const override { return maxBaseLine; }
    bool getUseRegion() const override { return useRegion; }
    double getRegionRadius() const override { return regionRadius; }
    void pickNearestBase(const MountPt *rover, double *best, int *bestIndex, const NearBaseFilter &mayServe) override;

private:
    CasterTableManagement *m_table;
};

// Answers the table's questions about the server from plain fields. Nothing is checked or derived
// between them: hostPort, for example, does not change when advertised does.
class TestHost : public CasterTableHost
{
public:
    bool acceptAll = false;
    bool truncate = false;
    bool noNet = false;
    QString network = QStringLiteral("VESK");
    QString opName = QStringLiteral("Test Operator");
    QString opWeb = QStringLiteral("https://operator.example");
    QString opEmail = QStringLiteral("ops@operator.example");
    QString opPhone = QStringLiteral("+1 555 0100");
    QString home = QStringLiteral("CHE");
    bool tableFormats = false;
    QString hostPort = QStringLiteral("caster.example:2101");
    QString advertised = QStringLiteral("caster.example");
    QString advertisedPort = QStringLiteral("2101");
    int publicMode = 0;
    // Kept apart from runningMs, both one hour by default, so that a test can make a listener
    // younger than the server.
    qint64 upTimeMs = 3600000;
    qint64 runningMs = 3600000;
    // Keyed by the record's address, not its name, so two records of the same name keep separate
    // streams. A record without an entry gives a null stream.
    QHash<const MountPt *, TestStream *> streams;
    // Not owned; a test must keep its NEAR doubles alive while the table can ask for them.
    QList<NearestView *> nears;
    // Display names in call order, repeats included. The double only notes that a check was asked
    // for and performs none.
    QStringList conflictChecks;

    bool acceptAllNMEA() const override { return acceptAll; }
    bool truncateCasterTables() const override { return truncate; }
    bool supressNET() const override { return noNet; }
    QString networkId() const override { return network; }
    QString operatorName() const override { return opName; }
    QString operatorWebPage() const override { return opWeb; }
    QString operatorEmail() const override { return opEmail; }
    QString operatorPhone() const override { return opPhone; }
    QString homeCountry() const override { return home; }
    bool useTableFormats() const override { return tableFormats; }
    // The index shows in the result, so a test can tell listeners apart: index 2 gives a last
    // octet of 3 and, from casterPort(), port 2103. The second argument is ignored.
    QString casterAddress(int index, int) const override { return QStringLiteral("10.0.0.%1").arg(index + 1); }
    quint16 casterPort(int index, int) const override { return quint16(2101 + index); }
    QString advertisedHost(int) const override { return advertised; }
    QString advertisedPortText(int) const override { return advertisedPort; }
    QString casterHostPort(int) const override { return hostPort; }
    int listenerPublicMode(int) const override { return publicMode; }
    // The public address, name and port also follow the index but differ from the local ones, so a
    // table line that used the wrong kind is noticed. Index 0 gives port 2200 here and 2101
    // locally.
    QString listenerPublicIp(int index) const override { return QStringLiteral("203.0.113.%1").arg(index + 1); }
    QString listenerPublicDns(int index) const override { return QStringLiteral("l%1.caster.example").arg(index); }
    QString listenerPublicPort(int index) const override { return QString::number(2200 + index); }
    qint64 casterUpTimeMs(int) const override { return upTimeMs; }
    qint64 serverRunningMs() const override { return runningMs; }
    ProcessStreamView *findProcessStream(const MountPt *mp) const override { return streams.value(mp); }
    NearestView *nearStreamByName(const QString &name) const override;
    QList<NearestView *> nearStreams() const override { return nears; }
    // A null record gives an empty text. The name is escaped because the text may be shown as
    // HTML.
    QString mountPtDebugText(const MountPt *mp) const override
    {
        return mp ? QStringLiteral("MountPt %1").arg(mp->displayName().toHtmlEscaped()) : QString();
    }
    void checkInactiveNameConflict(const MountPt *mp) override { conflictChecks.append(mp->displayName()); }
};

class TestSwitches : public AccountSwitches
{
public:
    bool anonymous = false;
    bool emailRequired = false;
    bool isAnonymousAllowed() const override { return anonymous; }
    bool isEmailRequiredForAnonymous() const override { return emailRequired; }
};

class TestIpLocations : public IpLocations
{
public:
    struct Record
    {
        QString city, state, country;
    };
    // Looked up by the exact address text; another spelling of the same address is unknown.
    QHash<QString, Record> records;
    bool getIPLocation(const QString &ip, QString *city, QString *state, QString *country) override;
    bool hasIPLocation(const QString &ip) const override { return records.contains(ip); }
    // An unknown address gives the placeholder "XXX", unlike getIPLocation(), which returns false
    // and leaves its outputs alone.
    QString getIPCountryCode(const QString &ip) const override
    {
        return records.contains(ip) ? records.value(ip).country : QStringLiteral("XXX");
    }
};

class TestRemoteTables : public RemoteTableLookup
{
public:
    QHash<QString, QString> lines; // by mount point name
    // While false, GetMountPtEntry() answers NotLoadedYet even for names present in lines; once
    // true, a missing name gives -1. A test can so tell "ask again later" from "not there".
    bool loaded = true;
    // Lets a test see whether the table asked again or made do with an earlier answer.
    int lookups = 0;
    int GetMountPtEntry(QString *line, MountPt *mp) override;
};

// Makes a mount point of a kind with its own STR line (none when empty).
MountPt *makeMountPt(QObject *parent, int type, int slot, const QString &name, const QString &strLine = QString());

class Console;
class ManualClock;

// A caster table wired to the stand-ins above, on a manual clock that reads
// Thu, 10 Dec 2026 03:00:37 GMT. Streams and records made here live as long
// as the fixture.
class CasterTableFixture
{
public:
    CasterTableFixture();
    ~CasterTableFixture();

    // Enrols a new record; null when the table refused it.
    MountPt *add(int type, int slot, const QString &name, const QString &strLine = QString());
    // Gives a record a stream processor.
    TestStream *attachStream(MountPt *mp);
    QStringList consoleTexts() const;

    // The fixture owns clock, console and table, and its destructor frees them; a test must not
    // delete them.
    ManualClock *clock;
    Console *console;
    TestHost host;
    TestSwitches accounts;
    TestIpLocations ipLocations;
    TestRemoteTables remote;
    CasterTableManagement *table;
    // Parent of the records made by add(), refused ones included. As a member it is destroyed
    // after the destructor's body, so the records outlive the table that lists them.
    QObject owner;

private:
    // Owns the streams, while host.streams only finds them; removing an entry there does not free
    // a stream.
    QList<TestStream *> m_streams;
};
