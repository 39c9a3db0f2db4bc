// The tries of an outage and the wait before the next try, as the relay and
// the push-out keep them: each row plays a connection history on a manual
// time line and reads the wait that follows.
#include "caster/sources/connectionoutage.h"

#include <QtTest>

namespace {
constexpr int kSlow = 3600012;

// Plays a history. Tokens, separated by spaces:
//   T or T*N  a try (N tries), each a new connection
//   F<s>      the connection's stream flows for s seconds (data at its
//             start and at its end)
//   A         the peer ends an accepted connection without a lasting stream
//   S         the data watchdog ran out while connected (starved)
//   N / L     a table comes instead of the stream, without / with the
//             mount point (it is no starvation)
void play(ConnectionOutage *outage, const QString &script)
{
    qint64 now = 1000000;
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = token.at(0);
        if (kind == QLatin1Char('T')) {
            const int n = token.contains(QLatin1Char('*')) ? token.section(QLatin1Char('*'), 1).toInt() : 1;
            for (int i = 0; i < n; ++i) {
                outage->countTry();
                outage->connectionStarted();
                now += 2000;
            }
        } else if (kind == QLatin1Char('F')) {
            outage->flowed(now);
            now += token.mid(1).toLongLong() * 1000;
            outage->flowed(now);
        } else if (kind == QLatin1Char('A')) {
            outage->acceptedWithoutStream();
        } else if (kind == QLatin1Char('S')) {
            outage->setStarved(true);
        } else if (kind == QLatin1Char('N') || kind == QLatin1Char('L')) {
            outage->setStarved(false);
            outage->setNotListed(kind == QLatin1Char('N'));
        }
    }
}
} // namespace

class TestConnectionOutage : public QObject
{
    Q_OBJECT
private slots:
    void waitAfterHistory_data();
    void waitAfterHistory();
};

void TestConnectionOutage::waitAfterHistory_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("wait");

    // Copies started together: the upstream refuses through its first
    // minute, then serves; its base goes away 50 s later.
    QTest::newRow("first-minute refusals, served, dropped at once") << "T*26 T F0 A" << 0 << 2000;
    QTest::newRow("first-minute refusals, served 50 s, dropped") << "T*26 T F50 A" << 0 << 2000;
    // The tries before the first connection are forgotten once, not at every
    // connection: an outage after it counts its own.
    QTest::newRow("outage after the first connection, served briefly") << "T F60 T*5 F1 A" << 5 << 10012;
    // A long outage ends once its stream has flowed 20 s: a connection that
    // served that long is no failed try, and the next outage starts at 2 s.
    QTest::newRow("long outage, served 20 s, dropped") << "T F60 T*60 F20 A" << 0 << 2000;
    QTest::newRow("long outage, served 73 s, dropped") << "T F60 T*60 F73 A" << 0 << 2000;
    QTest::newRow("long outage, served 19 s, dropped") << "T F60 T*60 F19 A" << 60 << 300012;
    // A peer that serves 25 s per connection: asked again 2 s after each end,
    // also past the 21st connection.
    QTest::newRow("served 25 s per connection, 30 times") << "T F60" + QString(" T F25 A").repeated(30) << 0 << 2000;
    // A peer that accepts and drops (at once, or after a block of data)
    // keeps the pace of its outage: 2 s after the first such end, 10 s from
    // the second, 5 minutes from the 21st, the slow interval after the 400th.
    QTest::newRow("accept and drop, 1st") << "T F60 T A" << 1 << 2000;
    QTest::newRow("accept and drop, 2nd") << "T F60 T A T A" << 2 << 10012;
    QTest::newRow("accept, a block and drop, 20th") << "T F60 T*19 A T F1 A" << 20 << 10012;
    QTest::newRow("accept and drop, 21st") << "T F60 T*20 A T A" << 21 << 300012;
    QTest::newRow("accept and drop, 401st") << "T F60 T*400 A T A" << 401 << kSlow;
    QTest::newRow("starved by the watchdog, 3rd") << "T F60 T*3 S" << 3 << 10012;
    // A table instead of the stream follows the schedule by the count, 15 s
    // more while the mount point is missing; not the starved 5 minutes.
    QTest::newRow("table without the mount point at the 21st try") << "T F60 T*20 A T N" << 21 << 30000 + 15000;
    QTest::newRow("table with the mount point at the 21st try") << "T F60 T*20 A T L" << 21 << 30000;
    // Missing from the first try: the schedule up to 5 minutes.
    QTest::newRow("missing mount point, 1st try") << "T N" << 1 << 2000 + 15000;
    QTest::newRow("missing mount point, 15th try") << "T*15 N" << 15 << 15000 + 15000;
    QTest::newRow("missing mount point, 60th try") << "T*60 N" << 60 << 300000 + 15000;
    // Refused without ever being served: the plain schedule by the count.
    QTest::newRow("never served, 7th try") << "T*7" << 7 << 5000;
}

void TestConnectionOutage::waitAfterHistory()
{
    QFETCH(QString, script);
    QFETCH(int, tries);
    QFETCH(int, wait);
    ConnectionOutage outage;
    play(&outage, script);
    QCOMPARE(outage.tries(), tries);
    QCOMPARE(outage.nextWait(kSlow), wait);
    // A new start forgets all of it, the first connection included.
    outage.reset();
    QCOMPARE(outage.nextWait(kSlow), 2000);
    QVERIFY(!outage.hasBeenServed());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestConnectionOutage)
#include "tst_connectionoutage.moc"
