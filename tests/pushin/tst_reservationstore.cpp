// The reservation store's records: look-ups by name and by list text, the
// merging add, use records, base numbers, owners and the name lists and
// cross-checks shown to the operator.
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "support/pushintestdoubles.h"

#include <QtTest>

namespace {
// Checks the reservation store against three fixed records, each test starting from a fresh store.
// init() builds a manual clock, a temporary folder, a test server and the store, then adds A,
// BERN-1_X and ZUG at indexes 0, 1 and 2, and the tests address records by these positions. A
// record that a test adds itself therefore lands at index 3. The _data() methods supply rows to
// the test of the same name, and cleanup() takes everything down again after each row.
PushInReservation storedRecord(const QString &name, const QString &alt = QString(), const QString &contact = QString())
{
    PushInReservation r;
    r.mountPt = name;
    r.altMountPt = alt;
    r.contact = contact;
    r.baseNum = QStringLiteral("000000321");
    return r;
}
} // namespace

class TestReservationStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lookUpsByNameAndListText_data();
    void lookUpsByNameAndListText();
    void addMergesIntoAnExistingName();
    void useRecordAndListText();
    void baseNumbers_data();
    void baseNumbers();
    void ownersAndIndexChecks();
    void nameLists();
    void crossChecks();

private:
    QTemporaryDir *m_dir = nullptr;
    ManualClock *m_clock = nullptr;
    TestServer *m_server = nullptr;
    ResSettings *m_file = nullptr;
    AppSettings *m_old = nullptr;
    // Created with m_server as its constructor argument and not deleted in cleanup(); it works on
    // m_file and m_old, which it gets through setFiles().
    PushedInReservations *m_store = nullptr;
};

void TestReservationStore::init()
{
    m_clock = new ManualClock(QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC));
    // The clock is installed before the server and the store exist, so that any time they read
    // comes from it and not from the system.
    Clock::setInstance(m_clock);
    m_dir = new QTemporaryDir;
    m_server = new TestServer;
    m_file = new ResSettings(m_dir->filePath(QStringLiteral("reservations")));
    m_old = new AppSettings(m_dir->filePath(QStringLiteral("veskNTRIP.ini")), QString());
    m_store = new PushedInReservations(m_server);
    m_server->store = m_store;
    // The files are handed over before init() is called, and the records are added only after it.
    m_store->setFiles(m_file, m_old);
    m_store->init(false, m_server->consoleObject, m_server, QStringLiteral("m"));
    // The three contacts cover different spellings of an owner: a plain realm after the #, a realm
    // with a second # inside it, and CA000000, which counts as no owner.
    m_store->addReservation(storedRecord(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("#CA1001 Alice <alice@geo.example> ")));
    m_store->addReservation(storedRecord(QStringLiteral("BERN-1_X"), QString(), QStringLiteral("#C#1002 Bob <bob@survey.example> ")));
    // The alternative name equals the mount point here, which the list text shows as [S] and the
    // name lists must not show as a second name.
    m_store->addReservation(storedRecord(QStringLiteral("ZUG"), QStringLiteral("ZUG"), QStringLiteral("CA000000")));
}

void TestReservationStore::cleanup()
{
    delete m_server;
    delete m_old;
    delete m_file;
    delete m_dir;
    // The instance is reset before the clock is deleted, so that Clock never points to a deleted
    // object.
    Clock::setInstance(nullptr);
    delete m_clock;
}

void TestReservationStore::lookUpsByNameAndListText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nameOrAlt");
    QTest::addColumn<int>("mountPt");
    // Both columns hold the expected index, with -1 for not found.
    QTest::newRow("mount point") << "A" << 0 << 0;
    QTest::newRow("alternative name") << "B" << 0 << -1;
    // indexOfMountPt() has to get from the tick, the marks and the counts back to the bare name A,
    // while indexOfNameOrAlt() compares the text as it stands and finds nothing.
    QTest::newRow("list text connected") << QStringLiteral("\u2713A [H] (1st/5)") << -1 << 0;
    QTest::newRow("list text idle") << "A (5)" << -1 << 0;
    QTest::newRow("list text shared") << "ZUG [S]" << -1 << 2;
    QTest::newRow("case differs") << "a" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
    // Nothing stands before the parenthesis, so no name is left to look up, although A is a stored
    // name.
    QTest::newRow("parenthesis first") << "(A)" << -1 << -1;
}

void TestReservationStore::lookUpsByNameAndListText()
{
    QFETCH(QString, text);
    QFETCH(int, nameOrAlt);
    QFETCH(int, mountPt);
    QCOMPARE(m_store->indexOfNameOrAlt(text), nameOrAlt);
    QCOMPARE(m_store->indexOfMountPt(text), mountPt);
}

void TestReservationStore::addMergesIntoAnExistingName()
{
    // B is only the alternative name of record 0, yet it counts as an existing name: the add
    // returns true, the count stays at 3 and the use counts arrive in record 0.
    PushInReservation dupe = storedRecord(QStringLiteral("B"));
    dupe.useCount = 4;
    dupe.sessionCount = 2;
    dupe.note = QStringLiteral("ignored");
    QVERIFY(m_store->addReservation(dupe));
    QCOMPARE(m_store->getCount(), 3);
    QCOMPARE(m_store->reservationAt(0).useCount, 4);
    QCOMPARE(m_store->reservationAt(0).sessionCount, 2);
    // Only the counts are taken over in a merge; the note of the record passed in is dropped.
    QVERIFY(m_store->reservationAt(0).note.isEmpty());

    PushInReservation fresh = storedRecord(QStringLiteral("NEW"));
    fresh.ipAddress = QStringLiteral("10.0.0.1");
    fresh.zideForceEmptyMT1230 = true;
    fresh.dirty = true;
    // False means that a new record was appended, true that an existing one took the counts.
    QVERIFY(!m_store->addReservation(fresh));
    const PushInReservation added = m_store->reservationAt(3);
    QCOMPARE(added.ipAddress, QStringLiteral("010.000.000.001"));
    QVERIFY(added.zideForceEmptyMT1230);
    QVERIFY(!added.dirty);
    // No last use was set on the record, so the add fills in the sentinel time.
    QCOMPARE(added.lastUsed, m_store->sentinelTime());
    // The second argument is an index to leave out of the check: B is taken by record 0, but free
    // when record 0 itself is being edited.
    QVERIFY(!m_store->isNameFree(QStringLiteral("B"), 1));
    QVERIFY(m_store->isNameFree(QStringLiteral("B"), 0));
}

void TestReservationStore::useRecordAndListText()
{
    QSignalSpy changed(m_store, &PushedInReservations::listChanged);
    m_store->recordUse(QStringLiteral("A"), true, true, QStringLiteral("127.000.000.001 : 4000"));
    m_store->recordUse(QStringLiteral("A"), true, true, QStringLiteral("127.000.000.001 : 4001"));
    // Two connections give the second session and a total of 2; connectedCount() still says 1, as
    // it counts reservations and not streams.
    QCOMPARE(m_store->listItemText(QStringLiteral("A")), QStringLiteral("\u2713A [H] (2nd/2)"));
    QCOMPARE(m_store->connectedCount(), 1);
    QCOMPARE(m_store->getUseCount(QStringLiteral("A")), 2);
    const QDateTime used = m_clock->nowUtc();
    m_clock->advanceMs(10000);
    m_store->recordUse(QStringLiteral("A"), false, false, QStringLiteral("127.000.000.001 : 4001"));
    QCOMPARE(m_store->listItemText(QStringLiteral("A")), QStringLiteral("A (2)"));
    const PushInReservation r = m_store->reservationAt(0);
    QCOMPARE(r.useCount, 2);
    // The end of a stream comes 10 seconds later but leaves the last use at the time of
    // connecting, and it does not raise the use count.
    QCOMPARE(r.lastUsed, used);
    QCOMPARE(r.lastUsedIP, QStringLiteral("127.000.000.001 : 4001"));
    QCOMPARE(changed.size(), 3);
    // A stream under the alternative name or a numbered name is the
    // reservation's too.
    m_store->recordUse(QStringLiteral("B"), true, false, QString());
    QCOMPARE(m_store->connectedCount(), 1);
    m_store->recordUse(QStringLiteral("A_02"), false, false, QString());
    QCOMPARE(m_store->connectedCount(), 0);
    // A name without a reservation comes back unchanged.
    QCOMPARE(m_store->listItemText(QStringLiteral("unknown")), QStringLiteral("unknown"));
}

void TestReservationStore::baseNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("after");
    QTest::newRow("three digits") << "123" << "000000501";
    QTest::newRow("zero") << "00000" << "000000501";
    QTest::newRow("empty") << "" << "000000501";
    QTest::newRow("not a number") << "abcd" << "000000501";
    QTest::newRow("four digits") << "0042" << "0042";
    QTest::newRow("nine digits") << "000000077" << "000000077";
}

void TestReservationStore::baseNumbers()
{
    QFETCH(QString, stored);
    QFETCH(QString, after);
    // The next number to hand out is 501, written with nine digits as 000000501. Stored text with
    // fewer than four digits, a zero value or no number gets it; 0042 and 000000077 are kept as
    // they are.
    m_server->lastBaseNumber = 500;
    PushInReservation r = storedRecord(QStringLiteral("BN"));
    r.baseNum = stored;
    m_store->addReservation(r);
    QCOMPARE(m_store->baseNumberTextAt(3), after);
    // Asking again returns the same number: the record keeps 501, so the server's counter must not
    // go on to 502.
    QCOMPARE(m_store->ensureBaseNumberAt(3), after.toLongLong());
    QCOMPARE(m_server->lastBaseNumber, after == QLatin1String("000000501") ? qint64(501) : qint64(500));
}

void TestReservationStore::ownersAndIndexChecks()
{
    QCOMPARE(m_store->ownerRealmAt(0), QStringLiteral("CA1001"));
    // The contact #C#1002 is read as realm CA1002, while ownerList() below shows the same text as
    // C1002, with the # signs removed.
    QCOMPARE(m_store->ownerRealmAt(1), QStringLiteral("CA1002"));
    QCOMPARE(m_store->ownerRealmAt(2), QString());
    QCOMPARE(m_store->ownerRealmAt(3), QString());
    // The valid indexes are 0 to 2. Setting an owner at -1 or 3 changes nothing, and reading
    // outside the range gives an empty text or false.
    m_store->setOwner(-1, QStringLiteral("x"));
    m_store->setOwner(3, QStringLiteral("x"));
    QCOMPARE(m_store->ownerList(), QStringList({"CA1001 Alice <alice@geo.example> ",
                                                "C1002 Bob <bob@survey.example> ", "CA000000"}));
    QCOMPARE(m_store->passwordAt(7), QString());
    QVERIFY(!m_store->isRev2At(-1));
}

void TestReservationStore::nameLists()
{
    const QString arrow = QStringLiteral(" \u2190");
    QCOMPARE(m_store->nameList(false, false, false), QStringList({"A", "BERN-1_X", "ZUG"}));
    QCOMPARE(m_store->nameList(false, true, true), QStringList({"A [as B]", "BERN-1_X", "ZUG"}));
    // With the alternative names as entries of their own, B follows A, but ZUG appears once
    // because its two names are equal.
    QCOMPARE(m_store->nameList(true, true, false),
             QStringList({"A" + arrow, "B" + arrow, "BERN-1_X" + arrow, "ZUG" + arrow}));
}

void TestReservationStore::crossChecks()
{
    m_store->passwordRefAt(0) = QStringLiteral("Secret1");
    m_store->passwordRefAt(1) = QStringLiteral("secret2");
    // The # and the case are ignored. BERN-1_X is not found, as its contact without the # signs
    // starts with C1002 and not with CA10.
    QCOMPARE(m_store->namesWithOwnerPrefix(QStringLiteral("#ca10"), -1), QStringList({"A"}));
    // ZUG does carry CA000000, but that value stands for no owner and so never links two
    // reservations.
    QVERIFY(m_store->namesWithOwnerPrefix(QStringLiteral("CA000000"), -1).isEmpty());
    // A record can be left out by name, as A is here, or by index, as 1 is in the next call; -1
    // leaves out none.
    QCOMPARE(m_store->namesWithPasswordLike(QStringLiteral("SECRET"), QStringLiteral("A"), -1), QStringList({"BERN-1_X"}));
    QCOMPARE(m_store->namesWithPasswordLike(QStringLiteral("secret"), QString(), 1), QStringList({"A"}));
    // Parts of "BERN-1_X": the name, "BERN", "1_X", "BERN-1", "X"; only parts of two or more count.
    QCOMPARE(m_store->namesSharingNameParts(QStringLiteral("BERN-1_X"), -1), QStringList());
    // ZUG matches by the part ZUG and BERN-1_X by the part BERN. The result has ZUG first although
    // it is stored last.
    QCOMPARE(m_store->namesSharingNameParts(QStringLiteral("ZUG-BERN"), -1), QStringList({"ZUG", "BERN-1_X"}));
    int domains = -1;
    // A match on the name alone is marked with ## and leaves domains untouched; a full address
    // gives the plain name and sets domains to 1, as only Alice's contact is at geo.example.
    QCOMPARE(m_store->namesWithContact(QStringLiteral("Alice"), -1, &domains), QStringList({"A##"}));
    QCOMPARE(domains, -1);
    QCOMPARE(m_store->namesWithContact(QStringLiteral("alice@GEO.example"), -1, &domains), QStringList({"A"}));
    QCOMPARE(domains, 1);
    QCOMPARE(m_store->ownerRealmLines(QStringLiteral("bob a."), QStringLiteral("CA1002"), -1),
             QStringList({"-- The Owning Customer Realm is: <b>Owner CA1002</b>", "BERN-1_X"}));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReservationStore)
#include "tst_reservationstore.moc"
