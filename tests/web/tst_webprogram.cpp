// The real program with its web interface switched on in the settings file:
// it installs the login page template into the data folder, a browser (curl) logs in
// as the administrator and uses the token for a posted STATUS page, and the
// connections log notes the login without its password.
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
#include <sys/types.h>

namespace {

QByteArray curl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                 QStringLiteral("20")} + args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray folderText(const QString &dir)
{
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

class TestWebProgram : public QObject
{
    Q_OBJECT
private slots:
    void adminLogsInAndReadsStatus();
};

void TestWebProgram::adminLogsInAndReadsStatus()
{
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
    QVERIFY2(waitFor(noOtherCasterRuns, 120000), "another veskNTRIP keeps running on this machine");

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    const QByteArray password = "Web-Admin-7";
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Misc/webApiState"), true);
        s.setValue(QStringLiteral("Misc/requireSecure"), false);
        s.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(QByteArray("op@example.org").toBase64()));
        s.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(password.toBase64()));
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("xdg/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath(QStringLiteral("xdg/cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("xdg/data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.filePath(QStringLiteral("xdg/runtime")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(binary, {QStringLiteral("--data-dir"), dir});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(waitFor([&] { return canConnect(port); }, 60000), "caster 1 never listened");
    QVERIFY(QFile::exists(dir + QStringLiteral("/map/LogIn.html")));

    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // (GETs wait out the listener's first minute; posted forms do not.)
    const QByteArray welcome = curl({QStringLiteral("--data-urlencode"), QStringLiteral("email=op@example.org"),
                                     QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + QString::fromLatin1(password),
                                     base + QStringLiteral("VESK::CMDreq")});
    QVERIFY2(welcome.startsWith("HTTP/1.1 200 Ok\r\n"), welcome.constData());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(welcome));
    QVERIFY(m.hasMatch());
    const QByteArray status = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                    base + QStringLiteral("VESK::STATUS")});
    QVERIFY2(status.contains("<title> VESK::Status </title>"), status.constData());
    QVERIFY(status.contains("Current Connections"));
    // The operator's IP pages read the program's own IP lists.
    const QByteArray ipUse = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                   base + QStringLiteral("VESK::IP_USE")});
    QVERIFY2(ipUse.contains("<title> IP Usage Report </title>"), ipUse.constData());
    const QByteArray bans = curl({QStringLiteral("-d"), QStringLiteral("tk=") + m.captured(1),
                                  base + QStringLiteral("VESK::BANS")});
    QVERIFY2(bans.contains("Banned IP Address Summary"), bans.constData());

    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray files = folderText(dir);
    QVERIFY(files.contains("has been <font color=green><b>granted</b></font>"));
    // No file the program wrote holds the password in clear.
    QVERIFY(!files.contains(password));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWebProgram)
#include "tst_webprogram.moc"
