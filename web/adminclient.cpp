/*
 * Answers the web management requests that reach the caster: the login page, the login itself and
 * the commands of a running session. The login form posts back as CMDreq, which processRequest
 * hands to login; a login that passes gets a token from the session table and a welcome page whose
 * forms carry it. Later requests bring the token back, processRequest renews it, and Reports
 * builds the answer. The server, the session table and the reports object are shared and only
 * borrowed. A request gets one reply, after which the client is marked for disconnect.
 */
#include "web/adminclient.h"

#include "caster/connection/aclient.h"
#include "accounts/customer.h"
#include "accounts/customerstore.h"
#include "caster/connection/clientregistry.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/iptextpadding.h"
#include "foundation/positions.h"
#include "foundation/texthelpers.h"
#include "protection/iplist.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/loginchecks.h"
#include "caster/server/statusslots.h"
#include "caster/server/weblogindirectory.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/htmlform.h"
#include "foundation/netaddress.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "model/mountpt.h"
#include "web/reports.h"
#include "web/reportshtml.h"
#include "web/websessiontable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

namespace {

// Status lines for the reply head. Failed logins are answered with 400, requests turned down
// through reject() with 401.
const QString kBadRequest = QStringLiteral("400 Bad Request");
const QString kUnauthorized = QStringLiteral("401 Unauthorized");

// The C locale keeps day and month names in English whatever the machine's language is, while the
// time itself is in the machine's own zone.
QString adminLocalTime(const QDateTime &utc, const QString &format)
{
    return QLocale::c().toString(utc.toLocalTime(), format);
}

} // namespace

// Sent by sendLoginPage when the VESK value does not ask for the login page.
const QString AdminClient::kEmptyRequestPage = QStringLiteral(
    "<html> <head><title>Bad Request</title></head> <body><h2>Bad Request</title></h2>Your empty request was "
    "<b>ignored</b>.<br>Caution: Continued use of this API can result in your IP being banned.<br></body> </html>");
// The same page answers an unknown realm, an unknown e-mail and a wrong password, so the browser
// does not learn which it was; the console entry has the reason. It also answers requests without
// parameters.
const QString AdminClient::kBadLoginPage = QStringLiteral(
    "<html> <head><title>Bad Request</title></head> <body><h2>Bad Request</title></h2>Your empty/incorrect request "
    "was <b>ignored</b>.<br>Be sure you have correctly entered the <i>user name<i>, the <i>password<i> and the "
    "<i>realm<i>.<br>The correct capitalization matters here.<br>Caution: Continued use of this API can result in "
    "your IP being banned.<br></body> </html>");
const QString AdminClient::kRejectedPage = QStringLiteral(
    "<html> <head><title>Not Processed</title></head> <body>Your request was <b>REJECTED</b>.<br>Caution: "
    "Continued use of this API can result in your IP being banned.<br></body> </html>");

// The objects are kept as plain pointers and must outlive this one. The server and the session
// table may be null, which processRequest tests before use; the reports object is used without a
// test and must be there.
AdminClient::AdminClient(TheServer *server, WebSessionTable *sessions, Reports *reports)
    : m_server(server), m_sessions(sessions), m_reports(reports)
{
}

// Without a console the entry is dropped. The text may hold markup, so anything that came from the
// request has to be escaped by the caller first.
void AdminClient::log(aClient *client, const QString &text) const
{
    if (m_server && m_server->console())
        m_server->console()->addEntry(client->consoleOwner(), client->mountPt().slotLabel() + QStringLiteral("-C"),
                                      text, false, 2, 0);
}

// Writes the reply and closes the socket, so it can be used once per connection. The result is the
// number of bytes write() took; a missing socket and the -1 of a failed write both give 0, so
// callers can add it to a counter.
qint64 AdminClient::send(aClient *client, const QByteArray &reply)
{
    qint64 written = 0;
    if (QTcpSocket *s = client->socket()) {
        written = s->write(reply);
        client->closeSocket();
    }
    return written < 0 ? 0 : written;
}

QString AdminClient::baseUrl(aClient *client) const
{
    const int listener = client->listenerIndex();
    const bool secure = m_server && m_server->listeners().isCasterSecure(listener);
    return QStringLiteral("%1://%2")
        .arg(secure ? QStringLiteral("https") : QStringLiteral("http"),
             m_server ? m_server->listeners().casterHostPort(listener) : QString());
}

// Sends one of three replies: a 400 page when the request does not ask for the login page, a page
// of secure links when this listener may not take passwords, or else the login form. It returns
// true for each of these; false means only that there was no client.
bool AdminClient::sendLoginPage(aClient *client)
{
    if (!client)
        return false;
    ReportsHtml *html = m_reports->reportsHtml();
    QString reply;
    // The match ignores case and accepts the word anywhere in the value, so "login" and "Login"
    // both lead to the form.
    if (!client->requestParams().getRequestParam(QStringLiteral("VESK")).contains(QLatin1String("Login"), Qt::CaseInsensitive)) {
        reply = html->httpReplyHead(kEmptyRequestPage, kBadRequest);
    } else if (plainWhileSecureRequired(client)) {
        // No password field where it would cross in clear.
        reply = html->httpReplyHead(html->pageHead(QStringLiteral("Management Log In"), false, true)
                                    + secureLoginText() + ReportsHtml::pageEnd());
    } else {
        QString page;
        // The operator's own login page is read anew for each request, so an edited file shows at
        // the next one. A file that is missing, unreadable or empty leaves page empty and selects
        // the built-in form below.
        QFile file(Reports::loginTemplatePath());
        if (file.open(QIODevice::ReadOnly))
            page = QString::fromUtf8(file.readAll());
        const int listener = client->listenerIndex();
        const QDateTime now = (m_server && m_server->clock() ? m_server->clock() : Clock::instance())->nowUtc();
        const QString name = m_server ? m_server->listeners().casterName(listener) : QString();
        const QString hostPort = m_server ? m_server->listeners().casterHostPort(listener) : QString();
        // The form posts back to the listener that served it, over TLS when
        // that listener serves TLS, so the password never crosses in clear
        // where the page did not.
        const QString action = baseUrl(client) + QStringLiteral("/VESK::CMDreq");
        const QString when = adminLocalTime(now, QStringLiteral("dddd MMMM d yyyy 'at' hh:mm:ss ap"));
        if (!page.isEmpty()) {
            QString web = m_server ? m_server->settings().operatorWebPage() : QString();
            if (!web.isEmpty() && !web.contains(QLatin1String("://")))
                web.prepend(QStringLiteral("http://"));
            // The file's markers are replaced wherever they occur, and a marker the file does not
            // use is simply not found. Values from the settings and listeners are escaped because
            // they land in markup; the date consists only of digits and fixed names.
            page.replace(QLatin1String("$$CASTER_NAME$$"), name.toHtmlEscaped());
            page.replace(QLatin1String("$$CASTER_URL$$"), hostPort.toHtmlEscaped());
            page.replace(QLatin1String("$$DATETIME$$"), when);
            page.replace(QLatin1String("$$ACTION$$"), action.toHtmlEscaped());
            page.replace(QLatin1String("$$OWNER$$"), m_server ? m_server->settings().operatorName().toHtmlEscaped() : QString());
            page.replace(QLatin1String("$$WEBPAGE$$"), web.toHtmlEscaped());
            page.replace(QLatin1String("$$PHONE$$"), m_server ? m_server->settings().operatorPhone().toHtmlEscaped() : QString());
            page.replace(QLatin1String("$$EMAIL$$"), m_server ? m_server->settings().operatorEmail().toHtmlEscaped() : QString());
            page = QStringLiteral("<html> ") + page + QStringLiteral(" </html>");
        } else {
            // Without a login page of the operator's, the forms template
            // carries the login form inside the frame's head and end.
            page = html->getFormTemplate();
            formFillPage(&page, QStringLiteral("Caster <i>%1</i>, Management Log In").arg(name.toHtmlEscaped()),
                         QStringLiteral("<nobr>The <font color=blue><b>VESK</b></font> NTRIP Caster located at: <font "
                                        "color=blue><b>%1</b></font></nobr> <nobr>&nbsp;&nbsp;&nbsp;Local time: %2</nobr>")
                             .arg(hostPort.toHtmlEscaped(), when),
                         QStringLiteral("This is a placeholder template, you can create your own form with your own "
                                        "style. Place it in the file location: <b>map/LogIn.html</b>."),
                         QString(), QStringLiteral("0000"), action, QStringLiteral("Admin&nbsp;Login"), QString(), false);
            // The names email and pw are the ones login() reads, so they must change together.
            formAddText(&page, QStringLiteral("User Name *"), QStringLiteral("email"), QString(),
                        QStringLiteral("Enter Login Name"), QString(), true, false);
            formAddPassword(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(), QString(), true);
            formClearItems(&page);
            page = html->pageHead(QStringLiteral("Management Log In"), false, true) + page + ReportsHtml::pageEnd();
        }
        reply = html->httpReplyHead(page);
    }
    // The bytes are counted here because this method returns only a bool. The methods behind
    // processRequest return their count to the caller instead.
    client->addBytesOut(send(client, reply.toUtf8()));
    client->setDisconnect(true, QStringLiteral("login request"));
    return true;
}

// Common end of the refusals: sends the page with the given status, marks the connection as bad
// and then asks for the disconnect. The bad mark sets it apart from sendLoginPage, which closes
// without one.
qint64 AdminClient::refuse(aClient *client, const QString &page, const QString &status, const QString &reason)
{
    const qint64 n = send(client, m_reports->reportsHtml()->httpReplyHead(page, status).toUtf8());
    client->setBadConnection(true);
    client->setDisconnect(true, reason);
    return n;
}

// True only when the settings ask for secure logins and this listener does not serve TLS; without
// a server it is false. It is asked when the login page is served and again in login(), since a
// login can be posted without fetching the page first.
bool AdminClient::plainWhileSecureRequired(aClient *client) const
{
    return m_server && m_server->webSettings().requireSecure()
        && !m_server->listeners().isCasterSecure(client->listenerIndex());
}

// Lists the login addresses that would work now. A listener has to be both secure and running to
// be named, because a link to a stopped one would lead nowhere. With none left the text refers the
// user to the operator.
QString AdminClient::secureLoginText() const
{
    QString links;
    // The server test sits in the loop condition, so without a server the loop does not run and
    // the links stay empty.
    for (int i = 0; m_server && i < TheServer::kListenerCount; ++i) {
        if (m_server->listeners().isCasterSecure(i) && m_server->isCasterListening(i)) {
            const QString url = QStringLiteral("https://%1/VESK::Login").arg(m_server->listeners().casterHostPort(i));
            links += QStringLiteral("<br><a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped());
        }
    }
    return QStringLiteral("<h2>Log-ins are taken over TLS only</h2>This listener is not secure, so it takes no password.")
        + (links.isEmpty() ? QStringLiteral("<br>No TLS listener is running; the operator must start one.")
                           : QStringLiteral("<br>Log in here:") + links);
}

// For logins that were well formed but did not match an account. The reason goes to the console
// only; the browser gets the general login page with status 400.
qint64 AdminClient::failedLogin(aClient *client, const QString &email, const QString &why)
{
    // The e-mail and the address, never the password.
    log(client, QStringLiteral("Failed web login for <b>%1</b> from %2: %3.")
                    .arg(email.toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()), why));
    return refuse(client, kBadLoginPage, kBadRequest, QStringLiteral("bad inputs in request"));
}

// For login requests turned down before the account lookup, or by the session table after it.
// Unlike failedLogin it also writes to the connections log and answers with 401. The reason is
// inserted as markup, so callers escape the request values they put into it.
qint64 AdminClient::reject(aClient *client, const QString &user, const QString &why)
{
    // The password given is never shown, here or in the log.
    const QString text = QStringLiteral("WEB API Session request for Customer: <b>%1</b> [%2] at %3 failed, reason given is:<br>%4")
                             .arg(user.toHtmlEscaped(), QStringLiteral("****"), unpadIpText(client->mountPt().ipAddress()), why);
    log(client, text);
    if (m_server)
        m_server->writeConnectionsLog(text + QStringLiteral("\r\n## WEB API Session not allowed. \r\n"));
    return refuse(client, kRejectedPage, kUnauthorized, QStringLiteral("end of request processing"));
}

// Sorts a request into a login or a session command and returns the bytes sent. The order is
// fixed: requests with no parameters of their own are refused first, then CMDreq goes to login,
// which has no token yet, and only after that is a token demanded.
qint64 AdminClient::processRequest(aClient *client)
{
    if (!client)
        return 0;
    if (!m_server || !m_sessions) {
        return refuse(client, kBadLoginPage, kBadRequest, QStringLiteral("no parms present in request"));
    }
    // The welcome page and every refusal lead back to this listener and scheme.
    const ReportLinks::RequestScope scope(m_reports->isRequestSecure(client), client->listenerIndex());
    RequestParams &params = client->requestParams();
    // The caster's own keys are always set; a request of the peer's own
    // parameters has at least one more.
    static const QStringList ownKeys = {QStringLiteral("VESK"), QStringLiteral("sourceIP"), QStringLiteral("agent"),
                                        QStringLiteral("verb")};
    // A request with only VESK and agent leaves this false and is refused. One more key, such as
    // tk or email, makes it true.
    bool any = false;
    for (auto it = params.getRequestParams().constBegin(); it != params.getRequestParams().constEnd(); ++it) {
        if (!ownKeys.contains(it.key()))
            any = true;
    }
    if (!any)
        return refuse(client, kBadLoginPage, kBadRequest, QStringLiteral("no parms present in request"));
    if (params.getRequestParam(QStringLiteral("VESK")) == QLatin1String("CMDreq"))
        return login(client);

    const QString token = params.getRequestParam(QStringLiteral("tk"));
    // Checks the token and renews the session in one call. A token that is unknown or has run out
    // ends the request here, before any command is looked at.
    if (!m_sessions->refresh(client, token)) {
        const qint64 n = send(client, m_reports->badApiRequestPage(QStringLiteral("Bad request or expired session")).toUtf8());
        client->setBadConnection(true);
        client->setDisconnect(true, QStringLiteral("API, bad request or nonce"));
        return n;
    }
    client->markSessionPage();
    // The reply is sent inside dispatch, so nothing is sent here afterwards; only the disconnect
    // remains.
    const qint64 n = m_reports->dispatch(client, token);
    client->setDisconnect(true, QStringLiteral("API request"));
    return n;
}

// Checks a login and opens a session. The customer index decides the path: -1 is the operator's
// side, 0 and above a customer, -2 an unknown realm. The staff index works alike, with a negative
// value for the account itself and 0 and above for a staff member. The cheap checks of form come
// first, then the lookups, the password and the session. No token exists until all of these have
// passed.
qint64 AdminClient::login(aClient *client)
{
    QElapsedTimer render;
    render.start();
    RequestParams &params = client->requestParams();
    QString email = params.getRequestParam(QStringLiteral("email")).trimmed();
    const QString password = params.getRequestParam(QStringLiteral("pw")).trimmed();
    QString realm = params.getRequestParam(QStringLiteral("realm")).trimmed();
    const int colon = email.indexOf(QLatin1Char(':'));
    // The realm may be typed in front of the e-mail: "CA000012:NAME" has its colon at 8 and gives
    // the realm CA000012 and the e-mail NAME, overriding the realm field. A colon at position 0 or
    // 1 is not taken as a separator, and the text stays whole.
    if (colon > 1) {
        realm = email.left(colon).trimmed();
        email = email.mid(colon + 1).trimmed();
    }
    // Set before the checks, so the connection carries the given name even when the login fails.
    client->mountPt().setUserName(email);
    if (!isValidEmail(email))
        return reject(client, email,
                      QStringLiteral("Email in the form submitted [%1] is <b>not valid</b> (ill-formed email).").arg(email.toHtmlEscaped()));
    if (password.isEmpty())
        return reject(client, email,
                      QStringLiteral("The form submitted for [%1] holds <b>no password</b>.").arg(email.toHtmlEscaped()));

    // While secure logins are required, a password never travels in clear.
    if (plainWhileSecureRequired(client)) {
        // failedLogin is not used here because its page would not help. The user gets the links to
        // the secure listeners, while the console entry keeps the same wording as other failed
        // logins.
        log(client, QStringLiteral("Failed web login for <b>%1</b> from %2: %3.")
                        .arg(email.toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()),
                             QStringLiteral("secure log-ins are required, this listener is plain")));
        return refuse(client,
                      m_reports->reportsHtml()->pageHead(QStringLiteral("Management Log In"), false, true) + secureLoginText()
                          + ReportsHtml::pageEnd(),
                      kBadRequest, QStringLiteral("bad inputs in request"));
    }

    const LoginChecks &checks = m_server->loginChecks();
    // -2 means the realm was given but is not known. -1 leads to the operator's login, and any
    // other value is a customer's index.
    int customer = checks.realmIndex(realm);
    if (customer == -2)
        return failedLogin(client, email, QStringLiteral("unknown realm"));
    int staff = -2;
    // Lets a customer log in without a realm. Only with an empty realm and an e-mail unknown on
    // the operator's side is the e-mail looked up among the customers; if it belongs to customer
    // 4, the login goes on with index 4. The operator's side is asked first and so wins when both
    // know the address.
    if (customer == -1 && realm.isEmpty() && !checks.findLoginIndex(email, -1, &staff)) {
        int found = -1;
        if (!checks.findCustomerByEmail(email, &found) || found < 0)
            return failedLogin(client, email, QStringLiteral("unknown e-mail"));
        customer = found; // the customer whose primary e-mail this is
    }
    // Runs again after the customer is settled, because the staff index has to belong to that
    // customer and not to the operator's side searched above.
    if (!checks.findLoginIndex(email, customer, &staff))
        return failedLogin(client, email, QStringLiteral("unknown e-mail"));
    // Starts with the fewest rights, read-only and no reports, until the check fills in what the
    // account allows.
    bool readOnly = true, reports = false;
    // The operator's check takes the staff index by pointer. It works on a copy, so the session
    // below is opened with the index findLoginIndex gave.
    int checkedStaff = staff;
    const bool passed = customer == -1
        ? checks.checkAdminWebLogin(email, password, -1, &checkedStaff, &readOnly, &reports)
        : checks.checkCustomerWebLogin(email, password, customer, staff, &readOnly, &reports);
    if (!passed)
        return failedLogin(client, email, QStringLiteral("wrong password or log-in not allowed"));

    QString token, name, message;
    // Opens the session and fills in the token and the name to greet. The flag customer == -1
    // marks it as an operator's session. The password was right by now, so a failure comes from
    // the session table, which gives its reason in message.
    if (!m_sessions->getNonce(client, email, password, customer, staff, readOnly, reports, customer == -1, &token,
                              &name, &message)) {
        client->setBadConnection(true);
        const QString text = QStringLiteral("WEB API Session request for Customer: <b>%1</b> connecting from: %2 "
                                            "<br>&nbsp;&nbsp;Failed, reason: %3")
                                 .arg(email.toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()), message);
        log(client, text);
        m_server->writeConnectionsLog(text + QStringLiteral("\r\n## Web API Session, Requested %1 \r\n")
                                                 .arg(client->mountPt().displayName().toHtmlEscaped()));
        return reject(client, email, message);
    }
    // Needs the token, since the forms on the welcome page carry it. The reports right is asked of
    // the new session, not taken from the local variable.
    const QString reply = welcomeReply(client, email, token, name, staff, customer, readOnly,
                                       m_sessions->allowsReports(token), render.elapsed());
    const QString text = QStringLiteral("WEB API Session request for Customer: <b>%1</b> connecting from: %2 has been "
                                        "<font color=green><b>granted</b></font>.")
                             .arg((email.isEmpty() ? name : email).toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()));
    log(client, text);
    m_server->writeConnectionsLog(text + QStringLiteral("\r\n## Web API Session, Requested %1 \r\n")
                                             .arg(client->mountPt().displayName().toHtmlEscaped()));
    client->markSessionPage();
    const qint64 n = send(client, reply.toUtf8());
    client->setDisconnect(true, QStringLiteral("end of request processing"));
    return n;
}

// Describes who logged in, from the two indexes. Customer 3 with staff -1 gives "Customer: ...",
// customer 3 with staff 0 gives "Firm: ...". Customer -1 gives "Admin account", or "Admin staff"
// when the staff index is 0 or above. An index the directory does not know falls through to the
// last text.
QString AdminClient::ownerText(const QString &name, int staffIndex, int customerIndex) const
{
    WebCustomerLogin c;
    WebLoginDirectory *logins = m_server ? m_server->webLogins() : nullptr;
    if (customerIndex >= 0 && logins && logins->customerAt(customerIndex, &c)) {
        // The directory holds the display name; the full name comes with the customer store.
        return (staffIndex < 0 ? QStringLiteral("Customer: %1") : QStringLiteral("Firm: %1")).arg(c.displayName.toHtmlEscaped());
    }
    if (customerIndex == -1)
        return staffIndex < 0 ? QStringLiteral("Admin account") : QStringLiteral("Admin staff");
    return QStringLiteral("Unknown details for: %1, %2, %3 be provided").arg(name.toHtmlEscaped()).arg(staffIndex).arg(customerIndex);
}

// Lists connected rovers that have sent NMEA data, with buttons to their reports. The operator
// sees them all, a customer those whose account name equals its id. An empty result means no rows,
// so the caller can show a sentence in place of an empty table. The server must be present.
QString AdminClient::positionTable(const QString &token, aClient *client, const QString &owner, bool root) const
{
    const int listener = client->listenerIndex();
    const bool https = m_server->listeners().isCasterSecure(listener);
    const ReportLinks &links = m_reports->links();
    QStringList rows;
    // The list holds QPointers, which turn null when a connection is destroyed. The cast below
    // passes a null through, so the test after it covers both dead entries and other kinds of
    // connection.
    for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
        // The limit applies before the sorting. With more matches than kPositionRows the table
        // holds the first ones in list order, not the first by name.
        if (rows.size() >= kPositionRows)
            break;
        auto *rover = qobject_cast<aClient *>(c.data());
        // Rovers that report positions; never the page requests themselves.
        if (!rover || rover == client || !rover->mountPt().isClient() || rover->isPushInSource() || rover->isTableRequest()
            || rover->isPageServed() || rover->isMarkedForDisconnect() || rover->isIconRequest() || rover->nmeaCount() <= 0)
            continue;
        const MountPt &mp = rover->mountPt();
        if (!root && mp.accountName() != owner)
            continue;
        RoverTracking &t = rover->tracking();
        const QString stream = mp.displayName();
        const double toBase = t.computeBaseline();
        double moved = 0.0;
        const QList<NmeaPosition> &track = t.positions();
        // Straight distance between the first and the last stored position, not the length of the
        // way travelled: a rover back at its starting point shows 0. With fewer than two positions
        // it stays 0.
        if (track.size() > 1)
            moved = haversineDistance(track.first().latitude, track.first().longitude, track.last().latitude,
                                      track.last().longitude);
        // All nine values go in with a single arg() call, so a percent sign in a user or stream
        // name is not read as another marker. A base distance of 0 or less is shown as a dash.
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                               "<td>Sent&nbsp;<b>%L8</b>&nbsp;NMEA&nbsp;sentences&nbsp;(&Delta;&nbsp;%9)</td></tr>")
                    .arg(links.createUserRptPostButton(mp.userOrLabel(), stream, mp.userOrLabel(),
                                                       unpadIpText(mp.ipAddress()), mp.port(), QStringLiteral("4M"),
                                                       token, https, false, listener, -1),
                         t.ggaFixQualityText(), // the caster's own text of the fix number
                         links.createBaseRptPostButton(stream, stream, token, https, false, listener, -1),
                         t.getGgaSatCount().toHtmlEscaped(), t.getGgaHdop().toHtmlEscaped(),
                         t.ggaAgeOfCorrections().toHtmlEscaped(),
                         toBase > 0.0 ? distanceText(toBase, 2, false, false) : QStringLiteral(" - "),
                         localNumber(rover->nmeaCount()), distanceText(moved, 2, false, false));
    }
    if (rows.isEmpty())
        return QString();
    // Compares whole rows of markup without regard to case. The rows open with the same tags, so
    // the first cell, the user's button, decides first.
    std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return QStringLiteral("<h4>Or Select a User Account with NMEA from:</h4><table id=btbl><tr><th style=width:120px>"
                          "&nbsp;User&nbsp;Name&nbsp;</th>    <th style=width:100px>&nbsp;State&nbsp;</th>    <th "
                          "style=width:120px>&nbsp;Base&nbsp;Station&nbsp;</th>    <th style=width:80px>&nbsp;SV&nbsp;Cnt"
                          "&nbsp;</th>    <th style=width:80px>&nbsp;HDOP&nbsp;</th>    <th style=width:80px>&nbsp;Age"
                          "&nbsp;</th>    <th style=width:100px>&nbsp;Dist&nbsp;</th>    <th style=width:120px>&nbsp;"
                          "Details&nbsp;</th></tr>")
        + rows.join(QLatin1Char(' ')) + QStringLiteral("</table>");
}

// Builds the sections of the welcome page from three things: the rights of the session, the
// customer's record and what is connected at the moment. Sections that do not apply are left out
// or replaced by a sentence saying why. The server must be present, which processRequest has
// tested before a login gets this far.
QString AdminClient::createTopPageLinks(const QString &token, aClient *client) const
{
    const int listener = client->listenerIndex();
    const bool https = m_server->listeners().isCasterSecure(listener);
    const ReportLinks &links = m_reports->links();
    const QString base = links.casterBaseUrl(https, listener, -1, client->peerAddressText());
    // The token goes into the forms made by the button helper below, so that processRequest finds
    // the session when one is pressed.
    const QString hidden = ReportLinks::hiddenInput(QStringLiteral("tk"), token)
        + ReportLinks::hiddenInput(QStringLiteral("shwBk"), QStringLiteral("Yes"));
    // A button is offered only when the command table lets this session run
    // its command: a press never meets a refusal.
    const auto may = [&](const char *command) { return m_reports->mayRun(QLatin1String(command), token); };
    // Gives an empty text for a command the session may not run, so the buttons can be chained
    // with + and a forbidden one simply drops out.
    const auto button = [&](const char *command, const char *tip, const char *label) {
        if (!may(command))
            return QString();
        return ReportLinks::createPostForm(base + QStringLiteral("/VESK::") + QLatin1String(command), QString::fromUtf8(label),
                                           QLatin1String(tip), hidden, false, true, 4);
    };
    const auto note = [](const char *text) {
        return QStringLiteral("<h5 style=text-align:right;margin-top:1px;margin-bottom:2px; ><font color=green>%1</font></h5>")
            .arg(QLatin1String(text));
    };
    QString owner = m_sessions->realmOf(token);
    // The operator's realm comes in two spellings. Mapping one to the other lets the single root
    // test below cover both.
    if (owner == QLatin1String("CAroot"))
        owner = QStringLiteral("CA000000");
    const bool root = owner == QLatin1String("CA000000");
    const bool readWrite = m_sessions->isReadWrite(token);
    CustomerStore *customers = m_server->stores().customers();
    const int customerIndex = customers && !root ? customers->findCustomerIndex(owner) : -1;
    // Stays null for the operator and also for a customer login without a record. The tests below
    // combine it with root to tell the two apart.
    const Customer *customer = customerIndex >= 0 ? customers->getCustomerAt(customerIndex) : nullptr;
    // Active means at least one user account and at least one of the two API rights. A customer
    // with 3 users but neither right counts as inactive and sees the note in section 5, not the
    // report buttons.
    const bool customerActive = customer && customer->getUserCount() > 0
        && (customer->readOnlyApiEnabled || customer->readWriteApiEnabled);

    // 1, 2: the caster's reports, for the operator and sessions with reports.
    QString row = m_reports->reportsHtml()->createRefreshButton(client)
        + button("STATUS", "General Status Report", "Status");
    // The button is offered only when the browser's address equals that of the listener. Both
    // sides are padded first, so the comparison does not depend on how an address is written.
    if (padIpText(client->mountPt().ipAddress()) == padIpText(m_server->listeners().casterAddress(listener, -1)))
        row += button("STREAMS", "Stream Connection Details", "Streams");
    row += button("PROCESS", "Caster Internal Process Values", "Process")
        + button("UPTIME", "Caster Uptime Stats", "UpTime") + button("N-AGENT", "List NTRIP Agents Used", "Agents");
    if (root) {
        row += button("IP_USE", "Show IPs with the most connections", "IP&nbsp;Use")
            + button("IP_BANS", "Currently Banned IPs", "Banned&nbsp;IPs");
    }
    // Both map buttons depend on this one command; the flag after the label tells the user map
    // from the base map.
    if (root && may("BASEandUSERMAP")) {
        row += links.createBaseUsersPostForm(QStringLiteral("ShOwAlL"), QStringLiteral("Map-Bases"), false, token, https,
                                            listener, -1)
            + links.createBaseUsersPostForm(QStringLiteral("ShOwAlL"), QStringLiteral("Map-Users"), true, token, https,
                                            listener, -1);
    }
    QString out;
    // The row has been built in any case, but it is added only for the operator or a session with
    // reports allowed.
    if (root || m_sessions->allowsReports(token))
        out += QStringLiteral("<hr><h3>General <font color=blue>Caster</font> Management Reports</h3>&nbsp;&nbsp;&nbsp;%1<br>")
                   .arg(row);
    // 3: the console, for the operator's own sessions.
    if (m_sessions->isAdminSession(token) && may("CONSOLE_ENTRIES"))
        out += links.createConsoleEntriesRptForm(QStringLiteral("Search"), token, https, false, listener, -1);

    // 4: clients and their positions.
    out += QStringLiteral("<hr><h3>Current <font color=blue>Client</font> Connections and Accounts</h3>")
        + note("Search and manage your Users, the NTRIP Client connections.");
    // The page request itself does not count as an entry.
    int others = 0;
    // The pointer test skips connections that are already gone. With only this page request
    // connected the sum is 0, and the sentence below is shown.
    for (const QPointer<CasterConnection> &c : m_server->clients().list())
        others += c && c.data() != client ? 1 : 0;
    if (others == 0) {
        out += QStringLiteral("&nbsp;&nbsp;Sorry, No such Entries are present.<br>");
    } else if (may("USERSELECT")) {
        out += links.createUserRptForm(QStringLiteral("Search&nbsp;Users"), token, https, false, listener, -1);
        if (m_server->webSettings().usersWnmeaOnTop()) {
            const QString table = positionTable(token, client, owner, root);
            // A customer without active accounts gets no sentence here, because the note in
            // section 5 already says why nothing is listed.
            if (!table.isEmpty())
                out += table;
            else if (root || customerActive)
                out += QStringLiteral("&nbsp;&nbsp;At this time, None of the Entries %1are sending NMEA $GGA.<br>")
                           .arg(root ? QString()
                                     : QStringLiteral("owned by <b>%1</b> ").arg(m_sessions->displayNameOf(token).toHtmlEscaped()));
        }
    }
    out += QStringLiteral("<br>&nbsp;&nbsp;");

    // 5: the user reports.
    if (!root && !customerActive) {
        out += QStringLiteral("<br>&nbsp;&nbsp;Note:&nbsp;&nbsp;There are no active User Accounts assigned to this Customer "
                              "Account.");
    } else {
        out += button("USERS_ALL", "A sorted list of all Currently Connected Users", "Show Users-All, Alpha Sorted")
            + QStringLiteral("&nbsp;&nbsp;")
            + button("USERS_FFA", "A sorted list of any Current Users that have sent any NMEA data",
                     "Show Users w/NEMA, Sorted by FFA");
    }
    // 6: a new user account.
    if (readWrite && may("SELECTNEWNAME")) {
        // Stays false for the operator, who has no limit.
        bool atLimit = false;
        if (!root && customer) {
            out += QStringLiteral("&nbsp;&nbsp;Have <font color=blue><b>%L1</b></font> Users, <font color=blue><b>%L2</b>"
                                  "</font> Allowed by Web API&nbsp;&nbsp;")
                       .arg(customer->getUserCount())
                       .arg(customer->maxUsers);
            // Uses the same rule as AccountForms::quotaWarning: a maximum of 0 means no limit, and
            // 10 users with 10 allowed counts as full. This only decides whether the form is
            // offered; the quota is tested again when a name is entered and when the account is
            // created.
            atLimit = customer->maxUsers > 0 && customer->getUserCount() >= customer->maxUsers;
        }
        if (atLimit)
            out += QStringLiteral("<br><br>This Customer account <b>may not add additional Users</b> at this time.<br>It "
                                  "has reached the maximum limit set by the Admin. <br>Either remove existing User "
                                  "Accounts, or increase the allowed limit.<br>");
        else
            out += QStringLiteral("<br>&nbsp;&nbsp;") + m_reports->newNameForm(token, https, listener, false, false);
    }

    // 7: base stations.
    if (!root && (!customer || customer->getBaseCount() == 0)) {
        // Covers both a customer that owns no base station and a login without a customer record.
        // Sections 8 and 9 are in the other branch, so they are left out as well.
        out += QStringLiteral("<br><br>&nbsp;&nbsp;Note:&nbsp;&nbsp;There are no Base Stations assigned to this Customer "
                              "Account.<br>");
    } else {
        // May be null when no registry exists, so each use below tests it first and takes null as
        // no base stations.
        StreamSlotRegistry *registry = m_server->slotKeeper().existingSlotRegistry();
        // A customer sees its own count. The operator has no customer record here and gets the
        // number of slots in use on the whole caster.
        out += QStringLiteral("<hr><h3>Current <font color=blue>Base Station</font> Connections</h3>")
            + note("Search and manage your Remote-Relay, Serial, PUSH_In and Raw TCP/IP connections.")
            + QStringLiteral("This account owns <b>%1</b> Base Stations.<br><br>")
                  .arg(customer ? customer->getBaseCount() : (registry ? registry->slotsInUse() : 0));
        if (!registry || registry->slotsInUse() == 0)
            out += QStringLiteral("&nbsp;&nbsp;Sorry, No Base Station Entries are present.<br>");
        else if (may("BASESELECT"))
            out += links.createBaseRptForm(QStringLiteral("Search&nbsp;Bases"), token, https, false, listener, -1, false,
                                           true, true, true, true, true, true);
        // 8: push-in connections and reservations.
        PushedInReservations *reservations = m_server->reservations();
        out += QStringLiteral("<hr><h3>Current <font color=blue>PUSH-In</font> Bases and Reservations</h3>")
            + note("Search and manage your Push-In connections and Push-In Reservations.");
        // The sentence appears only when there are neither push-in connections nor reservations. A
        // reservation with nothing connected is enough to offer the search.
        if ((!registry || registry->count(StreamSlotRegistry::PushIn) == 0) && (!reservations || reservations->getCount() == 0))
            out += QStringLiteral("&nbsp;&nbsp;Sorry, No Push-In Entries are present.<br>");
        else if (may("PUSHINSELECT"))
            out += links.createBaseRptForm(QStringLiteral("Search&nbsp;Bases"), token, https, false, listener, -1, true,
                                           false, false, false, true, true, false);
        // 9: a new push-in reservation.
        if (readWrite && may("SELECTNEWNAME")) {
            bool atLimit = false;
            if (!root && customer) {
                out += QStringLiteral("&nbsp;&nbsp;Have <font color=blue><b>%L1</b></font> Bases, <font color=blue><b>"
                                      "%L2</b></font> Allowed by Web API&nbsp;&nbsp;")
                           .arg(customer->getBaseCount())
                           .arg(customer->maxBases);
                // Push-in reservations count against the base station limit, as kind 3 does in
                // quotaWarning. Below the limit the form still needs the reservations object;
                // without it nothing is added.
                atLimit = customer->maxBases > 0 && customer->getBaseCount() >= customer->maxBases;
            }
            if (atLimit)
                out += QStringLiteral("<br><br>This Customer account <b>may not add additional Base Stations</b> at this "
                                      "time.<br>It has reached the maximum limit set by the Admin. <br>Either remove "
                                      "existing Base Stations, or increase the allowed limit.<br>");
            else if (reservations)
                out += QStringLiteral("<br>&nbsp;&nbsp;") + m_reports->newNameForm(token, https, listener, true, true);
        }
    }

    // 10: the address records, for the operator's own sessions.
    if (m_sessions->isAdminSession(token) && may("IPREPORTSET")) {
        IPlist *ips = m_reports->ipList();
        out += QStringLiteral("<hr><h3>Current <font color=blue>IP Address</font> Connection Records</h3>")
            + note("Search and manage IP connections.");
        // A missing address list reads the same as an empty one.
        if (!ips || ips->getUsageEntryCount() == 0)
            out += QStringLiteral("&nbsp;&nbsp;Sorry, No IP Address Entries are present.<br>");
        else
            out += links.createIpRptForm(QStringLiteral("Search&nbsp;For&nbsp;IPs"), token, https, false, listener, -1);
    }
    return out;
}

// Puts together the whole welcome page as an HTTP reply. The nine main values go in with one arg()
// call, so a percent sign in a name or in the links is not taken for a marker. The statistics come
// in afterwards through the $$CLOSING$$ marker, either as the listener's report or as a plain
// closing tag. The server must be present.
QString AdminClient::welcomeReply(aClient *client, const QString &email, const QString &token, const QString &name,
                                  int staffIndex, int customerIndex, bool readOnly, bool reports, qint64 renderMs) const
{
    const int listener = client->listenerIndex();
    const QDateTime now = (m_server->clock() ? m_server->clock() : Clock::instance())->nowUtc();
    // The match with the admin e-mail changes only the page title; the rights come from the
    // session.
    const QString title = email == m_server->webSettings().adminEmail() ? QStringLiteral("Caster_Admin")
                                                                        : QStringLiteral("Customer_Caster_Admin");
    QString links = createTopPageLinks(token, client);
    if (links.isEmpty())
        links = QStringLiteral("<br><br>Page Links Removed.<br><br>");
    ReportsHtml *html = m_reports->reportsHtml();
    // The frame's head opens the document; the instructions and the render
    // line go before its end so the page stays one document.
    QString page = QStringLiteral("%1 <h3>Caster <i>%2</i>, <u>%3</u> Access is Granted.</h3><nobr>Welcome "
                                  "back: <b>%4</b>&nbsp;&nbsp;[%5]<nobr><br>  <nobr>Connected to %6 from %7 at %8 "
                                  "(machine time)</nobr><br>Please select the operation you wish to perform from the "
                                  "below.<br><br>%9 <hr>$$CLOSING$$ <br>")
                        .arg(html->pageHead(title, false, true),
                             m_server->listeners().casterName(listener).toHtmlEscaped(),
                             readOnly ? QStringLiteral("Read-Only") : QStringLiteral("Read-Write"), name.toHtmlEscaped(),
                             ownerText(name, staffIndex, customerIndex),
                             m_server->listeners().casterHostPort(listener).toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()),
                             adminLocalTime(now, QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm:ss ap")), links);
    // With reports allowed the welcome page closes with the listener's statistics.
    page.replace(QLatin1String("$$CLOSING$$"), reports ? m_reports->casterStatsPage(listener, false) : QStringLiteral("<br"));
    page += QStringLiteral("<br><b>General Instructions for Use:</b> Use this page to select the Caster resource of interest"
                            "<br>Press any <b>Search...</b> button to see a page with links to every entry of that type."
                            "<br>Or, Enter a text string, then press Search, to see only the entries that match."
                            "<br>From the page of results displayed, select an entry to see a detailed report."
                            "<br>If you are allowed to edit/modify an entry, an 'Edit' button will be shown next to it");
    // The second value is empty, so the first two markers together print just 3.19.00. The session
    // start is the time taken at the top of this method.
    page += QStringLiteral("<br>---<br>Running VESK_Rev:[%1%2], API_Rev:[%3] <br>Session Started:[%4] <br>Caster side "
                            "render time: %5<br>")
                 .arg(QStringLiteral("3.19.00"), QString(), QStringLiteral("008"),
                      QLocale::c().toString(now, QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm:ss t")),
                      durationText(renderMs, true, false));
    // The order matters: the page end is joined on, the address is filled in over the complete
    // page, and the HTTP head goes on last, so that it is made for the final text.
    return html->httpReplyHead(html->fillCasterAddress(page + ReportsHtml::pageEnd(), listener));
}
