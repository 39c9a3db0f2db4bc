// The real program keeps the names of a reservation or account that is left
// out (marked "damaged", removed by hand, or the later of two of one name) as
// its owner's: no web form, of a customer's staff or of the operator, takes
// them, no push gets in by them, both records of one name are kept and named
// on stderr and the start line, and the operator's mend of his record is in
// force and stays so after a restart.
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

namespace keptleftout {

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
QByteArray push(quint16 port, const QByteArray &password, const QByteArray &name)
{
    QTcpSocket base;
    QByteArray reply;
    waitFor([&] {
        base.abort();
        base.connectToHost(QHostAddress::LocalHost, port);
        if (!base.waitForConnected(5000))
            return false;
        base.write("SOURCE " + password + " /" + name + "\r\nSource-Agent: NTRIP kept\r\nSTR: \r\n\r\n");
        reply.clear();
        while (!reply.contains("\r\n") && base.waitForReadyRead(5000))
            reply += base.readAll();
        return !reply.contains("Start Up Phase") && !reply.isEmpty();
    }, 60000);
    return reply.left(reply.indexOf("\r\n") + 2);
}

} // namespace keptleftout

class TestKeptLeftOutNames : public QObject
{
    Q_OBJECT
private slots:
    void leftOutNamesStayTheirOwners();
};

void TestKeptLeftOutNames::leftOutNamesStayTheirOwners()
{
    using keptleftout::form;
    using keptleftout::push;
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    // The operator (op@example.org, op-rw-pass) and the customer Acme with
    // its staff member Jo Hand (hand-pw-2).
    writeFile(dir + QStringLiteral("/veskNTRIP.ini"),
              "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(port)
                  + "\n\n[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\n"
                    "autoStartPushedOut=false\nwebApiState=true\nrequireSecure=false\nallowCustUse=true\n"
                    "adminEmail=b3BAZXhhbXBsZS5vcmc=\nadminRWPassword=b3AtcnctcGFzcw==\n\n"
                    "[IPbanSettings]\nenableBanLogic=false\n\n[Pushed]\nallowPUSHinConnections=true\npassword=Master-pw-7\n");
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
              "allowUserEditAPI=\"ON,5,YWNtZS1ydy1wYXNz\"\nallowGeneralCmdsAPI=\"ON,5,\"\n"
              "staffList=VCxKbyBIYW5kLGhhbmRAYWNtZS5leGFtcGxlLFQsYUdGdVpDMXdkeTB5LEYsLENBMDAzMDAxLCwwLDAsLDAsMCxGLA==\n");
    // The operator's OTHR1 revoked, GONE1 removed by hand, TWIN1 twice.
    const QString reservations = dir + QStringLiteral("/reservations");
    writeFile(reservations, "[PushedInReservations]\n"
                            "0\\mountPt=TWIN1\n0\\password=twin-pw-1\n0\\oneIp=false\n"
                            "1\\mountPt=TWIN1\n1\\password=twin-pw-2\n1\\oneIp=false\n"
                            "damaged-0\\mountPt=OTHR1\ndamaged-0\\password=op-pw-1\ndamaged-0\\oneIp=false\n"
                            "damaged-0\\damaged=revoked by the operator\n"
                            "damaged-removed-1\\mountPt=GONE1\ndamaged-removed-1\\damaged=removed by hand\n");
    // "lefty" revoked; "twin" twice.
    const QString accounts = dir + QStringLiteral("/NtripUserAccounts.ini");
    writeFile(accounts, "[UA001001]\norgKey=UA001001\nname=twin\npassword=dHdpbi1wdy0x\ndisabled=false\n\n"
                        "[UA001002]\norgKey=UA001002\nname=twin\npassword=dHdpbi1wdy0y\ndisabled=false\n\n"
                        "[UA001003]\norgKey=UA001003\nname=lefty\npassword=bGVmdHktcHc=\ndisabled=false\n"
                        "damaged=revoked by the operator\n");

    QProcess process;
    process.setProcessEnvironment(programEnvironment(tmp));
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = [&] {
        process.start(binary, QStringList{QStringLiteral("--data-dir"), dir} + startupPhaseArguments());
        return process.waitForStarted(10000) && waitFor([&] { return canConnect(port); }, 60000);
    };
    const auto stop = [&] {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(60000);
    };
    const std::unique_ptr<QProcess, std::function<void(QProcess *)>> stopAtEnd(&process, [&stop](QProcess *) { stop(); });

    QVERIFY(start());
    // Both records of one name kept, the later left out and named, also on
    // the start line.
    QByteArray err;
    QVERIFY2(waitFor([&] {
        process.waitForReadyRead(200);
        err += process.readAllStandardError();
        return err.contains("Left out for a name another record holds:");
    }, 30000), err.constData());
    QVERIFY2(err.contains("reservation [damaged-1] TWIN1") && err.contains("user account [UA001002] twin"), err.constData());
    QVERIFY2(err.contains("The reservation [1] (TWIN1) of the reservations file"), err.constData());
    QVERIFY2(err.contains("The account group [UA001002] (twin) of the user accounts file"), err.constData());
    QVERIFY(!err.contains("Dupe"));

    const QString url = QStringLiteral("http://127.0.0.1:%1/VESK::").arg(port);
    const auto login = [&](const QStringList &fields) {
        const QByteArray welcome = form(url + QStringLiteral("CMDreq"), fields);
        return QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\""))
            .match(QString::fromUtf8(welcome))
            .captured(1);
    };
    const struct
    {
        const char *who;
        QString token;
    } callers[] = {
        {"customer's staff", login({"email=hand@acme.example", "pw=hand-pw-2", "realm=Acme"})},
        {"operator", login({"email=op@example.org", "pw=op-rw-pass"})},
    };
    // Each door of a web form, for each left-out shape.
    const struct
    {
        const char *command, *field, *name, *holder;
    } doors[] = {
        {"UPDATE_PUSHINRES", "baseName", "OTHR1", "is held by the reservation [damaged-0] of the reservations file"},
        {"UPDATE_PUSHINRES", "baseName", "GONE1", "is held by the reservation [damaged-removed-1] of the reservations file"},
        {"EDIT_PUSHINRES", "baseName", "OTHR1", "is held by the reservation [damaged-0] of the reservations file"},
        {"UPDATE_USERACCOUNT", "userName", "lefty", "is held by the account [UA001003] of the user accounts file"},
    };
    for (const auto &caller : callers) {
        QVERIFY2(!caller.token.isEmpty(), caller.who);
        for (const auto &door : doors) {
            const QByteArray page =
                form(url + QLatin1String(door.command),
                     {"tk=" + caller.token, QLatin1String(door.field) + QLatin1Char('=') + QLatin1String(door.name),
                      "pw=Take-over9", "caster=", "maxConnect=1"});
            QVERIFY2(page.contains(door.holder) && !page.contains("has been created")
                         && !page.contains("Created the new PUSH_In Reservation"),
                     qPrintable(QStringLiteral("%1 %2 %3: %4")
                                    .arg(QLatin1String(caller.who), QLatin1String(door.command), QLatin1String(door.name),
                                         QString::fromUtf8(page.right(800)))));
        }
    }
    // No push gets in by a left-out name, by its own password or another.
    for (const QByteArray &pw : {QByteArray("Take-over9"), QByteArray("op-pw-1"), QByteArray("Master-pw-7")})
        QVERIFY(!push(port, pw, "OTHR1").startsWith("ICY 200"));
    QVERIFY(!push(port, "twin-pw-2", "TWIN1").startsWith("ICY 200"));
    QCOMPARE(push(port, "twin-pw-1", "TWIN1"), QByteArray("ICY 200 OK\r\n"));
    stop();
    QCOMPARE(process.exitCode(), 0);

    // Nothing dropped: every record is in its file.
    QByteArray res = readAll(reservations);
    for (const char *kept : {"damaged-0\\mountPt=OTHR1", "damaged-removed-1\\mountPt=GONE1", "damaged-1\\mountPt=TWIN1",
                             "0\\mountPt=TWIN1"})
        QVERIFY2(res.contains(kept), res.constData());
    QVERIFY(!res.contains("Take-over9"));
    QSettings acc(accounts, QSettings::IniFormat);
    QVERIFY(acc.value(QStringLiteral("UA001002/damaged")).toString().startsWith(QLatin1String("its name is another account's")));
    QVERIFY(acc.value(QStringLiteral("UA001003/damaged")).isValid());

    // The operator mends his record the README's way (the caster stopped):
    // its group under a free number, its mark removed, the copy deleted.
    res.replace("damaged-0\\", "5\\");
    res = res.left(res.indexOf("5\\damaged=")) + res.mid(res.indexOf('\n', res.indexOf("5\\damaged=")) + 1);
    writeFile(reservations, res);
    QVERIFY(QFile::remove(reservations + QStringLiteral(".whole")));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(start());
        QCOMPARE(push(port, "op-pw-1", "OTHR1"), QByteArray("ICY 200 OK\r\n"));
        stop();
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(readAll(reservations).contains("\\mountPt=OTHR1\n"));
        QVERIFY(!readAll(reservations).contains("damaged-0\\"));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestKeptLeftOutNames)
#include "tst_keptleftoutnames.moc"
