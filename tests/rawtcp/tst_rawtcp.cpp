// Raw TCP slots on real sockets: a bare source on the slot's own port is
// answered once per connection, published while connected and fanned out to
// rovers of the caster; the single allowed address, duplicates, starvation
// and the three ways a source ends; and a saved slot coming back as a live
// one through the program's slot factory.
#include "inbound/support/inboundrig.h"

#include "caster/sources/rawtcpdata.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/slotkeeper.h"
#include "streams/processstream.h"

using namespace inbound;

namespace {

// The smallest set of values the tests load into a slot; openSlot lays its extra values over
// these.
QVariantMap slotValues(const QString &name, bool parsing = false)
{
    QVariantMap v;
    v.insert(QStringLiteral("name"), name);
    v.insert(QStringLiteral("parsing"), parsing);
    return v;
}

// A slot of the rig's server listening on 127.0.0.1 at a port the system picks.
RawTcpServer *openSlot(Rig &rig, const QString &name, const QVariantMap &extra = {})
{
    // The slot gets its values and joins the server's keeper before it listens, so a source that
    // connects meets a configured slot. A null return means the port could not be opened.
    auto *slot = new RawTcpServer;
    QVariantMap v = slotValues(name);
    // insert() replaces an existing key, so extra can also override the name and parsing set
    // above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        v.insert(it.key(), it.value());
    slot->loadValues(&rig.console, false, rig.server.data(), 0, 7, QStringLiteral("CA000000"), v);
    rig.server->slotKeeper().addRawTcpServer(slot);
    if (!slot->startServer(QStringLiteral("127.0.0.1"), 0))
        return nullptr;
    return slot;
}

// Connects a source from the given address and hands the socket to the rig's list. The system
// completes the TCP connection before the slot has looked at the peer, so a non-null result does
// not mean admission; callers wait for slot->isConnected() or for the socket to close.
QTcpSocket *sourceOn(Rig &rig, RawTcpServer *slot, const QHostAddress &from = QHostAddress::LocalHost)
{
    auto *s = new QTcpSocket;
    rig.sockets << s;
    if (from != QHostAddress(QHostAddress::LocalHost))
        s->bind(from);
    s->connectToHost(QHostAddress::LocalHost, slot->serverPort());
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

// Collects for the full time even after data has come, so the result also shows that nothing more
// arrived. qWait keeps the event loop running, without which the slot in this same process could
// not answer.
QByteArray readFor(QTcpSocket *s, int ms)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(10);
        got += s->readAll();
    }
    return got;
}

// The table search gives a negative index when the mount point is missing.
bool listed(Rig &rig, const QString &name)
{
    return rig.table->indexOfMountPt(name, true, false) >= 0;
}

int countOf(const QString &text, const QString &part)
{
    return text.count(part);
}

} // namespace

// Runs real client sockets against a RawTcpServer slot in the same process and follows a source
// from admission to its end. The free functions build the slot and the sources on a fresh Rig per
// test; the effects are read from the slot, the caster table and the transcript. Slot and sockets
// share one event loop, so tests wait with qWaitFor for whatever passes through a socket. Checks
// made right after a direct call such as dropSource() expect the effect to be there on return. The
// last test takes the other way in, from saved settings through the slot factory.
class TestRawTcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void answeredOncePerConnectionAndListedWhileConnected();
    void bytesReachRover();
    void singleAllowedAddress_data();
    void singleAllowedAddress();
    void duplicateFromSameAddressEndsBoth();
    void duplicateFromAnotherAddressLeavesSource();
    void starvationDropsOnTheClock();
    void dropPeerCloseAndStopEachHandledOnce();
    void savedSlotComesBackLiveAndSavesSameKeys();

private:
    // Both directories are members, so they outlast the single tests and are removed with the test
    // object.
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestRawTcp::initTestCase()
{
    // Runs once ahead of the tests; the settings used by the last test need the program's folders
    // in place.
    setUpProgram(m_home, m_data);
}

void TestRawTcp::answeredOncePerConnectionAndListedWhileConnected()
{
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAW1"));
    QVERIFY(slot);
    QCOMPARE(slot->getStatusText(), QStringLiteral("Awaiting\na data source..."));
    QVERIFY(!listed(rig, "RAW1"));

    // The second round shows that the answer, the byte count and the table entry start afresh with
    // a new connection on the same slot.
    for (int round = 0; round < 2; ++round) {
        QTcpSocket *src = sourceOn(rig, slot);
        QVERIFY(src);
        QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
        QVERIFY(listed(rig, "RAW1"));
        // Nothing is written before the first data.
        QCOMPARE(readFor(src, 100), QByteArray());
        src->write("first");
        src->flush();
        // "ICY 200 OK" and its line end are 12 bytes. They are left unread here, so the later
        // readFor returns everything the slot has sent so far.
        QVERIFY(QTest::qWaitFor([&]() { return src->bytesAvailable() >= 12; }, 5000));
        src->write("second");
        src->flush();
        // Gives the slot time to take "second" by itself, so that "third" tends to arrive as a
        // separate read; neither may bring another answer.
        QTest::qWait(50);
        src->write("third");
        src->flush();
        QCOMPARE(readFor(src, 200) , QByteArray("ICY 200 OK\r\n"));
        // 5 + 6 + 5 = 16 bytes. The same figure holds in round two, so the count does not carry
        // over from the earlier connection.
        QVERIFY(QTest::qWaitFor([&]() { return slot->bytesIn() == 16; }, 5000));
        QVERIFY(slot->getStatusText().startsWith(QStringLiteral("Open Source:\n127.0.0.1")));
        src->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&]() { return !slot->isConnected(); }, 5000));
        QVERIFY(!listed(rig, "RAW1"));
        // The end of a source leaves the port open for the next one; only the disconnect count
        // goes on across the rounds.
        QVERIFY(slot->isListening());
        QCOMPARE(slot->getDisconnectCount(), round + 1);
    }
}

void TestRawTcp::bytesReachRover()
{
    Rig rig(true);
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWR"));
    QVERIFY(slot);
    QVERIFY(rig.start());
    QTcpSocket *src = sourceOn(rig, slot);
    QVERIFY(src);
    // The rover asks for the mount point by name, so the source has to be admitted and listed
    // before the request goes out.
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    QTcpSocket *rover = rig.connect();
    QVERIFY(rover);
    // The rover is accepted before the source writes, so it should see the stream from its first
    // byte. The 12 bytes of the answer are consumed here and do not end up in got.
    QCOMPARE(Rig::exchange(rover, "GET /RAWR HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    QByteArray sent;
    // Blocks start with their index, so lost or reordered data shows in the comparison. Ten blocks
    // of 51 bytes and thirty of 52 make 2070.
    for (int i = 0; i < 40; ++i)
        sent += QByteArray::number(i) + QByteArray(50, char('a' + i % 26));
    src->write(sent);
    src->flush();
    QByteArray got;
    // The lambda runs once per poll and adds to got, since the data may arrive in several pieces.
    QVERIFY(QTest::qWaitFor([&]() { got += rover->readAll(); return got.size() >= sent.size(); }, 10000));
    QCOMPARE(got, sent);
}

void TestRawTcp::singleAllowedAddress_data()
{
    // Both settings are QVariant columns so that the rows can pass wrong types, such as a word or
    // a list, the way a settings file might deliver them.
    QTest::addColumn<QVariant>("single");
    QTest::addColumn<QVariant>("allowed");
    QTest::addColumn<bool>("admitted");
    const QVariant on = true;
    // The zero-padded parts are read as decimal numbers, so this is the same address as 127.0.0.1.
    QTest::newRow("typed with leading zeros") << on << QVariant(QStringLiteral("127.000.000.001")) << true;
    QTest::newRow("plain") << on << QVariant(QStringLiteral("127.0.0.1")) << true;
    QTest::newRow("another address") << on << QVariant(QStringLiteral("127.0.0.2")) << false;
    // With the restriction on, an empty address matches no source; it does not lift the
    // restriction.
    QTest::newRow("empty") << on << QVariant(QString()) << false;
    QTest::newRow("the form's placeholder") << on << QVariant(QStringLiteral("0.0.0.0")) << false;
    // A guard that does not read closes the slot to every source, the
    // otherwise allowed address too.
    QTest::newRow("singleIP no switch") << QVariant(QStringLiteral("nein")) << QVariant(QStringLiteral("127.0.0.1"))
                                        << false;
    QTest::newRow("singleIP empty") << QVariant(QString()) << QVariant(QStringLiteral("127.0.0.1")) << false;
    QTest::newRow("singleIP twice (a list)") << QVariant(QStringList{"false", "true"})
                                             << QVariant(QStringLiteral("127.0.0.1")) << false;
    QTest::newRow("remoteHost a list") << on << QVariant(QStringList{"127.0.0.1", "127.0.0.2"}) << false;
}

void TestRawTcp::singleAllowedAddress()
{
    QFETCH(QVariant, single);
    QFETCH(QVariant, allowed);
    QFETCH(bool, admitted);
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWIP"),
                                  {{QStringLiteral("singleIP"), single}, {QStringLiteral("remoteHost"), allowed}});
    QVERIFY(slot);
    QTcpSocket *src = sourceOn(rig, slot);
    // Holds for refused rows too: the connection is made first and the slot drops it afterwards.
    QVERIFY(src);
    if (admitted) {
        QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
        // A restricted slot reports "Source:", while the unrestricted one in the first test
        // reports "Open Source:".
        QVERIFY(slot->getStatusText().startsWith(QStringLiteral("Source:\n")));
    } else {
        QVERIFY(QTest::qWaitFor([&]() { return src->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QVERIFY(!slot->isConnected());
        QVERIFY(rig.transcript().contains(QStringLiteral("was dropped")));
    }
}

// A second connection from the admitted source's address costs both sockets their connection. The
// slot then reports pending and keeps listening, and the next source to be admitted clears that
// state.
void TestRawTcp::duplicateFromSameAddressEndsBoth()
{
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWD"));
    QVERIFY(slot);
    QTcpSocket *first = sourceOn(rig, slot);
    QVERIFY(first);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    QTcpSocket *second = sourceOn(rig, slot);
    QVERIFY(second);
    QVERIFY(QTest::qWaitFor([&]() {
        return first->state() == QAbstractSocket::UnconnectedState && second->state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    QVERIFY(!slot->isConnected());
    QVERIFY(slot->isPending());
    QVERIFY(slot->isListening());
    QVERIFY(!listed(rig, "RAWD"));
    // The refused second socket is not counted; the 1 stands for the admitted source that was
    // ended.
    QCOMPARE(slot->getDisconnectCount(), 1);
    QVERIFY(rig.transcript().contains(QStringLiteral("<font color=red><b>Same</b></font> IP source")));
    // The next try gets in.
    QVERIFY(sourceOn(rig, slot));
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    QVERIFY(!slot->isPending());
}

void TestRawTcp::duplicateFromAnotherAddressLeavesSource()
{
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWA"));
    QVERIFY(slot);
    // Linux answers on the whole loop-back network, so a second peer
    // address needs no set-up.
    QTcpSocket *first = sourceOn(rig, slot, QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(first);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    QCOMPARE(slot->getPeerAddressText(), QStringLiteral("127.0.0.2"));
    QTcpSocket *second = sourceOn(rig, slot);
    QVERIFY(second);
    QVERIFY(QTest::qWaitFor([&]() { return second->state() == QAbstractSocket::UnconnectedState; }, 5000));
    QVERIFY(slot->isConnected());
    first->write("still here");
    first->flush();
    // "still here" is 10 bytes; their arrival shows that the first source not only stays marked as
    // connected but is still being read.
    QVERIFY(QTest::qWaitFor([&]() { return slot->bytesIn() == 10; }, 5000));
    QVERIFY(listed(rig, "RAWA"));
    QVERIFY(rig.transcript().contains(QStringLiteral("<font color=red><b>Another</b></font> IP source")));
}

// Time comes from the rig's clock, which moves only by advanceMs, and the timeout slot is called
// by hand. The limits are thus met exactly, without real waiting.
void TestRawTcp::starvationDropsOnTheClock()
{
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWS"));
    QVERIFY(slot);
    QTcpSocket *src = sourceOn(rig, slot);
    QVERIFY(src);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    // A QPointer turns null when the object is deleted, which lets the end of the test see the
    // deletion without touching freed memory.
    QPointer<RawTcpData> data = slot->source();
    QCOMPARE(slot->getConnectedMs(), qint64(0));
    rig.clock.advanceMs(20000);
    QCOMPARE(slot->getConnectedMs(), qint64(20000));
    src->write("x");
    src->flush();
    // The byte must have been taken in before the clock moves on, as the quiet time is counted
    // from it: received at 20 s, checked at 30 s and at 32.5 s.
    QVERIFY(QTest::qWaitFor([&]() { return slot->bytesIn() == 1; }, 5000));
    // Up 30 s, quiet 10 s: kept. Quiet 12.5 s: dropped.
    rig.clock.advanceMs(10000);
    // The slot is called by name, so renaming it would not fail to compile. Caller and object
    // share a thread, so the call has finished when the next line checks the result.
    QMetaObject::invokeMethod(data.data(), "onResetTimeout");
    QVERIFY(slot->isConnected());
    rig.clock.advanceMs(2500);
    QMetaObject::invokeMethod(data.data(), "onResetTimeout");
    QVERIFY(!slot->isConnected());
    QVERIFY(QTest::qWaitFor([&]() { return src->state() == QAbstractSocket::UnconnectedState; }, 5000));
    const QString t = rig.transcript();
    // The reason and the disconnect must each be logged once, though both the timeout and the
    // closing socket lead to the end of the source.
    QCOMPARE(countOf(t, QStringLiteral("due to data starvation")), 1);
    QCOMPARE(countOf(t, QStringLiteral("Disconnected, stream [<font color=blue><b>RAWS</b></font>]")), 1);
    QVERIFY(!t.contains(QStringLiteral("passed NULL ptr")));
    // The data object may outlive the drop for a while, so its deletion is waited for with the
    // event loop running.
    QVERIFY(QTest::qWaitFor([&]() { return data.isNull(); }, 5000));
    QCOMPARE(slot->getConnectedMs(), qint64(0));
}

// Ends three sources in a row on one slot, by the operator, by the peer and by stopping. The
// disconnect count must go up by exactly one per end, although the closing sockets can still
// deliver events of their own afterwards.
void TestRawTcp::dropPeerCloseAndStopEachHandledOnce()
{
    Rig rig;
    RawTcpServer *slot = openSlot(rig, QStringLiteral("RAWE"));
    QVERIFY(slot);
    // The operator's drop.
    QTcpSocket *a = sourceOn(rig, slot);
    QVERIFY(a);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    slot->dropSource();
    // Compared without waiting, so dropSource() has to do its counting before it returns; the
    // client's socket sees the close later.
    QCOMPARE(slot->getDisconnectCount(), 1);
    QVERIFY(QTest::qWaitFor([&]() { return a->state() == QAbstractSocket::UnconnectedState; }, 5000));
    // The peer closes.
    QTcpSocket *b = sourceOn(rig, slot);
    QVERIFY(b);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    b->write("data");
    b->flush();
    // Waits until the data is counted, so the close that follows ends a source that has already
    // delivered.
    QVERIFY(QTest::qWaitFor([&]() { return slot->bytesIn() == 4; }, 5000));
    b->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return !slot->isConnected(); }, 5000));
    QCOMPARE(slot->getDisconnectCount(), 2);
    // Stopping the slot with a source.
    QTcpSocket *c = sourceOn(rig, slot);
    QVERIFY(c);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    slot->stopServer();
    // Stopping ends the connected source as well and counts it before stopServer() returns.
    QCOMPARE(slot->getDisconnectCount(), 3);
    QVERIFY(!slot->isListening());
    QCOMPARE(slot->getStatusText(), QStringLiteral("Offline"));
    QVERIFY(!listed(rig, "RAWE"));
    // Late events of the three ends change nothing.
    QTest::qWait(100);
    QCOMPARE(slot->getDisconnectCount(), 3);
    QVERIFY(!rig.transcript().contains(QStringLiteral("passed NULL ptr")));
    // Three ends were counted, but the transcript carries this line for two of them; a third would
    // mean that an end was handled twice or logged differently.
    QCOMPARE(countOf(rig.transcript(), QStringLiteral("Disconnected, stream")), 2);
    // Only the source that closed by itself has the line of its own.
    QCOMPARE(countOf(rig.transcript(), QStringLiteral("closed its connection")), 1);
}

void TestRawTcp::savedSlotComesBackLiveAndSavesSameKeys()
{
    Rig rig;
    AppSettings *s = AppSettings::instance();
    // Clears the whole group, so keys left by earlier use cannot add slots or values to the ones
    // stored here.
    s->remove(QStringLiteral("RawTcp"));
    // The leading 0 in the keys is the slot's index in the group, the same index used below to
    // fetch the slot from the registry.
    const QVariantMap stored = {{"0/name", "SAVED"},
                                {"0/port", 0},
                                {"0/singleIP", true},
                                {"0/remoteHost", "127.000.000.001"},
                                {"0/parsing", false},
                                {"0/logging", false},
                                {"0/loggingPt", 1},
                                {"0/zide_SendDuringUDecode", true},
                                {"0/hidden", false},
                                {"0/started", true},
                                {"0/baseNum", "000000042"},
                                {"0/CAnum", "CA000007"},
                                {"0/zide_FilterActive", true},
                                {"0/zide_Filter", "1004,1012"},
                                {"0/zide_ForceEmptyMT1230", false},
                                {"0/zide_AddActive", false},
                                {"0/zide_Add", ""},
                                {"0/zide_TransActive", false},
                                {"0/zide_Trans", ""},
                                {"0/caster", ""}};
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        s->setRawTcp(it.key(), it.value());

    StreamSlotFactory factory(*rig.server);
    factory.setIpGuard(&rig.guard);
    // Has to come before the load, which makes the slots through the server's factory.
    rig.server->setSlotFactory(&factory);
    rig.server->slotGroups().loadRawTcpSettings();
    // The cast gives null both for an empty place and for a slot of another type, and the check
    // below covers the two.
    auto *slot = dynamic_cast<RawTcpServer *>(rig.server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0));
    QVERIFY(slot);
    QCOMPARE(slot->getDisplayName(), QStringLiteral("SAVED"));
    // Loading only restores the saved started flag; the port is opened by the separate start call
    // further down.
    QVERIFY(slot->wasStarted());
    QVERIFY(slot->isZideFilterActive());
    QCOMPARE(slot->getZideFilterList(), QList<int>({1004, 1012}));
    // Set ahead of the start, which is given no address of its own, to keep the slot on the
    // loop-back address.
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    StreamSlotFactory::startSavedRawTcpSlots(rig.server.data());
    QVERIFY(slot->isListening());
    // Asked for the port the system really gave, not the stored 0, so the keeper must know the
    // live port.
    QVERIFY(!rig.server->slotKeeper().isPortFree(slot->serverPort()));
    // The peer the stored allowed address names is admitted, and its
    // stream filters as stored.
    QTcpSocket *src = sourceOn(rig, slot);
    QVERIFY(src);
    QVERIFY(QTest::qWaitFor([&]() { return slot->isConnected(); }, 5000));
    // Looks at the connection's own stream object, because the filter setting has to get from the
    // slot to the stream that processes the data.
    QVERIFY(slot->getProcessStream()->zide().isZideFilterActive());

    rig.server->slotGroups().saveRawTcpSettings();
    // Walks the same keys that were stored and compares them as strings, since settings may return
    // a number or switch as text.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QVariant expected = it.value();
        // The save writes the port in use, so the expected value is the live port instead of 0.
        if (it.key() == QLatin1String("0/port"))
            expected = slot->serverPort();
        // The entry the caster table completed for the live stream is kept.
        if (it.key() == QLatin1String("0/caster")) {
            QVERIFY(s->getRawTcp(it.key()).toString().startsWith(QStringLiteral("STR;SAVED;")));
            continue;
        }
        QCOMPARE(s->getRawTcp(it.key()).toString(), expected.toString());
    }
    // The factory is a local declared after the rig and is destroyed before it, so the server must
    // let go of the pointer first.
    rig.server->setSlotFactory(nullptr);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRawTcp)
#include "tst_rawtcp.moc"
