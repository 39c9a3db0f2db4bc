// The shell's settings: data folder rules, listener settings, first-run
// seeding, the keys the shell writes and a save that cannot reach the disk.
#include "services/casterlistensettings.h"
#include "services/shellsettings.h"
#include "foundation/datafolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

// The tests put keys into an ini file in a temporary folder, or pass literal inputs, then run the
// settings code and compare the result with fixed values. A function ending in _data fills a
// table, and Qt Test runs the function of the same name without that ending once per row. The
// round trips save through one QSettings object, let it go out of scope so that the file is
// written, and load through a second one. The data folder test also changes the current folder of
// the whole process.
class TestShellSettings : public QObject
{
    Q_OBJECT
private slots:
    void dataFolderArguments_data();
    void dataFolderArguments();
    void dataFolderIsMadeAbsoluteAndEntered();
    void dataFilePath_data();
    void dataFilePath();
    void listenerDefaults();
    void listenerLoadRules();
    void listenerRoundTrip();
    void passphraseKeys_data();
    void passphraseKeys();
    void secureListenerMissingFiles();
    void seedingKeepsProvisionedKeys();
    void shellKeysRoundTrip();
    void blockedSaveIsReported();
};

void TestShellSettings::dataFolderArguments_data()
{
    // The column types and names must match the QFETCH calls in dataFolderArguments, because Qt
    // Test looks them up at run time.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{QStringLiteral("veskNTRIP")} << QString();
    QTest::newRow("separate") << QStringList{QStringLiteral("veskNTRIP"), QStringLiteral("--data-dir"), QStringLiteral("/srv/v")}
                              << QStringLiteral("/srv/v");
    // A relative value comes back exactly as typed; turning it into an absolute path is the work
    // of DataFolder::establish.
    QTest::newRow("joined") << QStringList{QStringLiteral("veskNTRIP"), QStringLiteral("--data-dir=rel/v")}
                            << QStringLiteral("rel/v");
    // The option as the last argument, with nothing after it, gives the same empty result as no
    // option at all.
    QTest::newRow("missing value") << QStringList{QStringLiteral("veskNTRIP"), QStringLiteral("--data-dir")} << QString();
}

void TestShellSettings::dataFolderArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(DataFolder::fromArguments(args), expected);
}

void TestShellSettings::dataFolderIsMadeAbsoluteAndEntered()
{
    QTemporaryDir tmp;
    // The current folder belongs to the whole process and establish moves it, so it is kept here
    // and put back at the end.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    QVERIFY(DataFolder::establish(QStringLiteral("a/b")));
    // The expected path is built from the temporary folder, not from the current one: establish
    // has already entered a/b, so resolving "a/b" against the current folder would give a/b/a/b.
    const QString abs = QDir(tmp.path()).absoluteFilePath(QStringLiteral("a/b"));
    // path() ends in a slash while QDir::currentPath() does not, so callers can append a file name
    // to path() directly.
    QCOMPARE(DataFolder::path(), abs + QLatin1Char('/'));
    QCOMPARE(QDir::currentPath(), abs);
    QCOMPARE(DataFolder::settingsFile(), abs + QStringLiteral("/veskNTRIP.ini"));
    // A file where the folder should be cannot be used.
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    // "file" is a regular file, so no folder can be made beneath it, whatever rights the process
    // has. The call must return false and also fill the error text.
    QVERIFY(!DataFolder::establish(tmp.filePath(QStringLiteral("file/sub")), &error));
    QVERIFY(!error.isEmpty());
    QDir::setCurrent(saved);
}

void TestShellSettings::dataFilePath_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QString() << QStringLiteral("/srv/vesk/data/");
    // A setting of spaces counts as not set and gives the default "data/" folder, not a folder
    // named with spaces.
    QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("/srv/vesk/data/");
    QTest::newRow("relative") << QStringLiteral("logs") << QStringLiteral("/srv/vesk/logs/");
    QTest::newRow("relative nested") << QStringLiteral("a/b/") << QStringLiteral("/srv/vesk/a/b/");
    QTest::newRow("absolute without slash") << QStringLiteral("/var/vesk") << QStringLiteral("/var/vesk/");
    QTest::newRow("absolute with slash") << QStringLiteral("/var/vesk/") << QStringLiteral("/var/vesk/");
    // The root already ends in its slash; adding another without looking would give "//".
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
}

void TestShellSettings::dataFilePath()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    QCOMPARE(ShellSettings::dataFilePath(QStringLiteral("/srv/vesk/"), setting), expected);
    // The base folder may come with or without its slash: "/srv/vesk" and "logs" must still give
    // "/srv/vesk/logs/", not "/srv/vesklogs/".
    QCOMPARE(ShellSettings::dataFilePath(QStringLiteral("/srv/vesk"), setting), expected);
    // Adding the slash twice must change nothing, so a path that is already complete can go
    // through again.
    QCOMPARE(ShellSettings::withTrailingSlash(expected), expected);
}

void TestShellSettings::listenerDefaults()
{
    QTemporaryDir dir;
    // Nothing is written to this store, so each value checked below is a default.
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    CasterListenSettings::Listeners l;
    QStringList errors;
    CasterListenSettings::load(&s, l, QStringLiteral("/d/certs/"), &errors);
    QVERIFY(errors.isEmpty());
    QCOMPARE(l[0].name, QStringLiteral("Prime"));
    QCOMPARE(l[0].localIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(l[0].localPort, QStringLiteral("2101"));
    QCOMPARE(l[0].publicIP, QStringLiteral("127.0.0.1"));
    QCOMPARE(l[0].publicPort, QStringLiteral("2101"));
    QVERIFY(l[0].autoStart); // Misc/autoStartCaster defaults to true
    // The folder passed to load becomes the front part of the default certificate and key paths.
    QCOMPARE(l[0].certPath, QStringLiteral("/d/certs/sslserver_VESK_Demo.pem"));
    QCOMPARE(l[0].keyPath, QStringLiteral("/d/certs/sslserver_VESK_Demo.key"));
    // Numbering from the second listener on: n = 1 gives "Caster-2" and port 2102, n = 7 gives
    // "Caster-8" and port 2108. Unlike listener 0, these have no local address and do not start by
    // themselves.
    for (int n = 1; n < 8; ++n) {
        QCOMPARE(l[size_t(n)].name, QStringLiteral("Caster-%1").arg(n + 1));
        QCOMPARE(l[size_t(n)].localPort, QString::number(2101 + n));
        QCOMPARE(l[size_t(n)].publicPort, QString::number(2101 + n));
        QVERIFY(l[size_t(n)].localIP.isEmpty());
        QVERIFY(!l[size_t(n)].secure);
        QVERIFY(!l[size_t(n)].autoStart);
    }
}

// Listener 0 keeps its keys directly in the group, the others in a numbered subgroup. The same odd
// values, an empty name and a map mode of -1, are given to listeners 0 and 3: listener 0 replaces
// them with "Prime" and 0, listener 3 keeps them.
void TestShellSettings::listenerLoadRules()
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Caster-Client"));
    s.setValue(QStringLiteral("IP"), QStringLiteral(" 10.0.0.5 "));
    // Leading zeros are dropped from each part of the address and the parts stay decimal: 001.010
    // becomes 1.10, not 1.8 as an octal reading would give.
    s.setValue(QStringLiteral("PublicIP"), QStringLiteral("192.168.001.010"));
    // An empty public port follows the local port set below, 2300, and not the general default of
    // 2101.
    s.setValue(QStringLiteral("PublicPort"), QString());
    s.setValue(QStringLiteral("Port"), QStringLiteral("2300"));
    s.setValue(QStringLiteral("Nickname"), QString());
    s.setValue(QStringLiteral("TheIPmapMode"), -1);
    s.setValue(QStringLiteral("3/Nickname"), QString());
    s.setValue(QStringLiteral("3/TheIPmapMode"), -1);
    // The group must be closed before load runs, since an open group is put in front of every key
    // that is read or written.
    s.endGroup();
    s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
    CasterListenSettings::Listeners l;
    QStringList errors;
    CasterListenSettings::load(&s, l, QStringLiteral("/c/"), &errors);
    QCOMPARE(l[0].localIP, QStringLiteral("10.0.0.5"));
    QCOMPARE(l[0].publicIP, QStringLiteral("192.168.1.10"));
    QCOMPARE(l[0].publicPort, QStringLiteral("2300"));
    QCOMPARE(l[0].name, QStringLiteral("Prime"));
    QCOMPARE(l[0].ipMapMode, 0);
    QVERIFY(!l[0].autoStart);
    QCOMPARE(l[3].name, QString());
    QCOMPARE(l[3].ipMapMode, -1);

    s.remove(QStringLiteral("Caster-Client/PublicIP"));
    CasterListenSettings::load(&s, l, QStringLiteral("/c/"), &errors);
    QCOMPARE(l[0].publicIP, QStringLiteral("10.0.0.5"));
}

void TestShellSettings::listenerRoundTrip()
{
    CasterListenSettings::Listeners in;
    // Texts and ports differ for each listener, so a value saved under the wrong index shows up as
    // a mismatch.
    for (int n = 0; n < 8; ++n) {
        ListenerSettings &l = in[size_t(n)];
        l.localIP = QStringLiteral("10.1.%1.1").arg(n);
        l.localPort = QString::number(3000 + n);
        l.publicIP = QStringLiteral("203.0.113.%1").arg(n + 1);
        l.publicPort = QString::number(4000 + n);
        l.publicDNS = QStringLiteral("c%1.example.org").arg(n);
        l.name = QStringLiteral("Name %1").arg(n);
        l.useIPmapping = n % 2;
        l.ipMapMode = n % 3;
        // These certificate files do not exist. A secure listener would make load report them and
        // could switch auto-start off, as secureListenerMissingFiles shows, and the comparison
        // would fail.
        l.secure = false;
        l.autoStart = n % 2 == 0;
        l.certPath = QStringLiteral("/certs/%1.pem").arg(n);
        l.keyPath = QStringLiteral("/certs/%1.key").arg(n);
        // The bytes 0x01 and 0xff are not plain text, so this shows that the passphrase survives
        // the ini file as raw bytes. The number is appended separately because a digit directly
        // after \xff in the literal would be read as part of the escape.
        l.keyPassphrase = QByteArray("pass\x01\xff") + QByteArray::number(n);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.ini"));
    {
        // The inner block destroys this object, which writes its changes to the file before the
        // next one reads it.
        QSettings s(file, QSettings::IniFormat);
        CasterListenSettings::save(&s, in);
    }
    QSettings s(file, QSettings::IniFormat);
    CasterListenSettings::Listeners out;
    QStringList errors;
    // The folder "/x/" differs from the saved "/certs/" paths, so a path that fell back to its
    // default would be noticed.
    CasterListenSettings::load(&s, out, QStringLiteral("/x/"), &errors);
    QVERIFY(errors.isEmpty());
    for (int n = 0; n < 8; ++n)
        QVERIFY2(out[size_t(n)] == in[size_t(n)], qPrintable(QStringLiteral("listener %1").arg(n)));
    // Listener 0 also has its auto-start stored under this separate key; it is true here because 0
    // % 2 == 0.
    QCOMPARE(s.value(QStringLiteral("Misc/autoStartCaster")).toBool(), true);
}

void TestShellSettings::passphraseKeys_data()
{
    QTest::addColumn<QString>("newer");
    // An empty string cannot tell a missing key from one that is present but empty, so this flag
    // decides whether the newer key is written at all.
    QTest::addColumn<bool>("hasNewer");
    QTest::addColumn<QString>("older");
    QTest::addColumn<QByteArray>("expected");
    const QString a = QString::fromLatin1(QByteArray("alpha").toBase64());
    const QString b = QString::fromLatin1(QByteArray("beta").toBase64());
    QTest::newRow("newer only") << a << true << QString() << QByteArray("alpha");
    QTest::newRow("both: newer wins") << a << true << b << QByteArray("alpha");
    // A newer key that is present but empty still wins; otherwise a passphrase the user had
    // cleared would return from the older key.
    QTest::newRow("newer empty: stays empty") << QString() << true << b << QByteArray();
    QTest::newRow("older only") << QString() << false << b << QByteArray("beta");
}

void TestShellSettings::passphraseKeys()
{
    QFETCH(QString, newer);
    QFETCH(bool, hasNewer);
    QFETCH(QString, older);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    if (hasNewer)
        s.setValue(QStringLiteral("Caster-Client/0/KeyPwB64"), newer);
    if (!older.isEmpty())
        s.setValue(QStringLiteral("Caster-Client/0/keyFilePw"), older);
    CasterListenSettings::Listeners l;
    QStringList errors;
    CasterListenSettings::load(&s, l, QStringLiteral("/c/"), &errors);
    QCOMPARE(l[0].keyPassphrase, expected);
}

// Two listeners are made secure while the certs folder does not exist, so both their files are
// missing. Two listeners with two files and two messages each make the eight messages expected
// below.
void TestShellSettings::secureListenerMissingFiles()
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Caster-Client/2/UseSecure"), true);
    s.setValue(QStringLiteral("Caster-Client/2/AutoStart"), true);
    // An empty key path is present here, yet this listener must still give its share of the
    // messages.
    s.setValue(QStringLiteral("Caster-Client/2/KeyPath"), QString());
    s.setValue(QStringLiteral("Caster-Client/0/UseSecure"), true);
    s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), true);
    CasterListenSettings::Listeners l;
    QStringList errors;
    CasterListenSettings::load(&s, l, dir.path() + QStringLiteral("/certs/"), &errors);
    // Certificate and key each give a load message and a not-found message.
    QCOMPARE(errors.size(), 8);
    QVERIFY(!l[2].autoStart);
    // Messages come in listener order: 0 to 3 belong to listener 0, 4 to 7 to listener 2, which is
    // shown as "Caster-3" because names count from one. The size check above returns on failure,
    // so these indexes are in range.
    QVERIFY(errors.at(4).contains(QStringLiteral("Caster <b>Caster-3</b> aborted")));
    QVERIFY(errors.at(5).contains(QStringLiteral("not found at path")));
    // Listener 0's second auto-start switch turns it on again.
    QVERIFY(l[0].autoStart);
    // The passphrase never appears in a message.
    for (const QString &e : qAsConst(errors))
        QVERIFY(!e.contains(QStringLiteral("KeyPwB64")));
}

void TestShellSettings::seedingKeepsProvisionedKeys()
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("192.0.2.7"));
    s.setValue(QStringLiteral("Caster-Client/Port"), QStringLiteral("2999"));
    // Seeding returns true when it ran, fills only the keys that are missing and stores the
    // geometry, which also marks the first run as done.
    QVERIFY(ShellSettings::seedFirstRun(&s, "geo", "state", "split"));
    QCOMPARE(s.value(QStringLiteral("Caster-Client/IP")).toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(s.value(QStringLiteral("Caster-Client/Port")).toString(), QStringLiteral("2999"));
    QCOMPARE(s.value(QStringLiteral("Caster-Client/UseIPmapping")).toString(), QStringLiteral("false"));
    QCOMPARE(s.value(QStringLiteral("Caster-Client/TheIPmapMode")).toInt(), 0);
    QVERIFY(s.contains(QStringLiteral("Caster-Client/PublicDNS")));
    QCOMPARE(s.value(QStringLiteral("Mainwindow/geometry")).toByteArray(), QByteArray("geo"));
    // Once the geometry exists, seeding never runs again.
    s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("198.51.100.1"));
    s.remove(QStringLiteral("Caster-Client/Port"));
    // The port was removed just above, so a second seeding would bring it back; its absence shows
    // that the call did nothing, not merely that it returned false.
    QVERIFY(!ShellSettings::seedFirstRun(&s, "g2", "s2", "p2"));
    QVERIFY(!s.contains(QStringLiteral("Caster-Client/Port")));
}

void TestShellSettings::shellKeysRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.ini"));
    // slowRetryConnectRate is not set in this test, so the 3600012 found in the file and after
    // loading is the default.
    ShellSettings in;
    in.autoStartSerial = false;
    in.homeCountry = QStringLiteral("DEU");
    in.acceptAllNMEA = true;
    in.supressNET = true;
    in.operatorEmail = QStringLiteral("ops@example.org");
    in.navTraceLevel = 3;
    in.logClientDataInterval = 11;
    in.showSideSummary = false;
    AvlPanelSettings avl;
    avl.port = 6001;
    avl.accessStyle = QStringLiteral("Password in Html Header");
    avl.outputStyle = QStringLiteral("KML style");
    avl.showNames = false;
    {
        // The block must end before the file is opened below, since QSettings may hold its changes
        // in memory until it is synced or destroyed.
        QSettings s(file, QSettings::IniFormat);
        in.save(&s);
        avl.save(&s);
    }
    // acceptAllNMEA is the text 1 or 0, never true or false.
    QFile raw(file);
    // The raw bytes are read because toBool() on a loaded value would accept both "1" and "true".
    // The line end in the searched text also rules out a longer number that merely starts the same
    // way.
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    QVERIFY(text.contains("acceptAllNMEA=1\n"));
    QVERIFY(text.contains("slowRetryConnectRate=3600012\n"));

    QSettings s(file, QSettings::IniFormat);
    ShellSettings out;
    out.load(&s);
    QCOMPARE(out.autoStartSerial, false);
    QCOMPARE(out.homeCountry, QStringLiteral("DEU"));
    QCOMPARE(out.acceptAllNMEA, true);
    QCOMPARE(out.supressNET, true);
    QCOMPARE(out.operatorEmail, QStringLiteral("ops@example.org"));
    QCOMPARE(out.navTraceLevel, 3);
    QCOMPARE(out.logClientDataInterval, 11);
    QCOMPARE(out.showSideSummary, false);
    QCOMPARE(out.slowRetryConnectRate, 3600012);
    AvlPanelSettings avlOut;
    avlOut.load(&s);
    QCOMPARE(avlOut.port, 6001);
    QCOMPARE(avlOut.accessStyle, avl.accessStyle);
    QCOMPARE(avlOut.outputStyle, avl.outputStyle);
    QCOMPARE(avlOut.showNames, false);

    // Lower-case country reaches upper case; a trace level out of range is 0.
    s.setValue(QStringLiteral("Misc/homeCountry"), QStringLiteral("usa"));
    // One level above the range and one below it; both become 0 and are not clamped to the nearest
    // end. The same object held 3 before, so load must really overwrite it.
    for (int level : {11, -2}) {
        s.setValue(QStringLiteral("Misc/navTraceLevel"), level);
        out.load(&s);
        QCOMPARE(out.navTraceLevel, 0);
    }
    // The lower-case value was set before the loop, so the loads inside it have already converted
    // it.
    QCOMPARE(out.homeCountry, QStringLiteral("USA"));
}

void TestShellSettings::blockedSaveIsReported()
{
    QTemporaryDir dir;
    // A directory where the file should be: the write fails even for root.
    const QString file = dir.filePath(QStringLiteral("veskNTRIP.ini"));
    QVERIFY(QDir().mkpath(file));
    QSettings s(file, QSettings::IniFormat);
    // A changed key is needed, as sync has nothing to write without one and the blocked path would
    // not be noticed.
    s.setValue(QStringLiteral("Misc/x"), 1);
    QString error;
    QVERIFY(!ShellSettings::syncChecked(&s, &error));
    QVERIFY(error.contains(file));

    const QString good = dir.filePath(QStringLiteral("good.ini"));
    QSettings g(good, QSettings::IniFormat);
    g.setValue(QStringLiteral("Misc/x"), 1);
    QVERIFY(ShellSettings::syncChecked(&g, &error));
    // The permissions must match exactly, so any right for group or others fails. Qt reports the
    // rights of the owner and of the current user as separate flags, and both are set when the
    // test owns the file.
    QCOMPARE(QFile::permissions(good),
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

    // A disk that fills during the write: reported, and the old file stays.
    const QByteArray before = readAll(good);
    // Each value has at least 34 characters, so 100 of them need over 3400 bytes, well past the
    // 1024 allowed below.
    for (int i = 0; i < 100; ++i)
        g.setValue(QStringLiteral("Misc/key%1").arg(i), QStringLiteral("a value long enough to need room %1").arg(i));
    // Cleared so that text from an earlier call cannot pass for the new message.
    error.clear();
    {
        FileSizeCap cap(1024);
        QVERIFY(!ShellSettings::syncChecked(&g, &error));
    }
    QVERIFY(error.contains(good));
    // The old content must be there byte for byte, neither cut short nor partly replaced.
    QCOMPARE(readAll(good), before);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestShellSettings)
#include "tst_shellsettings.moc"
