// What the reservation store shows and removes: the tool tips with their day
// lines on the injected clock, the console listing (no password in it), the
// removal that asks first and looks the name up again after the answer, and
// the reservations tab's list kept in step with the store.
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "support/pushintestdoubles.h"
#include "ui/reservationlistview.h"

#include <QListWidget>
#include <QtTest>

namespace {
// Covers what the operator sees of the store and what is left after removing or editing: tool
// tips, the console listing, the confirmed removal and the list widget. Each test starts with ZUG,
// BERN and A<b> at indexes 0, 1 and 2, deliberately not in alphabetical order. openStore() builds
// a store on the shared settings files, so calling it a second time shows what the first store has
// saved. The manual clock decides every day count.
PushInReservation viewedRecord(const QString &name, const QString &password = QStringLiteral("pw"))
{
    PushInReservation r;
    r.mountPt = name;
    r.password = password;
    r.baseNum = QStringLiteral("000000321");
    return r;
}

QStringList rowTexts(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}
} // namespace

class TestReservationViews : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void toolTipDayLines_data();
    void toolTipDayLines();
    void listingShowsNoPassword();
    void removalAsksThenLooksUpAgain();
    void listFollowsTheStore();
    void editWithoutListRowIsStored();

private:
    // Every call makes another store over m_file and m_old; m_store and the server's store pointer
    // stay on the first one.
    PushedInReservations *openStore();

    QTemporaryDir *m_dir = nullptr;
    ManualClock *m_clock = nullptr;
    TestServer *m_server = nullptr;
    ResSettings *m_file = nullptr;
    AppSettings *m_old = nullptr;
    PushedInReservations *m_store = nullptr;
};

PushedInReservations *TestReservationViews::openStore()
{
    auto *store = new PushedInReservations(m_server);
    store->setFiles(m_file, m_old);
    // The master password is a distinctive text, so that the listing test can search for it.
    store->init(false, m_server->consoleObject, m_server, QStringLiteral("MasterPw9"));
    return store;
}

void TestReservationViews::init()
{
    m_clock = new ManualClock(QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC));
    Clock::setInstance(m_clock);
    m_dir = new QTemporaryDir;
    m_server = new TestServer;
    m_file = new ResSettings(m_dir->filePath(QStringLiteral("reservations")));
    m_old = new AppSettings(m_dir->filePath(QStringLiteral("veskNTRIP.ini")), QString());
    m_store = openStore();
    m_server->store = m_store;
    m_store->addReservation(viewedRecord(QStringLiteral("ZUG"), QStringLiteral("zugSecret1")));
    m_store->addReservation(viewedRecord(QStringLiteral("BERN"), QStringLiteral("bernSecret2")));
    // The name contains markup on purpose: it has to be escaped in rich text, but stay as it is in
    // the list rows and in look-ups.
    m_store->addReservation(viewedRecord(QStringLiteral("A<b>"), QStringLiteral("aSecret3")));
}

void TestReservationViews::cleanup()
{
    // The server goes before the settings objects that its store was given, and the folder goes
    // after both, because QTemporaryDir removes its files when it is deleted.
    delete m_server;
    delete m_old;
    delete m_file;
    delete m_dir;
    Clock::setInstance(nullptr);
    delete m_clock;
}

void TestReservationViews::toolTipDayLines_data()
{
    QTest::addColumn<int>("daysAgo"); // -1: never recorded
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("dayLine");
    // The rows sit on both sides of each limit: up to 2 days the date is shown, from 3 days the
    // day count, and at 15,000 days the day line is gone.
    QTest::newRow("created 2 days ago") << 2 << false << "Reservation Created: Thu December 10 2026 at 10:00:00 am (local)" << false;
    QTest::newRow("created 3 days ago") << 3 << false << "Reservation Made <b>3</b> days ago" << true;
    QTest::newRow("14,999 days") << 14999 << false << "Reservation Made <b>14,999</b> days ago" << true;
    QTest::newRow("15,000 days") << 15000 << false << "Has <font color=blue><b>never connected</b>" << false;
    QTest::newRow("never recorded") << -1 << false << "Reservation Created: Not Recorded" << false;
    QTest::newRow("used 5 days ago") << 5 << true << "Last Used <b>5</b> days ago" << true;
}

void TestReservationViews::toolTipDayLines()
{
    QFETCH(int, daysAgo);
    QFETCH(bool, used);
    QFETCH(QString, expected);
    QFETCH(bool, dayLine);
    PushInReservation r = viewedRecord(QStringLiteral("DAYS"));
    // A null time stands for a reservation whose creation was never recorded. Otherwise the
    // clock's date is moved back, so 2 days before December 12 gives December 10.
    r.lastUsed = daysAgo < 0 ? QDateTime() : m_clock->nowUtc().addDays(-daysAgo);
    if (used) {
        // With a session and uses on record, the same time is read as the last use and no longer
        // as the creation.
        r.sessionCount = 1;
        r.useCount = 4;
        r.lastUsedIP = QStringLiteral("127.000.000.001 : 4000");
    }
    r.useRev2 = true;
    m_store->addReservation(r);
    const QString tip = m_store->reservationToolTip(QStringLiteral("DAYS"));
    QVERIFY2(tip.contains(expected), qPrintable(tip));
    // Checked in both directions, so a row that expects no day line fails if one appears next to
    // the expected text.
    QCOMPARE(tip.contains(QStringLiteral(" days ago")), dayLine);
    QVERIFY(tip.endsWith(QStringLiteral("<br>Requires NTRIP <b>Rev2</b>")));
    // An unknown name gives an empty tool tip.
    QVERIFY(m_store->reservationToolTip(QStringLiteral("NONE")).isEmpty());
}

void TestReservationViews::listingShowsNoPassword()
{
    const QString listing = m_store->listingText();
    // The three record passwords and the master password must all be missing from the text,
    // wherever they might appear.
    for (const char *secret : {"zugSecret1", "bernSecret2", "aSecret3", "MasterPw9"})
        QVERIFY2(!listing.contains(QLatin1String(secret)), secret);
    QVERIFY(listing.startsWith(QStringLiteral("Current PUSH-In Reservation List (Master: <b>****</b>)")));
    // One masked password for each record; the masked master password in the heading has a
    // different label and is not counted.
    QCOMPARE(listing.count(QStringLiteral("Password:<b>****</b>")), 3);
    QVERIFY(listing.contains(QStringLiteral("MountPt:<b>A&lt;b&gt;</b>")));
}

void TestReservationViews::removalAsksThenLooksUpAgain()
{
    // No answers No: nothing changes.
    m_store->setConfirmer([](const QString &, const QString &) { return false; });
    // The argument is the text of a list row, so the count in parentheses has to be taken off
    // before the name is looked up.
    QVERIFY(!m_store->confirmAndRemove(QStringLiteral("BERN (0)")));
    QCOMPARE(m_store->getCount(), 3);

    // While the question is open a web command removes the first record:
    // the one asked about still goes, and only it.
    QString asked;
    // Removing ZUG during the question moves A<b> from index 2 to index 1. An index kept from
    // before the question would now be past the end, so the name must be looked up again after the
    // answer.
    m_store->setConfirmer([&](const QString &title, const QString &text) {
        asked = title + text;
        m_store->removeReservation(QStringLiteral("ZUG"));
        return true;
    });
    QSignalSpy changed(m_store, &PushedInReservations::listChanged);
    QVERIFY(m_store->confirmAndRemove(QStringLiteral("A<b> (0)")));
    // The question is rich text, so the name has to appear escaped in it.
    QVERIFY(asked.contains(QStringLiteral("<b>A&lt;b&gt;</b>")));
    QCOMPARE(m_store->getCount(), 1);
    QCOMPARE(m_store->reservationAt(0).mountPt, QStringLiteral("BERN"));
    // Two records have gone, but the list is announced as changed only once.
    QCOMPARE(changed.size(), 1);
    // Saved: a store reading the file finds what is left.
    PushedInReservations *again = openStore();
    QCOMPARE(again->getCount(), 1);
    QCOMPARE(again->reservationAt(0).mountPt, QStringLiteral("BERN"));
}

void TestReservationViews::listFollowsTheStore()
{
    QListWidget list;
    // Five leftover rows against three records: the view has to drop the surplus rows as well as
    // replace the texts.
    for (int i = 0; i < 5; ++i)
        list.addItem(QStringLiteral("old %1").arg(i));
    ReservationListView view(m_store, &list);
    view.updateListItem(QString());
    // The rows are sorted by name while the store keeps the order of adding, so a row number must
    // not be used as a store index.
    QCOMPARE(rowTexts(list), QStringList({"A<b> (0)", "BERN (0)", "ZUG (0)"}));
    QVERIFY(list.item(2)->toolTip().contains(QStringLiteral("Reservation: <b>ZUG</b>")));
    QCOMPARE(view.findListRow(QStringLiteral("BERN")), 1);
    QCOMPARE(view.findListRow(QStringLiteral("NONE")), -1);

    // Two more records: two rows are added and every row refilled.
    m_store->addReservation(viewedRecord(QStringLiteral("CHUR")));
    m_store->addReservation(viewedRecord(QStringLiteral("AARAU")));
    // A name that is not in the store still leads to a full refill, because the number of rows no
    // longer fits the number of records.
    view.updateListItem(QStringLiteral("no such name"));
    // A<b> comes before AARAU because the character < sorts before the letter A.
    QCOMPARE(rowTexts(list), QStringList({"A<b> (0)", "AARAU (0)", "BERN (0)", "CHUR (0)", "ZUG (0)"}));

    // A use of one reservation updates its row through the store's signal.
    m_store->recordUse(QStringLiteral("CHUR"), true, false, QStringLiteral("127.000.000.001 : 4000"));
    const int chur = view.findListRow(QStringLiteral("CHUR"));
    QVERIFY(chur >= 0);
    // The view is not called here, so the new text can only have come through the signal. Two
    // spaces remain where a connection with the third argument true would show [H].
    QCOMPARE(list.item(chur)->text(), QStringLiteral("\u2713CHUR  (1st/1)"));
    QVERIFY(list.item(chur)->toolTip().contains(QStringLiteral("Connected From: 127.000.000.001 : 4000")));

    // The two-hour refresh rebuilds the day counts.
    m_clock->advanceMs(4LL * 24 * 3600 * 1000);
    // Ending the stream keeps the last use at the time of connecting, so the tool tip counts the
    // full 4 days that the clock was moved.
    m_store->recordUse(QStringLiteral("CHUR"), false, false, QStringLiteral("127.000.000.001 : 4000"));
    view.updateToolTips();
    QVERIFY(list.item(view.findListRow(QStringLiteral("CHUR")))->toolTip().contains(QStringLiteral("Last Used <b>4</b> days ago")));
}

void TestReservationViews::editWithoutListRowIsStored()
{
    PushInReservation edited = m_store->reservationAt(1);
    edited.password = QStringLiteral("newSecret4");
    edited.zideFilterActive = true;
    edited.zideFilter = {1004};
    // Index 1 is BERN in the store, and -1 says that no list row belongs to it; the edit must be
    // stored all the same.
    m_store->updateReservation(1, -1, edited);
    QVERIFY(m_store->saveReservations());
    PushedInReservations *again = openStore();
    // The record is looked up by name in the second store, so the test does not depend on the
    // order in which the file is read.
    const PushInReservation r = again->reservationAt(again->indexOfMountPt(QStringLiteral("BERN")));
    QCOMPARE(r.password, QStringLiteral("newSecret4"));
    QVERIFY(r.zideFilterActive);
    QCOMPARE(r.zideFilter, QList<int>({1004}));
}

#include "common/testmain.h"
// QListWidget needs a QApplication, so the variant without a GUI would not do here.
VESK_TEST_MAIN(TestReservationViews)
#include "tst_reservationviews.moc"
