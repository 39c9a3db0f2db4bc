#include "web/reportlinks.h"

#include "caster/server/theserver.h"
#include "foundation/htmlform.h"
#include "foundation/labels.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Percent-encodes everything but letters, digits, "-", ".", "_" and "~", so "&", "=" or "/" in a
// name cannot end a query value or a path part early: "A/B C" becomes "A%2FB%20C".
QString q(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The result already includes its double quotes. The templates below therefore write title=%1 or
// value=%1 with no quotes of their own; adding some there would break the attribute.
QString attr(const QString &value)
{
    return QStringLiteral("\"%1\"").arg(htmlFormText(value));
}

// A button label is shown as the text it holds. Labels written with the
// page texts' non-breaking spaces and hyphens get those characters, so the
// escaping leaves no entity to be shown as text; nothing else is decoded.
QString labelText(const QString &label)
{
    QString out = label;
    // The form with the semicolon has to go first. If the bare "&nbsp" were replaced before it,
    // "User&nbsp;Map" would keep a stray ";" after the space.
    out.replace(QLatin1String("&nbsp;"), QString(QChar(0x00A0)));
    out.replace(QLatin1String("&nbsp"), QString(QChar(0x00A0)));
    out.replace(QLatin1String("&#8209;"), QString(QChar(0x2011)));
    return out;
}

QString scheme(bool https)
{
    return https ? QStringLiteral("https") : QStringLiteral("http");
}

// The request being answered (see RequestScope).
struct CurrentScope
{
    bool active = false;
    bool https = false;
    int listener = 0;
};
// One instance for the whole program, with no lock and not one per thread, so a scope and the
// links built under it belong on the same thread.
CurrentScope g_scope;

} // namespace

// Saves the values in force before overwriting them, so scopes can nest: an inner one rules until
// it ends, then the outer one applies again. A negative listener is stored as 0.
ReportLinks::RequestScope::RequestScope(bool https, int listener)
    : m_active(g_scope.active), m_https(g_scope.https), m_listener(g_scope.listener)
{
    g_scope.active = true;
    g_scope.https = https;
    g_scope.listener = qMax(0, listener);
}

// Puts back what the constructor saved. Scopes must therefore end in the reverse order of their
// opening, as local objects do; ending them in another order would bring back stale values.
ReportLinks::RequestScope::~RequestScope()
{
    g_scope.active = m_active;
    g_scope.https = m_https;
    g_scope.listener = m_listener;
}

// With no scope open this returns false and leaves both variables untouched, so a caller can pass
// its own arguments in as defaults and ignore the result. Either pointer may be null when that
// value is not wanted.
bool ReportLinks::requestScope(bool *https, int *listener)
{
    if (!g_scope.active)
        return false;
    if (https)
        *https = g_scope.https;
    if (listener)
        *listener = g_scope.listener;
    return true;
}

void ReportLinks::init(TheServer *server, bool verbose)
{
    m_server = server;
    m_verbose = verbose;
}

// mode chooses the address: 0 takes the listener's address 0 with its bound port, a negative one
// takes casterHostPort, and a positive one takes the address and port of that index. A non-empty
// peerAddress can then switch the choice back to the local pair. The result has no trailing slash,
// so callers append a path that starts with one.
QString ReportLinks::casterBaseUrl(bool https, int listener, int mode, const QString &peerAddress) const
{
    // Overwrites the parameters themselves: inside a scope the https and listener passed in have
    // no effect, and outside one they stand as given.
    requestScope(&https, &listener);
    if (!m_server)
        return scheme(https) + QStringLiteral("://127.0.0.1");
    const CasterListeners &l = m_server->listeners();
    const int i = listener < 0 ? 0 : listener;
    QString host;
    QString port;
    // Sets host and port together, because the two must come from the same source; replacing only
    // the host could pair a local address with a port that belongs to another one.
    const auto local = [&]() {
        host = l.casterAddress(i, 0);
        port = l.boundPortText(i);
    };
    if (mode == 0) {
        local();
    } else if (mode < 0) {
        const QString hp = l.casterHostPort(i);
        // Splits at the last colon, so colons inside the host part survive: "[::1]:2101" gives
        // host "[::1]" and port "2101". Text without a colon is all host, and its empty port is
        // filled in further down.
        const int colon = hp.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? hp : hp.left(colon);
        port = colon < 0 ? QString() : hp.mid(colon + 1);
    } else {
        host = l.casterAddress(i, mode);
        port = QString::number(l.casterPort(i, mode));
    }
    // A requester whose address equals the chosen host, or the caster's address 1, is given the
    // local address and port instead. A match with address 2 counts only when
    // webMapPublicIPtoPrivateIP is on.
    if (!peerAddress.isEmpty()) {
        if (peerAddress == host)
            local();
        else if (peerAddress == l.casterAddress(i, 2) && m_server->webSettings().webMapPublicIPtoPrivateIP())
            local();
        else if (peerAddress == l.casterAddress(i, 1))
            local();
    }
    if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QStringLiteral("127.0.0.1");
    // Port 0 or a missing one cannot be linked to, so the port the listener is bound to takes its
    // place, whichever mode was asked for.
    if (port.isEmpty() || port == QLatin1String("0"))
        port = l.boundPortText(i);
    return QStringLiteral("%1://%2:%3").arg(scheme(https), host, port);
}

// Action, label and title are quoted and escaped here, but hiddenHtml goes in as it is: the caller
// must have escaped the values inside it, as hiddenInput does. An empty label writes no submit
// button, which the search forms rely on because they bring their own.
QString ReportLinks::form(const char *method, const QString &action, const QString &label, const QString &title,
                          const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx)
{
    // The last four values go into one arg() call, which fills the places in a single pass. With
    // chained calls a "%20" or "%3A" inside an encoded action could be taken for a place marker
    // and overwritten.
    QString out = QStringLiteral("<form style=\"%1margin-bottom:%2px;\" method=%3 action=%4 %5 %6 accept-charset=utf-8> ")
                      .arg(isInline ? QStringLiteral("display:inline;") : QString())
                      .arg(marginPx)
                      .arg(QLatin1String(method), attr(action),
                           newWindow ? QStringLiteral("target=_blank rel=noopener") : QString(),
                           title.isEmpty() ? QString() : QStringLiteral("title=%1 ").arg(attr(labelText(title))));
    if (!label.isEmpty())
        out += QStringLiteral("<input type=submit value=%1 >").arg(attr(labelText(label)));
    return out + hiddenHtml + QStringLiteral("</form>");
}

QString ReportLinks::createPostForm(const QString &action, const QString &label, const QString &title,
                                    const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx)
{
    return form("POST", action, label, title, hiddenHtml, newWindow, isInline, marginPx);
}

// The value is quoted and escaped by attr, but the name is written bare, so it has to be a plain
// word without spaces or quotes, like the literals passed in this code.
QString ReportLinks::hiddenInput(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=hidden name=%1 value=%2>").arg(name, attr(value));
}

QString ReportLinks::webIpLinks(const QString &html, const QString &host)
{
    if (html.isEmpty() || host.isEmpty())
        return html;
    QString out = html;
    out.remove(QStringLiteral("?zm=10"));
    out.replace(QStringLiteral("s-REPORT://ip_Entry/"), QStringLiteral("http://%1/VESK::IPREPORT?IP=").arg(host));
    return out;
}

// Copies the page through and replaces only the matched anchors, each by an inline form with one
// button. An ip_entry link posts to IPREPORT with location and users switched on, a base_entry
// link to MOUNTPT. Without a token, or with an empty item, just the link's text is left, since no
// form could be sent for it.
QString ReportLinks::viewerLinksToForms(const QString &html, const QString &token) const
{
    // Group 1 is the kind of report, group 2 the encoded item and group 3 the shown text. The item
    // ends at the first "/", quote, space or ">", so a slash belonging to a name must arrive as
    // "%2F". The text is matched lazily and across line breaks, so two links in a row are not
    // taken as one.
    static const QRegularExpression link(
        QStringLiteral("<a\\s+href\\s*=\\s*\"?s-report://(ip_entry|base_entry)/([^/\"\\s>]*)/?[^\"\\s>]*\"?[^>]*>(.*?)</a>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = link.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Adds the untouched text between the previous match and this one. from then moves past
        // the match, also for links that are skipped below, so nothing is copied twice or lost.
        out += html.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        const bool ip = m.captured(1).compare(QLatin1String("ip_entry"), Qt::CaseInsensitive) == 0;
        // Undoes the percent-encoding of the link, because the item now travels as a form field,
        // which the browser encodes by itself: "A%20B" becomes "A B".
        const QString value = QUrl::fromPercentEncoding(m.captured(2).toUtf8()).trimmed();
        QString shown = m.captured(3);
        shown.remove(tags);
        if (shown.trimmed().isEmpty())
            shown = value.toHtmlEscaped();
        if (token.isEmpty() || value.isEmpty()) {
            out += shown;
            continue;
        }
        // The shown text is the page's own HTML: its entities are decoded
        // once for the button's label, which the form escapes again.
        QString label = labelText(shown).trimmed();
        // "&amp;" has to be decoded last. Text written as "&amp;lt;" then ends as "&lt;", which is
        // what the page showed; decoding "&amp;" first would turn it into "<".
        label.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QString hidden = ip ? hiddenInput(QStringLiteral("IP"), value) + hiddenInput(QStringLiteral("showGeo"), QStringLiteral("yes"))
                                        + hiddenInput(QStringLiteral("showUsers"), QStringLiteral("yes"))
                                  : hiddenInput(QStringLiteral("baseName"), value);
        out += createPostForm(casterBaseUrl(false, 0, -1) + (ip ? QStringLiteral("/VESK::IPREPORT") : QStringLiteral("/VESK::MOUNTPT")),
                              label.isEmpty() ? value : label, QString(), hidden + hiddenInput(QStringLiteral("tk"), token),
                              false, true, 0);
    }
    return out + html.mid(from);
}

QString ReportLinks::createBaseRptLink(const QString &baseName, bool local, const QString &text, const QString &token,
                                       bool https, bool viewer, int listener) const
{
    const QString shown = (text.isEmpty() ? baseName : text).toHtmlEscaped();
    if (viewer)
        return QStringLiteral("<a href=%1 target=_blank rel=noopener>%2</a>")
            .arg(attr(QStringLiteral("s-report://base_entry/%1/").arg(q(baseName))), shown);
    QString url = casterBaseUrl(https, listener, local ? 0 : -1) + QStringLiteral("/VESK::MOUNTPT?baseName=") + q(baseName);
    if (!token.isEmpty())
        return sessionPostLink(url, shown, token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=%1 target=_blank rel=noopener>%2</a>").arg(attr(url), shown);
}

// The whole query is filled by one arg() call because the encoded values contain "%" themselves: a
// user "a b" becomes "a%20b", and later chained calls could mistake such parts for place markers.
QString ReportLinks::createUserRptLink(const QString &userName, const QString &baseName, int listener,
                                       const QString &text, const QString &ip, int port, const QString &sm,
                                       const QString &token, bool https) const
{
    QString url = casterBaseUrl(https, listener, -1)
        + QStringLiteral("/VESK::USERREPORT?userName=%1&ip=%2&port=%3&baseName=%4&sm=%5")
              .arg(q(userName), q(ip), QString::number(port), q(baseName), q(sm));
    const QString shown = (text.isEmpty() ? userName : text).toHtmlEscaped();
    if (!token.isEmpty())
        return sessionPostLink(url, shown, token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=%1 target=_blank rel=noopener>%2</a>").arg(attr(url), shown);
}

QString ReportLinks::createIpRptLink(const QString &hostPort, const QString &ip, const QString &token, bool showGeo,
                                     bool showUsers, bool https, bool anchor, const QString &text)
{
    QString host = hostPort;
    host.remove(QStringLiteral("http://"));
    // Takes only the scheme from an open scope. The host stays the one the caller gave, so no
    // listener is asked for.
    requestScope(&https, nullptr);
    QString url = QStringLiteral("%1://%2/VESK::IPREPORT?IP=%3&showGeo=%4&showUsers=%5")
                      .arg(scheme(https), host, q(ip), showGeo ? QStringLiteral("yes") : QStringLiteral("no"),
                           showUsers ? QStringLiteral("yes") : QStringLiteral("no"));
    // The bare address carries no token; a caller that wants the session to go along needs the
    // anchor form.
    if (!anchor)
        return url;
    const QString shown = (text.isEmpty() ? ip : text).toHtmlEscaped();
    if (!token.isEmpty())
        return sessionPostLink(url, shown, token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=%1 target=_blank rel=noopener>%2</a>").arg(attr(url), shown);
}

// The bare address uses the local mode 0, while the link uses address 1, so the two may name
// different hosts for the same user. Only the link form can carry the token.
QString ReportLinks::createUserNMEAtxtLink(const QString &userName, const QString &baseName, bool urlOnly,
                                          const QString &text, const QString &ip, int port, const QString &token) const
{
    const QString path = QStringLiteral("/VESK::USERMAP?userName=%1&ip=%2&port=%3&baseName=%4&showGeo=Yes")
                             .arg(q(userName), q(ip), QString::number(port), q(baseName));
    if (urlOnly)
        return casterBaseUrl(false, 0, 0) + path;
    const QString shown = (text.isEmpty() ? userName : text).toHtmlEscaped();
    const QString url = casterBaseUrl(false, 0, 1) + path;
    if (!token.isEmpty())
        return sessionPostLink(url, shown, token, QStringLiteral("_blank"));
    return QStringLiteral("<a href=%1 target=_blank rel=noopener>%2</a>").arg(attr(url), shown);
}

// The fields that name one connection: user, address, port and station, plus the token. Both forms
// below share them, so a field renamed here changes for USERMAP and USERPASTNMEA together.
QString ReportLinks::userHiddenInputs(const QString &userName, const QString &baseName, const QString &ip, int port,
                                      const QString &token)
{
    return hiddenInput(QStringLiteral("userName"), userName) + hiddenInput(QStringLiteral("ip"), ip)
        + hiddenInput(QStringLiteral("port"), QString::number(port)) + hiddenInput(QStringLiteral("baseName"), baseName)
        + hiddenInput(QStringLiteral("tk"), token);
}

// The action has no scheme or host, so the browser posts to the server the page itself came from
// and casterBaseUrl is not consulted. On a page opened from disk such an action would have no
// caster to reach.
QString ReportLinks::createUserPathPostForm(const QString &userName, const QString &baseName, const QString &label,
                                            const QString &ip, int port, const QString &token)
{
    return createPostForm(QStringLiteral("/VESK::USERMAP"), label, label,
                          userHiddenInputs(userName, baseName, ip, port, token), true, false, 4);
}

QString ReportLinks::createUserNMEAtxtPostForm(const QString &userName, const QString &baseName, const QString &label,
                                               const QString &ip, int port, const QString &token)
{
    return createPostForm(QStringLiteral("/VESK::USERPASTNMEA"), label, label,
                          userHiddenInputs(userName, baseName, ip, port, token), true, false, 4);
}

// The field here is spelled "showUsrs", whereas createBaseUsersPostForm sends "showUsers" to
// another page. They are separate field names and should not be merged.
QString ReportLinks::createBaseRptPostButton(const QString &baseName, const QString &label, const QString &token,
                                             bool https, bool newWindow, int listener, int mode) const
{
    return createPostForm(casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::MOUNTPT"), label, label,
                          hiddenInput(QStringLiteral("baseName"), baseName)
                              + hiddenInput(QStringLiteral("showUsrs"), QStringLiteral("Yes"))
                              + hiddenInput(QStringLiteral("tk"), token),
                          newWindow, false, 4);
}

QString ReportLinks::createBaseUsersPostForm(const QString &baseName, const QString &label, bool showUsers,
                                             const QString &token, bool https, int listener, int mode) const
{
    return createPostForm(casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::BASEandUSERMAP"), label, label,
                          hiddenInput(QStringLiteral("baseName"), baseName)
                              + hiddenInput(QStringLiteral("showWorldBases"), QStringLiteral("No"))
                              + hiddenInput(QStringLiteral("showUsers"), showUsers ? QStringLiteral("Yes") : QStringLiteral("No"))
                              + hiddenInput(QStringLiteral("tk"), token),
                          true, true, 4);
}

QString ReportLinks::createUserRptPostButton(const QString &userName, const QString &baseName, const QString &label,
                                             const QString &ip, int port, const QString &sm, const QString &token,
                                             bool https, bool newWindow, int listener, int mode) const
{
    return createPostForm(casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::USERREPORT"), label, label,
                          hiddenInput(QStringLiteral("userName"), userName) + hiddenInput(QStringLiteral("ip"), ip)
                              + hiddenInput(QStringLiteral("port"), QString::number(port))
                              + hiddenInput(QStringLiteral("baseName"), baseName)
                              + hiddenInput(QStringLiteral("sm"), sm) + hiddenInput(QStringLiteral("tk"), token),
                          newWindow, false, 4);
}

// Each do... flag decides only whether that kind's checkbox is offered, and offered boxes start
// ticked. pushIn changes the target from BASESELECT to PUSHINSELECT. Browsers leave unticked boxes
// out of a post, so a box switched off and one not offered look the same to the receiver: the
// field is absent.
QString ReportLinks::createBaseRptForm(const QString &label, const QString &token, bool https, bool newWindow,
                                       int listener, int mode, bool pushIn, bool doRR, bool doSer, bool doPOut,
                                       bool doPIn, bool doPInR, bool doRaw) const
{
    QString set = QStringLiteral("<fieldset><legend>Enter the NTRIP Server <b>Base Station Name</b> (or fragment) to "
                                 "search for</legend><label for=baseName>Base Station:&nbsp;&nbsp;</label><input "
                                 "type=text id=baseName name=baseName>");
    // The one name fills the label's target, the id and the field name, so a click on the text
    // toggles the box. %1 is used three times and filled by a single argument.
    const auto box = [](const char *name, const char *text) {
        return QStringLiteral("<label for=%1>%2</label><input type=checkbox id=%1 name=%1 value=Yes "
                              "checked>&nbsp;&nbsp&nbsp;")
            .arg(QLatin1String(name), QLatin1String(text));
    };
    if (doRR || doSer || doPOut || doPIn || doPInR || doRaw) {
        set += QStringLiteral("<br>");
        if (doRR)
            set += box("doRR", "Remote-Relay");
        if (doSer)
            set += box("doSer", "Serial");
        if (doPIn)
            set += box("doPIn", "PUSH_In");
        if (doPInR)
            set += box("doPInR", "PUSH_In Reservations");
        if (doRaw)
            set += box("doRaw", "Raw TCP/IP");
        if (doPOut)
            set += box("doPOut", "Push_Out");
    }
    // The id differs between the search forms (looseA, looseB, looseC) while the field name is
    // "loose" in each. Ids have to be unique when several of these forms share a page, or a label
    // would toggle another form's box.
    set += QStringLiteral("<br><label for=looseC>Loose matching mode&nbsp;&nbsp;</label><input type=checkbox id=looseC "
                          "name=loose value=Yes checked >");
    set += hiddenInput(QStringLiteral("tk"), token) + QStringLiteral("&nbsp;&nbsp;&nbsp;<input type=submit value=%1>")
               .arg(attr(labelText(label))) + QStringLiteral("</fieldset>");
    // The label is passed empty because the submit button already stands inside the fieldset;
    // passing it here would add a second button in front.
    return createPostForm(casterBaseUrl(https, listener, mode)
                              + (pushIn ? QStringLiteral("/VESK::PUSHINSELECT") : QStringLiteral("/VESK::BASESELECT")),
                          QString(), QStringLiteral("Search for matching Base Stations"), set, newWindow, false, 4);
}

// Searching in the existing accounts starts switched off and loose matching switched on. An
// unticked box sends no field at all rather than a "No".
QString ReportLinks::createUserRptForm(const QString &label, const QString &token, bool https, bool newWindow,
                                       int listener, int mode) const
{
    const QString set = QStringLiteral("<fieldset><legend>Enter the NTRIP Client <b>User Name</b> (or fragment) to "
                                       "search for</legend><label for=userName>User Name:&nbsp;&nbsp;</label><input "
                                       "type=text id=userName name=userName><br><label for=doUserAccounts>Search in "
                                       "existing User Accounts</label><input type=checkbox id=doUserAccounts "
                                       "name=doUserAccounts value=Yes ><br><label for=looseA>Loose matching "
                                       "mode&nbsp;&nbsp;</label><input type=checkbox id=looseA name=loose value=Yes "
                                       "checked>")
        + hiddenInput(QStringLiteral("tk"), token)
        + QStringLiteral("&nbsp;&nbsp;&nbsp;<input type=submit value=%1>").arg(attr(labelText(label))) + QStringLiteral("</fieldset>");
    return createPostForm(casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::USERSELECT"), QString(),
                          QStringLiteral("Search for matching Users (NTRIP Clients)"), set, newWindow, false, 4);
}

// The typed fragment is sent as "theIPfrag" to IPREPORTSET, not as the "IP" field that the
// single-address report uses.
QString ReportLinks::createIpRptForm(const QString &label, const QString &token, bool https, bool newWindow,
                                     int listener, int mode) const
{
    const QString set = QStringLiteral("<fieldset><legend> Enter the <b>IP Address</b> (or fragment) to search "
                                       "for</legend><label for=theIPfrag>The IP:&nbsp;&nbsp;</label><input type=text "
                                       "id=theIPfrag name=theIPfrag><br><label for=looseB>Loose matching "
                                       "mode&nbsp;&nbsp;</label><input type=checkbox id=looseB name=loose value=Yes "
                                       "checked>")
        + hiddenInput(QStringLiteral("tk"), token)
        + QStringLiteral("&nbsp;&nbsp;&nbsp;<input type=submit value=%1>").arg(attr(labelText(label))) + QStringLiteral("</fieldset>");
    return createPostForm(casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::IPREPORTSET"), QString(),
                          QStringLiteral("Search for matching IP Addresses"), set, newWindow, false, 4);
}

// One form serves two uses: the quick buttons ask for a fixed number of entries, and the labelled
// button submits the filter text. A browser sends the name and value of the pressed button only,
// so the labelled one, having no name, sends no count.
QString ReportLinks::createConsoleEntriesRptForm(const QString &label, const QString &token, bool https,
                                                 bool newWindow, int listener, int mode) const
{
    const QString action = casterBaseUrl(https, listener, mode) + QStringLiteral("/VESK::CONSOLE_ENTRIES");
    // The quick buttons submit the one form with their count: a form inside
    // a form is dropped by browsers, whose buttons would then post every
    // count at once.
    QStringList quick;
    // For 50 this gives a button that posts count=50 and reads "Last 50". The template below takes
    // exactly three entries by index, so a change to this list has to be matched there.
    for (int n : {50, 250, 500})
        quick << QStringLiteral("<button type=submit name=count value=%1 title=%2>Last&nbsp;%1</button>")
                     .arg(n)
                     .arg(attr(QStringLiteral("Prior %1 Console Log Entries").arg(n)));
    const QString set = QStringLiteral("<small><font color=green>These buttons present common reports, below shows "
                                       "recent console log entries.</font></small>")
        + QStringLiteral("<fieldset><legend>Get Recent Console Log Entries</legend>%1&nbsp;&nbsp;%2&nbsp;&nbsp;%3&nbsp;"
                         "&nbsp;&nbsp;<label for=baseName>Filter On:&nbsp;&nbsp;</label><input type=text id=filterStr "
                         "name=filterStr>")
              .arg(quick.at(0), quick.at(1), quick.at(2))
        + hiddenInput(QStringLiteral("tk"), token) + hiddenInput(QStringLiteral("shwBk"), QStringLiteral("Yes"))
        + QStringLiteral("<input type=submit value=%1>").arg(attr(labelText(label))) + QStringLiteral("</fieldset>");
    return createPostForm(action, QString(), QStringLiteral("Get recent Log entries which contain the string you enter"),
                          set, newWindow, false, 4);
}
