// The reservations file on real files in a temporary folder: take-over of the
// older settings layout, repairs at load, the writers, owner-only mode and
// failures that must be reported.
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "support/pushintestdoubles.h"

#include "common/blockedcopies.h"
#include "common/testkit.h"
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestReservationsFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void olderLayoutIsTakenOver();
    void aHeldNameLeavesTheOtherOut_data();
    void aHeldNameLeavesTheOtherOut();
    void missingBaseNumbersAreAdded();
    void casterEntryNamesTheMountPoint_data();
    void casterEntryNamesTheMountPoint();
    void gappedFileLosesNothing();
    void handWrittenTextsReadWhole();
    void roundTripOfListsAndFlags();
    void fileFoundOpenIsClosedAtOpening();
    void nearEntriesAreNotStored();
    void liveStreamSuppliesZideState();
    void changedAndConnectedRecordsAreSaved();
    void dirtySaveWaitsAMinute();
    void useRecordSurvivesARestart();
    void editWhileRunningIsInForce_data();
    void editWhileRunningIsInForce();
    void blockedPathIsAFailure();
    void fullDiskKeepsTheOldFile();
    void damagedFileKeepsWhatItCanRead();
    void unusableRecordsAreNamedLeftOutAndKept();
    void doubtfulValueLeavesReservationOut_data();
    void doubtfulValueLeavesReservationOut();
    void uncertainNamesStayClosed_data();
    void uncertainNamesStayClosed();
    void strayKeysAreReadUnderTheirNames_data();
    void strayKeysAreReadUnderTheirNames();

private:
    // A store on the fixture files; the caller owns it.
    PushedInReservations *openStore(bool verbose = false, const QString &path = QString());
    PushedInReservations *restartStore();
    QString resPath() const { return m_dir->filePath(QStringLiteral("reservations")); }
    QString oldPath() const { return m_dir->filePath(QStringLiteral("veskNTRIP.ini")); }
    QSettings *readBack();

    QTemporaryDir *m_dir = nullptr;
    TestServer *m_server = nullptr;
    QList<ResSettings *> m_files;
    QList<AppSettings *> m_olds;
    QSettings *m_readBack = nullptr;
    ManualClock *m_clock = nullptr;
    int m_copies = 0;
};

void TestReservationsFile::init()
{
    m_clock = new ManualClock(QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC));
    Clock::setInstance(m_clock);
    m_dir = new QTemporaryDir;
    m_server = new TestServer;
}

void TestReservationsFile::cleanup()
{
    delete m_server;
    delete m_readBack;
    m_readBack = nullptr;
    qDeleteAll(m_files);
    m_files.clear();
    qDeleteAll(m_olds);
    m_olds.clear();
    delete m_dir;
    Clock::setInstance(nullptr);
    delete m_clock;
}

PushedInReservations *TestReservationsFile::openStore(bool verbose, const QString &path)
{
    m_files.append(new ResSettings(path.isEmpty() ? resPath() : path));
    m_olds.append(new AppSettings(oldPath(), QString()));
    auto *store = new PushedInReservations(m_server);
    m_server->store = store;
    store->setFiles(m_files.last(), m_olds.last());
    store->init(verbose, m_server->consoleObject, m_server, QStringLiteral("m"));
    return store;
}

PushedInReservations *TestReservationsFile::restartStore()
{
    // Settings objects on one file name share their data, so a restart reads
    // a copy under another name: only what reached the disk carries over.
    const QString folder = m_dir->filePath(QStringLiteral("restart%1").arg(++m_copies));
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/reservations");
    if (!QFile::copy(resPath(), copy))
        return nullptr;
    return openStore(false, copy);
}

QSettings *TestReservationsFile::readBack()
{
    delete m_readBack;
    const QString copy = m_dir->filePath(QStringLiteral("readback%1.ini").arg(++m_copies));
    if (!QFile::copy(resPath(), copy))
        QFile(copy).open(QIODevice::WriteOnly);
    m_readBack = new QSettings(copy, QSettings::IniFormat);
    m_readBack->beginGroup(QStringLiteral("PushedInReservations"));
    return m_readBack;
}

void TestReservationsFile::olderLayoutIsTakenOver()
{
    writeFile(oldPath(), "[PushedInReservations]\n"
                         "0\\mountPt=OLD1\n0\\username=olduser\n0\\password=pw\n0\\baseNum=000000777\n"
                         "0\\casterEntry=\"STR;OTHER;Z\\xfcrich;RTCM 3\"\n"
                         "1\\mountPt=OLD2\n1\\password=pw2\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->getCount(), 2);
    QCOMPARE(store->userNameAt(0), QStringLiteral("olduser"));
    QCOMPARE(store->reservationAt(0).baseNum, QStringLiteral("000000777"));
    // Folded to ASCII, but the mount point field is not forced here.
    QCOMPARE(store->reservationAt(0).casterEntry, QStringLiteral("STR;OTHER;Zurich;RTCM 3"));
    QVERIFY(store->reservationAt(1).baseNum.isEmpty());
    QVERIFY(m_server->consoleTexts().contains(
        QStringLiteral("<b>Note:</b> Format of PUSH_In reservations db has been updated to current style.")));

    QSettings *f = readBack();
    QCOMPARE(f->childGroups(), QStringList({"0", "1"}));
    QCOMPARE(f->value(QStringLiteral("0/userName")).toString(), QStringLiteral("olduser"));
    QVERIFY(!f->contains(QStringLiteral("0/username")));
    f->endGroup();
    QCOMPARE(f->value(QStringLiteral("Misc/use")).toString(),
             QStringLiteral("This file holds PUSH_IN reservation details for VESK - Do not edit it"));
    QCOMPARE(f->value(QStringLiteral("Misc/createTime")).toString(), QStringLiteral("2026-12-12,10:00:00.000"));
    QVERIFY(f->value(QStringLiteral("Misc/createBuild")).toString().startsWith(QStringLiteral("Rev: 3.19.00 Built on: ")));
    // The older settings keep their group.
    QSettings old(oldPath(), QSettings::IniFormat);
    QCOMPARE(old.value(QStringLiteral("PushedInReservations/0/mountPt")).toString(), QStringLiteral("OLD1"));
}

void TestReservationsFile::aHeldNameLeavesTheOtherOut_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("inUse");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("heldName");
    // The later of two reservations of one name (also by an alternative name).
    QTest::newRow("two in use") << QByteArray("0\\mountPt=A\n0\\altMountPt=B\n0\\baseNum=000000011\n0\\useCount=3\n"
                                              "1\\mountPt=B\n1\\baseNum=000000012\n1\\useCount=4\n"
                                              "2\\mountPt=C\n2\\baseNum=000000013\n")
                                << QStringList{"A", "C"} << QStringList{"0", "1", "damaged-1"} << "B";
    // The operator's record left out (revoked) keeps its name from one a
    // customer made meanwhile, whatever their order.
    QTest::newRow("left out before") << QByteArray("damaged-0\\mountPt=OTHR1\ndamaged-0\\password=op-pw\n"
                                                   "damaged-0\\damaged=revoked\n"
                                                   "1\\mountPt=OTHR1\n1\\password=cust-pw\n1\\baseNum=000000012\n"
                                                   "2\\mountPt=C\n2\\baseNum=000000013\n")
                                     << QStringList{"C"} << QStringList{"0", "damaged-0", "damaged-1"} << "OTHR1";
    QTest::newRow("removed by hand") << QByteArray("0\\mountPt=C\n0\\baseNum=000000013\n"
                                                   "1\\altMountPt=X\n1\\mountPt=OLD1\n1\\baseNum=000000012\n"
                                                   "damaged-removed-0\\mountPt=OLD1, OLD2\n"
                                                   "damaged-removed-0\\damaged=removed\n")
                                     << QStringList{"C"} << QStringList{"0", "damaged-1", "damaged-removed-0"} << "OLD1";
    // One left out for a held name keeps none from the one that holds it.
    QTest::newRow("left out for the name") << QByteArray("0\\mountPt=A\n0\\baseNum=000000011\n"
                                                         "damaged-1\\mountPt=A\ndamaged-1\\damaged=its name is another "
                                                         "reservation's (A is held by the reservation A)\n")
                                           << QStringList{"A"} << QStringList{"0", "damaged-1"} << "A";
}

void TestReservationsFile::aHeldNameLeavesTheOtherOut()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, inUse);
    QFETCH(QStringList, groups);
    QFETCH(QString, heldName);
    writeFile(resPath(), "[PushedInReservations]\n" + lines);
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), inUse);
    // Nothing dropped: both kept in the file, the other one marked.
    QSettings *f = readBack();
    QCOMPARE(f->childGroups(), groups);
    const QString console = m_server->consoleTexts().join(QLatin1Char('\n'));
    const bool pushedOut = !QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "left out for the name";
    if (pushedOut) {
        const QString kept = groups.last() == QLatin1String("damaged-removed-0") ? groups.at(1) : groups.last();
        QVERIFY2(f->value(kept + QStringLiteral("/damaged")).toString().startsWith(QLatin1String("its name is another reservation's (")),
                 qPrintable(f->value(kept + QStringLiteral("/damaged")).toString()));
        QVERIFY2(console.contains(QStringLiteral("is left out: its name is another reservation's (%1 is held by").arg(heldName)),
                 qPrintable(console));
        QVERIFY(!store->heldNamesLeftOut().isEmpty());
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("reservations.damaged-*")}).size(), 1);
    }
    QVERIFY(!console.contains(QLatin1String("Dupe Entry")));
    // The name stays its holder's for every door: no record takes it.
    QVERIFY(!store->isNameFree(heldName, -1));
    QVERIFY(!store->nameHolder(heldName).isEmpty());
    QVERIFY(store->isNameFree(QStringLiteral("FREE"), -1));
    if (inUse.contains(heldName)) // its own name, kept by the record that holds it
        QVERIFY(store->isNameFree(heldName, store->indexOfNameOrAlt(heldName)));

    // The next start reads the same: nothing dropped, nothing more left out.
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->nameList(false, false, false), inUse);
    QVERIFY(next->saveReservations());
    QCOMPARE(readBack()->childGroups(), groups);
}

void TestReservationsFile::missingBaseNumbersAreAdded()
{
    writeFile(resPath(), "[PushedInReservations]\n"
                         "0\\mountPt=A\n"
                         "1\\mountPt=B\n1\\baseNum=\"   \"\n"
                         "2\\mountPt=C\n2\\baseNum=000000050\n");
    m_server->lastBaseNumber = 200;
    PushedInReservations *store = openStore();
    QCOMPARE(store->reservationAt(0).baseNum, QStringLiteral("000000201"));
    // Blanks only: left by the first pass, numbered and written by the load.
    QCOMPARE(store->reservationAt(1).baseNum, QStringLiteral("000000202"));
    QCOMPARE(store->reservationAt(2).baseNum, QStringLiteral("000000050"));
    const QStringList texts = m_server->consoleTexts();
    QVERIFY(texts.contains(QStringLiteral("<b>Note:</b> Format of PUSH_In reservations db has been updated to add ref numbers...")));
    QVERIFY(texts.filter(QStringLiteral("<b>Note:</b> Added 1 ref numbers to 3 reservations...(took ")).size() == 1);
    QSettings *f = readBack();
    QCOMPARE(f->value(QStringLiteral("0/baseNum")).toString(), QStringLiteral("000000201"));
    QCOMPARE(f->value(QStringLiteral("1/baseNum")).toString(), QStringLiteral("000000202"));
    // An empty owner loads as no owner and is written so.
    QCOMPARE(f->value(QStringLiteral("1/contact")).toString(), QStringLiteral("CA000000"));
}

void TestReservationsFile::casterEntryNamesTheMountPoint_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("other name") << "STR;OTHER;Zug;RTCM 3.2" << "STR;MP;Zug;RTCM 3.2";
    QTest::newRow("own name") << "STR;MP;Zug" << "STR;MP;Zug";
    QTest::newRow("empty field") << "STR;;Zug" << "STR;MP;Zug";
    QTest::newRow("one separator") << "STR;OTHER" << "STR;OTHER";
    QTest::newRow("no separator") << "STR" << "STR";
    QTest::newRow("name case") << "STR;mp;x" << "STR;MP;x";
}

void TestReservationsFile::casterEntryNamesTheMountPoint()
{
    QFETCH(QString, stored);
    QFETCH(QString, loaded);
    {
        QSettings f(resPath(), QSettings::IniFormat);
        f.setValue(QStringLiteral("PushedInReservations/0/mountPt"), QStringLiteral("MP"));
        f.setValue(QStringLiteral("PushedInReservations/0/baseNum"), QStringLiteral("000000123"));
        f.setValue(QStringLiteral("PushedInReservations/0/casterEntry"), stored);
    }
    PushedInReservations *store = openStore();
    QCOMPARE(store->reservationAt(0).casterEntry, loaded);
}

void TestReservationsFile::gappedFileLosesNothing()
{
    writeFile(resPath(), "[PushedInReservations]\n"
                         "0\\mountPt=A\n0\\baseNum=000000011\n"
                         "2\\mountPt=B\n2\\baseNum=000000012\n"
                         "3\\mountPt=\n3\\baseNum=000000013\n"
                         "10\\mountPt=C\n10\\baseNum=000000014\n"
                         "x\\mountPt=D\nx\\baseNum=000000015\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), QStringList({"A", "B", "C", "D"}));
    QSettings *f = readBack();
    // The record without a mount point is kept apart, marked (see
    // unusableRecordsAreNamedLeftOutAndKept).
    QCOMPARE(f->childGroups(), QStringList({"0", "1", "2", "3", "damaged-3"}));
    QCOMPARE(f->value(QStringLiteral("damaged-3/baseNum")).toString(), QStringLiteral("000000013"));
    QCOMPARE(f->value(QStringLiteral("3/mountPt")).toString(), QStringLiteral("D"));
    QCOMPARE(f->value(QStringLiteral("3/baseNum")).toString(), QStringLiteral("000000015"));

    // A single save now lands on the record's own group.
    store->setOwner(2, QStringLiteral("#CA1234 Someone"));
    QVERIFY(store->saveOneReservation(2));
    QCOMPARE(readBack()->value(QStringLiteral("2/contact")).toString(), QStringLiteral("#CA1234 Someone"));
    QCOMPARE(readBack()->value(QStringLiteral("2/mountPt")).toString(), QStringLiteral("C"));
}

void TestReservationsFile::handWrittenTextsReadWhole()
{
    // Unquoted, a ";" ends the value and a "," makes a list for the reader.
    writeFile(resPath(), "[PushedInReservations]\n0\\mountPt=MP\n0\\baseNum=000000011\n"
                         "0\\casterEntry=STR;MP;Bern, CH;RTCM 3.2\n0\\note=call first, then mail\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->reservationAt(0).casterEntry, QStringLiteral("STR;MP;Bern, CH;RTCM 3.2"));
    QCOMPARE(store->reservationAt(0).note, QStringLiteral("call first, then mail"));
    QVERIFY(store->saveOneReservation(0));
    QSettings *f = readBack();
    QCOMPARE(f->value(QStringLiteral("0/casterEntry")).toString(), QStringLiteral("STR;MP;Bern, CH;RTCM 3.2\r\n"));
    QCOMPARE(f->value(QStringLiteral("0/note")).toString(), QStringLiteral("call first, then mail"));
}

void TestReservationsFile::roundTripOfListsAndFlags()
{
    PushedInReservations *store = openStore();
    PushInReservation r;
    r.mountPt = QStringLiteral("RT");
    r.baseNum = QStringLiteral("000000321");
    // Blanks at the ends are part of a password: it is compared exactly.
    r.password = QStringLiteral("secret pw ");
    r.zideFilterActive = true;
    r.zideFilter = {1230, 1004, 1012};
    r.zideAdd = QStringList({"S1", "S2"});
    r.zideTrans = QStringList({"a=1"});
    r.zideSendDuringUDecode = false;
    r.zideForceEmptyMT1230 = true;
    r.casterEntry = QStringLiteral("STR;RT;Bern");
    store->addReservation(r);
    QVERIFY(store->saveReservations());

    QSettings *f = readBack();
    QCOMPARE(f->value(QStringLiteral("0/zide_Filter")).toString(), QStringLiteral("1004, 1012, 1230"));
    QCOMPARE(f->value(QStringLiteral("0/zide_Add")).toString(), QStringLiteral("S1,<br>S2"));
    QCOMPARE(f->value(QStringLiteral("0/casterEntry")).toString(), QStringLiteral("STR;RT;Bern\r\n"));
    // Without a live stream the record's own switch is kept.
    QCOMPARE(f->value(QStringLiteral("0/zide_SendDuringUDecode")).toString(), QStringLiteral("false"));
    QCOMPARE(f->value(QStringLiteral("0/password")).toString(), QStringLiteral("secret pw "));
    // Passwords are kept plain, so nobody but the owner may read the file.
    const QFile::Permissions mode = QFile::permissions(resPath());
    QVERIFY(mode & QFile::ReadOwner && mode & QFile::WriteOwner);
    QCOMPARE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    PushedInReservations *again = restartStore();
    QVERIFY(again);
    const PushInReservation back = again->reservationAt(0);
    QCOMPARE(back.zideFilter, QList<int>({1004, 1012, 1230}));
    QCOMPARE(back.zideAdd, r.zideAdd);
    QCOMPARE(back.zideTrans, r.zideTrans);
    QCOMPARE(back.zideSendDuringUDecode, false);
    QCOMPARE(back.zideForceEmptyMT1230, true);
    QCOMPARE(back.casterEntry, QStringLiteral("STR;RT;Bern"));
    QCOMPARE(back.password, QStringLiteral("secret pw "));
    QVERIFY(again->checkPassword(QStringLiteral("RT"), QStringLiteral("secret pw ")));
    QVERIFY(!again->checkPassword(QStringLiteral("RT"), QStringLiteral("secret pw")));
}

// A file of plain passwords found readable by others is closed to them when
// the store opens it, not at the first successful save, and keeps its text.
void TestReservationsFile::fileFoundOpenIsClosedAtOpening()
{
    const QByteArray text = "[PushedInReservations]\n0\\mountPt=OPEN\n0\\baseNum=000000011\n0\\password=pw\n";
    writeFile(resPath(), text);
    QVERIFY(QFile::setPermissions(resPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), QStringList({"OPEN"}));
    QCOMPARE(modeOf(resPath()), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readFile(resPath()), text);
}

void TestReservationsFile::nearEntriesAreNotStored()
{
    PushedInReservations *store = openStore();
    PushInReservation r;
    r.mountPt = QStringLiteral("N");
    r.baseNum = QStringLiteral("000000321");
    r.casterEntry = QStringLiteral("STR;N;x");
    store->addReservation(r);
    QVERIFY(store->saveReservations());
    store->setCasterEntry(QStringLiteral("N"), QStringLiteral("Is near: X"));
    QVERIFY(store->saveOneReservation(0));
    QCOMPARE(readBack()->value(QStringLiteral("0/casterEntry")).toString(), QStringLiteral("STR;N;x\r\n"));
    QVERIFY(store->saveReservations());
    QVERIFY(!readBack()->contains(QStringLiteral("0/casterEntry")));
    QVERIFY(!store->saveOneReservation(1));
}

void TestReservationsFile::liveStreamSuppliesZideState()
{
    PushedInReservations *store = openStore();
    PushInReservation r;
    r.mountPt = QStringLiteral("LIVE");
    r.altMountPt = QStringLiteral("LIVE_ALT");
    r.baseNum = QStringLiteral("000000321");
    r.zideFilter = {1005};
    store->addReservation(r);
    RecordingStream live;
    live.zideFilterActive = true;
    live.zideFilter = {1077, 1019};
    live.sendDuringUDecode = true;
    m_server->liveStreams.insert(QStringLiteral("LIVE_ALT"), &live);
    QVERIFY(store->saveReservations());
    QSettings *f = readBack();
    QCOMPARE(f->value(QStringLiteral("0/zide_Filter")).toString(), QStringLiteral("1019, 1077"));
    QCOMPARE(f->value(QStringLiteral("0/zide_FilterActive")).toBool(), true);
    QCOMPARE(f->value(QStringLiteral("0/zide_SendDuringUDecode")).toBool(), true);
    // A full save leaves the record as it was; a single save takes the live state in.
    QCOMPARE(store->reservationAt(0).zideFilter, QList<int>({1005}));
    QVERIFY(store->saveOneReservation(0));
    QCOMPARE(store->reservationAt(0).zideFilter, QList<int>({1077, 1019}));
    m_server->liveStreams.clear();
}

void TestReservationsFile::changedAndConnectedRecordsAreSaved()
{
    PushedInReservations *store = openStore();
    for (const char *name : {"A", "B", "C"}) {
        PushInReservation r;
        r.mountPt = QLatin1String(name);
        r.baseNum = QStringLiteral("000000321");
        store->addReservation(r);
    }
    QVERIFY(store->saveReservations());
    store->setCasterEntry(QStringLiteral("A"), QStringLiteral("STR;A;changed"));
    store->setDirty(QStringLiteral("A"), true);
    store->recordUse(QStringLiteral("B"), true, false, QStringLiteral("127.0.0.1 : 4000"));
    QVERIFY(store->saveDirtyReservations());
    QCOMPARE(readBack()->value(QStringLiteral("0/casterEntry")).toString(), QStringLiteral("STR;A;changed\r\n"));
    QCOMPARE(readBack()->value(QStringLiteral("1/useCount")).toInt(), 1);
    QVERIFY(!store->reservationAt(0).dirty);

    // Only the connected one is written again.
    store->setCasterEntry(QStringLiteral("A"), QStringLiteral("STR;A;not saved"));
    store->recordUse(QStringLiteral("B"), true, false, QStringLiteral("127.0.0.1 : 4001"));
    QVERIFY(store->saveDirtyReservations());
    QCOMPARE(readBack()->value(QStringLiteral("0/casterEntry")).toString(), QStringLiteral("STR;A;changed\r\n"));
    QCOMPARE(readBack()->value(QStringLiteral("1/useCount")).toInt(), 2);
}

void TestReservationsFile::dirtySaveWaitsAMinute()
{
    PushedInReservations *store = openStore();
    PushInReservation r;
    r.mountPt = QStringLiteral("A");
    r.baseNum = QStringLiteral("000000321");
    store->addReservation(r);
    auto savedCount = [&] { return readBack()->value(QStringLiteral("0/useCount"), -1).toInt(); };

    store->recordUse(QStringLiteral("A"), true, false, QString());
    QVERIFY(store->saveDirtyReservationsIfDue()); // nothing saved yet: due at once
    QCOMPARE(savedCount(), 1);
    store->recordUse(QStringLiteral("A"), true, false, QString());
    m_clock->advanceMs(59000);
    store->saveDirtyReservationsIfDue();
    QCOMPARE(savedCount(), 1);
    m_clock->advanceMs(1000);
    store->saveDirtyReservationsIfDue();
    QCOMPARE(savedCount(), 2);
    // The wall clock passing midnight or going back changes nothing.
    store->recordUse(QStringLiteral("A"), true, false, QString());
    m_clock->setWallClock(QDateTime(QDate(2026, 12, 11), QTime(23, 59), Qt::UTC));
    m_clock->advanceMs(60000);
    store->saveDirtyReservationsIfDue();
    QCOMPARE(savedCount(), 3);
}

void TestReservationsFile::useRecordSurvivesARestart()
{
    writeFile(resPath(), "[PushedInReservations]\n"
                         "0\\mountPt=MP1\n0\\baseNum=000000011\n0\\useCount=5\n0\\password=pw1\n"
                         "1\\mountPt=MP2\n1\\baseNum=000000012\n1\\useCount=9\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->reservationAt(0).lastUsed, store->sentinelTime());
    m_clock->advanceMs(5000);
    store->recordUse(QStringLiteral("MP1"), true, false, QStringLiteral("127.000.000.001 : 5000"));
    store->recordUse(QStringLiteral("MP1"), false, false, QStringLiteral("127.000.000.001 : 5000"));
    // The shut-down save.
    m_server->quitting = true;
    QVERIFY(store->saveReservations());

    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->reservationAt(0).useCount, 6);
    QCOMPARE(next->reservationAt(0).lastUsed, m_clock->nowUtc());
    QCOMPARE(next->reservationAt(0).lastUsedIP, QStringLiteral("127.000.000.001 : 5000"));
    QCOMPARE(next->reservationAt(0).password, QStringLiteral("pw1"));
    // Never used stays never used.
    QCOMPARE(next->reservationAt(1).useCount, 9);
    QCOMPARE(next->reservationAt(1).lastUsed, next->sentinelTime());
    QVERIFY(!readBack()->value(QStringLiteral("1/lastUsed")).toDateTime().isValid());
}

// An edit made by hand while the caster runs is in force from the next
// write on, as the same edit made while it is stopped, and after a restart;
// what the run counted since its last write is added to the file's.
void TestReservationsFile::editWhileRunningIsInForce_data()
{
    // Lines of the file that begin with `from` are replaced by `to` (none:
    // removed); without `from`, `to` goes in after the group's head.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // "name:password" of the reservations in use after the edit, and the
    // names no longer in use.
    QTest::addColumn<QStringList>("in");
    QTest::addColumn<QStringList>("out");

    QTest::newRow("password changed") << QByteArray("1\\password=") << QByteArray("1\\password=p1-new")
                                      << QStringList{"BASE0:p0", "BASE1:p1-new", "BASE2:p2"} << QStringList();
    QTest::newRow("password emptied") << QByteArray("1\\password=") << QByteArray("1\\password=")
                                      << QStringList{"BASE0:p0", "BASE2:p2"} << QStringList{"BASE1"};
    QTest::newRow("removed") << QByteArray("1\\") << QByteArray() << QStringList{"BASE0:p0", "BASE2:p2"}
                             << QStringList{"BASE1"};
    QTest::newRow("added") << QByteArray()
                           << QByteArray("3\\mountPt=NEW3\n3\\baseNum=000000014\n3\\password=p3")
                           << QStringList{"BASE0:p0", "BASE1:p1", "BASE2:p2", "NEW3:p3"} << QStringList();
    QTest::newRow("used record edited") << QByteArray("0\\password=") << QByteArray("0\\password=p0-new")
                                        << QStringList{"BASE0:p0-new", "BASE1:p1", "BASE2:p2"} << QStringList();
}

void TestReservationsFile::editWhileRunningIsInForce()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, in);
    QFETCH(QStringList, out);
    writeFile(resPath(), "[PushedInReservations]\n"
                         "0\\mountPt=BASE0\n0\\baseNum=000000011\n0\\useCount=5\n0\\password=p0\n"
                         "1\\mountPt=BASE1\n1\\baseNum=000000012\n1\\password=p1\n"
                         "2\\mountPt=BASE2\n2\\baseNum=000000013\n2\\password=p2\n");
    PushedInReservations *store = openStore();
    QVERIFY(store->saveReservations());
    store->recordUse(QStringLiteral("BASE0"), true, false, QStringLiteral("127.000.000.001 : 5000"));
    store->recordUse(QStringLiteral("BASE0"), false, false, QStringLiteral("127.000.000.001 : 5000"));

    QByteArrayList lines = readFile(resPath()).split('\n');
    if (from.isEmpty()) {
        lines.insert(lines.indexOf("[PushedInReservations]") + 1, to);
    } else {
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (!lines.at(i).startsWith(from))
                continue;
            if (to.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = to;
        }
    }
    writeFile(resPath(), lines.join('\n'));

    const auto check = [&](PushedInReservations *s, const char *when) {
        for (const QString &pair : in) {
            const QStringList p = pair.split(QLatin1Char(':'));
            const int i = s->indexOfMountPt(p.at(0));
            QVERIFY2(i >= 0, qPrintable(p.at(0) + " is not in use " + when));
            QCOMPARE(s->passwordAt(i), p.at(1));
        }
        for (const QString &name : out)
            QVERIFY2(s->indexOfMountPt(name) < 0, qPrintable(name + " is in use " + when));
        QCOMPARE(s->reservationAt(s->indexOfMountPt(QStringLiteral("BASE0"))).useCount, 6);
    };
    // The one-minute save writes the changed records only; the shut-down
    // save then writes the use count too.
    QVERIFY(store->saveDirtyReservations());
    check(store, "after the next write");
    QVERIFY(store->saveReservations());
    check(store, "after the shut-down save");
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    check(next, "after a restart");
}

// A disk that fills during a save must not leave a cut file in place of the
// old one; the save says it failed, and the next one writes everything.
void TestReservationsFile::fullDiskKeepsTheOldFile()
{
    PushedInReservations *store = openStore();
    PushInReservation first;
    first.mountPt = QStringLiteral("FIRST");
    first.baseNum = QStringLiteral("000000321");
    store->addReservation(first);
    QVERIFY(store->saveReservations());
    const QByteArray before = readFile(resPath());
    for (int i = 0; i < 40; ++i) {
        PushInReservation r;
        r.mountPt = QStringLiteral("MOUNT%1").arg(i);
        r.baseNum = QStringLiteral("0000004%1").arg(i, 2, 10, QLatin1Char('0'));
        store->addReservation(r);
    }
    {
        FileSizeCap cap(qMax<rlim_t>(1024, rlim_t(before.size()) + 64));
        QVERIFY(!store->saveReservations());
    }
    QCOMPARE(readFile(resPath()), before);
    QVERIFY(!QFile::exists(resPath() + QStringLiteral(".prev")));

    QVERIFY(store->saveReservations());
    QSettings *back = readBack();
    QCOMPARE(back->value(QStringLiteral("0/mountPt")).toString(), QStringLiteral("FIRST"));
    QCOMPARE(back->value(QStringLiteral("40/mountPt")).toString(), QStringLiteral("MOUNT39"));
}

void TestReservationsFile::blockedPathIsAFailure()
{
    // A folder where the file should be: no file mode trick, so it holds as root too.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("reservations")));
    PushedInReservations *store = openStore();
    PushInReservation r;
    r.mountPt = QStringLiteral("A");
    r.baseNum = QStringLiteral("000000321");
    store->addReservation(r);
    QVERIFY(!store->saveReservations());
    QVERIFY(!store->saveOneReservation(0));
    store->setDirty(QStringLiteral("A"), true);
    QVERIFY(!store->saveDirtyReservations());
    QVERIFY(store->reservationAt(0).dirty);
    QVERIFY(!store->setBaseNumAt(0, 77));
    const QStringList errors = m_server->consoleTexts().filter(QStringLiteral("<b>ERROR:</b></font> Saving"));
    QCOMPARE(errors.size(), 4);
    QVERIFY(m_server->consoleTexts().filter(QStringLiteral("Completed file write")).isEmpty());

    // During shut-down the console takes nothing: the failure goes to stderr.
    m_server->quitting = true;
    const int entries = m_server->consoleTexts().size();
    const QString errPath = m_dir->filePath(QStringLiteral("stderr.txt"));
    const int errFd = ::open(QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int savedFd = ::dup(2);
    std::fflush(stderr);
    ::dup2(errFd, 2);
    const bool shutDownSave = store->saveReservations();
    std::fflush(stderr);
    ::dup2(savedFd, 2);
    ::close(savedFd);
    ::close(errFd);
    QVERIFY(!shutDownSave);
    QCOMPARE(m_server->consoleTexts().size(), entries);
    QVERIFY(QString::fromLocal8Bit(readFile(errPath)).startsWith(QStringLiteral("Saving all of PUSH_In reservations to ")));
    m_server->quitting = false;

    // Once the way is clear again, the next save reaches the disk.
    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("reservations")));
    QVERIFY(store->saveDirtyReservations());
    QVERIFY(!store->reservationAt(0).dirty);
    QCOMPARE(readBack()->value(QStringLiteral("0/mountPt")).toString(), QStringLiteral("A"));
}

void TestReservationsFile::damagedFileKeepsWhatItCanRead()
{
    writeFile(resPath(), "[PushedInReservations]\n"
                         "0\\mountPt=KEPT\n0\\baseNum=000000011\n0\\useCount=2\n"
                         "[broken\n\xff\xfe garbage\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), QStringList({"KEPT"}));
    store->recordUse(QStringLiteral("KEPT"), true, false, QString());
    QVERIFY(store->saveReservations());
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->reservationAt(0).useCount, 3);
}

// A reservation that cannot be loaded as it was stored (no mount point, a
// number or a switch that does not read) is named on the console, left out
// (its name lets no push in), and kept in the file apart from the list
// positions with a "damaged" key, through later full saves and restarts; the
// file as it was is copied aside once, before anything is written.
void TestReservationsFile::doubtfulValueLeavesReservationOut_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("named");
    // Unquoted, a value ends at ";" for one reader and not for the other:
    // both passwords must read as the loader reads them, and so differ.
    QTest::newRow("password twice, differing after ;")
        << QByteArray("0\\password=pa;old\n0\\password=pa;new\n") << "its password is set 2 times";
    QTest::newRow("other key twice") << QByteArray("0\\password=pa\n0\\note=a\n0\\note=b\n") << "its note";
    QTest::newRow("list where one value belongs")
        << QByteArray("0\\password=pa\n0\\lastUsedIP=10.0.0.1, 10.0.0.2\n") << "its lastUsedIP";
    QTest::newRow("date that is none") << QByteArray("0\\password=pa\n0\\lastUsed=soon\n") << "its lastUsed";
}

void TestReservationsFile::doubtfulValueLeavesReservationOut()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, named);
    writeFile(resPath(), "[PushedInReservations]\n0\\mountPt=RES1\n0\\baseNum=000000011\n" + lines
                             + "1\\mountPt=GOOD\n1\\password=pb\n1\\baseNum=000000012\n");
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), QStringList({"GOOD"}));
    for (const char *pw : {"pa;new", "pa;old", "pa"})
        QVERIFY(!store->checkPassword(QStringLiteral("RES1"), QLatin1String(pw)));
    QVERIFY(store->checkPassword(QStringLiteral("GOOD"), QStringLiteral("pb")));
    const QString console = m_server->consoleTexts().join(QLatin1Char('\n'));
    QVERIFY2(console.contains(QStringLiteral("reservation [0]")) && console.contains(named), qPrintable(console));
    // Written back with what it held, it stays out at the next start.
    QVERIFY(store->saveReservations());
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->nameList(false, false, false), QStringList({"GOOD"}));
    QVERIFY(!next->checkPassword(QStringLiteral("RES1"), QStringLiteral("pa;new")));
}

void TestReservationsFile::unusableRecordsAreNamedLeftOutAndKept()
{
    const QByteArray original = "[PushedInReservations]\n"
                                "0\\mountPt=GOOD\n0\\baseNum=000000011\n0\\useCount=2\n"
                                "1\\userName=orphan\n1\\password=pw1\n1\\baseNum=000000012\n"
                                "2\\mountPt=COUNT\n2\\useCount=lots\n2\\baseNum=000000013\n"
                                "3\\mountPt=FLAG\n3\\hidden=maybe\n3\\baseNum=000000014\n"
                                "4\\mountPt=LAST\n4\\baseNum=000000015\n";
    writeFile(resPath(), original);
    PushedInReservations *store = openStore();
    QCOMPARE(store->nameList(false, false, false), QStringList({"GOOD", "LAST"}));
    QVERIFY(!store->checkPassword(QStringLiteral("COUNT"), QString()));
    const QString console = m_server->consoleTexts().join(QLatin1Char('\n'));
    const struct { const char *group, *why; } cases[] = {
        {"1", "its mountPt is missing"},
        {"2", "its useCount is not a number"},
        {"3", "its hidden is not true or false"},
    };
    for (const auto &c : cases) {
        QVERIFY2(console.contains(QStringLiteral("reservation [%1]").arg(QLatin1String(c.group)))
                     && console.contains(QLatin1String(c.why)),
                 qPrintable(console));
    }
    const QStringList copies = QDir(m_dir->path()).entryList({QStringLiteral("reservations.damaged-*")});
    QCOMPARE(copies.size(), 1);
    QCOMPARE(readFile(m_dir->filePath(copies.first())), original);
    QVERIFY2(console.contains(copies.first()), qPrintable(console));

    // Kept as read, apart from the list, through a full save.
    QVERIFY(store->saveReservations());
    QSettings *f = readBack();
    QCOMPARE(f->childGroups(), QStringList({"0", "1", "damaged-1", "damaged-2", "damaged-3"}));
    for (const auto &c : cases)
        QCOMPARE(f->value(QStringLiteral("damaged-%1/damaged").arg(QLatin1String(c.group))).toString(), QLatin1String(c.why));
    QCOMPARE(f->value(QStringLiteral("damaged-1/userName")).toString(), QStringLiteral("orphan"));
    QCOMPARE(f->value(QStringLiteral("damaged-2/useCount")).toString(), QStringLiteral("lots"));
    QCOMPARE(f->value(QStringLiteral("damaged-3/hidden")).toString(), QStringLiteral("maybe"));
    QCOMPARE(f->value(QStringLiteral("1/mountPt")).toString(), QStringLiteral("LAST"));

    // A restart leaves them out again, names them, and keeps them.
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->nameList(false, false, false), QStringList({"GOOD", "LAST"}));
    QVERIFY(next->saveReservations());
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("reservations.damaged-*")}).size(), 1);
}

void TestReservationsFile::uncertainNamesStayClosed_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QStringList>("closed");
    // The list a value set twice is written back as, read again after the
    // operator renamed its group and removed its mark.
    QTest::newRow("mountPt list in a renamed group")
        << QByteArray("2\\mountPt=RES1A, RES1B\n2\\password=r1pw\n2\\oneIp=false\n")
        << QStringLiteral("its mountPt holds several names") << QStringList({"RES1A", "RES1B", "RES1A, RES1B"});
    QTest::newRow("mountPt joined in quotes")
        << QByteArray("2\\mountPt=\"RES1A, RES1B\"\n2\\password=r1pw\n")
        << QStringLiteral("its mountPt (RES1A, RES1B) is not a mount point name")
        << QStringList({"RES1A", "RES1B", "RES1A, RES1B"});
    QTest::newRow("altMountPt list")
        << QByteArray("2\\mountPt=RES1A\n2\\altMountPt=ALT1, ALT2\n2\\password=r1pw\n")
        << QStringLiteral("its altMountPt holds several names") << QStringList({"RES1A", "ALT1", "ALT2"});
    QTest::newRow("mountPt of two words")
        << QByteArray("2\\mountPt=RES 1\n2\\password=r1pw\n")
        << QStringLiteral("its mountPt (RES 1) is not a mount point name") << QStringList({"RES 1"});
}

void TestReservationsFile::uncertainNamesStayClosed()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, why);
    QFETCH(QStringList, closed);
    // Short names and a leading digit are kept as stored: only the form of a
    // name decides.
    writeFile(resPath(), "[PushedInReservations]\n0\\mountPt=A\n0\\baseNum=000000011\n"
                         "1\\mountPt=9ALT\n1\\altMountPt=B\n1\\baseNum=000000012\n" + lines);
    const auto masterAdmits = [](PushedInReservations *store, const QString &name) {
        return store->matchPushIn(QString(), QStringLiteral("m"), name, QStringLiteral("127.000.000.001"), false, 0,
                                  nullptr);
    };
    PushedInReservations *store = openStore();
    const QString console = m_server->consoleTexts().join(QLatin1Char('\n'));
    QVERIFY2(console.contains(QStringLiteral("reservation [2]")) && console.contains(why), qPrintable(console));
    QCOMPARE(store->nameList(false, false, false), QStringList({"A", "9ALT"}));
    for (const QString &name : closed) {
        QVERIFY2(!store->checkPassword(name, QStringLiteral("r1pw")), qPrintable(name));
        QVERIFY2(!masterAdmits(store, name), qPrintable(name));
    }
    QVERIFY(masterAdmits(store, QStringLiteral("FREE")));

    // Kept marked through the save, and closed again after a restart.
    QVERIFY(store->saveReservations());
    QCOMPARE(readBack()->value(QStringLiteral("damaged-2/damaged")).toString(), why);
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->nameList(false, false, false), QStringList({"A", "9ALT"}));
    for (const QString &name : closed)
        QVERIFY2(!masterAdmits(next, name), qPrintable(name));
}

void TestReservationsFile::strayKeysAreReadUnderTheirNames_data()
{
    QTest::addColumn<bool>("copyBlocked");
    QTest::newRow("copy made") << false;
    QTest::newRow("no copy") << true;
}

// A reservation written by hand with stray slashes ("3//mountPt") is read
// under the names without them once the file is kept in a copy, which the
// console names, and written so. Until that copy can be made the file is
// left as it is and the reservation is left out for what it is, its values
// kept readable in the group marked when the file is first written.
void TestReservationsFile::strayKeysAreReadUnderTheirNames()
{
    QFETCH(bool, copyBlocked);
    const QByteArray original = "[PushedInReservations]\n"
                                "0\\mountPt=GOOD\n0\\baseNum=000000011\n"
                                "3//mountPt=BASE4\n3//password=pw4\n3//oneIp=false\n3//baseNum=000000014\n"
                                "a//b=junk\n";
    writeFile(resPath(), original);
    BlockedCopies blocked(resPath(), copyBlocked ? QStringList{QStringLiteral("damaged")} : QStringList());
    const auto copies = [&] { return QDir(m_dir->path()).entryList({QStringLiteral("reservations.damaged-*")}); };
    PushedInReservations *store = openStore();
    QString console = m_server->consoleTexts().join(QLatin1Char('\n'));
    QCOMPARE(store->nameList(false, false, false),
             copyBlocked ? QStringList({"GOOD"}) : QStringList({"GOOD", "BASE4"}));
    QCOMPARE(store->checkPassword(QStringLiteral("BASE4"), QStringLiteral("pw4")), !copyBlocked);
    QVERIFY2(console.contains(QStringLiteral("stray slash")), qPrintable(console));
    QVERIFY2(!console.contains(QStringLiteral("its mountPt is missing")), qPrintable(console));
    // A key of no reservation is no reservation of its own.
    QVERIFY2(!console.contains(QStringLiteral("The reservation [a]")), qPrintable(console));
    if (!copyBlocked) {
        const int leftOut = console.indexOf(QStringLiteral("Left out as meaning nothing"));
        QVERIFY2(leftOut >= 0 && console.indexOf(QStringLiteral("PushedInReservations/a//b"), leftOut) > 0,
                 qPrintable(console));
    }
    if (copyBlocked) {
        QCOMPARE(readFile(resPath()), original);
        blocked.release();
        QVERIFY(store->saveReservations());
        console = m_server->consoleTexts().join(QLatin1Char('\n'));
    }
    QCOMPARE(copies().size(), 1);
    QCOMPARE(readFile(m_dir->filePath(copies().first())), original);
    if (!copyBlocked)
        QVERIFY2(console.contains(copies().first()), qPrintable(console));

    // Readable on disk under the names a read reaches, and again after a
    // restart.
    QVERIFY(store->saveReservations());
    QSettings *f = readBack();
    const QString group = copyBlocked ? QStringLiteral("damaged-3") : QStringLiteral("1");
    QCOMPARE(f->value(group + QStringLiteral("/mountPt")).toString(), QStringLiteral("BASE4"));
    QCOMPARE(f->value(group + QStringLiteral("/password")).toString(), QStringLiteral("pw4"));
    QCOMPARE(f->value(group + QStringLiteral("/oneIp")).toString(), QStringLiteral("false"));
    QVERIFY(!readFile(resPath()).contains("@Invalid"));
    for (const QString &key : f->allKeys())
        QVERIFY2(PushedInReservations::isReservationFileKey(QStringLiteral("PushedInReservations/") + key), qPrintable(key));
    QVERIFY2(!readFile(resPath()).contains("junk"), readFile(resPath()).constData());
    PushedInReservations *next = restartStore();
    QVERIFY(next);
    QCOMPARE(next->nameList(false, false, false),
             copyBlocked ? QStringList({"GOOD"}) : QStringList({"GOOD", "BASE4"}));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReservationsFile)
#include "tst_reservationsfile.moc"
