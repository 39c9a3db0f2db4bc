// The built program on a temporary data folder: it starts headless, writes
// its settings file, and a SIGTERM or SIGINT takes it through the normal
// saving shut-down to exit code 0. Its header names the TLS library's
// version without keeping the library loaded.
#include "common/testkit.h"

#include <QSslSocket>
#include <QtTest>

#include <csignal>

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void signalEndsWithNormalShutDown_data();
    void signalEndsWithNormalShutDown();
};

void TestProgram::signalEndsWithNormalShutDown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("autoSaveConsole");
    QTest::newRow("SIGTERM, fresh data folder") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, console auto-save on") << int(SIGINT) << true;
}

void TestProgram::signalEndsWithNormalShutDown()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, autoSaveConsole);
    const QString program = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.filePath("data");
    const QString ini = data + "/veskNTRIP.ini";
    if (autoSaveConsole) {
        QVERIFY(QDir().mkpath(data));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Misc]\nautoSaveConsole=true\n");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(var).toLower());
        QVERIFY(QDir().mkpath(dir));
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(var, dir);
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, {"--data-dir", data});
    QVERIFY(p.waitForStarted(10000));
    // The settings file exists once the store is open; the log folder of the
    // data tree once the folders are made. Both come after the signal
    // handlers.
    const QString logs = data + "/data/VESKlogs";
    const QString ready = autoSaveConsole ? logs : ini;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ready) || p.state() == QProcess::NotRunning, 30000);
    QCOMPARE(p.state(), QProcess::Running);
    // Without a TLS listener Qt's TLS support is not set up (it would load
    // the TLS library), and the header's version line was read by a child
    // process: neither library is mapped.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(!mapped.contains("/libssl.so"));
    QVERIFY(!mapped.contains("/libcrypto.so"));

    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    QCOMPARE(QFile::permissions(ini) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    if (autoSaveConsole) {
        const QStringList saved = QDir(logs).entryList({"Console_*.csv"}, QDir::Files);
        QCOMPARE(saved.size(), 1);
        QFile f(logs + "/" + saved.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray console = f.readAll();
        QVERIFY(console.contains("Master Shutdown started"));
        // The version shown is the one Qt itself reports.
        const QString version = QSslSocket::sslLibraryVersionString();
        QVERIFY(!version.isEmpty());
        QVERIFY2(console.contains("Verison: " + version.toHtmlEscaped().toUtf8()), qPrintable(version));
    }
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
