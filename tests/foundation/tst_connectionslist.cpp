// A stream's connection records against a real weekly log file: dropping old
// events, what has been written, the exact log line, roll-over into a new
// week, failed writes and the HTML reports.
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/connectionsource.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/timelogfile.h"

#include "common/testkit.h"
#include <QtTest>

using Events = QList<QPair<bool, qint64>>;

namespace {

// A stream whose counters the tests set directly through its public fields, while the list reads
// them through the ConnectionSource getters. The names are fixed, so that log lines and reports
// can be compared character for character; only the alias can be changed.
class FakeStream : public ConnectionSource
{
public:
    quint32 getCurrentClients() const override { return current; }
    quint64 getTotalSubscribers() const override { return all; }
    quint64 getBytesOut() const override { return out; }
    quint64 getBytesIn() const override { return in; }
    QString getMountPtName() const override { return QStringLiteral("ABC"); }
    QString getStatusText() const override { return QStringLiteral("Up"); }
    QString mountPtSlotLabel() const override { return QStringLiteral("R002"); }
    QString mountPtAlias() const override { return alias; }
    QString mountPtHostPortNameText() const override { return QStringLiteral("192.0.2.7:2101/ABC"); }
    void mountPtLabelAndArrowName(QString *label, QString *name) const override
    {
        *label = QStringLiteral("R002");
        *name = QStringLiteral("ABC<");
    }

    quint32 current = 0;
    quint64 all = 0;
    quint64 out = 0;
    quint64 in = 0;
    QString alias = QStringLiteral("ABC");
};

} // namespace

// The two temporary folders last for the whole run, while the clock, console, log file and stream
// are renewed before each test and each data row. Every test makes its own ConnectionsList, adds
// events at times set by the manual clock and flushes them to the log through writeLogEntries().
class TestConnectionsList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dropsTwentyFiveOldestAtTheFiftyFirst();
    void keepsUnwrittenEventsWhenDropping_data();
    void keepsUnwrittenEventsWhenDropping();
    void writesExactWeeklyLine();
    void rollsOverIntoNewWeek();
    void stopsAtFailedWrite();
    void statsResetRestartsEventCount();
    void listWithoutStream();
    void reportsShareOfConnectedTime_data();
    void reportsShareOfConnectedTime();
    void reportsEscapeOutsideTexts();

private:
    // The number in the file name is one less than the ISO week: 2 March 2021 lies in ISO week 9
    // and its file is 21_08, and a week later it is 21_09.
    QString weekFile(const QString &week) const
    {
        return DataFolder::filePath(QStringLiteral("VESKlogs/WklyConnections_%1.csv").arg(week));
    }
    void addEvents(ConnectionsList &list, int n);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QScopedPointer<ManualClock> m_clock;
    QScopedPointer<Console> m_console;
    QScopedPointer<TimeLogFile> m_log;
    FakeStream m_stream;
};

void TestConnectionsList::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    // The environment is changed before AppSettings is first asked for, so that paths taken from
    // these variables lead into the temporary folder and not into the home of whoever runs the
    // test.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(AppSettings::instance());
}

void TestConnectionsList::init()
{
    // Log files are appended to, so lines left by an earlier test would spoil the line counts.
    QDir(DataFolder::filePath("VESKlogs")).removeRecursively();
    QVERIFY(QDir().mkpath(DataFolder::filePath("VESKlogs")));
    // Tuesday 2 March 2021, ISO week 9.
    m_clock.reset(new ManualClock(QDateTime(QDate(2021, 3, 2), QTime(12, 0, 1, 500), Qt::UTC)));
    // Installed before the console and the log file are made, so that both start out on the manual
    // clock.
    Clock::setInstance(m_clock.data());
    m_console.reset(new Console);
    m_log.reset(new TimeLogFile);
    m_log->setOwner(m_console.data(), "SVR", "SVR", false);
    m_log->setNaming(DataFolder::filePath("VESKlogs/WklyConnections"), "csv", true, 10);
    // Tests change the counters and the alias; a fresh copy brings back the defaults. The address
    // stays the same.
    m_stream = FakeStream();
}

void TestConnectionsList::cleanup()
{
    // The log file was given a pointer to the console, so it goes first. The clock is uninstalled
    // last, and init() can then delete the old ManualClock while nothing global points to it.
    m_log.reset();
    m_console.reset();
    Clock::setInstance(nullptr);
}

// Adds n events named after their running number, e0, e1 and so on, and moves the clock one second
// on after each. The clock therefore stands one second past the last event when this returns.
void TestConnectionsList::addEvents(ConnectionsList &list, int n)
{
    for (int i = 0; i < n; ++i) {
        // The state follows the parity of the list's length, so a second call carries on the
        // alternation: the first event of an empty list is connected, the next is not.
        list.AddRecord(list.count() % 2 == 0, 1, QStringLiteral("e%1").arg(list.eventCount()));
        m_clock->advanceMs(1000);
    }
}

void TestConnectionsList::dropsTwentyFiveOldestAtTheFiftyFirst()
{
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    addEvents(list, 50); // every other event connected, one second apart
    QCOMPARE(list.count(), 50);
    QCOMPARE(list.droppedConnectedMs(), qint64(0));
    // 25 connected events of one second each: 25,000 ms.
    const qint64 totalBefore = list.totalConnectedMs();

    list.AddRecord(true, 1, QStringLiteral("51st"));
    // 51 events less the 25 oldest leave 26, and the first one kept is e25.
    QCOMPARE(list.count(), 26);
    QCOMPARE(list.at(0).comment, QStringLiteral("e25"));
    // Events 0, 2, .., 24 were connected, each for the second up to the next
    // event; the last of them up to the first event kept.
    QCOMPARE(list.droppedConnectedMs(), qint64(13 * 1000));
    // Dropping must not change the total: the 13 seconds moved to droppedConnectedMs() and the 12
    // of e26 to e48 still make 25. The 51st event is added at the present moment and so
    // contributes nothing yet.
    QCOMPARE(list.totalConnectedMs(), totalBefore);
    // The running number counts dropped events too, unlike count().
    QCOMPARE(list.eventCount(), 51);
}

void TestConnectionsList::keepsUnwrittenEventsWhenDropping_data()
{
    QTest::addColumn<int>("writtenBefore");
    // Dropping takes 25 off the written count, but never below zero: 40 becomes 15, and 20 becomes
    // 0.
    QTest::addColumn<int>("writtenAfter");
    // Lines of the first flush plus the events still unwritten among the 26 kept: 40 + (26 - 15) =
    // 51, and 20 + (26 - 0) = 46.
    QTest::addColumn<int>("linesInLog");
    QTest::newRow("10 unwritten") << 40 << 15 << 51;
    // Five unwritten events are among the 25 dropped.
    QTest::newRow("30 unwritten") << 20 << 0 << 46;
}

void TestConnectionsList::keepsUnwrittenEventsWhenDropping()
{
    QFETCH(int, writtenBefore);
    QFETCH(int, writtenAfter);
    QFETCH(int, linesInLog);
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    addEvents(list, writtenBefore);
    // False here means that no new week began. It is also the answer after a failed write, so
    // writtenCount() is what shows how far the flush got.
    QVERIFY(!list.writeLogEntries(m_log.data()));
    QCOMPARE(list.writtenCount(), writtenBefore);
    addEvents(list, 50 - writtenBefore);
    list.AddRecord(false, 1, QStringLiteral("51st"));
    QCOMPARE(list.writtenCount(), writtenAfter);

    // The next flush writes exactly the events not yet in the log.
    list.writeLogEntries(m_log.data());
    const QByteArray log = readAll(weekFile("21_08"));
    QCOMPARE(log.count("\r\n"), linesInLog);
    // A written count that was off after the drop would repeat or skip events around the old
    // position.
    QCOMPARE(log.count(",e49\r\n"), 1);
    QVERIFY(log.endsWith(",51st\r\n"));
}

void TestConnectionsList::writesExactWeeklyLine()
{
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    // Counters beyond 32 bits: 4294967297 is 2^32 + 1 and would be logged as 1 if it were cut to
    // 32 bits on the way.
    m_stream.in = 5000000000ULL;
    m_stream.out = 6000000000ULL;
    m_stream.current = 3;
    m_stream.all = 4294967297ULL;
    list.AddRecord(true, 0, QStringLiteral("Established"));
    // The user counts are taken when the event is added, not when it is written: the first line
    // keeps #3 although the stream has 0 by the time of the flush.
    m_stream.current = 0;
    // CR and LF become one space each, which keeps the event on one line. The comma may stay,
    // because the comment is the last field.
    list.AddRecord(false, 2, QStringLiteral("Forced\r\nDisconnect, no data"));
    // The index equals the count, one past the last entry; the answer is a text and not an
    // out-of-range access.
    QCOMPARE(list.logLine(2), QStringLiteral("Log index too large"));

    QVERIFY(!list.writeLogEntries(m_log.data()));
    QCOMPARE(list.writtenCount(), 2);
    QCOMPARE(readAll(weekFile("21_08")),
             QByteArray("192.0.2.7:2101/ABC, R002, 1,2021-03-02,12:00:01.500,5000000000,6000000000,0,#3/4294967297,Established\r\n"
                        "192.0.2.7:2101/ABC, R002, 0,2021-03-02,12:00:01.500,5000000000,6000000000,2,#0/4294967297,Forced  Disconnect, no data\r\n"));
    // Nothing is written twice.
    QVERIFY(!list.writeLogEntries(m_log.data()));
    QCOMPARE(readAll(weekFile("21_08")).count("\r\n"), 2);
}

void TestConnectionsList::rollsOverIntoNewWeek()
{
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    addEvents(list, 3);
    QVERIFY(!list.writeLogEntries(m_log.data()));

    m_clock->advanceMs(7LL * 24 * 3600 * 1000); // a week later: ISO week 10
    list.AddRecord(true, 1, QStringLiteral("Periodic"));
    // True tells that the flush moved on to a new week's file. The pending event is written there
    // first, and then the list is emptied, together with its written count.
    QVERIFY(list.writeLogEntries(m_log.data()));
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.writtenCount(), 0);
    QCOMPARE(readAll(weekFile("21_08")).count("\r\n"), 3);
    QVERIFY(readAll(weekFile("21_09")).endsWith(",Periodic\r\n"));
    const QVector<ConsoleEntry> notes = m_console->snapshot();
    QVERIFY(std::any_of(notes.cbegin(), notes.cend(), [](const ConsoleEntry &e) {
        // Four entries: the three of last week and the periodic one just written.
        return e.text == QLatin1String("Clearing off 4 weekly log entries for ABC...")
            && e.owner == QLatin1String("R002") && e.tag == QLatin1String("ABC<") && e.level == 6;
    }));

    list.AddRecord(false, 1, QStringLiteral("Disconnected"));
    QVERIFY(!list.writeLogEntries(m_log.data()));
    // The emptied list goes on in the same file. The time is 12:00:01.500 plus the three seconds
    // of addEvents(), a week later.
    QVERIFY(readAll(weekFile("21_09")).endsWith(",Periodic\r\n192.0.2.7:2101/ABC, R002, 0,2021-03-09,12:00:04.500,0,0,1,#0/0,Disconnected\r\n"));
}

void TestConnectionsList::stopsAtFailedWrite()
{
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    addEvents(list, 2);
    list.writeLogEntries(m_log.data());
    QCOMPARE(list.writtenCount(), 2);

    // Next week's file cannot be created: its name is taken by a folder.
    m_clock->advanceMs(7LL * 24 * 3600 * 1000);
    QVERIFY(QDir().mkpath(weekFile("21_09")));
    addEvents(list, 2);
    QVERIFY(!list.writeLogEntries(m_log.data()));
    // The flush stops at the first event it can't write. Both new events stay in the list as
    // unwritten, so the next flush can retry them.
    QCOMPARE(list.writtenCount(), 2);
    QCOMPARE(list.count(), 4);
    const QVector<ConsoleEntry> notes = m_console->snapshot();
    QVERIFY(std::any_of(notes.cbegin(), notes.cend(), [](const ConsoleEntry &e) {
        return e.text.startsWith(QLatin1String("<font color=red><b>ERROR: </b></font> Unable to open data file"));
    }));

    QVERIFY(QDir().rmdir(weekFile("21_09")));
    list.writeLogEntries(m_log.data());
    // The retry starts at e2, the first unwritten event, so e0 and e1 are not repeated in the new
    // week's file.
    QCOMPARE(list.writtenCount(), 4);
    const QByteArray week = readAll(weekFile("21_09"));
    QCOMPARE(week.count("\r\n"), 2);
    QVERIFY(week.contains(",e2\r\n") && week.endsWith(",e3\r\n"));
}

void TestConnectionsList::statsResetRestartsEventCount()
{
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    const QDateTime start = m_clock->nowUtc();
    addEvents(list, 2);
    QCOMPARE(list.firstEventTime(), start);
    // The comment is compared with regard to case: in lower case it is an ordinary third event.
    list.AddRecord(true, 1, QStringLiteral("stats_reset"));
    QCOMPARE(list.eventCount(), 3);
    // Moves the reset to a moment of its own, so that firstEventTime() can't match by way of an
    // earlier event.
    m_clock->advanceMs(500);
    const QDateTime reset = m_clock->nowUtc();
    list.AddRecord(true, 1, QStringLiteral("Stats_Reset"));
    QCOMPARE(list.eventCount(), 1);
    QCOMPARE(list.firstEventTime(), reset);
    m_clock->advanceMs(2000);
    QCOMPARE(list.elapsedSinceFirstEventMs(), qint64(2000));
}

void TestConnectionsList::listWithoutStream()
{
    ConnectionsList list;
    // init() was not called, so the list has no stream. This value must not turn up in the record.
    m_stream.in = 99;
    list.AddRecord(true, 1, QStringLiteral("Established"));
    QCOMPARE(list.at(0).bytesRead, quint64(0));
    QCOMPARE(list.at(0).allUsers, quint64(0));
    QVERIFY(!list.writeLogEntries(m_log.data()));
    QCOMPARE(list.writtenCount(), 0);
    QVERIFY(!QFile::exists(weekFile("21_08")));
}

void TestConnectionsList::reportsShareOfConnectedTime_data()
{
    // Events as (connected, ms after the previous event); then ms to "now".
    QTest::addColumn<Events>("events");
    QTest::addColumn<qint64>("toNow");
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("disconnectedLine");
    // No time has passed, so there is no span to divide by; the share then follows the current
    // state.
    QTest::newRow("connected in this second") << Events{{true, 0}} << qint64(0) << "<b>100.0%</b>" << false;
    QTest::newRow("disconnected in this second") << Events{{false, 0}} << qint64(0) << "<b>0.0%</b>" << true;
    QTest::newRow("single connected event") << Events{{true, 0}} << qint64(90000) << "<b>100.0%</b>" << false;
    QTest::newRow("half the time") << Events{{true, 0}, {false, 30000}} << qint64(30000) << "<b>50.0%</b>" << true;
    // The second event lies 60 s before the first, and now is 60 s after the first. The connected
    // span would be -60 s; it counts as nothing, so the share is 0% and not negative.
    QTest::newRow("clock set back") << Events{{true, 0}, {false, -60000}} << qint64(120000) << "<b>0.0%</b>" << true;
}

void TestConnectionsList::reportsShareOfConnectedTime()
{
    // The alias is needed because QFETCH is a macro: the comma inside the full type would split
    // its arguments.
    QFETCH(Events, events);
    QFETCH(qint64, toNow);
    QFETCH(QString, share);
    QFETCH(bool, disconnectedLine);
    ConnectionsList list;
    list.init(false, m_console.data(), &m_stream);
    for (const auto &ev : events) {
        // Set as an absolute time, because the step can be negative.
        m_clock->setWallClock(m_clock->nowUtc().addMSecs(ev.second));
        list.AddRecord(ev.first, 1, QStringLiteral("x"));
    }
    m_clock->advanceMs(toNow);
    const QString report = list.ReportCurrentState();
    QVERIFY2(report.contains(share), qPrintable(report));
    QCOMPARE(report.contains(QLatin1String("Disconnected for <b>")), disconnectedLine);
    QVERIFY(report.contains(QLatin1String("Current State: <b>")));
    QVERIFY(list.totalConnectedMs() >= 0);
}

void TestConnectionsList::reportsEscapeOutsideTexts()
{
    ConnectionsList list;
    m_stream.alias = QStringLiteral("A<b>");
    list.init(false, m_console.data(), &m_stream);
    QCOMPARE(list.ReportAllEntries(),
             QStringLiteral("Table of the <b>00</b> log entries for mount pt: A&lt;b&gt; \r\n"
                            "<br>&nbsp;&nbsp;&nbsp;State: None, no further data. \r\n"));
    m_stream.current = 2;
    m_stream.out = 2048;
    list.AddRecord(true, 3, QStringLiteral("<script>x</script>"));
    const QString row = list.ReportEntry(0);
    QVERIFY2(row.startsWith(QLatin1String("<br>&nbsp;&nbsp;00, Re-Connect at ")), qPrintable(row));
    // RetryCnt is the second argument of AddRecord(), ConnectCnt the stream's current clients, and
    // 2048 bytes read as 2.00 KB.
    QVERIFY(row.endsWith(QLatin1String(", RetryCnt 03, ConnectCnt 02, Sent 2.00 KB, Read 0 Bytes, &lt;script&gt;x&lt;/script&gt;\r\n")));
    QCOMPARE(list.ReportEntry(1), QStringLiteral("<br>Entry not found"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestConnectionsList)
#include "tst_connectionslist.moc"
