// Every kind of saved slot and store through two runs of the real program,
// started through the run script: a serial slot on a socat pseudo-terminal,
// a relay from Debian's str2str, a raw TCP slot, a push-out into a
// reservation of a second copy, a NEAR mount point and a second listener with
// TLS and a key passphrase. Each run must bring the same slots up: the
// serial port gets its set-up file, its mount point is listed and a rover
// gets its bytes exactly, the relayed, raw and pushed names are listed, the
// TLS listener answers; each saving stop sends the tear-down file and keeps
// every slot in the settings file. Every wait is bounded.
#include "support/casterrun.h"

#include "caster/server/castersettings.h"
#include "caster/serial/devicecommandfile.h"
#include "caster/serial/serialportkey.h"
#include "serial/support/fakereceiver.h"

#include <QDirIterator>
#include <QSettings>
#include <QTcpSocket>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The slot and listener groups as the settings file holds them.
QMap<QString, QString> slotGroups(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    QMap<QString, QString> out;
    for (const QString &key : ini.allKeys()) {
        const QString group = key.section(QLatin1Char('/'), 0, 0);
        // A NEAR mount point's switch is not kept: NEAR streams start
        // active through "Nearest/autoStart".
        if (group == QLatin1String("Nearest") && key.endsWith(QLatin1String("/active")))
            continue;
        if (group == QLatin1String("UART") || group == QLatin1String("Relay") || group == QLatin1String("RawTcp")
            || group == QLatin1String("Pushed-Out") || group == QLatin1String("Nearest")
            || (group == QLatin1String("Caster-Client") && key.startsWith(QLatin1String("Caster-Client/1/"))))
        {
            const QVariant v = ini.value(key);
            if (v.userType() == qMetaTypeId<CasterSettings>()) {
                const CasterSettings c = v.value<CasterSettings>();
                out.insert(key, QStringList({c.text1, c.text2, c.text3, c.text4}).join(QLatin1Char('|')));
            } else {
                out.insert(key, v.toString());
            }
        }
    }
    return out;
}

} // namespace

class TestSavedSlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void slotsRunAgainAfterARestart();
    void cleanupTestCase();

private:
    void makeInput();
    void checkRun();

    CasterRun m_run;
    // The push-out's remote caster: a second copy with the same stores.
    CasterRun m_pushTarget;
    QString m_dir;
    QTemporaryDir m_files;
    quint16 m_port = 0, m_in = 0, m_remote = 0, m_raw = 0, m_tls = 0;
    QByteArray m_file, m_warm, m_setUp, m_tearDown;
    std::unique_ptr<Peer> m_remoteCaster;
    PtyPair m_pty;
    std::unique_ptr<FakeReceiver> m_receiver;
};

void TestSavedSlots::makeInput()
{
    stationStream(&m_warm, &m_file);
}

void TestSavedSlots::initTestCase()
{
    for (const char *program : {"str2str", "curl", "socat", "openssl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    makeInput();
    QVERIFY(m_files.isValid());
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_port = m_run.port();
    m_pushTarget.prepare();
    QVERIFY(!QTest::currentTestFailed());
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        m_pushTarget.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    m_pushTarget.setOwnProcessSpace(true);
    m_pushTarget.start();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(m_pty.start());
    m_receiver.reset(new FakeReceiver(m_pty.b()));
    QVERIFY(m_receiver->open());
    m_in = freePort();
    m_remote = freePort();
    m_raw = freePort();
    m_tls = freePort();
    QVERIFY(m_in && m_remote && m_raw && m_tls);
    m_remoteCaster.reset(new Peer(QStringLiteral("str2str"), {"-in", QStringLiteral("tcpsvr://:%1").arg(m_in), "-out",
                                                              QStringLiteral("ntripc://:%1/MNT").arg(m_remote)}));
    QVERIFY(m_remoteCaster->started());

    // A certificate whose key is kept under a passphrase.
    QProcess openssl;
    openssl.setWorkingDirectory(m_files.path());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-passout", "pass:KeyPass5", "-keyout", "key.pem", "-out",
                   "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    // The set-up and tear-down files of the serial slot.
    const QString up = m_files.filePath(QStringLiteral("up.txt"));
    const QString down = m_files.filePath(QStringLiteral("down.txt"));
    writeFile(up, "### DEVICE:UBLOX ###\n06 01 03 00 F0 04 01\n");
    writeFile(down, "### DEVICE:UBLOX ###\n06 01 03 00 F0 04 00\n");
    m_setUp = DeviceCommandFile::ubxFrame(QByteArray::fromHex("06010300F00401"));
    m_tearDown = DeviceCommandFile::ubxFrame(QByteArray::fromHex("06010300F00400"));

    CasterSettings::registerType();
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut", "Misc/autoSaveConsole"})
        ini.setValue(QLatin1String(key), true);
    // The serial slot as the window saves it.
    ini.setValue(QStringLiteral("UART/") + serialPortKey(m_pty.a()), QStringLiteral("115200;8;None;1;None;False;50"));
    ini.setValue(QStringLiteral("UART/0/port"), m_pty.a());
    ini.setValue(QStringLiteral("UART/0/casterEntry"), QStringLiteral("WIRED;Town;USA;False;RTCM 3.2;;;;;;;;"));
    ini.setValue(QStringLiteral("UART/0/setUpFile"), up);
    ini.setValue(QStringLiteral("UART/0/tearDownFile"), down);
    ini.setValue(QStringLiteral("UART/0/parsing"), false);
    ini.setValue(QStringLiteral("Relay/0/mountPtDetail"), QStringLiteral(":[]@127.0.0.1:%1/MNT").arg(m_remote));
    ini.setValue(QStringLiteral("Relay/0/vanityName"), QStringLiteral("REL"));
    ini.setValue(QStringLiteral("Relay/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/name"), QStringLiteral("RAWB"));
    ini.setValue(QStringLiteral("RawTcp/0/port"), m_raw);
    ini.setValue(QStringLiteral("RawTcp/0/parsing"), false);
    ini.setValue(QStringLiteral("RawTcp/0/started"), true);
    // The serial stream pushed into the second copy's reservation.
    ini.setValue(QStringLiteral("Pushed-Out/0/sourceMountPt"), QStringLiteral("WIRED"));
    ini.setValue(QStringLiteral("Pushed-Out/0/targetMountPt"), QStringLiteral("MP2"));
    ini.setValue(QStringLiteral("Pushed-Out/0/host"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Pushed-Out/0/port"), m_pushTarget.port());
    ini.setValue(QStringLiteral("Pushed-Out/0/user"), QStringLiteral("s2"));
    ini.setValue(QStringLiteral("Pushed-Out/0/password"), QStringLiteral("pw2"));
    ini.setValue(QStringLiteral("Pushed-Out/0/useRev2"), true);
    ini.setValue(QStringLiteral("Nearest/0/name"), QStringLiteral("NEAR1"));
    ini.setValue(QStringLiteral("Nearest/0/active"), true);
    ini.setValue(QStringLiteral("Nearest/0/maxBaseLine"), 50000.0);
    ini.setValue(QStringLiteral("Caster-Client/1/PrivateIP"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Caster-Client/1/PrivatePort"), QString::number(m_tls));
    ini.setValue(QStringLiteral("Caster-Client/1/UseSecure"), true);
    ini.setValue(QStringLiteral("Caster-Client/1/AutoStart"), true);
    ini.setValue(QStringLiteral("Caster-Client/1/CertPath"), m_files.filePath(QStringLiteral("cert.pem")));
    ini.setValue(QStringLiteral("Caster-Client/1/KeyPath"), m_files.filePath(QStringLiteral("key.pem")));
    ini.setValue(QStringLiteral("Caster-Client/1/KeyPwB64"), QString::fromLatin1(QByteArray("KeyPass5").toBase64()));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

// One run: every saved slot is up and carries its data.
void TestSavedSlots::checkRun()
{
    QVERIFY2(waitFor([&] { return m_receiver->received.contains(m_setUp); }, 30000),
             m_receiver->received.toHex().constData());
    QTcpSocket relayInput, rawBase;
    relayInput.connectToHost(QHostAddress::LocalHost, m_in);
    QVERIFY(relayInput.waitForConnected(5000));
    rawBase.connectToHost(QHostAddress::LocalHost, m_raw);
    QVERIFY(rawBase.waitForConnected(5000));
    auto warmUpUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            m_receiver->write(m_warm);
            relayInput.write(m_warm);
            rawBase.write(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] {
                 const QByteArray table = rev1Table(m_port);
                 return listed(table, "WIRED") && listed(table, "REL") && listed(table, "RAWB")
                     && listed(rev1Table(m_pushTarget.port()), "MP2");
             }, 120000),
             (rev1Table(m_port) + rev1Table(m_pushTarget.port())).constData());

    // A rover of the serial stream gets its bytes exactly.
    Peer rover(QStringLiteral("curl"), {"-sS", "-N", "-A", "NTRIP test", "-H", "Ntrip-Version: Ntrip/2.0", "-u", kRover,
                                        m_run.url(QStringLiteral("WIRED"))});
    QVERIFY(rover.started());
    QVERIFY2(warmUpUntil([&] { return !rover.out().isEmpty(); }, 30000), rover.err().constData());
    m_receiver->write(m_file);
    waitFor([&] { return rover.out().endsWith(m_file); }, 20000);
    QVERIFY2(isWarmUpThenFile(rover.out(), m_warm, m_file),
             qPrintable(QStringLiteral("%1 bytes, error: %2").arg(rover.out().size()).arg(QString::fromLocal8Bit(rover.err()))));
    rover.stop();

    // The TLS listener answers with its certificate.
    // Generous: on a loaded machine the handshake can wait behind the
    // program's start-up work.
    Peer tls(QStringLiteral("curl"), {"-sS", "-m", "60", "--cacert", m_files.filePath(QStringLiteral("cert.pem")), "-A",
                                      "NTRIP curl", "-H", "Ntrip-Version: Ntrip/2.0",
                                      QStringLiteral("https://127.0.0.1:%1/").arg(m_tls)});
    QVERIFY(tls.finished(90000));
    QVERIFY2(tls.out().contains("STR;WIRED;"), (tls.out() + tls.err()).constData());
}

void TestSavedSlots::slotsRunAgainAfterARestart()
{
    const QString iniPath = m_dir + QStringLiteral("/veskNTRIP.ini");
    const QMap<QString, QString> saved = slotGroups(iniPath);
    QVERIFY(saved.contains(QStringLiteral("UART/0/port")));
    for (int run = 1; run <= 2; ++run) {
        m_receiver->received.clear();
        m_run.start();
        QVERIFY(!QTest::currentTestFailed());
        checkRun();
        QVERIFY2(!QTest::currentTestFailed(), qPrintable(QStringLiteral("run %1").arg(run)));
        m_run.terminate();
        QVERIFY(!QTest::currentTestFailed());
        // The saving stop sends the tear-down file before the port closes.
        QVERIFY2(waitFor([&] { return m_receiver->received.endsWith(m_tearDown); }, 10000),
                 m_receiver->received.toHex().constData());
        // Nothing was put aside, and every slot is saved as it was.
        QCOMPARE(QDir(m_dir).entryList({QStringLiteral("veskNTRIP.ini.bad-*")}), QStringList());
        const QMap<QString, QString> now = slotGroups(iniPath);
        for (auto it = saved.begin(); it != saved.end(); ++it)
            QVERIFY2(now.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("run %1: %2 is '%3'").arg(run).arg(it.key(), now.value(it.key()))));
    }
}

void TestSavedSlots::cleanupTestCase()
{
    if (m_run.process().state() != QProcess::NotRunning)
        m_run.terminate();
    if (m_pushTarget.process().state() != QProcess::NotRunning)
        m_pushTarget.kill();
    if (m_remoteCaster)
        m_remoteCaster->stop();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSavedSlots)
#include "tst_savedslots.moc"
