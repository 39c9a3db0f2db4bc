// Paths, file writing, folder sums, waits, padded IPv4 texts, socket error
// texts, recipient texts and remote error blocks.
#include "foundation/appsettings.h"
#include "foundation/eventloopwaits.h"
#include "foundation/filewriting.h"
#include "foundation/foldercontents.h"
#include "foundation/iptextpadding.h"
#include "foundation/pathnames.h"
#include "foundation/recipientaddress.h"
#include "foundation/remoteerrorblock.h"
#include "foundation/settingssync.h"
#include "foundation/socketerrortext.h"

#include "common/blockedcopies.h"
#include "common/testkit.h"
#include "foundation/clock.h"

#include <QDir>
#include <QSettings>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

void writeBytes(const QString &path, int size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void writeTextFileWritesUtf8AndReplaces();
    void writeTextFileFailures();
    void cutWritesLeaveTheOldFile();
    void damagedTimeZoneIsWrittenBack();
    void keysNoReadReachesAreReadOnceTheFileIsKept_data();
    void keysNoReadReachesAreReadOnceTheFileIsKept();
    void settingsFileCountsEveryKey_data();
    void settingsFileCountsEveryKey();
    void folderCountsSkipHiddenSpecialAndSymlinkedFolders();
    void waitsKeepEventsRunning();
    void padIpText_data();
    void padIpText();
    void padIpPortText();
    void socketErrorText_data();
    void socketErrorText();
    void splitNameAndAddress_data();
    void splitNameAndAddress();
    void errorBlockAcrossReads();
};

void TestFileUtils::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QString>("dir");
    QTest::newRow("windows") << "C:\\logs\\a.txt" << "/a.txt" << "a.txt" << "C:\\logs\\a.txt";
    QTest::newRow("bare") << "a.txt" << "a.txt" << "a.txt" << "a.txt";
    QTest::newRow("relative") << "logs/a.txt" << "/a.txt" << "a.txt" << "logs";
    QTest::newRow("trailing slash") << "logs/sub/" << "/" << "sub" << "logs/sub";
    QTest::newRow("absolute") << "/var/log/x" << "/x" << "x" << "/var/log";
}

void TestFileUtils::paths()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, leaf);
    QFETCH(QString, dir);
    QCOMPARE(fileNameOfPath(path), fileName);
    QCOMPARE(pathLeafName(path), leaf);
    QCOMPARE(dirOfPath(path), dir);
}

void TestFileUtils::writeTextFileWritesUtf8AndReplaces()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("out.txt"));
    QCOMPARE(writeTextFile(path, QStringLiteral("a much longer first content")), qint64(27));

    const QString text = QStringLiteral("J\u00f6rg \u20ac");
    QCOMPARE(writeTextFile(path, text), qint64(text.toUtf8().size()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text.toUtf8());
}

void TestFileUtils::writeTextFileFailures()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("out.txt"));
    QCOMPARE(writeTextFile(path, nullptr), qint64(-1));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(writeTextFile(tmp.filePath(QStringLiteral("missing/out.txt")), QStringLiteral("x")), qint64(-1));
    // A folder in the way cannot be replaced by a file.
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("taken")));
    QCOMPARE(writeTextFile(tmp.filePath(QStringLiteral("taken")), QStringLiteral("x")), qint64(-1));
}

// A write that fails part-way, as on a full disk, must never put a cut file
// in place of the old one, whether it goes through writeTextFile or a
// checked QSettings sync.
void TestFileUtils::cutWritesLeaveTheOldFile()
{
    QTemporaryDir tmp;
    const QString text = tmp.filePath(QStringLiteral("out.txt"));
    QCOMPARE(writeTextFile(text, QStringLiteral("old")), qint64(3));

    const QString ini = tmp.filePath(QStringLiteral("store.ini"));
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("a/first"), QStringLiteral("kept"));
    QVERIFY(syncSettingsChecked(&settings));
    const QByteArray before = readAll(ini);
    for (int i = 0; i < 200; ++i)
        settings.setValue(QStringLiteral("b/key%1").arg(i), QStringLiteral("a value long enough to need room %1").arg(i));
    {
        // Room for QSettings' lock file, not for the new content.
        FileSizeCap cap(1024);
        QCOMPARE(writeTextFile(text, QString(4000, QLatin1Char('x'))), qint64(-1));
        QVERIFY(!syncSettingsChecked(&settings));
    }
    QCOMPARE(readAll(text), QByteArray("old"));
    QCOMPARE(readAll(ini), before);
    QVERIFY(!QFile::exists(ini + QStringLiteral(".prev")));

    // The values are still held, for the caller to write again.
    QCOMPARE(settings.allKeys().size(), 201);
    QCOMPARE(settings.value(QStringLiteral("b/key199")).toString(), QStringLiteral("a value long enough to need room 199"));

    // A cut first write, with no old file, leaves no file to read at start.
    const QString fresh = tmp.filePath(QStringLiteral("fresh.ini"));
    QSettings first(fresh, QSettings::IniFormat);
    for (int i = 0; i < 200; ++i)
        first.setValue(QStringLiteral("k%1").arg(i), QStringLiteral("a value long enough to need room %1").arg(i));
    {
        FileSizeCap cap(1024);
        QVERIFY(!syncSettingsChecked(&first));
    }
    QVERIFY(!QFile::exists(fresh));
}

// A stored date and time whose time zone is damaged (as a fuzzed accounts
// file had it) crashed Qt when the file was written back; it is written
// with its date and time in UTC, and the other values are untouched.
void TestFileUtils::damagedTimeZoneIsWrittenBack()
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("accounts.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The value's stream as the fuzzer left it, raw bytes among the escapes.
        f.write("[UA]\nname=alice\nlastUse=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0");
        f.write(QByteArray("\0\0\0\0\0\xfd*\x01\0\xe0", 10));
        f.write("\\0)\n");
    }
    QSettings settings(ini, QSettings::IniFormat);
    settings.setIniCodec("UTF-8"); // as the stores read their files
    const QDateTime damaged = settings.value(QStringLiteral("UA/lastUse")).toDateTime();
    QCOMPARE(damaged.timeSpec(), Qt::TimeZone);
    QVERIFY(!damaged.timeZone().isValid());
    // The same damage inside a list and a map.
    settings.setValue(QStringLiteral("UA/times"), QVariantList {QVariant(42), QVariant(damaged)});
    settings.setValue(QStringLiteral("UA/byName"), QVariantMap {{QStringLiteral("t"), QVariant(damaged)}});
    settings.setValue(QStringLiteral("UA/name"), QStringLiteral("alice2"));
    QVERIFY(syncSettingsChecked(&settings));

    QSettings reread(ini, QSettings::IniFormat);
    reread.setIniCodec("UTF-8");
    const QDateTime mended = reread.value(QStringLiteral("UA/lastUse")).toDateTime();
    QCOMPARE(mended.timeSpec(), Qt::UTC);
    QCOMPARE(mended.date(), damaged.date());
    QCOMPARE(mended.time(), damaged.time());
    QCOMPARE(reread.value(QStringLiteral("UA/times")).toList().at(1).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(reread.value(QStringLiteral("UA/times")).toList().at(0).toInt(), 42);
    QCOMPARE(reread.value(QStringLiteral("UA/byName")).toMap().value(QStringLiteral("t")).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(reread.value(QStringLiteral("UA/name")).toString(), QStringLiteral("alice2"));
}

namespace {
// A stored time naming a zone that does not exist, each byte of its stream
// escaped as the file would hold it.
QByteArray damagedTimeText()
{
    QByteArray stream;
    {
        QDataStream out(&stream, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << quint32(QMetaType::QDateTime) << qint8(0) << qint64(2459000) << quint32(1000)
            << qint8(Qt::TimeZone) << QStringLiteral("Nowhere/Atall");
    }
    QByteArray text("@DateTime(");
    for (const char c : stream)
        text += "\\x" + QByteArray::number(uchar(c), 16);
    return text + ')';
}
} // namespace

// Keys of a damaged file that are not in the form a read looks for ("[a]"
// then "=x" is the key "a/") are written back by every sync; one holding a
// damaged time crashed it. Once the file is kept in a copy, each is read
// under the name a read reaches for it, unless that name is taken (then it
// means nothing and is left out), and what can be read is kept; without
// that copy nothing is written over the file.
void TestFileUtils::keysNoReadReachesAreReadOnceTheFileIsKept_data()
{
    QTest::addColumn<QByteArray>("damage");
    // The key the stray one is read as; empty when it means nothing.
    QTest::addColumn<QString>("readAs");
    QTest::addColumn<bool>("viaAppSettings");
    QTest::addColumn<bool>("copyBlocked");
    const QByteArray bad = damagedTimeText();
    const struct { const char *name; QByteArray damage; const char *readAs; } rows[] = {
        {"empty key", "[UA]\n=" + bad + "\n", ""},
        {"key of a slash", "[UA]\n/=" + bad + "\n", ""},
        {"escaped slash in a key", "[UA]\nb\\\\k=" + bad + "\n", "UA/b/k"},
        {"empty section", "[]\nk=" + bad + "\n", "k"},
        {"section ending in a slash, its key taken", "[UA/]\nname=" + bad + "\n", ""},
        {"in a list", "[UA]\n=1, " + bad + "\n", ""},
        {"account group line with a stray slash", "[UA000002/]\nname=ann\npassword=YW5u\norgKey=UA000002\n",
         "UA000002/name"},
    };
    for (const auto &row : rows) {
        for (const bool app : {false, true}) {
            for (const bool blocked : {false, true})
                QTest::newRow(QByteArray(row.name) + (app ? " (program settings)" : "") + (blocked ? ", no copy" : ""))
                    << row.damage << QString::fromLatin1(row.readAs) << app << blocked;
        }
    }
}

void TestFileUtils::keysNoReadReachesAreReadOnceTheFileIsKept()
{
    QFETCH(QByteArray, damage);
    QFETCH(QString, readAs);
    QFETCH(bool, viaAppSettings);
    QFETCH(bool, copyBlocked);
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("damaged.ini"));
    const QByteArray original = "[UA]\nname=alice\nlastUse=" + damagedTimeText() + "\n" + damage + "[Z]\nk=2\n";
    writeFile(ini, original);
    ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
    Clock::setInstance(&clock);
    const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
    BlockedCopies blocked(ini, copyBlocked ? QStringList{QStringLiteral("damaged")} : QStringList());
    QCOMPARE(blocked.count(), copyBlocked ? 1 : 0);
    const auto copies = [&] { return QDir(tmp.path()).entryList({QStringLiteral("damaged.ini.damaged-*")}, QDir::Files); };
    if (viaAppSettings) {
        // The program's own settings write themselves from the event loop.
        AppSettings settings(ini, QString());
        settings.setValue(QStringLiteral("Z/k"), 3);
        QCoreApplication::sendPostedEvents();
        settings.sync();
        if (copyBlocked) {
            QVERIFY2(settings.openingError().contains(QStringLiteral("so it is left as it is")),
                     qPrintable(settings.openingError()));
            QCOMPARE(readAll(ini), original);
            QVERIFY(!settings.writeError().isEmpty());
            blocked.release();
            settings.sync();
            QVERIFY(settings.writeError().isEmpty());
        } else {
            QCOMPARE(copies().size(), 1);
            QVERIFY2(settings.openingError().contains(copies().first()), qPrintable(settings.openingError()));
        }
        QCOMPARE(settings.status(), QSettings::NoError);
    } else {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("Z/k"), 3);
        if (copyBlocked) {
            QVERIFY(!syncSettingsChecked(&settings));
            QVERIFY(!syncSettings(&settings));
            QCOMPARE(readAll(ini), original);
            blocked.release();
        }
        QVERIFY(syncSettingsChecked(&settings));
    }
    QCOMPARE(copies().size(), 1);
    QCOMPARE(readAll(tmp.filePath(copies().first())), original);
    QSettings reread(ini, QSettings::IniFormat);
    reread.setIniCodec("UTF-8");
    QCOMPARE(reread.value(QStringLiteral("UA/name")).toString(), QStringLiteral("alice"));
    QCOMPARE(reread.value(QStringLiteral("UA/lastUse")).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(reread.value(QStringLiteral("Z/k")).toInt(), 3);
    for (const QString &key : reread.allKeys())
        QVERIFY2(isReachableSettingsKey(key), qPrintable(key));
    if (!readAs.isEmpty())
        QVERIFY2(reread.contains(readAs), qPrintable(reread.allKeys().join(QLatin1Char(' '))));
    // The name the stray key would take is the file's own: it keeps its value.
    QCOMPARE(reread.value(QStringLiteral("UA/name")).toString(), QStringLiteral("alice"));
    reread.beginGroup(QStringLiteral("UA"));
    QStringList uaKeys{QStringLiteral("lastUse"), QStringLiteral("name")};
    if (readAs.startsWith(QLatin1String("UA/")))
        uaKeys.prepend(readAs.mid(3));
    QCOMPARE(reread.allKeys(), uaKeys);
    reread.endGroup();
}

void TestFileUtils::settingsFileCountsEveryKey_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(QStringLiteral("plain"));
    QTest::newRow("empty") << QVariant(QString());
    QTest::newRow("line breaks") << QVariant(QStringLiteral("one\ntwo\r\nthree\n"));
    QTest::newRow("equals and brackets") << QVariant(QStringLiteral("[a]=b; c=d"));
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y, z")});
    QTest::newRow("bytes") << QVariant(QByteArray("\0\n\xff[", 4));
    QTest::newRow("unicode") << QVariant(QStringLiteral("J\u00f6rg \u20ac"));
    QTest::newRow("number") << QVariant(42);
}

// QSettings writes each key on one line, whatever the value: the count of a
// whole file matches, and a file that lost its last bytes does not.
void TestFileUtils::settingsFileCountsEveryKey()
{
    QFETCH(QVariant, value);
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("s.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("top"), value);
        s.setValue(QStringLiteral("Group/key with space"), value);
        s.setValue(QStringLiteral("Group/Sub/deep"), value);
        s.setValue(QStringLiteral("Other/last"), value);
        s.sync();
        QCOMPARE(s.allKeys().size(), 4);
    }
    QVERIFY(settingsFileComplete(ini, 4));
    QVERIFY(!settingsFileComplete(ini, 5));
    const QByteArray whole = readAll(ini);
    writeFile(ini, whole.left(whole.size() - 2));
    QVERIFY(!settingsFileComplete(ini, 4));
    QVERIFY(settingsFileComplete(tmp.filePath(QStringLiteral("missing.ini")), 0));
}

void TestFileUtils::folderCountsSkipHiddenSpecialAndSymlinkedFolders()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    writeBytes(root.filePath(QStringLiteral("a.bin")), 100);
    writeBytes(root.filePath(QStringLiteral("b.bin")), 20);
    writeBytes(root.filePath(QStringLiteral(".hidden")), 1000);
    QVERIFY(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
    QVERIFY(root.mkpath(QStringLiteral("sub/deeper")));
    writeBytes(root.filePath(QStringLiteral("sub/c.bin")), 3);
    writeBytes(root.filePath(QStringLiteral("sub/deeper/d.bin")), 4);
    QVERIFY(root.mkdir(QStringLiteral(".cache")));
    writeBytes(root.filePath(QStringLiteral(".cache/e.bin")), 5000);
    // A link back up the tree would never end if followed.
    QVERIFY(QFile::link(tmp.path(), root.filePath(QStringLiteral("sub/loop"))));

    QCOMPARE(countDirEntries(tmp.path()), 3); // a.bin, b.bin, sub
    QCOMPARE(countDirEntries(root.filePath(QStringLiteral("nothing"))), 0);

    int files = 0;
    QCOMPARE(folderSize(tmp.path(), &files, false), qint64(120));
    QCOMPARE(files, 2);
    files = 10; // the count is added to, not reset
    QCOMPARE(folderSize(tmp.path(), &files, true), qint64(127));
    QCOMPARE(files, 14);
    QCOMPARE(folderSize(tmp.path(), nullptr, true), qint64(127));
    QCOMPARE(folderSize(root.filePath(QStringLiteral("nothing")), &files, true), qint64(0));
    QCOMPARE(files, 14);
}

void TestFileUtils::waitsKeepEventsRunning()
{
    QElapsedTimer elapsed;
    elapsed.start();
    waitSeconds(0);
    waitMilliseconds(-5, 10);
    QVERIFY(elapsed.elapsed() < 50);

    int fired = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&fired] { ++fired; });
    ticker.start(10);
    elapsed.restart();
    waitMilliseconds(120, 30);
    QVERIFY(elapsed.elapsed() >= 120);
    QVERIFY2(fired >= 3, qPrintable(QString::number(fired)));
}

void TestFileUtils::padIpText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("padded");
    QTest::newRow("plain") << "1.2.3.4" << false << "001.002.003.004";
    QTest::newRow("trimmed") << "  10.20.30.40 " << false << "010.020.030.040";
    QTest::newRow("full") << "192.168.100.200" << false << "192.168.100.200";
    QTest::newRow("already padded") << "000.000.000.000" << false << "000.000.000.000";
    QTest::newRow("wildcard") << "192.168.1.*" << false << "192.168.001.*";
    QTest::newRow("port kept") << "10.0.0.1:2101" << false << "010.000.000.1:2101";
    QTest::newRow("host") << " caster.example.org " << false << "caster.example.org";
    QTest::newRow("empty") << "   " << false << "";
    QTest::newRow("two dots") << "1.2.3" << false << "1.2.3";
    QTest::newRow("two dots forced") << "1.2.3" << true << "1.2.3";
    QTest::newRow("dots close") << "1..2.3" << false << "1..2.3";
    QTest::newRow("dots close forced") << "1..2.3" << true << "001.000.002.003";
}

void TestFileUtils::padIpText()
{
    QFETCH(QString, text);
    QFETCH(bool, force);
    QFETCH(QString, padded);
    QCOMPARE(::padIpText(text, force), padded);
    if (!force && !text.contains(QLatin1Char(':')))
        QCOMPARE(::padIpPortText(text), text); // no port: unchanged
}

void TestFileUtils::padIpPortText()
{
    QCOMPARE(::padIpPortText(QStringLiteral("10.0.0.1:2101")), QStringLiteral("010.000.000.001:2101"));
    QCOMPARE(::padIpPortText(QStringLiteral("host:2101")), QStringLiteral("host:2101"));
    QCOMPARE(::padIpPortText(QStringLiteral("caster.example.org:443")), QStringLiteral("caster.example.org:443"));
}

void TestFileUtils::socketErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << 0 << false << "0, The connection was refused by the peer (or timed out).";
    QTest::newRow("closed secure") << 1 << true
                                   << "1, The remote host closed the connection. Wanted a secure connection but was denied.";
    QTest::newRow("closed") << 1 << false
                            << "1, The remote host closed the connection. Note that the client socket (i.e., this "
                               "socket) will be closed after the remote close notification has been sent.";
    QTest::newRow("handshake") << 13 << false << "13, The TLS/SSL handshake failed, so the connection was closed.";
    QTest::newRow("temporary") << 22 << true
                               << "22, A temporary error occurred (e.g., operation would block and socket is non-blocking).";
    QTest::newRow("unidentified") << -1 << false << "-1, An unidentified error occurred.";
    QTest::newRow("unknown") << 23 << false << "23, The Error type is unknown";
}

void TestFileUtils::socketErrorText()
{
    QFETCH(int, code);
    QFETCH(bool, secure);
    QFETCH(QString, text);
    QCOMPARE(::socketErrorText(code, secure), text);
}

void TestFileUtils::splitNameAndAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("name and address") << "  Jane   Q  Doe <jane@example.org> " << true << "jane@example.org" << "Jane Q Doe";
    QTest::newRow("address only") << "<ops@example.org>" << true << "ops@example.org" << "(kept)";
    QTest::newRow("empty") << "   " << false << "(kept)" << "(kept)";
}

void TestFileUtils::splitNameAndAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString address = QStringLiteral("(kept)");
    QString name = QStringLiteral("(kept)");
    QCOMPARE(::splitNameAndAddress(text, &address, &name), ok);
    QTEST(address, "address");
    QTEST(name, "name");
    QVERIFY(!::splitNameAndAddress(text, nullptr, &name));
}

void TestFileUtils::errorBlockAcrossReads()
{
    bool inBlock = false;
    QCOMPARE(errorBlockText(QByteArray("ICY 200 OK\r\n"), &inBlock), QString());
    QVERIFY(!inBlock);
    QCOMPARE(errorBlockText(QByteArray("head VESK::ERROR Bad"), &inBlock), QStringLiteral(" Bad"));
    QVERIFY(inBlock);
    QCOMPARE(errorBlockText(QByteArray(" mount point"), &inBlock), QStringLiteral(" mount point"));
    QVERIFY(inBlock);
    QCOMPARE(errorBlockText(QByteArray("VESK::END\r\n"), &inBlock), QString());
    QVERIFY(!inBlock);

    // One read holding the whole block; bytes after a zero byte are ignored.
    QCOMPARE(errorBlockText(QByteArray("xVESK::ERRORno seat VESK::END tail\0VESK::ERROR", 46), &inBlock),
             QStringLiteral("no seat "));
    QVERIFY(!inBlock);
    // An end marker left before the start does not close the new block.
    QCOMPARE(errorBlockText(QByteArray("VESK::END VESK::ERROR late"), &inBlock), QStringLiteral(" late"));
    QVERIFY(inBlock);
    QCOMPARE(errorBlockText(QByteArray("VESK::ERROR x"), nullptr), QString());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
