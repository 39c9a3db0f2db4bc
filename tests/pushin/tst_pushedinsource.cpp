// Pushed-in sources over real loop-back sockets: establishment into a real
// caster table, the byte path to the stream processor, and teardown in any
// order.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/ressettings.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "support/pushintestdoubles.h"

#include <QtTest>

// Every test starts with its own server and socket pair and builds its sources through connect(),
// which leaves establish() to the test, so each refusal or success can be checked step by step.
// Bytes reach a source only after feedOnRead() has hooked up its connection and the connection is
// marked as a push-in source.
class TestPushedInSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void invalidNameIsNeverListed_data();
    void invalidNameIsNeverListed();
    void noProcessorNoStream();
    void sameNameFromTwoAddresses();
    void replacementSocketEndAndShutDown();
    void dataLogIsNamedAfterTheListedName();
    void zideStateGoesToTheReservation();

private:
    // A connection from the address asking for the name, with the source made
    // but not yet established.
    PushedInBoundData *connect(const QString &from, const QString &name, TestConnection **connection = nullptr);
    // Passes whatever the peer sent to the source, as the connection's read
    // handling does once the push-in is established.
    void feedOnRead(TestConnection *c, PushedInBoundData *source);
    // Returns whatever has arrived when the size is reached or five seconds have passed, so a
    // shortfall shows up in the caller's comparison instead of hanging the test.
    QByteArray pumpUntil(RecordingStream *stream, int size);

    SocketPair *m_sockets = nullptr;
    TestServer *m_server = nullptr;
    // Weak pointers, because some tests delete a connection themselves or through deleteLater();
    // those entries turn null and cleanup() cannot delete them twice.
    QList<QPointer<TestConnection>> m_connections;
};

void TestPushedInSource::init()
{
    m_sockets = new SocketPair;
    m_server = new TestServer;
}

void TestPushedInSource::cleanup()
{
    // The connections go first, while the server and the sockets their sources were built on still
    // exist. Entries that are already null cost nothing, as deleting a null pointer does nothing.
    for (const QPointer<TestConnection> &c : qAsConst(m_connections))
        delete c.data();
    m_connections.clear();
    delete m_server;
    delete m_sockets;
}

PushedInBoundData *TestPushedInSource::connect(const QString &from, const QString &name, TestConnection **out)
{
    // The accepted end belongs to the caster's side; the peer's end stays in m_sockets->clients,
    // in the order of these calls. Without an accepted socket the result is null and nothing is
    // added to m_connections.
    QTcpSocket *accepted = m_sockets->connectFrom(from);
    if (!accepted)
        return nullptr;
    auto *c = new TestConnection(accepted, name);
    m_connections.append(c);
    if (out)
        *out = c;
    return new PushedInBoundData(c, m_server);
}

void TestPushedInSource::feedOnRead(TestConnection *c, PushedInBoundData *source)
{
    QPointer<PushedInBoundData> guard(source);
    // The connection object is the context, so the handler is dropped with it and the captured c
    // cannot dangle. The source may go earlier, which is what the guard is for. While the
    // connection is not marked as a push-in source, the bytes stay unread in the socket.
    QObject::connect(c->socket, &QTcpSocket::readyRead, c, [c, guard] {
        if (guard && c->isPushInSource())
            guard->processData(c->socket->readAll());
    });
}

QByteArray TestPushedInSource::pumpUntil(RecordingStream *stream, int size)
{
    QElapsedTimer t;
    t.start();
    // Sockets and sources live on this thread, so nothing arrives unless events are processed
    // here. Data beyond the size is returned as well and makes the comparison fail.
    while (stream->received.size() < size && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return stream->received;
}

void TestPushedInSource::invalidNameIsNeverListed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << "MP/1";
    // The name becomes a field of the semicolon-separated STR line, so a semicolon within it would
    // shift the fields that follow.
    QTest::newRow("semicolon") << "MP;1";
    QTest::newRow("non-ASCII") << QStringLiteral("M\u00dcNSTER");
    QTest::newRow("empty") << "";
}

void TestPushedInSource::invalidNameIsNeverListed()
{
    QFETCH(QString, name);
    TestConnection *c = nullptr;
    PushedInBoundData *source = connect(QStringLiteral("127.0.0.1"), name, &c);
    QVERIFY(source);
    // A refusal must leave no trace: for "MP/1" the status text quotes [MP/1], the connection is
    // marked for disconnection, and neither the caster table nor the list of push-ins has an
    // entry.
    QVERIFY(!source->establish(false, m_server->consoleObject));
    QCOMPARE(source->getStatusText(), QStringLiteral("The mountPt name: [%1] is not valid or allowed.").arg(name));
    QVERIFY(c->disconnectMarked);
    QCOMPARE(m_server->table->mountPtCount(), 0);
    QVERIFY(m_server->pushIns.isEmpty());
    QVERIFY(m_server->consoleTexts().last().contains(QStringLiteral("(not a valid mountPt name)")));
}

void TestPushedInSource::noProcessorNoStream()
{
    // The name is valid here, so the refusal comes from the missing stream processor alone.
    // processData() must then report failure, as there is nothing to pass the bytes to.
    m_server->makeStreams = false;
    PushedInBoundData *source = connect(QStringLiteral("127.0.0.1"), QStringLiteral("MP1"));
    QVERIFY(!source->establish(false, m_server->consoleObject));
    QCOMPARE(source->getStatusText(), QStringLiteral("The connection [MP1] is not allowed due to an internal error."));
    QVERIFY(!source->processData("data"));
    QCOMPARE(m_server->table->mountPtCount(), 0);
    QVERIFY(m_server->pushIns.isEmpty());
}

void TestPushedInSource::sameNameFromTwoAddresses()
{
    TestConnection *c1 = nullptr, *c2 = nullptr;
    PushedInBoundData *first = connect(QStringLiteral("127.0.0.1"), QStringLiteral("SAME"), &c1);
    PushedInBoundData *second = connect(QStringLiteral("127.0.0.2"), QStringLiteral("SAME"), &c2);
    QVERIFY(first && second);
    QCOMPARE(c2->record.ipAddress(), QStringLiteral("127.000.000.002"));
    // The order decides the names: the first to be established keeps SAME, and the second has to
    // give way.
    QVERIFY(first->establish(false, m_server->consoleObject));
    QVERIFY(second->establish(false, m_server->consoleObject));
    c1->setPushInSource(true);
    c2->setPushInSource(true);
    feedOnRead(c1, first);
    feedOnRead(c2, second);

    QCOMPARE(first->mountPt()->displayName(), QStringLiteral("SAME"));
    const QString unique = second->mountPt()->displayName();
    // The two digits are not fixed, so a pattern is matched, as in SAME_07. The name actually
    // given is then followed through the STR line, the console text and the lookup.
    QVERIFY2(QRegularExpression(QStringLiteral("^SAME_\\d\\d$")).match(unique).hasMatch(), qPrintable(unique));
    QVERIFY(second->mountPt()->publishedStrLine().startsWith(QStringLiteral("STR;%1;").arg(unique)));
    QVERIFY(m_server->consoleTexts().contains(
        QStringLiteral("Duplicated mountPt in PUSH-In event, SAME became <b>%1</b>").arg(unique)));
    QCOMPARE(m_server->pushIns.size(), 2);
    // A client of the name reaches the first stream only.
    QCOMPARE(m_server->listedSource(QStringLiteral("SAME")), first);
    QCOMPARE(m_server->listedSource(unique), second);

    // Every byte arrives unchanged and in order: CR LF, a lone CR, short lines, NULs.
    static const char head[] = "\xd3\x00\x13\r\n\r\nshort\r\x00\x01";
    // The length is given explicitly because the second byte is a NUL, where a plain C string
    // would end. Dropping the terminator leaves 15 bytes, and the loop brings the total to 3015.
    // As 7 is odd, i * 7 runs through all 256 byte values every 256 steps.
    QByteArray a(head, int(sizeof(head)) - 1);
    for (int i = 0; i < 3000; ++i)
        a += char(i * 7);
    const QByteArray b("other stream\r\n");
    // The first stream is written in two parts, split between its two CR LF pairs, with the other
    // stream's data in between, so mixed-up streams or lost line ends would show.
    m_sockets->clients.at(0)->write(a.left(5));
    m_sockets->clients.at(1)->write(b);
    m_sockets->clients.at(0)->write(a.mid(5));
    auto *s1 = dynamic_cast<RecordingStream *>(first->getProcessStream());
    auto *s2 = dynamic_cast<RecordingStream *>(second->getProcessStream());
    QCOMPARE(pumpUntil(s1, a.size()), a);
    QCOMPARE(pumpUntil(s2, b.size()), b);
    QVERIFY(first->isDataReceived());
}

void TestPushedInSource::replacementSocketEndAndShutDown()
{
    TestConnection *c1 = nullptr, *c2 = nullptr;
    QPointer<PushedInBoundData> old = connect(QStringLiteral("127.0.0.1"), QStringLiteral("MP1"), &c1);
    QVERIFY(old->establish(true, m_server->consoleObject));
    c1->setPushInSource(true);
    auto *oldStream = dynamic_cast<RecordingStream *>(old->getProcessStream());
    // Teardown must hand this number to the server as the last user count of MP1, which is checked
    // below as 3.
    oldStream->subscribers = 3;

    // A newer server of the same name from the same address replaces it.
    QPointer<PushedInBoundData> fresh = connect(QStringLiteral("127.0.0.1"), QStringLiteral("MP1"), &c2);
    old->setReplaced(true);
    QString text;
    QVERIFY(old->disconnectStream(&text));
    QVERIFY(text.contains(QStringLiteral("removed from caster table")));
    QVERIFY(!c1->isPushInSource());
    QVERIFY(c1->disconnectMarked);
    QCOMPARE(c1->socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server->lastUserCounts.value(QStringLiteral("MP1")), qint64(3));
    QCOMPARE(m_server->nearReassigned, QStringList({"MP1"}));
    QVERIFY(oldStream->stale);
    QVERIFY(!oldStream->active);
    QVERIFY(!old->processData("late"));
    QCOMPARE(m_server->table->mountPtCount(), 0);
    QVERIFY(fresh->establish(false, m_server->consoleObject));
    // The old source left the table before this one was established, so the plain name was free
    // and no digits were added.
    QCOMPARE(fresh->mountPt()->displayName(), QStringLiteral("MP1"));
    c2->setPushInSource(true);

    // Repeats do nothing, in any order.
    QVERIFY(!old->disconnectStream(&text));
    QVERIFY(!old->finishDisconnect());
    // One entry of each kind shows that the repeated calls did not run the teardown again, and
    // that the log is closed before the stream reports Disconnected.
    QCOMPARE(oldStream->events, QStringList({"Established", "log closed", "Disconnected"}));
    QCOMPARE(oldStream->fullResets, 1);

    // The old connection goes, as the server's sweep ends it.
    c1->deleteLater();
    // The new server hangs up: the connection ends its push-in.
    QObject::connect(c2->socket, &QAbstractSocket::disconnected, c2, [c2, fresh] {
        if (fresh)
            fresh->finishDisconnect();
        // Deletion is deferred because this handler runs inside a signal of the connection's own
        // socket, with the connection as its context.
        c2->deleteLater();
    });
    m_sockets->clients.at(1)->disconnectFromHost();
    // Waiting here runs the event loop, which also carries out the deferred deletion of the old
    // connection; that is why old is checked only afterwards.
    QTRY_VERIFY(!fresh);
    QVERIFY(!old);
    QCOMPARE(m_server->table->mountPtCount(), 0);
    QVERIFY(m_server->pushIns.isEmpty());

    // Shut-down with one stream still up: server first, then its connection.
    TestConnection *c3 = nullptr;
    QPointer<PushedInBoundData> last = connect(QStringLiteral("127.0.0.1"), QStringLiteral("MP1"), &c3);
    QVERIFY(last->establish(true, m_server->consoleObject));
    QString ignored;
    last->disconnectStream(&ignored);
    delete m_server;
    // A failing check returns from the test at once, and cleanup() must then find a null pointer
    // here and not the deleted server.
    m_server = nullptr;
    delete c3;
    QVERIFY(!last);
    m_server = new TestServer;
}

void TestPushedInSource::dataLogIsNamedAfterTheListedName()
{
    m_server->startLogging = true;
    PushedInBoundData *a = connect(QStringLiteral("127.0.0.1"), QStringLiteral("LOG"));
    PushedInBoundData *b = connect(QStringLiteral("127.0.0.2"), QStringLiteral("LOG"));
    QVERIFY(a->establish(false, m_server->consoleObject));
    QVERIFY(b->establish(false, m_server->consoleObject));
    auto *sb = dynamic_cast<RecordingStream *>(b->getProcessStream());
    QVERIFY(sb->logging);
    // Both sources ask for LOG, but the second is listed under another name. Its log path must use
    // that alias, or both streams would log to the same base name.
    QCOMPARE(sb->logBase, QStringLiteral("/data/") + b->mountPt()->alias());
    QVERIFY(b->mountPt()->alias() != QStringLiteral("LOG"));
    QCOMPARE(sb->bound, b->mountPt());
    QCOMPARE(b->getSlotLabel(), b->mountPt()->slotLabel());
    QVERIFY(b->getSlotLabel().startsWith(QLatin1Char('I')));
}

void TestPushedInSource::zideStateGoesToTheReservation()
{
    QTemporaryDir dir;
    ResSettings file(dir.filePath(QStringLiteral("reservations")));
    AppSettings old(dir.filePath(QStringLiteral("veskNTRIP.ini")), QString());
    auto *store = new PushedInReservations(m_server);
    m_server->store = store;
    store->setFiles(&file, &old);
    store->init(false, m_server->consoleObject, m_server, QString());
    PushInReservation r;
    r.mountPt = QStringLiteral("RES");
    r.altMountPt = QStringLiteral("SHOWN");
    r.note = QStringLiteral("kept");
    store->addReservation(r);

    PushedInBoundData *unreserved = connect(QStringLiteral("127.0.0.1"), QStringLiteral("FREE"));
    QVERIFY(unreserved->establish(false, m_server->consoleObject));
    // No reservation exists for FREE, so there is nowhere to save to and the call must return
    // false.
    QVERIFY(!unreserved->saveToReservation());
    QVERIFY(!unreserved->hasReservation());

    TestConnection *c = nullptr;
    PushedInBoundData *reserved = connect(QStringLiteral("127.0.0.1"), QStringLiteral("RES"), &c);
    QVERIFY(reserved->establish(false, m_server->consoleObject));
    auto *s = dynamic_cast<RecordingStream *>(reserved->getProcessStream());
    // The values are changed on the running stream after it was established, so they can reach the
    // reservation only through saveToReservation().
    s->zideFilterActive = true;
    s->zideFilter = {1004};
    s->forceEmptyMT1230 = true;
    QVERIFY(reserved->saveToReservation());
    QString alt;
    QVERIFY(reserved->reservationAltName(&alt));
    QCOMPARE(alt, QStringLiteral("SHOWN"));
    const PushInReservation after = store->reservationAt(0);
    QVERIFY(after.zideFilterActive);
    QCOMPARE(after.zideFilter, QList<int>({1004}));
    QVERIFY(after.zideForceEmptyMT1230);
    // The note was not part of the stream's state; that it survives shows the save updates the
    // reservation and does not replace it.
    QCOMPARE(after.note, QStringLiteral("kept"));
    // The file objects end before the store that points at them.
    delete store;
    // The server lives on until cleanup(), so it must not keep a pointer to the deleted store.
    m_server->store = nullptr;
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushedInSource)
#include "tst_pushedinsource.moc"
