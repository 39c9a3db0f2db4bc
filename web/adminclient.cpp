#include "web/adminclient.h"

#include "caster/aclient.h"
#include "caster/casterlisteners.h"
#include "caster/loginchecks.h"
#include "caster/serverstatusviews.h"
#include "caster/theserver.h"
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

const QString kBadRequest = QStringLiteral("400 Bad Request");
const QString kUnauthorized = QStringLiteral("401 Unauthorized");

QString localTime(const QDateTime &utc, const QString &format)
{
    return QLocale::c().toString(utc.toLocalTime(), format);
}

} // namespace

const QString AdminClient::kEmptyRequestPage = QStringLiteral(
    "<html> <head><title>Bad Request</title></head> <body><h2>Bad Request</title></h2>Your empty request was "
    "<b>ignored</b>.<br>Caution: Continued use of this API can result in your IP being banned.<br></body> </html>");
const QString AdminClient::kBadLoginPage = QStringLiteral(
    "<html> <head><title>Bad Request</title></head> <body><h2>Bad Request</title></h2>Your empty/incorrect request "
    "was <b>ignored</b>.<br>Be sure you have correctly entered the <i>user name<i>, the <i>password<i> and the "
    "<i>realm<i>.<br>The correct capitalization matters here.<br>Caution: Continued use of this API can result in "
    "your IP being banned.<br></body> </html>");
const QString AdminClient::kRejectedPage = QStringLiteral(
    "<html> <head><title>Not Processed</title></head> <body>Your request was <b>REJECTED</b>.<br>Caution: "
    "Continued use of this API can result in your IP being banned.<br></body> </html>");

AdminClient::AdminClient(TheServer *server, WebSessionTable *sessions, Reports *reports)
    : m_server(server), m_sessions(sessions), m_reports(reports)
{
}

void AdminClient::log(aClient *client, const QString &text) const
{
    if (m_server && m_server->console())
        m_server->console()->addEntry(client->consoleOwner(), client->mountPt().slotLabel() + QStringLiteral("-C"),
                                      text, false, 2, 0);
}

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

bool AdminClient::sendLoginPage(aClient *client)
{
    if (!client)
        return false;
    ReportsHtml *html = m_reports->reportsHtml();
    QString reply;
    if (!client->requestParams().getRequestParam(QStringLiteral("VESK")).contains(QLatin1String("Login"), Qt::CaseInsensitive)) {
        reply = html->httpReplyHead(kEmptyRequestPage, kBadRequest);
    } else if (plainWhileSecureRequired(client)) {
        // No password field where it would cross in clear.
        reply = html->httpReplyHead(html->pageHead(QStringLiteral("Management Log In"), false, true)
                                    + secureLoginText() + ReportsHtml::pageEnd());
    } else {
        QString page;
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
        const QString when = localTime(now, QStringLiteral("dddd MMMM d yyyy 'at' hh:mm:ss ap"));
        if (!page.isEmpty()) {
            QString web = m_server ? m_server->settings().operatorWebPage() : QString();
            if (!web.isEmpty() && !web.contains(QLatin1String("://")))
                web.prepend(QStringLiteral("http://"));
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
            formAddText(&page, QStringLiteral("User Name *"), QStringLiteral("email"), QString(),
                        QStringLiteral("Enter Login Name"), QString(), true, false);
            formAddPassword(&page, QStringLiteral("Password *"), QStringLiteral("pw"), QString(), QString(), true);
            formClearItems(&page);
            page = html->pageHead(QStringLiteral("Management Log In"), false, true) + page + ReportsHtml::pageEnd();
        }
        reply = html->httpReplyHead(page);
    }
    client->addBytesOut(send(client, reply.toUtf8()));
    client->setDisconnect(true, QStringLiteral("login request"));
    return true;
}

qint64 AdminClient::refuse(aClient *client, const QString &page, const QString &status, const QString &reason)
{
    const qint64 n = send(client, m_reports->reportsHtml()->httpReplyHead(page, status).toUtf8());
    client->setBadConnection(true);
    client->setDisconnect(true, reason);
    return n;
}

bool AdminClient::plainWhileSecureRequired(aClient *client) const
{
    return m_server && m_server->webSettings().requireSecure()
        && !m_server->listeners().isCasterSecure(client->listenerIndex());
}

QString AdminClient::secureLoginText() const
{
    QString links;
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

qint64 AdminClient::failedLogin(aClient *client, const QString &email, const QString &why)
{
    // The e-mail and the address, never the password.
    log(client, QStringLiteral("Failed web login for <b>%1</b> from %2: %3.")
                    .arg(email.toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()), why));
    return refuse(client, kBadLoginPage, kBadRequest, QStringLiteral("bad inputs in request"));
}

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

qint64 AdminClient::processRequest(aClient *client)
{
    if (!client)
        return 0;
    if (!m_server || !m_sessions) {
        return refuse(client, kBadLoginPage, kBadRequest, QStringLiteral("no parms present in request"));
    }
    RequestParams &params = client->requestParams();
    // The caster's own keys are always set; a request of the peer's own
    // parameters has at least one more.
    static const QStringList ownKeys = {QStringLiteral("VESK"), QStringLiteral("sourceIP"), QStringLiteral("agent"),
                                        QStringLiteral("verb")};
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
    if (!m_sessions->refresh(client, token)) {
        const qint64 n = send(client, m_reports->badApiRequestPage(QStringLiteral("Bad request or expired session")).toUtf8());
        client->setBadConnection(true);
        client->setDisconnect(true, QStringLiteral("API, bad request or nonce"));
        return n;
    }
    client->markPageServed();
    const qint64 n = m_reports->dispatch(client, token);
    client->setDisconnect(true, QStringLiteral("API request"));
    return n;
}

qint64 AdminClient::login(aClient *client)
{
    QElapsedTimer render;
    render.start();
    RequestParams &params = client->requestParams();
    QString email = params.getRequestParam(QStringLiteral("email")).trimmed();
    const QString password = params.getRequestParam(QStringLiteral("pw")).trimmed();
    QString realm = params.getRequestParam(QStringLiteral("realm")).trimmed();
    const int colon = email.indexOf(QLatin1Char(':'));
    if (colon > 1) {
        realm = email.left(colon).trimmed();
        email = email.mid(colon + 1).trimmed();
    }
    client->mountPt().setUserName(email);
    if (!isValidEmail(email) || password.isEmpty())
        return reject(client, email,
                      QStringLiteral("Email in the form submitted [%1] is <b>not valid</b> (ill-formed email).").arg(email.toHtmlEscaped()));

    // While secure logins are required, a password never travels in clear.
    if (plainWhileSecureRequired(client)) {
        log(client, QStringLiteral("Failed web login for <b>%1</b> from %2: %3.")
                        .arg(email.toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()),
                             QStringLiteral("secure log-ins are required, this listener is plain")));
        return refuse(client,
                      m_reports->reportsHtml()->pageHead(QStringLiteral("Management Log In"), false, true) + secureLoginText()
                          + ReportsHtml::pageEnd(),
                      kBadRequest, QStringLiteral("bad inputs in request"));
    }

    const LoginChecks &checks = m_server->loginChecks();
    int customer = checks.realmIndex(realm);
    if (customer == -2)
        return failedLogin(client, email, QStringLiteral("unknown realm"));
    int staff = -2;
    if (customer == -1 && realm.isEmpty() && !checks.findLoginIndex(email, -1, &staff)) {
        int found = -1;
        if (!checks.findCustomerByEmail(email, &found) || found < 0)
            return failedLogin(client, email, QStringLiteral("unknown e-mail"));
        customer = found; // the customer whose primary e-mail this is
    }
    if (!checks.findLoginIndex(email, customer, &staff))
        return failedLogin(client, email, QStringLiteral("unknown e-mail"));
    bool readOnly = true, reports = false;
    int checkedStaff = staff;
    const bool passed = customer == -1
        ? checks.checkAdminWebLogin(email, password, -1, &checkedStaff, &readOnly, &reports)
        : checks.checkCustomerWebLogin(email, password, customer, staff, &readOnly, &reports);
    if (!passed)
        return failedLogin(client, email, QStringLiteral("wrong password or log-in not allowed"));

    QString token, name, message;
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
    const QString reply = welcomeReply(client, email, token, name, staff, customer, readOnly,
                                       m_sessions->allowsReports(token), render.elapsed());
    const QString text = QStringLiteral("WEB API Session request for Customer: <b>%1</b> connecting from: %2 has been "
                                        "<font color=green><b>granted</b></font>.")
                             .arg((email.isEmpty() ? name : email).toHtmlEscaped(), unpadIpText(client->mountPt().ipAddress()));
    log(client, text);
    m_server->writeConnectionsLog(text + QStringLiteral("\r\n## Web API Session, Requested %1 \r\n")
                                             .arg(client->mountPt().displayName().toHtmlEscaped()));
    client->markPageServed();
    const qint64 n = send(client, reply.toUtf8());
    client->setDisconnect(true, QStringLiteral("end of request processing"));
    return n;
}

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

QString AdminClient::createTopPageLinks(const QString &token, aClient *client) const
{
    const QString base = baseUrl(client);
    const QString hidden = QStringLiteral("<input type=hidden name=tk value=\"%1\"><input type=hidden name=shwBk value=Yes>")
                               .arg(token.toHtmlEscaped());
    auto button = [&](const QString &command, const QString &tip, const QString &label) {
        return QStringLiteral("<form method=post action=\"%1/VESK::%2\" style=\"display:inline\">%3<input type=submit "
                              "value=\"%4\" title=\"%5\"></form>")
            .arg(base.toHtmlEscaped(), command, hidden, label, tip);
    };
    QString owner = m_sessions->realmOf(token);
    if (owner == QLatin1String("CAroot"))
        owner = QStringLiteral("CA000000");
    const bool root = owner == QLatin1String("CA000000");
    QString row = button(QStringLiteral("STATUS"), QStringLiteral("General Status Report"), QStringLiteral("Status"));
    if (root)
        row += button(QStringLiteral("PROCESS"), QStringLiteral("Caster Internal Process Values"), QStringLiteral("Process"));
    row += button(QStringLiteral("UPTIME"), QStringLiteral("Caster Uptime Stats"), QStringLiteral("UpTime"));
    // The caller's own records: searches for every session, new names for
    // read-write ones.
    const int listener = client->listenerIndex();
    const bool https = m_server->listeners().isCasterSecure(listener);
    const ReportLinks &links = m_reports->links();
    QString records = QStringLiteral("<hr><h3>Users, Base Stations and Reservations</h3>")
        + links.createUserRptForm(QStringLiteral("Search Users"), token, https, false, listener, -1)
        + links.createBaseRptForm(QStringLiteral("Search Bases"), token, https, false, listener, -1, false, root, root,
                                  root, true, true, root);
    if (m_sessions->isReadWrite(token)) {
        const auto newName = [&](const char *kind, const QString &label) {
            return ReportLinks::createPostForm(base + QStringLiteral("/VESK::SELECTNEWNAME"), label, label,
                                               ReportLinks::hiddenInput(QLatin1String(kind), QStringLiteral("Yes"))
                                                   + ReportLinks::hiddenInput(QStringLiteral("tk"), token),
                                               false, true, 4);
        };
        records += QStringLiteral("&nbsp;&nbsp;&nbsp;") + newName("isUser", QStringLiteral("New User Account"))
            + newName("isPushR", QStringLiteral("New Push-In Reservation")) + QStringLiteral("<br>");
    }
    if (!root && !m_sessions->allowsReports(token))
        return records;
    return QStringLiteral("<hr><h3>General <font color=blue>Caster</font> Management Reports</h3>&nbsp;&nbsp;&nbsp;%1<br>")
        .arg(row) + records;
}

QString AdminClient::welcomeReply(aClient *client, const QString &email, const QString &token, const QString &name,
                                  int staffIndex, int customerIndex, bool readOnly, bool reports, qint64 renderMs) const
{
    const int listener = client->listenerIndex();
    const QDateTime now = (m_server->clock() ? m_server->clock() : Clock::instance())->nowUtc();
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
                             localTime(now, QStringLiteral("dddd MMMM dd yyyy 'at' hh:mm:ss ap")), links);
    // With reports allowed the welcome page closes with the listener's statistics.
    page.replace(QLatin1String("$$CLOSING$$"), reports ? m_reports->casterStatsPage(listener, false) : QStringLiteral("<br"));
    page += QStringLiteral("<br><b>General Instructions for Use:</b> Use this page to select the Caster resource of interest"
                            "<br>Press any <b>Search...</b> button to see a page with links to every entry of that type."
                            "<br>Or, Enter a text string, then press Search, to see only the entries that match."
                            "<br>From the page of results displayed, select an entry to see a detailed report."
                            "<br>If you are allowed to edit/modify an entry, an 'Edit' button will be shown next to it");
    page += QStringLiteral("<br>---<br>Running VESK_Rev:[%1%2], API_Rev:[%3] <br>Session Started:[%4] <br>Caster side "
                            "render time: %5<br>")
                 .arg(QStringLiteral("3.19.00"), QString(), QStringLiteral("008"),
                      QLocale::c().toString(now, QStringLiteral("ddd MMMM dd yyyy 'at' hh:mm:ss t")),
                      durationText(renderMs, true, false));
    return html->httpReplyHead(html->fillCasterAddress(page + ReportsHtml::pageEnd(), listener));
}
