// A serial base station's one-minute data log through the real program,
// with zipping and FTP upload to a local server: the log whose port goes away
// (its socat pseudo-terminal ended) is zipped and sent at once; the log open
// at a stop is left listed as completed, and the next start, after its minute
// has ended, zips and sends it, with one that a kill left listed. Every wait
// is bounded.
#include "support/casterrun.h"

#include "datafiles/support/ftpserver.h"
#include "foundation/datafilelist.h"
#include "foundation/timelogfile.h"
#include "serial/support/fakereceiver.h"

#include <QDateTime>
#include <QSettings>

#include <quazip/JlCompress.h>

#include <memory>

class TestDataLogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pulledPortHandsItsLogOn();
    void stoppedAndKilledLogsGoOnAtTheNextStart();
    void cleanupTestCase();

private:
    // The newest data log of the serial slot, or empty.
    QString newestLog() const;
    // Feeds the receiver until the newest log holds at least `bytes`.
    QString feedUntilLogged(qint64 bytes);
    QString uploaded(const QString &log) const;
    QString listText() const;
    int stateOf(const QString &path) const;
    bool zipHolds(const QString &zip, const QString &log) const;

    CasterRun m_run;
    QString m_dir;
    QString m_data;
    PtyPair m_pty;
    std::unique_ptr<FakeReceiver> m_receiver;
    std::unique_ptr<LocalFtpServer> m_ftp;
};

void TestDataLogs::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty());
    m_ftp.reset(new LocalFtpServer(QStringLiteral("loguser"), QStringLiteral("Log-pass7")));
    QVERIFY(m_ftp->isReady());
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    m_data = m_dir + QStringLiteral("/data/");
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    QVERIFY(m_pty.start());
    m_receiver.reset(new FakeReceiver(m_pty.b()));
    QVERIFY(m_receiver->open());

    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Misc/autoStartUARTs"), true);
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    ini.setValue(QStringLiteral("UART/0/port"), m_pty.a());
    ini.setValue(QStringLiteral("UART/0/casterEntry"), QStringLiteral("WIRED;Town;USA;False;RTCM 3.2;;;;;;;;"));
    ini.setValue(QStringLiteral("UART/0/parsing"), false);
    ini.setValue(QStringLiteral("UART/0/logging"), true);
    ini.setValue(QStringLiteral("Log/logInterval"), 0);
    ini.setValue(QStringLiteral("Log/compressFile"), true);
    ini.setValue(QStringLiteral("Log/sendFile"), true);
    ini.setValue(QStringLiteral("FTP/url"), m_ftp->url());
    ini.setValue(QStringLiteral("FTP/port"), QString::number(m_ftp->port()));
    ini.setValue(QStringLiteral("FTP/user"), QStringLiteral("loguser"));
    ini.setValue(QStringLiteral("FTP/password"), QString::fromLatin1(QByteArray("Log-pass7").toBase64()));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

void TestDataLogs::cleanupTestCase()
{
    if (m_run.process().state() != QProcess::NotRunning)
        m_run.terminate();
}

QString TestDataLogs::newestLog() const
{
    QStringList logs = QDir(m_data).entryList({QStringLiteral("WIRED_*.dat")}, QDir::Files, QDir::Name);
    return logs.isEmpty() ? QString() : QDir(m_data).absoluteFilePath(logs.last());
}

QString TestDataLogs::feedUntilLogged(qint64 bytes)
{
    const QByteArray chunk(200, 'd');
    waitFor([&]() {
        m_receiver->write(chunk);
        QTest::qWait(100);
        const QString log = newestLog();
        return !log.isEmpty() && QFileInfo(log).size() >= bytes;
    }, 60000);
    return newestLog();
}

// The log's zip once the list records it as uploaded and the FTP server
// holds it; empty before.
QString TestDataLogs::uploaded(const QString &log) const
{
    const QString name = QFileInfo(log).completeBaseName() + QStringLiteral(".zip");
    const QString zip = m_data + name;
    return stateOf(zip) == TimeLogFile::eUploaded && readAll(m_ftp->root() + QLatin1Char('/') + name) == readAll(zip)
        ? zip
        : QString();
}

QString TestDataLogs::listText() const
{
    return QString::fromUtf8(readAll(DataFileList::listFileIn(m_data)));
}

int TestDataLogs::stateOf(const QString &path) const
{
    return DataFileList(DataFileList::listFileIn(m_data), nullptr, QString(), QString(), false)
        .entries()
        .value(QFileInfo(path).absoluteFilePath(), -1);
}

bool TestDataLogs::zipHolds(const QString &zip, const QString &log) const
{
    QTemporaryDir out;
    const QStringList files = JlCompress::extractDir(zip, out.path());
    return files.size() == 1 && readAll(files.first()) == readAll(log);
}

void TestDataLogs::pulledPortHandsItsLogOn()
{
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    const QString log = feedUntilLogged(2000);
    QVERIFY2(!log.isEmpty(), qPrintable(QDir(m_data).entryList().join(QLatin1Char(' '))));
    // The USB adaptor pulled: the open log closes and goes on at once.
    m_pty.stop();
    QString zip;
    QVERIFY2(waitFor([&]() { return !(zip = uploaded(log)).isEmpty(); }, 60000), qPrintable(log + ": " + listText()));
    QVERIFY(zipHolds(zip, log));
    QCOMPARE(stateOf(log), int(TimeLogFile::eCompressed));
}

void TestDataLogs::stoppedAndKilledLogsGoOnAtTheNextStart()
{
    // The port back; the slot opens it again.
    QVERIFY(m_pty.start());
    m_receiver.reset(new FakeReceiver(m_pty.b()));
    QVERIFY(m_receiver->open());
    // A log of a later minute than the one already sent.
    const QString before = newestLog();
    QString log;
    QVERIFY(waitFor([&]() { return (log = feedUntilLogged(1)) != before; }, 150000));
    log = feedUntilLogged(QFileInfo(log).size() + 1000);
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    // A stop starts no upload: the log stays listed as completed.
    QCOMPARE(stateOf(log), int(TimeLogFile::eCompleted));
    QVERIFY(uploaded(log).isEmpty());

    // A log whose job a kill ended before its zip, as the list then holds it.
    const QString killed = m_data + QStringLiteral("WIRED_200101_0000.dat");
    writeFile(killed, QByteArray(3000, 'k'));
    QVERIFY(DataFileList(DataFileList::listFileIn(m_data), nullptr, QString(), QString(), false)
                .writeToFileList(QFileInfo(killed).absoluteFilePath(), TimeLogFile::eCompleted));

    // The next start comes after the stopped log's minute has ended (a start
    // within it writes on in the same file).
    const QString minute = QFileInfo(log).completeBaseName().right(11);
    QVERIFY(waitFor([&]() {
        return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMdd_hhmm")) != minute;
    }, 70000));
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    for (const QString &left : {log, killed}) {
        QString zip;
        QVERIFY2(waitFor([&]() { return !(zip = uploaded(left)).isEmpty(); }, 60000),
                 qPrintable(left + ": " + listText()));
        QVERIFY(zipHolds(zip, left));
    }
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    // The console said each step, and never the FTP password.
    const QByteArray console = consoleFileText(m_dir);
    QVERIFY(console.contains("was closed by the last run and not handed on yet"));
    QVERIFY(console.contains("was uploaded to server."));
    QVERIFY(!console.contains("Log-pass7"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestDataLogs)
#include "tst_datalogs.moc"
