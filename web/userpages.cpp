/*
 * Builds the HTML pages about one connected rover: a report with its connection, position and
 * track, and a listing of its $GGA sentences. Both take user name, address and port from the
 * request and look the rover up through findRover, which yields it only if the requester may see
 * it. Incomplete requests or those without a session mark the connection bad. The report collects
 * its links, forms and optional map frame first and then joins them into one page; the listing
 * falls back to the stored account's last use when the rover is not found.
 */
#include "web/userpages.h"
#include "foundation/htmlform.h"

#include "accounts/customerstore.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/network/casterlisteners.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/rtklibapi.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/geoidmodel.h"
#include "streams/streamreport.h"
#include "web/reportshtml.h"
#include "web/reports.h"
#include "web/userlocationpages.h"

#include <QLocale>
#include <QUrl>
#include "foundation/texthelpers.h"

namespace {

// The encoded result is plain ASCII, with other characters as UTF-8 bytes, so reading it as
// Latin-1 loses nothing: "a b" becomes "a%20b" and "é" becomes "%C3%A9".
QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// The client may be null, which the methods check for; reports is used unchecked and must be set
// and outlive this object.
UserPages::UserPages(Reports *reports, aClient *client, const WebRequester &who, IPlist *ipList)
    : m_reports(reports), m_client(client), m_who(who), m_ipList(ipList)
{
}

// Without a client each parameter reads as empty, so the pages treat it like a request that left
// the parameter out.
QString UserPages::param(const char *key, bool trimmed) const
{
    const QString v = m_client ? m_client->requestParams().getRequestParam(QLatin1String(key)) : QString();
    return trimmed ? v.trimmed() : v;
}

QString UserPages::baseUrl() const
{
    return m_reports->requestBaseUrl(m_client);
}

aClient *UserPages::findRover(const QString &user, const QString &ip, const QString &port) const
{
    return findVisibleRover(m_reports->server(), m_client, m_who, user, ip, port);
}

// The one gate for showing a rover to a requester, shared by these pages and the user path map.
// Null means a bad port, no such rover, or one the requester may not see; callers are not told
// which. It does not check for a session, so callers must do that first.
aClient *UserPages::findVisibleRover(TheServer *server, aClient *requester, const WebRequester &who,
                                     const QString &user, const QString &ip, const QString &port)
{
    bool ok = false;
    const int portNumber = port.trimmed().toInt(&ok);
    // The range check has to come before the narrowing to 16 bits: 70000 would otherwise wrap
    // round to 4464 and could match another connection.
    if (!server || !ok || portNumber <= 0 || portNumber > 65535)
        return nullptr;
    auto *rover = qobject_cast<aClient *>(server->clients().findClient(user, ip, quint16(portNumber), false));
    // The connection that sent this request is left out, as is anything in another role, so only
    // other rovers can be reported on.
    if (!rover || rover == requester || rover->role() != aClient::Role::Rover)
        return nullptr;
    // A customer sees only the connections of the accounts it owns.
    UserAccountStore *accounts = server->accountStore();
    QString owner = accounts ? accounts->getOwnerOfUser(rover->mountPt().userName()) : QString();
    // A user without a recorded owner, or a missing account store, falls to CA000000, so the
    // access check always has an owner to compare with.
    if (owner.isEmpty())
        owner = QStringLiteral("CA000000");
    return WebCommandAccess::mayTouch(who, owner, false) ? rover : nullptr;
}

// Marking the connection bad is part of the answer here, so call this only for requests that are
// really incomplete, not for a rover that was not found.
QString UserPages::illFormed()
{
    if (m_client)
        m_client->setBadConnection(true);
    return m_reports->reportsHtml()->illFormedRequestPage();
}

// User, base, address and port come straight from the request, so each is escaped before it enters
// the page. The same text answers for a rover that is gone and for one the requester may not see.
QString UserPages::notConnectedText(const QString &user, const QString &base, const QString &ip, const QString &port) const
{
    return QStringLiteral("%1 %2 <br>The User [<b>%3</b>] was not found to be connected to <b>%4</b> on the NTRIP Caster at "
                          "this time.<br><br>It may be that the prior connection from <b>%5:%6</b> was recently dropped.<br>")
        .arg(m_reports->reportsHtml()->pageHead(QStringLiteral("NTRIP Client User Report"), true, true),
             ReportsHtml::heading3(QStringLiteral("NTRIP Client Report, user: %1").arg(escHtml(user))), escHtml(user), escHtml(base),
             escHtml(ip), escHtml(port));
}

QString UserPages::userReportPage()
{
    if (!m_client)
        return QStringLiteral("Invalid Client pointer, fail.");
    const QString user = param("userName");
    const QString ip = param("ip");
    const QString port = param("port", false);
    const QString base = param("baseName");
    QString sm = param("sm");
    TheServer *server = m_reports->server();
    // No view asked for: the server's settings choose it. Satellite gives "4S", street "4M", and
    // the larger view turns the 4 into a 3, so satellite with the larger view gives "3S". An sm in
    // the request wins over the settings.
    if (sm.isEmpty() && server) {
        sm = server->webSettings().useSatViewForMaps() ? QStringLiteral("4S") : QStringLiteral("4M");
        if (server->webSettings().useLargerViewForMaps())
            sm.replace(QLatin1Char('4'), QLatin1Char('3'));
    }
    if (user.isEmpty() || ip.isEmpty() || port.isEmpty() || !m_who.session)
        return illFormed();
    // A rover found also proves that the server is set, since the look-up returns null without
    // one; the code below uses server unchecked for that reason.
    aClient *rover = findRover(user, ip, port);
    if (!rover)
        return notConnectedText(user, base, ip, port) + ReportsHtml::heading3(QStringLiteral("Prior Connections"))
            + QStringLiteral("Prior use details for this user are provided below.<br>&nbsp;&nbsp;&nbsp;To be developed.<br> ");

    MountPt &mp = rover->mountPt();
    UserAccountStore *accounts = server->accountStore();
    // Fills in a missing owner on the live connection itself, so it stays there after this page.
    // An owner already set is not replaced.
    if (mp.accountName().isEmpty() && accounts) {
        const QString owner = accounts->getOwnerOfUser(mp.userName());
        if (!owner.isEmpty())
            mp.setAccountName(owner);
    }
    const QString token = m_who.token;
    // Two different numbers: sent counts the sentences received in this connection, kept those
    // still held by the tracking, which the links and buttons below offer.
    const int sent = int(rover->nmeaCount());
    const int kept = rover->tracking().getNmeaCount();
    const QString shownUser = mp.userOrLabel();
    const QString stream = mp.displayName();
    const QString roverIp = unpadIpText(mp.ipAddress());
    QString location, mapLink, plotButton, textButton;
    // Without a $GGA all four texts stay empty: the location gets its own sentence below, and the
    // table cells for plot and link stay blank.
    if (sent > 0) {
        location = UserLocationPages(m_reports, m_client, m_ipList)
                       .userLocationView(rover, QStringLiteral("Show Current Location"), false, sm, token);
        const QString countText = QStringLiteral("Last %L1 NMEA $GGA sentences.").arg(kept);
        const ReportLinks &links = m_reports->links();
        mapLink = links.createUserNMEAtxtLink(shownUser, stream, false, countText, roverIp, mp.port(), token);
        plotButton = ReportLinks::createUserPathPostForm(shownUser, stream, QStringLiteral(" Plot in New Tab "), roverIp,
                                                         mp.port(), token);
        textButton = ReportLinks::createUserNMEAtxtPostForm(
            shownUser, stream, QStringLiteral("Show Last %L1 retained NMEA $GGA sentences as text in a new tab").arg(kept),
            roverIp, mp.port(), token);
    }
    if (location.isEmpty())
        location = QStringLiteral("No Lat-Long has been reported by this user.");
    QString frame;
    if (server->webSettings().userPathsInLine()) {
        // A negative listener index falls back to listener 0, so the address always names a
        // listener.
        const int listener = qMax(0, m_client->listenerIndex());
        const QString url = QStringLiteral("%1://%2:%3/VESK::USERMAP?userName=%4&ip=%5&port=%6&baseName=%7&showGeo=Yes&justMap=Yes")
                                .arg(m_reports->isRequestSecure(m_client) ? QStringLiteral("https") : QStringLiteral("http"),
                                     server->listeners().advertisedHost(listener), server->listeners().advertisedPortText(listener),
                                     percentEncoded(shownUser), percentEncoded(roverIp))
                                .arg(mp.port())
                                .arg(percentEncoded(stream));
        // The frame's map is posted into it, so the token stays out of its address.
        frame = QStringLiteral("<iframe name=userPathFrame title=\"Movement Plot\" width=100% height=770 ></iframe><br>")
            + QStringLiteral("<div style=\"display:none\">%1</div><script>document.getElementById('userPathForm').submit();</script>")
                  .arg(sessionPostLink(url, QStringLiteral("Plot"), token, QStringLiteral("userPathFrame"),
                                       QStringLiteral("userPathForm")));
    }
    ReportsHtml &pageFrame = *m_reports->reportsHtml();
    // The first arg call fills nine markers of the first text only; the second text after the plus
    // starts again at %1 with values of its own.
    return QStringLiteral("%1 %2 <table id=plainTbl style=width:100% padding: 0px; border: none; border-collapse: collapse; "
                          "><tr><th>Connection Details</th><th>Last Lat-Long Position</th></tr><tr><td>%3</td><td>%4</td></tr>"
                          "</table> <br>%5<br><br>%6<br><br><h3>Tracks of Recent NMEA $GGA sentences</h3><table><tr><td>%7</td>"
                          "<td>%8</td><td>%9</td></tr></table>")
               .arg(m_reports->reportsHtml()->pageHead(QStringLiteral("Connected User Report"), true, true),
                    ReportsHtml::heading3(QStringLiteral("Connected User Report: <font color=blue>%1</font>").arg(escHtml(user))),
                    UserLocationPages(m_reports, m_client, m_ipList).userReportTable(rover, token), location,
                    pageFrame.createRefreshButton(m_client), nmeaDetailsText(rover), plotButton,
                    mapLink, m_reports->reportsHtml()->plotThemeButtons(m_client, QStringLiteral("Various&nbsp;Themes:")))
        + QStringLiteral("%1<h3>The %2 Prior NMEA $GGA sentences</h3>Most recent listed first. Repeated Locations have been "
                         "compressesed.<br>%3%4 ")
              .arg(frame)
              .arg(sent)
              .arg(rover->statusTexts().ggaTableHtml(true, true), textButton);
}

// Text for the "Last Lat-Long" details of the report, taken from the rover's tracking as it stands
// now. It needs a position, so a rover without a $GGA gets a single sentence instead of zeros.
QString UserPages::nmeaDetailsText(aClient *rover)
{
    if (!rover)
        return QString();
    if (rover->nmeaCount() <= 0)
        return QStringLiteral("Has not set any NMEA $GGA sentences.<br>");
    const RoverTracking &t = rover->tracking();
    const double lat = t.getLatitude(), lon = t.getLongitude(), h = t.getHeight();
    const double baseline = rover->computeBaseline();
    // The line is left out up to 1 cm, which also covers the negative value of an unknown
    // baseline: -1 gives no line, 0.02 does.
    const QString baselineLine = baseline > 0.01
        ? QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp&nbsp;Baseline: <b>%1</b></nobr><br>").arg(distanceText(baseline, 3, false, false))
        : QString();
    // The variance is against the built-in EGM96 1x1 degree model, also
    // while a started solver has opened another one.
    const double pos[3] = {degToRad(lat), degToRad(lon), 0.0};
    bool reopenFailed = false;
    // Read before the height is asked for, so the console entry names the model that was set
    // before that call.
    const int model = GeoidModel::model();
    // The position goes in as radians. The variance shown later is the rover's reported separation
    // minus this height: 47.2 reported against 46.9 gives 0.30000, so a positive value means the
    // rover's is higher.
    const double geoid = GeoidModel::embeddedHeight(pos, &reopenFailed);
    Console *console = rover->server() ? rover->server()->console() : nullptr;
    if (reopenFailed && console)
        console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                          QStringLiteral("The Geoid Model (%1) could not be opened again; the built-in model is in use.")
                              .arg(model),
                          false, 2, 0);
    const QDateTime at = t.track().lastGgaTime();
    // A sentence stamped ahead of the caster's clock counts as 0 ms old instead of a negative age.
    // An invalid time also gives 0, with the "Sent at" text left empty.
    const qint64 ago = at.isValid() ? qMax<qint64>(0, at.msecsTo(Clock::instance()->nowUtc())) : 0;
    return QStringLiteral("Has sent <b>%L1</b> NMEA $GGA sentences.<br><nobr>The last one was:</nobr><br><nobr>&nbsp;&nbsp;&nbsp&nbsp;"
                          "%2</nobr><br><nobr>&nbsp;&nbsp;&nbsp&nbsp;%3</nobr><br><nobr>&nbsp;&nbsp;&nbsp&nbsp;%4</nobr><br>%5")
               .arg(rover->nmeaCount())
               .arg(escHtml(t.getLastGGA().trimmed()), llhPositionHtml(lat, lon, h, QString()), dmsPositionHtml(lat, lon, h, QString()),
                    baselineLine)
        + QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp&nbsp;Last Reported Quality: <b>%1</b></nobr><br><nobr>&nbsp;&nbsp;&nbsp&nbsp;"
                         "Geoid Height: <b>%2</b>m Variance from %3 model: <b>%4</b>m </nobr><br>")
              .arg(rover->ggaFixQualityText()) // the caster's own text of the fix number
              .arg(geoid)
              .arg(QStringLiteral("EGM96 (a 1x1 deg grid)"))
              .arg(t.getGeoidSeparation() - geoid, 0, 'f', 5)
        + QStringLiteral("<nobr>&nbsp;&nbsp;&nbsp&nbsp;Tracking&nbsp;<b>%1</b>&nbsp;SVs&nbsp;&nbsp;&nbsp;Current&nbsp;HDOP:&nbsp;<b>%2</b>"
                         "&nbsp;&nbsp;&nbsp;Age:&nbsp;<b>%3</b>&nbsp;sec</nobr><br><nobr>&nbsp;&nbsp;&nbsp&nbsp;Sent at: %4 (UTC) "
                         "about ~&nbsp;%5 ago</nobr>")
              .arg(escHtml(t.getGgaSatCount()), escHtml(t.getGgaHdop()), escHtml(t.ggaAgeOfCorrections()),
                   at.isValid() ? QLocale::c().toString(at.toUTC(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss ap")) : QString(),
                   durationText(ago, false, false));
}

// One of three texts is collected and put under the same page head: the incomplete request, the
// rover's sentences, or, for a rover not found, what the account store remembers of the user.
QString UserPages::userNmeaPage()
{
    const QString user = param("userName");
    const QString ip = param("ip");
    const QString port = param("port", false);
    const QString base = param("baseName");
    QString collected;
    if (user.isEmpty() || ip.isEmpty() || port.isEmpty() || !m_who.session) {
        collected = illFormed();
    } else if (aClient *rover = findRover(user, ip, port)) {
        // The first number is all sentences of this connection, the second only those retained, so
        // the second can be much smaller on a long connection.
        const MountPt &mp = rover->mountPt();
        collected = QStringLiteral("User <b>%1</b>, connected to the the Base <b>%2</b> from <b>%3</b> <br>Has sent <b>%L4</b> NMEA "
                                   "GGA sentences, here are the last <b>%L5</b> (duplicates have been removed).<br><br>")
                        .arg(escHtml(mp.userOrLabel()), escHtml(mp.displayName()),
                             escHtml(unpadIpText(mp.ipAddress()) + QLatin1Char(':') + QString::number(mp.port())),
                             localNumber(rover->nmeaCount()), localNumber(rover->tracking().getNmeaCount()));
        if (rover->nmeaCount() > 0)
            collected += rover->statusTexts().ggaHistoryHtml() + QStringLiteral("<br>");
        else
            collected += QStringLiteral("<br>br>No NMEA is present for this user connection.<br>");
    } else {
        collected = notConnectedText(user, base, ip, port);
        TheServer *server = m_reports->server();
        UserAccountStore *accounts = server ? server->accountStore() : nullptr;
        const QString fmt = QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm:ss");
        // The look-up goes by label, because the rover pages show and link users by userOrLabel,
        // so that is the text that comes back in the request.
        const int index = accounts ? accounts->findUserIndexByLabel(user) : -1;
        const UserAccount *account = accounts ? accounts->getUserAt(index) : nullptr;
        // An account the caller may not see reads as unknown.
        if (account && !WebCommandAccess::mayTouch(m_who, account->owner.isEmpty() ? QStringLiteral("CA000000") : account->owner, false))
            account = nullptr;
        // Asked before the account is looked at, so with anonymous use allowed even a known
        // account shows no prior details.
        if (accounts && accounts->isAnonymousAllowed()) {
            collected += ReportsHtml::heading3(QStringLiteral("Prior Connections"))
                + QStringLiteral("Prior usage details for each NTRIP Client are <b>not kept</b> for when<br>anonymous usage is "
                                 "enabled.<br>");
        } else if (!account) {
            collected += ReportsHtml::heading3(QStringLiteral("Prior Connections"))
                + QStringLiteral("Minor error; Unable to find this NTRIP Client<br>in the database, was it just removed?<br>");
        } else {
            // These times are in the caster machine's local time, unlike the UTC time in the
            // connected user report. The C locale keeps day and month names English whatever the
            // system's language.
            collected += ReportsHtml::heading3(QStringLiteral("Prior Connections")) + QStringLiteral("Prior use details:<br>")
                + QStringLiteral("&nbsp;&nbsp;Last Connection as at: <b>%1</b><br>")
                      .arg(QLocale::c().toString(account->lastUse.toLocalTime(), fmt))
                + QStringLiteral("&nbsp;&nbsp;Last Connected was to: <b>%1</b><br>").arg(escHtml(account->lastMountPt));
            if (!account->lastErrMsg.isEmpty())
                collected += QStringLiteral("&nbsp;&nbsp;Last error message was: <b>%1</b><br>").arg(escHtml(account->lastErrMsg))
                    + QStringLiteral("&nbsp;&nbsp;Last error occured at: <b>%1</b><br>")
                          .arg(QLocale::c().toString(account->lastErrTime.toLocalTime(), fmt));
            // The server needs no check here: an account can only have come from its account
            // store. The customer store may still be missing, which leaves out the owner lines.
            CustomerStore *customers = server->stores().customers();
            if (account->owner != QLatin1String("CA000000") && customers)
                collected += QStringLiteral("&nbsp;&nbsp;This User account is owned by: [%1]<br>&nbsp;&nbsp;&nbsp;&nbsp;<b>%2</b>"
                                            "&nbsp;&nbsp;<b>%3</b><br>")
                                 .arg(escHtml(account->owner), escHtml(customers->getOwnerName(account->owner)),
                                      escHtml(customers->getOwnerEmail(account->owner)));
        }
    }
    // The collected text goes in as finished HTML, so each branch above has to escape the names
    // and messages it adds.
    return QStringLiteral("%1 %2 <br> %3")
        .arg(m_reports->reportsHtml()->pageHead(QStringLiteral("NMEA export"), true, true), ReportsHtml::heading3(QStringLiteral("NMEA export")), collected);
}
