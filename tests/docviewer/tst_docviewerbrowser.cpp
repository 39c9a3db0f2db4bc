// The document viewer in a real browser engine, on its own Xvfb display: map
// pages get their data as strings, report links build reports only for the
// caster's own pages, tabs are found again by name, an offline caster
// address shows the offline report, closing asks about map tabs, a hidden
// window stays hidden on the map refresh, and nothing of the viewer lands
// on disk outside the pages folder.
#include "common/browsertest.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/support/smtpdprocess.h"
#include "mail/support/testcerts.h"
#include "ui/mapsettingsdialog.h"
#include "ui/browserwindow.h"
#include "ui/reportschemehandler.h"
#include "ui/emailaddrdialog.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QMessageBox>
#include <QTabBar>
#include <QToolBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using browsertest::runScript;

// QVERIFY returns from the function it stands in. When the open fails here the failure is recorded
// and this helper ends, but the calling test carries on. The file closes when f goes out of scope,
// so the text is complete on disk before a page is loaded from it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Builds a report page file for each request it is asked for.
class FileReports : public ConsoleReports
{
public:
    // Must be set before the first buildReport call. initTestCase points it at the pages folder,
    // so built files count as the caster's own pages.
    QString pages;
    // Each list grows in call order across all tests. The tests compare whole lists, so one that
    // needs a fresh start has to clear first, as the offline check does with `built`.
    QStringList items, queries, built;
    void setReportItem(const QString &item) override { items << item; }
    void setReportQuery(const QString &query) override { queries << query; }
    // The name is recorded before the file is opened, so `built` shows the request even if writing
    // fails. The name "clients" gives clients_built.html, the ending the tests look for in the
    // view's address. The title "built" differs from the "own" of the hand-written pages, which
    // lets a test tell the two apart.
    QString buildReport(const QString &name, int) override
    {
        built << name;
        const QString path = pages + QLatin1Char('/') + name + QStringLiteral("_built.html");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("<html><head><title>built</title></head><body>built " + name.toUtf8() + "</body></html>");
        return path;
    }
};

// True as soon as `done` holds once; it is not asked again afterwards, since
// a page may move on between two looks.
bool waitFor(const std::function<bool()> &done, int ms = 15000)
{
    // The condition is asked before the deadline is checked, so it gets at least one look even
    // with 0 ms. The time spent inside the condition, such as a script run, can stretch the total
    // beyond ms.
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop. Page loads, timers and dialogs can make progress between two
        // looks, which a plain sleep would prevent.
        QTest::qWait(50);
    }
}

// Hidden entries are included because browser engines commonly keep profiles and caches below dot
// folders such as .cache and .local. Without that flag the disk check in cleanupTestCase could
// miss them.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and they share one window, one
// console and one set of tabs. Later tests count on what earlier ones left: the CLIENTS tab is
// found again by name, and the Caster Map tab is one of the two maps in the closing question.
// Reordering or removing a slot changes those counts.
class TestDocViewerBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mapPageTakesHostileTextAsData();
    void reportLinksOnlyFromOwnPages();
    void tabsOfflineAndClosing();
    void mailedPageGoesToTheMailer();
    void refreshSlowsWithManyClients();
    void settingsAndPageEffects();
    void stationMapAndAllStationsButton();
    void cleanupTestCase();

private:
    // Templates are the page sources, pages is the folder whose files may ask for reports, and
    // other holds the same kind of page outside that folder, for the refused case.
    QTemporaryDir m_templates, m_pages, m_other;
    Console m_console;
    FileReports m_reports;
    ViewerServices m_services;
    // The mapData callback returns its present content at each call, so a test fills it before it
    // opens a map page.
    DocViewer::MapData m_map;
    // Owned by the test and deleted by hand in cleanupTestCase, because the search for leftover
    // files has to come after the window is gone.
    BrowserWindow *m_window = nullptr;
    // Five strings are added per mail: address, name, subject, HTML and the cc mark. The mail test
    // reads them by position.
    QStringList m_sent;
    // Null means that sendMail just records and reports success. It is set while the mail test has
    // a local MailClient alive and must be null again before that object goes.
    MailClient *m_mail = nullptr;
    // Handed out by the clientCount callback. The refresh test changes it to steer the timer
    // interval.
    int m_clients = 0;
    int m_allStationMaps = 0;
};

// Fills the template folder and the services before the window is built from them. The callbacks
// capture `this`, so a test can later change m_map, m_clients or m_mail and the next call sees the
// new value.
void TestDocViewerBrowser::initTestCase()
{
    m_reports.pages = m_pages.path();
    // A stand-in map script that records each call, and an alert that
    // would show any script that slipped into a call.
    writeText(m_templates.filePath("map.js"),
              "window.rec = window.rec || {}; window.alerted = false; window.alert = function () { window.alerted = "
              "true; };\n"
              "function keep(n, a) { (window.rec[n] = window.rec[n] || []).push(Array.prototype.slice.call(a)); }\n"
              "function clearMarkers() { window.rec = {}; } function sortMarkers() {} function buildCombo() {}\n"
              "function addCaster() { keep('addCaster', arguments); } function addSolution() { keep('addSolution', "
              "arguments); }\n"
              "function addClient() { keep('addClient', arguments); } function addIP() { keep('addIP', arguments); }\n"
              "function addNearCircle() { keep('addNearCircle', arguments); } function setR1R2() {}\n"
              "function getR1() {} function getR2() {}\n"
              "function moveTo() { window.moved = Array.prototype.slice.call(arguments); }\n");
    // The system's jQuery (package libjs-jquery): the page effects use it.
    QFile jquery(QStringLiteral("/usr/share/javascript/jquery/jquery.min.js"));
    // A failed check in initTestCase makes Qt Test skip the test functions, so a missing package
    // shows up as this one message and not as page effects that time out.
    QVERIFY2(jquery.open(QIODevice::ReadOnly), "jQuery (package libjs-jquery) is missing");
    writeText(m_templates.filePath("jquery.min.js"), jquery.readAll());
    // The waits on window.rec and window.moved can succeed only when this script reference ends up
    // at the map.js written above, since nothing else in the page defines them.
    writeText(m_templates.filePath("MapView.html"),
              "<html><head><title>map</title><script src=\"PATH/map.js\"></script></head><body>map</body></html>");
    m_services.console = &m_console;
    m_services.reports = &m_reports;
    m_services.isQuitting = [] { return false; };
    m_services.pagesPath = [this] { return m_pages.path(); };
    m_services.casterOrigins = [] { return QStringList{QStringLiteral("http://127.0.0.1:2101")}; };
    // Names are in lower case, while the links in the tests write CLIENTS. USERS_ALL is left out
    // so that it can serve as the unknown name.
    m_services.knownReports = QStringList{QStringLiteral("clients"), QStringLiteral("ip_entry")};
    m_services.templateDir = m_templates.path();
    m_services.mapData = [this](bool) { return m_map; };
    m_services.clientCount = [this] { return m_clients; };
    m_services.sendMail = [this](const QString &address, const QString &name, const QString &subject,
                                 const QString &html, bool cc) {
        m_sent << address << name << subject << html << (cc ? "cc" : "no cc");
        // As the program hands it to its mail service, when one is set.
        return m_mail ? m_mail->sendMail(address, name, subject, html, true, cc) : true;
    };
    m_services.openAllStationsMap = [this] { ++m_allStationMaps; };
    m_window = new BrowserWindow(nullptr, m_services);
}

// Puts text into the map data that would end a string, a call or a script element if it were
// pasted into page source. It then reads back the arguments the page's functions received and
// expects them unchanged.
void TestDocViewerBrowser::mapPageTakesHostileTextAsData()
{
    DocViewer::MapClient c;
    // Pasted between quotes, this would close the string and the call, run alert(1) and comment
    // out the rest. As data it arrives as the same characters.
    c.name = QStringLiteral("x\");alert(1);//");
    c.hdop = QStringLiteral("1\"+alert(1)+\"");
    c.ip = QStringLiteral("</script><script>alert(2)</script>");
    c.latitude = 48.1;
    c.longitude = 11.5;
    m_map.clients = {c};
    DocViewer::MapStation s;
    // U+2028 counted as a line end inside JavaScript string literals before ES2019, so a raw copy
    // in a script could break it. The umlaut checks the encoding on the same trip.
    s.name = QStringLiteral("Zürich\u2028");
    m_map.stations = {s};

    m_window->showPage(QStringLiteral("C_MAP"), QString());
    WebView *view = m_window->currentWebView();
    QVERIFY(view);
    QCOMPARE(view->pageTitle(), QStringLiteral("Caster Map"));
    // The page loads asynchronously and rec.addClient appears with the first addClient call.
    // Reading the arguments without this wait could find no recorder yet.
    QVERIFY(waitFor([&] {
        return runScript(*view->page(), "window.rec && window.rec.addClient ? 1 : 0").toInt() == 1;
    }));
    // The recorded call comes back as a list by argument position: 0 is the name, 2 the IP, 3 the
    // latitude and 7 the HDOP text. A change in the order of addClient's parameters has to be
    // followed here.
    const QVariantList args = runScript(*view->page(), "window.rec.addClient[0]").toList();
    QCOMPARE(args.value(0).toString(), c.name);
    QCOMPARE(args.value(2).toString(), c.ip);
    QCOMPARE(args.value(3).toDouble(), 48.1);
    QCOMPARE(args.value(7).toString(), c.hdop);
    QCOMPARE(runScript(*view->page(), "window.rec.addCaster[0][0]").toString(), s.name);
    // map.js sets this to false and its replacement alert sets it to true, so false means that no
    // alert call ran, whichever of the strings might have caused it.
    QCOMPARE(runScript(*view->page(), "window.alerted").toBool(), false);
}

void TestDocViewerBrowser::reportLinksOnlyFromOwnPages()
{
    const QByteArray page = "<html><head><title>own</title></head><body>report</body></html>";
    // The same bytes go into both folders, so the folder is the one thing that differs between the
    // accepted and the refused page.
    writeText(m_pages.filePath("CLIENTS.html"), page);
    writeText(m_other.filePath("CLIENTS.html"), page);
    m_window->findPageTab(QStringLiteral("CLIENTS"), false, true);
    m_window->showReportFile(QStringLiteral("CLIENTS"), m_pages.filePath("CLIENTS.html"));
    WebView *view = m_window->currentWebView();
    // The link has to come from the loaded page. Waiting for both the local address and the title
    // "own" makes sure the script below does not run in the blank page before it.
    QVERIFY(waitFor([&] { return view->url().isLocalFile() && runScript(*view->page(), "document.title").toString() == "own"; }));

    // From a page of the pages folder: built, and the tab shows the file.
    runScript(*view->page(), "location.href = 's-report://CLIENTS/192.168.001.020/?zm=10'; 1");
    QVERIFY(waitFor([&] { return !m_reports.built.isEmpty(); }));
    QCOMPARE(m_reports.built, QStringList{"clients"});
    QCOMPARE(m_reports.items, QStringList{"192.168.1.20"});
    QCOMPARE(m_reports.queries, QStringList{"zm=10"});
    QVERIFY(waitFor([&] { return view->url().toLocalFile().endsWith("clients_built.html"); }));
    // The tab is titled after the report's item, not after the HTML title "built".
    QCOMPARE(view->pageTitle(), QStringLiteral("192.168.1.20"));

    // Each refused link from a freshly loaded page, so the page that asks
    // is the one named.
    const auto tryLink = [&](const QString &pageFile, const QString &link) {
        // Both halves are needed, since the address can change before the new document is ready.
        // readyState "complete" and the title "own" are joined into "completeown", so one script
        // run checks both.
        const auto showing = [&] {
            return view->url().toLocalFile() == pageFile
                   && runScript(*view->page(), "document.readyState + document.title").toString() == "completeown";
        };
        // A load still finishing from the step before may replace the page
        // once more: load again until the page stays.
        bool steady = false;
        for (int attempt = 0; attempt < 3 && !steady; ++attempt) {
            m_window->loadUrl(pageFile);
            // The comma operator waits 300 ms and then looks a second time. The page counts as
            // steady only if it is still showing after that pause.
            steady = waitFor(showing) && (QTest::qWait(300), showing());
        }
        // Inside the lambda a failed QVERIFY leaves only the lambda. The failure is recorded and
        // the remaining links are still tried.
        QVERIFY(steady);
        // arg() replaces the marker in the pattern and does not scan the inserted text, so the %3C
        // in one of the links stays as it is. The trailing 1 gives the script a plain result.
        runScript(*view->page(), QStringLiteral("location.href = '%1'; 1").arg(link));
        // A refused link changes nothing on the page that could be waited for, so a fixed pause
        // gives the request time to reach the handler.
        QTest::qWait(700);
    };
    // An unknown name, a dotted item and markup from an own page.
    tryLink(m_pages.filePath("CLIENTS.html"), "s-report://USERS_ALL/x");
    tryLink(m_pages.filePath("CLIENTS.html"), "s-report://CLIENTS/..x");
    tryLink(m_pages.filePath("CLIENTS.html"), "s-report://CLIENTS/%3Cb%3E");
    // A good link from a page outside the pages folder.
    tryLink(m_other.filePath("CLIENTS.html"), "s-report://CLIENTS/x");
    // Still the single entry from the accepted link, so none of the four later links got as far as
    // buildReport.
    QCOMPARE(m_reports.built, QStringList{"clients"});
    // Counts over the whole console log, so a refusal logged by an earlier test would add to the 4
    // expected here.
    int refused = 0;
    for (const ConsoleEntry &e : m_console.snapshot())
        refused += e.text.contains("was refused") ? 1 : 0;
    QCOMPARE(refused, 4); // each request reached the handler and was turned down
}

// Starts with the tabs the two tests before it left open. Its own steps add to them, which is why
// counts are taken relative to a stored number and not as fixed totals.
void TestDocViewerBrowser::tabsOfflineAndClosing()
{
    const int tabs = m_window->tabCount();
    // findPageTab returns true when a tab of that name was already there and false when it had to
    // add one, as the NEAR lines show.
    QVERIFY(m_window->findPageTab(QStringLiteral("CLIENTS"), false, true)); // reused, by name
    QCOMPARE(m_window->tabCount(), tabs);
    QVERIFY(!m_window->findPageTab(QStringLiteral("NEAR"), false, true));
    QCOMPARE(m_window->tabCount(), tabs + 1);

    m_window->showPage(QStringLiteral("MAP_A"), QStringLiteral("NOLOADDATA"));
    QCOMPARE(m_window->currentWebView()->pageTitle(), QStringLiteral("MAP_A_STREAM:NOLOADDATA"));
    // With NOLOADDATA the tab gets its title but no page. It still counts as a map tab in the
    // closing question.
    QVERIFY(m_window->currentWebView()->url().isEmpty());

    // The link test left "clients" in the list, which would spoil the comparison below.
    m_reports.built.clear();
    m_window->loadUrl(QStringLiteral("http://:0/VESK::STATUS?Md=2?ADIN=t?CVIK=c"));
    // Compared without waiting, so the report must be built before loadUrl returns. Showing the
    // built file is asynchronous and is waited for on the next line.
    QCOMPARE(m_reports.built, QStringList{"Offline"});
    QVERIFY(waitFor([&] { return m_window->currentWebView()->url().toLocalFile().endsWith("Offline_built.html"); }));

    // No help site is set: the News page and a help tab say so instead of
    // staying blank.
    const auto shows = [this](const QString &text) {
        // The script allows for a missing body, since a document that is still loading may not
        // have one.
        return waitFor([&] {
            return runScript(*m_window->currentWebView()->page(), QStringLiteral("document.body ? document.body.innerText : ''"))
                .toString()
                .contains(text);
        });
    };
    const int withoutHelp = m_window->tabCount();
    m_window->openHelpTab(QStringLiteral("Caster Setup"), QStringLiteral("/newusers/caster_setup.html"));
    QCOMPARE(m_window->tabCount(), withoutHelp + 1);
    QCOMPARE(m_window->currentWebView()->pageName(), QStringLiteral("Caster Setup"));
    QVERIFY(shows(QStringLiteral("Misc/helpSiteUrl")));
    // The News page, in that same tab once it is blank again.
    m_window->loadUrl(QStringLiteral("about:blank"));
    // The tab has to be blank before the start page is asked for. The tab count at the end shows
    // that the page reused this tab and did not open another.
    QVERIFY(waitFor([&] { return m_window->currentWebView()->url() == QUrl(QStringLiteral("about:blank")); }));
    m_window->openStartPage();
    QVERIFY(shows(QStringLiteral("No help site is set")));
    QCOMPARE(m_window->tabCount(), withoutHelp + 1);

    // Hidden: the five-minute refresh leaves it hidden.
    m_window->hide();
    // The result tells whether a map tab of that name exists, and does not depend on the window
    // being visible.
    QVERIFY(m_window->refreshMapTab(QStringLiteral("Caster Map")));
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->refreshMapTab(QStringLiteral("No Such Map")));

    m_window->showWindow();
    // The box itself: Escape keeps the window, as No does.
    QString boxTitle;
    // Queued before close() because close() does not return while the question box is open. The
    // timer fires inside the box's own event loop and presses Escape there. The captured title
    // stays valid since close() returns before the function does.
    QTimer::singleShot(0, [&boxTitle] {
        QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 5000);
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxTitle = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    m_window->close();
    QCOMPARE(boxTitle, QStringLiteral("Confirm Close"));
    QVERIFY(m_window->isVisible());
    QString asked;
    // From here on the callback answers in place of the box. It refers to the local `asked`, so it
    // must be replaced before this test ends, which the Yes answer further down does.
    m_window->askClose = [&asked](const QString &text, bool withYes) {
        asked = text + (withYes ? "|yes" : "");
        return int(QMessageBox::No);
    };
    m_window->close();
    QVERIFY(m_window->isVisible()); // No keeps it
    // The two maps are the Caster Map tab from the first test and the MAP_A tab opened above.
    QVERIFY(asked.contains(QStringLiteral("There are %1 tabs open (2 are maps)").arg(m_window->tabCount())));
    QVERIFY(asked.endsWith("|yes"));
    m_window->askClose = [](const QString &, bool) { return int(QMessageBox::Yes); };
    const int before = m_window->tabCount();
    m_window->close();
    QVERIFY(!m_window->isVisible());
    // Yes closes the two map tabs and hides the window. The report and help tabs stay for the next
    // time it is shown.
    QCOMPARE(m_window->tabCount(), before - 2);
    QCOMPARE(m_window->mapTabCount(), 0);
    QVERIFY(m_console.snapshot().last().text.contains("<b>Caster Map</b>"));
}

// Mails the same page twice: first into m_sent, to check what the viewer hands over, then through
// a MailClient to a local server, to check what arrives.
void TestDocViewerBrowser::mailedPageGoesToTheMailer()
{
    QStringList &sent = m_sent;
    // The test before closed the window, so it has to be shown again.
    m_window->showWindow();
    writeText(m_pages.filePath("mail.html"), "<html><head><title>bob report</title></head><body>hello</body></html>");
    m_window->findPageTab(QStringLiteral("mail"), false, true);
    m_window->loadUrl(m_pages.filePath("mail.html"));
    WebView *view = m_window->currentWebView();
    // The mail's subject and heading are taken from the page title, so the page must have
    // delivered it before the mail is started.
    QVERIFY(waitFor([&] { return view->title() == QLatin1String("bob report"); }));

    m_window->emailCurrentPage();
    // emailCurrentPage returns while the page is still being turned into HTML, and the flag covers
    // that time. The print request comes inside it on purpose.
    QVERIFY(m_window->isRendering());
    m_window->printCurrentPage(); // refused while the first page renders
    getEmailAddrDialog *dialog = nullptr;
    // The address dialog appears once rendering is done. It must open without blocking, or this
    // polling would not get control back. The loop searches the top-level widgets because the
    // window offers no pointer to the dialog here.
    QVERIFY(waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<getEmailAddrDialog *>(w); d && d->isVisible())
                dialog = d;
        }
        return dialog != nullptr;
    }));
    QVERIFY(!m_window->isRendering());
    dialog->findChild<QLineEdit *>(QStringLiteral("textEntry"))->setText(QStringLiteral("Bob <bob@example.org>"));
    dialog->accept();
    // Five strings make exactly one mail, and they are there as soon as accept() returns.
    QCOMPARE(sent.size(), 5);
    QCOMPARE(sent.at(0), QStringLiteral("bob@example.org"));
    QCOMPARE(sent.at(1), QStringLiteral("Bob"));
    QCOMPARE(sent.at(2), QStringLiteral("Document: bob report"));
    QVERIFY(sent.at(3).contains("hello"));
    QVERIFY(sent.at(3).contains("Document Report: <b>bob report</b> [From VESK:3.19.00] <br>"));
    bool logged = false;
    // The console text is HTML, so the angle brackets round the address appear escaped.
    for (const ConsoleEntry &e : m_console.snapshot())
        logged = logged || e.text.contains("was queued for: <font color=green><b>Bob  &lt;bob@example.org&gt;</b>");
    QVERIFY(logged);
    // No print dialog is waiting: the refused print did nothing.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!(w->isVisible() && w->inherits("QPrintDialog")));

    // Through a mail service, the page reaches a local SMTP server (TLS from
    // the first byte, the mail tests' throw-away certificates).
    TestCerts certs;
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    certs.trustOnly();
    QTemporaryDir out;
    QProcess smtpd;
    const quint16 port = startLocalSmtpd(smtpd, certs.path("leaf.crt"), certs.path("leaf.key"), out.path());
    // Port 0 means that the server did not start.
    QVERIFY(port);
    AppSettings mailSettings(out.filePath("mail.ini"), QString());
    mailSettings.setEmailService("smtp/host", "127.0.0.1");
    mailSettings.setEmailService("smtp/port", port);
    mailSettings.setEmailService("smtp/user", "box@example.org");
    // The password is stored as Base64 text, not as typed.
    mailSettings.setEmailService("smtp/pw", toBase64Text("SmtpPw-31"));
    mailSettings.setEmailService("replyAddr", "Caster Desk desk@example.org");
    {
        MailClient mail;
        mail.setSettings(&mailSettings);
        mail.loadSettings();
        // From here the sendMail callback passes each mail on to this local object. The pointer
        // has to be cleared before the block ends and the object is destroyed.
        m_mail = &mail;
        m_window->emailCurrentPage();
        // The pointer still holds the first dialog. Without the reset the wait would succeed at
        // once and fill in the wrong one.
        dialog = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<getEmailAddrDialog *>(w); d && d->isVisible())
                    dialog = d;
            }
            return dialog != nullptr;
        }));
        dialog->findChild<QLineEdit *>(QStringLiteral("textEntry"))->setText(QStringLiteral("Bob <bob@example.org>"));
        dialog->accept();
        const QString path = out.filePath("msg1.json");
        // Delivery runs in the background, so the message file the server writes is the sign that
        // the mail arrived.
        QVERIFY(waitFor([&] { return QFile::exists(path); }, 20000));
        QFile arrived(path);
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        const QJsonObject msg = QJsonDocument::fromJson(arrived.readAll()).object();
        QCOMPARE(msg.value("subject").toString(), QStringLiteral("Document: bob report"));
        QVERIFY(msg.value("rcpt_tos").toArray().toVariantList().contains(QStringLiteral("bob@example.org")));
        // The parts are decoded and joined, so the check holds whichever part of the message
        // carries the page.
        QByteArray body;
        for (const QJsonValue &part : msg.value("parts").toArray())
            body += QByteArray::fromBase64(part.toObject().value("payload").toString().toLatin1());
        QVERIFY2(body.contains("hello") && body.contains("Document Report: <b>bob report</b>"), body.constData());
        m_mail = nullptr;
        mail.shutDown();
    }
    // Closing the write channel gives the server end of file on its standard input. If it has not
    // ended after 10 seconds it is killed, so no process outlives the test.
    smtpd.closeWriteChannel();
    if (!smtpd.waitForFinished(10000)) {
        smtpd.kill();
        smtpd.waitForFinished();
    }
}

// Checks that the refresh interval has two separate limits, so that a client count moving around
// one value does not make it flip back and forth.
void TestDocViewerBrowser::refreshSlowsWithManyClients()
{
    m_window->showWindow();
    WebView *view = m_window->currentWebView();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->updateTimer()->interval(), 5000);
    // In order: 100 keeps 5000 ms, 101 raises it to 10000, 100 and 25 leave it there, and 24
    // brings it back to 5000. The second 100 gives a different result from the first because the
    // interval depends on the step before, so the order of the rows matters.
    const struct {
        int clients;
        int interval;
    } steps[] = {{100, 5000}, {101, 10000}, {100, 10000}, {25, 10000}, {24, 5000}};
    for (const auto &step : steps) {
        m_clients = step.clients;
        // Called directly so that the test need not wait for real timer ticks. The client count is
        // set first because the new interval follows from it.
        view->onUpdateTimerTriggered();
        QCOMPARE(view->updateTimer()->interval(), step.interval);
    }
}

void TestDocViewerBrowser::settingsAndPageEffects()
{
    // With Misc DEBUG the window has the page effects menu; without, none.
    const auto effectMenu = [](BrowserWindow *w) -> QMenu * {
        for (QAction *a : w->menuBar()->actions()) {
            if (a->text() == QLatin1String("&Effect"))
                return a->menu();
        }
        return nullptr;
    };
    QVERIFY(!effectMenu(m_window));
    // The setting is shared by the whole process and matters while the window is being built. It
    // is switched on just for the constructor and off again, and the menu of the finished window
    // remains.
    AppSettings::instance()->setMisc(QStringLiteral("DEBUG"), true);
    std::unique_ptr<BrowserWindow> w(new BrowserWindow(nullptr, m_services));
    AppSettings::instance()->setMisc(QStringLiteral("DEBUG"), false);
    QMenu *effects = effectMenu(w.get());
    QVERIFY(effects);
    QHash<QString, QAction *> effect;
    for (QAction *a : effects->actions())
        effect.insert(a->text(), a);
    QCOMPARE(effects->actions().size(), 7); // six entries and a separator
    QVERIFY(effect.value("Turn images upside down")->isCheckable());

    // Each element has an id so that its removal can be looked up. The GIF and the PNG stand side
    // by side to show that the GIF effect picks by file type.
    writeText(m_pages.filePath("effects.html"),
              "<html><head><title>effects</title></head><body><a id=l href=\"#x\">link</a>"
              "<img id=g src=\"a.gif\"><img id=p src=\"b.png\"><iframe id=f></iframe>"
              "<object id=o></object><embed id=e></body></html>");
    w->findPageTab(QStringLiteral("effects"), false, true);
    w->loadUrl(m_pages.filePath("effects.html"));
    WebView *page = w->currentWebView();
    // The page's own markup defines no qt object, so its presence shows that script from outside
    // the page has been added. Effects triggered before that could find nothing to work with.
    QVERIFY(waitFor([&] { return runScript(*page->page(), "typeof qt === 'object' ? 1 : 0").toInt() == 1; }));
    effect.value("Highlight all links")->trigger();
    QVERIFY(waitFor([&] {
        return runScript(*page->page(), "getComputedStyle(document.getElementById('l')).backgroundColor").toString()
            == QLatin1String("rgb(255, 255, 0)");
    }));
    for (const char *name : {"Remove GIF images", "Remove all inline frames", "Remove all object elements",
                             "Remove all embedded elements"})
        effect.value(QLatin1String(name))->trigger();
    // The filter keeps the ids that still have an element, so a length of 0 means the GIF, the
    // frame, the object and the embed are all gone.
    QVERIFY(waitFor([&] {
        return runScript(*page->page(), "['g','f','o','e'].filter(id => document.getElementById(id)).length").toInt()
            == 0;
    }));
    QVERIFY(runScript(*page->page(), "document.getElementById('p') !== null").toBool()); // the png stays
    effect.value("Turn images upside down")->setChecked(true);
    QVERIFY(m_console.snapshot().last().text.contains("In call to TabWidget::rotateImages(TRUE)"));

    // Window > Settings sets the circle radii of this map and of the other
    // map tabs, which reload; a report tab keeps its radii.
    w->showPage(QStringLiteral("MAP_A"), QStringLiteral("BASE1"));
    WebView *other = w->currentWebView();
    w->showPage(QStringLiteral("C_MAP"), QString());
    WebView *current = w->currentWebView();
    QVERIFY(other != current && other->isMapPage() && current->isMapPage());
    for (WebView *v : {other, current})
        QVERIFY(waitFor([&] { return runScript(*v->page(), "typeof qt === 'object' ? 1 : 0").toInt() == 1; }));
    // Created before the dialog changes the radii, so the reload this causes cannot be missed.
    QSignalSpy reloaded(other, &QWebEngineView::loadFinished);
    QMenu *windowMenu = nullptr;
    for (QAction *a : w->menuBar()->actions()) {
        if (a->text() == QLatin1String("&Window"))
            windowMenu = a->menu();
    }
    QVERIFY(windowMenu);
    // Emitted by hand in place of opening the menu, so whatever the window does to the menu at
    // that moment is done before its last entry is taken.
    emit windowMenu->aboutToShow();
    QAction *settings = windowMenu->actions().last();
    QCOMPARE(settings->text(), QStringLiteral("Settings"));
    QCOMPARE(settings->toolTip(), QStringLiteral("Note: Use the Map Preferences dialog to set L1 and L2 circles"));
    QVERIFY(!settings->isCheckable());
    bool shown = false;
    // Queued before trigger() because the settings dialog holds control until it is closed. The
    // callback runs in the dialog's event loop, changes the values and accepts. `shown` is checked
    // right after, so the dialog must have been found by then.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<MapSettingsDialog *>(top); d && d->isVisible()) {
                // The dialog works in kilometres and the views in metres: 10 here matches a radius
                // of 10000, and the 20 and 80 set below become 20000 and 80000.
                shown = d->radii() == qMakePair(10, 50); // preset from the current view
                d->setRadii(20, 80);
                d->accept();
            }
        }
    });
    settings->trigger();
    QVERIFY(shown);
    QVERIFY(m_console.snapshot().last().text.contains("Map coverage radius limits now set to: <b>L1=20km,  L2=80km</b>."));
    QCOMPARE(qMakePair(current->radius1(), current->radius2()), qMakePair(20000, 80000));
    QCOMPARE(qMakePair(other->radius1(), other->radius2()), qMakePair(20000, 80000));
    QVERIFY(waitFor([&] { return reloaded.count() > 0; }));
    QCOMPARE(other->radius1(), 20000); // the reload keeps the new circles
    // This is the effects page, which is not a map, so it keeps its first radius.
    QCOMPARE(page->radius1(), 10000);
}

// A station's map is the caster map page moved to the station; the toolbar's
// Map button opens the web interface's map of every station and user.
void TestDocViewerBrowser::stationMapAndAllStationsButton()
{
    m_window->showStationMap(QStringLiteral("MNT"), 47.5, 8.25, 13);
    WebView *view = m_window->currentWebView();
    QCOMPARE(view->pageTitle(), QStringLiteral("MAP_A_STREAM:MNT"));
    // The moveTo in map.js stores its arguments, so the joined text shows latitude, longitude and
    // zoom in the order they were passed.
    QVERIFY(waitFor([&] {
        return runScript(*view->page(), "window.moved ? window.moved.join(' ') : ''").toString() == "47.5 8.25 13";
    }));
    // Asked again: the same tab, moved to the new place.
    const int tabs = m_window->tabCount();
    m_window->showStationMap(QStringLiteral("MNT"), 46.25, 7.5, 13);
    QCOMPARE(m_window->tabCount(), tabs);
    QVERIFY(waitFor([&] {
        return runScript(*m_window->currentWebView()->page(), "window.moved ? window.moved.join(' ') : ''").toString()
            == "46.25 7.5 13";
    }));

    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Navigation"));
    QVERIFY(bar);
    QStringList texts;
    for (QAction *a : bar->actions())
        texts << a->text();
    const int map = texts.indexOf(QStringLiteral("Map"));
    QCOMPARE(map, texts.indexOf(QStringLiteral("IPs")) + 1);
    // texts has one entry for each action, separators included, so an index in it is valid in
    // actions() too.
    QAction *button = bar->actions().at(map);
    QCOMPARE(button->toolTip(), QStringLiteral("<nobr>Display all active Base Stations and Users on a map</nobr>"));
    QCOMPARE(button->statusTip(), QStringLiteral("Display all active Base Stations and Users on a map"));
    button->trigger();
    // The button calls the openAllStationsMap service, which here just counts.
    QCOMPARE(m_allStationMaps, 1);
}

void TestDocViewerBrowser::cleanupTestCase()
{
    // Deleted before the folders are searched, so files written while the viewer shuts down would
    // be found as well. If initTestCase stopped early the pointer is still null and the delete
    // does nothing.
    delete m_window;
    QTest::qWait(200);
    // The viewer's profile is off the record: no web engine files under the
    // test's home or its XDG folders.
    const QStringList home = filesUnder(QFileInfo(qEnvironmentVariable("HOME")).absolutePath());
    // absolutePath() gives the folder that holds HOME, not HOME itself. With HOME at /tmp/t/home
    // the search covers /tmp/t, and so any XDG folders placed beside it.
    QStringList engine;
    for (const QString &f : home) {
        if (f.contains("QtWebEngine", Qt::CaseInsensitive) || f.contains("webengine", Qt::CaseInsensitive))
            engine << f;
    }
    QVERIFY2(engine.isEmpty(), qPrintable(engine.join('\n')));
}

int main(int argc, char **argv)
{
    // Qt WebEngine takes custom URL schemes only before it is started, and ignores later ones.
    // This therefore has to come before run().
    DocViewerScheme::registerScheme();
    return browsertest::run<TestDocViewerBrowser>(argc, argv);
}

#include "tst_docviewerbrowser.moc"
