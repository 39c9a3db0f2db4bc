/*
 * Checks the memory of mount point names seen earlier: how often and when each was asked for,
 * which names are forgotten, and which must stay. Requests and enrolments feed the list through
 * the table; a size cap and a purge by age empty it, while names still in the table are spared.
 * Names of master-password push-ins have a kept time of their own, can be restored from saved
 * records, and reach their owner through a change callback. The fixture's clock is moved by hand,
 * so ages are exact to the second.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/slots/priormountptlist.h"
#include "foundation/clock.h"
#include "support/castertestdoubles.h"

#include <QtTest>

class TestPriorMountPts : public QObject
{
    Q_OBJECT

private slots:
    void recordCountsAndTimes();
    void refusedNames_data();
    void refusedNames();
    void listStaysAtItsCap();
    void priorNotListedMatchesExactNames();
    void purgeByAge();
    void trimKeepsProtectedEntries();
    void masterNamesRestored_data();
    void masterNamesRestored();
    void masterNameKeptFromItsBaseLeaving();
    void rowsAndTexts();
};

void TestPriorMountPts::recordCountsAndTimes()
{
    CasterTableFixture f;
    // Recorded at t1, t1 + 5 s and t1 + 12 s: the count becomes 3, the first time stays t1 and the
    // last moves to t1 + 12.
    const qint64 t1 = f.clock->nowUtc().toSecsSinceEpoch();
    f.table->recordPriorMountPt("ABC");
    f.clock->advanceMs(5000);
    f.table->recordPriorMountPt("ABC");
    f.clock->advanceMs(7000);
    f.table->recordPriorMountPt("ABC");
    QCOMPARE(f.table->priorMountPts().priorMountPtCount(), 1);
    // An entry is text of the form name#count#first#last, with times in seconds since the epoch.
    QCOMPARE(f.table->priorMountPts().priorNotListed(false), QStringList{QStringLiteral("ABC#3#%1#%2").arg(t1).arg(t1 + 12)});

    QDateTime first, last;
    // Blanks around the name are ignored in the lookup.
    QVERIFY(f.table->priorMountPtTimes(" ABC ", &first, &last));
    QCOMPARE(first.toSecsSinceEpoch(), t1);
    QCOMPARE(last.toSecsSinceEpoch(), t1 + 12);
    QVERIFY(!f.table->priorMountPtTimes("ABD", &first, &last));
    // A failed lookup resets the outputs to the epoch; the values of the successful call before it
    // do not linger.
    QCOMPARE(first.toSecsSinceEpoch(), qint64(0));

    // The part from the question mark on is cut off here, as it holds a name=value pair. In
    // "ABC?x" there is no such pair, and the whole text is kept as the name.
    f.table->recordPriorMountPt("ABCD?x=1");
    f.table->recordPriorMountPt("ABC?x");
    QVERIFY(f.table->isPriorMountPt("ABCD"));
    QVERIFY(f.table->isPriorMountPt("ABC?x"));
    QVERIFY(!f.table->isPriorMountPt("AB"));
}

void TestPriorMountPts::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // The hash sign separates the fields of an entry, so a name containing it could not be read
    // back.
    QTest::newRow("hash") << "A#B";
    // The literal is split because B is a hex digit and would otherwise be read as part of the \x
    // escape.
    QTest::newRow("control character") << "A\x01" "B";
    QTest::newRow("line break") << "A\r\nB";
    QTest::newRow("101 characters") << QString(101, 'x');
    QTest::newRow("empty") << "";
}

void TestPriorMountPts::refusedNames()
{
    QFETCH(QString, name);
    CasterTableFixture f;
    f.table->recordPriorMountPt(name);
    QCOMPARE(f.table->priorMountPts().priorMountPtCount(), 0);
    // 100 characters are still accepted, so the limit lies between 100 and 101. It also shows that
    // the refusal before did not block later names.
    f.table->recordPriorMountPt(QString(100, 'x'));
    QCOMPARE(f.table->priorMountPts().priorMountPtCount(), 1);
}

void TestPriorMountPts::listStaysAtItsCap()
{
    CasterTableFixture f;
    QVERIFY(f.add(MountPtType::Relay, 1, "LIVE")); // recorded first, so seen longest ago
    for (int i = 0; i < 100000; ++i) {
        f.table->recordPriorMountPt(QStringLiteral("REQ%1").arg(i));
        // A thousand names share each clock reading, so the order of removal cannot rest on the
        // times alone.
        if (i % 1000 == 0)
            f.clock->advanceMs(1000);
    }
    QCOMPARE(f.table->priorMountPts().priorMountPtCount(), CasterTableManagement::kPriorListCap);
    QVERIFY(f.table->isPriorMountPt("LIVE"));
    QVERIFY(f.table->isPriorMountPt("REQ99999"));
    QVERIFY(!f.table->isPriorMountPt("REQ0"));
    // The survivors are LIVE and REQ98001 to REQ99999, 1 + 1,999 = 2,000 names. LIVE is older than
    // them all but still in the table, so it is passed over.
    QVERIFY(!f.table->isPriorMountPt("REQ98000"));
    QVERIFY(f.table->isPriorMountPt("REQ98001"));
    // A name seen again moves to the back and survives what follows.
    f.table->recordPriorMountPt("REQ98001");
    f.table->recordPriorMountPt("NEW1");
    f.table->recordPriorMountPt("NEW2");
    QVERIFY(f.table->isPriorMountPt("REQ98001"));
    // With REQ98001 moved to the back, REQ98002 was the oldest and had to make room for NEW1.
    QVERIFY(!f.table->isPriorMountPt("REQ98002"));
}

void TestPriorMountPts::priorNotListedMatchesExactNames()
{
    CasterTableFixture f;
    f.table->recordPriorMountPt("ABCD");
    f.table->recordPriorMountPt("abc");
    f.table->recordPriorMountPt("VESK::USERS");
    QVERIFY(f.add(MountPtType::Relay, 1, "ABC"));
    const QStringList all = f.table->priorMountPts().priorNotListed(false);
    QCOMPARE(all.size(), 3);
    // The order ignores case: abc comes before ABCD although it was recorded later and its
    // lower-case letters have higher codes. The listed ABC is left out, while abc counts as a
    // different name.
    QVERIFY(all.at(0).startsWith("abc#"));
    QVERIFY(all.at(1).startsWith("ABCD#"));
    QVERIFY(all.at(2).startsWith("VESK::USERS#"));
    QCOMPARE(f.table->priorMountPts().priorNotListed(true).size(), 2);
}

void TestPriorMountPts::purgeByAge()
{
    CasterTableFixture f;
    QVERIFY(f.add(MountPtType::Relay, 1, "LISTED")); // enrolment records the name
    f.table->recordPriorMountPt("OLD");
    f.clock->advanceMs(1000);
    f.table->recordPriorMountPt("EDGE");
    // OLD is now 259,201 s old and EDGE exactly 259,200 s, which is three days. An entry has to be
    // older than the limit to go.
    f.clock->advanceMs(259200 * 1000LL);
    f.table->purgeStalePriorMountPts(CasterTableManagement::kDefaultPriorStaleSecs * 1000, true);
    QVERIFY(!f.table->isPriorMountPt("OLD"));
    QVERIFY(f.table->isPriorMountPt("EDGE")); // exactly the stale age
    // As old as OLD, but still in the table.
    QVERIFY(f.table->isPriorMountPt("LISTED"));
    bool reported = false;
    for (const QString &t : f.consoleTexts())
        reported = reported || t.startsWith("Stream: OLD removed from list of prior mountPts.");
    QVERIFY(reported);
}

// The names of master-password bases that an earlier run wrote down come
// back for the rest of the kept time; a time that does not read keeps the
// name a whole period (it stays the operator's).
void TestPriorMountPts::masterNamesRestored_data()
{
    // The second column is the time the name should still be kept, in seconds; -1 means it is not
    // restored at all.
    QTest::addColumn<QString>("record"); // %1: now in seconds
    QTest::addColumn<qint64>("secsKeptFromNow");
    const qint64 keep = CasterTableManagement::kDefaultPriorStaleSecs;
    QTest::newRow("live a minute ago") << "GMSD7#%1-60" << keep - 60;
    QTest::newRow("at the kept time") << "GMSD7#%1-" + QString::number(keep) << qint64(0);
    QTest::newRow("past the kept time") << "GMSD7#%1-" + QString::number(keep + 1) << qint64(-1);
    QTest::newRow("time not a number") << "GMSD7#12x4" << keep;
    QTest::newRow("no time") << "GMSD7" << keep;
    // A time in the future is not taken at its word: the name is kept for one whole period, not
    // for 5,000 s more.
    QTest::newRow("time ahead") << "GMSD7#%1+5000" << keep;
    QTest::newRow("time cut empty") << "GMSD7#" << keep;
}

void TestPriorMountPts::masterNamesRestored()
{
    QFETCH(QString, record);
    QFETCH(qint64, secsKeptFromNow);
    CasterTableFixture f;
    const qint64 now = f.clock->nowUtc().toSecsSinceEpoch();
    // "%1-60" stands for the time a minute before now.
    QString text = record;
    // Rows without the placeholder go in as they are, ill-formed times included.
    if (text.contains(QLatin1String("%1"))) {
        const QString expr = text.mid(text.indexOf(QLatin1Char('#')) + 1).arg(now);
        // With now = 1000, "%1-60" has become "1000-60". The last sign splits it, delta is -60 and
        // the record reads GMSD7#940.
        const int op = qMax(expr.lastIndexOf(QLatin1Char('-')), expr.lastIndexOf(QLatin1Char('+')));
        const qint64 delta = expr.mid(op + 1).toLongLong() * (expr.at(op) == QLatin1Char('-') ? -1 : 1);
        text = QStringLiteral("GMSD7#%1").arg(now + delta);
    }
    PriorMountPts &prior = f.table->priorMountPts();
    int changes = 0;
    prior.setMasterPushInsChanged([&] { ++changes; });
    // The call returns the records it could not use: "#5" has no name. The empty string is skipped
    // silently, and an expired but well-formed record is not returned either.
    QVERIFY(prior.restoreMasterPushIns({text, QStringLiteral("#5"), QString()}, CasterTableManagement::kDefaultPriorStaleSecs)
                == QStringList{QStringLiteral("#5")});
    QCOMPARE(f.table->isMasterPushIn("GMSD7"), secsKeptFromNow >= 0);
    if (secsKeptFromNow < 0)
        return;
    // A name last live 60 s ago gets keep - 60 s more, which brings its age to exactly the kept
    // time. It must survive that purge and go one second later.
    f.clock->advanceMs(secsKeptFromNow * 1000);
    f.table->purgeStalePriorMountPts(CasterTableManagement::kDefaultPriorStaleSecs * 1000, false);
    QVERIFY(f.table->isMasterPushIn("GMSD7"));
    QCOMPARE(prior.masterPushInRecords().size(), 1);
    f.clock->advanceMs(1000);
    f.table->purgeStalePriorMountPts(CasterTableManagement::kDefaultPriorStaleSecs * 1000, false);
    QVERIFY(!f.table->isMasterPushIn("GMSD7"));
    QVERIFY(prior.masterPushInRecords().isEmpty());
    // The restore itself does not call back, otherwise the count would be 3.
    QCOMPARE(changes, 2); // each purge pass hands the records on
}

// In a run the kept time counts from the base leaving, not from its coming,
// and no flood of asked-for names pushes such a name out of the list.
void TestPriorMountPts::masterNameKeptFromItsBaseLeaving()
{
    CasterTableFixture f;
    PriorMountPts &prior = f.table->priorMountPts();
    QStringList written;
    // The callback reads the records back from the list, so written mirrors what a user of the
    // callback would store.
    prior.setMasterPushInsChanged([&] { written = prior.masterPushInRecords(); });
    f.table->recordMasterPushIn("GMSD7");
    QCOMPARE(written.size(), 1);
    f.clock->advanceMs(5 * 86400 * 1000LL); // live for five days
    const QDateTime left = f.clock->nowUtc();
    // Five days exceed the kept time of three, so the record has to be restamped with the time of
    // leaving, or the next purge would drop the name.
    f.table->recordPushInEnd("GMSD7", left);
    QCOMPARE(written, QStringList{QStringLiteral("GMSD7#%1").arg(left.toSecsSinceEpoch())});
    for (int i = 0; i < 3 * CasterTableManagement::kPriorListCap; ++i)
        f.table->recordPriorMountPt(QStringLiteral("REQ%1").arg(i));
    f.clock->advanceMs(86400 * 1000LL);
    f.table->purgeStalePriorMountPts(CasterTableManagement::kDefaultPriorStaleSecs * 1000, false);
    QVERIFY(f.table->isMasterPushIn("GMSD7"));
    // One day plus two days and a second makes 259,201 s since leaving, one more than the kept
    // time.
    f.clock->advanceMs(2 * 86400 * 1000LL + 1000);
    f.table->purgeStalePriorMountPts(CasterTableManagement::kDefaultPriorStaleSecs * 1000, false);
    QVERIFY(!f.table->isMasterPushIn("GMSD7"));
    // The expiry is handed on as well, as an empty list, so a stored copy does not bring the name
    // back.
    QVERIFY(written.isEmpty());
}

void TestPriorMountPts::trimKeepsProtectedEntries()
{
    // A list with a cap of 500, used without the table, so the test itself decides which names are
    // protected.
    PriorMountPtList list(500);
    QSet<QString> protectedNames;
    for (int i = 0; i < 600; ++i)
        protectedNames.insert(QStringLiteral("P%1").arg(i));
    // Captures the set by reference, so the changes made to it below take effect in later calls.
    const auto isProtected = [&](const QString &n) { return protectedNames.contains(n); };
    for (int i = 0; i < 600; ++i)
        QVERIFY(list.record(QStringLiteral("P%1").arg(i), i, isProtected));
    // Protection outweighs the cap: recording still succeeds and the list grows 100 beyond it.
    QCOMPARE(list.size(), 600); // nothing could make room
    protectedNames.remove(QStringLiteral("P3"));
    protectedNames.remove(QStringLiteral("P500"));
    // One name comes in and one goes out. P3 is the oldest unprotected one; the list stays at 600,
    // as record() does not shrink it back to the cap.
    QVERIFY(list.record(QStringLiteral("X"), 700, isProtected)); // makes room with P3
    QVERIFY(!list.contains(QStringLiteral("P3")));
    QCOMPARE(list.size(), 600);
    protectedNames.clear();
    protectedNames.insert(QStringLiteral("P0"));
    // From 600 to 500 takes 100 removals, oldest first. P0 is protected, so they begin with P1.
    const QStringList removed = list.trimToCap(isProtected, 10000);
    QCOMPARE(list.size(), 500);
    QCOMPARE(removed.first(), QStringLiteral("P1"));
    QVERIFY(list.contains(QStringLiteral("P0")));
    QCOMPARE(list.namesBySeenOrder().last(), QStringLiteral("X"));
}

void TestPriorMountPts::rowsAndTexts()
{
    CasterTableFixture f;
    f.table->recordPriorMountPt("<b>A");
    f.table->recordPriorMountPt("B");
    f.table->recordPriorMountPt("C");
    const QStringList entries = f.table->priorMountPts().priorNotListed(false);
    const QString rows = f.table->priorMountPts().priorTableRows(&entries);
    // Two entries share a table row, so three entries need two rows, and the half-filled last one
    // is closed too.
    QCOMPARE(rows.count("<tr>"), 2);
    // A name is text from outside and may contain markup, so it is escaped for the page.
    QVERIFY(rows.startsWith("<tr><td>&lt;b&gt;A</td><td>1</td><td>Thu 03:00:37 AM</td></td>&nbsp;<td>"));
    QVERIFY(rows.endsWith("</tr>"));
    QCOMPARE(f.table->priorMountPts().priorTableRows(nullptr), QString());

    // 604,800,000 ms are seven days. From then on a weekday alone could mean more than one day, so
    // the rows show the date too.
    f.host.runningMs = 604800000LL;
    QVERIFY(f.table->priorMountPts().priorTableRows(&entries).contains("<td>Dec 10, Thu 03:00:37</td>"));

    QStringList texts = entries;
    texts.append(QStringLiteral("not an entry"));
    // Rewrites the list in place; a text that does not read as an entry stays as it was. The date
    // is not added here, although the running time is still seven days.
    f.table->priorMountPts().priorEntryTexts(&texts);
    QCOMPARE(texts.at(1), QStringLiteral("<b>B</b>&nbsp;&nbsp;connected&nbsp;<b>1</b>&nbsp;times,&nbsp;&nbsp;last&nbsp;seen"
                                         "&nbsp;<i>Thu&nbsp;03:00:37</i>"));
    QCOMPARE(texts.last(), QStringLiteral("not an entry"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPriorMountPts)
#include "tst_priormountpts.moc"
