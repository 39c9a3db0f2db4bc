// A rover's positions are kept by ClientPositions; what follows from each of
// them (AVL, thinning, geo fence, the choice of a NEAR base) is decided here,
// with the connection's socket and records.
//
// A rover on a NEAR mount point gets the data of one real base at a time.
// After each position it reports (and when a base leaves the pool) the
// caster table chooses again; this is the connection's share: the switch,
// its records, the account check, priming the rover with the new base's
// latest messages, and "ICY 410 Gone" when no base is near enough.
#include "caster/connection/rovertracking.h"

#include "caster/connection/aclient.h"

#include "accounts/useraccountlogin.h"
#include "accounts/useraccountstore.h"
#include "caster/avl/avlsink.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sources/nearestview.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"
#include "streams/processstreamview.h"

#include <QDebug>

namespace {

// Shared by the GGA getters below, so that a field the rover has not reported shows as "-" instead
// of a blank; any other text, for example "4", passes through unchanged.
QString trackingDashIfEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

} // namespace

// The connection pointer is followed without a test, so m_state.connection has to be set before
// any method that calls conn() runs.
inline aClient &RoverTracking::conn() const
{
    return *m_state.connection;
}

RoverTracking::RoverTracking(ConnectionState &state)
    : m_state(state)
{
}

// Returns the quality field as text; ggaFixQualityText() turns the same field into words.
QString RoverTracking::getGgaFixQuality() const
{
    return trackingDashIfEmpty(m_track.fixQuality());
}

QString RoverTracking::getGgaSatCount() const
{
    return trackingDashIfEmpty(m_track.satCount());
}

QString RoverTracking::getGgaHdop() const
{
    return trackingDashIfEmpty(m_track.hdop());
}

QString RoverTracking::ggaAgeOfCorrections() const
{
    return trackingDashIfEmpty(m_track.ageOfCorrections());
}

// The sentence is added first, because the thinning test and the geo fence read what m_track then
// holds. The fence check comes last and its result is dropped here, so the connection may already
// be closed when this returns.
void RoverTracking::handleGga(const QString &sentence)
{
    m_track.add(sentence);
    if (m_state.avl)
        m_state.avl->addEntry(&conn().mountPt(), sentence);
    if (m_track.thinningDue())
        removeNMEAdupes();
    geoFenceCheck();
}

// True means that the rover was outside its area and has been disconnected here. False covers
// being inside as well as every case in which there is nothing to test: no account store, no
// position yet, no account, or an account whose fence mode is not 1.
bool RoverTracking::geoFenceCheck()
{
    if (!m_state.accounts || m_track.positions().isEmpty())
        return false;
    UserAccount *account = m_state.accounts->findUserById(conn().mountPt().accountKey());
    if (!account) {
        // A client counted at an account is found by its user name as well.
        const int index = m_state.accounts->findUserIndex(conn().mountPt().userName());
        // The index found by name counts only for a registered user. For anyone else the account
        // stays null and the check ends at the next test, even if an account of the same name
        // exists.
        account = m_state.registeredUser ? m_state.accounts->getUserAt(index) : nullptr;
    }
    if (!account || account->byGeo.mode != 1)
        return false;
    if (m_state.verbose)
        conn().log(QStringLiteral("Testing Geo Use Restriction for user <b>%1</b>...")
                         .arg(conn().mountPt().userName().toHtmlEscaped()),
                     4);
    const NmeaPosition &p = m_track.positions().first();
    LLH here;
    here.latitude = p.latitude;
    here.longitude = p.longitude;
    here.height = p.height;
    QString detail;
    // The sense is easy to misread: true from checkGeoFence() means outside, and detail then
    // completes the log line.
    if (m_state.accounts->checkGeoFence(account, here, &detail)) {
        conn().log(
            QStringLiteral(
                "User %1 is <font color=red><b>Outside allowed Geo Use Area</b></font>, <b>disconnected</b>. <br>%2")
                .arg(conn().mountPt().userName().toHtmlEscaped(), detail),
            4);
        // The refusal takes the form the rover speaks: an HTTP/1.1 status with a date header when
        // the mount point or the request is NTRIP 2, otherwise a single ICY line. It has to be
        // written before closeConnection().
        conn().writeToPeer(conn().mountPt().isRev2() || NtripRequest::requestedNtrip2(m_state.requestText)
                                 ? QByteArrayLiteral("HTTP/1.1 401 Unauthorized\r\n") + dateHeaderLine()
                                     + QByteArrayLiteral("\r\nOutside allowed area\r\n")
                                 : QByteArrayLiteral("ICY 401 Unauthorized, Outside allowed area\r\n\r\n"));
        conn().closeConnection();
        conn().setDisconnect(true, QStringLiteral("outside Geo bounds"));
        return true;
    }
    if (m_state.verbose)
        conn().log(QStringLiteral("User is inside allowed Geo Use Area (time, up1/upA/togo: %L1 / %L2 / %L3)")
                         .arg(conn().getConnectedMsecs() / 1000)
                         .arg(m_state.accounts->activeConnectedSeconds64(account))
                         .arg(account->connectedSecRemaining),
                     4);
    return false;
}

void RoverTracking::removeNMEAdupes()
{
    if (m_state.verbose)
        conn().log(QStringLiteral("In aClient::removeNMEAdupes()"), 4);
    // Without a server there are no settings to ask, so clear is false. It is handed to
    // removeDupes(), which is called in either case.
    const bool clear = m_state.server && m_state.server->settings().deleteExcessiveNMEA();
    if (clear && m_track.positions().size() != m_track.history().size())
        conn().log(QStringLiteral("###Warning; Cannot run NMEA dupe purge, priorNMEA_LLH=%1 and priorNMEA_GPGGA=%2")
                         .arg(m_track.positions().size())
                         .arg(m_track.history().size()),
                     4);
    m_track.removeDupes(clear);
}

int RoverTracking::rebuildPositions()
{
    return m_track.rebuild();
}

QString RoverTracking::ggaFixQualityText() const
{
    // Emptiness is tested before the conversion because toInt() gives 0 for an empty string, and a
    // missing field would then be worded as quality 0.
    return m_track.fixQuality().isEmpty() ? QStringLiteral("-") : ggaQualityText(m_track.fixQuality().toInt(), false);
}

int RoverTracking::purgeNmeaHistory()
{
    return m_track.purge();
}

// Takes ownership of the text: it is released with delete[], so the caller must have allocated it
// with new[] and may not use it after the call. The text "OK" goes out as "TXT:OK:END". A null
// pointer sends nothing.
void RoverTracking::taskResults(char *text)
{
    if (!text) {
        if (m_state.verbose)
            conn().log(QStringLiteral("In taskResults() will NULL string"), 4);
        return;
    }
    QByteArray bytes("TXT:");
    bytes += text;
    bytes += ":END";
    conn().writeToPeer(bytes);
    conn().touchLastSend();
    qDebug().noquote() << ">>" << QString::fromLatin1(text);
    delete[] text;
}

// Measures from the position held by the mount point. On -1 (no table or no position)
// m_baselineMetres keeps its earlier value, so the return value has to be checked rather than the
// field.
double RoverTracking::computeBaseline()
{
    CasterTableManagement *table = conn().casterTable();
    if (!table || !conn().mountPt().hasPosition(true))
        return -1.0;
    m_baselineMetres = table->distanceToMountPt(conn().mountPt().llh(true), conn().mountPt().displayName());
    return m_baselineMetres;
}

// Like computeBaseline(), but measures from the position in m_track. Both store into
// m_baselineMetres, so the field holds the result of whichever ran last.
double RoverTracking::computeGgaBaseline()
{
    CasterTableManagement *table = conn().casterTable();
    if (conn().nmeaCount() == 0 || !table)
        return -1.0;
    LLH here;
    here.latitude = m_track.latitude();
    here.longitude = m_track.longitude();
    here.height = m_track.height();
    m_baselineMetres = table->distanceToMountPt(here, conn().mountPt().displayName());
    return m_baselineMetres;
}

void RoverTracking::chooseNearBaseFromRequestGga()
{
    // All four conditions are needed: at least one sentence, a NEAR mount point, a position on the
    // mount point and one in the last GGA. Without a usable location the choice below would have
    // nothing to measure from, and it can end in a disconnect.
    if (conn().nmeaCount() > 0 && isNearClient() && conn().mountPt().hasPosition(true)
        && hasGgaPosition(m_track.lastGga()))
        adjustMountPtWithLastNMEA();
}

// Has three outcomes: the rover moves to another base, it keeps the one it has, or no base is left
// and it is disconnected with a 410. The connection can also be closed right after a move if the
// account check refuses the new base, so a caller must not assume that it is still open
// afterwards.
void RoverTracking::adjustMountPtWithLastNMEA()
{
    MountPt &mp = conn().mountPt();
    if (m_state.verbose)
        conn().log(QStringLiteral(
                         "Re-evaluating distances to casters for Client <font color=green><b>%1 %2</b></font> which is "
                         "now connected to <b>%3</b> (%4 update, Near Stream:%5)")
                         .arg(mp.slotLabel(), mp.userName().toHtmlEscaped(), mp.displayName().toHtmlEscaped(),
                              ordinalText(int(conn().nmeaCount())), mp.name().toHtmlEscaped()),
                     6);
    CasterTableManagement *table = conn().casterTable();
    if (!table)
        return;
    if (m_state.verbose) {
        const double distance = table->distanceToMountPt(mp.llh(true), mp.displayName());
        logAs(mp.slotLabel(), mp.userOrLabel(),
              QStringLiteral("Current mountPt %1 (%2) is <font color=blue><b>%L3 meters</b></font> away from the rover "
                             "location")
                  .arg(mp.displayName().toHtmlEscaped(), mp.name().toHtmlEscaped())
                  .arg(distance, 2, 'f', 2),
              6);
        logAs(mp.slotLabel(), mp.userOrLabel(), table->ReportDistances(mp.llh(true)), 6);
    }

    // Saved before the choice, because chooseNearBase() changes the mount point and displayName()
    // then gives the new base, while the log line needs both.
    const QString oldName = mp.displayName();
    double currentDistance = 0, newBaseline = 0, offset = 0, weight = 1.0;
    // The choice passes over the bases the rover's account may not use.
    bool accountRefusedSome = false;
    const QPointer<UserAccountStore> accounts = m_state.accounts;
    // Passed to the table as the test for each base. Without an account store it lets every base
    // through; otherwise an empty refusal text means allowed. It refers to mp and
    // accountRefusedSome by reference, so it must not be kept beyond this call.
    const NearBaseFilter mayServe = [accounts, &mp, &accountRefusedSome](const QString &base) {
        const bool may = !accounts || accounts->login().nearBaseRefusal(mp, base).isEmpty();
        // The flag sticks: after one refused base and then an allowed one it is still true. It
        // selects the wording further down if no base is found.
        accountRefusedSome = accountRefusedSome || !may;
        return may;
    };
    const bool switched = table->chooseNearBase(&mp, &currentDistance, &newBaseline, &weight, &offset, mayServe);
    CasterTableHost *host = table->host();
    const QString who = mp.userOrLabel().toHtmlEscaped();

    if (switched) {
        // The fan-out finds the rover under its new base from now on.
        if (m_state.server)
            m_state.server->clients().reindexClient(&conn());
        mp.labelAndArrowName(&m_state.consoleOwner, &m_state.consoleTag);
        const QString text =
            QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Client %1 has just <font color=green><b>Changed "
                           "Streams</b></font>, moving the connection from: <b>%2</b> --> to: <b>%3</b>")
                .arg(who, oldName.toHtmlEscaped(), mp.displayName().toHtmlEscaped());
        logAs(mp.slotLabel(), mp.userOrLabel(), text, 4);
        if (m_state.server)
            m_state.server->writeConnectionsLog(QStringLiteral("\r\n## ") + htmlToPlainText(text)
                                                   + QStringLiteral(" at ") + httpDateText() + QStringLiteral(" \r\n"));
        QString reason;
        // This runs after the switch has been indexed and logged, so a refusal ends the connection
        // instead of restoring the old base. Returning here also keeps the new base's cached
        // messages from a refused rover.
        if (m_state.accounts && !m_state.accounts->checkNearBaseAllowed(&mp, &reason)) {
            m_state.reportText = reason;
            if (m_state.server && m_state.server->isPeerCasterAgent(conn().getAgent(0)))
                conn().sendPeerErrorNote(reason, false);
            conn().closeConnection();
            conn().log(reason, 6);
            return;
        }
        // The two lookups use different names: displayName() is the base now serving the rover,
        // name() is the NEAR mount point it asked for. If the base is not found, stream stays null
        // and the priming is skipped.
        const MountPt *base = table->findMountPt(mp.displayName(), false);
        ProcessStreamView *stream = host && base ? host->findProcessStream(base) : nullptr;
        const NearestView *near = host ? host->nearStreamByName(mp.name()) : nullptr;
        // With spin-up on and a writable socket, the rover gets the base's cached messages at once
        // instead of waiting for each type to come round again.
        if (stream && near && near->isSpinUpOn() && conn().isPeerWritable()) {
            const QByteArray cached = stream->cachedMessages();
            if (!cached.isEmpty()) {
                const qint64 written = conn().writeToPeer(cached);
                conn().touchLastSend();
                QString types;
                for (int t : stream->cachedMessageTypes())
                    types += QStringLiteral("MT%1,").arg(t);
                // The byte count is what writeToPeer() returned, not the size of the cache. The
                // weight is a fraction shown as a percentage: 0.8 prints as 80%.
                conn().log(QStringLiteral(
                                 "&nbsp;&nbsp;Spun up client: <font color=blue><b>%1</b></font> with positional data, "
                                 "Sending %2 bytes (%3 msgs, %4), <br>&nbsp;&nbsp;&nbsp;&nbsp;New base is: %5, New "
                                 "baseline: <b>%6</b> [Weight: %7%, Offset: %8m]")
                                 .arg(who, QString::number(written), QString::number(stream->cachedMessageCount()),
                                      types, stream->getLocationText(0).toHtmlEscaped(),
                                      distanceText(newBaseline, 2, false, false), QString::number(weight * 100, 'f', 0),
                                      QString::number(offset)),
                             6);
            }
        }
        return;
    }

    if (m_state.verbose)
        conn().log(QStringLiteral("&nbsp;&nbsp;No Change in base station used, [%1]").arg(table->nearPoolSummary()),
                     6);
    // No switch usually means that the current base is still the right one, and nothing more is
    // done. A name starting with UNKNOWN_MT_PNT marks a rover left without a base, and only then
    // does the disconnect below follow.
    if (!mp.vName().startsWith(QLatin1String("UNKNOWN_MT_PNT")))
        return;
    if (m_state.verbose) {
        conn().log(QStringLiteral("###DEBUG, Have no suitable mountPt for: %1")
                         .arg(mp.connectionText(false, true, false, false).toHtmlEscaped()),
                     6);
        conn().log(QStringLiteral("Disconnect this user now."), 6);
    }
    conn().writeToPeer(QByteArrayLiteral("ICY 410 Gone\r\n"));
    // Marks that this disconnect came from the lack of a base; the account refusal after a switch
    // does not set it.
    m_nearForcedOff = true;
    const QString forced =
        QStringLiteral("## Client %1 <b>Forced Disconnect</b>; no suitable Base Station exists in the "
                       "<b>%2</b> pool, %3 (%4)\r\n")
            .arg(who, mp.name().toHtmlEscaped(),
                 accountRefusedSome ? QStringLiteral("no base its user account may use is near enough.")
                                    : QStringLiteral("shortest baseline too long."),
                 QLocale::c().toString(Clock::instance()->nowUtc().time(), QStringLiteral("hh:mm:ss.zzz")));
    conn().log(forced, 4);
    TimeLogFile *weekly = m_state.server ? m_state.server->connectionsLog() : nullptr;
    // The weekly log is non-null only when there is a server, so isQuitting() needs no test of its
    // own. Nothing is written to it while the server is quitting.
    if (weekly && !m_state.server->isQuitting())
        weekly->writeToLog(htmlToPlainText(forced).toLatin1(), true);
    const NearestView *near = host ? host->nearStreamByName(mp.name()) : nullptr;
    // The limit is held in metres and told to the user in kilometres: 35000 becomes 35.00. If the
    // NEAR stream is not found the text shows 0.00.
    const double km = near ? near->getMaxBaseLine() / 1000.0 : 0.0;
    QString note =
        QStringLiteral("You were disconnected because there was not (or no longer is)<br>a suitable Base Station "
                       "data stream to send to you<br>in the NEAR Stream <b>%1</b>,<br><br>This Network RTK "
                       "stream requires that the user location be within %2 km of any Base.<br><br>You have "
                       "sent %L3 NMEA $GGA sentences, the last was:<br>%4<br>")
            .arg(mp.name().toHtmlEscaped())
            .arg(km, 2, 'f', 2, QLatin1Char('0'))
            .arg(conn().nmeaCount())
            .arg(m_track.lastGga().toHtmlEscaped());
    if (accountRefusedSome)
        note += QStringLiteral("Your user account may use only some of the Base Stations of this NEAR Stream; none of "
                               "them is near enough.<br>");
    if (!mp.hasPosition(true)) {
        const QString zero = QStringLiteral("## <font color=blue><b>Note:</b></font> The Rovers current reported Lat-Long "
                                            "location is Zero, Zero, which is nonsense.<br>");
        note += zero;
        if (weekly && !m_state.server->isQuitting())
            weekly->writeToLog(htmlToPlainText(zero).toLatin1(), true);
    }
    // The note is complete at this point, with the account and zero-position additions. It is kept
    // in the state for every rover, while only a peer caster is also sent it, and that has to
    // happen before the close.
    m_state.reportText = note;
    if (m_state.server && m_state.server->isPeerCasterAgent(conn().getAgent(0)))
        conn().sendPeerErrorNote(note, false);
    conn().closeConnection();
}

// Tests the requested name, not the base now in use, so the answer does not change when the rover
// is moved between bases. Without a caster table it is false.
bool RoverTracking::isNearClient() const
{
    CasterTableManagement *table = conn().casterTable();
    return table && table->isActiveNearMountPt(conn().mountPt().name());
}

// Unlike conn().log(), this lets the caller give the owner and tag of the console line. Without a
// console the text is dropped.
void RoverTracking::logAs(const QString &owner, const QString &tag, const QString &text, int level) const
{
    if (m_state.console)
        m_state.console->addEntry(owner, tag, text, false, level, 0);
}
