// The log view on real widgets, offscreen: filter decisions, the twelve line
// forms, outside text in lines, the display bands, pause and trim, the filter
// controls with their notes, and the re-display with header, hints and counts.
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "support/consoledoubles.h"
#include "ui/consoleview.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

namespace {

// A Wednesday with milliseconds below 100, which shows the padding in "14:05:07.089". UTC keeps
// the expected stamps independent of the machine's time zone.
const QDateTime kTime(QDate(2021, 3, 3), QTime(14, 5, 7, 89), Qt::UTC);

// Every anchor of a document; a line must never make one out of outside text.
int anchorCount(const QTextDocument *doc)
{
    // Counts text fragments, not links: one link with two character formats would count twice.
    // That does not matter to the caller, which expects zero.
    int anchors = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                ++anchors;
        }
    }
    return anchors;
}

// Returns the first block containing the text, or an invalid block when there is none, so callers
// have to check isValid().
QTextBlock blockHolding(const QTextDocument *doc, const QString &text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().contains(text))
            return b;
    }
    return QTextBlock();
}

// An entry made by hand, without a console. It carries what the filter looks at: owner, tag and
// level.
ConsoleEntry entry(const QString &owner, const QString &tag, int level)
{
    ConsoleEntry e;
    e.owner = owner;
    e.tag = tag;
    e.level = level;
    e.time = kTime;
    e.text = QStringLiteral("t");
    return e;
}

} // namespace

// Exercises ConsoleView together with the line builders of ConsoleLines. Tests put entries into
// m_console, or set fields of the two doubles directly, then ask the view to draw with
// showNewEntries(), refresh() or refreshAll() and examine the text and block formats in m_browser.
// Filter changes log entries themselves, so several tests count entries in the console instead of
// looking at the display.
class TestConsoleView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void filterDecisions_data();
    void filterDecisions();
    void lineForms_data();
    void lineForms();
    void systemEntriesAreBareUnlessLabelled();
    void outsideTextStaysText();
    void bandsHaveTheirBlockFormats_data();
    void bandsHaveTheirBlockFormats();
    void pausingCutsTheDisplay();
    void trimNoteCountsWhatWasCut();
    void emptyRedisplayGivesHints_data();
    void emptyRedisplayGivesHints();
    void headerAndFooterOfARedisplay();
    void longRedisplayRunsInChunksAndIsCancelled();
    void togglesLogANoteEach();
    void sameLevelLogsNothing();
    void systemFilterHintOnlyOnce();
    void filterDescriptionListsFilteredStreams();
    void statusLabelShowsCounts();

private:
    void setUpView();
    // The shown text; HTML folds runs of blanks into one.
    QString displayText() const { return m_browser->toPlainText(); }

    // The two folders take the place of the user's home and the program's data folder, so that a
    // test run leaves the real settings alone.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QScopedPointer<ManualClock> m_clock;
    QScopedPointer<Console> m_console;
    // Holds raw pointers to the console and to the widgets below. Members are destroyed in reverse
    // order, so the widgets would go before the view; cleanup() therefore deletes the view
    // explicitly.
    QScopedPointer<ConsoleView> m_view;
    QScopedPointer<QTextBrowser> m_browser;
    QScopedPointer<QStatusBar> m_statusBar;
    QScopedPointer<QToolButton> m_pause;
    QScopedPointer<QPlainTextEdit> m_clients;
    QScopedPointer<QPlainTextEdit> m_streams;
    QScopedPointer<QLabel> m_label;
    // Tests write to the doubles directly. The view has their addresses from setUpView(), so a
    // change shows at its next query.
    FakeStreams m_table;
    FakeHost m_host;
};

void TestConsoleView::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // The variables are set before DataFolder and AppSettings are first used here, so that paths
    // taken from them point into the temporary folder.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
}

void TestConsoleView::init()
{
    // The clock starts at kTime, which is where the 14:05:07 in the expected notes comes from.
    m_clock.reset(new ManualClock(kTime));
    Clock::setInstance(m_clock.data());
    // The doubles are reset by assignment, which keeps their addresses; no stream, ban or request
    // count carries over from the test before.
    m_table = FakeStreams();
    m_host = FakeHost();
    setUpView();
}

void TestConsoleView::setUpView()
{
    // The old view has to go before the console and the widgets it points to are replaced.
    m_view.reset();
    m_console.reset(new Console);
    m_browser.reset(new QTextBrowser);
    m_statusBar.reset(new QStatusBar);
    m_pause.reset(new QToolButton);
    m_clients.reset(new QPlainTextEdit);
    m_streams.reset(new QPlainTextEdit);
    m_label.reset(new QLabel);
    m_view.reset(new ConsoleView(m_console.data()));
    // The last argument is the display level to start with. sameLevelLogsNothing() relies on it
    // being 10.
    m_view->setUp(&m_host, &m_table, m_browser.data(), m_statusBar.data(), m_pause.data(), m_clients.data(),
                  m_streams.data(), m_label.data(), 10);
}

void TestConsoleView::cleanup()
{
    // View, console and clock pointer are released in this order. The widgets stay until the next
    // setUpView() replaces them, and the clock object until the next init().
    m_view.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

void TestConsoleView::filterDecisions_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("hidden"); // type switch turned off
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("shown");

    // An entry is shown when its level does not exceed the threshold. These rows have filtering
    // switched off, so the threshold applies regardless of that switch.
    QTest::newRow("threshold 2 shows level 2") << 2 << "SYS" << "" << 2 << "" << false << true;
    QTest::newRow("threshold 2 hides level 3") << 2 << "SYS" << "" << 3 << "" << false << false;
    QTest::newRow("threshold 2 hides level 6") << 2 << "C17" << "" << 6 << "" << false << false;
    QTest::newRow("threshold 6 shows level 6") << 6 << "C17" << "" << 6 << "" << false << true;
    QTest::newRow("clients hidden, active") << 10 << "C17" << "" << 4 << "clients" << true << false;
    // With filtering inactive a type that is turned off is shown all the same.
    QTest::newRow("clients hidden, not active") << 10 << "C17" << "" << 4 << "clients" << false << true;
    // SYS and SVR2 begin with S like the serial owners, but must not be taken for them; S005 is
    // one.
    QTest::newRow("serial hidden, SYS passes") << 10 << "SYS" << "" << 4 << "serial" << true << true;
    QTest::newRow("serial hidden, SVR2 passes") << 10 << "SVR2" << "" << 4 << "serial" << true << true;
    QTest::newRow("serial hidden, S005 fails") << 10 << "S005" << "" << 4 << "serial" << true << false;
    QTest::newRow("relay hidden") << 10 << "R3" << "" << 4 << "relay" << true << false;
    QTest::newRow("relay hidden, client passes") << 10 << "C3" << "" << 4 << "relay" << true << true;
    QTest::newRow("pushed-in hidden") << 10 << "I2" << "" << 4 << "pushedIn" << true << false;
    QTest::newRow("pushed-out hidden") << 10 << "O1" << "" << 4 << "pushedOut" << true << false;
    QTest::newRow("NEAR hidden") << 10 << "N1" << "" << 4 << "near" << true << false;
    QTest::newRow("web commands hidden") << 10 << "cmd4" << "" << 4 << "webApi" << true << false;
    QTest::newRow("system hidden, SYS") << 10 << "SYS" << "" << 4 << "system" << true << false;
    QTest::newRow("system hidden, DOCS") << 10 << "DOCS" << "" << 4 << "system" << true << false;
    // DOCS counts as a system owner and LOGX does not.
    QTest::newRow("system hidden, LOGX passes") << 10 << "LOGX" << "" << 4 << "system" << true << true;
    QTest::newRow("system hidden, client passes") << 10 << "C1" << "" << 4 << "system" << true << true;
    QTest::newRow("stream B filtered, active") << 10 << "R1" << "B" << 4 << "" << true << false;
    // The stream filters depend on the active switch in the same way as the type switches.
    QTest::newRow("stream B filtered, not active") << 10 << "R1" << "B" << 4 << "" << false << true;
    QTest::newRow("stream A not filtered") << 10 << "R1" << "A" << 4 << "" << true << true;
    // A tag the stream table does not know counts as not filtered.
    QTest::newRow("unlisted tag") << 10 << "R1" << "Z" << 4 << "" << true << true;
}

void TestConsoleView::filterDecisions()
{
    QFETCH(int, threshold);
    QFETCH(QString, owner);
    QFETCH(QString, tag);
    QFETCH(int, level);
    QFETCH(QString, hidden);
    QFETCH(bool, active);
    QFETCH(bool, shown);
    // Each pair is a stream name and whether it is filtered, so B is the one held back.
    m_table.streams = {{"A", false}, {"B", true}};
    ConsoleFilters f;
    f.threshold = threshold;
    f.active = active;
    // Leads from the name in the data row to the switch in f. A name not listed here would give a
    // null pointer, so a new row needs a matching key.
    const QHash<QString, bool *> flags{{"clients", &f.clients},     {"relay", &f.relay},
                                       {"serial", &f.serial},       {"pushedIn", &f.pushedIn},
                                       {"pushedOut", &f.pushedOut}, {"system", &f.system},
                                       {"near", &f.nearStreams},    {"webApi", &f.webApi}};
    if (!hidden.isEmpty())
        *flags.value(hidden) = false;
    m_view->setFilters(f);
    // isDisplayable() judges a single entry without drawing it, so nothing has to be added to the
    // console.
    QCOMPARE(m_view->isDisplayable(entry(owner, tag, level)), shown);
}

void TestConsoleView::lineForms_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    // Begins with the bracket that closes the last field, so each form ends its last label without
    // one. In HTML a tab and two hard blanks precede the text; the plain form has two blanks.
    const QString tail = QStringLiteral("]:\t&nbsp;&nbsp;hi");
    // The full form: number, time, owner and tag. The number is padded to five digits, so 42 gives
    // #00042.
    auto numbered = [&](const QString &when) {
        return "<br>#00042 [<font color=green><b>" + when + "</b></font>]:[<font color=blue><b>C17</b></font>]:"
               "[<font color=DodgerBlue><b>MP1</b></font>" + tail;
    };
    // The short form has neither number nor owner, just the time and the tag.
    auto timed = [&](const QString &when) {
        return "<br>[<font color=green><b>" + when + "</b></font>]:[<font color=DodgerBlue><b>MP1</b></font>" + tail;
    };
    QTest::newRow("0") << 0 << "<br>[<font color=blue><b>C17</b></font>" + tail << "[C17]:  hi";
    // With a single label the tag takes the owner's colour, blue, instead of the DodgerBlue it has
    // beside the owner.
    QTest::newRow("1") << 1 << "<br>[<font color=blue><b>MP1</b></font>" + tail << "[MP1]:  hi";
    QTest::newRow("2") << 2
                       << "<br>[<font color=blue><b>C17</b></font>]:[<font color=DodgerBlue><b>MP1</b></font>" + tail
                       << "[C17][MP1]:  hi";
    QTest::newRow("3") << 3
                       << "<br>[<font color=green><b>Wed 14:05:07</b></font>]:[<font color=blue><b>C17</b></font>]:"
                          "[<font color=DodgerBlue><b>MP1</b></font>" + tail
                       << "[Wed 14:05:07][C17][MP1]:  hi";
    QTest::newRow("4") << 4 << numbered("Wed 14:05:07") << "#00042 [Wed 14:05:07][C17][MP1]:  hi";
    // The same form as style 4, with milliseconds added to the time.
    QTest::newRow("5") << 5 << numbered("Wed 14:05:07.089") << "#00042 [Wed 14:05:07.089][C17][MP1]:  hi";
    QTest::newRow("6") << 6 << timed("Mar 03 Wed 14:05:07") << "[Mar 03 Wed 14:05:07][MP1]:  hi";
    QTest::newRow("7") << 7 << timed("03 Mar Wed 14:05:07") << "[03 Mar Wed 14:05:07][MP1]:  hi";
    // From here on the two forms differ in content: the HTML line names owner and tag, the plain
    // line just the tag.
    QTest::newRow("8") << 8 << numbered("Mar 03 Wed 14:05:07") << "#00042 [Mar 03 Wed 14:05:07][MP1]:  hi";
    QTest::newRow("9") << 9 << numbered("03 Mar Wed 14:05:07") << "#00042 [03 Mar Wed 14:05:07][MP1]:  hi";
    QTest::newRow("10") << 10 << numbered("Wed 03-03-2021 14:05:07") << "#00042 [Wed 03-03-2021 14:05:07][MP1]:  hi";
    QTest::newRow("11") << 11 << numbered("2021-03-03 Wed 14:05:07") << "#00042 [2021-03-03 Wed 14:05:07][MP1]:  hi";
}

void TestConsoleView::lineForms()
{
    QFETCH(int, style);
    QFETCH(QString, html);
    QFETCH(QString, plain);
    // The last argument asks for labels on system entries. It makes no difference to C17, which is
    // labelled anyway.
    QCOMPARE(ConsoleLines::htmlLine(42, "C17", "MP1", kTime, "hi", style, false), html);
    QCOMPARE(ConsoleLines::plainLine(42, "C17", "MP1", kTime, "hi", style), plain);
    // An empty tag shows the owner; a "%1" in the text stays as it is.
    QVERIFY(ConsoleLines::plainLine(42, "C17", "", kTime, "%1 %2", style).endsWith("]:  %1 %2"));
    // A second look at the empty tag, with other text: no tag from an earlier call may turn up.
    QVERIFY(!ConsoleLines::plainLine(42, "C17", "", kTime, "x", style).contains("MP1"));
}

void TestConsoleView::systemEntriesAreBareUnlessLabelled()
{
    // Neither number, time nor tag is shown for SYS, although style 4 would give all of them. SVR
    // is treated the same way, GUI is not.
    QCOMPARE(ConsoleLines::htmlLine(42, "SYS", "LOG", kTime, "up", 4, false), QStringLiteral("<br>up"));
    QCOMPARE(ConsoleLines::htmlLine(42, "SVR", "", kTime, "up", 0, false), QStringLiteral("<br>up"));
    QCOMPARE(ConsoleLines::htmlLine(42, "GUI", "", kTime, "up", 0, false),
             QStringLiteral("<br>[<font color=blue><b>GUI</b></font>]:\t&nbsp;&nbsp;up"));
    // With the flag set, the system entry gets the header that its style asks for.
    QVERIFY(ConsoleLines::htmlLine(42, "SYS", "LOG", kTime, "up", 4, true).startsWith("<br>#00042 ["));
    // Without a buffer the lines go to the end of the display.
    m_view->formatHtmlLine(nullptr, 7, "SYS", "", kTime, "<i>sys</i>", 0, true);
    m_view->formatPlainLine(nullptr, 8, "C1", "", kTime, "<i>plain</i>", 0);
    // The HTML line shows three blanks, one from the folded tab and two hard ones, and its markup
    // is gone. The plain line keeps its two blanks and shows its tags as text.
    QCOMPARE(displayText(), QStringLiteral("\n[SYS]:   sys\n[C1]:  <i>plain</i>"));
}

void TestConsoleView::outsideTextStaysText()
{
    // The fourth argument tells whether the text is plain. This text is markup and may be
    // rendered, but the tag beside it must be escaped all the same.
    m_console->addEntry("C1", "<img src=x>", "html <b>bold</b>", false, 4, 0);
    // Entered as plain, so the link must appear letter by letter and not become an anchor.
    m_console->addEntry("C1", "MP", "<a href=\"file:///etc/passwd\">open</a>", true, 4, 0);
    // The owner comes from outside as well and needs the same treatment as the tag.
    m_console->addEntry("<i>C2</i>", "", "after", false, 4, 0);
    m_view->showNewEntries();
    const QTextDocument *doc = m_browser->document();
    QCOMPARE(anchorCount(doc), 0);
    // A real image would be written out as "<img", whereas text that merely reads so is written
    // with "&lt;".
    QVERIFY(!doc->toHtml().contains("<img"));
    const QString text = displayText();
    QVERIFY(text.contains("[<img src=x>]:"));
    QVERIFY(text.contains("[MP]: <a href=\"file:///etc/passwd\">open</a>"));
    QVERIFY(text.contains("[<i>C2</i>]:"));
    // The plain entry starts a line of its own.
    QVERIFY(text.contains("\n[MP]: <a"));
}

void TestConsoleView::bandsHaveTheirBlockFormats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("colour");  // invalid for a gradient
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QVector<int>>("margins"); // top, bottom, left, right
    const int left = int(Qt::AlignLeft);
    const int centre = int(Qt::AlignHCenter);
    QTest::newRow("0") << 0 << QColor(Qt::transparent) << left << QVector<int>{0, 2, 0, 0};
    QTest::newRow("1") << 1 << QColor(Qt::lightGray) << centre << QVector<int>{4, 4, 0, 0};
    QTest::newRow("2") << 2 << QColor(Qt::yellow) << centre << QVector<int>{2, 2, 0, 0};
    // The invalid colour tells the test to expect a gradient instead of a plain background.
    QTest::newRow("3") << 3 << QColor() << left << QVector<int>{2, 2, 10, 10};
    QTest::newRow("4") << 4 << QColor(Qt::green) << left << QVector<int>{4, 4, 2, 2};
    QTest::newRow("5") << 5 << QColor(Qt::cyan) << left << QVector<int>{4, 4, 2, 2};
    QTest::newRow("6") << 6 << QColor() << left << QVector<int>{4, 4, 4, 4};
    // Alignment 0 means that the block must not set the property at all, which is not the same as
    // being left-aligned.
    QTest::newRow("7") << 7 << QColor(100, 100, 100, 40) << 0 << QVector<int>{0, 2, 0, 0};
    QTest::newRow("8") << 8 << QColor(50, 80, 150, 40) << 0 << QVector<int>{0, 4, 6, 6};
    QTest::newRow("9") << 9 << QColor(255, 160, 122, 80) << left << QVector<int>{2, 0, 0, 0};
    QTest::newRow("10") << 10 << QColor(Qt::gray) << left << QVector<int>{2, 0, 0, 0};
    QTest::newRow("11") << 11 << QColor(255, 160, 122, 60) << left << QVector<int>{4, 0, 0, 0};
    // An unknown type falls back to the format of type 0.
    QTest::newRow("other") << 42 << QColor(Qt::transparent) << left << QVector<int>{0, 2, 0, 0};
}

void TestConsoleView::bandsHaveTheirBlockFormats()
{
    QFETCH(int, type);
    QFETCH(QColor, colour);
    QFETCH(int, alignment);
    QFETCH(QVector<int>, margins);
    // Neighbours of another band on both sides: the band is a block of its own.
    m_console->addEntry("C1", "", "before", false, 4, type == 1 ? 2 : 1);
    // Two entries in a row with the same band, to see whether they share one block.
    m_console->addEntry("C1", "", "banded one", false, 4, type);
    m_console->addEntry("C1", "", "banded two", false, 4, type);
    // The neighbours use band 1, or band 2 when band 1 itself is tested, so they differ from the
    // band in between.
    m_console->addEntry("C1", "", "after", false, 4, type == 1 ? 2 : 1);
    m_view->showNewEntries();
    const QTextBlock block = blockHolding(m_browser->document(), "banded one");
    QVERIFY(block.isValid());
    // Entries of one band are joined into a single block; a change of band starts a new one.
    QVERIFY(block.text().contains("banded two"));
    QVERIFY(!block.text().contains("before") && !block.text().contains("after"));
    const QTextBlockFormat f = block.blockFormat();
    if (colour.isValid()) {
        QCOMPARE(f.background().color(), colour);
    } else {
        QCOMPARE(f.background().style(), Qt::LinearGradientPattern);
        // Object mode makes the gradient stretch over the block, whatever its size.
        QCOMPARE(f.background().gradient()->coordinateMode(), QGradient::ObjectMode);
    }
    if (alignment)
        QCOMPARE(int(f.alignment() & Qt::AlignHorizontal_Mask), alignment);
    else
        QVERIFY(!f.hasProperty(QTextFormat::BlockAlignment));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QVector<int>{int(f.topMargin()), int(f.bottomMargin()), int(f.leftMargin()), int(f.rightMargin())}),
             margins);
}

void TestConsoleView::pausingCutsTheDisplay()
{
    QTextCursor cursor(m_browser->document());
    // An empty document already has one block, so 2999 insertions make 3000.
    for (int i = 0; i < 2999; ++i)
        cursor.insertBlock();
    QCOMPARE(m_view->blockCount(), 3000);
    m_view->setPaused(true);
    // Pausing cuts the display to 1666 blocks, the same number that trimNoteCountsWhatWasCut()
    // arrives at before its note is added.
    QCOMPARE(m_view->blockCount(), 1666);
    QVERIFY(m_view->isPaused());
    QVERIFY(!m_pause->icon().isNull());
    // New entries do not move the view while paused; the block limit is back.
    QCOMPARE(m_browser->document()->maximumBlockCount(), 5000);
    // Resuming logs a message that is on the display at once, without a call to showNewEntries().
    m_view->togglePause();
    QVERIFY(!m_view->isPaused());
    QVERIFY(displayText().contains("Console log auto-scrolling has been Restarted."));
}

void TestConsoleView::trimNoteCountsWhatWasCut()
{
    QTextCursor cursor(m_browser->document());
    // Together with the block an empty document starts with, this makes the 2,000 reported as B in
    // the note.
    for (int i = 0; i < 1999; ++i)
        cursor.insertBlock();
    m_console->addEntry("C1", "", "x", false, 4, 0);
    // The call does two things: it cuts the display, and it returns the note that it also appends
    // there.
    const QString note = m_view->entriesRemoved(15001);
    // The figures are those before the cut: one entry and 2,000 blocks. Removing 334 of them
    // leaves 1,666.
    QCOMPARE(note, QStringLiteral("<p>Removed the 15,001 oldest log entries at 14:05:07 (E:1 / B:2,000 / CB:1 / SB:1)"
                                  " and 334 blocks...</p>"));
    // The 1,666 blocks left over plus the paragraph of the note itself.
    QCOMPARE(m_view->blockCount(), 1667);
    QVERIFY(displayText().endsWith("Removed the 15,001 oldest log entries at 14:05:07 (E:1 / B:2,000 / CB:1 / SB:1)"
                                   " and 334 blocks..."));
    // Clears the display without a note. One empty block remains and there is nothing to cut, so
    // the next note leaves out the part about blocks. E stays 1, because the entries themselves
    // are kept.
    m_view->clearDisplay(false);
    QCOMPARE(m_view->entriesRemoved(5),
             QStringLiteral("<p>Removed the 5 oldest log entries at 14:05:07 (E:1 / B:1 / CB:1 / SB:1)...</p>"));
}

void TestConsoleView::emptyRedisplayGivesHints_data()
{
    QTest::addColumn<int>("entries");
    QTest::newRow("few, no counts") << 10;
    // The summary of counts appears above 250 entries, so one row lies below that and one above.
    QTest::newRow("over 250, counts") << 300;
}

void TestConsoleView::emptyRedisplayGivesHints()
{
    QFETCH(int, entries);
    // Every third entry, starting with the first, is a system one: of 10 entries that is 4 system
    // and 6 client, of 300 it is 100 and 200.
    for (int i = 0; i < entries; ++i)
        m_console->addEntry(i % 3 ? "C7" : "SYS", "", "e", false, 4, 0);
    ConsoleFilters hideAll;
    // These two types cover all the entries added above, so nothing is left to show and the hints
    // have to appear.
    hideAll.clients = hideAll.system = false;
    hideAll.active = true;
    m_view->setFilters(hideAll);
    m_view->refreshAll(false);
    // A display this small is finished within the call, so the text can be read straight away.
    QVERIFY(!m_view->isRedisplaying());
    const QString text = displayText();
    QVERIFY(text.contains("Some Hints on controlling the log display."));
    QVERIFY(text.contains("Hint: You have set your console filters such that nothing is being displayed"));
    QVERIFY(text.contains("Reset All Log Filters"));
    QVERIFY(text.contains("Log Threshold menu setting."));
    QVERIFY(text.contains(QStringLiteral("NONE of the %1 entries is being displayed now.").arg(entries)));
    QVERIFY(text.contains("settings to see pEntries->"));
    // (entries + 2) / 3 rounds up, which counts the indexes divisible by three: for 10 entries 12
    // / 3 = 4, namely 0, 3, 6 and 9.
    const QString counts = QStringLiteral("There are %1 Log Entries as follows: Clients %2 Relay 0 Serial 0 "
                                          "PUSHed 0 PushedOut 0 NEAR Streams 0 WebAPI Cmds 0 Sys/Svr %3")
                               .arg(entries)
                               .arg(entries - (entries + 2) / 3)
                               .arg((entries + 2) / 3);
    // The text is expected for 300 entries and must be absent for 10.
    QCOMPARE(text.contains(counts), entries > 250);
}

void TestConsoleView::headerAndFooterOfARedisplay()
{
    m_table.streams = {{"A", false}};
    for (int i = 0; i < 150; ++i)
        m_console->addEntry("C1", "A", QStringLiteral("entry %1").arg(i), false, 4, 0);
    // Shows the tail of the log between header and footer: of 150 entries the last 100, which are
    // numbers 50 to 149.
    m_view->refresh(true);
    QString text = displayText();
    // From the hundredth displayable entry before the end.
    QVERIFY(text.contains("PARTIAL-Display of 100 of the 150 prior console entries using the current filter levels..."));
    QVERIFY(!text.contains("entry 49\n") && !text.contains("entry 49" + QString(QChar::LineSeparator)));
    QVERIFY(text.contains("entry 50"));
    QVERIFY(text.contains("Current Filter Settings will display entries with: "));
    QVERIFY(text.contains("Showing the Types:    No Type filtering Used"));
    QVERIFY(text.contains("===== ===== ===== Displayed 100 of the 150 console entries"));
    // Shows everything, and the false leaves the footer out.
    m_view->refreshAll(false);
    text = displayText();
    QVERIFY(!text.contains("PARTIAL"));
    QVERIFY(text.contains("entry 0"));
    QVERIFY(!text.contains("Displayed"));
    // Later entries continue below the re-displayed ones, once.
    m_console->addEntry("C1", "A", "newest", false, 4, 0);
    m_view->showNewEntries();
    // The re-display must note how far it got. Otherwise showNewEntries() would draw old entries a
    // second time or leave out the new one.
    QCOMPARE(displayText().count("newest"), 1);
    QCOMPARE(displayText().count("entry 149"), 1);
}

void TestConsoleView::longRedisplayRunsInChunksAndIsCancelled()
{
    // The band changes every 700 entries, from 0 up to 7 at entry 4900, so the run also has to
    // handle changes of block format.
    for (int i = 0; i < 5000; ++i)
        m_console->addEntry("C1", "", QStringLiteral("n%1").arg(i), false, 4, i / 700);
    QSignalSpy finished(m_view.data(), &ConsoleView::redisplayFinished);
    m_view->refreshAll(true);
    // The call has returned, but the work goes on in pieces from the event loop. Nothing more is
    // drawn until the test lets that loop run.
    QVERIFY(m_view->isRedisplaying());
    // Updates wait while it runs.
    m_console->addEntry("C1", "", "arrived meanwhile", false, 4, 0);
    // Draws nothing during a re-display. The entry is not lost: the run started below takes it in,
    // which makes 5,001.
    m_view->showNewEntries();
    QVERIFY(!displayText().contains("arrived meanwhile"));
    // A newer re-display replaces it: one footer only.
    m_view->refreshAll(true);
    // Waiting runs the event loop, and with it the pieces of the re-display, for ten seconds at
    // most.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    // Gives a left-over piece of the replaced run the chance to report; a second signal would show
    // that it had not been stopped.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    const QString text = displayText();
    QCOMPARE(text.count("===== ===== ===== Displayed 5,001 of the 5,001"), 1);
    // One occurrence shows that nothing drawn by the replaced run is still there.
    QCOMPARE(text.count("n4999"), 1);
    QCOMPARE(text.count("arrived meanwhile"), 1);
    QCOMPARE(m_console->entryCount(), 5001);

    m_view->refreshAll(true);
    QVERIFY(m_view->isRedisplaying());
    // Clearing has to stop the run as well, or its next piece would write into the emptied
    // display.
    m_view->clearDisplay(true);
    QVERIFY(!m_view->isRedisplaying());
    // The event loop runs again, so that a piece still waiting would be noticed by its footer.
    QTest::qWait(50);
    QVERIFY(!displayText().contains("Displayed"));
    // Clearing removes no entries; it adds its note.
    QCOMPARE(m_console->entryCount(), 5002);
}

void TestConsoleView::togglesLogANoteEach()
{
    // Later checks are relative to this count, so they hold even if setting up the view logs
    // something.
    const int before = m_console->entryCount();
    m_view->toggleNearFilter();
    QVERIFY(!m_view->showsNear());
    // Turning a type off also switches filtering on, without which the switch would have no
    // effect.
    QVERIFY(m_view->isFilteringActive());
    m_view->toggleNearFilter();
    QVERIFY(m_view->showsNear());
    const QVector<ConsoleEntry> all = m_console->snapshot();
    QCOMPARE(all.size(), before + 2);
    QCOMPARE(all.at(before).text,
             QStringLiteral("<br><font color=green><b>Filter change</b></font>, Will <b>NOT</b> show any "
                            "<u>NEAR Stream</u></b> connections events in the log."));
    QCOMPARE(all.at(before + 1).text,
             QStringLiteral("<br><font color=green><b>Filter change</b></font>, Will show <u>NEAR Stream</u></b> "
                            "connections events in the log."));
    // Looks just at the entries added by the two toggles. Type 0 means they are shown without a
    // coloured band.
    for (const ConsoleEntry &e : all.mid(before))
        QVERIFY(e.level == 6 && e.owner == "LOG" && e.tag == "LOG" && e.type == 0);
    // Labels do not touch filtering.
    ConsoleFilters plain;
    // Starts again from default filters, so that an active flag set by the toggles above cannot
    // carry over into the last check.
    m_view->setFilters(plain);
    m_view->toggleSystemLabels();
    QVERIFY(m_view->filters().systemLabels);
    QVERIFY(!m_view->isFilteringActive());
}

void TestConsoleView::sameLevelLogsNothing()
{
    const int before = m_console->entryCount();
    // 10 is the level setUpView() starts with, so this is no change and must not log anything.
    m_view->setDisplayLevel(10);
    QCOMPARE(m_console->entryCount(), before);
    m_view->setDisplayLevel(4);
    QCOMPARE(m_console->entryCount(), before + 1);
    // The level is described in words, so the note can be read without knowing the numbers.
    QCOMPARE(m_console->snapshot().constLast().text,
             QStringLiteral("The console display level has been set to: <b>Show Major <i>and</i> Moderate Events, "
                            "but no minor details </b>"));
    QCOMPARE(m_view->logThreshold(), 4);
}

void TestConsoleView::systemFilterHintOnlyOnce()
{
    m_view->toggleSystemFilter(); // off: note and three hints
    // One note on the change plus three hints. The count is absolute and therefore also requires
    // the console to be empty after set-up.
    QCOMPARE(m_console->entryCount(), 4);
    m_view->toggleSystemFilter(); // on
    // The test does not advance the clock, so the hints still count as recent and are left out.
    // Switching on and off again adds one note each: 4 + 2 = 6.
    m_view->toggleSystemFilter(); // off again, hint logged recently
    QCOMPARE(m_console->entryCount(), 6);
}

void TestConsoleView::filterDescriptionListsFilteredStreams()
{
    // The names are out of order to show the sorting, and one contains markup to show the
    // escaping.
    m_table.streams = {{"C", false}, {"B", true}, {"A", false}, {"<b>X", false}};
    const QString text = m_view->filterSettingsText(0);
    QVERIFY(text.contains("These streams <u>are</u> filtered: &nbsp;&nbsp; <font color=darkgreen><b>B</b></font>, "));
    // "<" sorts before the letters, so the escaped name leads the list, followed by A and C.
    QVERIFY(text.contains("These streams <u>are <b>NOT</b></u> filtered:  &nbsp;&nbsp; <font color=darkgreen><b>"
                          "&lt;b&gt;X, A, C</b></font>, "));
    // All eight types are listed, since the default filters turn none of them off.
    QVERIFY(text.contains("<font color=darkgreen><b>System-Server, Client Connections, Relay Connections, Serial "
                          "Connections, Pushed Connections, Pushed-out Connections, NEAR Stream Connections, Web API "
                          "Connections</b></font>"));
    // Composing the text must leave the stream's flag in the table untouched.
    QVERIFY(m_table.streams.at(1).second);
    // The filtered stream alone makes filtering count as active; no type is turned off at this
    // point.
    QVERIFY(m_view->isFilteringActive());
    m_view->clearStreamFilters();
    // The flags are cleared in the table itself, and with no type turned off either, filtering
    // counts as inactive again.
    QVERIFY(!m_view->anyStreamFiltered());
    QCOMPARE(m_view->typeFilterText(), QStringLiteral("No Type filtering Used"));
    QVERIFY(!m_view->isFilteringActive());
    ConsoleFilters onlyClients;
    onlyClients.system = onlyClients.relay = onlyClients.serial = onlyClients.pushedIn = false;
    onlyClients.pushedOut = onlyClients.nearStreams = onlyClients.webApi = false;
    m_view->setFilters(onlyClients);
    // A single remaining type is marked with ONLY instead of being given as a list of one.
    QCOMPARE(m_view->typeFilterText(), QStringLiteral("Client Connections - ONLY"));
}

void TestConsoleView::statusLabelShowsCounts()
{
    m_table.requests = 12;
    m_host.bans = 3;
    m_host.refused = 44;
    m_console->addEntry("C1", "", "x", false, 4, 0);
    // Drawing new entries also refreshes the label, so the numbers set in the doubles appear
    // without a further call.
    m_view->showNewEntries();
    QCOMPARE(m_label->text(), QStringLiteral("Tables: 12, Banned Connections: 3/44"));
}

#include "common/testmain.h"
// The test class is declared in this .cpp, so the .moc file has to be included here for its
// signals and slots code to be built.
VESK_TEST_MAIN(TestConsoleView)
#include "tst_console.moc"
