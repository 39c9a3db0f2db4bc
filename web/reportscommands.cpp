// The one table of web commands: each "/VESK::" command with who may run it,
// the methods it is taken with and the handler that answers it.
#include "web/reports.h"

#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/iptextpadding.h"
#include "foundation/validators.h"
#include "protection/ipreports.h"
#include "web/accountforms.h"
#include "web/ippages.h"
#include "web/baseusersmap.h"
#include "web/mappages.h"
#include "web/mapsettings.h"
#include "web/reservationforms.h"
#include "web/selectionpages.h"
#include "web/userpages.h"

namespace {

using Access = WebCommandAccess::Access;
// Short names for the table's methods column. The Access::Change entries take kPost, the rest
// kAny.
constexpr int kAny = WebCommandAccess::AnyMethod;
constexpr int kPost = WebCommandAccess::Post;

QString param(aClient *client, const char *key)
{
    return client->requestParams().getRequestParam(QLatin1String(key));
}

} // namespace

// The table is built on the first call and never changes afterwards, so references and entry
// pointers into it stay valid. The handlers are lambdas without captures, because CommandHandler
// is a plain function pointer: whatever a handler needs must come through its three arguments.
// Being written inside a member function, they may use the private members of Reports. A new
// command needs only a new entry here.
const QVector<Reports::WebCommand> &Reports::commands()
{
    using R = WebRequest;
    // Pages that show a record get Go Back and a refresh button; the steps
    // of a change or a delete get neither.
    static const QVector<WebCommand> table = {
        // The public sourcetable forms.
        {QStringLiteral("TABLE_JSON"), Access::Table, kAny,
         [](Reports &r, aClient *c, const R &) { return r.jsonTable(c, true); }},
        {QStringLiteral("TABLE_JSON2"), Access::Table, kAny,
         [](Reports &r, aClient *c, const R &) { return r.jsonTable(c, false); }},
        {QStringLiteral("TABLE_XML"), Access::Table, kAny, [](Reports &r, aClient *c, const R &) { return r.tableXml(c); }},

        // Status pages: the operator's, else the public form.
        {QStringLiteral("STATUS"), Access::Status, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The operator session alone decides on the internal form of the page.
             const bool internal = q.who.operatorSession;
             // A request from the caster's own address counts as local without a session, but does
             // not become internal by it.
             const bool local = internal || r.isFromCasterAddress(c);
             return r.send(c, r.statusPage(internal, q.pageToken, c->listenerIndex(), c->mountPt().ipAddress(), local));
         }},
        {QStringLiteral("STREAMS"), Access::Status, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The operator flag selects the full form. Token and address go along because the
             // page is built and cached per requester.
             return r.send(c, r.streamsPage(c->listenerIndex(), q.who.operatorSession, q.pageToken, c->mountPt().ipAddress()));
         }},
        {QStringLiteral("MOUNTPT"), Access::Status, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // "baseName" wins when both parameters are present; "NAME" is read only when it is
             // empty.
             QString name = param(c, "baseName");
             if (name.isEmpty())
                 name = param(c, "NAME");
             // Without a server the plain, non-table form is used.
             const bool tables = r.m_server && r.m_server->settings().useHtmlTableReports();
             return r.send(c, r.composePage(QStringLiteral("Base Station Report"),
                                            r.mountPtReply(name, false, false, tables, q.pageToken, c), false, false, c));
         }},
        {QStringLiteral("NEAR"), Access::Status, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The users, addresses and agents of the NEAR streams are the
             // operator's; everyone else gets the streams alone.
             const QString page = q.who.operatorSession
                 ? r.buildReport(QStringLiteral("NEAR"), false, q.pageToken, r.isRequestSecure(c), QString())
                 : r.m_generator.nearPublicPage(c->listenerIndex());
             // The title is empty because these report bodies bring their own head.
             return r.send(c, r.composePage(QString(), page, false, false, c));
         }},
        {QStringLiteral("UPTIME"), Access::Status, kAny,
         [](Reports &r, aClient *c, const R &) {
             return r.send(c, r.composePage(QStringLiteral("Caster Up-Time Stats"), r.casterStatsPage(c->listenerIndex(), true),
                                            false, false, c));
         }},

        // The operator's pages.
        {QStringLiteral("PROCESS"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The operator flag is passed on although the entry already demands an operator, so
             // processPage decides from the session itself and not from the way it was reached.
             return r.send(c, r.composePage(QStringLiteral("Caster Process Report"), r.processPage(q.who.operatorSession),
                                            false, false, c));
         }},
        {QStringLiteral("CONSOLE_ENTRIES"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &) { return r.sendFramed(c, r.consoleEntriesPage(c), false, false); }},
        {QStringLiteral("BANS"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) { return r.send(c, r.bannedIpsPage(q.pageToken, r.isRequestSecure(c), c->listenerIndex())); }},
        {QStringLiteral("A-AGENT"), Access::Operator, kAny, &Reports::serveAgents},
        {QStringLiteral("N-AGENT"), Access::Operator, kAny, &Reports::serveAgents},
        {QStringLiteral("S-AGENT"), Access::Operator, kAny, &Reports::serveAgents},
        {QStringLiteral("B-AGENT"), Access::Operator, kAny, &Reports::serveAgents},
        {QStringLiteral("IP_USE"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) { return r.serveReport(c, q, QStringLiteral("IP Usage Report"), QString()); }},
        {QStringLiteral("IP_BANS"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) { return r.serveReport(c, q, QStringLiteral("IP_Ban_Report"), QString()); }},
        {QStringLiteral("IPREPORTSET"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The page object lives for this one request. m_ipReports is null until setIpReports
             // has installed it.
             return r.sendFramed(c, IpPages(&r, r.m_ipReports, c, q.pageToken).ipReportSetPage(), true, true);
         }},
        {QStringLiteral("IPREPORT"), Access::Operator, kAny,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, IpPages(&r, r.m_ipReports, c, q.pageToken).ipReportPage(), true, true);
         }},

        // Report and map pages; a customer's list its own accounts only.
        {QStringLiteral("USERS_ALL"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The last argument is the owner filter: empty for an operator, the session's realm
             // for anyone else. It comes from the verified requester, never from a request
             // parameter.
             return r.serveReport(c, q, QStringLiteral("CLIENTS"), q.who.operatorSession ? QString() : q.who.realm);
         }},
        {QStringLiteral("USERS_FFA"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The same filter rule as for USERS_ALL, with another report name.
             return r.serveReport(c, q, QStringLiteral("CLIENTS-BY-NMEA_STATE"), q.who.operatorSession ? QString() : q.who.realm);
         }},
        {QStringLiteral("USERREPORT"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // ipList() gives null as long as no address records are installed.
             return r.sendFramed(c, UserPages(&r, c, q.who, r.ipList()).userReportPage(), true, true);
         }},
        {QStringLiteral("USERPASTNMEA"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, UserPages(&r, c, q.who, r.ipList()).userNmeaPage(), true, true);
         }},
        {QStringLiteral("PUSH_IN_RESERVATIONS"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The flag is needed for the call but not read: the map comes back as a whole reply
             // and goes out through send in either case.
             bool handled = false;
             return r.send(c, MapPages(r.m_server, r.m_html.get()).pushInReservationsMap(c, q.who, &handled));
         }},
        {QStringLiteral("BASEandUSERMAP"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The crawler test comes first, so no map is built for a crawler.
             if (r.isCrawler(c))
                 return r.send(c, MapPages(r.m_server, r.m_html.get()).botMapRefusalPage());
             // Local means from the caster's own address; the rights that go
             // with it are the session's, never a request parameter.
             const bool local = r.isFromCasterAddress(c);
             bool handled = false;
             BaseUsersMap map(r.m_server, r.m_html.get(), r.ipList(), q.who);
             // The first flag is set for an operator session or a local call, the second for a
             // local call only; the map got the session's own rights separately, through q.who.
             return r.send(c, map.baseAndUsersMap(c, q.who.operatorSession || local, local, false, &handled));
         }},
        {QStringLiteral("NAVSOLUTION"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // Made before the crawler test because the refusal page comes from the same object.
             MapPages pages(r.m_server, r.m_html.get());
             if (r.isCrawler(c))
                 return r.send(c, pages.botMapRefusalPage());
             bool handled = false;
             return r.send(c, pages.navSolutionPage(c, q.who, &handled, r.ipList()));
         }},
        {QStringLiteral("USERMAP"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // No map for a search engine's crawler; a map page counts
             // against the built-in map key's quota.
             MapPages pages(r.m_server, r.m_html.get());
             if (r.isCrawler(c))
                 return r.send(c, pages.botMapRefusalPage());
             // Null without a server or without map settings; the quota test is then skipped and
             // the map is built.
             MapSettings *maps = r.m_server ? r.m_server->mapSetupDialog() : nullptr;
             // Stands after the crawler test, so a crawler is turned away before the quota is
             // consulted, and before userMapPage, so an exhausted quota costs no map build.
             if (maps && !maps->checkMapQuota(0))
                 return r.send(c, pages.mapQuotaPage(maps->isOsmDefault()));
             // Starts as false, so a page that leaves the flag alone is treated as a body that
             // still needs its frame.
             bool handled = false;
             const QString page = pages.userMapPage(c, q.who, &handled, 0, r.ipList());
             // A handled page is already a whole reply and is sent as it is. Anything else is only
             // a body and gets the frame with the Go Back and refresh buttons; framing a whole
             // reply would put a second head into it.
             return handled ? r.send(c, page) : r.sendFramed(c, page, true, true);
         }},
        {QStringLiteral("PLOTPNT"), Access::Reports, kAny,
         [](Reports &r, aClient *c, const R &q) {
             MapPages pages(r.m_server, r.m_html.get());
             if (r.isCrawler(c))
                 return r.send(c, pages.botMapRefusalPage());
             // As with the other maps sent directly, the flag only satisfies the call.
             bool handled = false;
             return r.send(c, pages.plotPointPage(c, q.who, &handled));
         }},

        // Searches and record views: any session.
        {QStringLiteral("USERSELECT"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, SelectionPages(&r, c, q.who).userSelectPage(), true, true);
         }},
        {QStringLiteral("BASESELECT"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, SelectionPages(&r, c, q.who).baseSelectPage(), true, true);
         }},
        {QStringLiteral("PUSHINSELECT"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // Runs the same page method as BASESELECT; the two commands differ in name only, as
             // far as this table goes.
             return r.sendFramed(c, SelectionPages(&r, c, q.who).baseSelectPage(), true, true);
         }},
        {QStringLiteral("SHOW_USERACCOUNT"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // SHOW_ and EDIT_ share one method: true asks for the view, false for the form to
             // edit.
             return r.sendFramed(c, AccountForms(&r, c, q.who).userAccountPage(true), true, true);
         }},
        {QStringLiteral("EDIT_USERACCOUNT"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The edit form of an account has no Go Back button but keeps the refresh button,
             // unlike the view above.
             return r.sendFramed(c, AccountForms(&r, c, q.who).userAccountPage(false), false, true);
         }},
        {QStringLiteral("SHOW_PUSHINRES"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, ReservationForms(&r, c, q.who).pushInReservationPage(true), true, true);
         }},
        {QStringLiteral("EDIT_PUSHINRES"), Access::Session, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // This edit form keeps both buttons, unlike the one for user accounts.
             return r.sendFramed(c, ReservationForms(&r, c, q.who).pushInReservationPage(false), true, true);
         }},

        // The steps that lead to a change, and the changes (posted only):
        // read-write sessions.
        {QStringLiteral("SELECTNEWNAME"), Access::WriteStep, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // First step towards a new record. It changes nothing under Access::Change, so it may
             // also be called by a plain link, but it needs a session that may write.
             return r.sendFramed(c, AccountForms(&r, c, q.who).selectNewNamePage(), false, false);
         }},
        {QStringLiteral("REMOVE_USERACCOUNT"), Access::WriteStep, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // A removal takes two commands: this one brings the page that asks, and
             // REMOVE_USERACCOUNT2 does the work. Keep the pair together when renaming either.
             return r.sendFramed(c, AccountForms(&r, c, q.who).removeUserAccountPage(), false, false);
         }},
        {QStringLiteral("REMOVE_PUSHINRES"), Access::WriteStep, kAny,
         [](Reports &r, aClient *c, const R &q) {
             // The same two steps as for accounts, completed by REMOVE_PUSHINRES2.
             return r.sendFramed(c, ReservationForms(&r, c, q.who).removePushInReservationPage(), false, false);
         }},
        {QStringLiteral("UPDATE_USERACCOUNT"), Access::Change, kPost,
         [](Reports &r, aClient *c, const R &q) {
             // The answer carries a refresh button that repeats the posted inputs; the other three
             // changes are answered without one.
             return r.sendFramed(c, AccountForms(&r, c, q.who).updateUserAccount(), false, true);
         }},
        {QStringLiteral("REMOVE_USERACCOUNT2"), Access::Change, kPost,
         [](Reports &r, aClient *c, const R &q) {
             // Posting is demanded here, so following a link cannot start the removal.
             return r.sendFramed(c, AccountForms(&r, c, q.who).removeUserAccountConfirmed(), false, false);
         }},
        {QStringLiteral("UPDATE_PUSHINRES"), Access::Change, kPost,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, ReservationForms(&r, c, q.who).updatePushInReservation(), false, false);
         }},
        {QStringLiteral("REMOVE_PUSHINRES2"), Access::Change, kPost,
         [](Reports &r, aClient *c, const R &q) {
             return r.sendFramed(c, ReservationForms(&r, c, q.who).removePushInReservationConfirmed(), false, false);
         }},

        // Known, never served here.
        {QStringLiteral("CLIENTS"), Access::Disabled, kAny, nullptr},
    };
    // The last entry has a null handler. Whoever runs an entry must let the access check refuse
    // Access::Disabled before calling through the pointer.
    return table;
}

// The returned pointer refers to the static table: it stays valid, and callers must not delete it.
const Reports::WebCommand *Reports::findCommand(const QString &name)
{
    // Compares the whole name with its case, so "REMOVE_USERACCOUNT" never matches
    // "REMOVE_USERACCOUNT2" and "status" finds nothing. The first match wins; a second entry of
    // the same name would never be reached.
    for (const WebCommand &c : commands()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Serves four entries and tells them apart by request.command alone. It is static so that its
// address fits the handler column of the table.
qint64 Reports::serveAgents(Reports &r, aClient *client, const WebRequest &request)
{
    return r.sendFramed(client, r.agentsPage(request.command, request.pageToken, r.isRequestSecure(client)), false, false);
}

// Shared by the IP and client reports. The IP reports pass an empty owner filter, the client
// reports the one that fits the session.
qint64 Reports::serveReport(aClient *client, const WebRequest &request, const QString &report, const QString &ownerFilter)
{
    // The false asks for the page as text and not as a file.
    const QString page = buildReport(report, false, request.pageToken, isRequestSecure(client), ownerFilter);
    // The title stays empty because the report has its own head; both buttons are added, and the
    // client supplies the inputs and the listener address for the links.
    return send(client, composePage(QString(), page, true, true, client));
}

// Answers TABLE_JSON with the help part and TABLE_JSON2 without it, for the listener the request
// came in on.
qint64 Reports::jsonTable(aClient *client, bool withHelp)
{
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    // Without a server or a caster table there is nothing to list, so the caller gets an error
    // page and not an empty table.
    if (!table)
        return send(client, illFormedCommandPage(false));
    const int listener = client->listenerIndex();
    const QByteArray reply = withHelp ? table->json().jsonTableWithHelp(listener) : table->json().jsonTable(listener);
    // send takes a QString, so the bytes are decoded as UTF-8 first. No page frame is added, since
    // that would spoil the JSON.
    return send(client, QString::fromUtf8(reply));
}

bool Reports::isFromCasterAddress(aClient *client) const
{
    // Both addresses pass through padIpText so that they are compared in one form. The advertised
    // address is the one of the client's own listener, so listeners with different addresses are
    // judged separately. Without a server the answer is false.
    return m_server
        && padIpText(client->mountPt().ipAddress())
        == padIpText(m_server->listeners().advertisedAddress(client->listenerIndex()));
}

// The four map commands that refuse crawlers call this before they build a page.
bool Reports::isCrawler(aClient *client) const
{
    RequestParams &params = client->requestParams();
    // One match is enough. The agent text kept by the connection is tested besides the two request
    // parameters, so a crawler is also found when only one of these sources names it.
    return isCrawlerAgent(params.getRequestParam(QStringLiteral("From")))
        || isCrawlerAgent(params.getRequestParam(QStringLiteral("User-Agent"))) || isCrawlerAgent(client->getAgent(200));
}

