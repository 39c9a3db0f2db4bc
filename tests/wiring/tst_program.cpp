// The real program, started directly without a display: listener 0 comes up
// through the server's own start-up, the server opens its account and
// reservation stores in the data folder, and SIGTERM leaves through the
// listener stop (its lines in the weekly connections log) and exit code 0.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

QByteArray weeklyLogText(const QString &dir)
{
    QByteArray text;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("WklyConnections"))) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                text += f.readAll();
        }
    }
    return text;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void listensThroughTheServerAndEndsOnSigterm();
};

void TestProgram::listensThroughTheServerAndEndsOnSigterm()
{
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(dir);
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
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

    // Listener 0 listens on the configured port.
    QVERIFY2(waitFor([&] { return canConnect(port); }, 60000), "caster 1 never listened");
    // The account store was opened in the data folder.
    QVERIFY(QFile::exists(dir + QStringLiteral("/NtripUserAccounts.ini")));

    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!canConnect(port));

    // The shut-down line, then the listener stopped through the server (its
    // two lines); a reservations file is the owner's alone.
    const QByteArray log = weeklyLogText(dir);
    QVERIFY2(log.contains("Caster: Disconnected"), log.constData());
    QVERIFY(log.contains("Caster: Served"));
    QVERIFY(log.contains("Shutting Down"));
    QVERIFY(log.indexOf("Shutting Down") < log.indexOf("Caster: Disconnected"));
    const QString reservations = dir + QStringLiteral("/reservations");
    if (QFile::exists(reservations))
        QVERIFY((QFile::permissions(reservations) & (QFile::ReadOther | QFile::ReadGroup)) == 0);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
