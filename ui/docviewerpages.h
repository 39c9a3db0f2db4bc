// The document viewer's parts that need no web engine: the page table that
// names every page the viewer shows, the map and login page files written
// from the installed templates, the report id table, the one builder of the
// script calls the viewer runs in a map page, and the checks that keep
// report files inside the pages folder and private report links to the
// caster's own pages.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QUrl;

namespace DocViewer {

// The tag of the viewer's console entries.
inline QString consoleTag()
{
    return QStringLiteral("DOCS");
}

// Page name -> title, tool tip and URL; each may hold "$$TEXT$$", which the
// look-ups fill with the caller's text.
class PageTable
{
public:
    void clear();
    void addRow(const QString &name, const QString &title, const QString &url, const QString &toolTip);
    bool contains(const QString &name) const { return m_titles.contains(name); }
    int rowCount() const { return m_titles.size(); }
    // Unknown names: the text itself for title and URL, empty tool tip.
    QString pageTitle(const QString &name, const QString &text) const;
    QString pageUrl(const QString &name, const QString &text) const;
    QString pageToolTip(const QString &name, const QString &text) const;

private:
    QHash<QString, QString> m_titles;
    QHash<QString, QString> m_urls;
    QHash<QString, QString> m_tips;
};

// What the map pages take from the map settings.
struct MapPageSettings
{
    QString keyParam = QStringLiteral("/js?key=");
    bool useFixedRevision = false;
    QString revision = QStringLiteral("3.55");
    // Misc "helpSiteUrl": the product site rows use it, https only.
    QString helpSiteUrl;
    // Puts a fixed vendor script revision into a page (the web pages' own
    // rule); unset: the rule without console notes.
    std::function<void(QString *page, const QString &revision)> scriptRevision;
};

// The four page files of one run; a path stays empty when its page was not
// written (the error says why).
struct StartPageFiles
{
    QString baseMap;
    QString userMap;
    QString baseUsersMap;
    QString loginPage;
    // The short local page shown in place of a help site page while no
    // help site is set.
    QString noSitePage;
    QStringList errors;
};

// The https address of the product site page `path`, or empty when the help
// site is unset or not https.
QString siteAddress(const QString &helpSiteUrl, const QString &path);
// The local page that stands in for a help site page while none is set.
QString noSitePageHtml();
// The web search site of the page table.
QString searchSiteUrl();

// Fills the table and writes baseMap.html, userMap.html, baseUsersMap.html
// and LoginPage.html into pagesDir from the templates in templateDir.
StartPageFiles buildStartPage(PageTable *table, const QString &templateDir, const QString &pagesDir,
                              const MapPageSettings &settings);

// ---- reports -----------------------------------------------------------

enum class ReportKind { None, Page, ViewerLink, UserAccount, TimeRestrictions, CustomerAccount };

struct ReportMenuEntry
{
    int id = 0;
    QString title; // empty: logged as "Unknown Report"
    ReportKind kind = ReportKind::None;
    QString page;  // report name (Page) or web command (ViewerLink)
    QString tab;   // tab of a viewer link
    bool withMail = false;
};

// The menu entry of a report id; kind None and an empty title for unknown ids.
ReportMenuEntry reportMenuEntry(int id);
QString reportTitle(int id);
QVector<int> reportIds();

// The console line of a run and the weekly log line.
QString reportRunMessage(int id);

// A report file name with every character outside [A-Za-z0-9_.@+-] made
// "_"; the account reports keep their doubled "_Report.html".
QString safeFileNamePart(const QString &name);
QString userReportFileName(const QString &userName);
QString customerReportFileName(const QString &customerText);
// The file's path in the pages folder, or empty when it would lie outside.
QString pathInFolder(const QString &folder, const QString &fileName);
// Writes UTF-8 through a save file, owner-only; false with a reason.
bool writeReportFile(const QString &path, const QString &html, QString *error);

// ---- private report links ----------------------------------------------

// The scheme of report links in the caster's own pages.
QString reportScheme();
// The item of a report link: the path, decoded, every "/" removed; empty,
// an IPv4 text or a plain name ([A-Za-z0-9._-], not starting with ".").
bool isAcceptableReportItem(const QString &item);
// Whether a request started by `initiator` may have reports built: a page
// file in the pages folder or the caster's own web address.
bool isTrustedInitiator(const QUrl &initiator, const QString &pagesDir, const QStringList &casterOrigins);

// ---- the viewer token --------------------------------------------------

// A secret of this run (128 bits, Base64url); the same text for the whole
// run, never written anywhere.
QString viewerToken();

// ---- map page script calls ---------------------------------------------

// One argument of a map page call, already in script form.
class ScriptArg
{
public:
    static ScriptArg text(const QString &s);
    static ScriptArg number(double v, int decimals);
    static ScriptArg integer(qint64 v);
    const QString &literal() const { return m_literal; }

private:
    QString m_literal;
};

// "name(arg, arg);" with strings as JSON string literals (with "<", U+2028
// and U+2029 escaped too) and numbers in the C locale: no text from outside
// ever becomes script source.
QString scriptCall(const QString &name, const QVector<ScriptArg> &args = {});

} // namespace DocViewer
