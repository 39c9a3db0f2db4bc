// The data log of a stream: every byte once, during and after the format
// analysis, at the input or the output stage; a file that rolls over is
// handed to the data-file job when the settings ask for it.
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
    void closedFileIsHandedOn();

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

void TestProcessStreamLogging::closedFileIsHandedOn()
{
    QTemporaryDir dir;
    AppSettings::instance()->setLog(QStringLiteral("compressFile"), true);
    StreamFixture f;
    f.stream->setParsing(false, false, false, true);
    f.stream->dataLog().setUpLogging(true, dir.filePath(QStringLiteral("BASE1")), QStringLiteral("dat"), false, 9, 6);
    f.stream->processData(QByteArray(100, 'x'));
    f.advance(24 * 3600 * 1000);
    f.stream->processData(QByteArray(100, 'y'));
    QCOMPARE(f.server->handedOff.size(), 1);
    QVERIFY(QFile::exists(f.server->handedOff.first()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    AppSettings::instance()->setLog(QStringLiteral("compressFile"), false);
    f.advance(24 * 3600 * 1000);
    f.stream->processData(QByteArray(100, 'z'));
    QCOMPARE(f.server->handedOff.size(), 1);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProcessStreamLogging)
#include "tst_processstream_logging.moc"
