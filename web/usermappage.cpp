// The user path map page (USERMAP) of MapPages.
#include "web/mappages.h"

#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/nmeatime.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "web/reportshtml.h"
#include "web/userpages.h"
#include "web/webcommandaccess.h"

// One fixed name in the data folder, so each user path plot overwrites the one before it,
// whichever user or session asked for it.
QString MapPages::userMapCopyPath()
{
    return DataFolder::filePath(QStringLiteral("mapFrag.html"));
}

// The text already carries its HTTP head from httpReplyHead, so nothing may be put in front of it
// before sending.
QString MapPages::botMapRefusalPage() const
{
    return m_frame->httpReplyHead(QStringLiteral("%1 %2 <br>Map API calls are not supported for Bots.<br><br>")
                                      .arg(m_frame->pageHead(QStringLiteral("Request Rejected"), true, true),
                                           ReportsHtml::heading3(QStringLiteral("Request Rejected")))
                                  + ReportsHtml::pageEnd());
}

// The refusal once the program's own map key has drawn its pages for this
// four-hour window.
QString MapPages::mapQuotaPage(bool osm) const
{
    // The osm flag picks the provider's name and the key page together, so the text and the link
    // always speak of the same map service.
    const QString provider = osm ? QStringLiteral("OPen Street Maps") : QStringLiteral("Google");
    const QString keyPage = osm ? QStringLiteral("https://docs.maptiler.com/cloud/api/authentication-key/")
                                : QStringLiteral("https://developers.google.com/maps/documentation/javascript/get-api-key");
    // Without a server or a help site the program name stands as plain text, instead of a link
    // with an empty target.
    const QString site = m_server ? m_server->webSettings().helpSiteUrl() : QString();
    const QString product = QStringLiteral("<font color=blue><b>VESK</b></font>");
    const QString link = site.isEmpty() ? product : QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), product);
    const QString page =
        QStringLiteral("<html> <body> <h1>VESK NTRIP Command System</h1><p><h3>%1</h3><p>%2<br>Each deployment is given a "
                       "finite number of %3 Map API calls per hour. <br>But you can easily expand this by getting your own "
                       "API key for your copy of <font color=blue><b>VESK</b></font>. <br>This count is reset every 4th "
                       "hour.<br><br>At this time getting a key is free but you must register with %3<br>Please look at "
                       "this link for more details: <br>&nbsp;&nbsp; <a href=\"%4\">%4</a> <br><br>Create time: %5 <br><br>"
                       "<br>This is a %6 NTRIP Caster node.</body> </html>")
            .arg(QStringLiteral("Too many %1 API calls in a given time period.").arg(provider),
                 QStringLiteral("You need to get your own %1 Map API key to use. ").arg(provider), provider, keyPage,
                 httpDateText(), link);
    // This page writes its own HTTP head instead of taking the page frame's. It states no length,
    // so the closing connection marks the end of the body, and no-store keeps a browser from
    // showing the refusal again after the count was reset.
    return QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                          "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n%1\r\n")
        .arg(page);
}

QString MapPages::userMapPage(aClient *client, const WebRequester &who, bool *handled, int theme, IPlist *ips)
{
    // Both pointers are needed: without the client there is no request to read, and without the
    // flag the caller could not tell a refusal from a map.
    if (!client || !handled)
        return QString();
    *handled = false;
    RequestParams &params = client->requestParams();
    // A theme of 0 means the caller chose none, so the request's own is read; a missing or
    // non-numeric one becomes 0 again.
    if (theme == 0)
        theme = params.getRequestParam(QStringLiteral("theme")).trimmed().toInt();
    const QString user = params.getRequestParam(QStringLiteral("userName")).trimmed();
    const QString ip = params.getRequestParam(QStringLiteral("ip")).trimmed();
    const QString port = params.getRequestParam(QStringLiteral("port"));
    // "Yes", "y" and "YES" all count, a missing parameter is false. The user report's embedded
    // frame asks with justMap=Yes.
    const bool justMap = params.getRequestParam(QStringLiteral("justMap")).toUpper().startsWith(QLatin1Char('Y'));
    // The port is not trimmed, so one made of blanks passes here and fails the number check in
    // findVisibleRover, which ends in the "no user" text below.
    if (user.isEmpty() || ip.isEmpty() || port.isEmpty() || !who.session) {
        client->setBadConnection(true);
        return m_frame->illFormedRequestPage();
    }

    aClient *rover = UserPages::findVisibleRover(m_server, client, who, user, ip, port);
    if (!rover)
        return QStringLiteral("%1 %2 <br>Sorry,<br>No user by that name [<b>%3</b>] is connected at this time.<br><br>")
            .arg(m_frame->pageHead(QStringLiteral("Request Rejected"), true, true),
                 ReportsHtml::heading3(QStringLiteral("Request Rejected")), user.toHtmlEscaped());

    // Without a $GGA the address's location is looked up only to learn whether there is anything
    // to plot; an all-zero position counts as no match. The handled flag is still false in these
    // refusals.
    const bool hasGga = rover->nmeaCount() > 0;
    if (!hasGga) {
        LLH where;
        if (!ips || !ips->getIPPosition(rover->mountPt().ipAddress(), &where) || MountPt::isZeroPosition(where))
            return QStringLiteral("%1 %2 <br>No NMEA Data was ever sent by [%3] in this connection,<br>&nbsp;&nbsp;nor any "
                                  "reverse IP match, so there is nothing to plot.<br><br>")
                .arg(m_frame->pageHead(QStringLiteral("No NMEA $GGA"), true, true),
                     ReportsHtml::heading3(QStringLiteral("No NMEA $GGA")), rover->mountPt().userOrLabel().toHtmlEscaped());
    }
    *handled = true;
    QString error;
    QString page = userMapTemplate(&error);
    if (page.isEmpty())
        return badMapLoad(QStringLiteral("<br>Unable to open and load map file. <br>Possible config err?<br><br>"));
    // An address plot returns here, before the copy is written, so mapFrag.html keeps the last
    // real path plot.
    if (!hasGga) {
        m_frame->plotUserAddressPosition(&page, rover, ips);
        return m_frame->httpReplyHead(m_frame->fillCasterAddress(page, client->listenerIndex()));
    }
    m_frame->plotUserPath(&page, client, rover, justMap, theme);
    // Runs after the plot, so address placeholders in the script that the plot added are filled as
    // well.
    page = m_frame->fillCasterAddress(page, client->listenerIndex());
    // The last plot stays in the data folder (owner-only: it carries the
    // session's buttons).
    const QString copy = userMapCopyPath();
    // Has to come before the write, so that the page goes into a file already limited to its
    // owner.
    prepareOwnerOnlyFile(copy);
    // A failed copy costs only a console entry; the requester still gets the map.
    if (writeTextFile(copy, page) < 0 && m_server && m_server->console())
        m_server->console()->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                      QStringLiteral("The user map copy %1 could not be written.").arg(copy.toHtmlEscaped()),
                                      false, 2, 0);
    // The head is added after the copy was saved, so the file holds plain HTML that opens on its
    // own.
    return m_frame->httpReplyHead(page);
}
