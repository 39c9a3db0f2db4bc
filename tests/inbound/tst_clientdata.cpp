// What accepted rovers and older devices send later, over real sockets on
// 127.0.0.1: framed text messages and their replies, pictures (kept only
// for logged-in users, inside the data folder), the refusal of a bare frame
// marker, GGA counting with its record, too much NMEA, and the per-client
// data log with its header and safe file name.
#include "support/inboundrig.h"
#include "common/testkit.h"

#include "foundation/nmeatime.h"

#include <QDir>
#include <QDirIterator>

using namespace inbound;

// Takes a rover connection past its login and checks what the caster does with the bytes that come
// after. Each case builds and starts its own Rig, then calls acceptedRover(), which hands back the
// test's socket and the caster's client object for the same connection. sendLater() writes a block
// and waits for that client's byte count to move; only then are replies, client state or files
// compared. The two temporary folders outlive the single cases, so init() clears what earlier ones
// left in them.
class TestClientData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setUpProgram(m_home, m_data);
        QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    }
    void init()
    {
        // Every case starts without pictures, logs and data logs.
        QDir data(m_data.path());
        // pictures() expects exactly one .png under the whole data folder, so a picture left by an
        // earlier row would break its count. Qt Test calls init() before every data row, not only
        // before every function.
        QDir(data.filePath(QStringLiteral("Active"))).removeRecursively();
        QDir logs(data.filePath(QStringLiteral("VESKlogs")));
        // Only the files go; the folder made once in initTestCase() stays for the next case.
        for (const QString &f : logs.entryList(QDir::Files))
            logs.remove(f);
        // Data log names carry the time only to the minute. dataLog() and the first row of
        // dataLogNameIsSafe() both arrive at Client_user_240305_1404.dat, so the earlier file has
        // to be gone.
        for (const QString &f : data.entryList({QStringLiteral("*.dat")}, QDir::Files))
            data.remove(f);
    }

    void textFramesAreAnswered_data();
    void textFramesAreAnswered();
    void bareMarkerIsRefused();
    void oversizedFrameIsDiscarded();
    void pictures_data();
    void pictures();
    void ggaSentencesAreCountedAndRecorded();
    void excessiveNmea_data();
    void excessiveNmea();
    void dataLog();
    void dataLogNameIsSafe_data();
    void dataLogNameIsSafe();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

// A rover logged in (or anonymous on an open caster) and past its OK reply.
static aClient *acceptedRover(Rig &rig, QTcpSocket **socket, const QByteArray &credentials)
{
    *socket = rig.connect();
    if (!*socket)
        return nullptr;
    // The 12 is the exact length of "ICY 200 OK\r\n", and any other answer gives a null client,
    // which callers must check before going on.
    if (Rig::exchange(*socket, getRequest("MNT", credentials), 12) != "ICY 200 OK\r\n")
        return nullptr;
    return rig.lastClient();
}

// Sends later data and waits until the caster has read all of it.
static bool sendLater(QTcpSocket *s, aClient *c, const QByteArray &bytes)
{
    // Taken before the write, so the bytes of the login request, already counted, do not satisfy
    // the wait.
    const qint64 before = c->bytesIn();
    s->write(bytes);
    s->flush();
    // qWaitFor() keeps the event loop running between checks, which the sockets need to make
    // progress. A false result means the count was still short after 3 seconds.
    return QTest::qWaitFor([&]() { return c->bytesIn() >= before + bytes.size(); }, 3000);
}

// Searches subfolders too and returns paths that begin with the given folder. The order is
// whatever the file system yields, so callers filter or count before they take an entry.
static QStringList filesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

void TestClientData::textFramesAreAnswered_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("replies");
    // "The base antenna was m" is the first 22 characters of the note; the reply cuts there, even
    // inside a word, and adds " ...".
    QTest::newRow("one note, quoted to 22 characters")
        << QByteArray("TXT:The base antenna was moved today:END")
        << QByteArray("TXT:#Your Text message [The base antenna was m ...] sent to console.#:END");
    // No separator stands between the frames, so the second must be found directly behind the
    // first :END. A text shorter than 22 characters still gets the " ..." in its reply.
    QTest::newRow("two frames in one block")
        << QByteArray("TXT:first:ENDTXT:second:END")
        << QByteArray("TXT:#Your Text message [first ...] sent to console.#:END"
                      "TXT:#Your Text message [second ...] sent to console.#:END");
    QTest::newRow("data and unknown frames get no reply") << QByteArray("DAT:12345:ENDXYZ:abc:END") << QByteArray();
}

void TestClientData::textFramesAreAnswered()
{
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, replies);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c);
    QVERIFY(sendLater(s, c, frames));
    // The empty request sends nothing more; this only collects what the frames brought back. The
    // row that expects no reply gets the shorter limit of 300.
    QCOMPARE(Rig::exchange(s, QByteArray(), replies.size(), replies.isEmpty() ? 300 : 3000), replies);
    QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    // Nothing of these frames is left over: the next note is answered alone.
    const QByteArray next("TXT:#Your Text message [next ...] sent to console.#:END");
    QVERIFY(sendLater(s, c, "TXT:next:END"));
    // A late or surplus reply to the earlier frames would arrive ahead of this one and spoil the
    // comparison.
    QCOMPARE(Rig::exchange(s, QByteArray(), next.size(), 3000), next);
    if (frames.startsWith("TXT:first"))
        QVERIFY(rig.transcript().contains(QStringLiteral("sends to console:<br>&nbsp;&nbsp;second")));
}

void TestClientData::bareMarkerIsRefused()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c);
    // Here the marker follows other bytes and no :END comes. The first half of a picture in
    // pictures() also lacks its :END but begins with the marker, and that one is kept until the
    // rest arrives.
    QCOMPARE(Rig::exchange(s, "abc PNG:", -1, 3000), QByteArray("ICY 401 Unauthorized\r\n"));
    // Checked before waiting for the close, because the client object may be gone afterwards;
    // dataLog() holds a QPointer for the same reason.
    QVERIFY(c->isBadConnection());
    QVERIFY(QTest::qWaitFor([&]() { return s->state() != QAbstractSocket::ConnectedState; }, 3000));
}

void TestClientData::oversizedFrameIsDiscarded()
{
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c);
    // 150104 bytes with the marker and no :END, so the frame never completes.
    QVERIFY(sendLater(s, c, "TXT:" + QByteArray(150100, 'a')));
    // Thrown away with the login: a note sent next is a frame of its own.
    QVERIFY(!c->isRegisteredUser());
    QVERIFY(!c->isDisconnectRequested()); // it has a display name
    const QByteArray next("TXT:#Your Text message [next ...] sent to console.#:END");
    QVERIFY(sendLater(s, c, "TXT:next:END"));
    QCOMPARE(Rig::exchange(s, QByteArray(), next.size(), 3000), next);
}

void TestClientData::pictures_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("stored");
    // The eight signature bytes of a PNG followed by filler. It is no decodable image, so the row
    // that stores it shows that the signature is enough.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'p');
    QTest::newRow("logged-in user") << false << authHeader("user", "pw") << png << true;
    // Same payload as the row above; only the missing login makes the difference.
    QTest::newRow("anonymous connection") << true << QByteArray() << png << false;
    QTest::newRow("not a picture") << false << authHeader("user", "pw") << QByteArray(300, 'x') << false;
}

void TestClientData::pictures()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, payload);
    QFETCH(bool, stored);
    Rig rig(open);
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, credentials);
    QVERIFY(c);
    // A picture larger than unframed data may grow, sent in two writes.
    const QByteArray frame = "PNG:" + payload + ":END";
    QVERIFY(sendLater(s, c, frame.left(frame.size() / 2)));
    // The frame is 5016 bytes, and the first 2508 have been read by the time this half is written.
    // The caster therefore has to hold the open frame and join the two parts.
    QVERIFY(sendLater(s, c, frame.mid(frame.size() / 2)));
    // Looks through the whole data folder rather than just Active, so a picture written to the
    // wrong place is noticed as well.
    const QStringList files = filesUnder(m_data.path());
    if (!stored) {
        QVERIFY2(files.filter(QStringLiteral(".png")).isEmpty(), qPrintable(files.join(',')));
        return;
    }
    QCOMPARE(files.filter(QStringLiteral(".png")).size(), 1);
    const QString name = files.filter(QStringLiteral(".png")).first();
    QVERIFY(name.startsWith(m_data.path() + QStringLiteral("/Active/Plot_1_")));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds the payload alone, without the PNG: and :END around it.
    QCOMPARE(f.readAll(), payload);
}

void TestClientData::ggaSentencesAreCountedAndRecorded()
{
    Rig rig;
    rig.server->setDataFilePath(m_data.path() + QLatin1Char('/'));
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c);
    const QString gga = ggaSentence(47.5, 8.25, 500.0);
    for (int i = 0; i < 6; ++i) {
        // Half a sentence waits for its line end.
        const QByteArray line = gga.toLatin1();
        QVERIFY(sendLater(s, c, line.left(20)));
        // The first 20 bytes have been read but carry no line end, so the count must still be that
        // of the whole sentences before.
        QCOMPARE(c->nmeaCount(), qint64(i));
        QVERIFY(sendLater(s, c, line.mid(20)));
        QCOMPARE(c->nmeaCount(), qint64(i + 1));
        rig.clock.advanceMs(1000);
    }
    QCOMPARE(c->tracking().getLastGGA(), gga.trimmed());
    // The clock moved 1000 ms between sentences, whatever real time the loop took.
    QCOMPARE(c->tracking().nmeaIntervalMs(), 1000);
    QVERIFY(qAbs(c->mountPt().latitude(true) - 47.5) < 1e-6);
    const QString t = rig.transcript();
    // Six sentences were sent but only five are shown, then the notice that further ones are left
    // out.
    QCOMPARE(t.count(QStringLiteral("<b>NMEA-183 Sentence Detected</b> from Client")), 5);
    QVERIFY(t.contains(QStringLiteral("Further periodic NMEA-183 Sentences will not be shown")));
    QVERIFY(t.contains(QStringLiteral("NMEA inputs are <b>ignored</b> for this user (not a NEAR stream).")));

    // The first sentence leaves one record in the weekly connections log.
    QStringList logs = filesUnder(m_data.path() + QStringLiteral("/VESKlogs"));
    QCOMPARE(logs.size(), 1);
    // Brings buffered records to disk before the file is read through a second handle.
    rig.server->connectionsLog()->flush();
    QFile f(logs.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // (After the record of its acceptance.)
    QCOMPARE(log.count("# C:"), 2);
    // Both records bear the same time because the clock first advances after the first sentence is
    // complete. The five later sentences add none, which keeps the count at two.
    QVERIFY(log.contains(",user - N test,Connecting,2024-03-05,14:04:10.000,MNT,127.000.000.001:"));
    QVERIFY(log.contains(",user - N test,1stGPGGA,2024-03-05,14:04:10.000,MNT,127.000.000.001:"));
}

void TestClientData::excessiveNmea_data()
{
    QTest::addColumn<bool>("withFirstGga");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<int>("sentences");
    QTest::addColumn<QString>("reason");
    // The first two rows sit on either side of the limit: 51 sentences in one block drop the
    // client, 50 do not. The third sends 51 with the clock unmoved since the first sentence, and
    // the client stays.
    QTest::newRow("51 in a later block") << false << qint64(2000) << 51 << "Excessive NMEA";
    QTest::newRow("50 in a later block") << false << qint64(2000) << 50 << "";
    QTest::newRow("51 in the first second") << false << qint64(0) << 51 << "";
    QTest::newRow("51 with the first sentences") << true << qint64(0) << 51 << "Excessive NMEA at Start Up";
}

void TestClientData::excessiveNmea()
{
    QFETCH(bool, withFirstGga);
    QFETCH(qint64, afterMs);
    QFETCH(int, sentences);
    QFETCH(QString, reason);
    Rig rig;
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c);
    const QByteArray gga = ggaSentence(47.5, 8.25, 500.0).toLatin1();
    // Taken alone, the first sentence leaves the start-up rule behind.
    if (!withFirstGga)
        QVERIFY(sendLater(s, c, gga));
    // Moves the rig's clock only, so the 2000 ms rows do not really wait.
    rig.clock.advanceMs(afterMs);
    QByteArray block = withFirstGga ? gga : QByteArray();
    for (int i = 0; i < sentences; ++i)
        block += "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";
    QVERIFY(sendLater(s, c, block));
    const bool dropped = !reason.isEmpty();
    QCOMPARE(c->isDisconnectRequested(), dropped);
    QCOMPARE(c->isBadConnection(), dropped);
    if (dropped)
        QCOMPARE(c->disconnectReason(), reason);
    // Only too much NMEA at the start bans the address.
    QCOMPARE(rig.guard.banned.contains(QStringLiteral("127.000.000.001")), withFirstGga);
}

void TestClientData::dataLog()
{
    Rig rig;
    rig.server->settings().setLogNamedClientData(true);
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, authHeader("user", "pw"));
    QVERIFY(c && c->laterData().isLoggingClientData());
    QVERIFY(sendLater(s, c, "first block opens the log\r\n"));
    // Kept now because the client's own path becomes empty when it disconnects, and the file is
    // read after that.
    const QString path = c->laterData().dataLogPath();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_data.path()).absoluteFilePath());
    // The name joins the user, the date as yymmdd and the time as hhmm: 5 March 2024, 14:04 gives
    // 240305_1404.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Client_user_240305_1404.dat"));
    // The log holds the peer's request and data.
    QCOMPARE(modeOf(path), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(sendLater(s, c, "second block\r\n"));
    QVERIFY(sendLater(s, c, "third block\r\n"));
    QPointer<aClient> alive(c);
    s->disconnectFromHost();
    // Either the client object is deleted, which clears the QPointer, or its path has been
    // emptied; both mean that the closing record can be expected in the file.
    QVERIFY(QTest::qWaitFor([&]() { return !alive || alive->laterData().dataLogPath().isEmpty(); }, 3000));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("TXT:\r\nRecorded by VESK release " VESK_RELEASE " Built: "));
    QVERIFY(text.contains("\r\nStarted at local Time: Tue March 5 2024 02:04:10:"));
    QVERIFY(text.contains("GET /MNT HTTP/1.0"));
    QVERIFY(text.contains("Authorization: Basic ****"));
    QVERIFY(!text.contains(Rig::basic("user", "pw")));
    // The block that opens the log is not itself written to it; recording starts with the second
    // one.
    QVERIFY(!text.contains("first block"));
    // Header and closing note are TXT: ... :END frames, while the client's blocks stand between
    // them just as they were sent.
    QVERIFY(text.contains(":END\r\n\r\nsecond block\r\nthird block\r\nTXT:\r\nClient is disconnecting...\r\nClient 'user' #"));
    QVERIFY(text.endsWith(":END\r\n"));
}

void TestClientData::dataLogNameIsSafe_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QString>("userPart");
    QTest::newRow("logged-in account") << false << authHeader("user", "pw") << "user";
    QTest::newRow("anonymous, by slot label") << true << QByteArray() << "";
}

void TestClientData::dataLogNameIsSafe()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, credentials);
    QFETCH(QString, userPart);
    Rig rig(open);
    // Logging for all clients is needed here since the anonymous row has no account name;
    // dataLog() covers the setting for named ones.
    rig.server->settings().setLogAllClientData(true);
    QVERIFY(rig.start());
    QTcpSocket *s = nullptr;
    aClient *c = acceptedRover(rig, &s, credentials);
    QVERIFY2(c, qPrintable(rig.transcript()));
    QVERIFY(sendLater(s, c, "one\r\n"));
    const QString path = c->laterData().dataLogPath();
    // fileName() returns only the part after the last slash, so a separator inside the name would
    // go unseen there. Comparing the folder catches it.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_data.path()).absoluteFilePath());
    // The slot label is known only once the client is connected, so the empty userPart of the
    // anonymous row is filled in from the client here.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Client_%1_240305_1404.dat")
                                             .arg(userPart.isEmpty() ? c->mountPt().slotLabel() : userPart));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestClientData)
#include "tst_clientdata.moc"
