// The NEAR streams table offscreen on a real caster core: its columns and
// colours, the context menus, the due satellite re-test of every stream,
// the selection across a removal, switching a stream off with rovers on
// real sockets, the edit across the settings dialog (OK, Cancel, the stream
// removed meanwhile) and the map action's address.
#include "support/nearrig.h"

#include "caster/connection/clientregistry.h"
#include "common/recordingdesktop.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/upkeep/taskscheduler.h"
#include "foundation/appsettings.h"
#include "foundation/consoledisplay.h"
#include "foundation/nmeatime.h"
#include "inbound/support/inboundrig.h"
#include "ui/nearesttable.h"
#include "ui/nearsettingsdialog.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A table bound to the rig and refreshed once, with the first column current.
struct Table
{
    NearestTable table;
    // Binds the table and fills it the way the program would before a user touches it. The tests
    // refresh by calling updateTable() themselves. A current cell is set only if there is a
    // column, because the menu actions work on the current column.
    explicit Table(nearrig::Rig &rig)
    {
        table.init(rig.server.data(), &rig.console, false);
        table.updateTable();
        if (table.columnCount() > 0)
            table.setCurrentCell(NearestTable::RowMountPt, 0);
    }
};

// Counts the stream-down markers put on the console's summary panel.
class DownMarkers : public ConsoleDisplay
{
public:
    // Names are stored as text at the moment of the call, so a rename that follows does not change
    // what was recorded.
    QStringList down;
    // The console calls the remaining functions of the interface too; empty bodies and zero counts
    // keep them out of the test.
    void showNewEntries() override {}
    QString entriesRemoved(qint64) override { return QString(); }
    void showNote(const QString &) override {}
    int blockCount() const override { return 0; }
    qint64 characterCount() const override { return 0; }
    qint64 summaryCharacterCount() const override { return 0; }
    void noteStreamDown(const MountPt *mp, qint64, bool) override { down << mp->name(); }
};

} // namespace

// Most tests use the light rig without sockets; switchingOffDropsItsRovers() runs a listening
// caster with real connections. Stored settings are shared between the tests, so those that look
// at the saved Nearest group clear it first.
class TestNearTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rightClickMenus();
    void columnsColoursAndSelectionAcrossRemoval();
    void dueRetestReachesEveryStream();
    void switchingOffDropsItsRovers();
    void editCarriesOverOnOk();
    void editMarksTheStreamDownOnce_data();
    void editMarksTheStreamDownOnce();
    void cancelLeavesTheLiveStream();
    void streamRemovedWhileItsDialogIsOpen();
    void mapAddressCarriesNoToken_data();
    void mapAddressCarriesNoToken();

private:
    QTemporaryDir m_home, m_data;
};

// Sets up the folders, the fixed locale and the push-in setting once, before any rig is built.
void TestNearTable::initTestCase()
{
    inbound::setUpProgram(m_home, m_data);
    QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), true);
}

// A right click on an empty table shows a help menu with one entry; with a stream present it shows
// the stream menu. The inner block ends the first table before a stream is added, so the second
// one starts from its own refresh.
void TestNearTable::rightClickMenus()
{
    nearrig::Rig rig;
    {
        Table t(rig);
        QCOMPARE(t.table.columnCount(), 0);
        t.table.showContextMenu(QPoint());
        auto *help = t.table.findChild<QMenu *>(QStringLiteral("nearHelpMenu"));
        QVERIFY(help);
        QCOMPARE(help->actions().size(), 1);
        QCOMPARE(help->actions().first()->text(), QStringLiteral("Show me on the VESK support pages"));
        // The stream menu (built with the table) is not what shows.
        auto *streamMenu = t.table.findChild<QMenu *>(QStringLiteral("nearStreamMenu"));
        QVERIFY(!streamMenu || !streamMenu->isVisible());
    }
    Nearest *n = rig.near(QStringLiteral("NEARMP"));
    Table t(rig);
    QCOMPARE(t.table.columnCount(), 1);
    t.table.showContextMenu(QPoint());
    QMenu *menu = t.table.contextMenu();
    QVERIFY(menu);
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << a->text();
    // The empty text is the separator between the editing and the viewing entries. The order is
    // compared as well, since the entries are what the user sees.
    QCOMPARE(entries, QStringList({"Active", "Edit", "Remove", "Reset Connection Stats", "", "View on Map",
                                   "View on Map in Viewer", "View Stream Users", "Update Tooltip"}));
    // Showing the menu shows the state and switches nothing.
    QVERIFY(t.table.activeAction()->isChecked());
    QVERIFY(n->isActive());
    QCOMPARE(rig.entriesContaining(QStringLiteral("is no longer active")), 0);
    // The entry for the stream's users is available only while the stream's state is 1; the test
    // compares the two instead of assuming a state.
    QCOMPARE(t.table.usersAction()->isEnabled(), n->getState() == 1);
    menu->hide();
}

// One stream is inactive and the other hidden, so each colour can be told apart: the name cell is
// salmon when inactive and green when active, the clients cell white when visible and amber when
// hidden. The second half follows the selection when a column disappears.
void TestNearTable::columnsColoursAndSelectionAcrossRemoval()
{
    nearrig::Rig rig;
    Nearest *first = rig.near(QStringLiteral("FIRST"));
    Nearest *second = rig.near(QStringLiteral("SECOND"));
    second->mountPt().setHidden(true);
    first->setActive(false);
    // With the warning off, the removal through the menu further down runs to its end within the
    // call, with nobody needed to answer a question.
    rig.server->settings().setWarnOnSlotDelete(false);
    Table t(rig);
    NearestTable &w = t.table;
    QCOMPARE(w.columnCount(), 2);
    QCOMPARE(w.item(NearestTable::RowMountPt, 0)->text(), QStringLiteral("FIRST"));
    QCOMPARE(w.item(NearestTable::RowMountPt, 0)->background().color(), QColor(255, 160, 122));
    QCOMPARE(w.item(NearestTable::RowMountPt, 0)->toolTip(), QStringLiteral("NEAR Stream is Not active."));
    QCOMPARE(w.item(NearestTable::RowMountPt, 1)->background().color(), QColor(20, 220, 10));
    QCOMPARE(w.item(NearestTable::RowClients, 0)->background().color(), QColor(255, 255, 255));
    QCOMPARE(w.item(NearestTable::RowClients, 1)->background().color(), QColor(255, 205, 0));
    QCOMPARE(w.item(NearestTable::RowBaseNum, 1)->text(), second->mountPt().baseNumberText());
    QCOMPARE(w.item(NearestTable::RowStatus, 1)->text(), second->stateText());

    // The selection follows SECOND by its base number when FIRST goes.
    w.setCurrentCell(NearestTable::RowMountPt, 1);
    // FIRST is at index 0, so SECOND moves from column 1 to column 0 on the next refresh. A
    // selection kept by column number would now point past the end.
    QVERIFY(rig.server->slotLoader().removeNearStream(0));
    w.updateTable();
    QCOMPARE(w.columnCount(), 1);
    QCOMPARE(w.currentColumn(), 0);
    QCOMPARE(w.item(NearestTable::RowBaseNum, 0)->text(), second->mountPt().baseNumberText());
    // getStation() must give the same object as before the removal, since the menu actions act on
    // what it returns.
    QCOMPARE(t.table.getStation(), second);

    // Removed through the menu: the column goes and the console says so.
    t.table.onRemoveActionTriggered();
    QCOMPARE(w.columnCount(), 0);
    QCOMPARE(rig.entriesContaining(QStringLiteral("NEARest Stream: <b>SECOND</b> removed."), 6), 1);
    QCOMPARE(rig.registry()->count(StreamSlotRegistry::Near), 0);
}

// A re-test takes two things: a due pass requested by svCntRun() and a stream whose own 180 s have
// passed. The refresh that follows the request carries it out for every stream and uses the
// request up.
void TestNearTable::dueRetestReachesEveryStream()
{
    nearrig::Rig rig;
    // A first pool member starts each stream's re-test gate.
    rig.near(QStringLiteral("ONE"), true)->addToUsedPool(QStringLiteral("A"));
    rig.near(QStringLiteral("TWO"), true)->addToUsedPool(QStringLiteral("B"));
    Table t(rig);
    const QString retest = QStringLiteral("Re-Test for correct SV counts now...");
    // A due pass before each stream's own 180 s gate re-tests nothing.
    t.table.svCntRun();
    t.table.updateTable();
    QCOMPARE(rig.entriesContaining(retest), 0);
    // The clock is moved to 181 s, just past the gate. The refresh still does nothing, because the
    // earlier request was spent while the gates were closed.
    rig.clock.advanceMs(181000);
    t.table.updateTable();
    QCOMPARE(rig.entriesContaining(retest), 0);
    // One due pass after the gate: both streams, once.
    t.table.svCntRun();
    t.table.updateTable();
    // The second refresh has no new request, so the count must stay at two, one for each stream.
    t.table.updateTable();
    QCOMPARE(rig.entriesContaining(retest), 2);
    // Two messages could also come from one stream tested twice. Each stream writes under its own
    // tag, so two different tags show that both were reached.
    QSet<QString> tags;
    for (const ConsoleEntry &e : rig.console.snapshot())
        if (e.text == retest)
            tags << e.tag;
    QCOMPARE(tags.size(), 2);
}

// Builds the whole chain on real sockets: a base pushes data in, the NEAR stream forms and is
// published, three rovers log in, and the menu then switches the stream off. The console must name
// the number of clients dropped and the rovers must see their connections close.
void TestNearTable::switchingOffDropsItsRovers()
{
    inbound::Rig rig(false);
    rig.addAccount(QStringLiteral("u"), QStringLiteral("p"), 5);
    // The settings, the table and the stream are put in place before rig.start(), so the first
    // connection already finds the password and the stream.
    rig.table->init(false, &rig.console, &rig.server->tableHost());
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    auto *near = new Nearest(rig.server.data());
    near->setUp(false, &rig.console, 0, 0, rig.server.data(), NearRtcm3, QStringLiteral("NEARMP"), 2000);
    near->setActive(true);
    rig.server->slotKeeper().slotRegistry()->append(near);
    QVERIFY(rig.start());

    QTcpSocket *base = rig.connect();
    QVERIFY(base);
    // An NTRIP 1 source login, password first and mount point second. The answer ICY 200 OK with
    // its line end is 12 bytes, which is the length the exchange waits for.
    QCOMPARE(inbound::Rig::exchange(base, "SOURCE PW /A\r\nSource-Agent: NTRIP test\r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    StationFeed feed(101, 47.0, 8.0);
    int second = 0;
    // Each round is one second of caster time: the test clock moves on, the base sends that
    // second's data, the event loop gets 5 ms to carry it, and the scheduler does its upkeep. The
    // counter second lives outside, so the feed continues where the last call ended.
    auto run = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            rig.clock.advanceMs(1000);
            base->write(feed.second(second++));
            base->flush();
            QTest::qWait(5);
            rig.server->scheduler().manageDeadClients();
        }
    };
    // The rovers can log in only once NEARMP is in the caster's table, and that takes an amount of
    // data the test does not assume. It feeds 5 seconds at a time and gives up after 60 s of real
    // time.
    QVERIFY(QTest::qWaitFor([&]() {
        run(5);
        return rig.table->indexOfMountPt(QStringLiteral("NEARMP"), false, false) >= 0;
    }, 60000));
    QList<QTcpSocket *> rovers;
    for (int i = 0; i < 3; ++i) {
        QTcpSocket *r = rig.connect();
        QVERIFY(r);
        QCOMPARE(inbound::Rig::exchange(r, "GET /NEARMP HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
                                               + inbound::Rig::basic("u", "p") + "\r\n\r\n",
                                        12),
                 QByteArray("ICY 200 OK\r\n"));
        // Each rover reports a position 0.001 degree north of the base, about 111 m, so the base
        // is well within reach of the NEAR stream.
        r->write(ggaSentence(47.001, 8.0, 420).toLatin1());
        r->flush();
        rovers << r;
    }
    // The base keeps sending while the logins are counted, so that it does not fall silent in
    // caster time before the stream is switched off.
    QVERIFY(QTest::qWaitFor([&]() {
        run(1);
        return rig.server->clients().clientCountForMountPt(QStringLiteral("NEARMP")) == 3;
    }, 10000));

    NearestTable table;
    table.init(rig.server.data(), &rig.console, false);
    table.updateTable();
    table.setCurrentCell(NearestTable::RowMountPt, 0);
    QCOMPARE(table.getStation(), near);
    // Showing the menu first brings the Active entry in line with the stream, which is checked at
    // this point. Only then is unchecking it a real change that triggers the switch-off.
    table.showContextMenu(QPoint());
    table.contextMenu()->hide();
    table.activeAction()->setChecked(false);
    QVERIFY(rig.transcript().contains(
        QStringLiteral("Nearest %1 Stream mountPt (<b>NEARMP</b>) is no longer active, <b>3</b> clients were disconnected.")
            .arg(nearPoolTypeName(NearRtcm3))));
    QVERIFY(!near->isActive());
    // The clients' sockets learn of the closing through the event loop, so their state is polled
    // and not read straight after the switch.
    QVERIFY(QTest::qWaitFor([&]() {
        for (QTcpSocket *r : rovers)
            if (r->state() == QAbstractSocket::ConnectedState)
                return false;
        return true;
    }, 5000));
    QCOMPARE(rig.server->clients().clientCountForMountPt(QStringLiteral("NEARMP")), 0);
}

// Follows an edit from the dialog to the live stream, the console and the settings file. Distances
// are entered in kilometres and arrive in metres: 100 gives 100000 and a hysteresis of 4 gives
// 4000.
void TestNearTable::editCarriesOverOnOk()
{
    nearrig::Rig rig;
    // Entries saved by another test would otherwise be able to satisfy the checks on the file
    // below.
    AppSettings::instance()->remove(QStringLiteral("Nearest"));
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    // X is a pool member with no base behind it. It is there to vanish: a rebuild from the
    // caster's bases leaves the used pool empty.
    live->addToUsedPool(QStringLiteral("X"));
    Table t(rig);
    t.table.onEditActionTriggered();
    NearSettingsDialog *dlg = t.table.openSettingsDialog();
    QVERIFY(dlg);
    dlg->mountPtEdit()->setText(QStringLiteral("RENAMED"));
    dlg->maxBaseLineBox()->setValue(100);
    dlg->hysteresisBox()->setValue(4);
    dlg->regionEdit()->setText(QStringLiteral("Bern"));
    dlg->minGpsBox()->setValue(9);
    dlg->hideBox()->setChecked(true);
    dlg->accept();
    QCOMPARE(live->nearMountPt()->name(), QStringLiteral("RENAMED"));
    QCOMPARE(live->getMaxBaseLine(), 100000.0);
    QCOMPARE(live->getHysteresis(), 4000.0);
    QCOMPARE(live->getRegionStr(), QStringLiteral("Bern"));
    QCOMPARE(live->getMinGPS(), 9);
    QVERIFY(live->nearMountPt()->isHidden());
    // The pool was rebuilt from the caster's bases (none here).
    QCOMPARE(live->getUsedPoolCount(), 0);
    QCOMPARE(rig.entriesContaining(QStringLiteral("The NEAR stream <b>RENAMED</b> pool was rebuilt.")), 1);
    // Saved, and the hidden flag comes back from the file.
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->value(QStringLiteral("Nearest/0/name")).toString(), QStringLiteral("RENAMED"));
    QCOMPARE(s->value(QStringLiteral("Nearest/0/hidden")).toBool(), true);
    QCOMPARE(s->value(QStringLiteral("Nearest/0/maxBaseLine")).toDouble(), 100000.0);
    // Collects every key of the stream's group, as a reload would, and gives them to a fresh
    // stream. The group must be closed again, because the settings object is shared and later keys
    // would be looked up inside it.
    QVariantMap stored;
    s->beginGroup(QStringLiteral("Nearest/0"));
    for (const QString &k : s->childKeys())
        stored.insert(k, s->value(k));
    s->endGroup();
    Nearest reloaded;
    reloaded.applyStoredValues(stored);
    QVERIFY(reloaded.nearMountPt()->isHidden());
    // The dialog is not destroyed within accept() but later by the event loop, so its
    // disappearance is waited for.
    QTRY_VERIFY(!t.table.openSettingsDialog());
}

// The same edit with and without a new name, as a rename and a pool rebuild could each mark the
// stream down.
void TestNearTable::editMarksTheStreamDownOnce_data()
{
    QTest::addColumn<QString>("newName");
    QTest::newRow("renamed") << QStringLiteral("RENAMED");
    QTest::newRow("same name") << QStringLiteral("NEARMP");
}

void TestNearTable::editMarksTheStreamDownOnce()
{
    QFETCH(QString, newName);
    nearrig::Rig rig;
    AppSettings::instance()->remove(QStringLiteral("Nearest"));
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    live->addToUsedPool(QStringLiteral("X"));
    Table t(rig);
    t.table.onEditActionTriggered();
    NearSettingsDialog *dlg = t.table.openSettingsDialog();
    QVERIFY(dlg);
    dlg->mountPtEdit()->setText(newName);
    dlg->maxBaseLineBox()->setValue(100);
    // The recorder is attached just before OK and taken off right after, so it sees the markers of
    // the edit alone. It is a local object that goes before the rig does, so the console must not
    // keep its address.
    DownMarkers markers;
    rig.console.setDisplay(&markers);
    dlg->accept();
    rig.console.setDisplay(nullptr);
    // A rename marks the old name down; no name is marked down twice.
    QCOMPARE(markers.down.count(QStringLiteral("NEARMP")), 1);
    // removeDuplicates() returns how many entries it took out; 0 means that no name was recorded
    // twice. It changes the list, so the count above comes first.
    QCOMPARE(markers.down.removeDuplicates(), 0);
    QCOMPARE(live->getMaxBaseLine(), 100000.0);
    QVERIFY(!live->isInUsedPool(QStringLiteral("X")));
    QCOMPARE(rig.entriesContaining(QStringLiteral("The NEAR stream <b>%1</b> pool was rebuilt.").arg(newName)), 1);
}

// The dialog works on a copy, so changes made before Cancel stay there. The live stream keeps its
// pool member X, its region switch and the default distance of 60000 m, although the box was set
// to 30 km.
void TestNearTable::cancelLeavesTheLiveStream()
{
    nearrig::Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    live->addToUsedPool(QStringLiteral("X"));
    Table t(rig);
    t.table.onEditActionTriggered();
    NearSettingsDialog *dlg = t.table.openSettingsDialog();
    QVERIFY(dlg);
    // The region switch empties the working copy's pools at once ...
    dlg->regionGroup()->setChecked(true);
    dlg->maxBaseLineBox()->setValue(30);
    dlg->reject();
    // ... but the live stream changes only on OK.
    QVERIFY(live->isInUsedPool(QStringLiteral("X")));
    QVERIFY(!live->getUseRegion());
    QCOMPARE(live->getMaxBaseLine(), 60000.0);
}

// The stream goes away while its settings are open. OK must then find that out, report it and
// neither touch a stream nor save anything.
void TestNearTable::streamRemovedWhileItsDialogIsOpen()
{
    nearrig::Rig rig;
    // Cleared first, so that the missing name at the end shows that this OK wrote nothing.
    AppSettings::instance()->remove(QStringLiteral("Nearest"));
    rig.near(QStringLiteral("NEARMP"));
    Table t(rig);
    t.table.onEditActionTriggered();
    // The dialog deletes itself after closing. A QPointer turns null when that happens, whereas a
    // plain pointer could not be tested afterwards.
    QPointer<NearSettingsDialog> dlg = t.table.openSettingsDialog();
    QVERIFY(dlg);
    dlg->mountPtEdit()->setText(QStringLiteral("LATER"));
    QVERIFY(rig.server->slotLoader().removeNearStream(0));
    dlg->accept();
    QCOMPARE(rig.entriesContaining(QStringLiteral("was removed while its settings were open; nothing was changed."), 4),
             1);
    QTRY_VERIFY(!dlg);
    QVERIFY(!AppSettings::instance()->contains(QStringLiteral("Nearest/0/name")));
    t.table.updateTable();
    QCOMPARE(t.table.columnCount(), 0);
}

// An address opens only when the web interface is on and there is a desktop to open it; each of
// the other two rows takes away one of these.
void TestNearTable::mapAddressCarriesNoToken_data()
{
    QTest::addColumn<bool>("webOn");
    QTest::addColumn<bool>("withDesktop");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web interface on") << true << true << true;
    QTest::newRow("web interface off") << false << true << false;
    QTest::newRow("headless") << true << false << false;
}

void TestNearTable::mapAddressCarriesNoToken()
{
    QFETCH(bool, webOn);
    QFETCH(bool, withDesktop);
    QFETCH(bool, opens);
    nearrig::Rig rig;
    AppSettings::instance()->setMisc(QStringLiteral("webApiState"), webOn);
    // The server has to read the setting again, since the row's value was written after the rig
    // was built.
    rig.server->webSettings().readSettings();
    RecordingDesktop desktop;
    if (withDesktop)
        rig.server->setDesktopActions(&desktop);
    rig.near(QStringLiteral("NEARMP"));
    Table t(rig);
    t.table.onMapActionTriggered2();
    QCOMPARE(desktop.opened.size(), opens ? 1 : 0);
    // The list of opened addresses is empty in the other rows, so it may be read only here.
    if (opens) {
        const QUrl url = desktop.opened.first();
        QVERIFY2(url.path().endsWith(QLatin1String("/VESK::BASEandUSERMAP")), qPrintable(url.toString()));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("baseName")), QStringLiteral("NEARMP"));
        // The address carries the stream's name as its parameter and must have no tk item, as it
        // is handed over to a browser.
        QVERIFY(!query.hasQueryItem(QStringLiteral("tk")));
    }
    // The message depends on the web interface alone: without a desktop but with the interface on,
    // nothing opens and this text does not appear.
    QCOMPARE(rig.entriesContaining(QStringLiteral("which is switched off; nothing was opened."), 4), webOn ? 0 : 1);
    // The recording desktop is destroyed before the rig, so the server has to let go of it first.
    rig.server->setDesktopActions(nullptr);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestNearTable)
#include "tst_neartable.moc"
