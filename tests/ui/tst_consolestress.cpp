// Worker threads append entries while the GUI thread re-displays, clears,
// renders and builds the recent-entries report: nothing crashes, nothing is
// lost, and every read works on a consistent copy.
#include "foundation/console.h"
#include "support/consoledoubles.h"
#include "ui/consoleview.h"

#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

// Sets four writer threads against a view that keeps working on the test's own thread, with one
// Console shared by all. The workers only append entries, and everything that touches a widget
// stays on the test thread. Once they are joined, a last re-display settles and the newest entry
// and the numbering are checked.
class TestConsoleStress : public QObject
{
    Q_OBJECT

private slots:
    void appendsWhileRedisplaying();
};

void TestConsoleStress::appendsWhileRedisplaying()
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 10000;
    Console console;
    QTextBrowser display;
    QPlainTextEdit clients, streams;
    FakeStreams table;
    table.streams = {{"B", true}};
    FakeHost host;
    ConsoleView view(&console);
    view.setUp(&host, &table, &display, nullptr, nullptr, &clients, &streams, nullptr, 10);

    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread index is captured by value because the loop changes it, while console and
        // running are shared by reference and must outlive the join.
        workers.emplace_back([&console, &running, t] {
            for (int i = 0; i < kPerThread; ++i)
                console.addEntry(QStringLiteral("C%1").arg(t), i % 7 ? QStringLiteral("A") : QStringLiteral("B"),
                                 QStringLiteral("worker %1 entry %2").arg(t).arg(i), i % 5 == 0, 2 + 2 * (i % 3),
                                 i % 12);
            --running;
        });
    }
    int last = 0;
    int round = 0;
    while (running.load() > 0) {
        const int now = console.entryCount();
        // The count may never fall, not even after clearDisplay().
        QVERIFY(now >= last);
        last = now;
        switch (round++ % 5) {
        case 0: view.refreshAll(true); break;
        case 1: view.clearDisplay(false); break;
        case 2: QVERIFY(view.recentEntriesReport(200, QStringLiteral("entry 1"), true).contains("Console Entries displayed")); break;
        case 3: view.toggleClientFilter(); break;
        case 4: view.refresh(false); break;
        }
        // Work queued for this thread runs only here, and the time limit brings the loop back to
        // its checks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (std::thread &w : workers)
        w.join();
    // At least 40,000, not exactly, since the console may also hold entries that no worker wrote.
    QVERIFY(console.entryCount() >= kThreads * kPerThread);
    QVERIFY(console.entryCount() >= last);

    // Everything settles: the last re-display completes and shows the newest.
    QSignalSpy finished(&view, &ConsoleView::redisplayFinished);
    // Default filters undo whatever the client toggling above left behind.
    ConsoleFilters all;
    view.setFilters(all);
    view.refreshAll(false);
    // wait() needs a new signal, so it would time out if the re-display had already finished.
    if (view.isRedisplaying())
        QVERIFY(finished.wait(30000));
    QCoreApplication::processEvents();
    QVERIFY(!view.isRedisplaying());
    // The display keeps the newest blocks: the newest entry is among them.
    const QVector<ConsoleEntry> entries = console.snapshot();
    auto newest = std::find_if(entries.crbegin(), entries.crend(),
                               [](const ConsoleEntry &e) { return e.owner.startsWith(QLatin1Char('C')); });
    QVERIFY(newest != entries.crend());
    QVERIFY(display.toPlainText().contains(newest->text));
    // Steps of exactly one rule out both lost and doubled numbers.
    for (int i = 1; i < entries.size(); ++i)
        QCOMPARE(entries.at(i).number, entries.at(i - 1).number + 1);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsoleStress)
#include "tst_consolestress.moc"
