// The web command interface of the caster: it takes the "/VESK::" requests
// an inbound connection hands over, keeps the web session table, answers
// the login page and posted forms through AdminClient, and builds the
// command pages (STATUS and STREAMS) and the refusal pages.
//
// A page is built for its requester: a session token counts only after the
// session table accepted it for the connection's address; without one the
// caller gets the public view and no session links.
#pragma once

#include "caster/connection/webcommandhandler.h"
#include "web/reportgenerator.h"
#include "web/reportlinks.h"
#include "web/reportschartcolor.h"
#include "web/reportshtml.h"
#include "web/reservationweblinks.h"
#include "web/webcommandaccess.h"
#include "web/webinputcheck.h"
#include "web/websessiontable.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class aClient;
class IPlist;
class IpReports;
class IPlist;
class MailClient;
struct MountPtPosition;
class TheServer;

class Reports : public WebCommandHandler
{
public:
    // Pages kept per requester key for this long.
    static constexpr qint64 kPageCacheMs = 5000;

    explicit Reports(TheServer *server);

    WebSessionTable &sessions() { return m_sessions; }
    TheServer *server() const { return m_server; }
    const ReportLinks &links() const { return m_links; }
    // The colour scales and legends of the user path map.
    const ReportsChartColor *chartColor() const { return &m_chartColor; }
    // The page frame every web page of this interface is built in.
    ReportsHtml *reportsHtml() const { return m_html.get(); }
    // What the reservation store's web elements use; the program installs
    // it on the store.
    ReservationWebHost *reservationWebHost() { return &m_reservationLinks; }

    // The verified caller of a request whose token (empty: none) the
    // session table accepted for the connection.
    WebRequester requesterOf(const QString &token) const;
    // The scheme, host and port of the listener that took the request.
    QString requestBaseUrl(aClient *client) const;
    bool isRequestSecure(aClient *client) const;
    // The page head with an empty title and the text: a refusal body.
    QString rejectPage(const QString &text) const;
    // The connection is marked bad and the console told.
    void rejectRequest(aClient *client, const QString &what = QStringLiteral("is invalid"));
    WebInputCheck::Rules inputRules(bool emailFallback) const;
    void log(const QString &text, int level) const;

    // WebCommandHandler
    qint64 clientRequest(aClient *client) override;
    bool sendLoginPage(aClient *client) override;
    qint64 processRequest(aClient *client) override;
    bool isOperatorAddress(const QString &ip) override { return m_sessions.holdsOperatorLogin(ip); }

    // Answers the command of a connection whose token (empty: none) the
    // session table has accepted; returns the bytes written.
    qint64 dispatch(aClient *client, const QString &token);
    // May this session (empty token: none) run this command from a posted
    // form and get a page rather than a refusal? The command table decides,
    // as for the request itself; pages offer only the buttons it allows.
    bool mayRun(const QString &command, const QString &token) const;

    // One request as a command's handler gets it: the page token is the
    // session's only when the full page is served, else empty.
    struct WebRequest
    {
        QString command;
        WebRequester who;
        QString pageToken;
    };
    using CommandHandler = qint64 (*)(Reports &, aClient *, const WebRequest &);
    // The one table of web commands: the name (exact case), who may run it,
    // the methods it is taken with and what answers it. The dispatch, the
    // access check and the refusals all read it.
    struct WebCommand
    {
        QString name;
        WebCommandAccess::Access access;
        int methods;
        CommandHandler handler;
    };
    static const QVector<WebCommand> &commands();
    // The entry of that command; null for an unknown one.
    static const WebCommand *findCommand(const QString &name);

    // The page that refuses a malformed request or an expired session,
    // as a whole HTTP reply.
    QString badApiRequestPage(const QString &extra) const;
    // The bad Web API page as a body, framed by the caller.
    QString badApiRequestBody(const QString &extra) const;
    QString illFormedCommandPage(bool illFormed) const;
    // The detail section of one mount point (see MountPtPage) for the
    // request of `client` (none: the operator's own report, listener 0).
    QString mountPtReply(const QString &name, bool detail, bool admin, bool htmlTables, const QString &token,
                         aClient *client) const;
    QString statusPage(bool internal, const QString &token, int listener, const QString &callerAddress, bool local);
    // A whole HTTP reply: the status page head and title heading (none for
    // an empty title, for bodies that bring their own head), the body, the
    // footer with the command buttons (a Go Back button, a refresh button
    // repeating the client's request) and the address of the client's
    // listener in its links.
    QString composePage(const QString &title, const QString &body, bool goBack = false,
                        bool withClientInputs = false, aClient *client = nullptr);
    // The statistics of one listener and the process page.
    QString casterStatsPage(int listener, bool withSettings) const;
    QString processPage(bool allowed) const;
    QString offlinePage() const;
    QString streamsSummaryPage(int listener, bool internal, const QString &token, const QString &callerAddress) const;
    // The streams of a listener: the public form (listed streams: kind,
    // state, format, position) or the operator's (hidden ones too, with
    // source and owner). Cached per requester for five seconds.
    QString streamsPage(int listener, bool full, const QString &token, const QString &callerAddress);
    // A whole HTML page without HTTP head: the plain head with the
    // report time, the body and the page end.
    QString wrapPage(const QString &title, const QString &body, int listener = 0) const;
    // The folder of generated report and map pages, ending in "/".
    QString getPagesPath() { return m_generator.getPagesPath(); }
    // The named reports (see ReportGenerator).
    QString buildReport(const QString &reportName, bool toFile, const QString &token, bool secureLinks,
                        const QString &ownerFilter)
    {
        return m_generator.buildReport(reportName, toFile, token, secureLinks, ownerFilter);
    }
    void setReportItem(const QString &item) { m_generator.setReportItem(item); }
    // The IP lists' reports (IP use, bans, agents); not owned.
    void setIpReports(IpReports *reports);
    // The address records behind them (none before they are installed).
    IPlist *ipList() const;
    // The button that starts a new user account (neither flag) or a new
    // push-in reservation (isBase and isPushR): it asks for the name first.
    QString newNameForm(const QString &token, bool https, int listener, bool isBase, bool isPushR,
                        const QString &newName = QString()) const;
    // The mail service whose log the "eMail_Logs" report shows; not owned.
    void setMailClient(MailClient *mail) { m_generator.setMailClient(mail); }
    // The banned IP page (operator sessions), one build per token every
    // five seconds.
    QString bannedIpsPage(const QString &token, bool secureLinks, int listener);
    // Every stream slot by kind with its state (the operator's STREAMS
    // page, framed). With `out` the text is appended there, else it becomes
    // one console entry; omitHidden counts hidden slots without listing
    // them.
    QString slotSummaryPage(int listener, QString *out, bool omitHidden, bool framed) const;
    // A-AGENT, N-AGENT, S-AGENT, B-AGENT.
    QString agentsPage(const QString &command, const QString &token, bool secureLinks) const;
    // The row of agent report buttons that heads the agent pages.
    QString agentButtons(const QString &token, bool secureLinks) const;
    // The user agents summary: every agent while fewer than 50 are known (or
    // with fullList), else the counts and the shortened NTRIP, own and
    // browser lists. Addresses show whole only with casterLocal (an
    // operator's page). With `out` the text is appended there, else it
    // becomes one console entry.
    QString userAgentsPage(bool casterLocal, bool fullList, QString *out, const QString &token = QString(),
                           bool secureLinks = false) const;
    // The location block of an IP report: the IP lists' details of the
    // address; fills `position` (when given) from its geolocation.
    QString ipLookupPage(const QString &ip, MountPtPosition *position) const;
    // The Google map key static map pictures carry (the key setting in use).
    // While it is the program's own key every call counts one use, and from
    // the 400th use of a four-hour window the call gives "NEED_VALID_API_KEY".
    QString mapApiKey();
    // True while a key is in use and fewer than 400 uses were counted; else
    // false, with a console warning once the count ran out.
    bool mapApiQuotaLeft();
    // The four-hour reset of that count.
    void resetMapApiCount() { m_mapApiUses = 0; }
    // Installs the login page template into DIR/map/ when it is absent.
    static bool installLoginTemplate(QString *error = nullptr);
    static QString loginTemplatePath();

private:
    qint64 sendFramed(aClient *client, const QString &body, bool goBack, bool withClientInputs);
    // A refused command's page carries the refusal's status: "401
    // Unauthorized" without a session, "403 Forbidden" for a session that
    // lacks the right.
    qint64 refuse(aClient *client, WebCommandAccess::Verdict verdict, const WebCommand *entry,
                  const WebRequester *who = nullptr);
    // The page of that key as built in the last five seconds, else built
    // now and kept: one build per requester, never handed to another.
    QString cachedPage(const QString &key, const std::function<QString()> &build);
    qint64 tableXml(aClient *client);
    // The handlers the command table shares.
    static qint64 serveAgents(Reports &r, aClient *client, const WebRequest &request);
    qint64 serveReport(aClient *client, const WebRequest &request, const QString &report, const QString &ownerFilter);
    qint64 jsonTable(aClient *client, bool withHelp);
    // The request came from the caster's own advertised address.
    bool isFromCasterAddress(aClient *client) const;
    // A search engine's crawler gets no map page.
    bool isCrawler(aClient *client) const;
    // The public STREAMS body: the listed streams, no sources.
    QString publicStreamsTable(int listener) const;
    QString consoleEntriesPage(aClient *client);
    struct CachedPage
    {
        QString text;
        qint64 builtMs = 0;
    };
    qint64 send(aClient *client, const QString &reply);
    qint64 nowMs() const;

    TheServer *m_server;
    ReportsChartColor m_chartColor {m_server};
    // The server's trace switch as it was when the interface was made.
    bool m_verbose = false;
    WebSessionTable m_sessions;
    ReportLinks m_links;
    std::unique_ptr<ReportsHtml> m_html;
    ReservationWebLinks m_reservationLinks {this};
    ReportGenerator m_generator {this};
    IpReports *m_ipReports = nullptr;
    QHash<QString, CachedPage> m_pages;
    int m_mapApiUses = 0;
};
