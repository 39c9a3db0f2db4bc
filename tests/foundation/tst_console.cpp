// The console's entry store and files on a temporary data folder: numbering,
// trimming, the CSV transcript, failed saves, the queued display update and
// appends from several threads while the GUI thread trims, saves and counts.
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/consoledisplay.h"
#include "foundation/consolestore.h"
#include "foundation/datafolder.h"

#include "common/testkit.h"
#include <QtTest>

#include <thread>

namespace {

// A display that only counts what the console asks of it.
class CountingDisplay : public ConsoleDisplay
{
public:
    void showNewEntries() override
    {
        ++shown;
        // Once false it stays false, so a single call from another thread is still seen at the end
        // of the test.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    }
    // The returned HTML is the console's to use: trimsToSeventyPercent() finds it again in the
    // weekly log.
    QString entriesRemoved(qint64 removed) override
    {
        lastRemoved = removed;
        return QStringLiteral("<p>Removed the %1 oldest log entries...</p>").arg(removed);
    }
    void showNote(const QString &html) override { notes << html; }
    void copyText(const QString &text) override { copied = text; }
    int blockCount() const override { return 7; }
    qint64 characterCount() const override { return 100; }
    qint64 summaryCharacterCount() const override { return 50; }

    int shown = 0;
    bool onGuiThread = true;
    // -1 until the console reports a trim; a real trim can't give it.
    qint64 lastRemoved = -1;
    QStringList notes;
    QString copied;
};

} // namespace

// Each test makes its own Console, mostly with a TheServer bound by setUp(), which supplies the
// addresses in the file headings and the weekly log. The server is declared after the console and
// so goes first. Log folder, clock and memory setting are put back before each test, which makes
// file names, time stamps and capacities predictable.
class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numbersEntriesInOrder();
    void trimsToSeventyPercent_data();
    void trimsToSeventyPercent();
    void csvLinesKeepEveryFieldOnOneLine();
    void savesEachEntryOnce();
    void failedSaveKeepsEntriesForRetry();
    void outlivesItsServer();
    void queuesOneUpdateThatTrimsWithoutDisplay();
    void findsRecentEntries();
    void suspendDropsEntries();
    void copiesRecentEntriesToClipboard();
    void sizesAndWorkerEntries();
    void appendsFromFourThreadsWhileTrimmingAndSaving();
    void packsRoverLinesAndReadsThemBack();

private:
    QString logs() const { return DataFolder::filePath(QStringLiteral("VESKlogs/")); }
    void fill(Console &c, int n, const QString &owner = QStringLiteral("SYS"));

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QScopedPointer<ManualClock> m_clock;
};

void TestConsole::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // Set before AppSettings is first asked for, so that paths taken from these variables stay
    // inside the temporary folder.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
}

void TestConsole::init()
{
    QDir(logs()).removeRecursively();
    // failedSaveKeepsEntriesForRetry() puts a plain file where the folder belongs. If that test
    // stops halfway the file remains, and mkpath() would fail for every later test.
    QFile::remove(DataFolder::filePath(QStringLiteral("VESKlogs")));
    QVERIFY(QDir().mkpath(logs()));
    // Two tests switch this on, and it halves the console's capacity.
    AppSettings::instance()->setMisc("smMemory", false);
    // Wednesday 3 March 2021, 14:05:07 UTC (TZ is UTC in tests).
    m_clock.reset(new ManualClock(QDateTime(QDate(2021, 3, 3), QTime(14, 5, 7), Qt::UTC)));
    Clock::setInstance(m_clock.data());
}

void TestConsole::cleanup()
{
    Clock::setInstance(nullptr);
}

// Adds n HTML entries of level 6. Their texts count from 0 in every call, so they equal the entry
// numbers only in a console that was empty before.
void TestConsole::fill(Console &c, int n, const QString &owner)
{
    for (int i = 0; i < n; ++i)
        c.addEntry(owner, QStringLiteral("TAG"), QStringLiteral("entry %1").arg(i), false, 6, 0);
}

void TestConsole::numbersEntriesInOrder()
{
    Console c;
    fill(c, 1000);
    const QVector<ConsoleEntry> all = c.snapshot();
    QCOMPARE(all.size(), 1000);
    QCOMPARE(all.first().number, qint64(0));
    QCOMPARE(all.at(999).number, qint64(999));
    QCOMPARE(all.at(999).text, QStringLiteral("entry 999"));
    QCOMPARE(all.first().time, m_clock->nowUtc());
    QCOMPARE(c.nextEntryNumber(), qint64(1000));
    // The argument is an entry number, not a count: numbers 995 to 999 are five entries. A number
    // past the end gives an empty list.
    QCOMPARE(c.entriesFrom(995).size(), 5);
    QCOMPARE(c.entriesFrom(995).first().number, qint64(995));
    QVERIFY(c.entriesFrom(5000).isEmpty());
}

void TestConsole::trimsToSeventyPercent_data()
{
    QTest::addColumn<bool>("smallMemory");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("remaining");
    // One entry over the capacity starts a trim down to 70% of it: 50,000 x 0.7 = 35,000, and
    // 25,000 x 0.7 = 17,500.
    QTest::newRow("capacity 50,000") << false << 50001 << 35000;
    QTest::newRow("capacity 25,000") << true << 25001 << 17500;
}

void TestConsole::trimsToSeventyPercent()
{
    QFETCH(bool, smallMemory);
    QFETCH(int, added);
    QFETCH(int, remaining);
    // Set before the console is made, so that it starts with the capacity under test.
    AppSettings::instance()->setMisc("smMemory", smallMemory);
    Console c;
    TheServer server(nullptr, false, &c);
    c.setUp(&server);
    CountingDisplay display;
    c.setDisplay(&display);

    // Filled exactly to the capacity, which is not yet too much: trimming needs one entry more.
    fill(c, added - 1);
    QVERIFY(!c.trimEntries());
    fill(c, 1);
    QVERIFY(c.trimEntries());
    // The trim's own note of opening the weekly log arrives after it.
    QCOMPARE(c.entryCount(), remaining + int(c.nextEntryNumber() - added));
    // The oldest entries go and the rest keep their numbers: after 50,001 entries less 35,000
    // kept, the first is number 15,001.
    QCOMPARE(c.snapshot().first().number, qint64(added - remaining));
    QCOMPARE(display.lastRemoved, qint64(added - remaining));
    // A second call finds the console well below its capacity and does nothing.
    QVERIFY(!c.trimEntries());

    // The lines are read back from disk, so anything still buffered has to be written out first.
    server.connectionsLog()->flush();
    const QByteArray weekly = readAll(server.connectionsLog()->fileName());
    // %L formats the numbers by the default locale, so the test expects whatever digit grouping
    // the running system uses.
    QVERIFY2(weekly.contains(QStringLiteral("## Removing %L1 of %L2 entries in log.\r\n")
                                 .arg(added - remaining).arg(added).toLatin1()), weekly.constData());
    QVERIFY(weekly.contains(QByteArray("\r\n## <p>Removed the ")));
    QVERIFY(server.connectionsLog()->fileName().endsWith(QLatin1String("WklyConnections_21_08.csv")));
}

void TestConsole::csvLinesKeepEveryFieldOnOneLine()
{
    Console c;
    TheServer server(nullptr, false, &c);
    c.setUp(&server);
    // All three texts hold a comma and line breaks. Commas become semicolons, and CR and LF one
    // space each, so CR LF leaves two spaces and the line keeps its seven fields.
    c.addEntry(QStringLiteral("S,Y\r\nS"), QStringLiteral("L,O\nG"), QStringLiteral("a,b\r\nc"), false, 6, 0);
    // Only the fixed start is compared; the number of entries and the file name follow it.
    QCOMPARE(c.saveToFile(false).left(27), QStringLiteral("Console entries saved, wrot"));

    const QString file = logs() + QStringLiteral("QuickConsole_210303_12.csv");
    const QByteArray expected = QByteArray("First line of console file")
        + "#VESK Console Display Full Event Log (" + VESK_PRODUCT_URL + ")"
        + "\r\n#Release:3.19.00, Machine IP:127.0.0.1, Port:2101, Public IP:127.0.0.1, Port:2101, State:isOffLine"
        + "\r\n#Writing Entries:, 0, to, 1, Wed 02:05:07 PM UTC, or, Wed 02:05:07 PM UTC, (Local), Below times are all local"
        + "\r\n#Count,LocalTime,Owner,MountPt,Level,Type,Report\r\n"
        + "0,Wed 02:05:07.000 PM,S;Y  S,L;O G,6,html,a;b  c\r\n"
        // The console notes opening its file before it gathers the lines.
        + "1,Wed 02:05:07.000 PM,LOG,LOG,6,html,&nbsp;&nbsp;Log file: <b>" + file.toLatin1() + "</b> opened.\r\n";
    QCOMPARE(readAll(file), expected);
    QCOMPARE(c.logFileName(), QStringLiteral("None")); // the quick file is closed again

    // An entry without a tag leaves its field empty but keeps the comma, and a plain entry has the
    // type text where the others have html.
    ConsoleEntry plain;
    plain.number = 12;
    plain.time = m_clock->nowUtc();
    plain.plain = true;
    plain.level = 2;
    plain.owner = QStringLiteral("C17");
    plain.text = QStringLiteral("x");
    QCOMPARE(Console::entryCsvLine(plain), QStringLiteral("12,Wed 02:05:07.000 PM,C17,,2,text,x\r\n"));
}

void TestConsole::savesEachEntryOnce()
{
    Console c;
    TheServer server(nullptr, false, &c);
    c.setUp(&server);
    // With auto save on, saves go to the rolling Console_ log, otherwise to a QuickConsole_ file.
    c.setAutoSave(true);
    fill(c, 3);
    QVERIFY(c.saveToFile(false).startsWith(QLatin1String("Console entries saved, wrote 3 entries into file: /Console_210303_12.csv")));
    const QString file = logs() + QStringLiteral("Console_210303_12.csv");
    QCOMPARE(c.logFileName(), file); // the rolling log stays open
    // Its note of opening the file came after the lines were gathered.
    QVERIFY(c.saveToFile(false).startsWith(QLatin1String("Console entries saved, wrote 1 entries")));
    const QByteArray once = readAll(file);
    QCOMPARE(once.count(",entry 2\r\n"), 1);
    QCOMPARE(once.count("Log file: <b>"), 1);

    // With nothing new there is not even a heading: the file stays as it was.
    QCOMPARE(c.saveToFile(false), QStringLiteral("&nbsp;&nbsp;No new Console entries to be written."));
    QCOMPARE(readAll(file), once);

    c.addEntry("SYS", "TAG", "late", false, 6, 0);
    c.saveToFile(false);
    const QByteArray twice = readAll(file);
    QVERIFY(twice.startsWith(once));
    // Numbers 0 to 2 are the filled entries and 3 is the note of opening the file, so the late
    // entry is number 4 and the only one in this save.
    QVERIFY(twice.mid(once.size()).contains("#Writing Entries:, 4, to, 4,"));
    QCOMPARE(twice.count(",entry 0\r\n"), 1);
    QVERIFY(twice.endsWith(",late\r\n"));

    // Quick saves keep a mark of their own.
    c.setAutoSave(false);
    // The rolling log already has all of these entries, yet the quick file gets them from number 0
    // on.
    c.saveToFile(false);
    const QByteArray quick = readAll(logs() + QStringLiteral("QuickConsole_210303_12.csv"));
    QCOMPARE(quick.count(",entry "), 3);
    QCOMPARE(quick.count(",late\r\n"), 1);
}

void TestConsole::failedSaveKeepsEntriesForRetry()
{
    Console c;
    TheServer server(nullptr, false, &c);
    c.setUp(&server);
    fill(c, 20);
    // The log folder is a file: nothing can be created in it.
    QVERIFY(QDir(logs()).removeRecursively());
    QFile blocker(DataFolder::filePath(QStringLiteral("VESKlogs")));
    // Opening for writing is what creates the file.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // With true, the outcome is also added to the console as an entry, an error at level 4. With
    // false it is only returned, which is why the counts in savesEachEntryOnce() hold.
    QCOMPARE(c.saveToFile(true), QStringLiteral("Error writing out console to log file."));
    QVector<ConsoleEntry> all = c.snapshot();
    QCOMPARE(all.last().owner, QStringLiteral("LOG"));
    QCOMPARE(all.last().level, 4);
    QCOMPARE(all.last().text, QStringLiteral("Error writing out console to log file."));
    // A failed save must not leave an entry that claims success.
    for (const ConsoleEntry &e : all)
        QVERIFY(!e.text.startsWith(QLatin1String("Console entries saved")));

    QVERIFY(QFile::remove(blocker.fileName()));
    QVERIFY(QDir().mkpath(logs()));
    QVERIFY(c.saveToFile(true).startsWith(QLatin1String("Console entries saved")));
    const QByteArray written = readAll(logs() + QStringLiteral("QuickConsole_210303_12.csv"));
    // The failed attempt did not move the mark of what is saved, so the retry writes from the very
    // first entry.
    QVERIFY(written.contains(",entry 0\r\n"));
    QVERIFY(written.contains(",entry 19\r\n"));
    QVERIFY(c.snapshot().last().text.startsWith(QLatin1String("Console entries saved")));
}

void TestConsole::outlivesItsServer()
{
    Console c;
    {
        TheServer server(nullptr, false, &c);
        c.setUp(&server);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(c.server(), static_cast<ConsoleServer *>(&server));
    }
    // The server unbound itself as it went: a later save names no caster
    // rather than asking a server that is gone.
    QVERIFY(!c.server());
    c.addEntry(QStringLiteral("SYS"), QStringLiteral("TAG"), QStringLiteral("after"), false, 6, 0);
    QVERIFY(c.saveToFile(false).startsWith(QLatin1String("Console entries saved")));
    const QByteArray saved = readAll(logs() + QStringLiteral("QuickConsole_210303_12.csv"));
    QVERIFY2(saved.contains("Machine IP:, Port:0, Public IP:, Port:0, State:isOffLine"), saved.constData());
    QVERIFY(saved.contains(",after\r\n"));
}

void TestConsole::queuesOneUpdateThatTrimsWithoutDisplay()
{
    {
        Console c;
        CountingDisplay display;
        c.setDisplay(&display);
        fill(c, 1000);
        // Appending only queues the update. It runs from the event loop, and the thousand entries
        // share one call.
        QCOMPARE(display.shown, 0);
        QCoreApplication::processEvents();
        QCOMPARE(display.shown, 1);

        std::thread worker([&c]() { c.addEntry("ftp", "", "from a worker", false, 3, 0); });
        // Joined before events are processed, so the worker's update is surely in the queue by
        // then.
        worker.join();
        QCoreApplication::processEvents();
        // The first update has been delivered, so a new entry may queue another one.
        QCOMPARE(display.shown, 2);
        QVERIFY(display.onGuiThread);
    }
    {
        Console c; // capacity 50,000, no display
        fill(c, 50001);
        QCoreApplication::processEvents();
        // The queued update trims even when there is no display to show anything. Without this, a
        // console running headless would grow without limit.
        QCOMPARE(c.entryCount(), 35000);
    }
}

void TestConsole::findsRecentEntries()
{
    Console c;
    c.addEntry("R002", "ABC", "Connection refused by host", false, 4, 0);
    c.addEntry("SYS", "SYS", "Tip: use a filter", false, 6, 0);
    c.addEntry("C17", "user1", "hello", false, 6, 0);
    c.addEntry("SYS", "SYS", "Tip: newest", false, 6, 0);

    // The result is the distance from the end, entry count less index: entry 0 of 4 gives 4, entry
    // 1 gives 3, and -1 means not found.
    QCOMPARE(c.findRecent("r", "", "REFUSED"), 4);         // one letter: first letter of the owner, any case
    QCOMPARE(c.findRecent("R002", "ABC", "refused"), 4);
    QCOMPARE(c.findRecent("R002", "XYZ", "refused"), -1);   // owner and tag must both match
    QCOMPARE(c.findRecent("SYS", "SYS", "tip:"), 3);        // the last entry is never considered
    QCOMPARE(c.findRecent("SYS", "SYS", "newest"), -1);
    // The limit is inclusive: the match lies 3 back, so 3 finds it and 2 does not.
    QVERIFY(c.loggedRecently("SYS", "SYS", "tip", 3));
    QVERIFY(!c.loggedRecently("SYS", "SYS", "tip", 2));
    QVERIFY(!c.loggedRecently("X", "", "tip", 30));
}

void TestConsole::suspendDropsEntries()
{
    Console c;
    TheServer server(nullptr, false, &c);
    fill(c, 2);
    // Quitting suspends the logging of the console that was passed to the server's constructor;
    // setUp() is not needed for that.
    server.setQuitting(true);
    QVERIFY(server.isQuitting());
    fill(c, 5);
    QCOMPARE(c.entryCount(), 2);
    c.suspendLogging(false);
    fill(c, 1);
    QCOMPARE(c.entryCount(), 3);
    // Dropped entries use up no numbers: after 0 and 1 the next one kept is 2, not 7.
    QCOMPARE(c.snapshot().last().number, qint64(2));
}

void TestConsole::copiesRecentEntriesToClipboard()
{
    Console c;
    CountingDisplay display;
    c.setDisplay(&display);
    fill(c, 30);
    c.copyRecentToClipboard();
    QCOMPARE(display.shown, 0); // no events were processed
    const QString text = display.copied;
    // The last 25 of 30 entries, numbers 5 to 29, under the same headings as in a file.
    QVERIFY2(text.contains(QLatin1String("#Writing Entries:, 5, to, 29,")), qPrintable(text));
    QCOMPARE(text.count(QLatin1String(",SYS,TAG,6,html,")), 25);
    QVERIFY(text.endsWith(QLatin1String("29,Wed 02:05:07.000 PM,SYS,TAG,6,html,entry 29\r\n")));
    QCOMPARE(display.notes, QStringList(QStringLiteral("Recent console entries placed into clipboard")));
}

void TestConsole::sizesAndWorkerEntries()
{
    Console c;
    QCOMPARE(c.entryTextSize(), qint64(0));
    c.addEntry("SYS", "TAG", "abc", false, 6, 0);
    c.appendHtml("Uploaded <b>x.zip</b>");
    // Each entry counts its owner, tag and text plus a fixed 17: 3 + 3 + 3 + 17 = 26 for the
    // first, and 3 + 0 + 21 + 17 = 41 for the second, which has no tag.
    QCOMPARE(c.entryTextSize(), qint64(3 + 3 + 3 + 17 + 3 + 0 + 21 + 17));
    const ConsoleEntry e = c.snapshot().last();
    // appendHtml() takes no owner or level; it files the text under ftp at level 3.
    QCOMPARE(e.owner, QStringLiteral("ftp"));
    QCOMPARE(e.level, 3);
    QVERIFY(!e.plain);
    QVERIFY(c.memoryReport().startsWith(
        QLatin1String("Memory use for Console() instance&nbsp; This 312, Entries: 2 (E:2 B:0 D:0)")));
}

void TestConsole::appendsFromFourThreadsWhileTrimmingAndSaving()
{
    AppSettings::instance()->setMisc("smMemory", true); // capacity 25,000: several trims
    Console c;
    TheServer server(nullptr, false, &c);
    c.setUp(&server);
    c.setAutoSave(true);

    const int threads = 4;
    const int perThread = 25000;
    // Each worker counts itself down when its last entry is in, and the main thread keeps trimming
    // and saving until all are done.
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&c, &running, t]() {
            for (int i = 0; i < perThread; ++i)
                c.addEntry(QStringLiteral("C%1").arg(t), QStringLiteral("T"),
                           QStringLiteral("%1 %2").arg(t).arg(i), false, 6, 0);
            --running;
        });
    }
    while (running.load() > 0) {
        // Trimming comes before saving on purpose of the later check: entries not yet saved when a
        // trim starts must still reach the log.
        c.trimEntries();
        c.saveToFile(false);
        QVERIFY(c.entryCount() >= 0);
        c.findRecent("C", "", "no such text");
        QCoreApplication::processEvents();
    }
    for (std::thread &w : workers)
        w.join();
    QCoreApplication::processEvents();
    // Picks up whatever was added after the last save in the loop.
    c.saveToFile(false);

    // Besides the workers' entries, the console's notes of opening its files.
    const qint64 total = c.nextEntryNumber();
    QVERIFY(total >= qint64(threads) * perThread && total < qint64(threads) * perThread + 10);
    QVERIFY(c.entryCount() <= c.capacity() + c.capacity() / 10 + 1);

    // Every entry reached the rolling log exactly once, and each thread's
    // entries got rising numbers in the order it added them.
    QVector<int> seen(int(total), 0);
    // Entry numbers start at 0, so -1 lets the first one of each thread count as rising.
    QVector<qint64> lastNumber(threads, -1);
    QVector<int> nextIndex(threads, 0);
    // The pattern has to match from the start of the name, so QuickConsole_ files are left out.
    // The log may have been split over several files.
    const QStringList files = QDir(logs()).entryList({"Console_*.csv"}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        QFile f(logs() + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith('#'))
                continue;
            const QList<QByteArray> fields = line.trimmed().split(',');
            // The split is reliable because commas inside the fields were replaced when the line
            // was made.
            QCOMPARE(fields.size(), 7);
            const qint64 number = fields.at(0).toLongLong();
            QVERIFY(number >= 0 && number < total);
            ++seen[int(number)];
            // The console's own notes count as seen above, but belong to no worker.
            if (!fields.at(2).startsWith('C'))
                continue;
            const QList<QByteArray> text = fields.at(6).split(' ');
            const int t = text.at(0).toInt();
            // Entries of one thread must appear without a gap and in order, whatever entries of
            // other threads lie between them.
            QCOMPARE(text.at(1).toInt(), nextIndex[t]++);
            QVERIFY(number > lastNumber[t]);
            lastNumber[t] = number;
        }
    }
    // Counts the numbers found exactly once, so a lost entry and a doubled one both make it fall
    // short of the total.
    QCOMPARE(int(std::count(seen.cbegin(), seen.cend(), 1)), int(total));
    for (int t = 0; t < threads; ++t)
        QCOMPARE(nextIndex[t], perThread);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestConsole)
// A full console of the lines rovers' joining and leaving write: they are
// held packed (a fraction of their text as UTF-16), and every field of every
// entry reads back the same after trims that cut through packed blocks,
// including texts beyond ASCII and an entry larger than a block.
void TestConsole::packsRoverLinesAndReadsThemBack()
{
    // Works out an entry from its index alone, so any entry can be checked later without keeping a
    // copy. Index 35, for example, gives level 0, type 11, owner C0035 and an empty tag, since 35
    // is divisible by 5.
    auto entryFor = [](qint64 i) {
        ConsoleEntry e;
        e.time = QDateTime(QDate(2026, 12, 15), QTime(5, 0), Qt::UTC).addMSecs(i * 7);
        e.level = int(i % 7);
        e.type = int(i % 12);
        e.plain = i % 3 == 0;
        e.owner = QStringLiteral("C%1").arg(i % 9000, 4, 10, QLatin1Char('0'));
        e.tag = i % 5 == 0 ? QString() : QStringLiteral("MOUNT%1").arg(i % 40);
        e.text = QStringLiteral("Client <b>C%1</b> user <b>rover%2</b> from 10.%3.%4.%5:%6 "
                                "<font color=\"#006400\">connected</font> to <b>MOUNT%7</b> "
                                "(NTRIP 1, agent NTRIP RTKLIB/2.4.3) at 51°%8' Zürich")
                     .arg(i % 9000).arg(i).arg(i % 250).arg(i / 250 % 250).arg(i % 7)
                     .arg(40000 + i % 20000).arg(i % 40).arg(i % 60);
        return e;
    };
    // Leaves out the number: the store gives it out on append, and entryFor() does not set it.
    auto same = [](const ConsoleEntry &a, const ConsoleEntry &b) {
        return a.time == b.time && a.level == b.level && a.type == b.type && a.plain == b.plain
            && a.owner == b.owner && a.tag == b.tag && a.text == b.text;
    };

    ConsoleStore store;
    const int count = 50000;
    qint64 textBytes = 0;
    for (int i = 0; i < count; ++i) {
        const ConsoleEntry e = entryFor(i);
        // Two bytes for each UTF-16 unit, the size of the texts when held as QStrings.
        textBytes += 2 * (e.owner.size() + e.tag.size() + e.text.size());
        store.append(e);
    }
    QCOMPARE(store.size(), count);
    // The packed form must take less than a quarter of that.
    QVERIFY2(store.bytesHeld() * 4 < textBytes,
             qPrintable(QStringLiteral("%1 bytes held for %2 of text").arg(store.bytesHeld()).arg(textBytes)));

    // Readings in both directions and across the ends of blocks.
    for (int i : {0, 1, 511, 512, 20000, 34999, 49998, 49999}) {
        const ConsoleEntry e = store.at(i);
        QCOMPARE(e.number, qint64(i));
        QVERIFY2(same(e, entryFor(i)), qPrintable(QString::number(i)));
    }
    for (int i = count - 1; i >= count - 3000; i -= 37)
        QVERIFY2(same(store.at(i), entryFor(i)), qPrintable(QString::number(i)));

    // A large entry fills a block of its own; the trim cuts through blocks.
    ConsoleEntry big = entryFor(count);
    // 200,000 characters beyond ASCII, 400,000 bytes as UTF-16.
    big.text = QString(200000, QChar(0x00e9));
    store.append(big);
    store.append(entryFor(count + 1));
    const qint64 before = store.bytesHeld();
    // 50,002 entries less 35,001 leave 15,001. Positions start again at 0 while numbers stay, so
    // position 0 now holds number 35,001.
    store.removeFirst(35001);
    QVERIFY(store.bytesHeld() < before);
    QCOMPARE(store.firstNumber(), qint64(35001));
    QCOMPARE(store.size(), count + 2 - 35001);
    QVERIFY(same(store.at(0), entryFor(35001)));
    QVERIFY(same(store.at(store.size() - 2), big));
    QVERIFY(same(store.at(store.size() - 1), entryFor(count + 1)));
    // The end lies 10 past the last entry and is cut back to it, so only 5 entries come out, the
    // first with number 49,997.
    const QVector<ConsoleEntry> tail = store.range(store.size() - 5, store.size() + 10);
    QCOMPARE(tail.size(), 5);
    QCOMPARE(tail.first().number, qint64(count - 3));
    int visited = 0;
    // The walk ends when the callback returns false, which happens on the tenth entry.
    store.forEach(0, store.size(), [&visited](const ConsoleEntry &) { return ++visited < 10; });
    QCOMPARE(visited, 10);

    // Emptied, it numbers on.
    store.removeFirst(store.size());
    QVERIFY(store.isEmpty());
    // Numbers are never given out twice, not even after the store was emptied: the next is 50,002.
    QCOMPARE(store.firstNumber(), qint64(count + 2));
    store.append(entryFor(7));
    QCOMPARE(store.at(0).number, qint64(count + 2));
    QVERIFY(same(store.at(0), entryFor(7)));

    // Through the console: a search for a recent line looks no further back
    // than asked, and still finds an old one when asked without a limit.
    Console c;
    c.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("Listener restarted"), false, 4, 0);
    fill(c, 600);
    QVERIFY(!c.loggedRecently(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("restarted"), 30));
    // The line is entry 0 of 601, so it lies 601 back, far beyond the 30 asked for above.
    QCOMPARE(c.findRecent(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("restarted")), 601);

    // Sizes are counted in characters as held in the program, also beyond
    // ASCII and beyond the basic plane.
    Console wide;
    const QString tag = QStringLiteral("Z\u00fcrich");
    // The last character lies outside the basic plane and takes two UTF-16 units, so this text
    // counts 6. With the owner's 3, the tag's 6 and the fixed 17 the size is 32; counting UTF-8
    // bytes would give more.
    const QString text = QStringLiteral("51\u00b0 ") + QString::fromUcs4(U"\U0001F600");
    wide.addEntry(QStringLiteral("SYS"), tag, text, true, 6, 0);
    QCOMPARE(wide.entryTextSize(), qint64(3 + tag.size() + text.size() + 17));
}

#include "tst_console.moc"
