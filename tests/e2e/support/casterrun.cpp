/*
 * Starts outside programs and the caster itself as child processes, talks to them over pipes and
 * loopback sockets, and prepares and searches the files they use. A caster run goes in a fixed
 * order: prepare() makes the folder and picks the port, writeFixture() puts that port into the
 * settings, and start() returns once the sourcetable is served. That readiness check and the push
 * helper share one plain socket request. Helpers that use QVERIFY return only from themselves on
 * failure, so callers have to check for a failed test before going on.
 */
#include "support/casterrun.h"

#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace {

QString sourceFile(const char *name)
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/") + QLatin1String(name));
}

} // namespace

QString runScript()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../../scripts/run.sh"));
}

Peer::Peer(const QString &program, const QStringList &args)
{
    m_process.start(program, args);
}

Peer::~Peer()
{
    stop();
}

bool Peer::started()
{
    return m_process.waitForStarted(10000);
}

QByteArray Peer::out()
{
    // Reading drains the process buffer, so the bytes gather in a member and each call returns the
    // whole output so far.
    m_out += m_process.readAllStandardOutput();
    return m_out;
}

QByteArray Peer::err()
{
    m_err += m_process.readAllStandardError();
    return m_err;
}

void Peer::write(const QByteArray &bytes)
{
    m_process.write(bytes);
}

void Peer::endInput()
{
    m_process.closeWriteChannel();
}

bool Peer::finished(int ms)
{
    return waitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms);
}

int Peer::exitCode() const
{
    return m_process.exitCode();
}

// Closes input and asks politely first, then kills after five seconds, so a stuck program holds
// the test for about ten seconds at most.
void Peer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    m_process.terminate();
    if (!finished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// An empty result can mean a failed bind, a failed connection or a silent server. The ms limit
// starts only after connecting, which may itself take up to five seconds.
QByteArray exchange(quint16 port, const QByteArray &request, int ms, const QString &from)
{
    QTcpSocket s;
    if (!from.isEmpty() && !s.bind(QHostAddress(from)))
        return QByteArray();
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return QByteArray();
    s.write(request);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
        // Short slices let the loop notice both the deadline and a closed connection.
        s.waitForReadyRead(100);
        got += s.readAll();
    }
    // Bytes that arrived together with the close are still buffered after the loop ends.
    return got + s.readAll();
}

QByteArray rev1Table(quint16 port)
{
    return exchange(port, "GET / HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n\r\n");
}

bool pushUntilListed(Peer &source, quint16 port, const QByteArray &mountPt, const QByteArray &warm, int ms)
{
    // The closing semicolon keeps mount point ABC from matching an entry for ABCD.
    const QByteArray entry = "STR;" + mountPt + ";";
    QElapsedTimer t;
    t.start();
    while (!rev1Table(port).contains(entry) && t.elapsed() < ms) {
        source.write(warm);
        // This wait runs the event loop, which passes the queued bytes on to the source process.
        QTest::qWait(200);
    }
    // Asks once more, so an entry that appeared after the last write still counts.
    return rev1Table(port).contains(entry);
}

QByteArray rev2Table(quint16 port)
{
    // curl gives up after 10 s by itself, before the 15 s wait below runs out.
    Peer curl(QStringLiteral("curl"), {"-sS", "-m", "10", "-A", "NTRIP curl", "-H", "Ntrip-Version: Ntrip/2.0",
                                       QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    curl.finished(15000);
    return curl.out();
}

// Needs a structure already set up by init_rtcm. The result is a copy, so the next call may
// overwrite the structure's buffer.
QByteArray stationFrame(rtcm_t *rtcm, int type, int station, double dx)
{
    rtcm->staid = station;
    rtcm->sta.pos[0] = -2700000.0 + dx;
    rtcm->sta.pos[1] = -4300000.0;
    rtcm->sta.pos[2] = 3850000.0;
    rtcm->sta.hgt = 1.5;
    if (!gen_rtcm3(rtcm, type, 0, 0))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
}

void stationStream(QByteArray *warm, QByteArray *file)
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    *warm = stationFrame(rtcm, 1005, 4095, 0.0);
    file->clear();
    // Frame 0 is a 1006 of 27 bytes, frames 1 and 2 are 1005s of 25 bytes, and so on: 77 bytes per
    // three frames, so 780 frames make 20,020 bytes. Station numbers stay below 4000 and never
    // meet the warm-up's 4095.
    for (int k = 0; !warm->isEmpty() && file->size() < 20000; ++k) {
        const QByteArray f = stationFrame(rtcm, k % 3 ? 1005 : 1006, k % 4000, k * 0.001);
        if (f.isEmpty())
            break;
        *file += f;
    }
    // Freed before the checks below, because a failing QVERIFY returns at once.
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!warm->isEmpty());
    QVERIFY(file->size() >= 20000);
    QVERIFY(!file->startsWith(*warm));
}

void makeTestCertificate(const QString &dir)
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty());
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    // The relative file names land in the working directory set above. With -nodes the key has no
    // passphrase, so it can be loaded unattended.
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                                              "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                              "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
}

void addTlsListener(const QString &settingsFile, quint16 port, const QString &certDir)
{
    QSettings ini(settingsFile, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Caster-Client/1/PrivateIP"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Caster-Client/1/PrivatePort"), QString::number(port));
    ini.setValue(QStringLiteral("Caster-Client/1/UseSecure"), true);
    ini.setValue(QStringLiteral("Caster-Client/1/AutoStart"), true);
    ini.setValue(QStringLiteral("Caster-Client/1/CertPath"), QDir(certDir).filePath(QStringLiteral("cert.pem")));
    ini.setValue(QStringLiteral("Caster-Client/1/KeyPath"), QDir(certDir).filePath(QStringLiteral("key.pem")));
    // Writes the values out now, so that status() reports whether saving worked.
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

QByteArray weeklyLogText(const QString &dir)
{
    QByteArray text;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("WklyConnections")))
            text += readAll(path);
    }
    return text;
}

QByteArray consoleFileText(const QString &dir)
{
    QByteArray text;
    QDirIterator it(dir, {QStringLiteral("Console*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        text += readAll(it.next());
    return text;
}

QByteArray allFiles(const QString &dir)
{
    QByteArray text;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        text += readAll(it.next());
    return text;
}

QByteArray whereIs(const QString &dir, const QByteArray &needle)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray text = readAll(path);
        // A match at 1000 returns bytes 700 to 1099; one at 100 returns bytes 0 to 399.
        const int at = text.indexOf(needle);
        if (at >= 0)
            return path.toUtf8() + ": " + text.mid(qMax(0, at - 300), 400);
    }
    return QByteArray();
}

CasterRun::CasterRun() = default;

// Waits for the killed process before the members go, among them the temporary directory it works
// in.
CasterRun::~CasterRun()
{
    if (m_caster.state() != QProcess::NotRunning) {
        m_caster.kill();
        m_caster.waitForFinished(10000);
    }
}

// The path goes in without a leading slash, as the format already has one.
QString CasterRun::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

void CasterRun::prepare()
{
    QVERIFY2(QFile::exists(runScript()), qPrintable(runScript()));
    QVERIFY(QFile::exists(QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP")));
    QVERIFY(m_tmp.isValid());
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    // Has to be known before writeFixture(), which writes this number in place of the marker.
    m_port = freePort();
    QVERIFY(m_port);
}

void CasterRun::writeFixture(const char *name)
{
    QByteArray text = readAll(sourceFile(name));
    QVERIFY2(!text.isEmpty(), name);
    text.replace("@PORT@", QByteArray::number(m_port));
    writeFile(m_dir + QLatin1Char('/') + QLatin1String(name), text);
}

void CasterRun::start(const QProcessEnvironment &extra)
{
    QProcessEnvironment env = programEnvironment(m_tmp);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    m_caster.setProcessEnvironment(env);
    m_caster.setProcessChannelMode(m_stderrPath.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    m_caster.setStandardOutputFile(QProcess::nullDevice());
    // Appending keeps the output of earlier attempts and earlier starts.
    if (!m_stderrPath.isEmpty())
        m_caster.setStandardErrorFile(m_stderrPath, QIODevice::Append);

    // A copy that ended before it served is started again, a few times.
    bool ready = false;
    // Only a process that ended before serving is started again, each attempt with its own 150 s.
    // One still running but not serving ends the loop below, since a second start needs the first
    // to be over.
    for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
        if (m_ownSpace) {
            // The forked child gets its own process numbers and /proc. With --kill-child, killing
            // unshare, the process held here, takes the child down too.
            m_caster.start(QStringLiteral("unshare"),
                           QStringList {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                        QStringLiteral("--kill-child"), QStringLiteral("bash"), runScript(), m_dir}
                               + startupPhaseArguments());
        } else {
            m_caster.start(QStringLiteral("bash"), QStringList {runScript(), m_dir} + startupPhaseArguments());
        }
        QVERIFY(m_caster.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        while (!ready && t.elapsed() < 150000 && m_caster.state() != QProcess::NotRunning) {
            ready = rev1Table(m_port).startsWith("SOURCETABLE 200 OK\r\n");
            if (!ready)
                QTest::qWait(2000);
        }
        if (!ready && m_caster.state() != QProcess::NotRunning)
            break;
    }
    QVERIFY2(ready, "no sourcetable within 150 s");
}

// Gives the program no chance to save or clean up, and returns only after the process is gone, so
// start() can follow.
void CasterRun::kill()
{
    m_caster.kill();
    QVERIFY(m_caster.waitForFinished(30000));
}

void CasterRun::terminate()
{
    ::kill(pid_t(m_caster.processId()), SIGTERM);
    // The exit code means something only after a normal exit, so the status is compared first.
    QVERIFY(m_caster.waitForFinished(60000));
    QCOMPARE(m_caster.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_caster.exitCode(), 0);
}
