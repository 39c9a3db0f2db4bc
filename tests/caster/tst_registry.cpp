/*
 * Exercises the caster's mount point table: how it enrols and renames records, finds them, drops
 * them, fills their STR lines and reports to the console. init builds a new table on a manual
 * clock with a console, a host and account switches, and cleanup takes them down again around each
 * test function and data row. Records go in through AddUniqueMountPt, mostly by way of add, and
 * the tests then compare aliases, indexes, table text and console entries. The table works with
 * plain pointers to records created under m_owner, and a record taken out of the table stays alive
 * and usable.
 */
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "support/castertestdoubles.h"

#include "common/fetchvalue.h"

#include <QtTest>

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void duplicatesAreNumbered();
    void numberingFollowsTheLastSibling_data();
    void numberingFollowsTheLastSibling();
    void takenCandidateIsSkipped();
    void nearStreamTakesItsNewName();
    void rawTcpClashIsRenamedAndNoted();
    void outOfRangePositionIsRefused();
    void lookUps();
    void removalTakesTheGivenRecord();
    void destroyedRecordLeavesNoEntry();
    void otherRemovals();
    void templateFills();
    void consoleEntriesEscapeNamesAndHideCredentials();

private:
    MountPt *add(int type, int slot, const QString &name, const QString &line = QString());
    QStringList consoleTexts() const;

    ManualClock *m_clock = nullptr;
    Console *m_console = nullptr;
    TestHost *m_host = nullptr;
    TestSwitches *m_accounts = nullptr;
    CasterTableManagement *m_table = nullptr;
    QObject *m_owner = nullptr;
};

void TestRegistry::init()
{
    // Installed before the console and table are built, so whatever reads Clock from then on sees
    // this fixed instant until a test moves it.
    m_clock = new ManualClock(QDateTime(QDate(2026, 12, 10), QTime(3, 0, 37), Qt::UTC));
    Clock::setInstance(m_clock);
    m_console = new Console;
    m_host = new TestHost;
    m_accounts = new TestSwitches;
    m_table = new CasterTableManagement;
    m_table->init(false, m_console, m_host);
    m_table->setAccountSwitches(m_accounts);
    m_owner = new QObject;
}

void TestRegistry::cleanup()
{
    // The table goes first, while the records, console, host and switches it was handed still
    // exist. In the other order its destructor would run with pointers to deleted objects.
    delete m_table;
    delete m_owner;
    delete m_accounts;
    delete m_host;
    delete m_console;
    // The global instance is cleared before the clock is deleted, so Clock never points at freed
    // memory.
    Clock::setInstance(nullptr);
    delete m_clock;
}

// Gives back the record only if the table took it, so one call both checks acceptance and yields
// the pointer. A refused record comes back as nullptr.
MountPt *TestRegistry::add(int type, int slot, const QString &name, const QString &line)
{
    MountPt *mp = makeMountPt(m_owner, type, slot, name, line);
    return m_table->AddUniqueMountPt(mp) ? mp : nullptr;
}

QStringList TestRegistry::consoleTexts() const
{
    QStringList out;
    for (const ConsoleEntry &e : m_console->snapshot())
        out.append(e.text);
    return out;
}

void TestRegistry::duplicatesAreNumbered()
{
    // With -1 the count serves as a change token: the tests only compare it with a later value and
    // attach no meaning to the number itself.
    const qint64 token = m_table->listedEntryCount(-1);
    MountPt *a = add(MountPtType::Relay, 1, "ABC");
    MountPt *b = add(MountPtType::Relay, 2, "ABC");
    // Another stream type in the same slot number as the first relay: the numbering runs across
    // types, so this one becomes ABC_03.
    MountPt *c = add(MountPtType::Serial, 1, "ABC");
    QVERIFY(a && b && c);
    QCOMPARE(a->alias(), QStringLiteral("ABC"));
    QCOMPARE(b->alias(), QStringLiteral("ABC_02"));
    QCOMPARE(c->alias(), QStringLiteral("ABC_03"));
    // Each is listed under the name that reaches it.
    QCOMPARE(b->strMountpoint(true), QStringLiteral("ABC_02"));
    QCOMPARE(b->strMountpoint(false), QStringLiteral("ABC_02"));
    QCOMPARE(m_table->findMountPt("ABC_02", true), b);
    QVERIFY(m_table->listedEntryCount(-1) > token);

    // Taking out ABC_02 leaves a gap that is not filled again. The last sibling is ABC_03, so the
    // next duplicate becomes ABC_04.
    QVERIFY(m_table->removeMountPt2(b));
    MountPt *d = add(MountPtType::Relay, 3, "ABC");
    QCOMPARE(d->alias(), QStringLiteral("ABC_04"));
}

void TestRegistry::numberingFollowsTheLastSibling_data()
{
    QTest::addColumn<QString>("sibling");
    QTest::addColumn<QString>("expected");
    // The text ABC_ is found inside XABC_05 as well, so 05 counts as the last number and 06
    // follows.
    QTest::newRow("prefix inside another name") << "XABC_05" << "ABC_06";
    // x cannot be read as a number, and the new name then falls to the fixed ending 999.
    QTest::newRow("not a number") << "ABC_x" << "ABC_999";
    // Without its dash 9-9 reads as 99. One more gives 100, so the ending may grow past two
    // digits.
    QTest::newRow("dashes dropped") << "ABC_9-9" << "ABC_100";
}

void TestRegistry::numberingFollowsTheLastSibling()
{
    QVERIFY(add(MountPtType::Relay, 1, "ABC"));
    QVERIFY(add(MountPtType::Relay, 2, FETCH(QString, sibling)));
    MountPt *dup = add(MountPtType::Relay, 3, "ABC");
    QVERIFY(dup);
    QCOMPARE(dup->alias(), FETCH(QString, expected));
}

void TestRegistry::takenCandidateIsSkipped()
{
    QVERIFY(add(MountPtType::Relay, 1, "ABC"));
    QVERIFY(add(MountPtType::Relay, 2, "ABC_03"));
    // 02 plus one proposes ABC_03, which the second relay already holds, so the search moves on to
    // ABC_04.
    QVERIFY(add(MountPtType::Relay, 3, "XABC_02")); // the last sibling points at ABC_03
    MountPt *dup = add(MountPtType::Relay, 4, "ABC");
    QCOMPARE(dup->alias(), QStringLiteral("ABC_04"));
    // A V name is a taken name too (a relay's remote name, set after enrolment).
    MountPt *relay = add(MountPtType::Relay, 5, "R1");
    relay->setVName(QStringLiteral("ABC_05"));
    // ABC_04 would be followed by ABC_05, but R1 now answers to that as its V name, so ABC_06 is
    // the first free one.
    MountPt *next = add(MountPtType::Relay, 6, "ABC");
    QCOMPARE(next->alias(), QStringLiteral("ABC_06"));
    QStringList aliases;
    for (MountPt *e : m_table->mountPtList())
        aliases.append(e->displayName());
    // removeDuplicates returns how many strings it dropped; zero means that no two entries are
    // listed under the same name.
    QCOMPARE(aliases.removeDuplicates(), 0);
}

void TestRegistry::nearStreamTakesItsNewName()
{
    QVERIFY(add(MountPtType::Relay, 1, "NEAR1"));
    MountPt *near = add(MountPtType::Near, 1, "NEAR1");
    QVERIFY(near);
    // For a NEAR stream the clash changes name() itself, not just the alias.
    QCOMPARE(near->name(), QStringLiteral("NEAR1_02"));
    QCOMPARE(near->alias(), QStringLiteral("NEAR1_02"));
}

void TestRegistry::rawTcpClashIsRenamedAndNoted()
{
    QVERIFY(add(MountPtType::Relay, 1, "RAW"));
    // Built by hand and not through add, because the credentials have to be in the record before
    // it is enrolled and the clash is noted.
    MountPt *raw = makeMountPt(m_owner, MountPtType::RawTcp, 1, "RAW");
    raw->setUserName(QStringLiteral("bob"));
    raw->setPassword(QStringLiteral("hunter2"));
    QVERIFY(m_table->AddUniqueMountPt(raw));
    QCOMPARE(raw->alias(), QStringLiteral("RAW_02"));
    bool noted = false;
    for (const ConsoleEntry &e : m_console->snapshot()) {
        QVERIFY(!e.text.contains("hunter2"));
        if (e.level == 2 && e.text.contains("Dupe MountPt in Raw TCP/IP"))
            noted = true;
    }
    QVERIFY(noted);
}

void TestRegistry::outOfRangePositionIsRefused()
{
    MountPt *mp = makeMountPt(m_owner, MountPtType::Relay, 1, "FAR");
    // 361 degrees lies outside any latitude or longitude. The refusal is silent: the entry count
    // taken before the call must not change.
    mp->setPosition(true, 361, 0, 0, 0);
    const int before = m_console->entryCount();
    QVERIFY(!m_table->AddUniqueMountPt(mp));
    QCOMPARE(m_table->mountPtCount(), 0);
    QCOMPARE(m_console->entryCount(), before);
    QVERIFY(!m_table->AddUniqueMountPt(nullptr));
    MountPt *unnamed = makeMountPt(m_owner, MountPtType::Relay, 2, QString());
    QVERIFY(!m_table->AddUniqueMountPt(unnamed));
    QVERIFY(consoleTexts().last().startsWith("ERROR: Passed empty mountPt"));
    MountPt *twice = add(MountPtType::Relay, 3, "ONCE");
    // The same pointer offered twice is refused and not numbered like a namesake, so the count
    // stays at one.
    QVERIFY(!m_table->AddUniqueMountPt(twice));
    QCOMPARE(m_table->mountPtCount(), 1);
}

void TestRegistry::lookUps()
{
    MountPt *a = add(MountPtType::Relay, 1, "ABC");
    MountPt *near = makeMountPt(m_owner, MountPtType::Near, 1, "NR");
    near->setVName(QStringLiteral("BASE"));
    QVERIFY(m_table->AddUniqueMountPt(near));
    QCOMPARE(near->displayName(), QStringLiteral("BASE")); // a NEAR stream is listed under its V name
    QCOMPARE(m_table->indexOfMountPt("ABC", true, false), 0);
    QCOMPARE(m_table->indexOfMountPt("BASE", true, false), 1);
    QCOMPARE(m_table->indexOfMountPt("BASE", false, true), 1);
    // Once the V name is in place the stream's own name no longer finds it. An empty name and a
    // name in other case also give -1; ignoring case is left to hasNameIgnoringCase.
    QCOMPARE(m_table->indexOfMountPt("NR", false, false), -1);
    QCOMPARE(m_table->indexOfMountPt("", false, false), -1);
    QCOMPARE(m_table->indexOfMountPt("abc", false, false), -1);
    QVERIFY(m_table->registry().hasNameIgnoringCase("abc"));
    QVERIFY(m_table->registry().hasSameTypeAndName(a));
    QCOMPARE(m_table->mountPtAt(5), nullptr);
    QCOMPARE(m_table->mountPtNames(0, true), (QStringList{"ABC", "NR"}));
    QCOMPARE(m_table->mountPtNames(2, false), (QStringList{"ABC", "NR"}));
    // Returns the number of entries, two here. The toggle below then flips entry 1 alone.
    QCOMPARE(m_table->setConsoleFilterAll(true), 2);
    QVERIFY(m_table->isConsoleFilteredAt(1));
    m_table->toggleConsoleFilter(1);
    QVERIFY(!m_table->isConsoleFilteredAt(1));
}

void TestRegistry::removalTakesTheGivenRecord()
{
    MountPt *source = makeMountPt(m_owner, MountPtType::Relay, 1, "SRC");
    // The processor's derived entry is a copy and so carries the same label.
    MountPt *derived = new MountPt(m_owner);
    derived->copyFrom(source);
    derived->setName(QStringLiteral("SRC_RTCM"));
    derived->setDerived(true);
    QCOMPARE(derived->slotLabel(), source->slotLabel());
    // The derived entry goes in first on purpose. A removal that searched by slot label would meet
    // it before the source and take out the wrong record.
    QVERIFY(m_table->AddUniqueMountPt(derived));
    QVERIFY(m_table->AddUniqueMountPt(source));
    QVERIFY(m_table->removeMountPt2(source));
    QCOMPARE(m_table->mountPtList(), QList<MountPt *>{derived});
    QVERIFY(!m_table->removeMountPt2(source));
    QVERIFY(!m_table->removeMountPt2(nullptr));
}

void TestRegistry::destroyedRecordLeavesNoEntry()
{
    MountPt *keep = add(MountPtType::Relay, 1, "KEEP");
    MountPt *gone = add(MountPtType::Relay, 2, "GONE");
    QVERIFY(keep && gone);
    const QByteArray before = m_table->rev1TableText(0);
    QVERIFY(before.contains("STR;GONE;"));
    const qint64 token = m_table->listedEntryCount(-1);
    // Deleting an enrolled record without removing it first must still clear its entry, or the
    // table would keep a dangling pointer.
    delete gone;
    QCOMPARE(m_table->mountPtCount(), 1);
    QVERIFY(m_table->isRev1Stale(0));
    QVERIFY(m_table->listedEntryCount(-1) != token);
    QVERIFY(m_table->isTableChanged());
    // The stale mark is checked at once, but the table text is asked for again only after ten
    // seconds on the manual clock.
    m_clock->advanceMs(10000);
    QVERIFY(!m_table->rev1TableText(0).contains("STR;GONE;"));
    QCOMPARE(m_table->findMountPt("GONE", true), nullptr);
    QVERIFY(m_table->removeMountPtByStr("KEEP"));
    QCOMPARE(m_table->mountPtCount(), 0);
}

void TestRegistry::otherRemovals()
{
    add(MountPtType::Relay, 1, "A");
    MountPt *b = add(MountPtType::Relay, 2, "B");
    add(MountPtType::Relay, 3, "C");
    // Index 0 is A, which the table still remembers as a prior mount point afterwards; index 5
    // lies past the end and is refused.
    QVERIFY(m_table->removeMountPtByIndex(0));
    QVERIFY(!m_table->removeMountPtByIndex(5));
    QVERIFY(m_table->isPriorMountPt("A"));
    QVERIFY(!m_table->removeMountPtByStr("nothing"));

    // A separate object that was never enrolled: the match goes by the copied source data and not
    // by the pointer, and it takes out B while C stays.
    MountPt sameSource;
    sameSource.copyFrom(b);
    QVERIFY(m_table->removeMountPtFromSameIP(&sameSource));
    QCOMPARE(m_table->mountPtCount(), 1);
    QCOMPARE(m_table->mountPtAt(0)->name(), QStringLiteral("C"));
}

void TestRegistry::templateFills()
{
    m_accounts->anonymous = true;
    MountPt *serial = add(MountPtType::Serial, 1, "SER");
    QCOMPARE(serial->publishedStrLine(),
             QStringLiteral("STR;SER;;RAW;PENDING;;;VESK;XXX;0.0;0.0;0;0;veskNTRIP;none;N;N;0;none\r\n"));
    QCOMPARE(serial->workingStrLine(), serial->publishedStrLine());
    QVERIFY(m_table->hasPendingEntries());

    // Cleared by hand, since the PENDING line of SER had set it. The check after PSH would
    // otherwise prove nothing.
    m_table->setPendingEntries(false);
    m_accounts->emailRequired = true;
    MountPt *push = makeMountPt(m_owner, MountPtType::PushIn, 1, "PSH");
    push->setPosition(true, 47.5, 8.25, 400, 0);
    QVERIFY(m_table->AddUniqueMountPt(push));
    QCOMPARE(push->publishedStrLine(),
             QStringLiteral("STR;PSH;;RAW;Unknown;;;VESK;CHE;47.50;8.25;0;0;veskNTRIP;none;B;N;0;none\r\n"));
    QVERIFY(!m_table->hasPendingEntries());

    // An entry of its own is kept, brought in line with the caster's settings.
    m_host->acceptAll = true;
    // With acceptAll on and e-mail still required, the NMEA field turns from 0 to 1 and the
    // authentication field from N to B. The semicolon after the last field is dropped, and the
    // rest stays as given.
    MountPt *own = add(MountPtType::Relay, 1, "OWN",
                       "STR;OWN;Town;RTCM 3.2;1005;2;GPS;NET;DEU;1.00;2.00;0;0;gen;none;N;N;0;none;\r\n");
    QCOMPARE(own->publishedStrLine(),
             QStringLiteral("STR;OWN;Town;RTCM 3.2;1005;2;GPS;NET;DEU;1.00;2.00;1;0;gen;none;B;N;0;none\r\n"));
    QVERIFY(!m_table->hasPendingEntries());
    QCOMPARE(m_host->conflictChecks, (QStringList{"SER", "PSH", "OWN"}));
}

void TestRegistry::consoleEntriesEscapeNamesAndHideCredentials()
{
    // All three switches are on so that additions, renames, removals and failed removals write
    // their entries; the loop at the end then has texts to search.
    m_table->setVerbose(true);
    m_table->setVerboseAdds(true);
    m_table->setVerboseRemovals(true);
    MountPt *mp = makeMountPt(m_owner, MountPtType::Client, 1, "<script>");
    mp->setUserName(QStringLiteral("bob"));
    mp->setPassword(QStringLiteral("hunter2"));
    QVERIFY(m_table->AddUniqueMountPt(mp));
    MountPt *dup = makeMountPt(m_owner, MountPtType::Client, 2, "<script>");
    QVERIFY(m_table->AddUniqueMountPt(dup));
    QVERIFY(m_table->removeMountPt2(mp));
    QVERIFY(!m_table->removeMountPt2(mp));
    QVERIFY(!m_table->removeMountPtFromSameIP(mp));
    const QStringList texts = consoleTexts();
    QVERIFY(texts.size() > 5);
    for (const QString &t : texts) {
        QVERIFY2(!t.contains("<script>"), qPrintable(t));
        QVERIFY2(!t.contains("hunter2"), qPrintable(t));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
