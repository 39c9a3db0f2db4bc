// The document viewer's parts that need no web engine: the page table and
// the page files written from the installed templates, the report id table
// as the report runner acts on it, report file names, the checks on private
// report links, the viewer token and the map page calls.
#include "foundation/console.h"
#include "ui/docviewermap.h"
#include "ui/docviewerpages.h"
#include "ui/reportmenus.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>

using namespace DocViewer;

namespace {

// Returns a marker for a file that can't be opened, so a comparison tells a missing page from an
// empty one.
QByteArray readOrMissing(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY here marks the test as failed but only leaves this helper; the calling test
// goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What the runner asks of the report builder and the viewer, in order.
class RecordingRun : public ConsoleReports, public ReportViewer
{
public:
    // One list for the builder and the viewer, so a test can check the order across both. Each
    // entry starts with the kind of call, as in "build:CLIENTS".
    QStringList calls;
    // Folder put in front of the report name in the returned path. With "P" the CLIENTS report
    // becomes P/CLIENTS.html.
    QString pages;
    void setReportItem(const QString &item) override { calls << QStringLiteral("item:") + item; }
    void setReportQuery(const QString &query) override { calls << QStringLiteral("query:") + query; }
    // Writes no file; the runner only passes the returned path on to the viewer.
    QString buildReport(const QString &name, int) override
    {
        calls << QStringLiteral("build:") + name;
        return pages + QLatin1Char('/') + name + QStringLiteral(".html");
    }
    // Answers that no tab was found, so the runner has to go on and load or show the page. The
    // flag is recorded as 0 or 1.
    bool findPageTab(const QString &name, bool, bool openNew) override
    {
        calls << QStringLiteral("tab:%1:%2").arg(name).arg(openNew);
        return false;
    }
    void loadUrl(const QString &url) override { calls << QStringLiteral("load:") + url; }
    void showReportFile(const QString &name, const QString &path) override
    {
        calls << QStringLiteral("show:%1:%2").arg(name, path);
    }
};

} // namespace

class TestDocViewerPages : public QObject
{
    Q_OBJECT

private slots:
    void pageTableLookups_data();
    void pageTableLookups();
    void startPageFilesFromTemplates();
    void missingTemplateIsReportedAndNotRecorded();
    void productSiteRowsNeedHttps();
    void reportRuns_data();
    void reportRuns();
    void viewerLinkCarriesTokenAndFreshText();
    void tokenOfThisRun();
    void tokenDiffersBetweenRuns();
    void menusRunTheirReports();
    void reportFilesStayInThePagesFolder_data();
    void reportFilesStayInThePagesFolder();
    void reportFileWriteIsPrivateAndReportsFailure();
    void reportLinkChecks_data();
    void reportLinkChecks();
    void scriptCallsCarryTextAsData_data();
    void scriptCallsCarryTextAsData();
    void mapCallsPlaceUnlocatedMarkers();
    void ipMarkersSpreadAroundTheirPlace();
    void fixedScriptRevisionStep();
    void timeRestrictionsReports();
};

void TestDocViewerPages::pageTableLookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("tip");
    // The text completes the title and the tip, while the address is the same base map for each
    // station. BASEMAP is swapped for the real file address in the test.
    QTest::newRow("station map") << "MAP_A" << "BASE1" << "MAP_A_STREAM:BASE1" << "BASEMAP"
                                 << "<nobr>A map centered on the</nobr> <b>BASE1</b> Caster Location";
    QTest::newRow("placeholder left blank") << "C_MAP" << "" << "Caster Map" << "BASEMAP"
                                            << "Static map of all Caster Locations ";
    // A name that isn't in the table isn't an error: the given text serves as both title and
    // address, so a file path can be passed straight through.
    QTest::newRow("unknown name: the text") << "NOPE" << "/tmp/x.html" << "/tmp/x.html" << "/tmp/x.html" << "";
    QTest::newRow("unknown name, no text") << "NOPE" << "" << "" << "" << "";
    // A report row has a title and a tip but no address, since its page exists only after the
    // report is built.
    QTest::newRow("report row") << "UpTime" << "" << "Caster UpTime" << "" << "Basic Information about your Caster Settings";
    // Here the address is the plain word "file", which the test compares as it stands.
    QTest::newRow("file row") << "CLIENTS" << "" << "CLIENTS" << "file" << "The past and present clients";
    QTest::newRow("case matters") << "clients" << "x" << "x" << "x" << "";
}

void TestDocViewerPages::pageTableLookups()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, tip);
    QTemporaryDir templates, pages;
    // Only the base map template exists here. The other pages fail to build, but the table must
    // still be filled.
    writeBytes(templates.filePath("MapView.html"), "<html>map</html>");
    PageTable table;
    const StartPageFiles files = buildStartPage(&table, templates.path(), pages.path(), MapPageSettings());
    // The pages folder has a random name, so the expected address can be formed only after the
    // page has been written.
    if (url == QLatin1String("BASEMAP"))
        url = QUrl::fromLocalFile(files.baseMap).toString();
    QCOMPARE(table.pageTitle(name, text), title);
    QCOMPARE(table.pageUrl(name, text), url);
    QCOMPARE(table.pageToolTip(name, text), tip);
}

void TestDocViewerPages::startPageFilesFromTemplates()
{
    QTemporaryDir templates, pages;
    // Holds the three things that get filled in: the key, the script revision in two forms, and
    // PATH. The two bytes for "ü" show that the text comes through as UTF-8.
    const QByteArray map = "<script src=\"x/js?key=XXX&v=3&lib=a\"></script><script src=\"y&v=weekly\"></script>"
                           "<script src=\"PATH/map.js\"></script><p>Z\xc3\xbcrich</p>";
    writeBytes(templates.filePath("MapView.html"), map);
    writeBytes(templates.filePath("UserView.html"), map);
    writeBytes(templates.filePath("BaseUsersView.html"), map);
    // A login page with bytes that are no UTF-8: copied as they are.
    const QByteArray login = "<html>caf\xe9 \xff\xfe \xc3\xbc</html>";
    writeBytes(templates.filePath("LogIn.html"), login);

    MapPageSettings s;
    s.keyParam = QStringLiteral("/js?key=K123");
    s.revision = QStringLiteral("3.60");
    PageTable table;
    StartPageFiles files = buildStartPage(&table, templates.path(), pages.path(), s);
    QVERIFY2(files.errors.isEmpty(), qPrintable(files.errors.join('\n')));
    const QString script = QDir(templates.path()).filePath("map.js");
    // Both "v=3" and "v=weekly" become "v=3.55&", the second one gaining an ampersand, and PATH
    // becomes the template folder.
    const QByteArray normal = "<script src=\"x/js?key=K123&v=3.55&lib=a\"></script><script src=\"y&v=3.55&\"></script>"
                              "<script src=\"" + script.toUtf8() + "\"></script><p>Z\xc3\xbcrich</p>";
    QByteArray chosen = normal;
    // The page that takes the chosen revision differs from the normal one only in this number,
    // 3.60 in place of 3.55.
    chosen.replace("&v=3.55&", "&v=3.60&");
    QCOMPARE(readOrMissing(files.baseMap), normal);       // no fixed revision asked for
    QCOMPARE(readOrMissing(files.userMap), normal);       // never takes the revision
    QCOMPARE(readOrMissing(files.baseUsersMap), chosen);  // always takes it
    QCOMPARE(readOrMissing(files.loginPage), login);
    QCOMPARE(QFileInfo(files.baseMap).fileName(), QStringLiteral("baseMap.html"));
    QCOMPARE(QFileInfo(files.loginPage).fileName(), QStringLiteral("LoginPage.html"));
    // Masks out all but the read bits of group and others, which must be empty: the pages can hold
    // private data and the script key.
    QCOMPARE(QFile::permissions(files.baseMap) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());

    s.useFixedRevision = true;
    // Taken before the second run, so that rows added twice would show as a larger count.
    const int rows = table.rowCount();
    files = buildStartPage(&table, templates.path(), pages.path(), s);
    QCOMPARE(readOrMissing(files.baseMap), chosen);
    QCOMPARE(table.rowCount(), rows); // a second run replaces the table
    QCOMPARE(table.pageUrl("MAP_USER", QString()), QUrl::fromLocalFile(files.userMap).toString());
}

void TestDocViewerPages::missingTemplateIsReportedAndNotRecorded()
{
    QTemporaryDir templates, pages;
    writeBytes(templates.filePath("MapView.html"), "m");
    writeBytes(templates.filePath("LogIn.html"), "l");
    PageTable table;
    const StartPageFiles files = buildStartPage(&table, templates.path(), pages.path(), MapPageSettings());
    QVERIFY(!files.baseMap.isEmpty());
    QVERIFY(files.userMap.isEmpty());
    QVERIFY(files.baseUsersMap.isEmpty());
    QVERIFY(!files.loginPage.isEmpty());
    // One error for each missing template, in the order the pages are built, with the file name in
    // the text.
    QCOMPARE(files.errors.size(), 2);
    QVERIFY(files.errors.at(0).contains("UserView.html"));
    QVERIFY(!QFile::exists(pages.filePath("userMap.html")));

    // A pages folder that cannot be made: every page reported, none recorded.
    QTemporaryDir blocked;
    // A plain file where the pages folder should be makes it impossible to create the folder,
    // whatever rights the user has.
    writeBytes(blocked.filePath("file"), "x");
    const StartPageFiles none = buildStartPage(&table, templates.path(), blocked.filePath("file"), MapPageSettings());
    QVERIFY(none.baseMap.isEmpty());
    QVERIFY(none.loginPage.isEmpty());
    QVERIFY(none.errors.size() >= 2);
}

void TestDocViewerPages::productSiteRowsNeedHttps()
{
    QTemporaryDir templates, pages;
    PageTable table;
    MapPageSettings s;
    StartPageFiles files = buildStartPage(&table, templates.path(), pages.path(), s);
    // The News tab without a help site shows the local note, not a blank page.
    QCOMPARE(table.pageUrl("START", QString()), QUrl::fromLocalFile(files.noSitePage).toString());
    QVERIFY(readOrMissing(files.noSitePage).contains("No help site is set"));
    QCOMPARE(table.pageUrl("KB", QString()), QString());
    QVERIFY(table.pageUrl("GOOGLE", QString()).startsWith("https://"));
    // An address without https is treated like no address at all, so START falls back to the local
    // note.
    s.helpSiteUrl = QStringLiteral("http://help.example");
    files = buildStartPage(&table, templates.path(), pages.path(), s);
    QCOMPARE(table.pageUrl("VESK", QString()), QString());
    QCOMPARE(table.pageUrl("START", QString()), QUrl::fromLocalFile(files.noSitePage).toString());
    s.helpSiteUrl = QStringLiteral("https://help.example/");
    buildStartPage(&table, templates.path(), pages.path(), s);
    // The slash at the end of the setting isn't doubled when the page path is added.
    QCOMPARE(table.pageUrl("START", QString()), QStringLiteral("https://help.example/start"));
    QCOMPARE(table.pageUrl("STATION", QString()), QStringLiteral("https://help.example/kb/knowledge-base"));
}

void TestDocViewerPages::reportRuns_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("calls");
    // A report with a page of its own takes three steps: build the file, look for a tab, show the
    // file. The P is the folder set in the test.
    QTest::newRow("1 page") << 1 << "Active Users / Clients; Sorted by Name, full report (classic)"
                            << QStringList{"build:CLIENTS", "tab:CLIENTS:1", "show:CLIENTS:P/CLIENTS.html"};
    QTest::newRow("43 page") << 43 << "Banned IPs"
                             << QStringList{"build:IP_Ban_Report", "tab:IP_Ban_Report:1",
                                            "show:IP_Ban_Report:P/IP_Ban_Report.html"};
    QTest::newRow("28 page") << 28 << "Active MountPts; sorted by Most Re-Connections"
                             << QStringList{"build:STREAMS_ByMostConnections", "tab:STREAMS_ByMostConnections:1",
                                            "show:STREAMS_ByMostConnections:P/STREAMS_ByMostConnections.html"};
    // An id can have a page without having a title; the report still runs and only the message
    // says "Unknown Report".
    QTest::newRow("160 untitled") << 160 << "Unknown Report"
                                  << QStringList{"build:CLIENTS-BY-NMEA_STATE", "tab:CLIENTS-BY-NMEA_STATE:1",
                                                 "show:CLIENTS-BY-NMEA_STATE:P/CLIENTS-BY-NMEA_STATE.html"};
    QTest::newRow("103 untitled") << 103 << "Unknown Report"
                                  << QStringList{"build:eMail_Logs", "tab:eMail_Logs:1", "show:eMail_Logs:P/eMail_Logs.html"};
    // These ids build nothing and load an address from the caster. LINK stands for it, because
    // part of the address is different on each call.
    QTest::newRow("20 link") << 20 << "Active MountPts; Classic report" << QStringList{"tab:STREAMS:1", "load:LINK"};
    QTest::newRow("29 link") << 29 << "Active MountPts; xxx" << QStringList{"tab:NTRIP Agents:1", "load:LINK"};
    QTest::newRow("50 untitled link") << 50 << "Unknown Report" << QStringList{"tab:BaseMap:1", "load:LINK"};
    QTest::newRow("51 untitled link") << 51 << "Unknown Report" << QStringList{"tab:FullMap:1", "load:LINK"};
    // Ids that have a title but no action: only the message is written. The title is taken from
    // reportTitle itself, so these rows check that it reaches the message, not its wording.
    for (int id : {6, 7, 8, 9, 21, 27})
        QTest::newRow(qPrintable(QStringLiteral("%1 nothing").arg(id))) << id << reportTitle(id) << QStringList();
    QTest::newRow("unknown id") << 45 << "Unknown Report" << QStringList();
}

void TestDocViewerPages::reportRuns()
{
    QFETCH(int, id);
    QFETCH(QString, title);
    QFETCH(QStringList, calls);
    Console console;
    RecordingRun rec;
    rec.pages = QStringLiteral("P");
    QStringList logLines;
    ReportRunner run;
    run.console = &console;
    run.reports = &rec;
    // The viewer is fetched through a function, so the runner gets it at the time of the call and
    // not when it is set up.
    run.viewer = [&rec]() -> ReportViewer * { return &rec; };
    run.writeConnectionsLog = [&logLines](const QString &t) { logLines << t; };
    run.casterBaseUrl = [] { return QStringLiteral("http://127.0.0.1:2101"); };
    ReportMenus menus;
    menus.init(run);
    menus.getReport(id);
    // Compared first, so that the loop can't read past the end of the recorded calls. QCOMPARE
    // leaves the test when the sizes differ.
    QCOMPARE(rec.calls.size(), calls.size());
    for (int i = 0; i < calls.size(); ++i) {
        if (calls.at(i).startsWith("load:"))
            QVERIFY2(rec.calls.at(i).startsWith("load:http://127.0.0.1:2101/VESK::"), qPrintable(rec.calls.at(i)));
        else
            QCOMPARE(rec.calls.at(i), calls.at(i));
    }
    const QString message = QStringLiteral("<font color=blue><b>%1</b></font> sent to document viewer &nbsp;&nbsp; - - - ")
                                .arg(title);
    const QVector<ConsoleEntry> entries = console.snapshot();
    // The message is written for each id, even one that opened nothing, so an empty console is a
    // failure in all rows.
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().text, message);
    QCOMPARE(entries.last().level, 2);
    QCOMPARE(entries.last().type, 8);
    QCOMPARE(entries.last().owner, QStringLiteral("RPT"));
    // The log gets the console's text with "## " in front and a carriage return and line feed
    // behind, once per report.
    QCOMPARE(logLines, QStringList{QStringLiteral("## ") + message + QStringLiteral("\r\n")});
}

void TestDocViewerPages::viewerLinkCarriesTokenAndFreshText()
{
    ReportRunner run;
    // The address is used just as it is returned, even with no host and port 0, so the expected
    // form can be fixed exactly.
    run.casterBaseUrl = [] { return QStringLiteral("http://:0"); };
    ReportMenus menus;
    menus.init(run);
    const QString a = menus.viewerLink(40), b = menus.viewerLink(40);
    // Picks out the token and the fresh text. With 64 possible characters each one carries 6 bits,
    // so 22 of them hold 132.
    const QRegularExpression form(QStringLiteral("^http://:0/VESK::STATUS\\?Md=2\\?ADIN=([A-Za-z0-9_-]{22,})\\?CVIK=(.{10})$"));
    const QRegularExpressionMatch ma = form.match(a), mb = form.match(b);
    QVERIFY2(ma.hasMatch(), qPrintable(a));
    QVERIFY(mb.hasMatch());
    QCOMPARE(ma.captured(1), mb.captured(1)); // one token per run
    QCOMPARE(ma.captured(1), viewerToken());
    // The ten characters at the end change with each link, which makes two links to the same
    // report different addresses.
    QVERIFY(ma.captured(2) != mb.captured(2));
    QVERIFY(menus.viewerLink(51).contains("/VESK::MOUNTPT?Md=2?"));
    // Report 1 builds a page file, so there is no link to give.
    QVERIFY(menus.viewerLink(1).isEmpty());
}

// This run's token is random text of a URL-safe alphabet, the same for the
// whole run; it is printed for tokenDiffersBetweenRuns, which runs this in
// two programs.
void TestDocViewerPages::tokenOfThisRun()
{
    const QString token = viewerToken();
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22,}$")).match(token).hasMatch(), qPrintable(token));
    QCOMPARE(viewerToken(), token);
    // The line that the parent program searches for; the word in front of the token must match the
    // pattern used there.
    qInfo("TOKEN=%s", qPrintable(token));
}

void TestDocViewerPages::tokenDiffersBetweenRuns()
{
    // Starts this same program again but names only tokenOfThisRun, so the child doesn't come back
    // to this test and start programs without end. A failure of any kind gives an empty string.
    const auto tokenOfRun = [] {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("ui_docviewerpages"), QStringLiteral("tokenOfThisRun")});
        // Covers a child that can't start or hangs for a minute as well as one that crashes or
        // fails its test. QProcess ends a child that is still running when it goes out of scope.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("TOKEN=([A-Za-z0-9_-]+)"))
                                              .match(QString::fromUtf8(p.readAllStandardOutput()));
        // Empty if the line was not found, which the size checks below turn into a failure.
        return m.captured(1);
    };
    const QString a = tokenOfRun(), b = tokenOfRun();
    QVERIFY2(a.size() >= 22, qPrintable(a));
    QVERIFY(b.size() >= 22);
    QVERIFY(a != b);
    // The children differ from this program too, not only from each other.
    QVERIFY(a != viewerToken());

    // A report run's console and log lines never carry it.
    Console console;
    QStringList logLines;
    RecordingRun rec;
    ReportRunner run;
    run.console = &console;
    run.viewer = [&rec]() -> ReportViewer * { return &rec; };
    run.writeConnectionsLog = [&logLines](const QString &t) { logLines << t; };
    ReportMenus menus;
    menus.init(run);
    // Link reports, the kind whose address carries the token. The page reports have no such
    // address and would show nothing here.
    for (int id : {20, 29, 40, 50, 51})
        menus.getReport(id);
    for (const ConsoleEntry &e : console.snapshot())
        QVERIFY(!e.text.contains(viewerToken()));
    QVERIFY(!logLines.join(QString()).contains(viewerToken()));
}

void TestDocViewerPages::menusRunTheirReports()
{
    RecordingRun rec;
    ReportRunner run;
    // No console and no viewer are set, so this also shows that the runner works without them.
    run.reports = &rec;
    QStringList logLines;
    run.writeConnectionsLog = [&logLines](const QString &t) { logLines << t; };
    ReportMenus menus;
    menus.init(run);
    menus.buildUsersMenu(nullptr); // nothing to fill, nothing happens

    QMenu streams, network, accounts;
    menus.buildStreamsMenu(&streams);
    menus.buildStreamsMenu(&streams); // refilled, not doubled
    QStringList texts;
    for (QAction *a : streams.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The whole list is compared, separators included, so it fails if the second build adds to the
    // first or if an entry moves.
    QCOMPARE(texts, (QStringList{"MountPt Report (classic)", "-", "By Data Received", "By Data Served",
                                 "By Clients Served", "By Longest Connection", "By Most Re-Connections",
                                 "Recent Connection Logs", "-", "Show Only Off-Line Streams", "Show Agents Used", "-",
                                 "NEAR Streams Summary"}));
    // Counts submenus as children, since one left over from the first build would not be seen
    // among the actions.
    QCOMPARE(streams.findChildren<QMenu *>().size(), 1);

    menus.buildNetworkMenu(&network);
    menus.buildAccountsMenu(&accounts);
    // Compares the whole text, because "Run Time Restrictions Report" is also the beginning of the
    // entry with eMail. It returns false when there is no such entry.
    const auto trigger = [](QMenu &m, const QString &text) {
        for (QAction *a : m.actions()) {
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        }
        return false;
    };
    QVERIFY(trigger(network, "Blocked IPs Report"));
    // The menu says "Blocked IPs" but the report's title is "Banned IPs", so the id is what ties
    // the two together.
    QCOMPARE(menus.lastReportId(), 43);
    QVERIFY(logLines.last().contains("<b>Banned IPs</b>"));
    QVERIFY(trigger(accounts, "Run Time Restrictions Report, with eMail"));
    QCOMPARE(menus.lastReportId(), 123);
    QVERIFY(trigger(accounts, "Run Time Restrictions Report"));
    QCOMPARE(menus.lastReportId(), 122);
    QVERIFY(accounts.actions().first()->toolTip().contains("<b>User Account</b>"));
}

void TestDocViewerPages::reportFilesStayInThePagesFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "bob" << "User_bob_Report.html_Report.html";
    // Only the slash is replaced. The dots may stay, since without a slash they are just part of
    // one file name.
    QTest::newRow("up a folder") << "../x" << "User_.._x_Report.html_Report.html";
    QTest::newRow("slash") << "a/b" << "User_a_b_Report.html_Report.html";
    QTest::newRow("mail and plus") << "a+b@c.de" << "User_a+b@c.de_Report.html_Report.html";
    // "ö" becomes a single underscore, so the replacement goes by character and not by UTF-8 byte.
    QTest::newRow("non-ascii and blank") << "Jörg M" << "User_J_rg_M_Report.html_Report.html";
}

void TestDocViewerPages::reportFilesStayInThePagesFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QTemporaryDir pages;
    QCOMPARE(userReportFileName(name), file);
    const QString path = pathInFolder(pages.path(), userReportFileName(name));
    // Compares the parent of the resulting path with the folder itself, which would catch a name
    // that led into a subfolder or out of the folder.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(pages.path()).absolutePath());
    // The customer name follows the same rules. Only the first four characters, "User", become
    // "Cust".
    QCOMPARE(customerReportFileName(name), QString(file).replace(0, 4, "Cust"));
    // Names that would leave the folder are refused outright.
    QVERIFY(pathInFolder(pages.path(), "../x.html").isEmpty());
    QVERIFY(pathInFolder(pages.path(), "sub/x.html").isEmpty());
    // An empty folder name is refused too; otherwise the file would land in the current directory.
    QVERIFY(pathInFolder(QString(), "x.html").isEmpty());
}

void TestDocViewerPages::reportFileWriteIsPrivateAndReportsFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Zürich.html");
    QString error;
    QVERIFY(writeReportFile(path, QStringLiteral("<p>Zürich</p>"), &error));
    // Compared as bytes, so a page written in the local encoding would fail even if it looked
    // right on this machine.
    QCOMPARE(readOrMissing(path), QByteArray("<p>Z\xc3\xbcrich</p>"));
    // Removes the owner's read and write bits and expects nothing to be left. Qt also reports the
    // current user's own access as separate bits, so those are removed as well.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                          | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    // A file used as a folder makes the write fail without depending on access rights, which would
    // not stop a privileged user.
    writeBytes(dir.filePath("blocker"), "x");
    QVERIFY(!writeReportFile(dir.filePath("blocker/r.html"), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!writeReportFile(QString(), "x", &error));
}

void TestDocViewerPages::reportLinkChecks_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("ok");
    // An empty item is accepted, so a report can be asked for without one.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ip") << "192.168.1.20" << true;
    QTest::newRow("padded ip") << "010.000.000.001" << true;
    // Made up only of characters a name may have, but in the form of an address, so the range of 0
    // to 255 applies.
    QTest::newRow("octet too big") << "256.1.1.1" << false;
    QTest::newRow("name") << "Base_1-a.b" << true;
    // A dot is fine inside a name, as the row above shows, but not at the start.
    QTest::newRow("dot first") << ".hidden" << false;
    QTest::newRow("dots up") << "..x" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("markup") << "<b>" << false;
    QTest::newRow("non-ascii") << "Zürich" << false;
}

void TestDocViewerPages::reportLinkChecks()
{
    QFETCH(QString, item);
    QFETCH(bool, ok);
    QCOMPARE(isAcceptableReportItem(item), ok);

    QTemporaryDir pages, other;
    const QStringList origins{QStringLiteral("http://127.0.0.1:2101")};
    QVERIFY(isTrustedInitiator(QUrl::fromLocalFile(pages.filePath("CLIENTS.html")), pages.path(), origins));
    QVERIFY(!isTrustedInitiator(QUrl::fromLocalFile(other.filePath("CLIENTS.html")), pages.path(), origins));
    // The text begins with the pages folder but leads out of it. Comparing only the start of the
    // path would accept it.
    QVERIFY(!isTrustedInitiator(QUrl::fromLocalFile(pages.path() + "/../evil.html"), pages.path(), origins));
    QVERIFY(isTrustedInitiator(QUrl("http://127.0.0.1:2101"), pages.path(), origins));
    // Host and scheme match but the port doesn't, so the port counts as part of the origin.
    QVERIFY(!isTrustedInitiator(QUrl("http://127.0.0.1:2102"), pages.path(), origins));
    QVERIFY(!isTrustedInitiator(QUrl("https://evil.example"), pages.path(), origins));
    // A request without an initiator is refused and not treated as local.
    QVERIFY(!isTrustedInitiator(QUrl(), pages.path(), origins));
}

void TestDocViewerPages::scriptCallsCarryTextAsData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("quote") << "x\");alert(1);//" << "\"x\\\");alert(1);//\"";
    QTest::newRow("backslash") << "a\\b" << "\"a\\\\b\"";
    // The "<" is written as an escape so that the text can't close the script element it stands
    // in. The ">" can stay as it is.
    QTest::newRow("script end") << "</script><b>" << "\"\\u003c/script>\\u003cb>\"";
    // JSON allows this character in a string, but older JavaScript treats it as the end of a line,
    // so it has to be escaped.
    QTest::newRow("line separator") << QString(QChar(0x2028)) + "x" << "\"\\u2028x\"";
    QTest::newRow("non-ascii") << "Zürich" << "\"Zürich\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\\nb\"";
}

void TestDocViewerPages::scriptCallsCarryTextAsData()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    // One argument of each kind: the text is quoted, the number gets exactly the decimals asked
    // for, and the integer gets none.
    const QString call = scriptCall("addIP", {ScriptArg::text(text), ScriptArg::number(48.1, 7), ScriptArg::integer(-3)});
    QCOMPARE(call, QStringLiteral("addIP(%1, 48.1000000, -3);").arg(literal));
    // The literal reads back as the very text.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + ScriptArg::text(text).literal().toUtf8() + "]");
    QCOMPARE(doc.array().at(0).toString(), text);
    QCOMPARE(scriptCall("clearMarkers"), QStringLiteral("clearMarkers();"));
    // "nan" is not a number literal in a script, so a value that isn't a number is written as 0.
    QCOMPARE(ScriptArg::number(qQNaN(), 3).literal(), QStringLiteral("0"));
}

void TestDocViewerPages::mapCallsPlaceUnlocatedMarkers()
{
    MapData data;
    for (int i = 0; i < 3; ++i) {
        MapStation s;
        s.name = QStringLiteral("S%1").arg(i);
        data.stations << s;
    }
    // Only the second station has a solution, and only its latitude is set, so one extra marker is
    // expected with longitude and height zero.
    data.stations[1].hasSolution = true;
    data.stations[1].solLatitude = 1.5;
    // One more than a hundred, so that the last client shows where the placing goes on after the
    // first hundred.
    for (int i = 0; i < 101; ++i) {
        MapClient c;
        c.name = QStringLiteral("c%1").arg(i);
        data.clients << c;
    }
    // A text that would end the string and run as script if it were put into the call unescaped.
    data.clients[0].hdop = QStringLiteral("1\"+alert(1)+\"");
    MapNearCircle n;
    n.region = QStringLiteral("Zürich");
    n.radiusMetres = 5000;
    data.nearCircles << n;
    // Expected order: call 0 clears the map, 1 to 3 are the stations, 4 is the solution, 5 to 105
    // the clients, 106 the circle, and 107 and 108 finish the page.
    const QStringList calls = fullMapCalls(data);
    QCOMPARE(calls.first(), QStringLiteral("clearMarkers();"));
    // Stations without a position sit on the 0.1 degree circle at 0, 120, 240 degrees.
    for (int k = 0; k < 3; ++k) {
        // Cuts off the ten characters of the function name with its bracket and the closing ");".
        // Splitting at the comma works because none of these texts contains one.
        const QStringList args = calls.at(1 + k).mid(10).chopped(2).split(", ");
        QCOMPARE(args.at(0), QStringLiteral("\"S%1\"").arg(k));
        const double lat = args.at(1).toDouble(), lon = args.at(2).toDouble();
        QVERIFY(qAbs(std::hypot(lat, lon) - 0.1) < 1e-9);
        // Latitude is the cosine part and longitude the sine part, so the angle counts from north
        // towards east. S1 at 120 degrees has latitude -0.05 and longitude of about 0.087.
        double degrees = std::atan2(lon, lat) * 180 / M_PI;
        // atan2 gives -120 for the third station, which becomes 240. The limit is -1 and not 0 so
        // that a tiny negative value for the first station stays near 0 and doesn't jump to 360.
        if (degrees < -1)
            degrees += 360;
        QVERIFY2(qAbs(degrees - 120 * k) < 0.01, qPrintable(calls.at(1 + k)));
        QCOMPARE(args.at(4), QStringLiteral("0"));
    }
    // The solution's marker takes the station's name with a star, which keeps the two apart on the
    // map.
    QCOMPARE(calls.at(4), QStringLiteral("addSolution(\"S1*\", 1.500000000, 0.000000000, 0.000);"));
    QCOMPARE(calls.at(5), QStringLiteral("addClient(\"c0\", \"\", \"\", -0.500000000, 0.000000000, 0.0000, 0, "
                                         "\"1\\\"+alert(1)+\\\"\", \"-\", \"-\", 0);"));
    // The first client is at latitude -0.5 and the 101st at -1.0, both at longitude 0, so a new
    // round begins after a hundred.
    QVERIFY2(calls.at(105).startsWith("addClient(\"c100\", \"\", \"\", -1.000000000, 0.000000000"),
             qPrintable(calls.at(105)));
    QCOMPARE(calls.at(106), QStringLiteral("addNearCircle(\"Zürich\", 0.000000000, 0.000000000, 5000.000000);"));
    QCOMPARE(calls.mid(107), (QStringList{"sortMarkers();", "buildCombo();"}));
    const QStringList refresh = refreshMapCalls(data);
    QVERIFY(refresh.first().startsWith("addSolution("));
    // One solution and 101 clients. A refresh neither clears the map nor sends stations and
    // circles again.
    QCOMPARE(refresh.size(), 102);
}

void TestDocViewerPages::ipMarkersSpreadAroundTheirPlace()
{
    MapData data;
    // Two addresses in the same place and one at 0, 0, which counts as having no place.
    for (const double lat : {47.0, 47.0, 0.0}) {
        MapIp ip;
        // Numbered from the current size of the list, so the address without a place is 10.0.0.3.
        ip.ip = QStringLiteral("10.0.0.%1").arg(data.ips.size() + 1);
        ip.latitude = lat;
        ip.longitude = lat == 0 ? 0 : 8.0;
        data.ips << ip;
    }
    QStringList placed;
    for (const QString &call : fullMapCalls(data)) {
        if (!call.startsWith(QLatin1String("addIP(")))
            continue;
        // Cuts off "addIP(" and the closing ");" before splitting.
        const QStringList args = call.mid(6).chopped(2).split(", ");
        const double lat = args.at(3).toDouble(), lon = args.at(4).toDouble();
        if (args.at(2) == QLatin1String("\"10.0.0.3\"")) {
            QCOMPARE(args.at(3), QStringLiteral("-0.6000000")); // unplaced: the grid, not shifted
            QCOMPARE(args.at(4), QStringLiteral("0.0000000"));
            continue;
        }
        // Lowered by 1 to 1000 millionths of a degree.
        QVERIFY2(lat <= 47.0 - 0.000001 + 1e-9 && lat >= 47.0 - 0.001 - 1e-9, qPrintable(call));
        QVERIFY2(lon <= 8.0 - 0.000001 + 1e-9 && lon >= 8.0 - 0.001 - 1e-9, qPrintable(call));
        // Latitude and longitude are joined as text, so two markers count as different if either
        // one differs.
        placed << args.at(3) + args.at(4);
    }
    // Makes sure that both calls were found, without which the comparison below would read past
    // the list.
    QCOMPARE(placed.size(), 2);
    QVERIFY2(placed.at(0) != placed.at(1), "two addresses of one place got the same marker position");
}

// A fixed script revision also goes into the vendor script address of the
// base map and the base-and-users map, whatever revision the template has;
// without one the templates keep theirs.
void TestDocViewerPages::fixedScriptRevisionStep()
{
    QTemporaryDir templates, pages;
    // Here the revision is already a number with two parts, 3.50, and it is kept when none is
    // fixed, unlike the "3" and "weekly" of startPageFilesFromTemplates, which become 3.55.
    const QByteArray map = "<script src=\"https://maps.googleapis.com/maps/api/js?key=XXX&v=3.50&libraries=x\">"
                           "</script>";
    for (const char *name : {"MapView.html", "UserView.html", "BaseUsersView.html"})
        writeBytes(templates.filePath(QLatin1String(name)), map);
    MapPageSettings s;
    s.keyParam = QStringLiteral("/js?key=K");
    s.revision = QStringLiteral("3.58");
    PageTable table;
    StartPageFiles files = buildStartPage(&table, templates.path(), pages.path(), s);
    // Only the key has been filled in; this is also what the user map must look like after the
    // second run.
    const QByteArray kept = "<script src=\"https://maps.googleapis.com/maps/api/js?key=K&v=3.50&libraries=x\">"
                            "</script>";
    QCOMPARE(readOrMissing(files.baseMap), kept);
    QCOMPARE(readOrMissing(files.baseUsersMap), kept);

    s.useFixedRevision = true;
    files = buildStartPage(&table, templates.path(), pages.path(), s);
    QByteArray fixed = kept;
    fixed.replace("&v=3.50&", "&v=3.58&");
    QCOMPARE(readOrMissing(files.baseMap), fixed);
    QCOMPARE(readOrMissing(files.baseUsersMap), fixed);
    QCOMPARE(readOrMissing(files.userMap), kept); // the user map never takes it

    QStringList asked;
    // When this function is set, it makes the change to the page itself. It gets the page text to
    // edit and the revision from the settings.
    s.scriptRevision = [&asked](QString *page, const QString &revision) {
        asked << revision;
        page->replace(QStringLiteral("&v=3.50"), QStringLiteral("&v=R"));
    };
    files = buildStartPage(&table, templates.path(), pages.path(), s);
    // Called once for the base map and once for the base-and-users map, and not for the user map.
    QCOMPARE(asked, (QStringList{"3.58", "3.58"}));
    QVERIFY(readOrMissing(files.baseMap).contains("&v=R&"));
}

// The time restrictions reports write their own page and show it; only the
// "with eMail" entry lets the review mail the owners.
void TestDocViewerPages::timeRestrictionsReports()
{
    QTemporaryDir pages;
    Console console;
    RecordingRun rec;
    // Gets one entry each time the review runs, so it shows both how often it ran and whether it
    // was allowed to send mail.
    QList<bool> mailed;
    ReportRunner run;
    run.console = &console;
    run.viewer = [&rec]() -> ReportViewer * { return &rec; };
    // The runner writes this page itself, so unlike the other tests this one has to give it a real
    // folder. No report builder is set.
    run.pagesPath = [&pages] { return pages.path(); };
    // Takes the place of the review and returns a piece of markup. The "ü" checks that the page is
    // written as UTF-8.
    run.timeRestrictionsReport = [&mailed](bool sendMail) {
        mailed << sendMail;
        return QStringLiteral("<h2>Summary of Time Restrictions Run</h2>Zürich");
    };
    ReportMenus menus;
    menus.init(run);
    QMenu accounts;
    menus.buildAccountsMenu(&accounts);
    const QString path = pages.filePath("Time_Report.html");
    for (const bool withMail : {false, true}) {
        // Emptied for each round so that the calls can be compared in full; mailed is kept and
        // grows from 1 to 2.
        rec.calls.clear();
        for (QAction *a : accounts.actions()) {
            if (a->text() == (withMail ? QLatin1String("Run Time Restrictions Report, with eMail")
                                       : QLatin1String("Run Time Restrictions Report")))
                a->trigger();
        }
        QCOMPARE(mailed.size(), withMail ? 2 : 1);
        QCOMPARE(mailed.last(), withMail);
        // The page is loaded by its path, not passed to showReportFile as the built reports are.
        QCOMPARE(rec.calls, (QStringList{"tab:Time_Report:1", "load:" + path}));
        QVERIFY(QString::fromUtf8(readOrMissing(path)).contains("Summary of Time Restrictions Run</h2>Zürich"));
        // The closing tag is part of the text searched for, so the title without mail can't match
        // the longer one.
        QVERIFY(console.snapshot().last().text.contains(withMail ? "<b>Time Restrictions Report, with eMail</b>"
                                                                 : "<b>Time Restrictions Report</b>"));
    }
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDocViewerPages)
#include "tst_docviewerpages.moc"
