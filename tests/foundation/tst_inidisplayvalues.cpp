// Stored values of display types in the INI stores: a caster without a
// display drops them before a store reads the file (reading one aborts it),
// keeps everything else byte for byte and keeps the file as it was. Values
// written by hand with ";" and without quotes are read whole.
#include "foundation/appsettings.h"
#include "foundation/inidisplayvalues.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestIniDisplayValues : public QObject
{
    Q_OBJECT

private slots:
    void displayValuesAreDropped_data();
    void displayValuesAreDropped();
    void settingsWithADisplayValueOpen();
    void cutValuesAreQuoted_data();
    void cutValuesAreQuoted();
    void handWrittenValuesReadWhole();
};

void TestIniDisplayValues::displayValuesAreDropped_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("pixmap") << QByteArray("a=@Variant(\\0\\0\\0\\x41\\0)\n") << true;
    // Found by fuzzing: "\x" without a digit adds nothing, so the type byte
    // is the "I" of a bitmap.
    QTest::newRow("bitmap after an empty hex escape") << QByteArray("b=@Variant(\\0\\0\\0\\xI\\x99s\\0)\n") << true;
    QTest::newRow("list item") << QByteArray("c=x, @Variant(\\0\\0\\0\\x41)\r\n") << true;
    QTest::newRow("quoted") << QByteArray("c=\"@Variant(\\0\\0\\0\\x41)\"\n") << true;
    QTest::newRow("type named in text") << QByteArray("d=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQPixmap\\0)\n") << true;
    QTest::newRow("map of variants") << QByteArray("e=@Variant(\\0\\0\\0\\b\\0\\0\\0\\0\\x1)\n") << true;
    QTest::newRow("older stream numbering of a display type") << QByteArray("f=@Variant(\\0\\0\\0\\xa2\\0)\n") << true;
    // Found by fuzzing: a list of byte arrays whose count asks for a block
    // too large to allocate.
    QTest::newRow("byte array list with a huge count") << QByteArray("g=@Variant(\\0\\0\\0\\x\\810\\0\\0\\0\\x1)\n") << true;
    QTest::newRow("nested variant") << QByteArray("h=@Variant(\\0\\0\\0\\x8a\\0\\0\\0\\0\\x41)\n") << true;
    // Found by fuzzing: a date value is read as a variant too, here a polygon.
    QTest::newRow("date naming another type") << QByteArray("i=@DateTime(\\0\\0\\0\\@Variant(\\0\\0)\n") << true;
    QTest::newRow("64-bit count") << QByteArray("bytesIn=@Variant(\\0\\0\\0\\x81\\0\\0\\0\\x1*\\x5\\xf2\\0)\n") << false;
    QTest::newRow("date") << QByteArray("lastUse=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a)\n") << false;
    // The program's own value types stay; any other named type goes.
    QTest::newRow("own value type") << QByteArray("0\\serialSettings=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\tKeptType\\0\\0\\0\\0\\0)\n") << false;
    QTest::newRow("other user type") << QByteArray("0\\serialSettings=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\tKeptTypf\\0\\0)\n") << true;
    QTest::newRow("section and text") << QByteArray("[Variant]\nname=@Variant\n") << false;
}

void TestIniDisplayValues::displayValuesAreDropped()
{
    keepStoredValueType("KeptType");
    QFETCH(QByteArray, line);
    QFETCH(bool, dropped);
    const QByteArray before("[UA001001]\nname=alice\n");
    const QByteArray after("password=x\n");
    int removed = -1;
    const QByteArray kept = withoutDisplayValues(before + line + after, &removed);
    QCOMPARE(removed, dropped ? 1 : 0);
    QCOMPARE(kept, dropped ? before + after : before + line + after);
}

void TestIniDisplayValues::settingsWithADisplayValueOpen()
{
    // The test runs without a display application, as a caster on a server.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    const QByteArray text("[Misc]\nkept=1\nicon=@Variant(\\0\\0\\0\\x41\\0)\n");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    AppSettings settings(path, QString());
    QCOMPARE(settings.getMisc(QStringLiteral("kept")).toString(), QStringLiteral("1"));
    QVERIFY(!settings.contains(QStringLiteral("Misc/icon")));
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("veskNTRIP.ini.bad-*")});
    QCOMPARE(copies.size(), 1);
    // The program reports the key and the copy on its console and stderr.
    QVERIFY2(settings.openingError().contains(QStringLiteral("(Misc/icon)"))
                 && settings.openingError().contains(dir.filePath(copies.first())),
             qPrintable(settings.openingError()));
    QFile copy(dir.filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), text);
}

void TestIniDisplayValues::cutValuesAreQuoted_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("caster table line") << QByteArray("0\\casterEntry=STR;NGA;x, y;1\r\n")
                                       << QByteArray("0\\casterEntry=\"STR;NGA;x, y;1\"\r\n");
    QTest::newRow("port parameters, spaces around")
        << QByteArray("UART/dev%2FttyS0 = 9600;8;None;1;None;False;500 \n")
        << QByteArray("UART/dev%2FttyS0 = \"9600;8;None;1;None;False;500\"\n");
    QTest::newRow("quoted") << QByteArray("a=\"x;y\"\n") << QByteArray("a=\"x;y\"\n");
    QTest::newRow("list") << QByteArray("b=x, y\n") << QByteArray("b=x, y\n");
    QTest::newRow("stored value") << QByteArray("c=@ByteArray(x;y)\n") << QByteArray("c=@ByteArray(x;y)\n");
    QTest::newRow("comment") << QByteArray("; d=x;y\n") << QByteArray("; d=x;y\n");
}

void TestIniDisplayValues::cutValuesAreQuoted()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    const QByteArray before("[G]\nname=alice\n");
    const QByteArray after("[H]\nk=1");
    int quoted = -1;
    QStringList keys;
    QCOMPARE(withQuotedCutValues(before + line + after, &quoted, &keys), before + expected + after);
    QCOMPARE(quoted, line == expected ? 0 : 1);
    QCOMPARE(keys.size(), quoted);
}

void TestIniDisplayValues::handWrittenValuesReadWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[UART]\ndev%2FttyS0=9600;8;None;1;RTS/CTS;False;500\nlist=a, b, c\n");
    }
    const QString stored = QStringLiteral("9600;8;None;1;RTS/CTS;False;500");
    {
        AppSettings settings(path, QString());
        QCOMPARE(settings.getGroupValue(QStringLiteral("UART"), QStringLiteral("dev/ttyS0")).toString(), stored);
        // A list the program wrote stays a list.
        QCOMPARE(settings.getGroupValue(QStringLiteral("UART"), QStringLiteral("list")).toStringList(),
                 QStringList({"a", "b", "c"}));
    }
    // The file now holds the value as the program writes it.
    QSettings again(path, QSettings::IniFormat);
    QCOMPARE(again.value(QStringLiteral("UART/dev/ttyS0")).toString(), stored);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestIniDisplayValues)
#include "tst_inidisplayvalues.moc"
