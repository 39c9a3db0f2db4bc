// The stream tables as the program runs them: the main window's tabs show
// the slots a settings file configures (two push-outs and a raw TCP port fed
// over 127.0.0.1), and Remove takes a slot out of the table, the list and the
// file, after the operator's answer.
#include "common/testkit.h"
#include "caster/server/castersettings.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/serial/serialbasestation.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "services/casterapp.h"
#include "streams/processstream.h"
#include "streams/streamcounters.h"
#include "streams/streamdatalog.h"
#include "ui/consoleview.h"
#include "ui/mainwindow.h"
#include "ui/nearesttable.h"
#include "ui/streamtables.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

// Reads one row across all columns, so a single list comparison checks the number of slots, their
// order and their texts at once. A cell without an item gives an empty string, which keeps the
// positions in the list equal to the column numbers.
QStringList windowRowTexts(const QTableWidget *t, int row)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return out;
}

// Goes through the window's tables and returns the first whose run-time type is T, so a test need
// not know its tab position. The result is null when the window has no such table.
template <class T> T *tableOf(const MainWindow &w)
{
    for (StreamTable *t : w.streamTables())
        if (auto *k = qobject_cast<T *>(t))
            return k;
    return nullptr;
}

} // namespace

// Each test builds its own CasterApp and MainWindow, opens the app, works on the tables through
// the slots their menus use, and ends with shutDown(). What the tests share is the data folder,
// the clock, the ports and the two listening remote casters. Only the settings file is put back
// before each test, by init(), so a test must not rely on what an earlier one left in the others.
class TestTablesInWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tabsShowTheConfiguredSlots();
    void removeAsksUnlessWarningsAreOff();
    void relayWithVanityNameConnectsWithItsOwnGroup();
    void editAndAddOpenTheirDialogs_data();
    void editAndAddOpenTheirDialogs();
    void pushOutRetryingShowsItsTimer();
    void pushOutFiguresAreItsOwn();
    void relayCertificateAndStationReport();
    void serialMenuGgaAndRemoval();
    void streamUsersNameThoseGone();
    void pushOutMessageTypesAndDsrcFlow();
    void mapInViewerNeedsTheViewer();

private:
    ShellOptions options();

    // The folder is deleted with the test object, together with the data folder that m_dir names
    // inside it.
    QTemporaryDir m_tmp;
    QString m_dir;
    // Moves only when a test advances it. Nothing here sets it back, so time advanced in one test
    // stays advanced for those that follow.
    ManualClock m_clock;
    // The port of the raw TCP slot RBOX. It is chosen once and written into the settings file for
    // every test.
    quint16 m_port = 0;
    // A port on which nobody listens, so a push-out sent there is refused at once instead of
    // waiting for an answer.
    quint16 m_closedPort = 0;
    // Stand for the remote casters of the two relays: m_remote[0] belongs to Relay/0 and
    // m_remote[1] to Relay/1. They listen for the whole run, so a test can tell which relay has
    // called.
    QTcpServer m_remote[2];
};

// Gives the app the test's folder and the test's clock. The app keeps a pointer to m_clock, not a
// clock of its own, so a test can advance time while the app runs.
ShellOptions TestTablesInWindow::options()
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = false;
    o.clock = &m_clock;
    return o;
}

void TestTablesInWindow::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    // Below the kernel's range for outgoing connections (see freePort()).
    m_port = freePort();
    QVERIFY(m_port);
    {
        // Port 0 lets the system pick a free port. The server is destroyed at the end of this
        // block, which leaves a port number that was valid a moment ago and now has no listener.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        m_closedPort = closed.serverPort();
    }
    for (QTcpServer &remote : m_remote)
        QVERIFY(remote.listen(QHostAddress::LocalHost, 0));
}

// Every test starts from the same settings file (some remove slots).
void TestTablesInWindow::init()
{
    // A settings file replaced by hand goes with its last whole copy: the
    // copy would take the new file for an edit that removed its guards.
    for (const char *name : {"/veskNTRIP.ini", "/veskNTRIP.ini.whole", "/veskNTRIP.ini.whole-old"})
        QFile::remove(m_dir + QLatin1String(name));
    // Removing a file that is not there merely returns false, so the first test, which has no old
    // files, passes through the loop above as well.
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    // With the automatic starts off, relays and push-outs stay idle until a test triggers their
    // Connect action. The checks for "Idle" and for the first connection depend on this.
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    s.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("RBOX"));
    s.setValue(QStringLiteral("RawTcp/0/port"), m_port);
    // The raw TCP slot is the exception: it is stored as started, and the tests connect to its
    // port without pressing Connect first.
    s.setValue(QStringLiteral("RawTcp/0/started"), true);
    // Two relays, each of a remote caster of its own; the second has a
    // vanity name, under which the table shows it.
    for (int i = 0; i < 2; ++i) {
        const QString g = QStringLiteral("Relay/%1/").arg(i);
        // Port and mount point both follow the index. Relay 1 gets the port of m_remote[1] and the
        // mount point MP1, so a request that used the wrong group would show in the port, in the
        // name or in both.
        s.setValue(g + QStringLiteral("mountPtDetail"),
                   QStringLiteral("u:[cHc=]@127.0.0.1:%1/MP%2").arg(m_remote[i].serverPort()).arg(i));
    }
    s.setValue(QStringLiteral("Relay/1/vanityName"), QStringLiteral("VNAME"));
    for (int i = 0; i < 2; ++i) {
        const QString g = QStringLiteral("Pushed-Out/%1/").arg(i);
        // The index is part of both names: push-out 1 takes SRC1 and sends to TGT1. A mixed-up
        // column is then visible in the texts alone.
        s.setValue(g + QStringLiteral("sourceMountPt"), QStringLiteral("SRC%1").arg(i));
        s.setValue(g + QStringLiteral("targetMountPt"), QStringLiteral("TGT%1").arg(i));
        s.setValue(g + QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        s.setValue(g + QStringLiteral("port"), m_closedPort);
    }
    // The second push-out also sends DSRC datagrams.
    s.setValue(QStringLiteral("Pushed-Out/1/isDSRCtype"), true);
    s.setValue(QStringLiteral("Pushed-Out/1/udpActive"), true);
    s.setValue(QStringLiteral("Pushed-Out/1/udpList"), QStringLiteral("127.0.0.1:9"));
    s.sync();
}

void TestTablesInWindow::tabsShowTheConfiguredSlots()
{
    CasterApp app(options());
    // Declared after the app, so it is destroyed before the app whose pointer it was given. The
    // other tests keep the same order.
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *out = tableOf<PushedOutStreamTable>(w);
    auto *raw = tableOf<RawTcpTable>(w);
    QVERIFY(out && raw);
    // The refresh runs on its own timer.
    QTRY_COMPARE_WITH_TIMEOUT(out->columnCount(), 2, 10000);
    QCOMPARE(windowRowTexts(out, PushedOutStreamTable::RowTarget), QStringList({"TGT0", "TGT1"}));
    // Neither source stream exists here.
    QCOMPARE(windowRowTexts(out, PushedOutStreamTable::RowSource), QStringList({"SRC0-??", "SRC1-??"}));
    // Both slots wait for a source and are idle as well: the missing source is told in the up-time
    // row, the state of the connection in its own row.
    QCOMPARE(windowRowTexts(out, PushedOutStreamTable::RowSourceUpTime),
             QStringList({"Awaiting Source", "Awaiting Source"}));
    QCOMPARE(windowRowTexts(out, PushedOutStreamTable::RowConnected), QStringList({"Idle", "Idle"}));
    QCOMPARE(out->item(0, 0)->background().color(), QColor(255, 160, 122));
    // Hidden rows keep their index in a QTableWidget, so the row constants used above stay valid
    // whichever rows are shown.
    QVERIFY(out->isRowHidden(PushedOutStreamTable::RowBaseNum) && out->isRowHidden(PushedOutStreamTable::RowIStr));

    // The raw TCP port listens (yellow), then a source connects (green).
    QTRY_COMPARE_WITH_TIMEOUT(raw->columnCount(), 1, 10000);
    QCOMPARE(raw->item(RawTcpTable::RowMountPt, 0)->text(), QStringLiteral("RBOX"));
    QCOMPARE(raw->item(RawTcpTable::RowPort, 0)->text(), QString::number(m_port));
    // The macro evaluates the whole expression again at each try, so the cell is fetched anew and
    // a refresh in between does no harm. The yellow state has to be seen before the source
    // connects, or it could be missed.
    QTRY_COMPARE_WITH_TIMEOUT(raw->item(RawTcpTable::RowMountPt, 0)->background().color(), QColor(240, 245, 75), 5000);
    QTcpSocket src;
    src.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(src.waitForConnected(5000));
    src.write("data");
    QTRY_COMPARE_WITH_TIMEOUT(raw->item(RawTcpTable::RowMountPt, 0)->background().color(), QColor(20, 220, 10), 5000);
    app.shutDown();
}

void TestTablesInWindow::removeAsksUnlessWarningsAreOff()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *out = tableOf<PushedOutStreamTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(out->columnCount(), 2, 10000);
    // The registry is read beside the table, because a column can vanish from view while its slot
    // still exists.
    StreamSlotRegistry *reg = app.server()->slotKeeper().slotRegistry();
    QString asked;
    bool answer = false;
    // Takes the place of the question window and replies before it returns, so the checks can
    // follow the action directly. It captures by reference: changing answer later changes the
    // reply of the same asker.
    out->setAsker([&](QWidget *, const QString &title, const QString &, const StreamTable::Answer &reply) {
        asked = title;
        reply(answer);
    });

    // The operator says No: nothing changes.
    app.server()->settings().setWarnOnSlotDelete(true);
    // Remove works on the column of the current cell, so one has to be chosen first.
    out->setCurrentCell(0, 0);
    out->onRemoveActionTriggered();
    QCOMPARE(asked, QStringLiteral("Remove the Data Stream?"));
    // Compared without a wait: a refused removal must leave the table and the registry as they
    // were when the action returns.
    QCOMPARE(out->columnCount(), 2);
    QCOMPARE(reg->count(StreamSlotRegistry::PushOut), 2);

    // Yes: the column goes at once, the slot and its stored group too.
    answer = true;
    // The current cell is still in column 0, as the refusal changed nothing, so this removes TGT0
    // and leaves TGT1 alone in the table.
    out->onRemoveActionTriggered();
    QCOMPARE(windowRowTexts(out, PushedOutStreamTable::RowTarget), QStringList({"TGT1"}));
    QCOMPARE(reg->count(StreamSlotRegistry::PushOut), 1);

    // With the warning off nobody is asked.
    asked.clear();
    app.server()->settings().setWarnOnSlotDelete(false);
    // TGT1 has moved from column 1 to column 0 with the first removal, so column 0 is chosen
    // again.
    out->setCurrentCell(0, 0);
    out->onRemoveActionTriggered();
    QVERIFY(asked.isEmpty());
    QCOMPARE(out->columnCount(), 0);
    QCOMPARE(reg->count(StreamSlotRegistry::PushOut), 0);
    app.shutDown();
    // Read only after shutDown(), so the check sees the file as the program finally leaves it. A
    // group that came back during shutdown would be found too.
    QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Pushed-Out"));
    // The file began with the groups 0 and 1. On a failure the message lists the ones that remain.
    QVERIFY2(s.childGroups().isEmpty(), qPrintable(s.childGroups().join(',')));
}

void TestTablesInWindow::relayWithVanityNameConnectsWithItsOwnGroup()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *relays = tableOf<RelayStreamTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(relays->columnCount(), 2, 10000);
    // The column is looked up by name, so the test does not depend on the order of the relays.
    // indexOf() gives -1 when the vanity name is not shown, and the next check then prints the
    // names that are.
    const int col = windowRowTexts(relays, RelayStreamTable::RowMountPt).indexOf(QStringLiteral("VNAME"));
    QVERIFY2(col >= 0, qPrintable(windowRowTexts(relays, RelayStreamTable::RowMountPt).join(',')));
    relays->setCurrentCell(0, col);
    m_clock.advanceMs(10000); // past the caster's first 10 s, when no relay tries
    relays->onConnectActionTriggered();
    // Its own remote caster is asked for its own mount point.
    QVERIFY(m_remote[1].waitForNewConnection(5000));
    QTcpSocket *peer = m_remote[1].nextPendingConnection();
    // Bytes that have already arrived end the wait at once. Otherwise the comma expression lets
    // the socket wait up to 50 ms and looks again, and between tries the macro runs the event
    // loop, so the relay can get on with sending its request.
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0 || (peer->waitForReadyRead(50), peer->bytesAvailable() > 0),
                             5000);
    // The space after the name belongs to the check: a longer name such as MP10 would not match.
    // peek() leaves the bytes in the socket, so the failure message can show the same ones.
    QVERIFY2(peer->peek(64).startsWith("GET /MP1 "), peer->peek(64).constData());
    QVERIFY(!m_remote[0].hasPendingConnections());
    app.shutDown();
}

namespace {

// Runs the action, which opens a modal window; notes the window's class and
// title and closes it with Cancel.
QPair<QString, QString> modalOpenedBy(const std::function<void()> &action)
{
    // Stays a pair of empty strings when no dialog was seen, so the caller's comparison of the
    // class name fails with a clear message.
    QPair<QString, QString> seen;
    QTimer poll;
    // The action does not return while its modal window is open, but that window runs an event
    // loop of its own, and in it this timer goes on firing. Every 20 ms it looks for the window
    // from inside.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        // Null before the window is up, and also when the active modal widget is not a QDialog. In
        // both cases the next tick looks again.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Noted before reject(), since the dialog may be gone afterwards. If an action opened
        // several dialogs in turn, the last one would be reported.
        seen = {QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle()};
        dialog->reject();
    });
    // Has to run before the action, which comes back only after the timer has closed its dialog.
    poll.start();
    action();
    return seen;
}

} // namespace

void TestTablesInWindow::editAndAddOpenTheirDialogs_data()
{
    // The position in MainWindow::streamTables(): 1 is the push-outs, 2 the relays, 3 the serial
    // streams, 4 the raw TCP ports. A change in the order of that list has to be followed here.
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("column"); // the column's name; empty: Add
    QTest::addColumn<QString>("dialogClass");
    // An empty start matches any title, so those rows check only the class of the dialog.
    QTest::addColumn<QString>("titleStart");
    QTest::newRow("push-out edit") << 1 << "TGT0" << "OutputConnectionDialog" << "Edit";
    QTest::newRow("push-out add") << 1 << "" << "OutputConnectionDialog" << "";
    QTest::newRow("relay edit") << 2 << "VNAME" << "RelayTableDialog" << "Edit Caster Entry for Slot #";
    QTest::newRow("relay add") << 2 << "" << "RelayedConfigWizard" << "";
    // There is no edit row for this table, because init() stores no serial slot that could be
    // edited.
    QTest::newRow("serial add") << 3 << "" << "SerialConfigWizard" << "";
    QTest::newRow("raw edit") << 4 << "RBOX" << "CasterEntryDialog" << "Data Entry for Caster Table, slot #";
    QTest::newRow("raw add") << 4 << "" << "RawTcpSettingsDialog" << "";
}

void TestTablesInWindow::editAndAddOpenTheirDialogs()
{
    QFETCH(int, table);
    QFETCH(QString, column);
    QFETCH(QString, dialogClass);
    QFETCH(QString, titleStart);
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    StreamTable *t = w.streamTables().at(table);
    // Filled with the one call that this data row needs, so that modalOpenedBy() can run Add and
    // Edit of any table in the same way.
    std::function<void()> action;
    if (column.isEmpty()) {
        // The push-out table is not reached through ConfiguredStreamTable here, so it is sorted
        // out first. The static_cast in the other branch checks nothing: a new data row must name
        // a table that really is a ConfiguredStreamTable.
        if (auto *out = qobject_cast<PushedOutStreamTable *>(t))
            action = [out]() { out->onAddNewStreamTriggered(); };
        else
            action = [t]() { static_cast<ConfiguredStreamTable *>(t)->onAddNewStreamTriggered(); };
    } else {
        // Edit needs a column, and columns come with the first refresh. Add needs none and does
        // not wait.
        QTRY_VERIFY_WITH_TIMEOUT(t->columnCount() > 0, 10000);
        // The name by which a column is found is in row 0 for push-outs and relays, but in the
        // mount point row for raw TCP ports.
        const int nameRow = qobject_cast<RawTcpTable *>(t) ? int(RawTcpTable::RowMountPt) : 0;
        const int c = windowRowTexts(t, nameRow).indexOf(column);
        QVERIFY2(c >= 0, qPrintable(windowRowTexts(t, nameRow).join(',')));
        t->setCurrentCell(0, c);
        if (auto *out = qobject_cast<PushedOutStreamTable *>(t))
            action = [out]() { out->onEditCasterActionTriggered(); };
        else
            action = [t]() { static_cast<ConfiguredStreamTable *>(t)->onEditActionTriggered(); };
    }
    const auto seen = modalOpenedBy(action);
    QCOMPARE(seen.first, dialogClass);
    QVERIFY2(seen.second.startsWith(titleStart), qPrintable(seen.second));
    // The relay's title ends with its vanity name and not with MP1, the mount point it asks for.
    if (column == QLatin1String("VNAME"))
        QVERIFY2(seen.second.endsWith(QLatin1String(": VNAME")), qPrintable(seen.second));
    // Nothing was made or taken away by a cancelled dialog.
    QCOMPARE(app.server()->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushOut), 2);
    QCOMPARE(app.server()->slotKeeper().slotRegistry()->count(StreamSlotRegistry::Relay), 2);
    QCOMPARE(app.server()->slotKeeper().slotRegistry()->count(StreamSlotRegistry::RawTcp), 1);
    app.shutDown();
}

void TestTablesInWindow::pushOutRetryingShowsItsTimer()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *out = tableOf<PushedOutStreamTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(out->columnCount(), 2, 10000);
    out->setCurrentCell(0, 0);
    // No connection has been tried yet, so both counts are zero.
    QCOMPARE(out->item(PushedOutStreamTable::RowConnections, 0)->text(), QStringLiteral("0/0"));
    // Its remote caster refuses the connection: the slot waits for its next try.
    out->onConnectActionTriggered();
    // The group in brackets captures the seconds: "Pending Retry...(30s)" gives 30. It allows
    // digits only, so a negative remaining time would never match and the wait below would fail.
    QRegularExpression pending(QStringLiteral("^Pending Retry\\.\\.\\.\\((\\d+)s\\)$"));
    QTRY_VERIFY_WITH_TIMEOUT(pending.match(out->item(PushedOutStreamTable::RowConnected, 0)->text()).hasMatch(), 10000);
    const int seconds = pending.match(out->item(PushedOutStreamTable::RowConnected, 0)->text()).captured(1).toInt();
    // With the sign settled by the pattern, the upper bound is the real check: a retry time
    // measured against a different clock would be far off.
    QVERIFY2(seconds >= 0 && seconds < 3600, qPrintable(QString::number(seconds)));
    // Disconnect: idle again.
    out->onConnectActionTriggered();
    QTRY_COMPARE_WITH_TIMEOUT(out->item(PushedOutStreamTable::RowConnected, 0)->text(), QStringLiteral("Idle"), 5000);
    app.shutDown();
}

// A push-out's Output is what it wrote to the remote caster, and its
// Connected share the time that caster had the stream.
void TestTablesInWindow::pushOutFiguresAreItsOwn()
{
    // A caster of this test's own that accepts the push-out, as m_closedPort can only refuse it.
    QTcpServer remote;
    QVERIFY(remote.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    // Becomes null by itself when the socket is deleted, unlike a plain pointer.
    QPointer<QTcpSocket> peer;
    connect(&remote, &QTcpServer::newConnection, &remote, [&] {
        peer = remote.nextPendingConnection();
        connect(peer, &QIODevice::readyRead, peer, [&] {
            // Taken before the new bytes are appended, so the answer goes out exactly once: when
            // the blank line that ends the request first appears, even if the request arrives in
            // several pieces.
            const bool had = received.contains("\r\n\r\n");
            received += peer->readAll();
            if (!had && received.contains("\r\n\r\n"))
                peer->write("ICY 200 OK\r\n");
        });
    });
    // Every clock of the program is the test's here, the connection
    // records' too.
    struct ClockGuard
    {
        // The destructor resets the clock on every way out, also when a failed check returns
        // early. As the guard is declared before the app and the window, they are destroyed while
        // the test's clock is still in place.
        explicit ClockGuard(Clock *c) { Clock::setInstance(c); }
        ~ClockGuard() { Clock::setInstance(nullptr); }
    } clockGuard(&m_clock);
    {
        // The block ends before the app is built, so QSettings has written the changes by the time
        // the app reads the file. Push-out 0 now takes its data from RBOX and sends it to the
        // caster above.
        QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Pushed-Out/0/sourceMountPt"), QStringLiteral("RBOX"));
        s.setValue(QStringLiteral("Pushed-Out/0/port"), remote.serverPort());
    }
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *out = tableOf<PushedOutStreamTable>(w);
    auto *raw = tableOf<RawTcpTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(out->columnCount(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(raw->columnCount(), 1, 10000);
    QTcpSocket src;
    src.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(src.waitForConnected(5000));
    src.write("first");
    QTRY_VERIFY_WITH_TIMEOUT(raw->getPFATfromCol(0), 5000);
    // The source's entry, as an operator's caster entry gives it.
    StreamSlot *rbox = app.server()->slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp).value(0);
    QVERIFY(rbox);
    rbox->slotMountPt()->setStrLine(
        QStringLiteral("STR;RBOX;Berlin;RTCM 3.2;1004(1);2;GPS;NET;DEU;52.52;13.40;0;0;sNTRIP;none;B;N;2400;misc"), true);
    app.server()->casterTable()->AddUniqueMountPt(rbox->slotMountPt());
    // The cast gives null both for an empty list and for a slot of another kind, so one check
    // covers the two.
    auto *live = dynamic_cast<PushedOutBoundData *>(
        app.server()->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut).value(0));
    QVERIFY(live);
    // Counts the stream's records whose comment begins with "Periodic". A stream that has no list
    // yet counts as zero.
    const auto periodicRecords = [](ProcessStream *stream) {
        int n = 0;
        const ConnectionsList *list = stream->getConnectionsList();
        for (int i = 0; list && i < list->count(); ++i)
            n += list->at(i).comment.startsWith(QLatin1String("Periodic")) ? 1 : 0;
        return n;
    };
    // The program's periodic records are written with its run-time record.
    const auto runRecord = [] { return AppSettings::instance()->value(QStringLiteral("Misc/lastRunTimeData")).toString(); };
    ProcessStream *own = live->getProcessStream();
    out->setCurrentCell(0, 0);
    out->onConnectActionTriggered();
    QCOMPARE(live->connectionState(), int(StreamSlot::Reconnecting)); // it had no data yet
    // 600000 ms is ten minutes, longer than the waits of this test together, so the timer cannot
    // connect the push-out before the test does it by hand.
    live->startRetryTimer(600000); // the test says when it tries
    // The source flows while the push-out is not yet taken: 220 s, with the
    // periodic records written twice meanwhile.
    for (const char *more : {"second", "third"}) {
        // Both values are noted before time moves on, so each wait below looks for a change made
        // by this round and not by the one before.
        const quint64 had = own->getBytesIn();
        const QString record = runRecord();
        m_clock.advanceMs(110000);
        src.write(more);
        // The push-out's own stream counts incoming bytes although its caster has not taken it.
        // That is why the output and the connected share must not be derived from this count.
        QTRY_VERIFY_WITH_TIMEOUT(own->getBytesIn() > had, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(runRecord() != record, 20000);
    }
    // Two rounds have passed, yet a stream that was never taken must have no periodic record, or
    // the waiting time would count as connected.
    QCOMPARE(periodicRecords(own), 0);
    live->onRetryTimerTimeout(); // the source has data now: no need to wait for the timer
    QTRY_COMPARE_WITH_TIMEOUT(live->connectionState(), int(StreamSlot::ConnectedWithData), 5000);
    // The last 110 s are the connected ones: 220 s of waiting and 110 s taken make 330 s, and 110
    // / 330 is 33.33 %. The share expected below lies slightly above that.
    m_clock.advanceMs(110000);
    src.write(QByteArray(3000, 'x'));
    // What follows the blank line is the payload: if the line began at byte 200, a total of 3204
    // would leave 3204 - 200 - 4 = 3000. The pieces sent while the push-out waited would make it
    // larger, so this also shows they were not sent on.
    QTRY_COMPARE_WITH_TIMEOUT(received.size() - received.indexOf("\r\n\r\n") - 4, 3000, 5000);
    // Compared with everything the remote caster received, request header included, and not just
    // with the 3000 bytes of data.
    QTRY_COMPARE_WITH_TIMEOUT(out->item(PushedOutStreamTable::RowOutput, 0)->text(), bytesText(quint64(received.size())),
                              10000);
    // Taken for 110 s of 330 s, the moment allowed between events added.
    QTRY_COMPARE_WITH_TIMEOUT(out->item(PushedOutStreamTable::RowConnected, 0)->text(), QStringLiteral("33.39%"), 10000);
    app.shutDown();
}

void TestTablesInWindow::relayCertificateAndStationReport()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *relays = tableOf<RelayStreamTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(relays->columnCount(), 2, 10000);
    // This relay was never connected, so asking for its certificate must end in a note and not in
    // a certificate.
    relays->setCurrentCell(0, 0);
    relays->onViewCertActionTriggered();
    QVERIFY(app.console()->recentEntriesReport(5, QString(), false)
                .contains(QLatin1String("does not have an active secure connection.")));
    // The message-type notes name the kind of stream.
    relays->onShowMsgTypeTriggered(true);
    relays->onShowMsgTypeTriggered(false);
    // Turning the display on and off writes one note each, and both share these words, so two
    // matches are expected.
    const QString notes = app.console()->recentEntriesReport(8, QString(), false);
    QVERIFY2(notes.count(QLatin1String("Relay stream will")) == 2, qPrintable(notes));

    // The window hands the tables its report viewer; the base report of a
    // stream is built into the pages folder.
    QVERIFY(relays->stockAction(QStringLiteral("Station Report..."))->isEnabled());
    // The name is read from the table, so the report is built for whatever relay column 0 shows.
    const QString name = relays->item(RelayStreamTable::RowMountPt, 0)->text();
    const QString path = w.buildReportFile(QStringLiteral("base_entry"), name);
    // An empty path means that no report was built.
    QVERIFY(!path.isEmpty());
    QFile page(path);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("Base Station: %1").arg(name)));
    app.shutDown();
}

void TestTablesInWindow::serialMenuGgaAndRemoval()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *serial = tableOf<SerialStreamTable>(w);
    CasterSettings record;
    // The spaces around the device name are intended, and the name is one that should not exist on
    // the machine. The first field of the text below, SER1, is the name the table shows.
    record.text1 = QStringLiteral(" /dev/ttyVESKnone ");
    record.text2 = QStringLiteral("SER1;Town;de;True;RTCM 3.3;GPS;1004(1);52.5;13.25");
    // Handed over to the slot keeper below and not deleted by the test, neither after the removal
    // nor at the end.
    auto *source = new serialBaseStation(record);
    source->Init(app.console(), false, app.server(), nullptr, 9, m_dir + QLatin1Char('/'), 0, 0,
                 QStringLiteral("CA000000"));
    app.server()->slotKeeper().addSerialStation(source);
    QTRY_COMPARE_WITH_TIMEOUT(serial->columnCount(), 1, 10000);
    QCOMPARE(serial->item(SerialStreamTable::RowMountPt, 0)->text(), QStringLiteral("SER1"));

    QStringList texts;
    // Separators have no useful text, so each becomes "-" and the grouping of the menu is compared
    // along with its entries.
    for (QAction *a : serial->contextMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Only the first seven and the last two entries are fixed here. What stands between them may
    // change without touching this test.
    QCOMPARE(texts.mid(0, 7), QStringList({"Connect", "Remove Stream", "Reset Connection Stats", "-", "Edit Caster Entry",
                                           "Serial port configuration", "Serial commands..."}));
    QCOMPARE(texts.mid(texts.size() - 2), QStringList({"-", "Show NMEA $GPGGA details"}));

    serial->setCurrentCell(0, 0);
    // The entry is a switch: the first call turns the display on, the second turns it off again.
    serial->onShowNMEA_GGA();
    serial->onShowNMEA_GGA();
    const QString recent = app.console()->recentEntriesReport(10, QString(), false);
    // The view gives the entries as a rich-text page.
    const int first = recent.indexOf(QLatin1String("$GPGGA Sentences for"));
    // Each search starts from the hit before it, so the check covers the order too: the heading,
    // then "Enabled", then "Disabled".
    const int enabled = recent.indexOf(QLatin1String("Enabled"), first);
    QVERIFY2(first >= 0 && enabled > first && recent.indexOf(QLatin1String("Disabled"), enabled) > enabled,
             qPrintable(recent));

    // Removing a serial stream is always asked, whatever the delete warning.
    app.server()->settings().setWarnOnSlotDelete(false);
    QString asked;
    bool answer = false;
    serial->setAsker([&](QWidget *, const QString &title, const QString &, const StreamTable::Answer &reply) {
        asked = title;
        reply(answer);
    });
    serial->onRemoveActionTriggered();
    QCOMPARE(asked, QStringLiteral("Remove the Data Stream?"));
    // The asker replied No, so the column must still be there although the delete warning is off.
    QCOMPARE(serial->columnCount(), 1);
    answer = true;
    serial->onRemoveActionTriggered();
    QCOMPARE(serial->columnCount(), 0);
    QCOMPARE(app.server()->slotKeeper().slotRegistry()->count(StreamSlotRegistry::Serial), 0);
    app.shutDown();
}

// View Stream Users lists, from the IP records, who used the stream and left.
void TestTablesInWindow::streamUsersNameThoseGone()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *raw = tableOf<RawTcpTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(raw->columnCount(), 1, 10000);
    QTcpSocket src;
    src.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(src.waitForConnected(5000));
    src.write("data");
    QTRY_VERIFY_WITH_TIMEOUT(raw->getPFATfromCol(0), 5000);
    // A made-up user, entered in the IP list as connected and then as gone, with no real
    // connection behind it. Its name RBOX ties it to the stream and its user name gone1 is what
    // the report is searched for.
    MountPt rover;
    rover.setIpAddress(QStringLiteral("10.9.9.9"));
    rover.setPort(40000);
    rover.setName(QStringLiteral("RBOX"));
    rover.setUserName(QStringLiteral("gone1"));
    rover.setType(MountPtType::Client);
    app.ipList()->addConnect(&rover, QStringLiteral("NTRIP rover/1"), false, false);
    int index = -1;
    app.ipList()->addDisconnect(&rover, QStringLiteral("NTRIP rover/1"), QStringLiteral("r"), false, false, 0, 3000, &index);
    raw->setCurrentCell(0, 0);
    raw->onUsersActionTriggered();
    const QString recent = app.console()->recentEntriesReport(5, QString(), false);
    QVERIFY2(recent.contains(QLatin1String("no longer connected")) && recent.contains(QLatin1String("gone1")),
             qPrintable(recent));
    // One entry: those connected now (none here), then those gone.
    const QString entry = app.console()->recentEntriesReport(1, QString(), false);
    QVERIFY2(entry.contains(QLatin1String("users connected to the stream"))
                 && entry.contains(QLatin1String("There are no active connections at this time"))
                 && entry.contains(QLatin1String("gone1")),
             qPrintable(entry));
    // The data log is not open yet, so the entry must not have a line about it.
    QVERIFY2(!entry.contains(QLatin1String("<b>LOG</b>")), qPrintable(entry));

    // With the stream's data log open, the entry ends with its file and sizes.
    ProcessStream *stream = raw->getPFATfromCol(0);
    // Switching logging on is followed by fresh data before the test waits for the file: ten
    // bytes, which is why the size has to reach at least 10.
    stream->dataLog().setLogging(true);
    src.write("0123456789");
    QTRY_VERIFY_WITH_TIMEOUT(stream->dataLog().isDataLogOpen(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(stream->dataLog().dataLogFileBytes() >= 10, 10000);
    const QString file = stream->dataLog().dataLogFileName();
    QVERIFY(QFileInfo::exists(file));
    raw->onUsersActionTriggered();
    // The entry is rich text. Turned into plain text, it can be compared with the expected line
    // without regard to its tags.
    const QString logged =
        QTextDocumentFragment::fromHtml(app.console()->recentEntriesReport(1, QString(), false)).toPlainText();
    // The source sends nothing more, so the sizes read here are still those of the entry. Giving
    // all values to one arg() call fills the places in a single pass, so a percent sign in the
    // file name is not taken for a place.
    const QString line = QStringLiteral("LOG: Current log is: %1 (size: %2, with %3 logged overall)")
                             .arg(file, bytesText(stream->dataLog().dataLogFileBytes()),
                                  bytesText(stream->counters().getBytesLogged()));
    QVERIFY2(logged.contains(line) && logged.indexOf(line) > logged.indexOf(QLatin1String("gone1")),
             qPrintable(logged + QLatin1Char('\n') + line));
    stream->dataLog().setLogging(false);
    app.shutDown();
}

// The message types of a push-out: the log view opens up for them, the hint
// comes as three entries, and a DSRC push-out shows its datagram flow.
void TestTablesInWindow::pushOutMessageTypesAndDsrcFlow()
{
    CasterApp app(options());
    MainWindow w(&app);
    QVERIFY(app.open());
    app.start();
    auto *out = tableOf<PushedOutStreamTable>(w);
    QTRY_COMPARE_WITH_TIMEOUT(out->columnCount(), 2, 10000);
    auto *view = dynamic_cast<ConsoleView *>(app.console()->display());
    QVERIFY(view);
    // Starts below the level the action has to reach, and with push-outs filtered out, so the
    // values checked later can only come from the action.
    view->setLogThreshold(3);
    // The filter can only be toggled here, so its state is asked first; otherwise the call might
    // switch it on.
    if (view->showsPushedOut())
        view->togglePushedOutFilter();
    // Searches the whole snapshot of the console, not just the latest entries, so an empty or
    // single result holds for the run so far.
    const auto entriesWith = [&](const QString &text) {
        QList<ConsoleEntry> found;
        for (const ConsoleEntry &e : app.console()->snapshot())
            if (e.text.contains(text))
                found << e;
        return found;
    };
    const QString hint = QStringLiteral("<font color=green><b>Hint: </b></font>");
    const QString dsrc = QStringLiteral("DSRC message creation flow will");

    out->setCurrentCell(0, 0);
    out->onShowMsgTypeTriggered(true);
    QCOMPARE(view->logThreshold(), 4);
    QVERIFY(view->showsPushedOut());
    QVERIFY(!entriesWith(QStringLiteral("A summary of the RTCM3 message types seen in PUSHED-Out stream <b>SRC0</b> "
                                        "will <b>now</b> be displayed."))
                 .isEmpty());
    const QList<ConsoleEntry> hints = entriesWith(hint);
    QCOMPARE(hints.size(), 1);
    // The same level as the threshold the action has just set.
    QCOMPARE(hints.first().level, 4);
    QCOMPARE(entriesWith(QStringLiteral("For example; 1004 for a GPS Observables msg")).size(), 1);
    // Not a DSRC push-out: no flow note.
    QVERIFY(entriesWith(dsrc).isEmpty());

    // Column 1 is the push-out that init() marks as DSRC, so the flow note must now appear, naming
    // its source SRC1.
    out->setCurrentCell(0, 1);
    out->onShowMsgTypeTriggered(true);
    // Still one: the hint is not repeated for a second push-out.
    QCOMPARE(entriesWith(hint).size(), 1);
    QVERIFY(!entriesWith(dsrc + QStringLiteral(" now be displayed for <b>SRC1</b>.")).isEmpty());
    out->onShowMsgTypeTriggered(false);
    QVERIFY(!entriesWith(QStringLiteral("PUSHED-Out stream <b>SRC1</b> will <b>no longer</b> be displayed.")).isEmpty());
    QVERIFY(!entriesWith(dsrc + QStringLiteral(" <b>NOT</b> be displayed for <b>SRC1</b>.")).isEmpty());
    app.shutDown();
}

// The window gives every stream table the document viewer for station maps;
// a run without a display has none, and the entry says so.
void TestTablesInWindow::mapInViewerNeedsTheViewer()
{
    // Both runs use the same data folder, one after the other: the first app is shut down and
    // destroyed before the second is built.
    for (bool headless : {false, true}) {
        ShellOptions o = options();
        o.headless = headless;
        CasterApp app(o);
        MainWindow w(&app);
        // start() is not called here: the menus are already in place once the app is open.
        QVERIFY(app.open());
        QList<StreamTable *> tables = w.streamTables();
        // The NEAR table is bound only with an operator.
        if (!headless)
            tables << w.findChild<NearestTable *>();
        // findChild() may have added a null pointer. The first check in the loop catches it before
        // the table is used.
        for (StreamTable *t : tables) {
            QVERIFY(t && t->contextMenu());
            // Found by object name, so the text can be checked separately.
            QAction *entry = t->contextMenu()->findChild<QAction *>(QStringLiteral("mapInViewerAction"));
            QVERIFY(entry);
            QCOMPARE(entry->text(), QStringLiteral("View on Map in Viewer"));
            // The entry exists in both runs. Without a display it is only disabled, and its
            // tooltip has to be filled either way.
            QCOMPARE(entry->isEnabled(), !headless);
            QVERIFY(!entry->toolTip().isEmpty());
        }
        app.shutDown();
    }
}

#include "common/testmain.h"
// The moc file included after this line is needed because the class with Q_OBJECT is defined in a
// source file and not in a header.
VESK_TEST_MAIN(TestTablesInWindow)
#include "tst_tablesinwindow.moc"
