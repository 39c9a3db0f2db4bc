// The Push-In table on a caster in this process: NTRIP servers push their
// streams in over sockets on 127.0.0.1 (SOURCE), and the table follows the
// server's list, its selection, colours, menu states and actions.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/pushinslot.h"
#include "caster/slots/streamslotregistry.h"
#include "streams/processstream.h"
#include "support/rtcm3testencoder.h"
#include "ui/consoleview.h"
#include "ui/rtcmviewer.h"
#include "ui/reservationsettingsdialog.h"
#include "ui/streamtables.h"
#include "ui/zideaddstreamdialog.h"

#include <QLineEdit>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>

using namespace inbound;

namespace {

// Both init(), which sets it on the server, and push(), which sends it in the SOURCE line, use
// this constant, so the two cannot drift apart.
const QString kPushInPassword = QStringLiteral("PW");

// Looked up through the rig on each call, because init() builds a new Rig for each test and a kept
// pointer would belong to the previous one.
StreamSlotRegistry *registry(Rig &rig)
{
    return rig.server->slotKeeper().slotRegistry();
}

// Texts of one row, column by column.
QStringList pushInRowTexts(const QTableWidget &t, int row)
{
    QStringList out;
    // A cell without an item gives an empty string instead of being skipped, so an index in the
    // list is also the column number. columnOf() relies on that.
    for (int c = 0; c < t.columnCount(); ++c)
        out << (t.item(row, c) ? t.item(row, c)->text() : QString());
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of
// menuStates(), so each run has its own caster and table. Streams come in through push() as real
// socket connections, refresh() brings the table up to date, and the actions work on the current
// column. Waits run the event loop, since caster and peers share this process, while stream ages
// are driven by advancing the rig's clock.
class TestPushInTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void columnsFollowTheListAndKeepTheSelection();
    void clicksOnTheSelectedColumnClearIt();
    void nameCellShowsFreshness();
    void menuStates_data();
    void menuStates();
    void viewerTabClosedStopsOnlyThatFeed();
    void disconnectTakesTheColumnAtOnce();
    void addDialogOfAStreamThatWentAppliesNothing();
    void reservationOfALiveStreamIsCrossChecked();
    void mapInViewerCentresOnTheStation();
    void messageTypesOpenTheLogView();

private:
    // An NTRIP server pushing `name`; null when it was not taken on.
    QTcpSocket *push(const QString &name);
    // Sends RTCM 3 epochs on the socket until the stream has been analysed.
    bool feedUntilRtcm3(QTcpSocket *s, ProcessStream *stream);
    ProcessStream *streamNamed(const QString &name);
    // Called after a change of the list or the clock, so that the checks that follow see a table
    // updated at a known point.
    void refresh() { m_table->updateTable(); }
    // Row 0 holds the mount point names. The result is the first match, or -1 when no column has
    // the name, and it goes stale as soon as the list changes.
    int columnOf(const QString &name) const { return pushInRowTexts(*m_table, 0).indexOf(name); }

    // Both directories belong to the test object, so they stay for the whole run and are shared by
    // all tests; they are removed when the object is destroyed.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<Rig> m_rig;
    // Declared after m_rig, so that it would also be destroyed before it if cleanup() had not
    // already released both.
    std::unique_ptr<PushedInStreamTable> m_table;
    Rtcm3TestEncoder m_encoder;
    // The next epoch to send. It is not reset in init(), so epochs keep rising from one test to
    // the next, in step with the shared encoder.
    int m_second = 0;
};

void TestPushInTable::initTestCase()
{
    setUpProgram(m_home, m_data);
}

void TestPushInTable::init()
{
    m_rig.reset(new Rig);
    // Reservations and password are set up before start(), so they are in place before a server
    // can connect.
    m_rig->server->stores().openReservations();
    m_rig->server->settings().setPushInPassword(kPushInPassword, true);
    QVERIFY(m_rig->start());
    // The table comes after the rig because its init() takes plain pointers to the rig's server
    // and console.
    m_table.reset(new PushedInStreamTable);
    m_table->init(m_rig->server.data(), &m_rig->console, false);
    // A fixed size and a shown widget give the cells real positions, which the mouse clicks in
    // clicksOnTheSelectedColumnClearIt() need.
    m_table->resize(600, 300);
    m_table->show();
}

void TestPushInTable::cleanup()
{
    // The table goes first, since it was given pointers to the server and console that the rig
    // takes down with it.
    m_table.reset();
    m_rig.reset();
}

// Success needs both the caster's reply and a new Push-In slot in the registry, so after a
// non-null result the caller can look the stream up at once with streamNamed().
QTcpSocket *TestPushInTable::push(const QString &name)
{
    QTcpSocket *s = m_rig->connect();
    if (!s)
        return nullptr;
    // Taken before the request goes out: the slot may already be registered when the reply has
    // been read, and a later count would then leave the wait below without an increase to see.
    const int before = registry(*m_rig)->count(StreamSlotRegistry::PushIn);
    // The 12 matches the length of the expected reply: "ICY 200 OK" is 10 characters, and the
    // carriage return and line feed make 12.
    const QByteArray reply = Rig::exchange(
        s, QStringLiteral("SOURCE %1 /%2\r\nSource-Agent: NTRIP test\r\n\r\n").arg(kPushInPassword, name).toLatin1(), 12);
    if (reply != "ICY 200 OK\r\n")
        return nullptr;
    if (!QTest::qWaitFor([&]() { return registry(*m_rig)->count(StreamSlotRegistry::PushIn) > before; }, 5000))
        return nullptr;
    return s;
}

// Goes through the registry and not the table, so it finds a stream before any refresh(). Slots
// that have no stream are passed over, and null means that no pushed stream has this name.
ProcessStream *TestPushInTable::streamNamed(const QString &name)
{
    for (StreamSlot *slot : registry(*m_rig)->list(StreamSlotRegistry::PushIn)) {
        ProcessStream *s = StreamTable::streamOf(slot);
        if (s && s->getMountPtName() == name)
            return s;
    }
    return nullptr;
}

bool TestPushInTable::feedUntilRtcm3(QTcpSocket *s, ProcessStream *stream)
{
    // The wait below runs the event loop, in which the stream may be deleted. The guard then turns
    // null and the wait ends in false instead of reading a dead object.
    QPointer<ProcessStream> guard(stream);
    return QTest::qWaitFor(
        [&]() {
            // qWaitFor() calls this condition again and again, so each poll sends one more epoch
            // and moves the caster's clock on by a second. After 30 polls the stream has 30
            // seconds of data, though far less real time has passed; the 20000 limits real time.
            m_encoder.setEpoch(m_second++);
            QByteArray bytes;
            for (int t : {1004, 1005, 1012})
                bytes += m_encoder.frame(t, 0);
            s->write(bytes);
            s->flush();
            m_rig->clock.advanceMs(1000);
            // Both parts are needed: the stream must be recognised as RTCM 3 and its analysis must
            // be over.
            return guard && guard->isRtcm3() && !guard->isInAnalysis();
        },
        20000);
}

void TestPushInTable::columnsFollowTheListAndKeepTheSelection()
{
    QTcpSocket *a = push(QStringLiteral("A"));
    // The && runs the pushes from left to right, each waiting for its slot, so the streams arrive
    // in the order A, B, C that the next check expects.
    QVERIFY(a && push(QStringLiteral("B")) && push(QStringLiteral("C")));
    refresh();
    QCOMPARE(pushInRowTexts(*m_table, 0), QStringList({"A", "B", "C"}));
    // The key row is there but never shown.
    QCOMPARE(m_table->verticalHeaderItem(PushedInStreamTable::RowBaseNum)->text(), QStringLiteral("BaseNum"));
    QVERIFY(m_table->isRowHidden(PushedInStreamTable::RowBaseNum));
    QVERIFY(m_table->verticalHeaderItem(0)->toolTip().startsWith(QLatin1String("<nobr>The MountPt of the stream.</nobr>")));

    // B selected; A goes: the selection stays with B.
    m_table->setCurrentCell(0, 1);
    // Column 1 is B only while A is in column 0. The key is therefore copied now, to recognise B
    // when it has moved to column 0.
    const QString bKey = m_table->item(PushedInStreamTable::RowBaseNum, 1)->text();
    a->abort();
    // abort() closes only the peer's end at once; the caster drops the slot when its own event
    // handling notices, so the count is waited for.
    QVERIFY(QTest::qWaitFor([&]() { return registry(*m_rig)->count(StreamSlotRegistry::PushIn) == 2; }, 5000));
    refresh();
    QCOMPARE(m_table->columnCount(), 2);
    QCOMPARE(m_table->item(PushedInStreamTable::RowBaseNum, m_table->currentColumn())->text(), bKey);

    // The last column (C) selected: a new stream behind it takes the selection.
    m_table->setCurrentCell(0, columnOf(QStringLiteral("C")));
    // Lets the table run an update with C as the selected last column before D arrives. The
    // columns then go from B, C to B, C, D, and the selection from index 1 to 2.
    refresh();
    QVERIFY(push(QStringLiteral("D")));
    refresh();
    QCOMPARE(m_table->columnCount(), 3);
    QCOMPARE(m_table->item(0, m_table->currentColumn())->text(), QStringLiteral("D"));
}

void TestPushInTable::clicksOnTheSelectedColumnClearIt()
{
    QVERIFY(push(QStringLiteral("A")) && push(QStringLiteral("B")));
    refresh();
    // Selection and current cell are both cleared, so that the first click lands on a column that
    // is not selected yet.
    m_table->clearSelection();
    m_table->setCurrentCell(-1, -1);
    // visualRect() gives viewport coordinates, which is why the clicks go to the viewport and not
    // to the table itself.
    const QPoint at = m_table->visualRect(m_table->model()->index(1, 0)).center();
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(m_table->currentColumn(), 0);
    QVERIFY(!m_table->selectedItems().isEmpty());
    // The same point again: the column is selected by now, so this click has to clear it.
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(m_table->selectedItems().isEmpty());
}

void TestPushInTable::nameCellShowsFreshness()
{
    QTcpSocket *s = push(QStringLiteral("A"));
    QVERIFY(s);
    // The bytes need not be RTCM, as freshness depends on data arriving and not on its format.
    s->write("some bytes");
    s->flush();
    ProcessStream *stream = streamNamed(QStringLiteral("A"));
    QVERIFY(stream);
    // Runs the event loop so that the caster reads the bytes. The rig's clock is not advanced
    // here, so the data counts as new in the next check.
    QTest::qWait(100);
    refresh();
    QCOMPARE(m_table->item(0, 0)->background().color(), QColor(55, 255, 30));
    m_rig->clock.advanceMs(45000);
    refresh();
    // After 45 s the colour has moved from (55, 255, 30) to (155, 155, 30): red is up by 100 and
    // green down by 100.
    QCOMPARE(m_table->item(0, 0)->background().color(), QColor(155, 155, 30));
    // At 90 s without data the stream is declared dead.
    m_rig->clock.advanceMs(45000);
    refresh();
    QCOMPARE(m_table->item(PushedInStreamTable::RowUpTime, 0)->text(), QStringLiteral("Dead"));
    QCOMPARE(m_table->item(0, 0)->background().color(), QColor(250, 30, 30));
}

// The state word tells menuStates() how to prepare the stream. An entry missing from both the
// enabled and the disabled list is not checked for that row, while the checked list is compared in
// full for the five checkable entries named there.
void TestPushInTable::menuStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("skipTips");
    // Enabled entries, then checked ones.
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("checked");
    // No stream is pushed in this row, so the menu is worked out for a null stream.
    QTest::newRow("no stream") << "none" << false << QStringList()
                               << QStringList({"Filter...", "Add...", "Translate...", "View Settings", "Graphical Views..."})
                               << QStringList();
    QTest::newRow("unparsed") << "unparsed" << false << QStringList({"View Stream Users"})
                              << QStringList({"Filter...", "Add...", "Translate...", "View Settings",
                                              "Show in RTCM3 viewer", "Graphical Views...", "Update Tooltip"})
                              << QStringList();
    QTest::newRow("in analysis") << "analysis" << false << QStringList()
                                 << QStringList({"Filter...", "Add...", "Translate...", "View Settings",
                                                 "Graphical Views..."})
                                 << QStringList({"Parse"});
    QTest::newRow("RTCM 3") << "rtcm3" << false
                            << QStringList({"Filter...", "Add...", "Translate...", "View Settings",
                                            "Show in RTCM3 viewer", "Graphical Views...", "View Stream Users"})
                            << QStringList({"Update Tooltip"}) << QStringList({"Parse"});
    // With tips skipped "Update Tooltip" becomes enabled, the reverse of the row before, and an
    // active filter puts a check mark on "Filter...".
    QTest::newRow("RTCM 3 with a filter, tips skipped")
        << "filtered" << true << QStringList({"Filter...", "Update Tooltip"}) << QStringList()
        << QStringList({"Parse", "Filter..."});
}

void TestPushInTable::menuStates()
{
    QFETCH(QString, state);
    QFETCH(bool, skipTips);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, checked);
    // Set before updateStockMenuState() runs, because the state of "Update Tooltip" depends on it.
    m_rig->server->settings().setSkipTableToolTips(skipTips);
    ProcessStream *stream = nullptr;
    if (state != QLatin1String("none")) {
        QTcpSocket *s = push(QStringLiteral("A"));
        QVERIFY(s);
        stream = streamNamed(QStringLiteral("A"));
        QVERIFY(stream);
        if (state == QLatin1String("unparsed")) {
            stream->setParsing(false, false, false, false);
        } else if (state == QLatin1String("analysis")) {
            // One frame is enough to start the analysis. Unlike in feedUntilRtcm3() no more epochs
            // follow and the clock stays put, as this row needs the stream still in analysis.
            m_encoder.setEpoch(m_second++);
            s->write(m_encoder.frame(1004, 0));
            s->flush();
            QVERIFY(QTest::qWaitFor([&]() { return stream->isInAnalysis(); }, 5000));
        } else {
            // Shared by the "rtcm3" and "filtered" rows; the second then adds its filter to the
            // analysed stream.
            QVERIFY(feedUntilRtcm3(s, stream));
        }
        if (state == QLatin1String("filtered")) {
            stream->zide().setZideFilterList({1005});
            stream->zide().setZideFilterActive(true);
        }
    }
    // The stream is passed in directly, so no column has to be selected for the states to be
    // worked out.
    m_table->updateStockMenuState(stream);
    for (const QString &e : enabled)
        QVERIFY2(m_table->stockAction(e)->isEnabled(), qPrintable(e));
    for (const QString &e : disabled)
        QVERIFY2(!m_table->stockAction(e)->isEnabled(), qPrintable(e));
    // Compares both ways: an entry that is checked but not listed fails as well. "Log raw data" is
    // in no row's list, so it has to be unchecked in all of them.
    for (const char *e : {"Parse", "Filter...", "Add...", "Translate...", "Log raw data"})
        QCOMPARE(m_table->stockAction(QLatin1String(e))->isChecked(), checked.contains(QLatin1String(e)));
    // Without a document viewer the station report is off and says why;
    // with one, it asks for the stream's base report.
    QAction *report = m_table->stockAction(QStringLiteral("Station Report..."));
    QVERIFY(!report->isEnabled() && !report->toolTip().isEmpty());
    // Collects the opener's arguments as pairs, name first and item second, so one trigger leaves
    // two strings.
    QStringList asked;
    m_table->setReportOpener([&](const QString &name, const QString &item) { asked << name << item; });
    m_table->updateStockMenuState(stream);
    QVERIFY(report->isEnabled());
    // The opener holds a reference to the local list, while the table lives on until cleanup(), so
    // it is taken out before the function ends.
    m_table->setReportOpener(nullptr);
    if (stream) {
        m_table->setReportOpener([&](const QString &name, const QString &item) { asked << name << item; });
        // The column must exist before it can be made current, and the report action works on the
        // current column.
        m_table->updateTable();
        m_table->setCurrentCell(0, 0);
        report->trigger();
        QCOMPARE(asked, QStringList({"base_entry", stream->getMountPt()->displayName()}));
        QVERIFY(m_rig->transcript().contains(QStringLiteral("A report for the Base <b>[%1]</b>, was generated.")
                                                 .arg(stream->getMountPt()->displayName())));
        m_table->setReportOpener(nullptr);
    }
}

void TestPushInTable::viewerTabClosedStopsOnlyThatFeed()
{
    QVERIFY(push(QStringLiteral("A")) && push(QStringLiteral("B")));
    Rtcm3Viewer viewer;
    viewer.init(m_rig->server.data(), &m_rig->console, false);
    // The table has to know the viewer before the show actions run, and it is this viewer's
    // signals that end the feeds below.
    m_table->setViewer(&viewer);
    refresh();
    ProcessStream *a = streamNamed(QStringLiteral("A"));
    ProcessStream *b = streamNamed(QStringLiteral("B"));
    // The viewer action works on the current column, so each stream is made current before its
    // feed is switched on.
    m_table->setCurrentCell(0, columnOf(QStringLiteral("A")));
    m_table->onShowRtcmViewerActionTriggered();
    m_table->setCurrentCell(0, columnOf(QStringLiteral("B")));
    m_table->onShowRtcmViewerActionTriggered();
    QVERIFY(a->dataLog().isShowingInRtcmViewer() && b->dataLog().isShowingInRtcmViewer());

    // A is current; B's tab goes.
    m_table->setCurrentCell(0, columnOf(QStringLiteral("A")));
    // The signal is emitted by hand and carries only a name. With A current and B named, a handler
    // that went by the current column would stop the wrong feed.
    emit viewer.tabClosed(QStringLiteral("B"));
    QVERIFY(a->dataLog().isShowingInRtcmViewer());
    QVERIFY(!b->dataLog().isShowingInRtcmViewer());
    // A paused tab ends its feed the same way.
    m_table->setCurrentCell(0, columnOf(QStringLiteral("B")));
    emit viewer.tabPaused(QStringLiteral("A"));
    QVERIFY(!a->dataLog().isShowingInRtcmViewer());
}

void TestPushInTable::disconnectTakesTheColumnAtOnce()
{
    QTcpSocket *a = push(QStringLiteral("A"));
    QVERIFY(a && push(QStringLiteral("B")));
    refresh();
    m_table->setCurrentCell(0, columnOf(QStringLiteral("A")));
    m_table->onConnectActionTriggered();
    // There is no refresh() in between, so the action itself must have removed the column.
    QCOMPARE(pushInRowTexts(*m_table, 0), QStringList({"B"}));
    // The peer's connection ends.
    QVERIFY(QTest::qWaitFor([&]() { return a->state() == QAbstractSocket::UnconnectedState; }, 5000));
}

void TestPushInTable::addDialogOfAStreamThatWentAppliesNothing()
{
    QTcpSocket *a = push(QStringLiteral("A"));
    QVERIFY(a && push(QStringLiteral("B")));
    ProcessStream *stream = streamNamed(QStringLiteral("A"));
    // "Add..." is disabled until the stream is known as RTCM 3, as the rows of menuStates_data()
    // show, so the stream is analysed first.
    QVERIFY(feedUntilRtcm3(a, stream));
    refresh();
    m_table->setCurrentCell(0, columnOf(QStringLiteral("A")));
    m_table->onAddActionTriggered();
    // The dialog is found as a child of the table. The QPointer turns null if the dialog is
    // deleted.
    QPointer<ZideAddStreamDialog> dialog = m_table->findChild<ZideAddStreamDialog *>();
    QVERIFY(dialog && dialog->isVisible());

    // The pushing server goes while the dialog is open.
    a->abort();
    QVERIFY(QTest::qWaitFor([&]() { return registry(*m_rig)->count(StreamSlotRegistry::PushIn) == 1; }, 5000));
    // Counted after the stream has gone, so that entries about the lost connection are not taken
    // for the one that accepting the dialog must add.
    const int entries = m_rig->console.entryCount();
    dialog->accept();
    QTest::qWait(50);
    QVERIFY(m_rig->transcript().contains(QLatin1String("nothing")));
    QVERIFY(m_rig->console.entryCount() > entries);
    // Accepting must not bring the stream back, neither in the registry nor, after the refresh, as
    // a column.
    QVERIFY(!streamNamed(QStringLiteral("A")));
    refresh();
    QCOMPARE(pushInRowTexts(*m_table, 0), QStringList({"B"}));
}

// A reservation made from a live stream that had none: written, and the
// operator gets the cross check of its names and contact.
void TestPushInTable::reservationOfALiveStreamIsCrossChecked()
{
    QVERIFY(push(QStringLiteral("RES1")));
    refresh();
    m_table->setCurrentCell(0, columnOf(QStringLiteral("RES1")));
    m_table->onEditReservationActionTriggered();
    QPointer<ReservationSettingsDialog> dialog = m_table->findChild<ReservationSettingsDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(m_rig->transcript().contains(QLatin1String("Editing an active and not-Reserved stream")));
    QStringList errors;
    // Errors go into a list instead of a message box, and the check after accept() prints them if
    // there are any.
    dialog->setErrorBox([&](QWidget *, const QString &, const QString &text) { errors << text; });
    dialog->passwordEdit()->setText(QStringLiteral("pw1"));
    // The entry the Configure button would give.
    dialog->setEntryLine(QStringLiteral("STR;RES1;Town;RTCM 3.2;1005(10);2;GPS;VESK;USA;40.00;-105.00;0;0;kNTRIP;none;N;N;9600;"));
    dialog->accept();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('|')));
    QVERIFY2(m_rig->transcript().contains(QLatin1String("Edited the PUSH-In reservation for: <font color=blue><b>RES1</b>")),
             qPrintable(m_rig->transcript().right(400)));
    QVERIFY(m_rig->transcript().contains(QLatin1String("Cross check results for <font color=blue><b>RES1</b></font>")));
    // The password typed into the dialog must not show up in the console.
    QVERIFY(!m_rig->transcript().contains(QLatin1String("pw1")));
}

// "View on Map in Viewer" hands the viewer the station's map page and its
// position; a station that has not sent one yet is placed by its entry.
void TestPushInTable::mapInViewerCentresOnTheStation()
{
    QTcpSocket *a = push(QStringLiteral("A"));
    QTcpSocket *b = push(QStringLiteral("B"));
    QVERIFY(a && b);
    refresh();
    QStringList texts;
    for (QAction *e : m_table->contextMenu()->actions())
        texts << e->text();
    QCOMPARE(texts.indexOf(QStringLiteral("View on Map in Viewer")), texts.indexOf(QStringLiteral("View on Map")) + 1);
    QAction *entry = m_table->stockAction(QStringLiteral("View on Map in Viewer"));
    // No viewer (no display): the entry is off and says why.
    QVERIFY(!entry->isEnabled() && entry->toolTip().contains(QLatin1String("does not have")));

    // One call of the map shower, kept with its arguments so that the calls can be counted and
    // compared.
    struct Shown
    {
        QString name;
        double latitude, longitude;
        int zoom;
    };
    QList<Shown> shown;
    m_table->setStationMapShower([&](const QString &name, double latitude, double longitude, int zoom) {
        shown.append({name, latitude, longitude, zoom});
    });
    // Setting the shower is enough to enable the entry; no menu update is run in between.
    QVERIFY(entry->isEnabled() && entry->toolTip().contains(QLatin1String("document viewer")));

    ProcessStream *first = streamNamed(QStringLiteral("A"));
    // A has sent no data, so the only position known for it is this one, set on its mount point.
    // That is why the expected note says that no LLH is present.
    first->getMountPt()->setStrLatLon(48.13, 11.52, true);
    m_table->setCurrentCell(0, columnOf(QStringLiteral("A")));
    entry->trigger();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).name, QStringLiteral("A"));
    QCOMPARE(shown.at(0).latitude, 48.13);
    QCOMPARE(shown.at(0).longitude, 11.52);
    QCOMPARE(shown.at(0).zoom, 13);
    const QString note = QStringLiteral("Showing Caster map centered at the Base Station <b>A</b> in the document viewer "
                                        "(No LLH is present.)");
    QVERIFY2(m_rig->transcript().contains(note), qPrintable(m_rig->transcript().right(400)));

    // A station with its own position (message 1005) is centred there.
    ProcessStream *second = streamNamed(QStringLiteral("B"));
    // Set before the feed starts, so that each 1005 frame sent for B carries this position.
    m_encoder.setStation(4177000.0, 855000.0, 4727000.0);
    QVERIFY(feedUntilRtcm3(b, second));
    // The station is placed from its 1005 once it has streamed for a while.
    double lat = 0, lon = 0, height = 0;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            // Each poll moves the clock on by 5 s, so 12 polls pass a minute of caster time. The
            // epoch number still rises by only one per poll.
            m_rig->clock.advanceMs(5000);
            m_encoder.setEpoch(m_second++);
            b->write(m_encoder.frame(1004, 0) + m_encoder.frame(1005, 0));
            b->flush();
            second->report().getStationLLH(&lat, &lon, &height);
            // Both values start at 0, so either one differing from 0 shows that the station has
            // been placed.
            return lat != 0 || lon != 0;
        },
        20000));
    m_table->setCurrentCell(0, columnOf(QStringLiteral("B")));
    entry->trigger();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).name, QStringLiteral("B"));
    // Compared with what the report itself returned, so the test needs no converted coordinates of
    // its own.
    QCOMPARE(shown.at(1).latitude, lat);
    QCOMPARE(shown.at(1).longitude, lon);
    QVERIFY(m_rig->transcript().contains(QLatin1String("centered at the Base Station <b>B</b> in the document viewer "
                                                       "(Lat: <b>")));
    // The shower refers to the local list, so it is removed before that list goes out of scope.
    m_table->setStationMapShower(nullptr);
}

// Switching the message types on opens the log view far enough to show
// them, and the hint comes once while its first showing is recent.
void TestPushInTable::messageTypesOpenTheLogView()
{
    ConsoleView view(&m_rig->console);
    // Starts below the level of 4 that the action is expected to set, and with pushed-in entries
    // filtered out, so that both changes can be seen.
    view.setLogThreshold(2);
    view.togglePushedInFilter();
    QVERIFY(!view.showsPushedIn());
    QVERIFY(push(QStringLiteral("A")));
    refresh();
    m_table->setCurrentCell(0, 0);
    // The exact markup that opens a hint, used to count hints in the transcript.
    const QString hint = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<font color=green><b>Hint: </b></font><br>");
    m_table->onShowMsgTypeTriggered(true);
    QCOMPARE(view.logThreshold(), 4);
    QVERIFY(view.showsPushedIn());
    QVERIFY(streamNamed(QStringLiteral("A"))->dataLog().isShowingMsgTypes());
    QVERIFY(m_rig->transcript().contains(
        QLatin1String("A summary of the RTCM message types seen in PUSHED-In stream <b>A</b> will <b>now</b> be displayed.")));
    QCOMPARE(m_rig->transcript().count(hint), 1);

    m_table->onShowMsgTypeTriggered(false);
    QVERIFY(!streamNamed(QStringLiteral("A"))->dataLog().isShowingMsgTypes());
    QVERIFY(m_rig->transcript().contains(QLatin1String(
        "A summary of the RTCM message types seen in PUSHED-In stream <b>A</b> will <b>no longer</b> be displayed.")));
    // Again at once: no second hint; a higher threshold stays as it is.
    view.setLogThreshold(8);
    m_table->onShowMsgTypeTriggered(true);
    QCOMPARE(m_rig->transcript().count(hint), 1);
    // The threshold is only ever raised to 4 here: 2 became 4, but 8 is not brought down.
    QCOMPARE(view.logThreshold(), 8);
    // Once the first showing is more than 30 entries back, the hint returns.
    for (int i = 0; i < 31; ++i)
        m_rig->console.addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("filler"), false, 6, 0);
    m_table->onShowMsgTypeTriggered(true);
    // The 31 fillers put the first hint more than 30 entries back. The transcript still holds that
    // one, so the total is 2.
    QCOMPARE(m_rig->transcript().count(hint), 2);
}

#include "common/testmain.h"
// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below for its meta-object code to be compiled.
VESK_TEST_MAIN(TestPushInTable)
#include "tst_pushintable.moc"
