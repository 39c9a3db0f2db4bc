// The real program with its web interface switched on in the settings file:
// it installs the login page template into the data folder, a browser (curl) logs in
// as the administrator and uses the token for a posted STATUS page, and the
// connections log notes the login without its password. The login switches
// of the settings file, written in other spellings, decide which of the
// operator, a customer and the staff get a session.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace {

// Drives the built veskNTRIP binary as a child process and judges it from outside, by its HTTP
// replies, its stderr and the files it leaves. Each test writes the settings first, starts the
// program, waits until the port accepts a connection and then posts login forms through curl() to
// VESK::CMDreq. A session shows itself as a 20-character token in the returned page, which later
// posts hand back as tk. File contents are judged after SIGTERM has ended the program, and each
// run has its own temporary folder and port.
QByteArray curl(const QStringList &args)
{
    // The -i option puts the status line and headers in front of the body, so callers can check
    // both. Curl gives up after 20 seconds, before the 30-second wait here runs out. Nothing
    // reports a failure: a refused connection just yields empty bytes, so callers must check the
    // content.
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                 QStringLiteral("20")} + args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray folderText(const QString &dir)
{
    // Files are joined in directory order with nothing between them, and one that cannot be opened
    // adds nothing. This suits a search for a text anywhere in the folder, but does not tell which
    // file held it.
    QByteArray text;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += f.readAll();
    }
    return text;
}

} // namespace

// Qt Test runs the private slots as tests. The slot ending in _data is not a test itself: it fills
// the rows for the slot of the same name, so the two must be renamed together.
class TestWebProgram : public QObject
{
    Q_OBJECT
private slots:
    void adminLogsInAndReadsStatus();
    void loginSwitchesDecideSessions_data();
    void loginSwitchesDecideSessions();
};

void TestWebProgram::adminLogsInAndReadsStatus()
{
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    // Without curl on the path each request would come back empty and look like a silent caster,
    // so the test stops here with the real cause.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    const QByteArray password = "Web-Admin-7";
    {
        // The inner block matters: QSettings writes its pending values when it is destroyed, so
        // the file is complete before the program starts and reads it.
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Misc/webApiState"), true);
        // The requests below use plain http, so the secure-only switch is turned off.
        s.setValue(QStringLiteral("Misc/requireSecure"), false);
        // E-mail and password go into the file as base64, while the login form sends them as
        // typed. The settings file itself therefore does not contain the clear password that the
        // last check searches for.
        s.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(QByteArray("op@example.org").toBase64()));
        s.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(password.toBase64()));
    }

    QProcess process;
    process.setProcessEnvironment(programEnvironment(tmp));
    // The program's messages go straight to the test's own stderr, where they help to explain a
    // failure; its standard output is discarded.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(binary, {QStringLiteral("--data-dir"), dir});
    QVERIFY(process.waitForStarted(10000));
    // A started process is not yet a listening one, so an accepted connection is taken as the sign
    // of readiness.
    QVERIFY2(waitFor([&] { return canConnect(port); }, 60000), "caster 1 never listened");
    // The test put nothing but the settings file into this folder, so the template must have come
    // from the program.
    QVERIFY(QFile::exists(dir + QStringLiteral("/map/LogIn.html")));

    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // (GETs wait out the listener's first minute; posted forms do not.)
    const QByteArray welcome = curl({QStringLiteral("--data-urlencode"), QStringLiteral("email=op@example.org"),
                                     QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + QString::fromLatin1(password),
                                     base + QStringLiteral("VESK::CMDreq")});
    QVERIFY2(welcome.startsWith("HTTP/1.1 200 Ok\r\n"), welcome.constData());
    // The pattern asks for exactly 20 letters or digits between the quotes, and captured(1) is the
    // bare token. A page that refuses the login has no such field and fails the next check.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(welcome));
    QVERIFY(m.hasMatch());
    // Plain -d does no encoding, which is enough here because the token holds just letters and
    // digits. The login form needs --data-urlencode for characters such as the @ of the e-mail.
    const QByteArray status = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                    base + QStringLiteral("VESK::STATUS")});
    QVERIFY2(status.contains("<title> VESK::Status </title>"), status.constData());
    QVERIFY(status.contains("Current Connections"));
    // The operator's IP pages read the program's own IP lists.
    const QByteArray ipUse = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                   base + QStringLiteral("VESK::IP_USE")});
    QVERIFY2(ipUse.contains("<title> IP Usage Report </title>"), ipUse.constData());
    // This is the third page asked for with the token of the one login, so a token must survive
    // being used.
    const QByteArray bans = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                  base + QStringLiteral("VESK::BANS")});
    QVERIFY2(bans.contains("Banned IP Address Summary"), bans.constData());

    ::kill(pid_t(process.processId()), SIGTERM);
    // By default SIGTERM simply kills a process, so the exit code 0 asked for next needs a program
    // that handles the signal and shuts down by itself.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The folder is read after the exit, when the program can no longer be writing to its logs and
    // settings.
    const QByteArray files = folderText(dir);
    QVERIFY(files.contains("has been <font color=green><b>granted</b></font>"));
    // No file the program wrote holds the password in clear.
    QVERIFY(!files.contains(password));
}

void TestWebProgram::loginSwitchesDecideSessions_data()
{
    // Each entry is a whole "key=value" line for the [Misc] section. The column names and types
    // must match the QFETCH calls in the test.
    QTest::addColumn<QStringList>("misc");
    // This text becomes the first field of the customer's allowUserEditAPI value.
    QTest::addColumn<QByteArray>("customerSwitch");
    // The logins that get a session; the operator's is read-write.
    QTest::addColumn<QStringList>("sessions");

    // The order is that of the logins table in the test. The lists are compared with their order,
    // so a shorter list in a row must keep it too.
    const QStringList everyone{"operator", "customer", "customer's staff", "operator's staff"};
    QTest::newRow("all on, other spellings") << QStringList{"webApiState=yes", "allowCustUse=on", "allowAdminStaffUse=1"}
                                             << QByteArray("on") << everyone;
    // With the web interface off nobody gets a session, not even the operator, although the other
    // switches are on.
    QTest::newRow("webApiState=off") << QStringList{"webApiState=off", "allowCustUse=true", "allowAdminStaffUse=true"}
                                     << QByteArray("ON") << QStringList();
    // An unreadable value must act like off, not like on: "fals" gives the same empty result as
    // the row above.
    QTest::newRow("webApiState=fals") << QStringList{"webApiState=fals", "allowCustUse=true", "allowAdminStaffUse=true"}
                                      << QByteArray("ON") << QStringList();
    // Turning customers off also shuts out the customer's staff, so of the four logins the
    // operator's own remains.
    QTest::newRow("customers and staff off")
        << QStringList{"webApiState=true", "allowCustUse=no", "allowAdminStaffUse=off"} << QByteArray("ON")
        << QStringList{"operator"};
    // "nein" is not a known switch word and counts as off, while "OFF" is a valid one in capitals.
    // Just the first is expected in the program's messages.
    QTest::newRow("customers nein, staff OFF")
        << QStringList{"webApiState=true", "allowCustUse=nein", "allowAdminStaffUse=OFF"} << QByteArray("ON")
        << QStringList{"operator"};
    // The general switches are all on here, so the refusal comes from the customer's own setting.
    // It stops the owner and the staff of that customer and leaves both operator logins alone.
    QTest::newRow("customer's own switch off") << QStringList{"webApiState=true", "allowCustUse=true", "allowAdminStaffUse=true"}
                                               << QByteArray("off") << QStringList{"operator", "operator's staff"};
}

void TestWebProgram::loginSwitchesDecideSessions()
{
    QFETCH(QStringList, misc);
    QFETCH(QByteArray, customerSwitch);
    QFETCH(QStringList, sessions);

    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    // The operator, its staff member Kim (kim-pw-3), and the customer Acme
    // (acme-rw-pass) with its staff member Jo Hand (hand-pw-2).
    QByteArray settings = "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(port)
        + "\n\n[Misc]\nautoStartCaster=true\nautoStartUARTs=false\nautoStartRemotes=false\nautoStartPushedOut=false\n"
          "requireSecure=false\nadminEmail=b3BAZXhhbXBsZS5vcmc=\nadminRWPassword=b3AtcnctcGFzcw==\n"
          "adminStaffList=VCxLaW0gU3RhZmYsa2ltQGV4YW1wbGUub3JnLFQsYTJsdExYQjNMVE09LEYsLENBMDAwMDAwLCwwLDAsLDAsMCxGLA==\n";
    // [Misc] is the last section in the text, so the appended lines belong to it. They are written
    // raw to keep the spelling of the row.
    for (const QString &line : misc)
        settings += line.toUtf8() + '\n';
    writeFile(dir + QStringLiteral("/veskNTRIP.ini"), settings);
    // The quotes around the API values keep Qt from splitting them at the commas. The second
    // switch, allowGeneralCmdsAPI, stays ON in each row, so customerSwitch is the one thing that
    // varies in this file.
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
              "allowUserEditAPI=\"" + customerSwitch + ",5,YWNtZS1ydy1wYXNz\"\nallowGeneralCmdsAPI=\"ON,5,\"\n"
              "staffList=VCxKbyBIYW5kLGhhbmRAYWNtZS5leGFtcGxlLFQsYUdGdVpDMXdkeTB5LEYsLENBMDAzMDAxLCwwLDAsLDAsMCxGLA==\n");

    QProcess process;
    process.setProcessEnvironment(programEnvironment(tmp));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(binary, {QStringLiteral("--data-dir"), dir});
    QVERIFY(process.waitForStarted(10000));
    // A failed check still ends the program through its saving shut-down.
    const auto stop = [&process] {
        // The function runs twice on a good pass, once by call and once by the guard. The check
        // also matters for kill(): processId() is 0 for an ended process, and signalling pid 0
        // would hit the test's own process group.
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(60000);
    };
    // The pointer serves as a scope guard and owns nothing: its deleter ignores the argument and
    // calls stop(). Being declared after process and stop, it is destroyed before them, also when
    // a QVERIFY returns early.
    const std::unique_ptr<QProcess, std::function<void(QProcess *)>> stopAtEnd(&process, [&stop](QProcess *) { stop(); });
    QVERIFY2(waitFor([&] { return canConnect(port); }, 60000), "the caster never listened");

    const struct
    {
        const char *who;
        QString realm, email, password;
    } logins[] = {
        {"operator", QString(), QStringLiteral("op@example.org"), QStringLiteral("op-rw-pass")},
        {"customer", QString(), QStringLiteral("owner@acme.example"), QStringLiteral("acme-rw-pass")},
        {"customer's staff", QStringLiteral("Acme"), QStringLiteral("hand@acme.example"), QStringLiteral("hand-pw-2")},
        {"operator's staff", QString(), QStringLiteral("kim@example.org"), QStringLiteral("kim-pw-3")},
    };
    const QString url = QStringLiteral("http://127.0.0.1:%1/VESK::CMDreq").arg(port);
    QStringList got;
    QString pages;
    for (const auto &l : logins) {
        const QByteArray page = curl({QStringLiteral("--data-urlencode"), QStringLiteral("email=") + l.email,
                                      QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + l.password,
                                      QStringLiteral("--data-urlencode"), QStringLiteral("realm=") + l.realm, url});
        // A refused login must still be answered with a page, so an empty reply is a failure even
        // in the rows with the web interface off.
        QVERIFY2(!page.isEmpty(), l.who);
        pages += QStringLiteral("--- %1\n%2\n").arg(QLatin1String(l.who), QString::fromUtf8(page.left(1500)));
        // A missing token is not an error here; it just leaves the login out of got, which is
        // compared with the row at the end.
        if (QRegularExpression(QStringLiteral("name=tk value=\"[A-Za-z0-9]{20}\"")).match(QString::fromUtf8(page)).hasMatch()) {
            got << QLatin1String(l.who);
            if (qstrcmp(l.who, "operator") == 0)
                QVERIFY2(page.contains("<u>Read-Write</u> Access is Granted."), page.constData());
        }
    }
    // Stopping before the checks completes the stderr text and lets the program write its settings
    // back.
    stop();
    QVERIFY(process.state() == QProcess::NotRunning);
    // The error channel was not forwarded in this test, so the messages were kept by QProcess and
    // can be searched.
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(got == sessions, qPrintable(got.join(QStringLiteral(", ")) + QStringLiteral("\n") + pages));
    // A switch that is no switch is named, and written back closed.
    for (const QString &line : misc) {
        // "allowCustUse=nein" is cut at the first equals sign into the key allowCustUse and the
        // text nein. The message looked for is then: Misc/allowCustUse is "nein".
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString text = line.section(QLatin1Char('='), 1);
        if (text != QLatin1String("fals") && text != QLatin1String("nein"))
            continue;
        QVERIFY2(err.contains(QStringLiteral("Misc/%1 is \"%2\"").arg(key, text).toUtf8()), err.constData());
        QSettings written(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Misc/") + key).toString(), QStringLiteral("false"));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWebProgram)
#include "tst_webprogram.moc"
