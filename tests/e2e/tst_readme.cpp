// The README's first set-up and its base station and rover commands, as an
// operator pastes them: the settings and account examples become the data
// folder (only the listening address and port are changed, to 127.0.0.1 and
// a free port), the real program starts through the run script, and the
// README's own str2str and curl command lines run through bash with the
// README's variables. The test stands in for the GNSS receivers: str2str
// reads the base's RTCM 3 from a TCP port of the test and writes the rover's
// corrections to another. Every pushed byte must reach every rover exactly.
// The README's source recipes (a relay from str2str as the remote caster, a
// raw TCP slot, a push-out to a second copy of the program and a NEAR mount
// point of the README's base) are added to the settings file and must each
// list their mount point.
#include "support/casterrun.h"

#include "caster/serial/serialportkey.h"
#include "serial/support/fakereceiver.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

namespace {

QString readmePath()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../../README.md"));
}

// The fenced block that follows the README's "<!-- tested: NAME -->" line.
QByteArray readmeBlock(const QByteArray &readme, const QByteArray &name)
{
    const QByteArray marker = "<!-- tested: " + name + " -->\n";
    int at = readme.indexOf(marker);
    if (at < 0)
        return QByteArray();
    at += marker.size();
    if (!readme.mid(at).startsWith("```"))
        return QByteArray();
    const int start = readme.indexOf('\n', at) + 1;
    const int end = readme.indexOf("\n```", start - 1);
    return start > 0 && end >= start ? readme.mid(start, end - start + 1) : QByteArray();
}

// The value of a key of group 0 in an INI block ("0\key=value").
QByteArray iniValue(const QByteArray &block, const QByteArray &key)
{
    const int at = block.indexOf("\n0\\" + key + '=');
    if (at < 0)
        return QByteArray();
    const int start = at + key.size() + 4;
    return block.mid(start, block.indexOf('\n', start) - start);
}

// One pasted command line, run by bash in a process group of its own so
// that a pipe's programs all end with it.
class Shell
{
public:
    Shell(const QByteArray &script, const QString &workDir, const QProcessEnvironment &env)
    {
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("setsid"), {QStringLiteral("bash"), QStringLiteral("-c"), QString::fromUtf8(script)});
    }
    ~Shell() { stop(); }
    bool started() { return m_process.waitForStarted(10000); }
    QByteArray out()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    QByteArray err()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t group = pid_t(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A receiver on a TCP port: sends what it is given to str2str (a base), or
// keeps what str2str writes to it (a rover).
class Receiver
{
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QByteArray path() const { return "tcpcli://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    bool connected()
    {
        while (QTcpSocket *s = m_server.nextPendingConnection())
            m_sockets.emplace_back(s);
        return !m_sockets.empty();
    }
    void send(const QByteArray &bytes)
    {
        connected();
        for (auto &s : m_sockets)
            s->write(bytes);
    }
    QByteArray received()
    {
        connected();
        for (auto &s : m_sockets)
            m_received += s->readAll();
        return m_received;
    }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    QByteArray m_received;
};

// A rover's bytes: whole or cut warm-up frames, then exactly the payload.
bool isWarmUpThenPayload(const QByteArray &got, const QByteArray &warm, const QByteArray &payload)
{
    if (!got.endsWith(payload))
        return false;
    const QByteArray lead = got.left(got.size() - payload.size());
    return warm.repeated(lead.size() / warm.size() + 1).endsWith(lead);
}

} // namespace

class TestReadme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pushedStreamsReachRovers();
    void str2strRoverGetsTheStream();
    void reservationTakesOnlyItsPassword();
    void sourceRecipesListTheirStreams();
    void customerAndStaffLogIn();
    void stopWritesTheConsoleLog();

private:
    QByteArray block(const char *name);
    // The README's variables, then the test's own values, then the command.
    QByteArray script(const char *command, const QByteArray &receiver, const QByteArray &mount = QByteArray(),
                      const QByteArray &pushPassword = QByteArray());
    QProcessEnvironment env() const;
    bool listed(const char *name) const { return listed(rev1Table(m_run.port()), name); }
    static bool listed(const QByteArray &table, const QByteArray &name) { return table.contains("STR;" + name + ';'); }

    QByteArray m_readme;
    CasterRun m_run;
    // The push-out recipe's remote caster: a second copy with the README's
    // master password.
    CasterRun m_pushTarget;
    QTemporaryDir m_work;
    QByteArray m_warm;
    QByteArray m_payload;
    QByteArray m_mount;
    quint16 m_remoteIn = 0, m_raw = 0;
    std::unique_ptr<Peer> m_remoteCaster;
    PtyPair m_pty;
    std::unique_ptr<FakeReceiver> m_serialReceiver;
};

QByteArray TestReadme::block(const char *name)
{
    const QByteArray text = readmeBlock(m_readme, name);
    if (text.isEmpty())
        qWarning("README.md has no block marked \"tested: %s\"", name);
    return text;
}

QByteArray TestReadme::script(const char *command, const QByteArray &receiver, const QByteArray &mount,
                              const QByteArray &pushPassword)
{
    QByteArray s = block("variables");
    s += "CASTER=127.0.0.1:" + QByteArray::number(m_run.port()) + "\n";
    if (!receiver.isEmpty())
        s += "RECEIVER=" + receiver + "\n";
    if (!mount.isEmpty())
        s += "MOUNT=" + mount + "\n";
    if (!pushPassword.isEmpty())
        s += "PUSH_PASSWORD='" + pushPassword + "'\n";
    return s + block(command);
}

QProcessEnvironment TestReadme::env() const
{
    // No user's curl or str2str settings may take part.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), m_work.path());
    return e;
}

void TestReadme::initTestCase()
{
    for (const char *program : {"str2str", "curl", "bash", "setsid"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    m_readme = readAll(readmePath());
    QVERIFY2(!m_readme.isEmpty(), qPrintable(readmePath()));
    for (const char *name : {"settings", "accounts", "reservations", "variables", "push-source", "push-post", "table", "pull-curl",
                             "pull-str2str", "relay", "raw-tcp", "push-out", "near", "serial", "customers", "web-logins"})
        QVERIFY2(!block(name).isEmpty(), name);
    const QByteArray variables = block("variables");
    const int at = variables.indexOf("\nMOUNT=");
    QVERIFY(at >= 0);
    m_mount = variables.mid(at + 7, variables.indexOf(' ', at + 7) - at - 7).trimmed();
    QVERIFY(!m_mount.isEmpty());

    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    m_warm = stationFrame(rtcm, 1005, 4095, 0.0);
    for (int k = 0; m_payload.size() < 20000; ++k)
        m_payload += stationFrame(rtcm, k % 3 ? 1005 : 1006, k % 4000, k * 0.001);
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!m_warm.isEmpty());

    // The data folder as the README sets it up.
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    const QString dir = m_run.dataDir();
    // The remote caster of the relay recipe: str2str serving what the test
    // writes to its input port.
    QVERIFY(m_pty.start());
    m_serialReceiver.reset(new FakeReceiver(m_pty.b()));
    QVERIFY(m_serialReceiver->open());
    m_remoteIn = freePort();
    const quint16 remote = freePort();
    m_raw = freePort();
    QVERIFY(m_remoteIn && remote && m_raw);
    const QByteArray relay = block("relay");
    const QByteArray detail = iniValue(relay, "mountPtDetail");
    const QByteArray remoteMount = detail.mid(detail.lastIndexOf('/') + 1).trimmed();
    QVERIFY(!remoteMount.isEmpty());
    m_remoteCaster.reset(new Peer(QStringLiteral("str2str"),
                                  {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(m_remoteIn),
                                   QStringLiteral("-out"),
                                   QStringLiteral("ntripc://:%1/%2").arg(remote).arg(QString::fromLatin1(remoteMount))}));
    QVERIFY(m_remoteCaster->started());
    writeFile(dir + QStringLiteral("/veskNTRIP.ini"),
              block("settings") + '\n' + relay + '\n' + block("raw-tcp") + '\n' + block("push-out") + '\n'
                  + block("near") + '\n' + block("serial"));
    writeFile(dir + QStringLiteral("/NtripUserAccounts.ini"), block("accounts"));
    writeFile(dir + QStringLiteral("/reservations"), block("reservations"));
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"), block("customers"));
    writeFile(m_work.filePath(QStringLiteral("web-logins.ini")), block("web-logins"));
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        QVERIFY(s.value(QStringLiteral("Pushed/password")).isValid());
        // The web login recipe's keys join the settings; this caster has
        // no TLS listener, so its logins go over the plain one.
        QSettings web(m_work.filePath(QStringLiteral("web-logins.ini")), QSettings::IniFormat);
        web.setIniCodec("UTF-8");
        for (const QString &key : web.allKeys())
            s.setValue(key, web.value(key));
        s.setValue(QStringLiteral("Misc/requireSecure"), false);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), m_run.port());
        // Every peer of this test runs on this machine and asks for the table
        // ten times a second, far more often than any rover: the connection
        // protection would sandbox it.
        s.setValue(QStringLiteral("IPbanSettings/exemptIPs"), QStringLiteral("127.0.0.1"));
        // The recipes' peers are on this machine: the relay's remote caster,
        // the raw source, and a second copy as the push-out's target.
        QString detail = s.value(QStringLiteral("Relay/0/mountPtDetail")).toString();
        detail.replace(QRegularExpression(QStringLiteral("@[^/]*/")), QStringLiteral("@127.0.0.1:%1/").arg(remote));
        s.setValue(QStringLiteral("Relay/0/mountPtDetail"), detail);
        s.setValue(QStringLiteral("RawTcp/0/port"), m_raw);
        s.setValue(QStringLiteral("RawTcp/0/remoteHost"), QStringLiteral("127.0.0.1"));
        m_pushTarget.prepare();
        QVERIFY(!QTest::currentTestFailed());
        m_pushTarget.writeFixture("veskNTRIP.ini");
        QVERIFY(!QTest::currentTestFailed());
        QSettings target(m_pushTarget.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        target.setIniCodec("UTF-8");
        target.setValue(QStringLiteral("Pushed/password"), s.value(QStringLiteral("Pushed/password")));
        target.setValue(QStringLiteral("IPbanSettings/exemptIPs"), QStringLiteral("127.0.0.1"));
        target.sync();
        QCOMPARE(target.status(), QSettings::NoError);
        s.setValue(QStringLiteral("Pushed-Out/0/host"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Pushed-Out/0/port"), m_pushTarget.port());
        s.setValue(QStringLiteral("Pushed-Out/0/password"), s.value(QStringLiteral("Pushed/password")));
        // The test's base sends station records only, no observations.
        s.setValue(QStringLiteral("Nearest/0/contentTypes"), 0);
        // The serial recipe's port is a pseudo-terminal; its parameters are
        // read under the README's key first.
        const QString readmePort = s.value(QStringLiteral("UART/0/port")).toString();
        const QString portKey = QStringLiteral("UART/") + serialPortKey(readmePort);
        const QVariant parameters = s.value(portKey);
        QVERIFY2(parameters.toString().count(QLatin1Char(';')) == 6, qPrintable(portKey));
        s.remove(portKey);
        s.setValue(QStringLiteral("UART/") + serialPortKey(m_pty.a()), parameters);
        s.setValue(QStringLiteral("UART/0/port"), m_pty.a());
        s.setValue(QStringLiteral("UART/0/parsing"), false);
    }
    m_pushTarget.setOwnProcessSpace(true);
    m_pushTarget.start();
    QVERIFY(!QTest::currentTestFailed());
    m_run.start();
}

void TestReadme::sourceRecipesListTheirStreams()
{
    const QByteArray relayed = iniValue(block("relay"), "vanityName");
    const QByteArray raw = iniValue(block("raw-tcp"), "name");
    const QByteArray pushOut = block("push-out");
    const QByteArray copy = iniValue(pushOut, "targetMountPt");
    // The push-out's source is the README's base stream.
    QCOMPARE(iniValue(pushOut, "sourceMountPt"), m_mount);
    QVERIFY(!relayed.isEmpty() && !raw.isEmpty() && !copy.isEmpty());

    QTcpSocket remoteBase, rawBase;
    remoteBase.connectToHost(QHostAddress::LocalHost, m_remoteIn);
    rawBase.connectToHost(QHostAddress::LocalHost, m_raw);
    Receiver base;
    QVERIFY(base.listen());
    Shell source(script("push-source", base.path()), m_work.path(), env());
    QVERIFY(source.started());
    // The table is asked for every 2 s only: the connection protection
    // counts this machine's connections per minute.
    QByteArray table;
    QVERIFY2(waitFor([&] {
                 for (int i = 0; i < 7; ++i) {
                     for (QTcpSocket *s : {&remoteBase, &rawBase}) {
                         if (s->state() == QAbstractSocket::UnconnectedState)
                             s->connectToHost(QHostAddress::LocalHost, s == &remoteBase ? m_remoteIn : m_raw);
                         if (s->state() == QAbstractSocket::ConnectedState)
                             s->write(m_warm);
                     }
                     base.send(m_warm);
                     QTest::qWait(300);
                 }
                 table = rev1Table(m_run.port());
                 return listed(table, relayed) && listed(table, raw) && listed(rev1Table(m_pushTarget.port()), copy);
             }, 90000),
             table.constData());

    // A rover of the relayed stream gets the remote caster's bytes exactly.
    Receiver rover;
    QVERIFY(rover.listen());
    Shell pull(script("pull-str2str", rover.path(), relayed), m_work.path(), env());
    QVERIFY(pull.started());
    QVERIFY2(waitFor([&] {
                 remoteBase.write(m_warm);
                 return !rover.received().isEmpty();
             }, 30000),
             pull.err().constData());
    remoteBase.write(m_payload);
    waitFor([&] { return rover.received().endsWith(m_payload); }, 15000);
    QVERIFY2(isWarmUpThenPayload(rover.received(), m_warm, m_payload),
             qPrintable(QStringLiteral("%1 bytes of %2").arg(rover.received().size()).arg(m_payload.size())));

    // The serial recipe's receiver on its pseudo-terminal: its mount point
    // is listed while it sends.
    const QByteArray serialName = iniValue(block("serial"), "casterEntry").mid(1).split(';').value(0);
    QVERIFY(!serialName.isEmpty());
    QVERIFY2(waitFor([&] {
                 for (int i = 0; i < 7; ++i) {
                     m_serialReceiver->write(m_warm);
                     QTest::qWait(300);
                 }
                 table = rev1Table(m_run.port());
                 return listed(table, serialName);
             }, 60000),
             table.constData());

    // The NEAR recipe's mount point is listed once the base has flowed long
    // enough to join its pool.
    const QByteArray near = iniValue(block("near"), "name");
    QVERIFY(!near.isEmpty());
    QVERIFY2(waitFor([&] {
                 for (int i = 0; i < 7; ++i) {
                     base.send(m_warm);
                     QTest::qWait(300);
                 }
                 table = rev1Table(m_run.port());
                 return listed(table, near);
             }, 240000),
             table.constData());
}

void TestReadme::pushedStreamsReachRovers()
{
    // Two bases: NTRIP 1 SOURCE to the README's mount point, NTRIP 2 POST to another.
    const QByteArray postMount = m_mount + "POST";
    Receiver base1, base2;
    QVERIFY(base1.listen() && base2.listen());
    Shell source(script("push-source", base1.path()), m_work.path(), env());
    Shell post(script("push-post", base2.path(), postMount), m_work.path(), env());
    QVERIFY(source.started() && post.started());
    auto warmUpUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000) {
            base1.send(m_warm);
            base2.send(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] { return listed(m_mount.constData()) && listed(postMount.constData()); }),
             (source.err() + post.err()).constData());

    // The README's table command lists both, with the account's credentials.
    Shell table(script("table", QByteArray()), m_work.path(), env());
    QVERIFY(table.started());
    QVERIFY(waitFor([&] { return table.out().contains("ENDSOURCETABLE"); }, 15000));
    QVERIFY2(table.out().contains("STR;" + m_mount + ';') && table.out().contains("STR;" + postMount + ';'),
             table.out().constData());

    // One curl rover per stream, each writing the README's file in its own folder.
    const QString dir1 = m_work.filePath(QStringLiteral("rover1"));
    const QString dir2 = m_work.filePath(QStringLiteral("rover2"));
    QVERIFY(QDir().mkpath(dir1) && QDir().mkpath(dir2));
    const QString file = QStringLiteral("/corrections.rtcm3");
    Shell rover1(script("pull-curl", QByteArray()), dir1, env());
    Shell rover2(script("pull-curl", QByteArray(), postMount), dir2, env());
    QVERIFY(rover1.started() && rover2.started());
    QVERIFY2(warmUpUntil([&] { return !readAll(dir1 + file).isEmpty() && !readAll(dir2 + file).isEmpty(); }),
             (rover1.err() + rover2.err()).constData());

    // The payload in uneven pieces, to both bases at once.
    static const int pieces[] = {1, 13, 700, 2900, 64, 333, 2};
    int k = 0;
    for (int at = 0; at < m_payload.size(); at += pieces[k++ % 7]) {
        const QByteArray piece = m_payload.mid(at, pieces[k % 7]);
        base1.send(piece);
        base2.send(piece);
        QTest::qWait(5);
    }
    waitFor([&] { return readAll(dir1 + file).endsWith(m_payload) && readAll(dir2 + file).endsWith(m_payload); },
            15000);
    for (const QString &d : {dir1, dir2}) {
        const QByteArray got = readAll(d + file);
        QVERIFY2(isWarmUpThenPayload(got, m_warm, m_payload),
                 qPrintable(QStringLiteral("%1: %2 bytes of %3").arg(d).arg(got.size()).arg(m_payload.size())));
    }
}

void TestReadme::str2strRoverGetsTheStream()
{
    // The README's account holds two connections; the curl rovers have gone,
    // and so has the stream of the first test.
    QVERIFY(waitFor([&] { return !listed(m_mount.constData()); }, 30000));
    Receiver base, roverReceiver;
    QVERIFY(base.listen() && roverReceiver.listen());
    Shell source(script("push-source", base.path()), m_work.path(), env());
    QVERIFY(source.started());
    QVERIFY(waitFor([&] {
        base.send(m_warm);
        return listed(m_mount.constData());
    }, 30000));
    Shell rover(script("pull-str2str", roverReceiver.path()), m_work.path(), env());
    QVERIFY(rover.started());
    QVERIFY2(waitFor([&] {
                 base.send(m_warm);
                 return !roverReceiver.received().isEmpty();
             }, 30000),
             rover.err().constData());
    base.send(m_payload);
    waitFor([&] { return roverReceiver.received().endsWith(m_payload); }, 15000);
    QVERIFY2(isWarmUpThenPayload(roverReceiver.received(), m_warm, m_payload),
             qPrintable(QStringLiteral("%1 bytes of %2").arg(roverReceiver.received().size()).arg(m_payload.size())));
}

void TestReadme::reservationTakesOnlyItsPassword()
{
    const QByteArray reservation = block("reservations");
    const QByteArray name = iniValue(reservation, "mountPt");
    const QByteArray password = iniValue(reservation, "password");
    QVERIFY2(!name.isEmpty() && !password.isEmpty(), reservation.constData());

    // The master password no longer opens the reserved name.
    Receiver base;
    QVERIFY(base.listen());
    {
        Shell master(script("push-source", base.path(), name), m_work.path(), env());
        QVERIFY(master.started());
        QVERIFY2(waitFor([&] {
                     base.send(m_warm);
                     return master.err().contains("disconnected");
                 }, 20000),
                 master.err().constData());
        QVERIFY(!listed(name.constData()));
    }
    Shell own(script("push-source", base.path(), name, password), m_work.path(), env());
    QVERIFY(own.started());
    QVERIFY2(waitFor([&] {
                 base.send(m_warm);
                 return listed(name.constData());
             }, 30000),
             own.err().constData());
}

// The customer and staff recipes: each login named there gets a session,
// the staff ones under their names. The passwords are read back from the
// recipes' Base64, as an operator would make them.
void TestReadme::customerAndStaffLogIn()
{
    QSettings customers(m_run.dataDir() + QStringLiteral("/NtripCustomerAccounts.ini"), QSettings::IniFormat);
    customers.setIniCodec("UTF-8");
    QSettings web(m_work.filePath(QStringLiteral("web-logins.ini")), QSettings::IniFormat);
    web.setIniCodec("UTF-8");
    const auto text = [](const QVariant &v) {
        return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    };
    const auto fromB64 = [](const QString &b64) { return QString::fromUtf8(QByteArray::fromBase64(b64.toLatin1())); };
    const QString group = customers.childGroups().value(0);
    QVERIFY(group.startsWith(QLatin1String("CA")));
    const QString realm = customers.value(group + QStringLiteral("/nickname")).toString();
    const QStringList staff = fromB64(text(customers.value(group + QStringLiteral("/staffList")))).split(QLatin1Char(','));
    const QStringList adminStaff = fromB64(web.value(QStringLiteral("Misc/adminStaffList")).toString()).split(QLatin1Char(','));
    QVERIFY(staff.size() >= 14 && adminStaff.size() >= 14);
    const struct
    {
        const char *who;
        QString realm, email, password, named;
    } logins[] = {
        {"customer", QString(), customers.value(group + QStringLiteral("/contacts/Primary eMail:")).toString(),
         fromB64(text(customers.value(group + QStringLiteral("/allowUserEditAPI"))).section(QLatin1Char(','), 2)), realm},
        {"customer's staff", realm, staff.at(2), fromB64(staff.at(4)), QStringLiteral("[Staffer: %1]").arg(staff.at(1))},
        {"administrator's staff", QString(), adminStaff.at(2), fromB64(adminStaff.at(4)),
         QStringLiteral("[Staffer: %1]").arg(adminStaff.at(1))},
    };
    for (const auto &l : logins) {
        QVERIFY2(!l.email.isEmpty() && !l.password.isEmpty(), l.who);
        QProcess curl;
        curl.setProcessEnvironment(env());
        QStringList args {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                          QStringLiteral("--data-urlencode"), QStringLiteral("email=") + l.email,
                          QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + l.password};
        if (!l.realm.isEmpty())
            args << QStringLiteral("--data-urlencode") << QStringLiteral("realm=") + l.realm;
        curl.start(QStringLiteral("curl"), args << m_run.url(QStringLiteral("VESK::CMDreq")));
        QVERIFY(curl.waitForFinished(30000));
        const QString page = QString::fromUtf8(curl.readAllStandardOutput());
        QVERIFY2(QRegularExpression(QStringLiteral("name=tk value=\"[A-Za-z0-9]{20}\"")).match(page).hasMatch(),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(l.who), page.left(2000))));
        QVERIFY2(page.contains(l.named.toHtmlEscaped()), qPrintable(QStringLiteral("%1 not named %2").arg(QLatin1String(l.who), l.named)));
    }
}

void TestReadme::stopWritesTheConsoleLog()
{
    m_run.terminate();
    m_pushTarget.kill();
    QVERIFY(!QTest::currentTestFailed());
    // The README's settings keep the console log in the data folder.
    const QStringList logs = QDir(m_run.dataDir() + QStringLiteral("/data/VESKlogs"))
                                 .entryList({QStringLiteral("Console_*.csv")}, QDir::Files);
    QVERIFY2(!logs.isEmpty(), "no console log");
    QSettings accounts(m_run.dataDir() + QStringLiteral("/NtripUserAccounts.ini"), QSettings::IniFormat);
    accounts.setIniCodec("UTF-8");
    QVERIFY2(accounts.value(QStringLiteral("UA000001/bytesOut")).toLongLong() >= m_payload.size() * 3,
             qPrintable(accounts.value(QStringLiteral("UA000001/bytesOut")).toString()));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReadme)
#include "tst_readme.moc"
