/*
 * Keeps the pool of base streams behind one NEAR mount point and picks from it the base that ranks
 * nearest to a rover. refreshNearStates drives checkPoolState, which has the table's near pool
 * refreshed and then lists or unlists the mount point. Members are held by name in m_used and
 * looked up in the caster table at each use, so a stream that has gone is found missing and not
 * reached through an old pointer. setUp brings the server, on which the table and client lookups
 * depend. Changes to the pool lead to updatePoolCentre, at once or at the end of a pass.
 */
#include "caster/sources/nearest.h"

#include "foundation/admissionvalues.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/connection/casterconnection.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/servercounters.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstreamhost.h"
#include "caster/server/servertablehost.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include "foundation/texthelpers.h"

namespace {

// "RTCM" followed, after dropping "_", "-" and blanks, by the version digit.
bool isRtcmVersion(const QString &field, QChar digit)
{
    if (!field.startsWith(QLatin1String("RTCM"), Qt::CaseInsensitive))
        return false;
    // "RTCM_3.2" leaves "_3.2" here and "3.2" after the removals, which passes for the digit 3. A
    // bare "RTCM" leaves an empty text and passes for no version.
    QString rest = field.mid(4);
    rest.remove(QLatin1Char('_')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    return rest.trimmed().startsWith(digit);
}

// Prefix test without regard to case, so "cmrx" begins with "CMR". Most of the other format tests
// compare the whole field and its case exactly.
bool begins(const QString &field, const char *prefix)
{
    return field.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The format test of a pool type: true when the field passes; a type
// without a test (ANY, unknown values) reports that through *tested.
bool formatPasses(int poolType, const QString &field, bool *tested, QString *reason)
{
    *tested = true;
    // Writes the reason and returns false, so that in "match || fail(...)" the text is set only on
    // a mismatch. The reason pointer must not be null; isSuitableBase checks that before it calls.
    auto fail = [reason](const char *text) {
        *reason = QLatin1String(text);
        return false;
    };
    switch (poolType) {
    case NearRtcm3:
        return isRtcm3Format(field) || fail("Is not the correct message format (RTCM 3)");
    case NearRtcm2:
        return isRtcm2Format(field) || fail("Is not the correct message format (RTCM 2)");
    case NearCmr:
        // The widest CMR test: "CMR+" and "CMRx" begin with "CMR" and pass as well, but "sCMRx"
        // does not. The next two types accept only their own longer prefix, and NearAnyCmr takes
        // all of them.
        return begins(field, "CMR") || fail("Is not the correct message format (CMR)");
    case NearCmrPlus:
        return begins(field, "CMR+") || fail("Is not the correct message format (CMRp)");
    case NearCmrx:
        return begins(field, "CMRx") || fail("Is not the correct message format (CMRx)");
    case NearScmrx:
        return begins(field, "sCMRx") || fail("Is not the correct message format (sCMRx)");
    case NearMben:
        return field == QLatin1String("MBEN") || fail("Is not the correct message format (ASH)");
    case NearJps:
        return field == QLatin1String("JPS") || fail("Is not the correct message format (JAVAD)");
    case NearHemi:
        return field == QLatin1String("HEMI") || fail("Is not the correct message format (HEMI)");
    case NearLeica:
        return field == QLatin1String("Leica4G") || field == QLatin1String("LB2")
            || fail("Is not the correct message format (LEICA)");
    case NearNvs:
        return field == QLatin1String("BINR") || fail("Is not the correct message format (NVS)");
    case NearSbf:
        return field == QLatin1String("SBF") || fail("Is not the correct message format (SEPT)");
    case NearTrimble:
        return field == QLatin1String("R17") || field == QLatin1String("R27")
            || fail("Is not the correct message format (TRIM, R17,R27)");
    case NearR17:
        return field == QLatin1String("R17") || fail("Is not the correct message format (RT17)");
    case NearR27:
        return field == QLatin1String("R27") || fail("Is not the correct message format (RT27)");
    case NearUblox:
        return begins(field, "UBX") || field == QLatin1String("uBlox") || fail("Is not the correct message format (UBLOX)");
    case NearBinex:
        return field == QLatin1String("BINEX") || fail("Is not the correct message format (BINEX)");
    case NearAnyCmr:
        return begins(field, "CMR") || begins(field, "sCMRx") || fail("Is not the correct message format (Any CMR type)");
    // False together with *tested false means that no test exists, not that the field failed. A
    // caller must look at both before it refuses a stream.
    default:
        *tested = false;
        return false;
    }
}

// Unit vector of a latitude and longitude in degrees.
void unitVector(double lat, double lon, double v[3])
{
    // Latitude 0 and longitude 90 give (0, 1, 0). Height plays no part, so each base weighs the
    // same in the pool centre.
    const double la = lat * M_PI / 180.0, lo = lon * M_PI / 180.0;
    v[0] = std::cos(la) * std::cos(lo);
    v[1] = std::cos(la) * std::sin(lo);
    v[2] = std::sin(la);
}

} // namespace

QString nearPoolTypeName(int poolType)
{
    // Indexed by the pool type number, which is also what settingsValues stores, so entries cannot
    // be reordered without changing the meaning of stored settings. The range check below has to
    // grow with the table: 19 entries, 0 to 18.
    static const char *const names[] = {"RTCM 3.x types",
                                        "RTCM 2.x types",
                                        "CMR",
                                        "CMR+",
                                        "CMRx",
                                        "sCMRx",
                                        "Ashtech, (MBEN)",
                                        "Javad, (JPS)",
                                        "Hemisphere, (HEMI)",
                                        "Leica, (LB2, Leica4G)",
                                        "NVS, (NVS)",
                                        "Septentrio, (SBF)",
                                        "Trimble, (R17, R27)",
                                        "Trimble, R17",
                                        "Trimble, R27",
                                        "uBlox, (UBX, uBlox)",
                                        "BINEX",
                                        "ANY type",
                                        "CMR, CMR+, CMRx, sCMRx"};
    return poolType >= 0 && poolType <= 18 ? QString::fromLatin1(names[poolType]) : QStringLiteral("UNKNOWN");
}

bool isRtcm3Format(const QString &formatField)
{
    return isRtcmVersion(formatField, QLatin1Char('3'));
}

bool isRtcm2Format(const QString &formatField)
{
    return isRtcmVersion(formatField, QLatin1Char('2'));
}

// ---------------------------------------------------------------------------
// Construction and set-up

Nearest::Nearest(QObject *parent) : QObject(parent)
{
    // The record gets its identity first, since setDefaults and setActive below already work on
    // it.
    m_mp.setIdentity(MountPtType::Near, 0, -1, 0, QString(), 0, QString(), QStringLiteral("NEAR3"), QString(), QString(),
                     QString(), QString(), QString(), false);
    m_mp.setStrSolution(QStringLiteral("1"), true);
    setDefaults();
    m_state = 3;
    // No server is known yet, so setActive finds no table, and clearPools leaves the client list
    // and the console alone. What remains is two empty pools and the Inactive state.
    setActive(false);
    emptyPools();
    m_created = nowUtc();
}

Nearest::Nearest(const Nearest &other, QObject *parent) : QObject(parent)
{
    // The copy takes over the record and the settings listed here, with the station names, weights
    // and offsets together because they share their indexes. Server, console, processor and pool
    // members are not copied; setUp supplies the first three and a pool refresh the members.
    m_mp.copyFrom(&other.m_mp);
    m_regionStr = other.m_regionStr;
    m_poolType = other.m_poolType;
    m_active = other.m_active;
    m_useRegion = other.m_useRegion;
    m_regionCentre = other.m_regionCentre;
    m_regionRadius = other.m_regionRadius;
    m_maxBaseLine = other.m_maxBaseLine;
    m_maxSpan = other.m_maxSpan;
    m_hysteresis = other.m_hysteresis;
    m_useParse = other.m_useParse;
    m_sendEcef = other.m_sendEcef;
    m_contentTypes = other.m_contentTypes;
    m_minGps = other.m_minGps;
    m_minGlo = other.m_minGlo;
    m_minGal = other.m_minGal;
    m_minCompass = other.m_minCompass;
    m_useStationList = other.m_useStationList;
    m_stationNames = other.m_stationNames;
    m_stationWeights = other.m_stationWeights;
    m_stationOffsets = other.m_stationOffsets;
    m_created = nowUtc();
}

Nearest::~Nearest()
{
    // The stream's clean-up reads this stream's record, a member that is
    // gone before Qt deletes the children.
    delete m_stream;
    m_stream = nullptr;
}

// One table of defaults: the stored keys' defaults serve new streams too.
void Nearest::setDefaults()
{
    // The defaults are gathered in a map under the stored keys and read back with the same
    // conversions that applyStoredValues uses. A key absent from the table would read as 0, or as
    // false for a switch, so the key texts here must match the table letter for letter.
    QVariantMap d;
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Near, 0))
        d.insert(QLatin1String(k.key), k.value);
    m_poolType = d.value(QStringLiteral("poolType")).toInt();
    m_useParse = switchValue(d.value(QStringLiteral("useParse"))).value_or(false);
    m_contentTypes = d.value(QStringLiteral("contentTypes")).toInt();
    m_minGps = d.value(QStringLiteral("minGPS")).toInt();
    m_minGlo = d.value(QStringLiteral("minGLO")).toInt();
    m_minGal = d.value(QStringLiteral("minGAL")).toInt();
    m_minCompass = d.value(QStringLiteral("minCompass")).toInt();
    m_maxBaseLine = d.value(QStringLiteral("maxBaseLine")).toDouble();
    m_hysteresis = d.value(QStringLiteral("hystersis")).toDouble();
    m_regionRadius = d.value(QStringLiteral("regionPtRadius")).toDouble();
    m_useRegion = switchValue(d.value(QStringLiteral("useRegion"))).value_or(false);
    m_maxSpan = d.value(QStringLiteral("maxSpan")).toDouble();
    m_sendEcef = switchValue(d.value(QStringLiteral("sendECEFmsg"))).value_or(false);
    m_verboseRpts = switchValue(d.value(QStringLiteral("verboseRpts"))).value_or(false);
    m_useStationList = switchValue(d.value(QStringLiteral("useStationList"))).value_or(false);
    m_mp.setHidden(switchValue(d.value(QStringLiteral("hidden"))).value_or(false));
}

// Monotonic time for every duration and deadline of the stream, so that a change of the system
// time cannot stretch or shorten them. Without a server the process-wide clock serves, which the
// constructors need because they run before setUp.
qint64 Nearest::nowMs() const
{
    Clock *c = m_server ? m_server->clock() : Clock::instance();
    return c->monotonicMs();
}

QDateTime Nearest::nowUtc() const
{
    Clock *c = m_server ? m_server->clock() : Clock::instance();
    return c->nowUtc();
}

// Null until setUp has brought a server, and also when the server has no table. The callers in
// this class test for both through this one pointer.
CasterTableManagement *Nearest::table() const
{
    return m_server ? m_server->casterTable() : nullptr;
}

void Nearest::log(const QString &text, int level, int type) const
{
    if (m_console)
        m_console->addEntry(m_slotLabel, m_taggedName, text, false, level, type);
}

// Takes the same HTML as the console texts but writes plain text to the connections log. Without a
// server the entry is dropped silently.
void Nearest::writeLog(const QString &html) const
{
    if (m_server)
        m_server->writeConnectionsLog(htmlToPlainText(html));
}

// Puts a new name into the record and clears the alias and the virtual name beside it. The slot
// label and the tagged name used by log() are derived from the record, so they are rebuilt last; a
// name set without this step would leave the console showing the old one.
void Nearest::refreshNames(const QString &name)
{
    m_mp.setName(name);
    m_mp.setAlias(QString());
    m_mp.setVName(QString());
    m_mp.setStrIdentifier(m_regionStr, true);
    m_mp.labelAndArrowName(&m_slotLabel, &m_taggedName);
}

// Gives the stream its server, console, name and numbers and leaves it Pending. It can run again
// on a live stream: the processor is created only the first time, and the pools are cleared only
// when the name changes.
void Nearest::setUp(bool verbose, Console *console, int slotIndex, int baseNumber, TheServer *server, int poolType,
                    const QString &name, double hysteresis)
{
    m_verbose = verbose;
    m_poolType = poolType;
    m_console = console;
    // A hysteresis below 1 m, including zero and negative values, becomes 1 m.
    m_hysteresis = qMax(1.0, hysteresis);
    // Set before the steps below, because the base number counter, clearPools, the clock and the
    // table are all reached through it.
    m_server = server;
    restartActiveTimer();
    m_mp.setSlotIndex(slotIndex);
    m_mp.setBaseNumber(baseNumber);
    // A number below 1 means that none was assigned yet, so the next one is drawn from the
    // server's counter. Without a server the record keeps what it was given.
    if (m_mp.baseNumber() < 1 && server)
        m_mp.setBaseNumber(server->counters().nextBaseNumber());
    // Before refreshNames, because clearPools disconnects clients by the name in the record; after
    // the change it would look for the new name and leave the old clients connected.
    if (name != m_mp.name())
        clearPools();
    refreshNames(name);
    buildCasterEntry(0, 0);
    m_state = Pending;
    // Feeds the countdown in stateText only. The step from Pending to Active is taken by
    // checkPoolState, which does not look at this deadline.
    m_pendingUntilMs = nowMs() + kPendingMs;
    // The processor keeps a pointer to m_mp, the record inside this object, and so must never
    // outlive it; the destructor deletes it explicitly for that reason.
    if (!m_stream) {
        m_stream = new ProcessStream(this, MountPtType::Near);
        m_stream->init(verbose, console, server ? &server->streamHost() : nullptr, &m_mp,
                       server ? server->rtcmViewer() : nullptr);
        m_stream->dataLog().setLogging(false);
        // Its statistics only: the record is the NEAR stream's own.
        m_stream->resetStats(false);
        m_stream->resetLoggingAndAnalysis();
        // The mount point stays out of the caster table for now. checkPoolState adds it once the
        // pool has a member.
        if (CasterTableManagement *t = table())
            t->removeMountPt2(&m_mp);
        // Its clients get the chosen base's data through the fan-out.
        m_stream->setSendToClients(false);
    }
    m_created = nowUtc();
}

// Takes over a stored slot. The admission rules (content types, minima, station list) are set
// before applySettings, which empties the pool and fills it again by the rules in force at that
// moment. Name and pool type are not read here; they come through setUp.
void Nearest::applyStoredValues(const QVariantMap &v)
{
    setRegionStr(v.value(QStringLiteral("regionStr")).toString());
    setSendECEFmsg(switchValue(v.value(QStringLiteral("sendECEFmsg"))).value_or(false));
    setUseParse(switchValue(v.value(QStringLiteral("useParse"))).value_or(false));
    setMaxSpan(v.value(QStringLiteral("maxSpan")).toDouble());
    setContentTypes(v.value(QStringLiteral("contentTypes")).toInt());
    m_mp.setHidden(switchValue(v.value(QStringLiteral("hidden"))).value_or(false));
    setVerboseRpts(switchValue(v.value(QStringLiteral("verboseRpts"))).value_or(false));
    setMinGPS(v.value(QStringLiteral("minGPS")).toInt());
    setMinGLO(v.value(QStringLiteral("minGLO")).toInt());
    setMinGAL(v.value(QStringLiteral("minGAL")).toInt());
    setMinCompass(v.value(QStringLiteral("minCompass")).toInt());
    setUseStationList(switchValue(v.value(QStringLiteral("useStationList"))).value_or(false));
    // Cleared first because setStationList only adds names it does not know yet: a station already
    // listed would otherwise keep its old weight and offset, and one dropped from the stored text
    // would stay.
    m_stationNames.clear();
    m_stationWeights.clear();
    m_stationOffsets.clear();
    setStationList(v.value(QStringLiteral("stationList")).toString());
    m_mp.setStrIdentifier(m_regionStr, true);
    applySettings(switchValue(v.value(QStringLiteral("active"))).value_or(false), switchValue(v.value(QStringLiteral("useRegion"))).value_or(false),
                  v.value(QStringLiteral("regionPtLat")).toDouble(), v.value(QStringLiteral("regionPtLon")).toDouble(),
                  v.value(QStringLiteral("regionPtRadius")).toDouble(), v.value(QStringLiteral("maxBaseLine")).toDouble(),
                  v.value(QStringLiteral("hystersis")).toDouble());
}

// Replaces the region and distance rules and rebuilds the pool under them. The present clients are
// disconnected, since the base that serves them may no longer qualify.
bool Nearest::applySettings(bool active, bool useRegion, double latitude, double longitude, double radius,
                            double maxBaseLine, double hysteresis)
{
    emptyPools();
    int dropped = 0;
    // The count is taken here because setActive below goes through clearPools, which removes
    // clients again without reporting how many. By then none are left to count.
    if (m_server)
        dropped = m_server->clients().removeNearClients(m_mp.name());
    setActive(active);
    m_useRegion = useRegion;
    setRegionCentre(latitude, longitude);
    // The entry gets the position held in the record, which updatePoolCentre writes, and not the
    // region centre set just above.
    buildCasterEntry(m_mp.latitude(true), m_mp.longitude(true));
    m_regionRadius = radius;
    setMaxBaseLine(maxBaseLine);
    setHysteresis(hysteresis);
    // Last, because the admission tests read the radius, the region switch and the other values
    // set above. The log line then reports the size of the new pool; without a table it is 0.
    if (CasterTableManagement *t = table())
        t->nearPool().refreshNearPool(this);
    log(QStringLiteral("The NEAR stream <b>%1</b> pool was rebuilt. [%L2 streams in pool%3")
            .arg(escHtml(m_mp.name()))
            .arg(m_used.size())
            .arg(dropped > 0 ? QStringLiteral(", %L1 prior users disconnected].").arg(dropped) : QStringLiteral("].")),
        6);
    return true;
}

void Nearest::setMaxBaseLine(double metres)
{
    // Only values above the cap are changed, and the console is told. The cap itself passes
    // unchanged, and there is no lower limit here.
    if (metres > kMaxBaseLineCap) {
        log(QStringLiteral("The NEAR stream <b>%1</b> max baseline of %L2 m is above the limit; %L3 m is used.")
                .arg(escHtml(m_mp.name()))
                .arg(metres, 0, 'f', 0)
                .arg(kMaxBaseLineCap, 0, 'f', 0),
            4);
        metres = kMaxBaseLineCap;
    }
    m_maxBaseLine = metres;
}

void Nearest::setRegionCentre(double latitude, double longitude)
{
    // Latitude 0 with longitude 0 stands for "no centre": isSuitableBase then skips the region
    // test even when the region is switched on.
    m_regionCentre.position = MountPt::makeLLH(latitude, longitude, 0);
}

// ---------------------------------------------------------------------------
// States and pools

void Nearest::closeActivePeriod()
{
    if (m_activeStartMs >= 0)
        m_activeSumMs += qMax<qint64>(0, nowMs() - m_activeStartMs);
    m_activeStartMs = -1;
}

// Closed periods plus the running one: a sum of 60000 ms and a period begun 5000 ms ago give
// 65000. Reads 0 in any state but Active, although the sum itself is kept.
qint64 Nearest::poolUseTimeMs() const
{
    if (m_state != Active)
        return 0;
    qint64 total = m_activeSumMs;
    if (m_activeStartMs >= 0)
        total += qMax<qint64>(0, nowMs() - m_activeStartMs);
    return total;
}

void Nearest::setActive(bool on)
{
    // The mount point leaves the table in both directions. After switching on, checkPoolState
    // lists it again as soon as there is a base to offer.
    if (CasterTableManagement *t = table())
        t->removeMountPt2(&m_mp);
    m_active = on;
    if (on)
        restartActiveTimer();
    // Has to run while m_state still holds the old state, because clearPools reports the stream as
    // down only when it was Active until now.
    clearPools();
    if (m_active) {
        m_state = Active;
        // clearPools has just closed the period begun above, so the timer is started a second
        // time.
        restartActiveTimer();
    } else {
        m_state = Inactive;
    }
}

// Ends the present use of the stream: members, running period and clients. Unlike emptyPools it
// keeps the summed active time, and it disconnects clients by the record's present name, so it
// must come before a rename.
void Nearest::clearPools()
{
    m_used.clear();
    m_notUsed.clear();
    // Read before closeActivePeriod, which sets the start to -1; afterwards the length of the run
    // could no longer be told to the console.
    const qint64 running = m_activeStartMs >= 0 ? qMax<qint64>(0, nowMs() - m_activeStartMs) : 0;
    closeActivePeriod();
    if (m_server && table()) {
        m_server->clients().removeNearClients(m_mp.name());
        // Only a stream that ran goes down: not the placeholder name that a
        // new stream is set up from, nor one still pending or inactive.
        if (m_console && m_state == Active)
            m_console->noteStreamDown(&m_mp, running, true);
    }
}

// Forgets the members and all active time, closed periods included. Clients and console are not
// touched, so a caller that wants the rovers gone must remove them itself, as applySettings does.
void Nearest::emptyPools()
{
    m_used.clear();
    m_notUsed.clear();
    m_activeStartMs = -1;
    m_activeSumMs = 0;
}

// Switching off empties the pools, and while off isSuitableBase refuses every stream and
// checkPoolState returns at once. m_state and m_active keep their values, so after switching on
// the next check goes on from there.
void Nearest::setEnabled(bool on)
{
    m_enabled = on;
    if (!on) {
        m_activeStartMs = -1;
        emptyPools();
    }
}

void Nearest::setUseRegion(bool on)
{
    m_useRegion = on;
    // The members were admitted under the old region rule, so both pools are emptied and the
    // streams have to be tested anew.
    emptyPools();
}

void Nearest::setName(const QString &name)
{
    // Compared and cleared before the record takes the new name, for clearPools finds the clients
    // by the old one. Setting the same name again disconnects nobody.
    if (name != m_mp.name())
        clearPools();
    refreshNames(name);
}

void Nearest::clearStats()
{
    // Entry 0 of the counters is left as it is. The active timer starts again too, so the up time
    // shown begins from this moment.
    m_counters[1] = m_counters[2] = 0;
    restartActiveTimer();
    if (m_stream)
        m_stream->resetStats(false);
}

// The periodic step of a NEAR stream: it settles the state, has the pool refreshed and makes the
// table entry follow the pool. A disabled stream is left exactly as it is, and without a table
// only the state changes.
void Nearest::checkPoolState()
{
    if (!m_enabled)
        return;
    if (!m_active) {
        m_state = Inactive;
        return;
    }
    // Kept because m_state becomes Active before the test further down that tells the console of
    // the change.
    const int was = m_state;
    m_state = Active;
    CasterTableManagement *t = table();
    if (!t)
        return;
    // Before m_used is read, so that a base admitted in this very call already lists the mount
    // point.
    t->nearPool().refreshNearPool(this);
    if (!m_used.isEmpty()) {
        m_mp.setStrSolution(QStringLiteral("1"), true);
        // The check runs again and again while the pool has members, so an entry of the same type
        // and name must not be added a second time.
        if (!t->registry().hasSameTypeAndName(&m_mp))
            t->AddUniqueMountPt(&m_mp);
        if (was != Active) {
            log(QStringLiteral("The NEAR stream <b>%1</b> has become active [%L2 streams in pool].")
                    .arg(escHtml(m_mp.name()))
                    .arg(m_used.size()),
                2, 4);
            if (m_console)
                m_console->noteStreamUp(&m_mp, 0);
        }
    } else if (t->indexOfMountPt(m_mp.name(), false, false) >= 0) {
        // With an empty pool there is no base to offer, so the mount point leaves the table. The
        // stream stays Active, and the entry returns with the next member.
        t->removeMountPtByStr(m_mp.name());
    }
}

// Counts the clients afresh by mount point name and raises the peak when needed. Without a server
// the stored figures stay and 0 is returned.
int Nearest::updateUserCount()
{
    if (!m_server)
        return 0;
    m_currentUsers = m_server->clients().clientCountForMountPt(m_mp.name());
    m_peakUsers = qMax(m_peakUsers, m_currentUsers);
    return m_currentUsers;
}

QString Nearest::clientsText() const
{
    if (!m_stream)
        return QString();
    // Present clients and total subscribers as counted by the processor, for example "3 / 17".
    // Empty before setUp has created it.
    return QStringLiteral("%1 / %2").arg(m_stream->getCurrentClients()).arg(m_stream->getTotalSubscribers());
}

qint64 Nearest::memoryUsed() const
{
    // An estimate, not a measurement: the texts are counted by capacity at two bytes a character,
    // so a pool name with room for 10 characters adds 18. The processor adds its own figure.
    qint64 n = 840;
    for (const QStringList *pool : {&m_used, &m_notUsed}) {
        for (const QString &s : *pool)
            if (s.capacity() > 0)
                n += 2 * s.capacity() - 2;
    }
    for (const QString &s : m_stationNames)
        n += s.capacity() > 0 ? 2 * s.capacity() + 6 : 8;
    if (m_stream)
        n += m_stream->getMemoryUse();
    return n;
}

ProcessStreamView *Nearest::processStream() const
{
    return m_stream;
}

// ---------------------------------------------------------------------------
// Station list

QVector<Nearest::Station> Nearest::parseStationList(const QString &text)
{
    QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The raw entries are sorted as text, so of two entries for one station the first in that
    // order wins, not the first typed. "A(80%),A(120%)" keeps the weight 1.2, because "1" sorts
    // before "8".
    std::sort(parts.begin(), parts.end());
    QVector<Station> out;
    // The C locale keeps the decimal point a point, whatever the system's language.
    const QLocale c = QLocale::c();
    for (const QString &part : parts) {
        Station st;
        const int open = part.indexOf(QLatin1Char('('));
        // The closing bracket is looked for behind the opening one, so "A)(" counts as having none
        // and goes to the branch without a value.
        const int close = open >= 0 ? part.indexOf(QLatin1Char(')'), open) : -1;
        if (open >= 0 && close > open) {
            st.name = part.left(open).trimmed();
            QString value = part.mid(open + 1, close - open - 1).trimmed();
            if (value.endsWith(QLatin1Char('%'))) {
                value.remove(QLatin1Char('%'));
                bool ok = false;
                const double w = c.toDouble(value.trimmed(), &ok) / 100.0;
                // Bounds the weight to 0.5 to 2.0: 80% gives 0.8, 30% gives 0.5 and 250% gives
                // 2.0. A percentage that cannot be read gives 0.5, the lowest weight, not the
                // neutral one.
                st.weight = ok ? qBound(0.5, w, 2.0) : 0.5;
            } else {
                value.remove(QLatin1Char('m'));
                bool ok = false;
                const double o = c.toDouble(value.trimmed(), &ok);
                // Whole metres, positive or negative: "12.6m" gives 13. The unit may be missing,
                // so "50" is an offset of 50 m as well, and a value that cannot be read gives 0.
                st.offset = ok ? std::round(o) : 0.0;
            }
        } else {
            // No readable value: the name stands with the neutral weight.
            st.name = (open >= 0 ? part.left(open) : part).trimmed();
        }
        // Entries such as "(80%)" have a value but no station and are passed over.
        if (st.name.isEmpty())
            continue;
        const bool known = std::any_of(out.cbegin(), out.cend(), [&](const Station &s) { return s.name == st.name; });
        if (!known)
            out.append(st);
    }
    return out;
}

// Adds to the present list; to replace it, clear the three lists first. A name already there keeps
// its values. Names, weights and offsets are appended together because the lookups use one index
// for all three.
void Nearest::setStationList(const QString &text)
{
    for (const Station &st : parseStationList(text)) {
        if (m_stationNames.contains(st.name))
            continue;
        m_stationNames.append(st.name);
        m_stationWeights.append(st.weight);
        m_stationOffsets.append(st.offset);
    }
}

QString Nearest::stationListText(QString separator) const
{
    return formatStationList(m_stationNames, m_stationWeights, m_stationOffsets, separator);
}

// The reverse of parseStationList. With a comma as separator its text reads back to the same
// stations, with weights rounded to whole percents.
QString Nearest::formatStationList(const QStringList &names, const QVector<double> &weights,
                                   const QVector<double> &offsets, QString separator)
{
    if (separator.isEmpty())
        separator = QStringLiteral(",");
    QString out;
    for (int i = 0; i < names.size(); ++i) {
        // A station shows either an offset or a weight: any offset other than 0 is written, else
        // the percentage. value() gives 0, or the 1.0 below, when a list is shorter than the
        // names.
        const double offset = offsets.value(i);
        const QString value = offset != 0.0 ? QStringLiteral("%1m").arg(qRound64(offset))
                                            : QStringLiteral("%1%").arg(qRound64(weights.value(i, 1.0) * 100));
        // The separator also follows the last entry, as in "BASE1(80%),BASE2(50m),".
        // parseStationList skips the empty part this leaves.
        out += QStringLiteral("%1(%2)%3").arg(names.at(i).trimmed(), value, separator);
    }
    return out;
}

// A station without an entry weighs 1.0, so it ranks by its plain distance. The lookup does not
// ask whether the station list is in use: weights count in the ranking even when the list does not
// limit admission.
double Nearest::lookupWeight(const QString &name) const
{
    const int i = m_stationNames.indexOf(name);
    return i >= 0 ? m_stationWeights.value(i, 1.0) : 1.0;
}

double Nearest::getStationWeight(const QString &name) const
{
    return lookupWeight(name);
}

double Nearest::getStationOffset(const QString &name) const
{
    // As with the weights, a station without an entry has the neutral value, here an offset of 0
    // m.
    const int i = m_stationNames.indexOf(name);
    return i >= 0 ? m_stationOffsets.value(i, 0.0) : 0.0;
}

// ---------------------------------------------------------------------------
// Caster entry and settings

QString Nearest::strFormatName(int poolType)
{
    // The numbers are those of nearPoolTypeName. Types 12 and 13 share "R17", and type 17 (any
    // format) as well as unknown numbers give an empty format field.
    switch (poolType) {
    case 0: return QStringLiteral("RTCM 3");
    case 1: return QStringLiteral("RTCM 2.x");
    case 2: return QStringLiteral("CMR");
    case 3: return QStringLiteral("CMR+");
    case 4: return QStringLiteral("CMRx");
    case 5: return QStringLiteral("sCMRx");
    case 6: return QStringLiteral("MBEN");
    case 7: return QStringLiteral("JPS");
    case 8: return QStringLiteral("HEMI");
    case 9: return QStringLiteral("LB2");
    case 10: return QStringLiteral("NVS");
    case 11: return QStringLiteral("SBF");
    case 12:
    case 13: return QStringLiteral("R17");
    case 14: return QStringLiteral("R27");
    case 15: return QStringLiteral("uBlox");
    case 16: return QStringLiteral("BINEX");
    case 18: return QStringLiteral("CMR,CMR+,CMRx");
    default: return QString();
    }
}

void Nearest::buildCasterEntry(double latitude, double longitude)
{
    // An empty region text is filled from the caster's home setting and kept in m_regionStr, so
    // from then on it is also saved with the slot and shown in the reports.
    if (m_regionStr.isEmpty() && m_server)
        m_regionStr = m_server->settings().homeCityState();
    const QString country = m_server ? m_server->settings().homeCountry() : QString();
    // Coordinates go out with two decimals, so 48.1372 is written as 48.14. Without a server the
    // country field stays empty.
    const QString line = QStringLiteral("STR;%1;%2;%3;;2;;VESK;%4;%5;%6;1;0;veskNTRIP;none;N;N;0;none;\r\n")
                             .arg(m_mp.displayName(), m_regionStr, strFormatName(m_poolType), country,
                                  QStringLiteral("%1").arg(latitude, 2, 'f', 2, QLatin1Char('0')),
                                  QStringLiteral("%1").arg(longitude, 2, 'f', 2, QLatin1Char('0')));
    // Both entries: the table takes a stream's nmea field from the working one,
    // and a NEAR mount point serves nothing until its rover sends a GGA.
    m_mp.setStrLine(line, true);
    m_mp.setStrLine(line, false);
    // Set after the line, whose navigation system field is empty. The field lists the systems the
    // pool demands, such as "GPS+GLO", not what its members carry; with none demanded it is empty.
    QStringList systems;
    if (m_contentTypes & NearGps)
        systems << QStringLiteral("GPS");
    if (m_contentTypes & NearGlonass)
        systems << QStringLiteral("GLO");
    if (m_contentTypes & NearGalileo)
        systems << QStringLiteral("GAL");
    if (m_contentTypes & NearBeiDou)
        systems << QStringLiteral("BDS");
    m_mp.setStrNavSystem(systems.join(QLatin1Char('+')), true);
}

QList<QPair<QString, QVariant>> Nearest::settingsValues() const
{
    // Built once, since it also decides the switch below: an empty list is stored as not in use,
    // because an active but empty list would make isSuitableBase refuse every stream.
    const QString list = stationListText(QStringLiteral(","));
    // The keys are the ones applyStoredValues and setDefaults read, odd spellings included; a key
    // changed on one side alone would lose its value at the next load. The base number is stored
    // as nine digits, 42 as 000000042.
    return {{QStringLiteral("name"), m_mp.name()},
            {QStringLiteral("regionStr"), m_regionStr},
            {QStringLiteral("poolType"), m_poolType},
            {QStringLiteral("maxBaseLine"), m_maxBaseLine},
            {QStringLiteral("hystersis"), m_hysteresis},
            {QStringLiteral("maxSpan"), m_maxSpan},
            {QStringLiteral("useRegion"), m_useRegion},
            {QStringLiteral("regionPtLat"), m_regionCentre.position.latitude},
            {QStringLiteral("regionPtLon"), m_regionCentre.position.longitude},
            {QStringLiteral("regionPtRadius"), m_regionRadius},
            {QStringLiteral("useParse"), m_useParse},
            {QStringLiteral("contentTypes"), m_contentTypes},
            {QStringLiteral("sendECEFmsg"), m_sendEcef},
            {QStringLiteral("hidden"), m_mp.isHidden()},
            {QStringLiteral("verboseRpts"), m_verboseRpts},
            {QStringLiteral("baseNum"), QStringLiteral("%1").arg(m_mp.baseNumber(), 9, 10, QLatin1Char('0'))},
            {QStringLiteral("minGPS"), m_minGps},
            {QStringLiteral("minGLO"), m_minGlo},
            {QStringLiteral("minGAL"), m_minGal},
            {QStringLiteral("minCompass"), m_minCompass},
            {QStringLiteral("useStationList"), list.isEmpty() ? false : m_useStationList},
            {QStringLiteral("stationList"), list}};
}

// ---------------------------------------------------------------------------
// Admission

bool Nearest::isSuitableBase(const QString &name, QString *reason)
{
    // The tests run from cheap to costly, and the first that fails gives the reason. Each of them
    // writes through the pointer, so a null one is refused here; a stream that is disabled or not
    // active refuses without a text.
    if (!m_enabled || !m_active || !reason)
        return false;
    if (name.isEmpty()) {
        *reason = QStringLiteral("No valid mountPt.");
        return false;
    }
    // The name must match a list entry exactly, case included. Weights and offsets do not matter
    // at this point.
    if (m_useStationList && !m_stationNames.contains(name)) {
        *reason = QStringLiteral("The mountPt %1 is not on station list").arg(name);
        return false;
    }
    CasterTableManagement *t = table();
    MountPt *mp = t ? t->findMountPt(name, false) : nullptr;
    // The second lookup, with the flag turned round, is made only when the first finds nothing.
    if (!mp && t)
        mp = t->findMountPt(name, true);
    if (!mp) {
        *reason = QStringLiteral("No ptr found to suitable mountPt");
        return false;
    }
    // A NEAR entry has no data of its own but passes on that of a chosen base, so pools are not
    // allowed to contain each other.
    if (mp->isNear()) {
        *reason = QStringLiteral("Cannot use a NEAR Stream inside another NEAR Stream");
        return false;
    }
    ProcessStreamView *stream = t->host()->findProcessStream(mp);
    // An entry may be listed while no slot serves it. It would have nothing to send, and the
    // content tests below need the processor.
    if (!stream) {
        *reason = QStringLiteral("Processing pointer not found, dead stream?");
        return false;
    }
    // Without a position no distance to a rover can be worked out, so such a base could never be
    // ranked.
    if (MountPt::isZeroPositionLine(mp->publishedStrLine())) {
        *reason = QStringLiteral("No Location known for Base Station.");
        return false;
    }
    // A centre at 0/0 counts as not set and skips the test. The radius itself still belongs to the
    // region: with 50000 m, a base at 50000 m passes and one at 50000.5 m does not.
    if (m_useRegion && !MountPt::isZeroPosition(m_regionCentre.position)) {
        const LLH at = mp->strPosition(true);
        const double d = vincentyDistance(m_regionCentre.position.latitude, m_regionCentre.position.longitude,
                                          at.latitude, at.longitude);
        if (d > m_regionRadius) {
            *reason = QStringLiteral("Base Station location is too far away (%1 meters)").arg(d, 0, 'f', 3);
            return false;
        }
    }
    // A pool of any format tests none; its members still need the content.
    bool tested = false;
    if (!formatPasses(m_poolType, mp->strFormat(true).trimmed(), &tested, reason) && tested)
        return false;
    // The content can be judged only while the stream is being decoded; one that is not passes
    // without this test. A processor of another class makes the cast null, which
    // hasRequiredContent refuses.
    if (m_useParse && stream->isParsing())
        return hasRequiredContent(dynamic_cast<ProcessStream *>(stream), reason);
    return true;
}

// Checks the decoded content against the bits of m_contentTypes. Every requested bit must be met,
// and the first that is not gives the reason; with no bit set any decoded stream passes.
bool Nearest::hasRequiredContent(ProcessStream *stream, QString *reason) const
{
    if (!stream || !reason)
        return false;
    StreamContent &c = stream->content();
    // One row for each satellite system: the bit that requests it, what the decoder saw and the
    // two refusal texts. A table keeps the four checks alike.
    struct System
    {
        int bit;
        bool present;
        int count, minimum;
        const char *none, *few;
    };
    const System systems[] = {
        {NearGps, c.hasGpsObs(), c.getGpsSatCount(), m_minGps, "Missing required RTCM3.x content, no GPS messages",
         "Missing required RTCM3.x content, content, not enough GPS satellites tracked"},
        {NearGlonass, c.hasGlonassObs(), c.getGlonassSatCount(), m_minGlo,
         "Missing required RTCM3.x content, no GLONASS messages",
         "Missing required RTCM3.x content, content, not enough Glonass satellites tracked"},
        {NearGalileo, c.hasGalileoObs(), c.getGalileoSatCount(), m_minGal,
         "Missing required RTCM3.x content, no Galileo messages",
         "Missing required RTCM3.x content, content, not enough Galileo satellites tracked"},
        {NearBeiDou, c.hasBeiDouObs(), c.getBeiDouSatCount(), m_minCompass,
         "Missing required RTCM3.x content, no BDS/Compass messages",
         "Missing required RTCM3.x content, content, not enough Compass satellites tracked"}};
    for (const System &s : systems) {
        // The minimum of a system that is not requested has no effect, however high it is.
        if (!(m_contentTypes & s.bit))
            continue;
        // Tested before the count, so that the reason tells a missing system from a weak one. With
        // a minimum of 5, a count of 4 is refused and 5 passes; a minimum of 0 asks only for the
        // messages.
        if (!s.present) {
            *reason = QLatin1String(s.none);
            return false;
        }
        if (s.count < s.minimum) {
            *reason = QLatin1String(s.few);
            return false;
        }
    }
    auto fail = [reason](const char *text) {
        *reason = QLatin1String(text);
        return false;
    };
    if (m_contentTypes & NearObservables) {
        // What the stream carries, not what its latest chunk held.
        if (!c.carriesObservationMsgs())
            return fail("Missing required RTCM3.x content, no Observables messages");
        // Observations seen earlier are not enough, they must also be recent. retestUsedPool makes
        // the same test on members for as long as they stay in the pool.
        if (stream->health().isObsStale())
            return fail("The RTCM3.x Observationsl data is too old (stale) or is not present.");
    }
    if ((m_contentTypes & NearEphemeris) && !c.hasEphemerisMsgs())
        return fail("Missing required RTCM3.x content, no Ephemeris messages");
    if ((m_contentTypes & NearL2) && !c.carriesDualFreqObs())
        return fail("Missing required RTCM content, no L2 content messages");
    if ((m_contentTypes & NearSsr) && !c.carriesSsrFiltered())
        return fail("Missing required RTCM3.x content, no State Space messages");
    // Requirements no decoder can confirm: never met.
    if (m_contentTypes & NearRtcm2Type9)
        return fail("Missing required RTCM2.x content, no Type 9 messages");
    if (m_contentTypes & NearRtcm2Type1819)
        return fail("Missing required RTCM2.x content, no Type 18/19 messages");
    if (m_contentTypes & NearPrivate)
        return fail("Missing required RTCM3.x content, no Private messages");
    return true;
}

// Appends a base whose admission was decided elsewhere. Neither suitability nor a duplicate is
// checked here, and removeFromUsedPool takes out one copy, so a name must be added once only.
void Nearest::addToUsedPool(const QString &name)
{
    // The first member starts the stream's use: the active time counts from here, and the first
    // retest is a full interval away, which gives a new base time to deliver.
    if (m_used.isEmpty()) {
        restartActiveTimer();
        m_retestStartMs = nowMs();
        m_activeSumMs = 0;
    }
    // Always at the end: updatePoolCentre names the last member in its log texts, and
    // pickNearestBase settles ties in favour of the earlier one.
    m_used.append(name);
    poolChanged();
    writeLog(QStringLiteral("### Added <b>%1</b> to <b>USED</b> pool for Nearest Stream: %2 (%3)\r\n")
                 .arg(name, m_mp.name(), nowUtc().toString(QStringLiteral("hh:mm:ss.zzz"))));
    writeLog(poolLogText());
}

void Nearest::removeFromUsedPool(const QString &name)
{
    // A name that is not a member is ignored, so callers may report the same base twice, as
    // retestUsedPool does for one that is both short of satellites and stale.
    if (!m_used.contains(name))
        return;
    // Both log lines are written before the removal, so the counts in the second still include the
    // leaving member.
    writeLog(QStringLiteral("### Removed <b>%1</b> from USED pool for Nearest: %2 (%3)\r\n")
                 .arg(name, m_mp.name(), nowUtc().toString(QStringLiteral("hh:mm:ss.zzz"))));
    writeLog(poolLogText());
    m_used.removeOne(name);
    log(QStringLiteral("Removed <b>%1</b> from USED pool for Nearest: %2, recomputing pool.").arg(escHtml(name), escHtml(m_mp.name())),
        6);
    poolChanged();
}

// Within a pool pass the new centre is only marked as due. The centre compares every pair of
// members, up to 380 distances for 20 of them, so a pass that adds 20 bases does this once and not
// 20 times.
void Nearest::poolChanged()
{
    if (m_passDepth > 0)
        m_centreDue = true;
    else
        updatePoolCentre();
}

void Nearest::endPoolPass()
{
    // Passes may nest: only the end of the outermost one brings the depth to 0 and works out the
    // centre, and only if the pool changed meanwhile. An end without a beginning leaves the depth
    // at 0.
    if (m_passDepth > 0 && --m_passDepth == 0 && m_centreDue) {
        m_centreDue = false;
        updatePoolCentre();
    }
}

void Nearest::retestUsedPool()
{
    // Called more often than it acts: nothing happens until kRetestMs has passed since the last
    // test or since the pool got its first member.
    if (nowMs() - m_retestStartMs <= kRetestMs)
        return;
    if (m_verbose)
        log(QStringLiteral("Re-Test for correct SV counts now..."), 6);
    CasterTableManagement *t = table();
    // A copy, because removeFromUsedPool shortens m_used while the loop runs.
    const QStringList members = m_used;
    for (const QString &member : members) {
        MountPt *mp = t ? t->findMountPt(member, false) : nullptr;
        ProcessStream *stream = mp ? dynamic_cast<ProcessStream *>(t->host()->findProcessStream(mp)) : nullptr;
        // A member that is not in the table, or whose processor is of another class, cannot be
        // tested. It is passed over and stays in the pool.
        if (!stream)
            continue;
        const QString name = mp->displayName();
        const int weight = int(qRound64(getStationWeight(name) * 100));
        const qint64 offset = qRound64(getStationOffset(name));
        QString note;
        // With parsing, a member is judged by satellite counts and by the age of its observations;
        // without it only the age of the raw data can be told.
        if (m_useParse) {
            StreamContent &c = stream->content();
            const int counts[4] = {c.getGpsSatCount(), c.getGlonassSatCount(), c.getGalileoSatCount(),
                                   c.getBeiDouSatCount()};
            const bool present[4] = {c.hasGpsObs(), c.hasGlonassObs(), c.hasGalileoObs(), c.hasBeiDouObs()};
            const int minima[4] = {m_minGps, m_minGlo, m_minGal, m_minCompass};
            const int bits[4] = {NearGps, NearGlonass, NearGalileo, NearBeiDou};
            bool shortOfSvs = false;
            // A system counts as short only if it is requested and its messages are present: a GPS
            // minimum of 5 with 4 satellites tracked drops the member. One system is enough.
            for (int i = 0; i < 4; ++i)
                if ((m_contentTypes & bits[i]) && present[i] && counts[i] < minima[i])
                    shortOfSvs = true;
            if (shortOfSvs) {
                note = QStringLiteral(" <font color=red><b>Dropped</b></font> due to lack of SV Measurements");
                removeFromUsedPool(name);
            }
            // If both tests fail, this note replaces the first, and the second removal finds the
            // name gone and does nothing.
            if (stream->health().isObsStale()) {
                note = QStringLiteral(" <font color=red><b>Dropped</b></font> due to lack of Stale Measurements");
                removeFromUsedPool(name);
            }
            // Members that were kept are reported in verbose mode only, to keep the console from
            // filling up at every retest.
            if (m_verbose || shortOfSvs)
                log(QStringLiteral("Stream %1, Member: <b>%2</b>%3, Counts: %4 GPS, %5 GLO, %6 GAL, %7 Compass [%8% "
                                   "Weight, %9m Offset]")
                        .arg(escHtml(m_mp.displayName()), escHtml(name), note)
                        .arg(counts[0])
                        .arg(counts[1])
                        .arg(counts[2])
                        .arg(counts[3])
                        .arg(weight)
                        .arg(offset),
                    6);
        } else if (stream->isStale()) {
            note = QStringLiteral(" <font color=red><b>Dropped</b></font> due to lack of Stale Data");
            removeFromUsedPool(name);
            log(QStringLiteral("Stream %1, Member: <b>%2</b>%3, [%4% Weight, %5m Offset]")
                    .arg(escHtml(m_mp.displayName()), escHtml(name), note)
                    .arg(weight)
                    .arg(offset),
                6);
        }
    }
    // Set at the end, so the interval runs from the end of one test to the next.
    m_retestStartMs = nowMs();
}

// The centre is the mean of the members' unit vectors turned back into a
// latitude and longitude, so a pool across the date line centres on it.
void Nearest::updatePoolCentre()
{
    CasterTableManagement *t = table();
    QVector<LLH> at;
    QStringList names;
    // A member that is not in the table or has no position is left out of the average but stays in
    // the pool. The two lists share their indexes, so names[i] belongs to at[i].
    for (const QString &member : qAsConst(m_used)) {
        const MountPt *mp = t ? t->findMountPt(member, false) : nullptr;
        if (!mp || !mp->hasPosition(true))
            continue;
        at.append(mp->llh(true));
        names.append(member);
    }
    m_spanText.clear();
    double largest = 0;
    bool tooWide = false;
    // Looks for the widest pair and stops at the first one above kSpanLimit. From then on only the
    // fact that the pool is too wide matters, so "largest" is then not necessarily the true
    // maximum.
    for (int i = 0; i < at.size() && !tooWide; ++i) {
        for (int j = 0; j < at.size(); ++j) {
            if (i == j)
                continue;
            const double d = vincentyDistance(at[i].latitude, at[i].longitude, at[j].latitude, at[j].longitude);
            // A distance that could not be computed would spoil the maximum, as comparisons with
            // NaN are false. The pair is left out.
            if (std::isnan(d))
                continue;
            largest = qMax(largest, d);
            if (d > kSpanLimit) {
                tooWide = true;
                m_spanText = QStringLiteral("%1 to %2, Last: <font color=BLUE><b>%3</b></font>")
                                 .arg(escHtml(names[i]), escHtml(names[j]), escHtml(m_used.last()));
                break;
            }
        }
    }
    // Stays 0/0 when no member has a position or the pool is too wide, and stationDetailsHtml then
    // shows no centre.
    LLH average = MountPt::makeLLH(0, 0, 0);
    if (!at.isEmpty() && !tooWide) {
        // Two bases on the equator at longitudes 179 and -179 have y parts that cancel and x parts
        // of about -1 each, so the centre comes out at 180. The mean of the two numbers would be
        // 0, on the other side of the globe.
        double sum[3] = {0, 0, 0}, height = 0;
        for (const LLH &p : qAsConst(at)) {
            double v[3];
            unitVector(p.latitude, p.longitude, v);
            for (int k = 0; k < 3; ++k)
                sum[k] += v[k];
            height += p.height;
        }
        // The sum need not be divided by the number of bases, for atan2 uses only the ratio of its
        // arguments. The height is a plain mean and does need it.
        average.latitude = std::atan2(sum[2], std::hypot(sum[0], sum[1])) * 180.0 / M_PI;
        average.longitude = std::atan2(sum[1], sum[0]) * 180.0 / M_PI;
        average.height = height / at.size();
    }
    QString from;
    // The span text is set only for a pool that is too wide. Otherwise the last member is named,
    // which exists because every position in the list came from one.
    if (!m_spanText.isEmpty())
        from = QStringLiteral("(From: %1)").arg(m_spanText);
    else if (!at.isEmpty())
        from = QStringLiteral("(From: %1)").arg(escHtml(m_used.last()));
    if (tooWide)
        log(QStringLiteral("Span of %1 with <b>%2</b> stations in pool (is >%L3 Km, so Ave LL is nonsensical and dropped). %4")
                .arg(distanceText(largest, 1, false, false))
                .arg(m_used.size())
                .arg(999)
                .arg(from),
            6);
    else
        log(QStringLiteral("Ave LL with %1 pool entry is now: %2 %3")
                .arg(ordinalText(m_used.size()), MountPt::llhHtml(average, false), from),
            6);
    m_mp.setStrIdentifier(m_regionStr, true);
    const LLH &old = m_poolCentre.position;
    // The record is rewritten only when the centre really moved. The comparison is exact: the same
    // members in the same order give the same sums.
    if (average.latitude != old.latitude || average.longitude != old.longitude || average.height != old.height) {
        m_poolCentre.position = average;
        m_mp.setStrLatLon(average.latitude, average.longitude, true);
        m_mp.setLatitude(average.latitude, true);
        m_mp.setLongitude(average.longitude, true);
        m_mp.setHeight(average.height, true);
        if (t) {
            // The table may hold another record under this name. Its line is then brought up to
            // date; when the entry is this stream's own record, the setters above have done it
            // already.
            if (MountPt *listed = t->findMountPt(m_mp.name(), false))
                if (listed != &m_mp)
                    listed->setStrLine(m_mp.publishedStrLine(), true);
        }
    }
}

// ---------------------------------------------------------------------------
// Base choice

void Nearest::pickNearestBase(const MountPt *rover, double *best, int *bestIndex, const NearBaseFilter &mayServe)
{
    if (!rover || !best || !bestIndex)
        return;
    *bestIndex = -1;
    double least = 1e9;
    CasterTableManagement *t = table();
    if (!t)
        return;
    // In a NEAR client's record the display name is the base that serves it at present.
    QString current = rover->displayName();
    if (MountPt *cur = t->findMountPt(current, false)) {
        const ProcessStreamView *s = cur->isNear() ? nullptr : t->host()->findProcessStream(cur);
        if (s && (!s->isFlowing() || s->isStale())) {
            // A present base that stopped flowing leaves the pool at once and does not wait for
            // the next retest. The random text then takes the place of its name, so that no member
            // is skipped as the current one. A NEAR entry has no processor looked up and is left
            // alone.
            removeFromUsedPool(current);
            current = randomString(15);
        }
    }
    // Copied after the removal above, so the dropped base is not considered, and a change of the
    // pool during the loop does not disturb it.
    const QStringList members = m_used;
    for (const QString &member : members) {
        if (member == current || (mayServe && !mayServe(member)))
            continue;
        MountPt *mp = t->findMountPt(member, false);
        const ProcessStreamView *s = mp ? t->host()->findProcessStream(mp) : nullptr;
        // A silent base is only passed over here; taking it out of the pool is left to the retest,
        // or to the call for a rover it serves.
        if (!s || !s->isFlowing() || s->isStale())
            continue;
        // The limit holds for the true baseline; weights and offsets only rank.
        const double d = t->distanceToMountPt(rover->llh(true), member);
        // A negative distance means that none could be worked out. A base at exactly the maximum
        // baseline is still allowed.
        if (d < 0 || std::isnan(d) || d > m_maxBaseLine)
            continue;
        double weight = getStationWeight(member);
        // Keeps the division below defined. Weights read from a list already lie between 0.5 and
        // 2.0.
        if (weight <= 0)
            weight = 1;
        // Weight and offset shift the rank: 24000 m at weight 1.2 ranks as 20000 and beats 20000 m
        // at weight 0.8, which ranks as 25000. An offset of 5000 makes 20000 m rank as 15000.
        // *best returns this rank, not the distance in metres, and -1 when no base was found.
        const double e = (d - getStationOffset(member)) / weight;
        // Strictly less, so of two equal bases the one earlier in the pool wins; this is why the
        // order of m_used must not be changed for display.
        if (e < least) {
            least = e;
            *bestIndex = t->indexOfMountPt(member, false, false);
        }
    }
    *best = *bestIndex < 0 ? -1 : least;
}

// ---------------------------------------------------------------------------
// Texts

QString Nearest::stateText() const
{
    switch (m_state) {
    case Active:
        return m_used.isEmpty() ? QStringLiteral("Active, but no Bases") : QStringLiteral("Active");
    case Pending: {
        // Whole seconds, rounded down: 1999 ms left read as 1 sec. Below one second, or past the
        // deadline, the text is just "Pending..." without a number.
        const qint64 left = (m_pendingUntilMs - nowMs()) / 1000;
        return QStringLiteral("Pending... %1").arg(left > 0 ? QStringLiteral("%L1 sec").arg(left) : QString());
    }
    case Inactive:
        return QStringLiteral("Inactive");
    default:
        return QString();
    }
}

QString Nearest::upTimeText() const
{
    if (m_state != Active || m_activeStartMs < 0)
        return QString();
    return QStringLiteral("Up: %1").arg(durationText(nowMs() - m_activeStartMs, false, false));
}

QString Nearest::upTimePercentText(bool withColour) const
{
    // Closed periods count only while a period is running. With a start of -1 the total is 0.
    const qint64 total = m_activeStartMs >= 0 ? m_activeSumMs + qMax<qint64>(0, nowMs() - m_activeStartMs) : 0;
    QString text;
    double share = 0;
    // In the first 90 seconds of the caster a share of its life would say little, so the text
    // reads Pending and the share stays 0.
    if (m_server && m_server->listeners().casterUpTime(0) < 90000) {
        text = QStringLiteral("Pending");
    } else {
        text = durationText(total, false, false);
        const qint64 since = m_created.msecsTo(nowUtc());
        // Active for 150 minutes of the 200 since creation gives 75.0. The total comes from the
        // monotonic clock and the age from the wall clock, so a change of the system time can make
        // them disagree; hence the bounds and the test for an age of 0 or less.
        share = since > 0 ? qBound(0.0, double(total) / double(since) * 100.0, 100.0) : 0.0;
    }
    const QString shareText = QStringLiteral("%1").arg(share, 2, 'f', 1, QLatin1Char('0'));
    const QString colour = percentColour(float(share));
    // The short form fits a table cell. The long one puts the running period in front of the
    // overall figures.
    if (withColour)
        return QStringLiteral("%1&nbsp;<font color=%2><b>%3%</b></font>").arg(text, colour, shareText);
    return QStringLiteral("%1 (%2 &nbsp; <font color=%3><b>%4%</b></font> Overall)")
        .arg(upTimeText(), text, colour, shareText);
}

QString Nearest::statusMark(QString *suffix) const
{
    // The suffix completes the caller's sentence, so without a place to put it no mark is returned
    // either.
    if (!suffix)
        return QString();
    if (m_active) {
        *suffix = m_used.isEmpty() ? QStringLiteral(" <b>Pool is <font color=blue>Pending</font></b>.")
                                   : QStringLiteral(".");
        return QStringLiteral("<font color=green><b>Up</b></font>");
    }
    *suffix = QStringLiteral(", is <b>Not active</b>.");
    return QStringLiteral("<font color=red><b>Dn</b></font>");
}

QString Nearest::slotSummaryLine()
{
    QString suffix;
    const QString mark = statusMark(&suffix);
    // The user count is refreshed while the line is built, and the peak with it, so this method
    // cannot be const.
    return QStringLiteral("&nbsp;&nbsp;  Slot #%1: &nbsp; %2 &nbsp;&nbsp; <b>%3</b> with <b>%4</b> streams in the pool and "
                          "<b>%5</b> connections%6")
        .arg(escHtml(m_mp.slotLabel()), mark, escHtml(m_mp.name()))
        .arg(m_used.size())
        .arg(updateUserCount())
        .arg(suffix);
}

void Nearest::streamsSummaryEntry(QString *out, bool asTable, bool showPending, const QString &streamLink) const
{
    if (!out)
        return;
    const QString typeName = nearPoolTypeName(m_poolType);
    const QString identifier = m_mp.strIdentifier(true);
    const QString country = m_mp.strCountry(true);
    // Appends the entry of a running stream, or the row of a pending one if asked for. In any
    // other state the text is left as it was.
    if (m_active && m_state == Active) {
        const QString status = QStringLiteral("<font color=green><b>Up</b></font>");
        QString location = identifier.isEmpty() ? QStringLiteral("Unknown")
                                                : QStringLiteral("%1, %2").arg(escHtml(identifier), escHtml(country));
        // The position comes from the record of the processor, which setUp points at m_mp, so it
        // is the pool centre. Without one the location stays plain text and gets no map link.
        const MountPt *at = m_stream && m_stream->getMountPt() ? m_stream->getMountPt() : nullptr;
        if (at && at->hasPosition(true))
            location = QStringLiteral("<a href=\"https://www.google.com/maps/search/?api=1&amp;query=%1,%2\" target=_blank "
                                      "rel=noopener>%3</a>")
                           .arg(at->latitude(true), 0, 'f', 9)
                           .arg(at->longitude(true), 0, 'f', 9)
                           .arg(location);
        // streamLink goes into the cell as it is, so the caller has to pass finished HTML with its
        // texts escaped. The names added here are escaped on the spot.
        if (asTable)
            *out += QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                                   "<td>%6</td></tr>")
                        .arg(streamLink, status, upTimePercentText(true), escHtml(typeName))
                        .arg(m_used.size())
                        .arg(location);
        else
            *out += QStringLiteral("<br>&nbsp;&nbsp;Stream:&nbsp;<font color=blue><b>%1</b></font>&nbsp;&nbsp; %2 for %3 "
                                   "&nbsp;&nbsp; <br><span style=white-space: nowrap>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Providing:"
                                   "&nbsp;[NEAR]:&nbsp;<b>%4</b>&nbsp;using&nbsp;<b>%5</b>&nbsp;streams,&nbsp;&nbsp;&nbsp;%6 "
                                   "</span>")
                        .arg(escHtml(m_mp.displayName()), status, upTimePercentText(false), escHtml(typeName))
                        .arg(m_used.size())
                        .arg(QStringLiteral("Centered at: ") + location);
        return;
    }
    if (m_state == Pending && showPending) {
        const QString location = identifier.isEmpty() && country.isEmpty()
            ? QStringLiteral("N.A.")
            : QStringLiteral("%1, %2").arg(escHtml(identifier), escHtml(country));
        *out += QStringLiteral("<tr><td><font color=blue><b>%1</b></font></td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td>%6</td></tr>")
                    .arg(QStringLiteral("None"), QStringLiteral("Pending"), upTimePercentText(true), escHtml(typeName))
                    .arg(m_used.size())
                    .arg(location);
    }
}

QString Nearest::stationDetailsHtml()
{
    QString out = QStringLiteral("<nobr>Station details for NEAR stream: &nbsp;&nbsp; <font color==blue><b><u>%1</u></b></font>&nbsp;%2</nobr>")
                      .arg(escHtml(m_mp.displayName()), m_mp.instanceText());
    if (!m_regionStr.isEmpty()) {
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Service Area: <b>%1</b></nobr>").arg(escHtml(m_regionStr));
        const QString country = m_mp.strCountry(true);
        if (!country.isEmpty())
            out += QStringLiteral(", %1").arg(escHtml(country));
    }
    if (m_mp.isHidden())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Stream is &nbsp;&nbsp;    <b>Hidden</b> in the Tables </nobr>");
    out += QStringLiteral("<br>---- Settings");
    out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Consisting of: <b>%1</b> streams [all %2]</nobr>")
               .arg(m_used.size())
               .arg(nearPoolTypeName(m_poolType));
    // A centre at 0/0 means that updatePoolCentre found none, so both lines are left out.
    if (!MountPt::isZeroPosition(m_poolCentre.position)) {
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Centered at: <b>%1</b></nobr>").arg(MountPt::llhHtml(m_poolCentre.position, false));
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Spanning a radius of: <b>%1</b> km</nobr>").arg(m_regionRadius / 1000.0, 0, 'f', 1);
    }
    out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Max Baseline: <b>%L1</b> km</nobr>").arg(m_maxBaseLine / 1000.0, 0, 'f', 1);
    out += QStringLiteral("<br><nobr>&nbsp;&nbsp;Hysteresis: <b>%L1</b> km</nobr>").arg(m_hysteresis / 1000.0, 0, 'f', 1);
    out += QStringLiteral("<br><nobr>&nbsp;&nbsp;ECEF spin up: <b>%1</b></nobr>")
               .arg(m_sendEcef ? QStringLiteral("Is active") : QStringLiteral("Not active"));
    if (m_useStationList)
        out += QStringLiteral("<br>---- Contents&nbsp;&nbsp;(from&nbsp;list&nbsp;of&nbsp;<b>%1</b>&nbsp;Stations)<br>").arg(stationCount());
    else
        out += QStringLiteral("<br>---- Contents<br>");
    return out + poolContentsText(true);
}

namespace {
// Takes the list by value, so the sort never reaches the caller's pool.
QStringList sortedCopy(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return list;
}

QString memberList(const QStringList &members, const QString &emptyText)
{
    if (members.isEmpty())
        return emptyText;
    // Up to 50 members are listed by name; from 51 on only the number is given, to keep the page
    // readable. Every listed name is followed by a comma.
    if (members.size() > 50)
        return QStringLiteral("Has %L1 members").arg(members.size());
    QString out;
    for (const QString &m : members)
        out += QStringLiteral(" %1,").arg(escHtml(m));
    return out;
}
} // namespace

QString Nearest::poolContentsText(bool html) const
{
    if (!html)
        return QStringLiteral("Used: %1 / Not-Used: %2").arg(m_used.size()).arg(m_notUsed.size());
    // Copies: the pool's order decides ties between bases.
    QString out = QStringLiteral("<b>USED</b> Pool: %1").arg(memberList(sortedCopy(m_used), QStringLiteral("<b>EMPTY</b>.")));
    out += QStringLiteral("<br><br><b>Not USED</b> Pool: %1")
               .arg(memberList(sortedCopy(m_notUsed), m_state == Inactive ? QStringLiteral("<b>EMPTY</b> (is Inactive).")
                                                                          : QStringLiteral("<b>EMPTY</b>.")));
    // Streams of the table that are in neither pool, so no decision on them is recorded yet. They
    // are compared by display name, the name under which the pools hold their members.
    QStringList unsorted;
    if (CasterTableManagement *t = table()) {
        for (const MountPt *e : t->mountPtList()) {
            const QString name = e->displayName();
            if (!m_used.contains(name) && !m_notUsed.contains(name))
                unsorted.append(name);
        }
    }
    QString rest;
    if (unsorted.isEmpty())
        rest = QStringLiteral("<b>EMPTY</b>.");
    else if (unsorted.size() > 50)
        rest = QStringLiteral(" %1 items,").arg(unsorted.size());
    else
        for (const QString &n : qAsConst(unsorted))
            rest += QStringLiteral(" %1,").arg(escHtml(n));
    out += QStringLiteral("<br><br>Not yet sorted: %1").arg(rest);
    // The lists put a comma after every name. Only the one at the very end of the text is cut off;
    // those inside stay.
    if (out.endsWith(QLatin1Char(',')))
        out.chop(1);
    return out;
}

QString Nearest::poolLogText() const
{
    return QStringLiteral("## NEAR Stream: %1, Pool Cnts, Used: %2 / Not-Used: %3 \r\n")
        .arg(m_mp.displayName())
        .arg(m_used.size())
        .arg(m_notUsed.size());
}

// Builds the report in the order settings, state, clients, members. An inactive stream gets a
// single sentence. It counts clients by name directly and leaves the stored user counts alone.
QString Nearest::reportHtml(bool detailed, bool asTable)
{
    const QString name = escHtml(m_mp.name());
    const QString typeName = nearPoolTypeName(m_poolType);
    if (!m_active)
        return QStringLiteral("The <b>%1</b> NEAR style mountPt is not active at this time (Type: %2)").arg(name, typeName);
    QString out = QStringLiteral("<br>The <b>%1</b> mountPt has been active for %2 and has <font color=blue><b>%3</b></font> "
                                 "current users (current / total)")
                      .arg(name, durationText(poolUseTimeMs(), false, false), clientsText());
    out += QStringLiteral(".<br>&nbsp;&nbsp;This pool is made up of streams containing: <nobr><b>%1</b><nobr>. ").arg(typeName);
    if (detailed) {
        if (!m_regionStr.isEmpty())
            out += QStringLiteral("<br>&nbsp;&nbsp;The operational region is called: <nobr><font color=green><b>'%1'</b></font></nobr> in the Caster Table ")
                       .arg(escHtml(m_regionStr));
        const QString listUse = m_useStationList ? QStringLiteral("Active") : QStringLiteral("Not Used");
        const QString listText = escHtml(stationListText(QStringLiteral(",")));
        // All texts go in through one arg() call, so a "%2" inside a station name is not taken for
        // a marker.
        if (m_useRegion)
            out += QStringLiteral("<br>&nbsp;&nbsp;Using <b>%1</b> Base Stations in the pool (%2 rejected), <br>&nbsp;&nbsp;Use Preset List: <b>%3</b>, [%4 List Members: %5 ] <br>&nbsp;&nbsp;Region is centered %6, <br>&nbsp;&nbsp;Regional Width <b>%7km</b>, <br>&nbsp;&nbsp;Max baseline from client to station of: <b>%8km</b> allowed. ")
                       .arg(QString::number(m_used.size()), QString::number(m_notUsed.size()), listUse,
                            QString::number(stationCount()), listText, MountPt::llhHtml(m_regionCentre.position, false),
                            QString::number(m_regionRadius / 1000.0, 'f', 1), QString::number(m_maxBaseLine / 1000.0, 'f', 1));
        else
            out += QStringLiteral("<br>&nbsp;&nbsp;Using <b>%1</b> Base Stations in the pool (%2 rejected), <br>&nbsp;&nbsp;Use Preset List: <b>%3</b>, [%4 List Members: %5 ] <br>&nbsp;&nbsp;No Regional center point or width constraint is used, <br>&nbsp;&nbsp;Max baseline from client to station of: <b>%6km</b> allowed. ")
                       .arg(QString::number(m_used.size()), QString::number(m_notUsed.size()), listUse,
                            QString::number(stationCount()), listText, QString::number(m_maxBaseLine / 1000.0, 'f', 1));
    }
    // Reached when the stream is switched on but still waits, as after setUp or while the caster
    // starts.
    if (m_state != Active)
        out += QStringLiteral("<br>&nbsp;&nbsp;<font color=orange><b>CAUTION:</b></font> <br>&nbsp;&nbsp;The NEAR stream is not yet stable at this time (<font color=blue><b>%1</b></font>).")
                   .arg(stateText());
    out += QStringLiteral("<h4>The Connected Clients are:</h4>");
    const int count = m_server ? m_server->clients().clientCountForMountPt(m_mp.name()) : 0;
    if (count == 0)
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;There are <b>NO</b> connected clients at this point in time.<br>");
    else
        out += QStringLiteral("<br>&nbsp;&nbsp;There %1 <b>%L2</b> connected %3 at this time.")
                   .arg(count == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                   .arg(count)
                   .arg(count == 1 ? QStringLiteral("client") : QStringLiteral("clients"));
    CasterTableManagement *t = table();
    bool tableOpen = false;
    if (m_server) {
        for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
            // The pointer is null for a connection that has gone since. The others are matched by
            // name(), which holds the NEAR mount point, while displayName() below gives the base
            // that serves the rover.
            if (!c || c->mountPt()->name() != m_mp.name())
                continue;
            const MountPt *rover = c->mountPt();
            const QString base = rover->displayName();
            const double d = t ? t->distanceToMountPt(rover->llh(true), base) : -1;
            // Metres shown as kilometres: 12345 becomes 12.345. A negative distance, also used
            // when there is no table, becomes "None ".
            const QString distance = d < 0 ? QStringLiteral("None ") : QString::number(d / 1000.0, 'f', 3);
            const QString user = escHtml(rover->userOrLabel());
            const QString position = escHtml(rover->positionText(true, 0));
            if (asTable) {
                // The header is written with the first matching client, so a report without
                // clients has no empty table, and the closing tag further down is written only if
                // this one was.
                if (!tableOpen) {
                    out += QStringLiteral("<table id=btbl><tr><th>Clients / Users</th><th>Distance To Base</th><th>Base Connection</th>"
                                          "<th>Last Location</th><th>NMEA GGA Cnt</th><th>Data Sent Out</th><th>Data Received</th>"
                                          "<th>Connecting From IP:Port</th><th>Up Time</th></tr>");
                    tableOpen = true;
                }
                out += QStringLiteral("<tr><td><b>%1</b></td><td>%2&nbsp;km</td><td><font color=blue><b>%3</b></font></td>")
                           .arg(user, distance, escHtml(base));
                out += QStringLiteral("<td>%1</td><td>%2</td>").arg(position).arg(c->nmeaCount());
                out += QStringLiteral("<td>%1</td><td>%2</td><td>%3:%4</td>")
                           .arg(bytesText(quint64(c->bytesOut())), bytesText(quint64(c->bytesIn())), escHtml(rover->ipAddress()))
                           .arg(rover->port());
                out += QStringLiteral("<td>%1</td>").arg(c->connectedTimeText());
                out += QStringLiteral("</tr>");
            } else {
                out += QStringLiteral("<br>&nbsp;&nbsp;Client: <b>%1</b> is %2 km from <font color=blue><b>%3</b></font> ")
                           .arg(user, distance, escHtml(base));
                out += QStringLiteral("; Now at: %1, (%2 NMEA input)").arg(position).arg(c->nmeaCount());
                out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;VESK sent: %1, and received: %2 (from:%3:%4)")
                           .arg(bytesText(quint64(c->bytesOut())), bytesText(quint64(c->bytesIn())), escHtml(rover->ipAddress()))
                           .arg(rover->port());
                out += QStringLiteral(", Up: %1").arg(c->connectedTimeText());
            }
        }
    }
    if (tableOpen)
        out += QStringLiteral("</table>");
    out += QStringLiteral("<h4>The Pool members are: </h4>");
    // Leaves before the member table is opened, so no closing tag is owed.
    if (m_used.isEmpty()) {
        out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;The Pool has <b>NO</b> Base Station members at this time. "
                              "Any suitable streams will be added once available.<br>");
        return out;
    }
    if (asTable)
        out += QStringLiteral("<table id=twoColTbl><tr><th>MountPt</th><th>Baseline Weight</th><th>Precise Location</th></tr>");
    for (const QString &member : qAsConst(m_used)) {
        const MountPt *mp = t ? t->findMountPt(member, false) : nullptr;
        // A member that has left the table since the last refresh is still listed, without a
        // position.
        const QString where = mp ? mp->positionText(true, 0) : QStringLiteral("None");
        const QString weight = QString::number(qRound64(getStationWeight(member) * 100));
        if (asTable)
            out += QStringLiteral("<tr><td><font color=blue><b>%1</b></font>&nbsp;</td><td>%2%</td><td>%3</td></tr>")
                       .arg(escHtml(member), weight, htmlNoBreak(escHtml(where), false));
        else
            out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; <font color=blue><b>%1</b></font> &nbsp;&nbsp; Wht:%2%&nbsp;&nbsp; at [%3]")
                       .arg(escHtml(member), weight, escHtml(where));
    }
    if (asTable)
        out += QStringLiteral("</table>");
    return out;
}

// Brings all NEAR streams up to date in one pass over their slots. It is called with the registry
// as it exists and does nothing if there is none yet.
void refreshNearStates(TheServer &server)
{
    StreamSlotRegistry *reg = server.slotKeeper().existingSlotRegistry();
    if (!reg)
        return;
    // For the first kPendingMs after the start of the caster the streams are held Pending, while
    // the base streams are still connecting. Inactive ones keep their state.
    const bool starting = server.listeners().casterUpTime(0) <= Nearest::kPendingMs;
    for (StreamSlot *slot : reg->list(StreamSlotRegistry::Near)) {
        auto *near = qobject_cast<Nearest *>(slot->slotObject());
        if (!near)
            continue;
        if (starting) {
            if (near->getState() != NearestView::Inactive)
                near->setState(NearestView::Pending);
        } else if (server.casterTable()) {
            // The first call after the start-up time takes a stream from Pending to Active and
            // fills its pool. Without a caster table the state stays as it is.
            near->checkPoolState();
        }
    }
}
