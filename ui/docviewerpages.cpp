/*
 * Prepares what the document viewer needs before and while it shows pages: the table of page
 * names, the local HTML files made from templates, the table of numbered reports, and the texts
 * passed to page scripts. buildStartPage writes each file before it adds the rows that point to
 * it, because a row's address comes from the written path. Both writers of files rely on
 * pathInFolder to keep names inside the pages folder. The remaining functions check the items and
 * origins of report links and hold no state, apart from the token, which is made once per run.
 */
#include "ui/docviewerpages.h"

#include "web/reportnames.h"
#include "web/reportshtml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace DocViewer {

namespace {
// Stands for the caller's text in the rows of PageTable. It is also the fallback title and address
// for a name without a row, so the caller's text then becomes the whole value.
const QString kText = QStringLiteral("$$TEXT$$");

// QString::replace changes the string it is called on, so the work is done on a copy and the
// table's own value keeps its placeholder.
QString fill(const QString &value, const QString &text)
{
    QString v = value;
    return v.replace(kText, text);
}

// An empty path, which writePage returns on failure, stays an empty address instead of being
// turned into a file URL.
QString fileUrl(const QString &path)
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

// On failure `bytes` keeps its earlier content. buildStartPage uses one buffer for all templates,
// so it must test the result before using the buffer, or it would write the previous template
// under the next page's name.
bool readTemplate(const QString &path, QByteArray *bytes, QStringList *errors)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors->append(QStringLiteral("The page template %1 could not be read: %2").arg(path, f.errorString()));
        return false;
    }
    *bytes = f.readAll();
    return true;
}

// Returns the full path, or an empty string after adding a message to `errors`. QSaveFile writes
// to a temporary file and puts it in place only on commit, so a failed write leaves an earlier
// page as it was.
QString writePage(const QString &pagesDir, const QString &name, const QByteArray &bytes, QStringList *errors)
{
    const QString path = pathInFolder(pagesDir, name);
    QString error;
    QDir().mkpath(pagesDir);
    QSaveFile f(path);
    // The tests run from left to right and stop at the first failure: a name outside the folder is
    // never opened, and a short write is never committed.
    if (path.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        errors->append(QStringLiteral("The page %1 could not be written: %2").arg(name, f.errorString()));
        return QString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// The placeholders every map template shares, in their order; the script
// revision is normalised to 3.55 first so one later step can set it.
QString normalisedMap(const QByteArray &bytes, const MapPageSettings &s)
{
    // The key is put in first, so a version given inside keyParam is normalised along with the
    // template's own.
    QString t = QString::fromUtf8(bytes);
    t.replace(QStringLiteral("/js?key=XXX"), s.keyParam);
    t.replace(QStringLiteral("&v=3&"), QStringLiteral("&v=3.55&"));
    // The ampersand added here completes the mark "&v=3.55&", which revisionApplied looks for.
    // Without it a page that asked for the weekly version would keep 3.55 whatever the settings
    // say.
    t.replace(QStringLiteral("&v=weekly"), QStringLiteral("&v=3.55&"));
    t.replace(QStringLiteral("&v=3&"), QStringLiteral("&v=3.55&"));
    return t;
}

// Works only on text that has been through normalisedMap, since it looks for that function's exact
// mark. A revision of 3.58 turns "&v=3.55&" into "&v=3.58&"; text without the mark comes back
// unchanged.
QString revisionApplied(QString t, const MapPageSettings &s)
{
    return t.replace(QStringLiteral("&v=3.55&"), QStringLiteral("&v=%1&").arg(s.revision));
}

// A function supplied in the settings takes precedence over the one in ReportsHtml. Either one
// changes the text in place.
void setScriptRevision(QString *t, const MapPageSettings &s)
{
    if (s.scriptRevision)
        s.scriptRevision(t, s.revision);
    else
        ReportsHtml().setGoogleScriptRevision(t, s.revision);
}
} // namespace

void PageTable::clear()
{
    m_titles.clear();
    m_urls.clear();
    m_tips.clear();
}

// Title, address and tip lie in three maps under the same name, so they must be written together.
// Adding a name again replaces its row.
void PageTable::addRow(const QString &name, const QString &title, const QString &url, const QString &toolTip)
{
    m_titles.insert(name, title);
    m_urls.insert(name, url);
    m_tips.insert(name, toolTip);
}

// For MAP_USER and the text "rover1" this gives "USER:rover1"; for a name without a row it gives
// just "rover1".
QString PageTable::pageTitle(const QString &name, const QString &text) const
{
    return fill(m_titles.value(name, kText), text);
}

// A name without a row yields the text itself as the address, so callers can pass an address
// directly. A row whose address has no placeholder ignores the text.
QString PageTable::pageUrl(const QString &name, const QString &text) const
{
    return fill(m_urls.value(name, kText), text);
}

// Unlike title and address, the tip of an unknown name is empty, not the caller's text.
QString PageTable::pageToolTip(const QString &name, const QString &text) const
{
    return fill(m_tips.value(name), text);
}

// Joins a path to the help site with exactly one slash between them, however many slashes the
// setting ends in. An empty result means that no usable site is set, and callers must test for it.
// With an empty path the result is the site followed by a slash.
QString siteAddress(const QString &helpSiteUrl, const QString &path)
{
    const QString site = helpSiteUrl.trimmed();
    const QUrl base(site);
    if (site.isEmpty() || !base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty())
        return QString();
    QString s = site;
    // The host is known not to be empty here, so the loop stops at the latest at its last
    // character.
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return path.isEmpty() ? s + QLatin1Char('/') : s + QLatin1Char('/') + path;
}

QString noSitePageHtml()
{
    return QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>No help site</title></head><body>"
        "<h3>No help site is set</h3>"
        "<p>This page comes from the help site, and none is set: the setting <b>Misc/helpSiteUrl</b> in "
        "veskNTRIP.ini is empty or not an https address.</p>"
        "<p>Set it to the help site's https address, while the caster is stopped, to see its pages here.</p>"
        "</body></html>");
}

QString searchSiteUrl()
{
    return QStringLiteral("https://www.google.com/");
}

// Fills the table and writes the pages, going on after a failure: the message is added to
// files.errors, the path stays empty, and the rows for that page are still added, with an empty
// address. The table is cleared first, so rows from earlier settings do not survive a second call.
StartPageFiles buildStartPage(PageTable *table, const QString &templateDir, const QString &pagesDir,
                              const MapPageSettings &s)
{
    StartPageFiles files;
    table->clear();
    const QString kb = siteAddress(s.helpSiteUrl, QStringLiteral("kb/knowledge-base"));
    table->addRow(QStringLiteral("GOOGLE"), QStringLiteral("Google"), searchSiteUrl(), QString());
    // Without a help site its pages would open blank; a local note says why.
    files.noSitePage = writePage(pagesDir, QStringLiteral("noHelpSite.html"), noSitePageHtml().toUtf8(), &files.errors);
    // siteAddress gives an empty string when no usable site is set, and the row then points to the
    // local note, which therefore has to be written before this.
    const QString start = siteAddress(s.helpSiteUrl, QStringLiteral("start"));
    table->addRow(QStringLiteral("START"), QStringLiteral("News"), start.isEmpty() ? fileUrl(files.noSitePage) : start,
                  QStringLiteral("A start page used for VESK's Map and Report viewer"));
    table->addRow(QStringLiteral("VESK"), QStringLiteral("VESK"), siteAddress(s.helpSiteUrl, QString()), QString());
    table->addRow(QStringLiteral("KB"), QStringLiteral("Google"), kb, QString());

    // The pages are written to the pages folder while the script stays with the templates, so each
    // map page gets the script's path under the template folder.
    const QString script = QDir(templateDir).filePath(QStringLiteral("map.js"));
    QByteArray bytes;
    if (readTemplate(QDir(templateDir).filePath(QStringLiteral("MapView.html")), &bytes, &files.errors)) {
        QString t = normalisedMap(bytes, s);
        t.replace(QStringLiteral("PATH/map.js"), script);
        // Without a fixed revision the base map keeps the normalised 3.55. With one, the setter
        // sees the text while the 3.55 mark is still in it, and revisionApplied then changes any
        // mark that is left.
        if (s.useFixedRevision) {
            setScriptRevision(&t, s);
            t = revisionApplied(t, s);
        }
        files.baseMap = writePage(pagesDir, QStringLiteral("baseMap.html"), t.toUtf8(), &files.errors);
    }
    // The next four rows share this one file and differ in title and tip only.
    const QString baseUrl = fileUrl(files.baseMap);
    table->addRow(QStringLiteral("C_MAP"), QStringLiteral("Caster Map"), baseUrl,
                  QStringLiteral("Static map of all Caster Locations $$TEXT$$"));
    table->addRow(QStringLiteral("R_MAP"), QStringLiteral("Remote Map"), baseUrl,
                  QStringLiteral("Remote Caster $$TEXT$$ map of locations"));
    table->addRow(QStringLiteral("D_MAP"), QStringLiteral("AVL_Map"), baseUrl,
                  QStringLiteral("Dynamic map of Casters and Clients"));
    table->addRow(QStringLiteral("MAP_A"), QStringLiteral("MAP_A_STREAM:$$TEXT$$"), baseUrl,
                  QStringLiteral("<nobr>A map centered on the</nobr> <b>$$TEXT$$</b> Caster Location"));

    // This map keeps the normalised 3.55, as neither of the revision steps is applied to it.
    if (readTemplate(QDir(templateDir).filePath(QStringLiteral("UserView.html")), &bytes, &files.errors)) {
        QString t = normalisedMap(bytes, s);
        t.replace(QStringLiteral("PATH/map.js"), script);
        files.userMap = writePage(pagesDir, QStringLiteral("userMap.html"), t.toUtf8(), &files.errors);
    }
    if (readTemplate(QDir(templateDir).filePath(QStringLiteral("BaseUsersView.html")), &bytes, &files.errors)) {
        // Here the revision from the settings goes in whether or not it is fixed; the flag only
        // decides whether the setter runs as well.
        QString t = revisionApplied(normalisedMap(bytes, s), s);
        if (s.useFixedRevision)
            setScriptRevision(&t, s);
        t.replace(QStringLiteral("PATH/map.js"), script);
        files.baseUsersMap = writePage(pagesDir, QStringLiteral("baseUsersMap.html"), t.toUtf8(), &files.errors);
    }
    table->addRow(QStringLiteral("MAP_USER"), QStringLiteral("USER:$$TEXT$$"), fileUrl(files.userMap),
                  QStringLiteral("<nobr>A map centered on the</nobr> <b>$$TEXT$$</b> User Location"));
    // Copied byte for byte, since it has no map script to set. It gets no row in the table, so its
    // path is found only in the returned structure.
    if (readTemplate(QDir(templateDir).filePath(QStringLiteral("LogIn.html")), &bytes, &files.errors))
        files.loginPage = writePage(pagesDir, QStringLiteral("LoginPage.html"), bytes, &files.errors);

    // Not an address but a fixed word. It holds no placeholder, so pageUrl returns it unchanged
    // whatever text is given.
    const QString file = QStringLiteral("file");
    table->addRow(QStringLiteral("STATUS"), QStringLiteral("Caster Status"), kb, QString());
    table->addRow(QStringLiteral("STATION"), QStringLiteral("Station Status:$$TEXT$$"), kb, QString());
    table->addRow(QLatin1String(ReportName::UpTime), QStringLiteral("Caster UpTime"), kb,
                  QStringLiteral("Basic Information about your Caster Settings"));
    table->addRow(QStringLiteral("REPORT"), QStringLiteral("Report"), file, QString());
    table->addRow(QStringLiteral("MountPtList"), QStringLiteral("MountPts"), file, QString());
    table->addRow(QStringLiteral("UserList"), QStringLiteral("Users"), file, QString());
    // The tabs of the named reports, titled with the report's name; each
    // name is a row of the report table.
    const struct {
        const char *name;
        const char *tip;
    } reports[] = {
        {ReportName::Clients, "The past and present clients"},
        {ReportName::Near, "A summary of all current NEARest mountPt streams and connected users"},
        {ReportName::IpList, "A summary of all IPs that have connected, along with connections and user agent details"},
        {ReportName::IpBans,
         "A summary of all IPs that are banned from connecting, and allowed reconnection times (if any)"},
        {ReportName::IpUsage, "A summary of those IPs that are connecting to the Caster most offen)"},
        {ReportName::Process, "Local machine CPU and Memory use details"},
        {ReportName::RecentRelay, "Recent connection logs for Remote-Relay streams"},
        {ReportName::RecentPushIn, "Recent connection logs for PUSH_In streams"},
        {ReportName::RecentPushOut, "Recent connection logs for PUSH_Out streams"},
        {ReportName::RecentSerial, "Recent connection logs for Serial streams"},
        {ReportName::RecentRawTcp, "Recent connection logs for RAW TCP/IP streams"},
    };
    // The report's name is both the key and the title of the row, so a changed name in ReportName
    // changes the lookup and the tab's label together.
    for (const auto &r : reports)
        table->addRow(QLatin1String(r.name), QLatin1String(r.name), file, QLatin1String(r.tip));
    return files;
}

// ---- reports -----------------------------------------------------------

namespace {
// The kind decides which fields are set. A Page row names its report in `page` and has no tab; a
// ViewerLink row has both `page` and `tab`; for the other kinds both are null. A null title is
// allowed and reads as "Unknown Report" through reportTitle.
struct Row
{
    int id;
    const char *title;
    ReportKind kind;
    const char *page;
    const char *tab;
};

// The ids have gaps and are not indexes, so rows are found by a search and a new row needs an id
// that is not yet taken. Two ids may lead to the same report, as 42 and 101 both do.
const Row kReports[] = {
    {1, "Active Users / Clients; Sorted by Name, full report (classic)", ReportKind::Page, ReportName::Clients, nullptr},
    {2, "Active Users / Clients or IP; Sorted by Name, terse report", ReportKind::Page, ReportName::IpEntry, nullptr},
    {3, "Active Users / Clients; Sorted by MountPt, full report", ReportKind::Page, ReportName::ClientsByMountPt, nullptr},
    {4, "Active Users / Clients; Sorted by Name", ReportKind::Page, ReportName::ClientsByName, nullptr},
    {5, "Active Users / Clients; Sorted by the NTRIP Agent used", ReportKind::Page, ReportName::ClientsByAgent, nullptr},
    {6, "Active Users / Clients; sorted by IP connection used", ReportKind::None, nullptr, nullptr},
    {7, "Active Users / Clients; the last three connection events", ReportKind::None, nullptr, nullptr},
    {8, "Failed Users; the last three connection attempts", ReportKind::None, nullptr, nullptr},
    {9, "Past Users; the last three disconnection events", ReportKind::None, nullptr, nullptr},
    {20, "Active MountPts; Classic report", ReportKind::ViewerLink, "STREAMS", "STREAMS"},
    {21, "Active MountPts; full report", ReportKind::None, nullptr, nullptr},
    {22, "Active MountPts; Display Off-Line Streams", ReportKind::Page, ReportName::OfflineStreams, nullptr},
    {23, "Active MountPts; sorted by Data Received", ReportKind::Page, ReportName::StreamsByDataReceived, nullptr},
    {24, "Active MountPts; sorted by Data Served", ReportKind::Page, ReportName::StreamsByDataServed, nullptr},
    {25, "Active MountPts; sorted by Client Connections", ReportKind::Page, ReportName::StreamsByClientsServed, nullptr},
    {26, "Active MountPts; sorted by Longest Connection", ReportKind::Page, ReportName::StreamsByConnectionTime, nullptr},
    {27, "Active MountPts; sorted by Most Re-Connections", ReportKind::None, nullptr, nullptr},
    {28, "Active MountPts; sorted by Most Re-Connections", ReportKind::Page, ReportName::StreamsByMostConnections, nullptr},
    {29, "Active MountPts; xxx", ReportKind::ViewerLink, "A-AGENT", "NTRIP Agents"},
    {30, "Recent Remote-Relay Connection Logs", ReportKind::Page, ReportName::RecentRelay, nullptr},
    {31, "Recent Push-In Connection Logs", ReportKind::Page, ReportName::RecentPushIn, nullptr},
    {32, "Recent Push-Out Connection Logs", ReportKind::Page, ReportName::RecentPushOut, nullptr},
    {33, "Recent Serial Connection Logs", ReportKind::Page, ReportName::RecentSerial, nullptr},
    {34, "Recent RAW TCP/IP Connection Logs", ReportKind::Page, ReportName::RecentRawTcp, nullptr},
    {40, "General status report", ReportKind::ViewerLink, "STATUS", "STATUS"},
    {41, "UpTime Report", ReportKind::Page, ReportName::UpTime, nullptr},
    {42, "IP Connections", ReportKind::Page, ReportName::IpList, nullptr},
    {43, "Banned IPs", ReportKind::Page, ReportName::IpBans, nullptr},
    {44, "IP Usage Report", ReportKind::Page, ReportName::IpUsage, nullptr},
    {46, "Process Report", ReportKind::Page, ReportName::Process, nullptr},
    {50, nullptr, ReportKind::ViewerLink, "STATUS", "BaseMap"},
    {51, nullptr, ReportKind::ViewerLink, "MOUNTPT", "FullMap"},
    {100, "NEAR Streams report", ReportKind::Page, ReportName::Near, nullptr},
    {101, "IP Usage report", ReportKind::Page, ReportName::IpList, nullptr},
    {103, nullptr, ReportKind::Page, ReportName::MailLog, nullptr},
    {120, "User Account", ReportKind::UserAccount, nullptr, nullptr},
    {122, "Time Restrictions Report", ReportKind::TimeRestrictions, nullptr, nullptr},
    {123, "Time Restrictions Report, with eMail", ReportKind::TimeRestrictions, nullptr, nullptr},
    {150, "Customer Account", ReportKind::CustomerAccount, nullptr, nullptr},
    {160, nullptr, ReportKind::Page, ReportName::ClientsByNmeaState, nullptr},
};
} // namespace

// An unknown id gives an entry with that id and default values otherwise. The null pointers of a
// row become empty strings here, so callers do not have to deal with them.
ReportMenuEntry reportMenuEntry(int id)
{
    ReportMenuEntry entry;
    entry.id = id;
    for (const Row &r : kReports) {
        if (r.id != id)
            continue;
        entry.title = r.title ? QString::fromLatin1(r.title) : QString();
        entry.kind = r.kind;
        entry.page = r.page ? QString::fromLatin1(r.page) : QString();
        entry.tab = r.tab ? QString::fromLatin1(r.tab) : QString();
        // Reports 122 and 123 have the same kind; apart from the title, this flag is what tells
        // them apart.
        entry.withMail = id == 123;
        break;
    }
    return entry;
}

// The fallback covers unknown ids as well as rows without a title, such as 50 and 103.
QString reportTitle(int id)
{
    const QString t = reportMenuEntry(id).title;
    return t.isEmpty() ? QStringLiteral("Unknown Report") : t;
}

// The ids come in table order, including those of kind None, so a caller has to look at the kind
// before running one.
QVector<int> reportIds()
{
    QVector<int> ids;
    for (const Row &r : kReports)
        ids << r.id;
    return ids;
}

// The title is put into the markup unescaped. That works because it comes from the fixed table;
// text from users would have to be escaped first.
QString reportRunMessage(int id)
{
    return QStringLiteral("<font color=blue><b>%1</b></font> sent to document viewer &nbsp;&nbsp; - - - ")
        .arg(reportTitle(id));
}

// Replaces each character outside the allowed set with one underscore, so the length stays the
// same: "a/b c" becomes "a_b_c". Dots are kept, so the result alone does not rule out "..", and
// the full path still has to go through pathInFolder.
QString safeFileNamePart(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // isLetterOrNumber also accepts letters outside ASCII, so the limit of 128 is needed to
        // keep them out of the file name.
        const bool keep = (u < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char('.')
                          || c == QLatin1Char('@') || c == QLatin1Char('+') || c == QLatin1Char('-');
        out += keep ? c : QLatin1Char('_');
    }
    return out;
}

// The user name "jo/1" gives "User_jo_1_Report.html_Report.html". The double ending is part of the
// name, so code that looks for the file should call this function and not build the name itself.
QString userReportFileName(const QString &userName)
{
    return QStringLiteral("User_%1_Report.html_Report.html").arg(safeFileNamePart(userName));
}

QString customerReportFileName(const QString &customerText)
{
    return QStringLiteral("Cust_%1_Report.html_Report.html").arg(safeFileNamePart(customerText));
}

// Returns the cleaned absolute path of a file directly in the folder, or an empty string, which
// callers treat as a refusal. It compares text only, so neither the folder nor the file has to
// exist yet.
QString pathInFolder(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty() || fileName.isEmpty())
        return QString();
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + fileName);
    // For the folder "/p/pages", "../x.html" becomes "/p/x.html" and fails the first test;
    // "sub/x.html" passes it but fails the second, as its folder is not the root. The slash in the
    // first test keeps a neighbour such as "/p/pages2" from matching.
    if (!path.startsWith(root + QLatin1Char('/')) || QFileInfo(path).absolutePath() != root)
        return QString();
    return path;
}

// The path should come from pathInFolder, whose empty result is reported here as an error. `error`
// may be null and is written only on failure.
bool writeReportFile(const QString &path, const QString &html, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file name inside the pages folder");
        return false;
    }
    // The result is not tested, because a folder that could not be made shows up as a failure to
    // open the file below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    const QByteArray bytes = html.toUtf8();
    // Nothing replaces an earlier report until commit succeeds, so a failed run leaves the old
    // file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// ---- private report links ----------------------------------------------

QString reportScheme()
{
    return QStringLiteral("s-report");
}

// An empty item is accepted, as a report may be asked for without one. Otherwise the item must be
// a dotted IPv4 address or a plain name of ASCII letters, digits, dots, underscores and hyphens.
bool isAcceptableReportItem(const QString &item)
{
    if (item.isEmpty())
        return true;
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (ipv4.match(item).hasMatch()) {
        const QStringList parts = item.split(QLatin1Char('.'));
        for (const QString &p : parts) {
            if (p.toInt() > 255)
                return false;
        }
        return true;
    }
    // The first character has a set of its own without the dot, so "..", ".x" and the like are
    // refused while "base.01" is accepted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return plain.match(item).hasMatch();
}

// True for a file below the pages folder or for a page whose origin is in the caster's list;
// anything else, including an invalid URL, gives false. An empty pages folder means that no file
// is accepted.
bool isTrustedInitiator(const QUrl &initiator, const QString &pagesDir, const QStringList &casterOrigins)
{
    if (!initiator.isValid())
        return false;
    if (initiator.isLocalFile() || initiator.scheme() == QLatin1String("file")) {
        const QString path = initiator.toLocalFile();
        if (pagesDir.isEmpty() || path.isEmpty())
            return false;
        const QString root = QDir::cleanPath(QDir(pagesDir).absolutePath());
        // Cleaning resolves ".." before the comparison, so a path that only starts with the pages
        // folder and then leaves it does not match. Files in subfolders do match, unlike in
        // pathInFolder.
        const QString clean = QDir::cleanPath(path);
        return clean.startsWith(root + QLatin1Char('/'));
    }
    // A web origin: scheme, host and port must be the caster's own.
    const QString origin = initiator.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                              | QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
                               .toString()
                               .toLower();
    for (const QString &own : casterOrigins) {
        // The comparison is by text, so an entry must be just scheme, host and port, without a
        // closing slash, and with the port written as in the page's URL. Empty entries are skipped
        // because a valid URL that is only a path leaves an empty origin, which they would match.
        if (!own.isEmpty() && origin == own.toLower())
            return true;
    }
    return false;
}

// ---- the viewer token --------------------------------------------------

QString viewerToken()
{
    // The static is initialised on the first call, once even with several threads, so every caller
    // in this run gets the same token and a restart gives a new one. Four 32-bit words are 16
    // bytes; Base64 makes 24 characters of them, and 22 remain without the two equals signs. The
    // URL alphabet lets the token stand in an address without escaping.
    static const QString token = [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words, 4);
        const QByteArray raw(reinterpret_cast<const char *>(words), sizeof(words));
        return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }();
    return token;
}

// ---- map page script calls ---------------------------------------------

ScriptArg ScriptArg::text(const QString &s)
{
    ScriptArg a;
    // A JSON document cannot hold a bare string, so the text travels as the only element of an
    // array. The JSON writer adds the quotes and escapes quotes, backslashes and control
    // characters.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2); // the array's brackets
    // These replacements must follow the JSON step, or their backslashes would be escaped again.
    // Without the first, a text with a closing script tag could end a script element early; the
    // other two characters count as line ends in older script engines and would break the string.
    json.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    a.m_literal = json;
    return a;
}

ScriptArg ScriptArg::number(double v, int decimals)
{
    ScriptArg a;
    // NaN and infinity would be written as "nan" and "inf", which are not script numbers, so they
    // become 0. Otherwise the notation is fixed, with a point and no exponent: 47.5 with 4
    // decimals gives "47.5000".
    a.m_literal = qIsFinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("0");
    return a;
}

ScriptArg ScriptArg::integer(qint64 v)
{
    ScriptArg a;
    a.m_literal = QString::number(v);
    return a;
}

// Each argument is already a finished literal, while the name is inserted as it stands and must
// therefore be a fixed function name, never data. The name "addX" with the text "a" and the
// integer 1 gives addX("a", 1); and an empty list gives a call without arguments.
QString scriptCall(const QString &name, const QVector<ScriptArg> &args)
{
    QStringList parts;
    parts.reserve(args.size());
    for (const ScriptArg &a : args)
        parts << a.literal();
    return name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QStringLiteral(");");
}

} // namespace DocViewer
