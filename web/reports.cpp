/*
 * Answers the caster's web requests: it finds the command, decides what the session behind it may
 * see, has the page built and sends it. An address-line request enters through clientRequest(),
 * which passes on no token. dispatch() turns a token into a WebRequester, looks the command up,
 * authorizes it and calls its handler or refuse(). Page builders deliver a body, composePage()
 * adds head and footer, and send() writes the reply and ends the connection. The session table,
 * the link writer and the short-lived page cache are shared by these steps. Pages about IPs and
 * agents stay empty until setIpReports() has run.
 */
#include "web/reports.h"

#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "foundation/iptextpadding.h"
#include "foundation/nmeatime.h"
#include "model/mountpt.h"
#include "web/adminclient.h"
#include "web/casterstatspage.h"
#include "web/ippages.h"
#include "web/baseusersmap.h"
#include "web/mappages.h"
#include "web/reportshtml.h"
#include "web/mountptpage.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "model/mountptposition.h"
#include "web/accountforms.h"
#include "web/reservationforms.h"
#include "web/selectionpages.h"
#include "web/userpages.h"
#include "web/mapsettings.h"
#include "foundation/validators.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "foundation/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Q_INIT_RESOURCE registers the compiled-in files by hand, which Qt needs when they sit in a
// static library whose own initializer the linker may drop. The macro declares an external
// function, so it has to stay in a free function outside any namespace. Without it, opening
// ":/web/..." can fail.
static void initWebResources()
{
    Q_INIT_RESOURCE(webpages);
}

// m_html receives the address of m_links before init() gives the links their server in the body,
// so the ReportsHtml constructor must not build a link yet. The chart colour is also handed over
// by address: this object has to stay where it is for as long as m_html is used.
Reports::Reports(TheServer *server)
    : m_server(server), m_verbose(server && server->isVerbose()), m_html(new ReportsHtml(server, &m_links))
{
    m_sessions.setup(server);
    m_links.init(server, m_verbose);
    m_html->setChartColor(&m_chartColor);
}

// Turns a token into the rights that authorize() weighs. An empty token, or one whose realm is
// "none", gives the default requester without a session, so callers need not check the token
// first.
WebRequester Reports::requesterOf(const QString &token) const
{
    WebRequester who;
    if (token.isEmpty() || m_sessions.realmOf(token) == QLatin1String("none"))
        return who;
    who.token = token;
    who.session = true;
    who.builtIn = m_sessions.isBuiltInSession(token);
    // Rights widen in one direction: a built-in session is also an operator session, and an
    // operator session always has the reports. Write access is asked separately, so an operator
    // session may still be read-only.
    who.operatorSession = who.builtIn || m_sessions.isAdminSession(token);
    who.readWrite = m_sessions.isReadWrite(token);
    who.reports = who.operatorSession || m_sessions.allowsReports(token);
    QString realm = m_sessions.realmOf(token);
    if (who.operatorSession || realm == QLatin1String("CAroot"))
        realm = QStringLiteral("CA000000");
    who.realm = realm;
    return who;
}

// Decides by the listener that took the connection. Without a client or a server the answer is
// false, that is, plain http.
bool Reports::isRequestSecure(aClient *client) const
{
    return client && m_server && m_server->listeners().isCasterSecure(client->listenerIndex());
}

// Mode -1 asks for the advertised address. Without a client, the address of listener 0 in plain
// http is returned.
QString Reports::requestBaseUrl(aClient *client) const
{
    return m_links.casterBaseUrl(isRequestSecure(client), client ? client->listenerIndex() : 0, -1);
}

// Returns head and text only: no footer, page end or HTTP status line is added here.
QString Reports::rejectPage(const QString &text) const
{
    return m_html->pageHead(QString(), false, true) + text;
}

// Silently drops the text while there is no server or console, so it can be called at any stage of
// start-up.
void Reports::log(const QString &text, int level) const
{
    if (m_server && m_server->console())
        m_server->console()->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), text, false, level, 0);
}

// Marks the connection bad and writes the console entry, but sends nothing: the caller still has
// to answer the client, as refuse() does.
void Reports::rejectRequest(aClient *client, const QString &what)
{
    if (!client)
        return;
    client->setBadConnection(true);
    // User name and address come from the client and are escaped here, since consoleEntriesPage()
    // puts the console listing into a page without escaping it again. All three texts go into one
    // arg() call, so a "%2" inside a user name is not taken for a placeholder.
    log(QStringLiteral("Web API request from %1 %2 %3, rejected.")
            .arg(client->mountPt().userOrLabel().toHtmlEscaped(), client->mountPt().ipPortText(false).toHtmlEscaped(), what),
        4);
}

// Carries the operator's naming settings to the input checks. The administrator's e-mail is filled
// in only when the caller asks for the fallback; without a server the defaults of Rules hold.
WebInputCheck::Rules Reports::inputRules(bool emailFallback) const
{
    WebInputCheck::Rules r;
    if (m_server) {
        r.firstDigitUsers = m_server->settings().allowFirstDigitUsers();
        r.firstDigitBases = m_server->settings().allowFirstDigitBases();
        if (emailFallback)
            r.emailFallback = m_server->webSettings().adminEmail();
    }
    return r;
}

// Body only, without page end or HTTP head: badApiRequestPage() and refuse() add those, each with
// its own status. The extra text is inserted as HTML, so the caller must escape what it puts
// there.
QString Reports::badApiRequestBody(const QString &extra) const
{
    return m_html->pageHead(QStringLiteral("Bad"), true, true)
        + QStringLiteral("<h2>Bad Web API Request</h2>This Web API is not well formed or the object was not found, "
                         "rejected.<br>")
        + extra;
}

// Monotonic time, so page ages in cachedPage() do not jump when the system clock is set. The
// server's own clock goes first, the global one serves when there is none.
qint64 Reports::nowMs() const
{
    Clock *c = m_server && m_server->clock() ? m_server->clock() : Clock::instance();
    return c->monotonicMs();
}

QString Reports::loginTemplatePath()
{
    return DataFolder::filePath(QStringLiteral("map/LogIn.html"));
}

// Copies the built-in login page into the data folder once. Returns true when a page is in place
// afterwards, including one that was there before; on false, the reason is in error if the caller
// passed one.
bool Reports::installLoginTemplate(QString *error)
{
    initWebResources();
    const QString path = loginTemplatePath();
    if (QFileInfo::exists(path))
        return true; // the operator's own page is never overwritten
    QFile source(QStringLiteral(":/web/LogIn.html"));
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the built-in login page is missing");
        return false;
    }
    // The result of mkpath() is not needed: if the folder could not be made, the write below fails
    // and reports the path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (writeTextFile(path, QString::fromUtf8(source.readAll())) < 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// Last step of a reply: writes it, starts the close and marks the client for disconnection, so at
// most one call per request makes sense. The reply must already hold its HTTP head. Returns the
// bytes handed to the socket, 0 when there is no socket or the write failed.
qint64 Reports::send(aClient *client, const QString &reply)
{
    // Pages built from the desktop's report texts (the console entries, the
    // streams) hold the document viewer's own links, which a browser cannot
    // open: an operator's session gets them as posted forms, anyone else
    // their text.
    QString page = reply;
    if (page.contains(QLatin1String("s-report://"), Qt::CaseInsensitive)) {
        const QString tk = client->requestParams().getRequestParam(QStringLiteral("tk"));
        // All three must hold: a token was posted, this connection may use it, and it belongs to
        // an operator. Otherwise an empty token is passed on, which makes viewerLinksToForms()
        // leave plain text.
        const bool mayOpen = !tk.isEmpty() && m_sessions.isValidNonce(tk) && requesterOf(tk).operatorSession;
        page = m_links.viewerLinksToForms(page, mayOpen ? tk : QString());
    }
    const QByteArray bytes = page.toUtf8();
    qint64 written = 0;
    if (QTcpSocket *s = client->socket()) {
        written = s->write(bytes);
        // Leaves once every byte (and a TLS close) went out.
        s->disconnectFromHost();
    }
    client->setDisconnect(true, QStringLiteral("end of report request"));
    return written < 0 ? 0 : written;
}

// The AdminClient lives for this one call and works on the session table of this object, so a
// session opened by a login outlasts it.
bool Reports::sendLoginPage(aClient *client)
{
    return AdminClient(m_server, &m_sessions, this).sendLoginPage(client);
}

qint64 Reports::processRequest(aClient *client)
{
    return AdminClient(m_server, &m_sessions, this).processRequest(client);
}

qint64 Reports::clientRequest(aClient *client)
{
    if (!client)
        return 0;
    // A session travels only in a posted form. An address with a token ends
    // up in browser histories, proxies and logs, and another site can plant
    // one: a GET that carries a token is refused, whatever the token.
    if (client->requestParams().contains(QStringLiteral("tk"))) {
        client->noteWebToken(false);
        return refuse(client, WebCommandAccess::Verdict::MethodNotAllowed, nullptr);
    }
    // The empty token makes the requester one without a session, so a command asked for this way
    // gets the public view at most.
    return dispatch(client, QString());
}

// Runs a command in a fixed order: name present, link scope opened, requester resolved, command
// found, access decided, handler called. The token is the one the caller accepted; it is not read
// from the parameters here. Returns the bytes sent, 0 for a null client.
qint64 Reports::dispatch(aClient *client, const QString &token)
{
    if (!client)
        return 0;
    RequestParams &params = client->requestParams();
    const QString command = params.getRequestParam(QStringLiteral("VESK"));
    if (command.isEmpty()) {
        client->setBadConnection(true);
        return send(client, illFormedCommandPage(false));
    }
    // Every link and form of the page leads back to this listener and scheme.
    const ReportLinks::RequestScope scope(isRequestSecure(client), client->listenerIndex());
    // Resolved after the scope is open, so the refusal pages below are also built with links to
    // the listener that took the request.
    const WebRequester who = requesterOf(token);
    const WebCommand *entry = findCommand(command);
    if (!entry)
        return refuse(client, WebCommandAccess::Verdict::Unknown, nullptr);
    const bool showStats = m_server && m_server->webSettings().webShowStats();
    using V = WebCommandAccess::Verdict;
    // The request's verb is weighed together with the methods the table entry allows, so a right
    // session with the wrong method is still turned away.
    const V verdict =
        WebCommandAccess::authorize(entry->access, entry->methods, who, params.getRequestParam(QStringLiteral("verb")), showStats);
    // A map page asked for with a real token that this connection may not use.
    if (verdict == V::Refused && MapPages::isMapCommand(command)) {
        const QString tk = params.getRequestParam(QStringLiteral("tk"));
        if (!tk.isEmpty() && m_sessions.isValidNonce(tk)) {
            return send(client, MapPages(m_server, m_html.get()).expiredSessionPage(client));
        }
    }
    if (verdict != V::Serve && verdict != V::ServePublic)
        return refuse(client, verdict, entry, &who);
    // A page asked for without the session (a public link, a bookmark) from
    // where the operator is logged in is his: it counts toward no ban or
    // sandbox of his address, whose rovers and bases it would cut.
    if (!who.session && isOperatorAddress(client->mountPt().ipAddress()))
        client->markSessionPage();
    // Only what the session itself may see reaches a page: the public form
    // carries no token.
    const WebRequest request {command, who, verdict == V::Serve ? who.token : QString()};
    // With ServePublic the token handed on is empty even if the requester has a session, so links
    // and forms a handler builds from it carry none.
    return entry->handler(*this, client, request);
}

// Asks the same question as dispatch(), as if the command were posted with this token, but without
// side effects: nothing is logged and no connection is marked. An unknown command gives false.
bool Reports::mayRun(const QString &command, const QString &token) const
{
    const WebCommand *entry = findCommand(command);
    if (!entry)
        return false;
    const bool showStats = m_server && m_server->webSettings().webShowStats();
    using V = WebCommandAccess::Verdict;
    const V verdict =
        WebCommandAccess::authorize(entry->access, entry->methods, requesterOf(token), QStringLiteral("POST"), showStats);
    return verdict == V::Serve || verdict == V::ServePublic;
}

// Passes no title, so the body has to bring its own heading; composePage() adds a head if the body
// has none.
qint64 Reports::sendFramed(aClient *client, const QString &body, bool goBack, bool withClientInputs)
{
    return send(client, composePage(QString(), body, goBack, withClientInputs, client));
}

// Builds the mount point page outside the command table, so it opens the link scope itself. The
// caller has already settled detail and admin: no rights are checked here.
QString Reports::mountPtReply(const QString &name, bool detail, bool admin, bool htmlTables, const QString &token,
                              aClient *client) const
{
    if (m_verbose)
        log(QStringLiteral("In aClient::mountPtReply()"), 4);
    MountPtPage page(m_server, const_cast<WebSessionTable *>(&m_sessions), m_ipReports ? m_ipReports->list() : nullptr);
    // Held by pointer because a scope cannot be copied and is wanted only when there is a client.
    // Without one, no new scope is opened and the links follow the arguments. It must live until
    // the page is built, so it stands as a named local.
    const std::unique_ptr<ReportLinks::RequestScope> scope(
        client ? new ReportLinks::RequestScope(isRequestSecure(client), client->listenerIndex()) : nullptr);
    return page.mountPtReply(name, detail, admin, htmlTables, token);
}

// Answers every verdict other than Serve and ServePublic, and decides whether the connection is
// marked bad. entry and who may be null: they only choose the page style and the status of an
// ordinary refusal.
qint64 Reports::refuse(aClient *client, WebCommandAccess::Verdict verdict, const WebCommand *entry,
                       const WebRequester *who)
{
    using V = WebCommandAccess::Verdict;
    switch (verdict) {
    // Same page as NotEnabled below, but the connection is not marked bad.
    case V::Disabled:
        return send(client, illFormedCommandPage(false));
    case V::NotEnabled:
        client->setBadConnection(true);
        return send(client, illFormedCommandPage(false));
    case V::Unknown:
        client->setBadConnection(true);
        return send(client, illFormedCommandPage(true));
    case V::MethodNotAllowed:
        rejectRequest(client);
        return send(client, m_html->httpReplyHead(badApiRequestBody(QStringLiteral("Sessions and changes are taken only from a posted form.<br>"))
                                                      + ReportsHtml::pageEnd(),
                                                  QStringLiteral("405 Method Not Allowed")));
    default:
        break;
    }
    // The forms answer a refused session with the bad Web API page, the
    // report pages with the ill-formed page; both mark the connection.
    rejectRequest(client);
    // Both branches yield a complete reply with its HTTP head, which is why the status can be
    // exchanged below instead of being passed in.
    const QString reply = entry && WebCommandAccess::isForm(entry->access)
        ? composePage(QString(), badApiRequestBody(QString()), false, false, client)
        : illFormedCommandPage(true);
    // The page as before, with the status of its refusal.
    const QString status = who && who->session ? QStringLiteral("403 Forbidden") : QStringLiteral("401 Unauthorized");
    // Only the first line is replaced. In a reply starting "HTTP/1.1 200 OK\r\n" the line end is
    // found at 15, so mid(15) keeps "\r\n" and all headers behind the new status. Should no line
    // end exist, mid(size) is empty and the status line alone is sent.
    const int lineEnd = reply.indexOf(QLatin1String("\r\n"));
    return send(client, QStringLiteral("HTTP/1.1 ") + status + reply.mid(lineEnd < 0 ? reply.size() : lineEnd));
}

// Builds the source table as XML for the listener that was asked: hidden entries and those not
// listed in that listener's table are left out. Without a table the document is still sent, just
// with no entries.
qint64 Reports::tableXml(aClient *client)
{
    // The listener's listed entries; every text is escaped for XML.
    QString strs;
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    if (table) {
        for (const MountPt *e : table->mountPtList()) {
            if (!e || e->isHidden() || !SourcetableTexts::isListedInTableSet(e, client->listenerIndex()))
                continue;
            QString line = e->strLine(true, false);
            // The line end would otherwise become part of the last field and so of the value
            // attribute.
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Field 0 is the record type and field 1 the mount point, which the name attribute
            // covers. Of "STR;M1;Town;RTCM 3;x", city becomes "Town" and value "RTCM 3;x". A line
            // with too few fields gives empty attributes, as value() and mid() tolerate a missing
            // index.
            const QStringList f = line.split(QLatin1Char(';'));
            strs += QStringLiteral("<STR name=\"%1\" city=\"%2\" value=\"%3\"/>\n")
                        .arg(e->displayName(false).toHtmlEscaped(), f.value(2).toHtmlEscaped(),
                             f.mid(3).join(QLatin1Char(';')).toHtmlEscaped());
        }
    }
    const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<caster-table>\n<Server>%1</Server>\n"
                                       "<Date>%2</Date>\n%3</caster-table>\n")
                            .arg(QStringLiteral("VESK NTRIP Caster").toHtmlEscaped(), httpDateText(), strs);
    return send(client, QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type:application/xml; charset=utf-8 \r\n"
                                       "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n")
                            + doc);
}

// Returns a page body with head, but without footer or HTTP head; those are left to the caller.
// The navigation row is built once and placed both above and below the listing.
QString Reports::consoleEntriesPage(aClient *client)
{
    RequestParams &params = client->requestParams();
    // toInt() gives 0 for a missing or non-numeric count, so "abc", "" and "-3" all end up as 50,
    // while "200" stays 200.
    int count = params.getRequestParam(QStringLiteral("count")).trimmed().toInt();
    if (count < 1)
        count = 50;
    const QString filter = params.getRequestParam(QStringLiteral("filterStr")).trimmed();
    // With a filter the count asked for no longer applies; otherwise matches older than the last
    // 50 entries could be missed.
    if (!filter.isEmpty())
        count = 100000;
    QString listing;
    if (m_server && m_server->console())
        listing = m_server->console()->recentEntriesReport(count, filter, true);
    if (listing.isEmpty())
        listing = QStringLiteral("No console entries are available.<br>");
    const QString back = QStringLiteral("<br>%1&nbsp;&nbsp;&nbsp;<button onclick=history.back()>Prior Page</button><br>")
                             .arg(m_html->createRefreshButton(client));
    return m_html->pageHead(QStringLiteral("Console Entries"), true, true) + back
        + QStringLiteral("<h2>Recent Console Entries</h2>")
        + (filter.isEmpty() ? QString() : QStringLiteral("Filter: <b>%1</b><br>").arg(filter.toHtmlEscaped()))
        + listing + back;
}

// Frames a body into a full reply. With a title, it gets a head and a heading; without one, a body
// starting with its own doctype keeps its head, and any other gets a plain one. The title is
// escaped here, the body is taken as finished HTML.
QString Reports::composePage(const QString &title, const QString &body, bool goBack, bool withClientInputs,
                             aClient *client)
{
    QString page;
    if (!title.isEmpty())
        page = m_html->pageHead(title, false, false) + ReportsHtml::heading2(title.toHtmlEscaped());
    else if (!body.startsWith(QLatin1String("<!DOCTYPE html>")))
        page = m_html->pageHead(QString(), false, true); // a body without a head of its own (or none at all)
    // A body that is a whole page already (a report) gives up its end to the
    // footer, so the reply stays one document.
    QString content = body;
    if (content.endsWith(ReportsHtml::pageEnd()))
        content.chop(ReportsHtml::pageEnd().size());
    // The buttons and links lead back to the listener that took the request.
    const int listener = client ? qMax(0, client->listenerIndex()) : 0;
    page += content + m_html->pageFooter(listener, goBack, withClientInputs, client);
    return m_html->httpReplyHead(m_html->fillCasterAddress(page, listener));
}

// The page counter belongs to m_html, so it is passed along; the stats page object itself is made
// anew for each call.
QString Reports::casterStatsPage(int listener, bool withSettings) const
{
    return CasterStatsPage(m_server).statsPage(listener, withSettings, m_html->pageCount());
}

QString Reports::processPage(bool allowed) const
{
    return CasterStatsPage(m_server).processPage(allowed, m_html->pageCount());
}

QString Reports::offlinePage() const
{
    return CasterStatsPage(m_server).offlinePage();
}

QString Reports::badApiRequestPage(const QString &extra) const
{
    return m_html->httpReplyHead(badApiRequestBody(extra) + ReportsHtml::pageEnd(), QStringLiteral("400 Bad Request"));
}

// One page for two cases: true says the command was not accepted, false that commands are not
// enabled here. It only builds the reply; marking the connection is up to the caller. The
// operator's contact block appears as soon as one of its four fields is set.
QString Reports::illFormedCommandPage(bool illFormed) const
{
    const QString heading = illFormed
        ? QStringLiteral("<font color=red>ERROR:</font> That was an <i>Ill--Formed</i> command.")
        : QStringLiteral("Client status commands are not enabled on this device.");
    const QString detail = illFormed
        ? QStringLiteral("That client command request was either <b>ill-formed</b> or <b>not enabled</b> for your use.<br>")
        : QStringLiteral("This node does not support <b>any</b> client command requests. ");
    const QString site = m_server ? m_server->webSettings().helpSiteUrl() : QString();
    const QString product = QStringLiteral("<font color=blue><b>VESK</b></font>");
    const QString link = site.isEmpty() ? product
                                        : QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), product);
    QString page = QStringLiteral("<html> <body> <h1>VESK NTRIP Command System</h1><p><h3>%1</h3><p>%2<br>Repeated "
                                  "requests of this type may result in your IP being banned. <br>Client status "
                                  "commands are a proprietary feature unique to <font color=blue><b>VESK</b></font>. "
                                  "<br>Create time: %3 <br><br><br>This is a %4 NTRIP Caster node.</body> </html>")
                       .arg(heading, detail, httpDateText(), link);
    if (m_server) {
        const ServerSettings &s = m_server->settings();
        const QString name = s.operatorName(), phone = s.operatorPhone(), web = s.operatorWebPage(),
                      mail = s.operatorEmail();
        if (!name.isEmpty() || !phone.isEmpty() || !web.isEmpty() || !mail.isEmpty()) {
            const QString href = web.contains(QLatin1String("://")) ? web : QStringLiteral("http://") + web;
            page += QStringLiteral("<br><br> For addtional information, please contact the operator:<br>&nbsp;&nbsp;&nbsp;"
                                   "Operator: <b>%1</b> <br>&nbsp;&nbsp;&nbsp;Phone:    <b>%2</b> <br>&nbsp;&nbsp;"
                                   "&nbsp;Web Page: <b><a href=\"%3\">%4</a></b> <br>&nbsp;&nbsp;&nbsp;eMail:    <b>%5</b>")
                        .arg(name.toHtmlEscaped(), phone.toHtmlEscaped(), href.toHtmlEscaped(), web.toHtmlEscaped(),
                             mail.toHtmlEscaped());
        }
    }
    return m_html->httpReplyHead(page);
}

QString Reports::statusPage(bool internal, const QString &token, int listener, const QString &callerAddress, bool local)
{
    // One build per requester every five seconds: a page holds the links and
    // the view of its own session, so no caller ever gets another's page.
    const QString key = QStringLiteral("status|%1|%2|%3|%4|%5")
                            .arg(listener)
                            .arg(internal ? 1 : 0)
                            .arg(local ? 1 : 0)
                            .arg(token, padIpText(callerAddress));
    // The lambda captures by reference, which holds because cachedPage() calls it before returning
    // and does not keep it.
    return cachedPage(key, [&]() {
        const QString page = m_html->pageHead(QStringLiteral("VESK::Status"), false, false)
            + streamsSummaryPage(listener, internal, token, callerAddress) + m_html->pageFooter(listener, false, false, nullptr);
        return m_html->httpReplyHead(m_html->fillCasterAddress(page, listener));
    });
}

// Returns the stored page for the key or builds and stores it. The key must name everything that
// changes the page, above all the token: a view left out of it would be served to the wrong
// requester.
QString Reports::cachedPage(const QString &key, const std::function<QString()> &build)
{
    const qint64 now = nowMs();
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // Every call sweeps the whole cache first, so pages of ended sessions do not pile up and
        // whatever is found afterwards is still fresh. With a lifetime of 5000 ms, a page built at
        // 10000 is served at 14999 and dropped at 15000. A build time later than now, as after a
        // change of clock, counts as expired.
        if (now - it->builtMs >= kPageCacheMs || now < it->builtMs)
            it = m_pages.erase(it);
        else
            ++it;
    }
    auto found = m_pages.constFind(key);
    if (found != m_pages.constEnd())
        return found->text;
    const QString page = build();
    // Stamped with the time taken before the build, so a slow build shortens the page's life
    // instead of lengthening it.
    m_pages.insert(key, CachedPage {page, now});
    return page;
}

// full chooses the operator's view and is not checked against the token here: the caller must have
// decided it. It is part of the key, so both views can be cached side by side.
QString Reports::streamsPage(int listener, bool full, const QString &token, const QString &callerAddress)
{
    const QString key = QStringLiteral("streams|%1|%2|%3|%4").arg(listener).arg(full ? 1 : 0).arg(token, padIpText(callerAddress));
    return cachedPage(key, [&]() {
        QString body;
        // The operator sees every slot with its source; the public its listed
        // streams only.
        if (full)
            slotSummaryPage(listener, &body, false, true);
        else
            body = publicStreamsTable(listener);
        const QString page = m_html->pageHead(QStringLiteral("VESK Streams"), false, false) + body
            + m_html->pageFooter(listener, false, false, nullptr);
        return m_html->httpReplyHead(m_html->fillCasterAddress(page, listener));
    });
}

// Lists connected streams for anyone. Clients are skipped, hidden streams are only counted, and
// their names never reach the page.
QString Reports::publicStreamsTable(int listener) const
{
    QStringList rows;
    int hidden = 0;
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    for (const MountPt *mp : table ? table->mountPtList() : QList<MountPt *>()) {
        if (!mp || mp->isClient())
            continue;
        if (mp->isHidden()) {
            ++hidden;
            continue;
        }
        // Fields 9 and 10 of a source table line are latitude and longitude. value() returns an
        // empty text for a short line, where operator[] would run out of range.
        const QStringList str = mp->strLine(true, false).split(QLatin1Char(';'));
        QString row = QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td><font color=green><b>Up</b></font></td><td>%3</td>"
                                     "<td>%4&nbsp;%5</td>")
                          .arg(mp->displayName().toHtmlEscaped(), mp->typeName().toHtmlEscaped(),
                               mp->strFormat(true).toHtmlEscaped(), str.value(9).toHtmlEscaped(), str.value(10).toHtmlEscaped());
        rows << row + QStringLiteral("</tr>");
    }
    // Sorting finished HTML rows works because each starts with the same markup up to the name, so
    // the name decides. Anything placed before the name that varies would break the order.
    rows.sort(Qt::CaseInsensitive);
    QString body = QStringLiteral("<h2>%1Caster Data Streams</h2>")
                       .arg(listener > 0 && m_server ? m_server->listeners().casterName(listener).toHtmlEscaped() + QStringLiteral(" - ")
                                                     : QString());
    if (rows.isEmpty())
        body += QStringLiteral("&nbsp;&nbsp;No data streams are present.<br>");
    else
        body += QStringLiteral("<table id=btbl><tr><th>MountPt</th><th>Kind</th><th>State</th><th>Format</th><th>Location</th></tr>%1</table>")
                    .arg(rows.join(QLatin1Char(' ')));
    if (hidden == 1)
        body += QStringLiteral("<br>There is at least <b>1</b> hidden stream not listed.");
    else if (hidden > 1)
        body += QStringLiteral("<br>There are <b>%1</b> hidden streams which are not listed.").arg(hidden);
    return body;
}

// A complete page without footer and without HTTP head, so it cannot go to send() as it is.
QString Reports::wrapPage(const QString &title, const QString &body, int listener) const
{
    return m_html->fillCasterAddress(m_html->pageHead(title, true, true) + body + ReportsHtml::pageEnd(), listener);
}

// The pointer is stored here and in the generator; both must be changed together, or pages and
// named reports would draw on different data. Null is allowed: the pages here then show their
// empty text.
void Reports::setIpReports(IpReports *reports)
{
    m_ipReports = reports;
    m_generator.setIpReports(reports);
}

// No rights are checked here. secureLinks is part of the key because it goes into the links of the
// report.
QString Reports::bannedIpsPage(const QString &token, bool secureLinks, int listener)
{
    // A page carries its session's links, on the listener it was asked on:
    // one build per token and listener every five seconds, never handed to
    // another session.
    const QString key = QStringLiteral("bans|%1|%2|%3").arg(token).arg(secureLinks ? 1 : 0).arg(listener);
    return cachedPage(key, [&]() {
        QString body = ReportsHtml::heading2(QStringLiteral("Banned IP Address Summary"));
        const QString report = m_ipReports ? m_ipReports->bannedListReport(true, true, true, true, false, secureLinks, token)
                                           : QString();
        body += report.isEmpty() ? QStringLiteral("&nbsp;&nbsp;None.") : report;
        return m_html->httpReplyHead(m_html->fillCasterAddress(
            m_html->pageHead(QStringLiteral("Bannded IPs"), false, false) + body
                + m_html->pageFooter(listener, false, false, nullptr),
            listener));
    });
}

// Null until setIpReports() has been given a report object.
IPlist *Reports::ipList() const
{
    return m_ipReports ? m_ipReports->list() : nullptr;
}

// Builds the button that opens the naming page for a new account; the hidden fields tell that page
// which kind is wanted. The token travels as a posted field, never in the address.
QString Reports::newNameForm(const QString &token, bool https, int listener, bool isBase, bool isPushR,
                             const QString &newName) const
{
    QString hidden = ReportLinks::hiddenInput(QStringLiteral("tk"), token)
        + ReportLinks::hiddenInput(QStringLiteral("newName"), newName);
    QString tip = QStringLiteral("Name the new Base Station Account, then edit it");
    QString label;
    // isPushR counts only together with isBase. On its own it falls through to the last branch and
    // gives the user form.
    if (isBase && isPushR) {
        hidden += ReportLinks::hiddenInput(QStringLiteral("isBase"), QStringLiteral("Yes"))
            + ReportLinks::hiddenInput(QStringLiteral("isPushR"), QStringLiteral("Yes"));
        label = QStringLiteral("Add a New Base Station Reservation (NTRIP Server)");
    } else if (isBase) {
        hidden += ReportLinks::hiddenInput(QStringLiteral("isBase"), QStringLiteral("Yes"));
        label = QStringLiteral("STILL PENDING - Add a New Base Station Connection (Remote-Relay)");
    } else {
        hidden += ReportLinks::hiddenInput(QStringLiteral("isUser"), QStringLiteral("Yes"));
        tip = QStringLiteral("Name the new User Account, then edit it");
        label = QStringLiteral("Add a New User Account (NTRIP Client)");
    }
    return ReportLinks::createPostForm(m_links.casterBaseUrl(https, listener, -1) + QStringLiteral("/VESK::SELECTNEWNAME"),
                                       label, tip, hidden, true, true, 4);
}

// The token is placed in the hidden field of each form, so the result belongs to one session and
// must not be shown to another.
QString Reports::agentButtons(const QString &token, bool secureLinks) const
{
    Q_UNUSED(secureLinks)
    // The path alone: the buttons post back to the listener and the scheme
    // the page came from.
    QString buttons;
    for (const char *c : {"A-AGENT", "N-AGENT", "S-AGENT", "B-AGENT"}) {
        const QString name = QLatin1String(c);
        buttons += ReportLinks::createPostForm(QStringLiteral("/VESK::") + name, name,
                                               QStringLiteral("Show the %1 report").arg(name),
                                               ReportLinks::hiddenInput(QStringLiteral("tk"), token), false, true, 4);
    }
    return buttons;
}

// Serves two uses: with out, the buttons and the report are appended to it; without, the report
// alone goes to the console. The text is returned in both cases, so a caller passing out must not
// append the result again.
QString Reports::userAgentsPage(bool casterLocal, bool fullList, QString *out, const QString &token,
                                bool secureLinks) const
{
    QString body;
    if (m_ipReports) {
        int entries = 0, agents = 0, ntrip = 0, own = 0, browsers = 0;
        m_ipReports->list()->getAgentCounts(&entries, &agents, &ntrip, &own, &browsers);
        // From 50 agents on, the full list is replaced by a count and three short lists of 25, 10
        // and 10, unless fullList is set: 49 agents are listed in full, 50 are not.
        if (agents < 50 || fullList) {
            body = m_ipReports->userAgentsReport(true, casterLocal);
        } else {
            body = QStringLiteral("<br><nobr>There have been <font color=green><b>%L1</b></font> different <b>User "
                                  "Agents</b>,</nobr> <nobr>connecting from <font color=green><b>%L2</b></font> "
                                  "different IPs/Ports pairs (includes banned).</nobr><br>")
                       .arg(agents)
                       .arg(entries)
                + m_ipReports->ntripAgentsReport(true, 25, casterLocal)
                + m_ipReports->ownAgentsReport(true, 10, casterLocal)
                + m_ipReports->browserAgentsReport(true, 10, casterLocal);
        }
    }
    if (body.isEmpty())
        body = QStringLiteral("&nbsp;&nbsp;&nbsp;None found.");
    // The buttons are added only now, after the empty check, so they cannot hide the "None found."
    // text.
    if (out) {
        body = agentButtons(token, secureLinks) + QStringLiteral("<br>") + body;
        out->append(body);
    } else if (m_server && m_server->console()) {
        m_server->console()->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), body, false, 2, 8);
    }
    return body;
}

// Returns the details as an HTML fragment. If position is given, it is also filled from the
// address list, but only for a valid address; otherwise it is left as the caller set it.
QString Reports::ipLookupPage(const QString &ip, MountPtPosition *position) const
{
    QString details = QStringLiteral("<h4>No details about this IP are available</h4>");
    if (m_ipReports) {
        details = m_ipReports->ipDetailsHtml(ip);
        // Accepts an address whose parts are joined by underscores by turning them back into dots.
        // The copy is needed because replace() changes the string in place.
        const IpKey key = ipKeyOf(QString(ip).replace(QLatin1Char('_'), QLatin1Char('.')).trimmed());
        if (position && key.isValid())
            m_ipReports->list()->setPositionFromIP(key.text, position);
    }
    return QStringLiteral(" <div style=width=400 height=400 border=1 solid=000>%1 </div>").arg(details);
}

// One page per agent command. Every command other than A-AGENT, N-AGENT and S-AGENT gets the
// browser report, so a new command needs its own branch.
QString Reports::agentsPage(const QString &command, const QString &token, bool secureLinks) const
{
    if (command == QLatin1String("A-AGENT")) {
        QString page = ReportsHtml::heading2(QStringLiteral("Summary of <b><u>All</b></u> Agents Used"));
        // fullList is set, so the cut at 50 agents does not apply. The buttons come with the
        // appended text; adding them here as well would show them twice.
        userAgentsPage(true, true, &page, token, secureLinks);
        return page;
    }
    const QString buttons = agentButtons(token, secureLinks);
    QString heading, report;
    if (command == QLatin1String("N-AGENT")) {
        heading = QStringLiteral("Summary of <b><u>NTRIP</b></u> Agents Used");
        report = m_ipReports ? m_ipReports->ntripAgentsReport(true, 5000, true) : QString();
    } else if (command == QLatin1String("S-AGENT")) {
        heading = QStringLiteral("Summary of <b><u>VESK NTRIP Agents</b></u> Used");
        report = m_ipReports ? m_ipReports->ownAgentsReport(true, 5000, true) : QString();
    } else {
        heading = QStringLiteral("Summary of <b><u>Non-NTRIP</b></u> Agents Used (Browsers)");
        report = m_ipReports ? m_ipReports->browserAgentsReport(true, 5000, true) : QString();
    }
    return ReportsHtml::heading2(heading) + buttons + QStringLiteral("<br>")
        + (report.isEmpty() ? QStringLiteral("&nbsp;&nbsp;&nbsp;None found.") : report);
}
