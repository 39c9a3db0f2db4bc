// Stored INI text in Latin-1 becomes UTF-8 that the settings reader reads as
// the same characters, with the file as it was kept beside it; a file whose
// last line has no end is told apart.
#include "foundation/clock.h"
#include "foundation/storedfiles.h"

#include "common/testkit.h"
#include <QtTest>

class TestStoredFiles : public QObject
{
    Q_OBJECT
private slots:
    void latin1Lines_data();
    void latin1Lines();
    void recodedFileReadsTheSameAndIsKept();
    void cutFiles();
};

void TestStoredFiles::latin1Lines_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("changed");
    QTest::newRow("ASCII") << QByteArray("[Misc]\nname=rover\n") << QByteArray("[Misc]\nname=rover\n") << false;
    QTest::newRow("UTF-8 stays byte for byte") << QByteArray("[UA1]\nname=j\xc3\xbcrgen\r\n")
                                               << QByteArray("[UA1]\nname=j\xc3\xbcrgen\r\n") << false;
    QTest::newRow("Latin-1 value") << QByteArray("[UA1]\r\nname=j\xfcrgen\r\n")
                                   << QByteArray("[UA1]\r\nname=j\xc3\xbcrgen\r\n") << true;
    QTest::newRow("Latin-1 key and group as escapes")
        << QByteArray("[Gr\xfc\x65n]\nk\xe9y=caf\xe9\n") << QByteArray("[Gr%FC\x65n]\nk%E9y=caf\xc3\xa9\n") << true;
    QTest::newRow("mixed lines: only the Latin-1 one changes")
        << QByteArray("a=\xc3\xa9\nb=\xe9\n") << QByteArray("a=\xc3\xa9\nb=\xc3\xa9\n") << true;
    QTest::newRow("a value continued on the next line")
        << QByteArray("a=x\\\n\xe9=y\n") << QByteArray("a=x\\\n\xc3\xa9=y\n") << true;
    QTest::newRow("no line end at the end") << QByteArray("a=\xe9") << QByteArray("a=\xc3\xa9") << true;
}

void TestStoredFiles::latin1Lines()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QFETCH(bool, changed);
    bool was = !changed;
    QCOMPARE(latin1IniAsUtf8(in, &was), out);
    QCOMPARE(was, changed);
}

void TestStoredFiles::recodedFileReadsTheSameAndIsKept()
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    Clock::setInstance(&clock);
    const QString path = dir.filePath(QStringLiteral("NtripUserAccounts.ini"));
    const QByteArray latin1("[UA001002]\nname=j\xfcrgen\nnote=\"a, \xe9t\xe9\"\n[Gr\xfcn]\nx=1\n");
    writeFile(path, latin1);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    const QString message = recodeLatin1IniFile(path, QStringLiteral("user accounts file"));
    const QString copy = path + QStringLiteral(".latin1-20240506_070809");
    QVERIFY(message.contains(path));
    QVERIFY(message.contains(copy));
    QCOMPARE(readAll(copy), latin1);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(int(QFile::permissions(copy) & others), 0);
    QCOMPARE(int(QFile::permissions(path) & others), 0);

    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    QCOMPARE(s.value(QStringLiteral("UA001002/name")).toString(), QStringLiteral("j\u00fcrgen"));
    QCOMPARE(s.value(QStringLiteral("UA001002/note")).toString(), QStringLiteral("a, \u00e9t\u00e9"));
    QCOMPARE(s.value(QStringLiteral("Gr\u00fcn/x")).toInt(), 1);
    QCOMPARE(s.status(), QSettings::NoError);

    // A file that is UTF-8 now is left alone.
    QVERIFY(recodeLatin1IniFile(path, QStringLiteral("user accounts file")).isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    Clock::setInstance(nullptr);
}

void TestStoredFiles::cutFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.ini"));
    QVERIFY(!fileEndsCut(path)); // missing
    writeFile(path, QByteArray());
    QVERIFY(!fileEndsCut(path));
    writeFile(path, "[a]\nb=1\n");
    QVERIFY(!fileEndsCut(path));
    writeFile(path, "[a]\nb=1\n[c]\npassword=Y3");
    QVERIFY(fileEndsCut(path));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
