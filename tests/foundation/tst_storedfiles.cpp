// Stored INI text in Latin-1 becomes UTF-8 that the settings reader reads as
// the same characters, with the file as it was kept beside it; a file whose
// last line has no end is told apart, with the key that line sets; values
// are read under the names the settings reader gives their keys.
#include "foundation/clock.h"
#include "foundation/storedfiles.h"

#include "common/testkit.h"
#include <QtTest>

// Checks byte-level recoding in memory, then recoding, cut detection and value lookup on real
// files. Qt Test calls each function once per row of its "_data" partner, so a new case is mostly
// a new row. Tests that need a file write it into their own temporary directory and compare the
// result with what QSettings makes of the same bytes. The clock instance is the one thing shared
// beyond a test, and the test that replaces it puts it back.
class TestStoredFiles : public QObject
{
    Q_OBJECT
private slots:
    void latin1Lines_data();
    void latin1Lines();
    void recodedFileReadsTheSameAndIsKept();
    void cutFiles_data();
    void cutFiles();
    void valuesAsTheReaderNamesTheirKeys_data();
    void valuesAsTheReaderNamesTheirKeys();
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
    // Names and values are recoded differently: QSettings applies its codec to values but not to
    // key or group names, so UTF-8 bytes in a name would read as two characters, while %FC reads
    // as one. The "e" is written \x65 because a C++ hex escape would otherwise swallow it as a
    // further digit.
    QTest::newRow("Latin-1 key and group as escapes")
        << QByteArray("[Gr\xfc\x65n]\nk\xe9y=caf\xe9\n") << QByteArray("[Gr%FC\x65n]\nk%E9y=caf\xc3\xa9\n") << true;
    QTest::newRow("mixed lines: only the Latin-1 one changes")
        << QByteArray("a=\xc3\xa9\nb=\xe9\n") << QByteArray("a=\xc3\xa9\nb=\xc3\xa9\n") << true;
    // The second line looks like a key but continues the value of "a", so its \xe9 must become
    // UTF-8 and not %E9.
    QTest::newRow("a value continued on the next line")
        << QByteArray("a=x\\\n\xe9=y\n") << QByteArray("a=x\\\n\xc3\xa9=y\n") << true;
    QTest::newRow("no line end at the end") << QByteArray("a=\xe9") << QByteArray("a=\xc3\xa9") << true;
}

void TestStoredFiles::latin1Lines()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QFETCH(bool, changed);
    // Starts as the opposite of the expected answer, so the check fails if the function never sets
    // the flag.
    bool was = !changed;
    QCOMPARE(latin1IniAsUtf8(in, &was), out);
    QCOMPARE(was, changed);
}

void TestStoredFiles::recodedFileReadsTheSameAndIsKept()
{
    QTemporaryDir dir;
    // The fixed time makes the copy's name predictable: 2024-05-06 07:08:09 gives the suffix
    // 20240506_070809.
    ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    Clock::setInstance(&clock);
    const QString path = dir.filePath(QStringLiteral("NtripUserAccounts.ini"));
    // The quotes around the note keep its comma from splitting it into a string list.
    const QByteArray latin1("[UA001002]\nname=j\xfcrgen\nnote=\"a, \xe9t\xe9\"\n[Gr\xfcn]\nx=1\n");
    writeFile(path, latin1);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    const QString message = recodeLatin1IniFile(path, QStringLiteral("user accounts file"));
    const QString copy = path + QStringLiteral(".latin1-20240506_070809");
    QVERIFY(message.contains(path));
    QVERIFY(message.contains(copy));
    QCOMPARE(readAll(copy), latin1);
    // The file started as owner-only, so neither the copy nor the rewritten file may give read or
    // write access to group or others.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(int(QFile::permissions(copy) & others), 0);
    QCOMPARE(int(QFile::permissions(path) & others), 0);

    QSettings s(path, QSettings::IniFormat);
    // Must come before the first read: without a codec, Qt 5 takes the bytes as Latin-1, and the
    // recoded \xc3\xbc would come back as two characters.
    s.setIniCodec("UTF-8");
    QCOMPARE(s.value(QStringLiteral("UA001002/name")).toString(), QStringLiteral("j\u00fcrgen"));
    QCOMPARE(s.value(QStringLiteral("UA001002/note")).toString(), QStringLiteral("a, \u00e9t\u00e9"));
    QCOMPARE(s.value(QStringLiteral("Gr\u00fcn/x")).toInt(), 1);
    QCOMPARE(s.status(), QSettings::NoError);

    // A file that is UTF-8 now is left alone.
    QVERIFY(recodeLatin1IniFile(path, QStringLiteral("user accounts file")).isEmpty());
    // Two files are the recoded one and its copy, so the second call made no further copy.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    Clock::setInstance(nullptr);
}

void TestStoredFiles::cutFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("key");
    QTest::newRow("empty") << QByteArray() << false << QString();
    QTest::newRow("whole") << QByteArray("[a]\nb=1\n") << false << QString();
    QTest::newRow("inside a value") << QByteArray("[a]\nb=1\n[c]\npassword=Y3") << true << "c/password";
    // Nothing in the text shows whether more was to follow, so the missing line end alone marks
    // the value as cut.
    QTest::newRow("a value that reads whole") << QByteArray("[Pushed]\npassword=push-pw-t") << true << "Pushed/password";
    QTest::newRow("blanks after the value") << QByteArray("[a]\nb=1  ") << true << "a/b";
    QTest::newRow("open quote") << QByteArray("[a]\nnote=\"x;y") << true << "a/note";
    QTest::newRow("continued line") << QByteArray("[a]\nnote=x\\") << true << "a/note";
    QTest::newRow("outside any group") << QByteArray("k=v") << true << "k";
    // Group and key are joined with a slash even when the group ends in one: "a/" + "/" + "k"
    // gives "a//k".
    QTest::newRow("group line with a stray slash") << QByteArray("[a/]\nk=v") << true << "a//k";
    // Without an "=" the last line sets no key, so the file is cut but the key is empty, as for a
    // group line or a comment.
    QTest::newRow("inside a key") << QByteArray("[a]\nb=1\nlastBa") << true << QString();
    QTest::newRow("a group line") << QByteArray("[a]\nb=1\n[c]") << true << QString();
    QTest::newRow("a comment") << QByteArray("[a]\nb=1\n; note") << true << QString();
    QTest::newRow("CR LF, whole") << QByteArray("[a]\r\nb=1\r\n") << false << QString();
}

// The program ends every line it writes: a last line without its end is
// where a write stopped, and the key it sets may hold a value cut short.
void TestStoredFiles::cutFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, cut);
    QFETCH(QString, key);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.ini"));
    QVERIFY(!fileEndsCut(path)); // missing
    writeFile(path, text);
    QCOMPARE(fileEndsCut(path), cut);
    QCOMPARE(IniFileText::read(path).endsCut, cut);
    QCOMPARE(IniFileText::read(path).cutKey(), key);
    if (!key.isEmpty()) {
        // The reported key has to be one that QSettings lists too, even though its line has no
        // end.
        QSettings read(path, QSettings::IniFormat);
        QVERIFY2(read.allKeys().contains(key), qPrintable(read.allKeys().join(' ')));
    }
}

void TestStoredFiles::valuesAsTheReaderNamesTheirKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    // Holds the keys that allKeys() lists but value() can't fetch, because QSettings drops outer
    // slashes and merges doubled ones in the name it is asked for: "UA000002//name" is looked up
    // as "UA000002/name".
    QTest::addColumn<QVariantMap>("unreachable");
    QTest::newRow("group line ending in a slash")
        << QByteArray("[UA000002/]\nname=ann\npassword=YW5uLXB3\norgKey=UA000002\n")
        << QVariantMap{{"UA000002//name", "ann"}, {"UA000002//password", "YW5uLXB3"}, {"UA000002//orgKey", "UA000002"}};
    QTest::newRow("group line starting with a slash, CR LF")
        << QByteArray("[/UA1]\r\nname=ann\r\n") << QVariantMap{{"/UA1/name", "ann"}};
    // A backslash in a name reads as a slash, and so does %2F. Group "UA1/" and key "/name"
    // therefore join as "UA1///name".
    QTest::newRow("escaped slashes") << QByteArray("[UA1\\]\n\\name=ann\nb\\\\c=d\n[UA%2F]\nk=v\n")
                                     << QVariantMap{{"UA1///name", "ann"}, {"UA1//b//c", "d"}, {"UA//k", "v"}};
    QTest::newRow("key ending in a slash, empty key")
        << QByteArray("[UA1]\nname/=ann\n=x\n") << QVariantMap{{"UA1/name/", "ann"}, {"UA1/", "x"}};
    QTest::newRow("empty group line") << QByteArray("[]\nk=v\n") << QVariantMap{{"/k", "v"}};
    QTest::newRow("values of every form")
        << QByteArray("\xef\xbb\xbf; a comment\n[a/]\nq=\"x;y, z\"\nl=1, 2\nc=one\\\n two\nn=@ByteArray(a\\x62)\n"
                      "u=caf\xc3\xa9\nkey with blanks  =  v  \n")
        << QVariantMap{{"a//q", "x;y, z"}, {"a//l", QStringList{"1", "2"}}, {"a//c", "one two"}, {"a//n", QByteArray("ab")},
                       {"a//u", QStringLiteral("caf\u00e9")}, {"a//key with blanks", "v"}};
    QTest::newRow("a later line wins, its value cut at the end")
        << QByteArray("[a/]\nk=first\n[b]\nx=1\n[a/]\nk=\"se") << QVariantMap{{"a//k", "se"}};
}

// Keys no read of a settings object reaches hold values all the same: they
// are read under the names the settings reader gives them, by that reader.
// Every key it holds reads the same way (the names agree with it).
void TestStoredFiles::valuesAsTheReaderNamesTheirKeys()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariantMap, unreachable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.ini"));
    writeFile(path, text);
    QSettings read(path, QSettings::IniFormat);
    read.setIniCodec("UTF-8");
    const QStringList keys = read.allKeys();
    const QVariantMap values = iniFileValues(path, keys);
    // Map keys are unique and sorted, so this requires one entry for each key listed, and none
    // besides.
    QCOMPARE(values.keys(), QStringList(keys.begin(), keys.end()));
    for (const QString &key : keys) {
        // For these keys value() would look up another name, so the row supplies the expected
        // value.
        if (unreachable.contains(key))
            QCOMPARE(values.value(key), unreachable.value(key));
        else
            QCOMPARE(values.value(key), read.value(key));
    }
    // The loop above visits listed keys only, so a misspelt key in a row would otherwise go
    // unchecked.
    for (const QString &key : unreachable.keys())
        QVERIFY2(keys.contains(key), qPrintable(keys.join(' ')));
    // Nothing is left beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.ini")});
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
