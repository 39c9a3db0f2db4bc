// The data log of a stream: every byte once, during and after the format
// analysis, at the input or the output stage; a file that rolls over is
// handed to the data-file job when the settings ask for it, as is one that
// ends any other way.
#include "support/streamfixture.h"

#include "foundation/appsettings.h"
#include "foundation/datafolder.h"

#include <QDir>
#include <QtTest>

class TestProcessStreamLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteLoggedOnce_data();
    void everyByteLoggedOnce();
    void closedFileIsHandedOn_data();
    void closedFileIsHandedOn();
    void nothingHandedOnWhenZipAndSendAreOff();

private:
    QTemporaryDir m_home;
};

void TestProcessStreamLogging::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_home.filePath(QStringLiteral("data"))));
}

void TestProcessStreamLogging::everyByteLoggedOnce_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("input") << 1;
    QTest::newRow("output") << 6;
}

void TestProcessStreamLogging::everyByteLoggedOnce()
{
    QFETCH(int, stage);
    QTemporaryDir dir;
    StreamFixture f;
    f.stream->dataLog().setUpLogging(true, dir.filePath(QStringLiteral("BASE1")), QStringLiteral("dat"), false, 9, stage);
    QByteArray all;
    for (int s = 0; s < 40; ++s) {
        const QByteArray chunk = f.epoch(s, {1004, 1005});
        all += chunk;
        f.stream->processData(chunk);
        f.advance(1000);
    }
    QVERIFY(!f.stream->isInAnalysis());
    f.stream->dataLog().closeDataLog();
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(dir.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), all);
    QCOMPARE(f.stream->counters().getBytesLogged(), quint64(all.size()));
}

// Every way a data log ends hands its file on through one path: a
// roll-over, the stream's end (its owner closes the log), logging switched
// off, the stream's owner going away. A program that is ending starts no job:
// its file stays listed for the next start.
void TestProcessStreamLogging::closedFileIsHandedOn_data()
{
    QTest::addColumn<QString>("close");
    QTest::addColumn<bool>("quitting");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("roll-over") << "roll" << false << true;
    QTest::newRow("stream ends") << "close" << false << true;
    QTest::newRow("logging switched off") << "off" << false << true;
    QTest::newRow("logging stopped") << "stop" << false << true;
    QTest::newRow("stream destroyed") << "destroy" << false << true;
    QTest::newRow("stream destroyed at a stop") << "destroy" << true << false;
    QTest::newRow("closed at a stop") << "close" << true << false;
}

void TestProcessStreamLogging::closedFileIsHandedOn()
{
    QFETCH(QString, close);
    QFETCH(bool, quitting);
    QFETCH(bool, handedOn);
    QTemporaryDir dir;
    AppSettings::instance()->setLog(QStringLiteral("compressFile"), true);
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    f.stream->dataLog().setUpLogging(true, dir.filePath(QStringLiteral("BASE1")), QStringLiteral("dat"), false, 0, 6);
    f.stream->processData(QByteArray(100, 'x'));
    const QString first = QFileInfo(f.stream->dataLog().dataLogFileName()).absoluteFilePath();
    f.server->quitting = quitting;
    if (close == QLatin1String("roll")) {
        f.advance(60 * 1000);
        f.stream->processData(QByteArray(100, 'y'));
        QVERIFY(f.stream->dataLog().isDataLogOpen());
    } else if (close == QLatin1String("close")) {
        f.stream->dataLog().closeDataLog(quitting);
    } else if (close == QLatin1String("off")) {
        f.stream->dataLog().setLogging(false);
    } else if (close == QLatin1String("stop")) {
        f.stream->dataLog().stopLogging();
    } else {
        f.stream.reset();
    }
    QCOMPARE(f.server->handedOff, handedOn ? QStringList{first} : QStringList());
    QVERIFY(QFile::exists(first));
    // A closed file is handed on once: a second close has nothing to close.
    if (f.stream) {
        f.stream->dataLog().closeDataLog();
        QCOMPARE(f.server->handedOff.size(), close == QLatin1String("roll") ? 2 : int(handedOn));
    }
    f.server->quitting = false;
    AppSettings::instance()->setLog(QStringLiteral("compressFile"), false);
}

void TestProcessStreamLogging::nothingHandedOnWhenZipAndSendAreOff()
{
    QTemporaryDir dir;
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    f.stream->dataLog().setUpLogging(true, dir.filePath(QStringLiteral("BASE1")), QStringLiteral("dat"), false, 0, 6);
    f.stream->processData(QByteArray(100, 'z'));
    f.advance(60 * 1000);
    f.stream->processData(QByteArray(100, 'z'));
    f.stream->dataLog().closeDataLog();
    QCOMPARE(f.server->handedOff, QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamLogging)
#include "tst_processstream_logging.moc"
