// The real program keeps the name a base let in by the master password pushed
// to as the operator's across a stop and a kill: after the next start a
// customer's staff cannot reserve it, a push with the customer's password is
// refused, and the operator's base comes back to it at once.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Goes into the settings file as the [Pushed] password and is sent by push() as the operator's, so
// both sides have to use this one constant.
const QByteArray kMaster = "Master-pw-7";

// Runs curl to its end and returns the response headers followed by the body, because of -i. Curl
// gives up after 20 seconds, well inside the 30-second wait. A failed start or a timeout is not
// reported here: the caller gets whatever was printed, perhaps nothing.
QByteArray curl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                QStringLiteral("20")}
                                        + args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray form(const QString &url, const QStringList &fields)
{
    QStringList args;
    for (const QString &f : fields)
        args << QStringLiteral("--data-urlencode") << f;
    return curl(args << url);
}

// Pushes until the caster answers past its first seconds; the reply line.
QByteArray push(QTcpSocket *base, quint16 port, const QByteArray &password, const QByteArray &name)
{
    QByteArray reply;
    waitFor([&] {
        // Drops whatever connection the socket still has, so one socket serves every retry and
        // also a second push() after the restart.
        base->abort();
        base->connectToHost(QHostAddress::LocalHost, port);
        if (!base->waitForConnected(5000))
            return false;
        base->write("SOURCE " + password + " /" + name + "\r\nSource-Agent: NTRIP kept\r\nSTR: \r\n\r\n");
        reply.clear();
        // The reply may arrive in pieces, so reading goes on until a line end, five silent seconds
        // or a closed connection.
        while (!reply.contains("\r\n") && base->waitForReadyRead(5000))
            reply += base->readAll();
        // A refusal also ends the retries. Only silence or the start-up notice leads to another
        // attempt, so a refused push does not use up the 60 seconds.
        return !reply.contains("Start Up Phase") && !reply.isEmpty();
    }, 60000);
    return reply.left(reply.indexOf("\r\n") + 2);
}

} // namespace

// One scenario run once per data row, with the signal as the only difference. Each row has its own
// data directory and process, so nothing carries over between them.
class TestKeptMasterNames : public QObject
{
    Q_OBJECT
private slots:
    void nameStaysTheOperatorsAfterRestart_data();
    void nameStaysTheOperatorsAfterRestart();
};

void TestKeptMasterNames::nameStaysTheOperatorsAfterRestart_data()
{
    QTest::addColumn<int>("signal");
    // SIGKILL cannot be caught, so the program gets no chance to save on the way out and the name
    // must already be in the file.
    QTest::newRow("killed while the base is live") << int(SIGKILL);
    QTest::newRow("stopped through the saving shut-down") << int(SIGTERM);
}

void TestKeptMasterNames::nameStaysTheOperatorsAfterRestart()
{
    QFETCH(int, signal);
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    // Without curl the requests would return empty answers and the test would fail later on a
    // missing token.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    // The port is picked once and written to the settings, so the program listens on the same one
    // after the restart.
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    // The customer Acme with its staff member Jo Hand (hand-pw-2).
    writeFile(dir + QStringLiteral("/veskNTRIP.ini"),
              "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(port)
                  + "\n\n[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\n"
                    "autoStartPushedOut=false\nwebApiState=true\nrequireSecure=false\nallowCustUse=true\n\n"
                    "[IPbanSettings]\nenableBanLogic=false\n\n[Pushed]\nallowPUSHinConnections=true\npassword="
                  + kMaster + "\n");
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
              "allowUserEditAPI=\"ON,5,YWNtZS1ydy1wYXNz\"\nallowGeneralCmdsAPI=\"ON,5,\"\n"
              "staffList=VCxKbyBIYW5kLGhhbmRAYWNtZS5leGFtcGxlLFQsYUdGdVpDMXdkeTB5LEYsLENBMDAzMDAxLCwwLDAsLDAsMCxGLA==\n");

    QProcess process;
    process.setProcessEnvironment(programEnvironment(tmp));
    process.setStandardOutputFile(QProcess::nullDevice());
    // A started process may not be listening yet, so success also needs a connection to the port.
    // Both starts use the same data directory, which is what carries the name over.
    const auto start = [&] {
        process.start(binary, QStringList{QStringLiteral("--data-dir"), dir} + startupPhaseArguments());
        return process.waitForStarted(10000) && waitFor([&] { return canConnect(port); }, 60000);
    };
    // The state check matters: with no process running processId() is 0, and kill(0, sig) would
    // signal the test's own process group. It also makes a repeated stop harmless.
    const auto stop = [&](int sig) {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), sig);
        process.waitForFinished(60000);
    };
    // A failed QVERIFY returns from the function at once, and this guard then still ends the
    // program. The deleter only stops the process and does not delete it, since it lives on the
    // stack.
    const std::unique_ptr<QProcess, std::function<void(QProcess *)>> stopAtEnd(&process, [&stop](QProcess *) { stop(SIGTERM); });

    QVERIFY(start());
    QTcpSocket base;
    QCOMPARE(push(&base, port, kMaster, "GMSD7"), QByteArray("ICY 200 OK\r\n"));
    base.write(QByteArray(300, 'x'));
    // The name is on disk while the base is live, not only at the end.
    QVERIFY(waitFor([&] {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        // Joining handles a single string and a list alike. The '#' closes the name, so an entry
        // for a longer name such as GMSD71 would not match.
        return s.value(QStringLiteral("Pushed/masterPushNames")).toStringList().join(',').startsWith("GMSD7#");
    }, 20000));
    // The signal goes out while the base is still connected. Its socket is closed only afterwards,
    // so the name cannot have been saved because of an orderly disconnect.
    stop(signal);
    base.abort();
    QVERIFY(process.state() == QProcess::NotRunning);

    QVERIFY(start());
    const QString url = QStringLiteral("http://127.0.0.1:%1/VESK::").arg(port);
    const QByteArray welcome = form(url + QStringLiteral("CMDreq"), {"email=hand@acme.example", "pw=hand-pw-2", "realm=Acme"});
    const QRegularExpressionMatch tk =
        QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(welcome));
    QVERIFY2(tk.hasMatch(), welcome.constData());
    // The base has not reconnected at this point, so the refusal has to come from the remembered
    // name and not from a live stream.
    const QByteArray page = form(url + QStringLiteral("UPDATE_PUSHINRES"),
                                 {"tk=" + tk.captured(1), "baseName=GMSD7", "pw=cust-pw-7", "caster="});
    QVERIFY2(page.contains("<b>GMSD7</b> is the name of a base station of this caster's operator, away for now"),
             page.right(1500).constData());
    QVERIFY(!page.contains("Created the new PUSH_In Reservation"));
    QTcpSocket taker;
    // Uses the same password the refused reservation asked for, which shows that no reservation
    // took effect behind the page.
    QVERIFY(!push(&taker, port, "cust-pw-7", "GMSD7").startsWith("ICY 200"));
    QCOMPARE(push(&base, port, kMaster, "GMSD7"), QByteArray("ICY 200 OK\r\n"));
    base.abort();
    // Stopped explicitly because the exit code is read next; the guard then finds nothing left to
    // stop.
    stop(SIGTERM);
    QCOMPARE(process.exitCode(), 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestKeptMasterNames)
#include "tst_keptmasternames.moc"
