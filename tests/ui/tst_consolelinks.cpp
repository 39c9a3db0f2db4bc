// Links in the log, the status bar and the recent-entries report: outside
// links reach the desktop only as http or https, report links reach the
// report generator and the document viewer, and the report covers the
// entries asked for.
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "support/consoledoubles.h"
#include "ui/consoleview.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

// Drives a ConsoleView over a real Console, with fakes for the streams, host, report generator and
// viewer, and a recorder in place of the desktop's link handling. Links enter through
// handleLink(), showLink() or the display's own signals, and the outcome is read from the
// recorder, the fakes, the status bar and the last displayed line. init() rebuilds this set for
// each test function and data row, so a test may change m_host or fill the console freely. The
// recorder is the exception: it stays registered for the whole run and is only emptied.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void record(const QUrl &url) { opened << url; }
};

class TestConsoleLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void outsideLinks_data();
    void outsideLinks();
    void reportLinkReachesGeneratorAndViewer();
    void internalLinksWithoutViewerOrWithOtherSchemes();
    void nothingWhileQuitting();
    void hoverAndStatus();
    void recentEntriesReport();
    void recentEntriesSearch();

private:
    // Index -1 counts fields from the end, so "a\nb\nc" gives "c". Text without the separator
    // comes back whole, so the second cut changes nothing when the last line has no line separator
    // in it.
    QString lastLine() const
    {
        return m_browser->toPlainText().section(QLatin1Char('\n'), -1).section(QChar(QChar::LineSeparator), -1);
    }

    // The refused schemes are listed too: a link wrongly let through then lands in the recorder
    // and fails the test instead of starting a program.
    const QStringList m_schemes{"http", "https", "file", "ftp", "javascript", "mailto"};
    UrlRecorder m_recorder;
    QScopedPointer<ManualClock> m_clock;
    QScopedPointer<Console> m_console;
    QScopedPointer<ConsoleView> m_view;
    QScopedPointer<QTextBrowser> m_browser;
    QScopedPointer<QStatusBar> m_statusBar;
    QScopedPointer<QPlainTextEdit> m_panels[2];
    FakeStreams m_table;
    FakeHost m_host;
    RecordingReports m_reports;
    RecordingBrowser m_viewer;
};

void TestConsoleLinks::initTestCase()
{
    // Qt looks the slot up by its name at run time, so record() must stay a slot taking one QUrl.
    for (const QString &scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, &m_recorder, "record");
}

// The handlers point at m_recorder, so they are withdrawn before the test object goes away.
void TestConsoleLinks::cleanupTestCase()
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestConsoleLinks::init()
{
    // 3 March 2021 is a Wednesday, and 14:05:07 comes back as "02:05:07 pm" in the heading that
    // recentEntriesReport() checks.
    m_clock.reset(new ManualClock(QDateTime(QDate(2021, 3, 3), QTime(14, 5, 7), Qt::UTC)));
    Clock::setInstance(m_clock.data());
    m_recorder.opened.clear();
    // Assigning new fakes drops what the last test recorded or changed, such as quitting or a null
    // browser. The addresses stay the same, but the host's pointers are overwritten, so they must
    // be set after this.
    m_host = FakeHost();
    m_reports = RecordingReports();
    m_viewer = RecordingBrowser();
    m_host.reportGenerator = &m_reports;
    m_host.browser = &m_viewer;
    m_console.reset(new Console);
    m_browser.reset(new QTextBrowser);
    m_statusBar.reset(new QStatusBar);
    m_panels[0].reset(new QPlainTextEdit);
    m_panels[1].reset(new QPlainTextEdit);
    m_view.reset(new ConsoleView(m_console.data()));
    m_view->setUp(&m_host, &m_table, m_browser.data(), m_statusBar.data(), nullptr, m_panels[0].data(),
                  m_panels[1].data(), nullptr, 10);
}

void TestConsoleLinks::cleanup()
{
    // The view goes first because it was built on the console and the widgets. The widgets stay
    // until the next init() replaces them, when no view refers to them any more.
    m_view.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

void TestConsoleLinks::outsideLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: not opened
    QTest::addColumn<QString>("shown");
    QTest::newRow("http") << "http://example.org/a?b=1" << "http://example.org/a?b=1"
                          << "Opening the link: [http://example.org/a?b=1]";
    QTest::newRow("https") << "https://example.org/" << "https://example.org/" << "Opening the link: [https://example.org/]";
    QTest::newRow("file") << "file:///etc/passwd" << "" << "Not opening the link: [file:///etc/passwd]";
    QTest::newRow("ftp") << "ftp://example.org/x" << "" << "Not opening the link: [ftp://example.org/x]";
    QTest::newRow("javascript") << "javascript:alert(1)" << "" << "Not opening the link: [javascript:alert(1)]";
    // The expected text starts with "x/", so QUrl finds no scheme in it and outsideLinks() wants
    // an empty recorder. The empty last column skips the check of the log line.
    QTest::newRow("base64 http") << "x/BaSe64/" + toBase64Text("http://example.org/<p>") << "x/http://example.org/<p>"
                                 << "";
    // The scheme is judged on the decoded text: this row opens as https, while the next one is
    // refused as file although its link shows no scheme before decoding.
    QTest::newRow("base64 decoded") << "BaSe64/" + toBase64Text("https://example.org/d") << "https://example.org/d"
                                    << "Opening the link: [https://example.org/d]";
    QTest::newRow("base64 file") << "BaSe64/" + toBase64Text("file:///etc/shadow") << ""
                                 << "Not opening the link: [file:///etc/shadow]";
}

void TestConsoleLinks::outsideLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    QFETCH(QString, shown);
    // No events are processed before the checks, so the opening and the log line must both be done
    // when handleLink() returns.
    m_view->handleLink(QUrl(link));
    if (opened.isEmpty() || !QUrl(opened).scheme().startsWith("http")) {
        QVERIFY(m_recorder.opened.isEmpty());
    } else {
        // Exactly one entry, so a link opened twice fails as well.
        QCOMPARE(m_recorder.opened.size(), 1);
        QCOMPARE(m_recorder.opened.at(0).toString(), opened);
    }
    if (!shown.isEmpty())
        QVERIFY2(lastLine().startsWith(shown), qPrintable(lastLine()));
    QVERIFY(m_viewer.loaded.isEmpty());
}

void TestConsoleLinks::reportLinkReachesGeneratorAndViewer()
{
    // Enters through the console, not the view, to cover the hand-over between them. The "s-"
    // prefix is dropped, the host part becomes the report kind in lower case, the path without its
    // slashes is the item and also the tab title, and the query is passed on without its "?".
    m_console->handleLink(QUrl("s-REPORT://ip_Entry/10.0.0.7/?zm=10"));
    QCOMPARE(m_reports.items, QStringList{"10.0.0.7"});
    QCOMPARE(m_reports.queries, QStringList{"zm=10"});
    QCOMPARE(m_reports.built, QStringList{"ip_entry"});
    QCOMPARE(m_viewer.tabs, QStringList{"10.0.0.7"});
    QCOMPARE(m_viewer.loaded, QStringList{"http://127.0.0.1/report/ip_entry"});
    QCOMPARE(lastLine(), QStringLiteral("Opening the link: [report://ip_entry/10.0.0.7/?zm=10]"));
    QVERIFY(m_recorder.opened.isEmpty());

    // A report link without an item or query.
    m_view->handleLink(QUrl("s-report://CLIENTS"));
    QCOMPARE(m_reports.built.last(), QStringLiteral("clients"));
    QCOMPARE(m_reports.items.last(), QString());
    QCOMPARE(m_reports.queries.last(), QString());

    // Other internal http links open in the viewer.
    m_view->handleLink(QUrl("s-http://127.0.0.1:2101/page?query=abc"));
    // The link with a query gets a tab title starting with "Rpt:", while the one without a query
    // below uses the whole address as its title.
    QVERIFY(m_viewer.tabs.last().startsWith("Rpt:"));
    QCOMPARE(m_viewer.loaded.last(), QStringLiteral("http://127.0.0.1:2101/page?query=abc"));
    m_view->handleLink(QUrl("s-http://127.0.0.1:2101/x"));
    QCOMPARE(m_viewer.tabs.last(), QStringLiteral("http://127.0.0.1:2101/x"));
}

void TestConsoleLinks::internalLinksWithoutViewerOrWithOtherSchemes()
{
    // The "s-" prefix does not widen the permitted schemes: file is refused here just as it is for
    // an outside link.
    m_view->handleLink(QUrl("s-file:///etc/passwd"));
    QVERIFY(m_viewer.loaded.isEmpty());
    QVERIFY(lastLine().startsWith("Not opening the link: [file:///etc/passwd]"));

    // Without a generator there is no address to load, yet the link is still logged with its
    // prefix removed.
    m_host.reportGenerator = nullptr;
    m_view->handleLink(QUrl("s-report://base_entry/B1/"));
    QVERIFY(m_viewer.loaded.isEmpty());
    QCOMPARE(lastLine(), QStringLiteral("Opening the link: [report://base_entry/B1/]"));

    // The generator is still null from the step above, so neither target exists. The link is now
    // logged with its "s-" prefix, and "<b>" appears percent-encoded as %3Cb%3E.
    m_host.browser = nullptr;
    m_view->handleLink(QUrl("s-report://base_entry/<b>B1/"));
    QVERIFY(m_viewer.loaded.isEmpty());
    QVERIFY(m_reports.built.isEmpty());
    QCOMPARE(lastLine(), QStringLiteral("Opening the link: [s-report://base_entry/%3Cb%3EB1/]"));
    QVERIFY(m_recorder.opened.isEmpty());
}

void TestConsoleLinks::nothingWhileQuitting()
{
    // The view was given a pointer to m_host, so a flag set after setUp() still counts.
    m_host.quitting = true;
    const QString before = m_browser->toPlainText();
    m_view->handleLink(QUrl("http://example.org/"));
    m_view->handleLink(QUrl("s-report://ip_entry/1.2.3.4/"));
    m_view->showLink(QUrl("http://example.org/"));
    QVERIFY(m_recorder.opened.isEmpty());
    QVERIFY(m_reports.built.isEmpty());
    QCOMPARE(m_browser->toPlainText(), before);
    QVERIFY(m_statusBar->currentMessage().isEmpty());
}

void TestConsoleLinks::hoverAndStatus()
{
    m_view->showLink(QUrl("s-report://CLIENTS/?x=1"));
    QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("report://clients/"));
    m_view->showLink(QUrl("S-http://h/p?q"));
    QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("http://h/p"));
    // The display's own signals reach the handlers.
    emit m_browser->highlighted(QUrl("s-report://base_entry/B2/?q=1"));
    QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("report://base_entry/B2/"));
    emit m_browser->anchorClicked(QUrl("https://example.org/clicked"));
    QCOMPARE(m_recorder.opened.size(), 1);
    // The last hover text is still in the bar and would hide whether "quiet" was shown.
    m_statusBar->clearMessage();
    m_console->setStatus("quiet", -1);
    QVERIFY(m_statusBar->currentMessage().isEmpty());
    m_console->setStatus("Starting caster", 3000, true);
    QCOMPARE(m_statusBar->currentMessage(), QStringLiteral("Starting caster"));
}

void TestConsoleLinks::recentEntriesReport()
{
    // The semicolon closes the number, so a search for one line cannot match the start of a longer
    // number.
    for (int i = 0; i < 80; ++i)
        m_console->addEntry(i % 2 ? "C1" : "SYS", "LOG", QStringLiteral("line %1;").arg(i), false, 6, i / 30);
    // The display's filters and threshold do not apply.
    m_view->setDisplayLevel(2);
    const QString report = m_console->recentEntriesReport(-1, QString(), true);
    QVERIFY(report.startsWith("Last <b>50</b> console entries (of 81 present, 81 ever)<br>As of: "
                              "Wed March 03 2021 at 02:05:07 pm (UTC)<br>"));
    QVERIFY(report.endsWith("<br>There were <b>50</b> Console Entries displayed<br>"));
    QTextDocument doc;
    doc.setHtml(report);
    const QString text = doc.toPlainText();
    QVERIFY(!text.contains("line 30;"));
    QVERIFY(text.contains("line 31;") && text.contains("line 79;"));
    // System entries carry their labels in the report.
    QVERIFY(text.contains("\n[LOG]:   line 32;"));
    // Asking for more entries than exist gives all of them.
    QVERIFY(m_console->recentEntriesReport(500, QString(), false).endsWith("There were <b>81</b> Console Entries displayed<br>"));
    QVERIFY(m_console->recentEntriesReport(3, QString(), false).startsWith("<!DOCTYPE"));
}

void TestConsoleLinks::recentEntriesSearch()
{
    for (int i = 0; i < 100; ++i)
        m_console->addEntry("C1", "T", QStringLiteral("filler %1").arg(i), false, 6, 0);
    // The next three entries match once each in the owner, the tag and the text, in different
    // letter case.
    m_console->addEntry("NeEdLe", "x", "a", false, 6, 0);
    m_console->addEntry("C2", "the needle", "b", false, 6, 0);
    m_console->addEntry("C3", "y", "a <b>NEEDLE</b> here", true, 6, 0);
    // These 60 entries push the three matches out of the latest 50, so the search must reach
    // further back than the default report. The total is 100 + 3 + 60 = 163.
    for (int i = 0; i < 60; ++i)
        m_console->addEntry("C1", "T", "more", false, 6, 0);
    const QString report = m_console->recentEntriesReport(-1, "needle", true);
    QVERIFY(report.startsWith("The recent console entries (of 163 present, 163 ever) which match [<b>needle</b>]"));
    QVERIFY(report.endsWith("There were <b>3</b> Console Entries displayed<br>"));
    QTextDocument doc;
    doc.setHtml(report);
    // The tags can only survive into the plain text if the report escaped them.
    QVERIFY(doc.toPlainText().contains("a <b>NEEDLE</b> here"));
    QVERIFY(!doc.toPlainText().contains("filler"));
    // Every match is marked.
    int marked = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A fragment is a run of text in one format, so a marked word stands alone in its
            // fragment. The bold search word in the heading lacks this format and is not counted.
            if (f.background().color() == QColor(Qt::yellow) && f.fontUnderline()) {
                QCOMPARE(it.fragment().text().toLower(), QStringLiteral("needle"));
                ++marked;
            }
        }
    }
    // The tag and the plain text; the owner matched but style 1 shows the tag.
    QCOMPARE(marked, 2);
    // The search word is escaped before it goes into the heading.
    QVERIFY(m_console->recentEntriesReport(-1, "<x>", true).contains("match [<b>&lt;x&gt;</b>]"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsoleLinks)
#include "tst_consolelinks.moc"
