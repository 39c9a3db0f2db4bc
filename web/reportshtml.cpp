/*
 * Builds the caster's web pages by pasting text into HTML templates, piece by piece, and returns
 * them as strings. The footer's links hold address placeholders, so a page is only ready once
 * fillCasterAddress has replaced them for the right listener; the HTTP head then goes in front of
 * the finished text. Repeating a request, by button or by timed reload, rests on one helper that
 * decides which parameters may be written back into a page. Two things persist between calls: the
 * count of status pages and the forms template, which is read from disk on first use. Server,
 * console and links are borrowed pointers that may be null, and the methods fall back to empty
 * fields, default links or silence.
 */
#include "web/reportshtml.h"

#include "caster/connection/aclient.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"
#include "web/mapdrawsettings.h"
#include "web/mapsettings.h"
#include "web/mapscript.h"
#include "web/maptemplates.h"
#include "web/reportlinks.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Adjacent literals join into one string, so each rule before the last needs its trailing space.
// In btbl2 the odd-column rule is more specific than the plain cell rule, so odd columns are
// right-aligned while the others stay centred.
const char *const kStyle =
    ".line { width: 360px; height: 10px; border-bottom: 3px solid black } "
    "body { background-color: Ivory } "
    "h1 { color: blue } "
    "h2 { color: blue } "
    "h3 { margin-top:15px; margin-bottom:8px } "
    "h4 { margin-top:15px; margin-bottom:5px } "
    "#plainTbl td { padding: 2px; border: none; border-collapse: collapse } "
    "#twoColTbl { padding: 2px; margin-left: 12px; border: none; border-collapse: collapse } "
    "#twoColTbl td:nth-child(odd) { text-align: right } "
    "#btbl { border-collapse: collapse; margin-left: 6px } "
    "#btbl th { background: #eff; border: 1px solid black; border-collapse: collapse } "
    "#btbl td { text-align: center; padding: 3px; border: 1px solid black; border-collapse: collapse } "
    "#btbl tr:nth-child(odd) { background: #fff } "
    "#btbl tr:nth-child(even) { background: #eed } "
    "#btbl2 { border-collapse: collapse; margin-left: 6px } "
    "#btbl2 th { background: #eff; border: 1px solid black; border-collapse: collapse } "
    "#btbl2 td { text-align: center; padding: 3px; border: 1px solid black; border-collapse: collapse } "
    "#btbl2 td:nth-child(odd) { text-align: right } "
    "#btbl2 tr:nth-child(odd) { background: #fff } "
    "#btbl2 tr:nth-child(even) { background: #eed }";

// Where "Setup" leads when neither the operator's page nor the listener's
// address is known.
const char *const kSetupHelpLink = "https://www.rtcm.org/";

// The compiler sets this when it compiles this source file, so the footer's time moves only when
// this file is rebuilt, not when others are.
const char *const kBuildTime = __TIME__;

// The text goes in as HTML without escaping, so callers must escape outside values first. It is
// also filled in last, so a percent sign with a digit in it is not taken for a place marker. The
// anchor becomes an unquoted id attribute and therefore must not contain spaces.
QString heading(int level, const QString &text, const QString &anchor)
{
    const QString h = QStringLiteral("<h%1>%2</h%1>").arg(level).arg(text);
    return anchor.isEmpty() ? h : QStringLiteral("<a id=%1>%2</a>").arg(anchor, h);
}

QString reportUtcStamp()
{
    // Without an AM/PM marker in the format, hh counts from 00 to 23. The quotes make UTC literal
    // text; the time itself must already be in UTC, as nowUtc supplies it.
    return QLocale::system().toString(Clock::instance()->nowUtc(), QStringLiteral("ddd, dd MMMM yyyy hh:mm:ss 'UTC'"));
}

} // namespace

// The console is taken from the server once, here. Neither server, console nor links is freed by
// this object, so they must outlive it; only the links can be exchanged later, through
// setReportLinks.
ReportsHtml::ReportsHtml(TheServer *server, const ReportLinks *links, QObject *parent)
    : QObject(parent), m_server(server), m_console(server ? server->console() : nullptr), m_links(links)
{
}

ReportsHtml::~ReportsHtml() = default;

// Without a console the message is dropped silently, so callers need no check of their own. The
// methods here pass text containing HTML tags, which means any outside value in it has to be
// escaped beforehand.
void ReportsHtml::warn(const QString &text) const
{
    if (m_console)
        m_console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), text, false, 2, 0);
}

QString ReportsHtml::httpReplyHead(const QString &body) const
{
    return httpReplyHead(body, QStringLiteral("200 Ok"));
}

QString ReportsHtml::httpReplyHead(const QString &body, const QString &status) const
{
    // All four values go into a single arg call, which substitutes them in one pass. A body
    // containing %1 or %20 therefore arrives unchanged; chained calls could mistake such text for
    // a marker. No length header is sent, so the closing of the connection marks the end of the
    // body.
    return QStringLiteral("HTTP/1.1 %1\r\nDate: %2\r\nServer: Tarvane Systems Corp VESK veskNTRIP_Caster_R%3\r\n"
                          "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                          "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n%4\r\n\r\n")
        .arg(status, httpDateText(), QStringLiteral(VESK_RELEASE), body.isEmpty() ? QStringLiteral("No reply.") : body);
}

// Opens the page and leaves the body element open for the caller's content. The title is treated
// in two ways: reduced to plain text and escaped for the title element, but inserted as HTML in
// the plain heading, so outside text in it must be escaped by the caller. The status form does not
// show the title in its heading.
QString ReportsHtml::pageHead(const QString &title, bool createdLine, bool plainHeading)
{
    const QString stamp = createdLine
        ? QString()
        : QStringLiteral("%1&nbsp;&nbsp;&nbsp;[%2]").arg(reportUtcStamp(), localTimeText());
    const QString head = QStringLiteral("<head> <meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"/>"
                                        "<title> %1 </title> <style> %2 </style> <meta charset=UTF-8>"
                                        "<meta name=keywords content=NTRIP,VESK></head> ")
                             .arg(htmlToPlainText(title).toHtmlEscaped(), QLatin1String(kStyle));
    if (plainHeading) {
        const QString created = createdLine ? QStringLiteral("Report created: ") + localDateTimeText() : QString();
        return QStringLiteral("<!DOCTYPE html> <html> %1 <body><h2>%2</h2> %3 <br>").arg(head, title, created);
    }
    // Reached only by the status form, since the plain form has returned by now. The first such
    // page shows 1, and plain pages leave the number as it is.
    ++m_pageCount;
    QString name, page, email, phone;
    if (m_server) {
        const ServerSettings &s = m_server->settings();
        name = s.operatorName();
        page = s.operatorWebPage();
        email = s.operatorEmail();
        phone = s.operatorPhone();
    }
    return QStringLiteral("<!DOCTYPE html> <html> %1 <body><h2>VESK NTRIP: %2 - Caster Status Report</h2> As of %3 "
                          "%4<p><small>&nbsp;&nbsp;See: <b>%5</b>, Contact: <b>%6</b>, Ph: <b>%7</b>&nbsp;&nbsp; "
                          "[%8]</small></p><div class=line></div><br>")
        .arg(head, name.toHtmlEscaped(), stamp, QString(), page.toHtmlEscaped(), email.toHtmlEscaped(),
             phone.toHtmlEscaped(), QLocale().toString(m_pageCount));
}

QString ReportsHtml::heading1(const QString &text, const QString &anchor) { return heading(1, text, anchor); }
QString ReportsHtml::heading2(const QString &text, const QString &anchor) { return heading(2, text, anchor); }
QString ReportsHtml::heading3(const QString &text, const QString &anchor) { return heading(3, text, anchor); }
QString ReportsHtml::heading4(const QString &text, const QString &anchor) { return heading(4, text, anchor); }

QString ReportsHtml::pageFooter(int listener, bool goBack, bool withClientInputs, aClient *client) const
{
    QString result = QStringLiteral("<div class=line></div><h3>Available Web Status Commands</h3> ");
    // The refresh button needs both the flag and a client, and it may still come back empty when
    // the request must not be repeated.
    const QString inputs = withClientInputs && client ? createRefreshButton(client) : QString();

    // The target is chosen in order: the operator's page, then the listener's own address, then
    // the fixed help link. An empty result from one step leads to the next.
    QString target = m_server ? m_server->settings().operatorWebPage().trimmed() : QString();
    // The listener's own address is reached in the scheme it serves: a TLS
    // port does not answer plain HTTP.
    const int own = listener < 0 ? 0 : listener;
    // True only with a server present, which is what lets the later lines use m_server without
    // testing it again.
    const bool ownAddress = target.isEmpty() && m_server;
    if (ownAddress)
        target = m_server->listeners().casterHostPort(own);
    QString label = QStringLiteral("Visit&nbsp;Site");
    if (target.isEmpty()) {
        target = QLatin1String(kSetupHelpLink);
        label = QStringLiteral("Setup");
    } else if (!target.startsWith(QLatin1String("http"))) {
        // A target without a scheme would be taken by the browser as a path relative to the
        // current page. An operator's page gets plain http, and only the caster's own address can
        // get https, depending on its listener.
        target.prepend(ownAddress && m_server->listeners().isCasterSecure(own) ? QLatin1String("https://")
                                                                               : QLatin1String("http://"));
    }
    const QString site = QStringLiteral("<a href=\"%1\" target=_blank rel=noopener><input type=button value=%2 /></a> ")
                             .arg(target.toHtmlEscaped(), label);
    const QString table = QStringLiteral("<a href=http://$$IP$$:$$PORT$$>              "
                                         "<input type=button value=View&nbsp;Table /></a> ");
    const QString status = QStringLiteral("<a href=http://$$IP$$:$$PORT$$/VESK::STATUS> "
                                          "<input type=button value=View&nbsp;Status /></a> ");
    const QString back = goBack ? QStringLiteral("<button onclick=history.back()>Go Back</button><br>") : QString();
    for (const QString &part : {inputs, site, table, status})
        result += QStringLiteral("&nbsp; ") + part;
    result += QStringLiteral("&nbsp; ") + back;

    QString email, phone;
    if (m_server) {
        email = m_server->settings().operatorEmail();
        phone = m_server->settings().operatorPhone();
    }
    const QString release = QStringLiteral("%1 at %2").arg(buildDateText(), QLatin1String(kBuildTime));
    result += QStringLiteral("<p><small><span style=\"white-space:nowrap\">&nbsp;&nbsp;Build:&nbsp;&nbsp;<b>%1</b> "
                             "&nbsp;&nbsp;</span><span style=\"white-space:nowrap\">&nbsp;Released&nbsp;%2</span><br>"
                             "<span style=\"white-space:nowrap\">&nbsp;&nbsp;Contact&nbsp;Owner&nbsp;at&nbsp;eMail:"
                             "&nbsp;<b>%3</b></span><span style=\"white-space:nowrap\">,&nbsp;&nbsp;Phone:&nbsp;<b>%4"
                             "</b></span></small></p>")
                  .arg(QStringLiteral(VESK_RELEASE), release, email.toHtmlEscaped(), phone.toHtmlEscaped());
    return result + pageEnd();
}

QString ReportsHtml::pageEnd()
{
    return QStringLiteral("</body> </html>");
}

// Uses the plain heading, so refusals do not raise the status page count. Only head and body text
// are returned; the page end still has to follow.
QString ReportsHtml::illFormedRequestPage()
{
    return pageHead(QStringLiteral("NTRIP Client User Connection Report"), true, true) + QLatin1Char(' ')
        + heading3(QStringLiteral("NTRIP Client Report"))
        + QStringLiteral(" <br>This is an Ill-formed request <br>Because of one or more of the below reasons:<br><ul>"
                         "<li>It is missing required content</li>"
                         "<li>The link is too old (the session has expired)</li>"
                         "<li>The User connection (NTRIP Client) has been dropped</li>"
                         "<li>You are not authorized to request this report</li></ul>"
                         "Aborting.<br><br><font color=red><b>Caution:</b></font> Do not try and probe the Caster "
                         "with links you create by hand.<br><br>");
}

// Loading is attempted only while the cache is empty. A failed load stores an error text there, so
// later calls return that text without touching the disk.
QString ReportsHtml::getFormTemplate()
{
    if (m_formTemplate.isEmpty())
        loadFormTemplate();
    return m_formTemplate;
}

// Reads the template and reduces a whole page to its style blocks followed by the content of its
// body. Text without a body element is kept as it stands. If nothing remains, whether the file was
// missing, empty or had an empty body and no styles, the error text takes its place and false is
// returned.
bool ReportsHtml::loadFormTemplate()
{
    const QString path = mapTemplatePath(QStringLiteral("FormTemplate.html"));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        m_formTemplate = QString::fromUtf8(f.readAll());
    // A copy installed by an earlier release is a whole page; forms now sit
    // inside the frame's page, so only its styles and its body are used.
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = body.match(m_formTemplate);
    if (m.hasMatch()) {
        // Inverted greediness makes the match stop at the nearest closing tag. With two style
        // blocks, a greedy match would run from the first opening to the last closing tag and take
        // in the markup between them.
        static const QRegularExpression style(QStringLiteral("<style[^>]*>.*</style>"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::DotMatchesEverythingOption
                                                  | QRegularExpression::InvertedGreedinessOption);
        QString styles;
        // Only the part before the body tag is searched. Styles inside the body are already in the
        // captured content and would otherwise appear twice.
        for (auto it = style.globalMatch(m_formTemplate.left(m.capturedStart(0))); it.hasNext();)
            styles += it.next().captured(0) + QLatin1Char('\n');
        m_formTemplate = styles + m.captured(1);
    }
    if (!m_formTemplate.isEmpty())
        return true;
    warn(QStringLiteral("<font color=red><b>WARNING:</b></font><br>Unable to load forms template, web pages for "
                        "various edits/status will not run.<br>Seeking for the file at: %1 <br><font color=red>"
                        "<b>WARNING:</b></font><br>")
             .arg(path.toHtmlEscaped()));
    // Kept for the life of the process: a file put in place later is read
    // after a restart, and the warning is written once.
    m_formTemplate = QStringLiteral("<h2>File Load Error</h2>Unable to load the template file.");
    return false;
}

// Works on a copy and replaces every occurrence. A negative listener counts as listener 0, and
// without a server the local host is used with an empty port text.
QString ReportsHtml::fillCasterAddress(const QString &text, int listener) const
{
    QString out = text;
    const int i = listener < 0 ? 0 : listener;
    QString host, port;
    bool secure = false;
    if (m_server) {
        host = m_server->listeners().advertisedHost(i);
        port = m_server->listeners().advertisedPortText(i);
        secure = m_server->listeners().isCasterSecure(i);
    }
    // A listener on every address advertises no host a browser can reach;
    // the caster's own links name the local host then, and so do these.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0"))
        host = QStringLiteral("127.0.0.1");
    // Has to run before the host is filled in, since it recognises the caster's own links by the
    // placeholder. Other http links in the page keep their scheme.
    if (secure)
        out.replace(QLatin1String("http://$$IP$$"), QLatin1String("https://$$IP$$"));
    out.replace(QLatin1String("$$IP$$"), host);
    out.replace(QLatin1String("$$PORT$$"), port);
    return out;
}

void ReportsHtml::setGoogleScriptRevision(QString *page, const QString &revision) const
{
    QString rev = revision.trimmed();
    // These two revisions are never written to a page; 3.56 is used in their place.
    if (rev == QLatin1String("3.52") || rev == QLatin1String("3.53"))
        rev = QStringLiteral("3.56");
    if (!page)
        return;
    if (rev.isEmpty()) {
        warn(QStringLiteral("<font color=red><b>WARNING:</b></font> Attempt to set Goggle API to a BLANK value!<br>Go "
                            "to Preferences (menu: Edit -> Preferences) and select a value"));
        return;
    }
    // A page that does not load the map script is left alone, even if it contains a matching
    // version text elsewhere.
    const int at = page->indexOf(QLatin1String("maps.googleapis.com/maps/api/js"));
    if (at < 0)
        return;
    static const char *const versions[] = {"&v=3.50", "&v=3.51", "&v=3.52",  "&v=3.53",  "&v=3.54",    "&v=3.55",
                                           "&v=3.56", "&v=3.57", "&v=3.58", "&v=weekly", "&v=quarterly"};
    // Each listed version found after the script address is replaced throughout the page. With
    // revision weekly, for example, &v=3.54 becomes &v=weekly, and the later pass for weekly just
    // replaces it with itself. An address without a listed version gets none added.
    const QString replacement = QStringLiteral("&v=") + rev;
    for (const char *v : versions) {
        const QLatin1String version(v);
        if (page->indexOf(version, at, Qt::CaseInsensitive) >= 0)
            page->replace(version, replacement, Qt::CaseSensitive);
    }
}

QString ReportsHtml::refreshHintButton()
{
    return QStringLiteral("<br><br><br><font color=green><b>Hint:</b></font> You can refresh this report by pressing "
                          "the button or menu item again.");
}

QString ReportsHtml::refreshHintMenu()
{
    return QStringLiteral("<br><br><br><font color=green><b>Hint:</b></font> You can refresh this report by selecting "
                          "it again in the menu.");
}

bool ReportsHtml::isShownParameter(const QString &key)
{
    return key != QLatin1String("VESK") && key != QLatin1String("agent") && key != QLatin1String("sourceIP")
        && key != QLatin1String("verb");
}

// An empty result means the request must not be repeated. Callers have to test that and not the
// command, which is already set when a login is refused and stays untouched without a client or
// with fewer than two parameters. The command pointer must not be null.
QString ReportsHtml::repeatedInputs(aClient *client, QString *command) const
{
    if (!client)
        return QString();
    RequestParams &params = client->requestParams();
    if (params.getRequestParamCount() < 2)
        return QString();
    *command = params.getRequestParam(QStringLiteral("VESK"));
    // Posting a login again would carry its password in the page.
    if (command->contains(QLatin1String("Login"), Qt::CaseInsensitive) || *command == QLatin1String("CMDreq"))
        return QString();
    QString hidden;
    const QMap<QString, QString> &all = params.getRequestParams();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The command itself is among the keys skipped here, because both callers put it into the
        // path of the address they post to.
        if (!isShownParameter(it.key()))
            continue;
        // The session token is exempt from the test for secret names, since the repeated request
        // needs it to stay in its session.
        if (it.key() != QLatin1String("tk") && isSecretParameterName(it.key()))
            continue;
        // Keys come from the peer as well as values: both quoted and escaped.
        hidden += QStringLiteral("<input type=hidden name=\"%1\" value=\"%2\"> ")
                      .arg(it.key().toHtmlEscaped(), it.value().toHtmlEscaped());
    }
    return hidden;
}

QString ReportsHtml::autoRefresh(aClient *client, int seconds) const
{
    QString command;
    const QString hidden = repeatedInputs(client, &command);
    // A null client yields empty inputs, so the first test also protects the use of client in the
    // second. Without a token there is no session to carry over, and a plain reload is enough.
    if (hidden.isEmpty() || client->requestParams().getRequestParam(QStringLiteral("tk")).isEmpty())
        return QStringLiteral("<meta http-equiv=refresh content=%1 />").arg(seconds);
    // The markers stand without quotes in the script, so jsString has to supply them along with
    // the escaping. The form is added to the document first because browsers do not submit a
    // detached one. The delay is in milliseconds: 30 seconds become 30000.
    return QStringLiteral("<script>setTimeout(function(){var f=document.createElement(\"form\");f.method=\"post\";"
                          "f.action=%1;f.innerHTML=%2;document.body.appendChild(f);f.submit();},%3);</script>")
        .arg(MapScript::jsString(QStringLiteral("/VESK::") + command), MapScript::jsString(hidden),
             QString::number(seconds * 1000));
}

QString ReportsHtml::createRefreshButton(aClient *client) const
{
    if (!m_links)
        return QString();
    QString command;
    const QString hidden = repeatedInputs(client, &command);
    if (hidden.isEmpty())
        return QString();
    // The client is known to exist here, as the inputs would be empty without one. The scheme
    // follows the listener the client came in on, with a negative index counted as listener 0 for
    // that lookup only.
    const QString target = m_links->casterBaseUrl(m_server && m_server->listeners().isCasterSecure(
                                                      client->listenerIndex() < 0 ? 0 : client->listenerIndex()),
                                                  client->listenerIndex(), -1, client->peerAddressText())
        + QStringLiteral("/VESK::") + command;
    // The form builder escapes its label: a real no-break space, not an entity.
    return ReportLinks::createPostForm(target, QString::fromUtf8("Refresh\xC2\xA0Page"),
                                       QStringLiteral("Refresh the page with the most current data"), hidden, false,
                                       true, 4);
}

// Copies the four rings and the choice of map provider into the caller's record. The record is
// written only when both it and the map settings exist, so the caller's own defaults survive
// otherwise.
void ReportsHtml::loadMapDrawSettings(MapDrawSettings *settings) const
{
    const MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr;
    if (!settings || !maps)
        return;
    // Rings are numbered from 1 in the map settings but stored from index 0. A radius of 30 for
    // ring 1 is stored as 30 in radius[0], while 5 for ring 2 becomes 5000 in radius[1].
    for (int n = 1; n <= 4; ++n) {
        const int i = n - 1;
        // The first ring is set in metres, the others in kilometres.
        settings->radius[i] = maps->ringRadius(n) * (n == 1 ? 1 : 1000);
        settings->lineWidth[i] = maps->ringLineWidth(n);
        settings->fillOpacity[i] = maps->ringFillOpacity(n);
        settings->lineColor[i] = maps->ringLineColor(n);
        settings->fillColor[i] = maps->ringFillColor(n);
    }
    settings->useOsm = maps->isOsmDefault();
}
