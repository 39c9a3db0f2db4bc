// A serial source on a socat pseudo-terminal pair with the caster core in
// this process: the source opens link A, a fake receiver answers on link B.
// Set-up and tear-down files reach the receiver byte-exact, its replies and
// early bytes never reach the stream, a rover (Debian's str2str) gets the
// receiver's RTCM bytes once the stream is up, and the slot is saved,
// loaded and connected by the program's slot factory.
#include "common/testkit.h"
#include "inbound/support/inboundrig.h"
#include "support/fakereceiver.h"

#include "caster/server/castersettings.h"
#include "caster/serial/devicecommandfile.h"
#include "caster/serial/serialbasestation.h"
#include "caster/serial/serialcommandfiles.h"
#include "caster/serial/serialportkey.h"
#include "caster/serial/serialportcontrol.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/server/streamshutdown.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/slotkeeper.h"
#include "foundation/rtklibapi.h"
#include "streams/processstream.h"

#include <QPointer>
#include <QProcess>

#include <cstdlib>
#include <memory>

using namespace inbound;

namespace {

// Builds the expected bytes from hex written as in the command files. The frame comes from the
// program's own ubxFrame(), so the tests check which frames arrive and in what order, not the
// framing rule itself.
QByteArray ubx(const char *hexText)
{
    return DeviceCommandFile::ubxFrame(QByteArray::fromHex(QByteArray(hexText).replace(' ', "")));
}

// Records the parameter calls; refuses the one named.
class RecordingControl : public SerialPortControl
{
public:
    // Holds refused calls as well, so the list ends with the call that failed.
    QStringList calls;
    // A prefix of the call to refuse: "parity" matches "parity 2". Left empty, it refuses nothing.
    QString refuse;
    bool setBaudRate(int v) override { return take(QStringLiteral("baud %1").arg(v)); }
    bool setDataBits(int v) override { return take(QStringLiteral("data %1").arg(v)); }
    bool setParity(int v) override { return take(QStringLiteral("parity %1").arg(v)); }
    bool setStopBits(int v) override { return take(QStringLiteral("stop %1").arg(v)); }
    bool setFlowControl(int v) override { return take(QStringLiteral("flow %1").arg(v)); }
    // The angle brackets are there on purpose: parametersInOrderAndRefusalText() checks that they
    // arrive escaped in the status text.
    QString errorString() const override { return QStringLiteral("refused <here>"); }

private:
    // Notes the call before judging it. Every text starts with an empty prefix, so without the
    // isEmpty() test an unset refuse would turn down each call.
    bool take(const QString &call)
    {
        calls << call;
        return !call.startsWith(refuse) || refuse.isEmpty();
    }
};

} // namespace

// Each test that opens a port starts its own pseudo-terminal pair, and each builds its own Rig for
// the caster. Settings, temporary folders and m_rtcm are shared. There is no cleanup slot, so the
// tests that store entries under UART remove them at their end.
class TestSerialSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setUpReachesReceiverAndDataReachesRover();
    void openFailuresLeaveTheSlotDown();
    void lostPortsAreNoticedAndOpenedAgain();
    void tearDownBeforeCloseAndAtShutDown();
    void disconnectOrDeleteDuringSetUpIsSafe();
    void slotSurvivesSaveAndLoad();
    void parametersInOrderAndRefusalText();
    void readIntervalIsHeldToTheFormsRange_data();
    void readIntervalIsHeldToTheFormsRange();
    void casterEntryTextsAndSummary();

private:
    serialBaseStation *makeSource(Rig &rig, const QString &port, const QString &name = QStringLiteral("SERMP"));
    QString writeFile(const QString &name, const QByteArray &text);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
    // Built once in initTestCase() and only read afterwards; tests send it as the receiver's data
    // and compare what comes out with it.
    QByteArray m_rtcm;
};

// Redirects the program's folders, checks the outside tools and prepares the RTCM bytes. A missing
// tool stops the run here with its name, before a test can fail later on a timeout.
void TestSerialSource::initTestCase()
{
    setUpProgram(m_home, m_data);
    for (const char *program : {"socat", "str2str"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    CasterSettings::registerType();
    // Pushed-in streams pass unparsed, so their rovers see the bytes as sent.
    AppSettings::instance()->setPushed(QStringLiteral("parsePUSHinConnections"), false);
    // Station records encoded by RTKLIB.
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    // init_rtcm() allocates buffers inside the structure. They are released by free_rtcm() below,
    // and the structure itself by free(), as it came from calloc().
    QVERIFY(rtcm && init_rtcm(rtcm));
    // Station number and X coordinate change with each record, so a lost, repeated or swapped
    // record changes the bytes. A framed 1005 message has 25 bytes, which makes 1000 bytes for the
    // 40 records.
    for (int k = 0; k < 40; ++k) {
        rtcm->staid = k + 1;
        rtcm->sta.pos[0] = -2700000.0 + k;
        rtcm->sta.pos[1] = -4300000.0;
        rtcm->sta.pos[2] = 3850000.0;
        QVERIFY(gen_rtcm3(rtcm, 1005, 0, 0));
        // RTKLIB reuses buff for the next message, so the nbyte bytes are copied out in each
        // round.
        m_rtcm += QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    }
    free_rtcm(rtcm);
    std::free(rtcm);
}

// Returns an empty path if the file cannot be opened. The QFile closes when the function returns,
// so the text is on disk before a caller hands the path on.
QString TestSerialSource::writeFile(const QString &name, const QByteArray &text)
{
    const QString path = m_files.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(text);
    return path;
}

// Gives the source its port and caster entry before Init(), then adds it to the slot keeper.
// Nothing is opened yet: callers set their command files first and then call connectPort() or
// openSource(). The tests do not delete the source themselves.
serialBaseStation *TestSerialSource::makeSource(Rig &rig, const QString &port, const QString &name)
{
    auto *s = new serialBaseStation;
    SerialPortSettings p;
    p.name = port;
    p.baudRate = 115200;
    // The shortest interval the settings accept, which keeps the waits in the tests short.
    p.readInterval = 50;
    s->setPortSettings(p);
    CasterEntryFields e;
    e.mountPt = name;
    e.format = QStringLiteral("RTCM 3.2");
    s->setCasterEntryFields(e);
    s->Init(&rig.console, false, rig.server.data(), nullptr, 9, m_data.path() + QLatin1Char('/'), 0, 0,
            QStringLiteral("CA000000"));
    // Rovers get the receiver's bytes as they came.
    s->setParsingOn(false);
    rig.server->slotKeeper().addSerialStation(s);
    return s;
}

// Follows one source from opening to a rover: connectPort() returns while the set-up is still
// going out, the stream becomes active after it, and only then do receiver bytes travel on to
// str2str, which writes them to a file.
void TestSerialSource::setUpReachesReceiverAndDataReachesRover()
{
    PtyPair pty;
    QVERIFY(pty.start());
    // The far end is opened before the source connects, so it is there to receive and answer the
    // first set-up command.
    FakeReceiver rx(pty.b());
    QVERIFY(rx.open());
    Rig rig(true);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());

    // The three commands of the file written below, in the same order. Labels such as "GGA - " and
    // the comment line have no counterpart here because they must not be sent.
    const QByteArray f1 = ubx("06 01 03 00 F0 00 00"), f2 = ubx("06 01 03 00 F0 01 00"), f3 = ubx("06 08 06 00 E8 03 01 00 01 00");
    serialBaseStation *s = makeSource(rig, pty.a());
    s->setSetUpFilePath(writeFile(QStringLiteral("up.txt"),
                                  "### DEVICE:UBLOX ###\n# quiet NMEA\nGGA - 06 01 03 00 F0 00 00\n06 01 03 00 F0 01 00\n"
                                  "RATE - 06 08 06 00 E8 03 01 00 01 00\n"));
    QString status;
    QVERIFY(s->connectPort(&status));
    QVERIFY(status.isEmpty());
    QCOMPARE(s->getStatusText(), QStringLiteral("Connecting..."));
    // Bytes before the stream is up go nowhere.
    rx.write("early bytes before the stream is up");
    QVERIFY(QTest::qWaitFor([&] { return s->getProcessStream()->isActive(); }, 10000));
    // An exact comparison: a label, comment or header that slipped through would add bytes, and a
    // changed order would show as well.
    QCOMPARE(rx.received, f1 + f2 + f3);
    QVERIFY(rig.transcript().contains(QStringLiteral("Sent: 3 Msgs, Got: 3 Acks, 0 Nacks")));
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("SERMP"), true, false) >= 0);

    const QString out = m_files.filePath(QStringLiteral("out.bin"));
    QProcess rover;
    rover.start(QStringLiteral("str2str"),
                {QStringLiteral("-in"), QStringLiteral("ntrip://user:pw@127.0.0.1:%1/SERMP").arg(rig.port()),
                 QStringLiteral("-out"), QStringLiteral("file://") + out});
    QVERIFY(rover.waitForStarted());
    // Data is written only once the caster knows the client as a rover. Bytes sent earlier would
    // find no reader and be missing from the file. The null check covers the time before str2str
    // has connected.
    QVERIFY(QTest::qWaitFor([&] { aClient *c = rig.lastClient(); return c && c->role() == aClient::Role::Rover; }, 15000));
    rx.write(m_rtcm);
    // The file grows in pieces, so its size is awaited first. With >= a file that got too much
    // also ends the wait and then fails the comparison below.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(out).size() >= m_rtcm.size(); }, 15000));
    rover.terminate();
    rover.waitForFinished(5000);
    QCOMPARE(readAll(out), m_rtcm);
    // Counts the RTCM bytes alone, so neither the early text nor the receiver's replies to the
    // set-up were taken as stream data.
    QCOMPARE(s->bytesIn(), quint64(m_rtcm.size()));
}

// Two sources share one port and a third names a path that does not exist. A failed connect must
// leave the source closed and "Ready", with the reason in the status text, so that the same object
// can be connected later.
void TestSerialSource::openFailuresLeaveTheSlotDown()
{
    PtyPair pty;
    QVERIFY(pty.start());
    Rig rig;
    serialBaseStation *first = makeSource(rig, pty.a(), QStringLiteral("ONE"));
    serialBaseStation *second = makeSource(rig, pty.a(), QStringLiteral("TWO"));
    serialBaseStation *missing = makeSource(rig, m_files.filePath(QStringLiteral("no/such/tty")), QStringLiteral("GONE"));
    QString status;
    QVERIFY(first->connectPort(&status));
    QVERIFY(QTest::qWaitFor([&] { return first->getProcessStream()->isActive(); }, 5000));
    // The first source still holds the port, so the second cannot get it.
    QVERIFY(!second->connectPort(&status));
    QVERIFY2(status.contains(QStringLiteral("Configure error")), qPrintable(status));
    QVERIFY(!second->isPortOpen());
    QCOMPARE(second->getStatusText(), QStringLiteral("Ready"));
    // Emptied before each further call, because text left over from the last failure would satisfy
    // the contains() check.
    status.clear();
    QVERIFY(!missing->connectPort(&status));
    QVERIFY(status.contains(QStringLiteral("Configure error")));
    QVERIFY(rig.transcript().contains(QStringLiteral("Comm Setup Error")));
    // Once the port is free, the next call opens it.
    first->closeSource();
    // Closing may finish only while events run, so the port must really be closed before the
    // second source tries it.
    QVERIFY(QTest::qWaitFor([&] { return !first->isPortOpen(); }, 5000));
    status.clear();
    QVERIFY(second->connectPort(&status));
    QVERIFY(QTest::qWaitFor([&] { return second->getProcessStream()->isActive(); }, 5000));
    // No mount point name: nothing opens.
    serialBaseStation *nameless = makeSource(rig, pty.b(), QString());
    // The other end of the pair exists and nobody has opened it, so the empty name is the only
    // reason left to fail.
    QVERIFY(!nameless->connectPort(&status));
    QVERIFY(!nameless->isPortOpen());
}

// A port missing at start, a receiver that falls silent and a pulled
// adaptor (socat ended): each is noticed, the stream leaves the table, and
// the port is tried every 10 s (on the rig's clock) until it is there again;
// then the set-up file goes out and the rover gets data again.
void TestSerialSource::lostPortsAreNoticedAndOpenedAgain()
{
    // Not started yet: pty.a() already gives the path, but there is no device behind it until
    // start().
    PtyPair pty;
    Rig rig(true);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());
    serialBaseStation *s = makeSource(rig, pty.a());
    s->setSetUpFilePath(writeFile(QStringLiteral("again.txt"), "### DEVICE:UBLOX ###\n06 01 03 00 F0 00 00\n"));
    const QByteArray setUp = ubx("06 01 03 00 F0 00 00");
    auto listed = [&] { return rig.table->indexOfMountPt(QStringLiteral("SERMP"), true, false) >= 0; };
    // Counts over the whole transcript so far, so the expected numbers add up through the test and
    // a message repeated by mistake is noticed.
    auto count = [&](const char *text) { return rig.transcript().count(QLatin1String(text)); };
    // The clock moves on and the read timer ticks (at once: its interval is
    // real time).
    auto advance = [&](qint64 ms) {
        // Waiting times pass on the rig's clock, so 11 s cost about 20 ms. The direct ReadData()
        // call is the tick that notices the new time, and the short wait lets events run that it
        // set off.
        rig.clock.advanceMs(ms);
        s->ReadData();
        QTest::qWait(20);
    };

    // Missing at start: said once, then tried every 10 s.
    QVERIFY(!s->openSource());
    // The failed open is not final: the source remembers that it wants the port and keeps trying.
    QVERIFY(s->isAwaitingPort());
    QCOMPARE(count("of stream <b>SERMP</b> cannot be opened; it is tried again every 10 s"), 1);
    // Past the 10 s, so a try is due. It fails because the pair is still not started, and the
    // message must not be repeated.
    advance(11000);
    QVERIFY(!s->isPortOpen());
    QCOMPARE(count("cannot be opened; it is tried"), 1);
    QVERIFY(pty.start());
    std::unique_ptr<FakeReceiver> rx(new FakeReceiver(pty.b()));
    QVERIFY(rx->open());
    // The port exists now, but only 4 s have passed since the last try, so nothing is opened. The
    // next 7 s bring it to 11 s and the try is made.
    advance(4000);
    QVERIFY(!s->isPortOpen());
    advance(7000);
    // Open and set up, but listed only with the receiver's first bytes
    // (sent once the set-up has read its replies).
    QVERIFY(QTest::qWaitFor([&] { return rx->received == setUp && s->isPortOpen() && !s->isConnecting(); }, 10000));
    // This message comes as soon as the port is open again, whereas the listing in the caster
    // table waits for data.
    QCOMPARE(count("is back; stream <b>SERMP</b> is brought up again with its first data"), 1);
    advance(1000);
    QVERIFY(!listed());
    QVERIFY(!s->getProcessStream()->isActive());
    rx->write(m_rtcm);
    QVERIFY(QTest::qWaitFor([&] { return listed(); }, 10000));
    QVERIFY(s->getProcessStream()->isActive());

    // A rover on the stream.
    QTcpSocket *rover = rig.connect();
    QVERIFY(rover);
    // The answer "ICY 200 OK" with its line end is 12 bytes long, which is the count passed to
    // exchange().
    QCOMPARE(Rig::exchange(rover, "GET /SERMP HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    QByteArray got;
    // Data may arrive in several pieces, so they are gathered in got, and the wait ends when the
    // last bytes received are the complete block.
    auto roverGets = [&](const QByteArray &bytes) {
        return QTest::qWaitFor([&] {
            got += rover->readAll();
            return got.endsWith(bytes);
        }, 10000);
    };
    rx->write(m_rtcm);
    QVERIFY(roverGets(m_rtcm));

    // Silent for the push-in allowance while the port stays open.
    advance(serialBaseStation::kSilentPortMs - 2000);
    QVERIFY(listed());
    // Together with the step before, this is 1 s past the allowance. The first step stayed 2 s
    // below it and had to leave the stream listed.
    advance(3000);
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));
    QVERIFY(!listed());
    QCOMPARE(count("<b>Serial port lost:</b>"), 1);
    QCOMPARE(count("no data for"), 1);
    // Emptied so that the comparison with setUp sees just the bytes sent after the reopening.
    rx->received.clear();
    // The receiver stays silent behind its open port: reopened with its
    // set-up, but neither listed nor "back", and not dropped again.
    advance(serialBaseStation::kReopenIntervalMs + 500);
    QVERIFY(QTest::qWaitFor([&] { return rx->received == setUp && !s->isConnecting(); }, 10000));
    // Each round adds a full silent allowance. Since the reopening no byte has come, and the limit
    // must not strike before the first one; otherwise a receiver that stays silent would be
    // dropped and set up over and over.
    for (int i = 0; i < 3; ++i) {
        advance(serialBaseStation::kSilentPortMs);
        QVERIFY(s->isPortOpen());
        QVERIFY(!listed());
    }
    QCOMPARE(count("<b>Serial port lost:</b>"), 1);
    // Still the one message from the first part of the test. A silent receiver gets the "sends
    // again" text instead, and only with its first bytes.
    QCOMPARE(count("is back;"), 1);
    QCOMPARE(count("sends again"), 0);
    // Its first bytes list it again.
    got.clear();
    rx->write(m_rtcm);
    QVERIFY(QTest::qWaitFor([&] { return listed(); }, 10000));
    // The rover is the same socket as before and has not logged in again: losing the port took the
    // stream off the table but left its rover connected.
    QVERIFY(roverGets(m_rtcm));
    QCOMPARE(count("sends again; stream <b>SERMP</b> is brought up again"), 1);

    // The adaptor is pulled: the error is noticed at once.
    rx.reset();
    pty.stop();
    // The rig's clock is not moved here, so it cannot be the silence limit that closes the port.
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 10000));
    QVERIFY(!listed());
    QCOMPARE(count("<b>Serial port lost:</b>"), 2);
    QVERIFY(s->isAwaitingPort());
    // Back at the same path; the next try after 10 s opens it.
    QVERIFY(pty.start());
    // A new receiver starts with nothing received, so the comparison below needs no clearing
    // first.
    rx.reset(new FakeReceiver(pty.b()));
    QVERIFY(rx->open());
    advance(serialBaseStation::kReopenIntervalMs + 500);
    QVERIFY(QTest::qWaitFor([&] { return rx->received == setUp && s->isPortOpen() && !s->isConnecting(); }, 10000));
    QVERIFY(!listed());
    QCOMPARE(count("is back;"), 2);
    got.clear();
    rx->write(m_rtcm);
    QVERIFY(QTest::qWaitFor([&] { return listed(); }, 10000));
    QVERIFY2(roverGets(m_rtcm), qPrintable(QStringLiteral("rover state %1, got %2 bytes").arg(rover->state()).arg(got.size())));

    // A disconnect ends the tries.
    s->closeSource();
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));
    QVERIFY(!s->isAwaitingPort());
    advance(serialBaseStation::kReopenIntervalMs + 500);
    // The device is still there and the time for a try has passed, so the port stays closed only
    // because closeSource() ended the tries.
    QVERIFY(!s->isPortOpen());
}

// Closing has two steps: the stream leaves the caster table at once, while the port stays open
// until the tear-down commands are out. The test goes this way twice, by disconnectPort() and by
// the caster's own shut-down.
void TestSerialSource::tearDownBeforeCloseAndAtShutDown()
{
    PtyPair pty;
    QVERIFY(pty.start());
    FakeReceiver rx(pty.b());
    QVERIFY(rx.open());
    Rig rig;
    serialBaseStation *s = makeSource(rig, pty.a());
    s->setTearDownFilePath(writeFile(QStringLiteral("down.txt"), "### DEVICE:UBLOX ###\n06 01 03 00 F0 05 00\n06 01 03 00 F0 04 00\n"));
    QVERIFY(s->openSource());
    QVERIFY(QTest::qWaitFor([&] { return s->getProcessStream()->isActive(); }, 5000));
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("SERMP"), true, false) >= 0);
    // Drops whatever came in so far, so that the comparison covers the tear-down bytes alone.
    rx.received.clear();

    QString status;
    s->disconnectPort(&status);
    QVERIFY(status.contains(QStringLiteral("removed from caster table")));
    // Withdrawn at once; the port stays open for the tear-down.
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("SERMP"), true, false) < 0);
    QVERIFY(s->isPortOpen());
    // Marks the time between withdrawal and close. It ends while events run, which is why the
    // closed port is awaited next.
    QVERIFY(s->isTearingDown());
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));
    QCOMPARE(rx.received, ubx("06 01 03 00 F0 05 00") + ubx("06 01 03 00 F0 04 00"));

    // The caster's shut-down sends them too.
    QVERIFY(s->openSource());
    QVERIFY(QTest::qWaitFor([&] { return s->getProcessStream()->isActive(); }, 5000));
    rx.received.clear();
    // The port is still awaited afterwards, because the tear-down commands may need the event loop
    // before it can close.
    rig.server->streamShutdown().shutDownStreams();
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));
    QCOMPARE(rx.received, ubx("06 01 03 00 F0 05 00") + ubx("06 01 03 00 F0 04 00"));
}

// Interrupts a long set-up in two ways, by closing the source and by removing its slot. Before
// that it checks that the caster keeps serving another stream while the commands go out.
void TestSerialSource::disconnectOrDeleteDuringSetUpIsSafe()
{
    PtyPair pty;
    QVERIFY(pty.start());
    FakeReceiver rx(pty.b());
    QVERIFY(rx.open());
    Rig rig(true);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());
    QByteArray lines = "### DEVICE:TEXT ###\n";
    // Two hundred lines keep the set-up running longer than the 600 ms of pushing below, so
    // isSending() is still true after it.
    for (int i = 0; i < 200; ++i)
        lines += "$JASC,GPGGA,1,PORTA " + QByteArray::number(i) + "\n";
    const QString up = writeFile(QStringLiteral("long.txt"), lines);

    SerialPortSettings slow;
    slow.name = pty.a();
    slow.baudRate = 9600;
    slow.readInterval = 50;
    serialBaseStation *s = makeSource(rig, pty.a());
    s->setPortSettings(slow);
    s->setSetUpFilePath(up);
    s->setTearDownFilePath(writeFile(QStringLiteral("bye.txt"), "### DEVICE:TEXT ###\nbye\n"));

    // A rover of a pushed-in stream keeps receiving during the send.
    rig.server->stores().openReservations();
    // The same password the pusher gives in its SOURCE line.
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    QTcpSocket *pusher = rig.connect();
    QVERIFY(pusher);
    QCOMPARE(Rig::exchange(pusher, "SOURCE PW /PUSHED\r\nSource-Agent: NTRIP test\r\n\r\n", 12),
             QByteArray("ICY 200 OK\r\n"));
    // The set-up starts before the rover logs in, so both the login and the data have to get
    // through while it runs. Passing null leaves out the status text.
    QVERIFY(s->connectPort(nullptr));
    QTcpSocket *rover = rig.connect();
    QVERIFY(rover);
    QCOMPARE(Rig::exchange(rover, "GET /PUSHED HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n", 12), QByteArray("ICY 200 OK\r\n"));
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) {
        // Fifty bytes are the first two records of 25 bytes each.
        pusher->write(m_rtcm.left(50));
        QTest::qWait(20);
        got += rover->readAll();
    }
    QVERIFY(s->commandFiles()->isSending());
    // About 30 rounds of 20 ms fit into 600 ms. Ten rounds, 500 bytes, are enough, which leaves
    // room for a slow machine but not for a send that blocks the event loop.
    QVERIFY2(got.size() >= 50 * 10, QByteArray::number(got.size()));

    // Disconnect mid-send: the set-up stops, the tear-down follows.
    s->closeSource();
    QVERIFY(!s->isConnecting());
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));
    // Text commands go out with a carriage return and line feed, although the file has only line
    // feeds.
    QVERIFY(rx.received.endsWith("bye\r\n"));
    // A complete send would be longer than the file: it lacks the 20 bytes of the header but gains
    // a carriage return on each of the 200 lines. Fewer bytes mean that the set-up was cut off.
    QVERIFY(rx.received.size() < lines.size());

    // Deleting the source mid-send.
    const int before = rx.received.count("$JASC");
    // The first send's lines are still in received, hence the count taken before. More than five
    // new ones show that the second send is under way when the slot is removed.
    QVERIFY(s->connectPort(nullptr));
    QVERIFY(QTest::qWaitFor([&] { return rx.received.count("$JASC") > before + 5; }, 5000));
    QPointer<serialBaseStation> gone = s;
    rig.server->slotLoader().removeSerialSlot(0);
    // The QPointer turns null when the object is destroyed, which may happen only once events run.
    QVERIFY(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    // Gives timers or queued calls left over from the deleted source time to fire, so that a use
    // of the dead object would show within this test.
    QTest::qWait(200);
}

// One rig saves, is destroyed, and a second one loads from the same settings. The port's
// parameters are stored under the port's key and the slot under its number, and loading has to
// bring the two together.
void TestSerialSource::slotSurvivesSaveAndLoad()
{
    PtyPair pty;
    QVERIFY(pty.start());
    {
        Rig rig;
        serialBaseStation *s = makeSource(rig, pty.a(), QStringLiteral("SAVED"));
        SerialPortSettings p = s->portSettings();
        QVERIFY(p.store());
        Q_UNUSED(s);
        rig.server->slotGroups().saveSerialCasterSettings();
    }
    AppSettings *settings = AppSettings::instance();
    settings->beginGroup(QStringLiteral("UART"));
    const QStringList groups = settings->childGroups();
    const QStringList keys = settings->childKeys();
    settings->endGroup();
    // The pseudo-terminal's path contains slashes, so an unencoded key would appear here as a
    // further group beside slot 0.
    QCOMPARE(groups, QStringList{QStringLiteral("0")});
    QVERIFY(keys.contains(serialPortKey(pty.a())));

    Rig rig;
    StreamSlotFactory factory(*rig.server);
    // Set before the slots are established, because the loader needs it to create the source.
    rig.server->setSlotFactory(&factory);
    rig.server->slotLoader().establishSerialSlots(true);
    const QVector<StreamSlot *> loaded = rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial);
    QCOMPARE(loaded.size(), 1);
    auto *s = dynamic_cast<serialBaseStation *>(loaded.first());
    QVERIFY(s);
    QCOMPARE(s->portSettings().name, pty.a());
    // Rate and interval are the values makeSource() gave the first source, so they have made the
    // whole way through the settings.
    QCOMPARE(s->portSettings().baudRate, 115200);
    QCOMPARE(s->portSettings().readInterval, 50);
    // No connect call is made in this part: loading the slot has opened the port.
    QVERIFY(s->isPortOpen());
    QVERIFY(QTest::qWaitFor([&] { return s->getProcessStream()->isActive(); }, 5000));
    QVERIFY(rig.table->indexOfMountPt(QStringLiteral("SAVED"), true, false) >= 0);
    settings->remove(QStringLiteral("UART"));
}

// Reads an entry as stored, lets a recording control take the parameter calls, and checks their
// order. A refusal must end the series and close the port again.
void TestSerialSource::parametersInOrderAndRefusalText()
{
    PtyPair pty;
    QVERIFY(pty.start());
    Rig rig;
    serialBaseStation *s = makeSource(rig, pty.a());
    SerialPortSettings p;
    QVERIFY(p.readEntryText(pty.a(), QStringLiteral("19200;8;Even;1.5;RTS/CTS;False")));
    QCOMPARE(p.readInterval, 500);
    s->setPortSettings(p);
    RecordingControl control;
    s->setPortControl(&control);
    QString status;
    QVERIFY(s->connectPort(&status));
    // The words of the entry have become the numbers QSerialPort uses: Even is 2, 1.5 stop bits is
    // 3 and RTS/CTS is 1.
    QCOMPARE(control.calls, (QStringList{"baud 19200", "data 8", "parity 2", "stop 3", "flow 1"}));
    s->closeSource();
    QVERIFY(QTest::qWaitFor([&] { return !s->isPortOpen(); }, 5000));

    control.calls.clear();
    control.refuse = QStringLiteral("parity");
    QVERIFY(!s->connectPort(&status));
    // Stop bits and flow control are missing because nothing more is set after the refused parity.
    QCOMPARE(control.calls, (QStringList{"baud 19200", "data 8", "parity 2"}));
    QVERIFY(!s->isPortOpen());
    // The status is HTML, so the control's error text has to arrive with its angle brackets
    // escaped.
    QVERIFY2(status.contains(QStringLiteral("Error: refused &lt;here&gt; [#")), qPrintable(status));
    // The control is a local object and is destroyed before the rig, so the source must not keep
    // its address.
    s->setPortControl(nullptr);
}

// Numbers outside 50 to 5000 are moved to the nearer limit: 1 becomes 50 and 3600000 becomes 5000.
// Zero is not raised to 50 but treated like unreadable text, and both give the default of 500.
void TestSerialSource::readIntervalIsHeldToTheFormsRange_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("interval");
    QTest::newRow("1 ms") << "1" << 50;
    QTest::newRow("in range") << "250" << 250;
    QTest::newRow("an hour") << "3600000" << 5000;
    QTest::newRow("zero") << "0" << 500;
    QTest::newRow("text") << "fast" << 500;
}

void TestSerialSource::readIntervalIsHeldToTheFormsRange()
{
    QFETCH(QString, stored);
    QFETCH(int, interval);
    SerialPortSettings p;
    // The value under test is the seventh and last field. The entry itself must be accepted in
    // each row, even with a bad interval.
    QVERIFY(p.readEntryText(QStringLiteral("/dev/ttyS0"), QStringLiteral("9600;8;None;1;None;False;") + stored));
    QCOMPARE(p.readInterval, interval);
}

// Starts from a stored slot record, reads its fields, writes them back and builds the source table
// line, then applies an edited entry. No port is opened at any point.
void TestSerialSource::casterEntryTextsAndSummary()
{
    Rig rig;
    CasterSettings record;
    record.text1 = QStringLiteral(" /dev/ttyUSB7 ");
    record.text2 = QStringLiteral("BASE1;Town;de;True;RTCM 3.3;GPS+GLO;1004(1);52.5;13.25");
    auto *s = new serialBaseStation(record);
    const CasterEntryFields e = s->casterEntryFields();
    QCOMPARE(e.mountPt, QStringLiteral("BASE1"));
    QVERIFY(e.autoFill);
    QCOMPARE(e.longitude, QStringLiteral("13.25"));
    // The record has nine fields, so those after the longitude are read as empty. Writing the
    // entry back gives all 13, which explains the four semicolons at its end.
    QVERIFY(e.misc.isEmpty() && e.solution.isEmpty());
    QCOMPARE(serialBaseStation::casterEntryText(e), QStringLiteral("BASE1;Town;de;True;RTCM 3.3;GPS+GLO;1004(1);52.5;13.25;;;;"));
    // The line differs from the entry: 52.5 is written as 52.50, the empty network becomes VESK,
    // and PENDING appears although the entry holds 1004(1).
    QCOMPARE(s->buildStrLine(),
             QStringLiteral("STR;BASE1;Town;RTCM 3.3;PENDING;;GPS+GLO;VESK;de;52.50;13.25;;;veskNTRIP;;;;;;\r\n"));
    s->Init(&rig.console, false, rig.server.data(), nullptr, 9, QString(), 0, 0, QString());
    rig.server->slotKeeper().addSerialStation(s);
    // The stored port name had a space at each end; they are gone here.
    QCOMPARE(s->portSettings().name, QStringLiteral("/dev/ttyUSB7"));
    // The summary fills defaults into what it shows only.
    QVERIFY(s->getSummaryHtml().contains(QStringLiteral("is <b>Offline</b>")));
    // Had the default been written into the fields, the next save would store it as if the user
    // had entered it.
    QVERIFY(s->casterEntryFields().network.isEmpty());

    // An accepted RTCM entry stops parsing, renames and is saved.
    QVERIFY(s->getProcessStream()->isParsing());
    CasterEntryFields edited = e;
    edited.mountPt = QStringLiteral("BASE2");
    s->applyCasterEntry(QStringLiteral("STR;BASE2;Town;RTCM 3.3;1004(1);2;GPS;VESK;DEU;52.50;13.25;0;0;kNTRIP;none;B;N;0;;"), edited, true);
    QVERIFY(!s->getProcessStream()->isParsing());
    QCOMPARE(s->alias(), QStringLiteral("BASE2"));
    // The port was never opened, so the renamed mount point must stay hidden.
    QVERIFY(s->slotMountPt()->isHidden());
    // The rig's first source has slot number 0, hence the key.
    QVERIFY(AppSettings::instance()->value(QStringLiteral("UART/0/casterEntry")).toString().startsWith(QStringLiteral("BASE2;")));
    AppSettings::instance()->remove(QStringLiteral("UART"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSerialSource)
#include "tst_serialsource.moc"
