// A rover on a NEAR mount point gets the data of one real base at a time.
// After each position it reports (and when a base leaves the pool) the
// caster table chooses again; this is the connection's share: the switch,
// its records, the account check, priming the rover with the new base's
// latest messages, and "ICY 410 Gone" when no base is near enough.
#include "caster/aclient.h"

#include "accounts/useraccountstore.h"
#include "caster/castertablehost.h"
#include "caster/castertablemanagement.h"
#include "caster/nearestview.h"
#include "streams/processstreamview.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/timelogfile.h"
#include "foundation/timetexts.h"

// Gives a rover on a near stream its base and keeps that choice current. The mount point's name()
// is the near stream asked for, while displayName() is the base now serving it, and distances are
// measured to the latter. A reported position leads to adjustMountPtWithLastNMEA(), which lets the
// caster table choose and then either completes a switch, leaves things as they are, or ends the
// connection. Completing a switch means refiling the client, checking its account and sending
// cached messages, in that order. The position must already be stored in the mount point and the
// track before a choice is made.
double aClient::computeBaseline()
{
    CasterTableManagement *table = casterTable();
    if (!table || !mountPt().hasPosition(true))
        return -1.0;
    m_baselineMetres = table->distanceToMountPt(mountPt().llh(true), mountPt().displayName());
    return m_baselineMetres;
}

// Measures from the position held in the track rather than the one stored in the mount point. With
// no GGA counted yet, or no table, it returns -1.0 and leaves m_baselineMetres at its earlier
// value, so callers must treat a negative result as unknown, not as a distance.
double aClient::computeGgaBaseline()
{
    CasterTableManagement *table = casterTable();
    if (nmeaCount() == 0 || !table)
        return -1.0;
    LLH here;
    here.latitude = m_track.latitude();
    here.longitude = m_track.longitude();
    here.height = m_track.height();
    m_baselineMetres = table->distanceToMountPt(here, mountPt().displayName());
    return m_baselineMetres;
}

// Runs while a request is being accepted, after its GGA has been taken. All four conditions are
// needed: a counted sentence, a near stream, a position in the mount point and a last GGA that
// itself carries one. Otherwise the choice would rest on a position the rover never gave.
void aClient::chooseNearBaseFromRequestGga()
{
    if (nmeaCount() > 0 && isNearClient() && mountPt().hasPosition(true) && hasGgaPosition(m_track.lastGga()))
        adjustMountPtWithLastNMEA();
}

void aClient::adjustMountPtWithLastNMEA()
{
    MountPt &mp = mountPt();
    if (m_verbose)
        log(QStringLiteral("Re-evaluating distances to casters for Client <font color=green><b>%1 %2</b></font> which is "
                           "now connected to <b>%3</b> (%4 update, Near Stream:%5)")
                .arg(mp.slotLabel(), mp.userName().toHtmlEscaped(), mp.displayName().toHtmlEscaped(),
                     ordinalText(int(nmeaCount())), mp.name().toHtmlEscaped()),
            6);
    CasterTableManagement *table = casterTable();
    if (!table)
        return;
    if (m_verbose) {
        const double distance = table->distanceToMountPt(mp.llh(true), mp.displayName());
        logAs(mp.slotLabel(), mp.userOrLabel(),
              QStringLiteral("Current mountPt %1 (%2) is <font color=blue><b>%L3 meters</b></font> away from the rover "
                             "location")
                  .arg(mp.displayName().toHtmlEscaped(), mp.name().toHtmlEscaped())
                  .arg(distance, 2, 'f', 2),
              6);
        logAs(mp.slotLabel(), mp.userOrLabel(), table->ReportDistances(mp.llh(true)), 6);
    }

    // The name is saved first because chooseNearBase() receives the mount point itself and a
    // switch changes its display name; the log text below needs both the old and the new one.
    const QString oldName = mp.displayName();
    double currentDistance = 0, newBaseline = 0, offset = 0, weight = 1.0;
    const bool switched = table->chooseNearBase(&mp, &currentDistance, &newBaseline, &weight, &offset);
    CasterTableHost *host = table->host();
    const QString who = mp.userOrLabel().toHtmlEscaped();

    if (switched) {
        // The fan-out finds the rover under its new base from now on.
        if (m_server)
            m_server->clients().reindexClient(this);
        // The console owner and tag are derived from the mount point, so they are refreshed after
        // the switch and before further log entries.
        mp.labelAndArrowName(&m_consoleOwner, &m_consoleTag);
        const QString text = QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Client %1 has just <font color=green><b>Changed "
                                            "Streams</b></font>, moving the connection from: <b>%2</b> --> to: <b>%3</b>")
                                 .arg(who, oldName.toHtmlEscaped(), mp.displayName().toHtmlEscaped());
        logAs(mp.slotLabel(), mp.userOrLabel(), text, 4);
        if (m_server)
            m_server->writeConnectionsLog(QStringLiteral("\r\n## ") + htmlToPlainText(text) + QStringLiteral(" at ")
                                          + httpDateText() + QStringLiteral(" \r\n"));
        // The account is checked only now, when the mount point already names the new base. A
        // refusal ends the connection before any of that base's cached data is sent, and the peer
        // note has to go out before closeConnection().
        QString reason;
        if (m_accounts && !m_accounts->checkNearBaseAllowed(&mp, &reason)) {
            m_reportText = reason;
            if (m_server && m_server->isPeerCasterAgent(getAgent(0)))
                sendPeerErrorNote(reason, false);
            closeConnection();
            log(reason, 6);
            return;
        }
        const MountPt *base = table->findMountPt(mp.displayName(), false);
        ProcessStreamView *stream = host && base ? host->findProcessStream(base) : nullptr;
        const NearestView *near = host ? host->nearStreamByName(mp.name()) : nullptr;
        QSslSocket *s = socket();
        // Priming is optional: it needs a running stream for the base, a near stream with spin-up
        // on and a socket that can still be written. If one is lacking, or the cache is empty, the
        // switch still stands and the rover simply gets no cached messages here.
        if (stream && near && near->isSpinUpOn() && s && s->isOpen() && s->isWritable()) {
            const QByteArray cached = stream->cachedMessages();
            if (!cached.isEmpty()) {
                const qint64 written = writeToPeer(cached);
                touchLastSend();
                QString types;
                for (int t : stream->cachedMessageTypes())
                    types += QStringLiteral("MT%1,").arg(t);
                log(QStringLiteral("&nbsp;&nbsp;Spun up client: <font color=blue><b>%1</b></font> with positional data, "
                                   "Sending %2 bytes (%3 msgs, %4), <br>&nbsp;&nbsp;&nbsp;&nbsp;New base is: %5, New "
                                   "baseline: <b>%6</b> [Weight: %7%, Offset: %8m]")
                        .arg(who)
                        .arg(written)
                        .arg(stream->cachedMessageCount())
                        .arg(types, stream->getLocationText(0).toHtmlEscaped(),
                             distanceText(newBaseline, 2, false, false))
                        .arg(weight * 100, 1, 'f', 0)
                        .arg(offset),
                    6);
            }
        }
        return;
    }

    if (m_verbose)
        log(QStringLiteral("&nbsp;&nbsp;No Change in base station used, [%1]").arg(table->nearPoolSummary()), 6);
    // No switch usually just means the present base remains the choice. Only a mount point whose
    // vName() starts with the unknown marker has no base at all, and only that case goes on to the
    // forced disconnect.
    if (!mp.vName().startsWith(QLatin1String("UNKNOWN_MT_PNT")))
        return;
    if (m_verbose) {
        log(QStringLiteral("###DEBUG, Have no suitable mountPt for: %1")
                .arg(mp.connectionText(false, true, false, false).toHtmlEscaped()),
            6);
        log(QStringLiteral("Disconnect this user now."), 6);
    }
    // The status line must be written before the connection is closed at the end, or the rover
    // would see a bare disconnect without the reason.
    writeToPeer(QByteArrayLiteral("ICY 410 Gone\r\n"));
    m_nearForcedOff = true;
    const QString forced = QStringLiteral("## Client %1 <b>Forced Disconnect</b>; no suitable Base Station exists in the "
                                          "<b>%2</b> pool, %3 (%4)\r\n")
                               .arg(who, mp.name().toHtmlEscaped(), QStringLiteral("shortest baseline too long."),
                                    QLocale::c().toString(Clock::instance()->nowUtc().time(), QStringLiteral("hh:mm:ss.zzz")));
    log(forced, 4);
    // The log pointer can be non-null only when m_server is, which is why the tests on weekly may
    // go on to use m_server without checking it again.
    TimeLogFile *weekly = m_server ? m_server->connectionsLog() : nullptr;
    if (weekly && !m_server->isQuitting())
        weekly->writeToLog(htmlToPlainText(forced).toLatin1(), true);
    const NearestView *near = host ? host->nearStreamByName(mp.name()) : nullptr;
    // The limit is held in metres and told to the user in kilometres: 35000 becomes 35.00. If the
    // near stream can no longer be found the text shows 0.00.
    const double km = near ? near->getMaxBaseLine() / 1000.0 : 0.0;
    QString note = QStringLiteral("You were disconnected because there was not (or no longer is)<br>a suitable Base Station "
                                  "data stream to send to you<br>in the NEAR Stream <b>%1</b>,<br><br>This Network RTK "
                                  "stream requires that the user location be within %2 km of any Base.<br><br>You have "
                                  "sent %L3 NMEA $GGA sentences, the last was:<br>%4<br>")
                       .arg(mp.name().toHtmlEscaped())
                       .arg(km, 2, 'f', 2, QLatin1Char('0'))
                       .arg(nmeaCount())
                       .arg(m_track.lastGga().toHtmlEscaped());
    if (!mp.hasPosition(true)) {
        const QString zero = QStringLiteral("## <font color=blue><b>Note:</b></font> The Rovers current reported Lat-Long "
                                            "location is Zero, Zero, which is nonsense.<br>");
        note += zero;
        if (weekly && !m_server->isQuitting())
            weekly->writeToLog(htmlToPlainText(zero).toLatin1(), true);
    }
    // The report keeps the full note, including the zero position remark if it was added, and a
    // peer caster is sent the same text before the close.
    m_reportText = note;
    if (m_server && m_server->isPeerCasterAgent(getAgent(0)))
        sendPeerErrorNote(note, false);
    closeConnection();
}

// Asks the table about name(), the requested stream, because displayName() may already be that of
// a real base.
bool aClient::isNearClient() const
{
    CasterTableManagement *table = casterTable();
    return table && table->isActiveNearMountPt(mountPt().name());
}


void aClient::logAs(const QString &owner, const QString &tag, const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(owner, tag, text, false, level, 0);
}
