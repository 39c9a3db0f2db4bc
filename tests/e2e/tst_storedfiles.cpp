// Stored files that are not what the program wrote, as an operator meets
// them with the real program: an accounts file written in Latin-1 (the
// account "jürgen" logs in with curl, the file is written back in UTF-8 and
// the original kept), account groups that are cut, unreadable, without
// their orgKey or written with a stray slash (named, kept in a copy, left
// out and marked, their values kept), a settings file cut inside its last
// value (named, kept, that value not used), and the
// bookings of a session that ended, which reach the file soon enough that
// SIGKILL loses nothing of them.
#include "support/casterrun.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>

class TestStoredFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void latin1AccountLogsInAndItsBookingSurvivesAKill();
    void damagedAccountGroupsAreKeptAndLeftOut();
    void settingsCutInsideAValueAreKeptAndNamed();

private:
    void startWithAccounts(CasterRun &run, const QByteArray &accounts);
    // Pushes MP1 with str2str until it is listed.
    void pushMp1(CasterRun &run, Peer &source);

    QByteArray m_warm;
    QByteArray m_file;
};

namespace {

const char kAccounts[] = "NtripUserAccounts.ini";

// The lines of one group of an INI text.
QByteArray groupText(const QByteArray &ini, const QByteArray &group)
{
    const int at = ini.indexOf("[" + group + "]");
    if (at < 0)
        return QByteArray();
    const int next = ini.indexOf("\n[", at + 1);
    return ini.mid(at, next < 0 ? -1 : next - at);
}

// A key of a group as written in the file; empty when it is not there.
QByteArray rawValue(const QByteArray &ini, const QByteArray &group, const QByteArray &key)
{
    const QRegularExpression re(QStringLiteral("(?m)^%1=(.*)$").arg(QString::fromLatin1(key)));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(groupText(ini, group)));
    return m.hasMatch() ? m.captured(1).trimmed().toUtf8() : QByteArray();
}

QStringList copiesOf(const QString &dir, const QString &name, const QString &tag)
{
    return QDir(dir).entryList({name + QLatin1Char('.') + tag + QStringLiteral("-*")}, QDir::Files);
}

} // namespace

void TestStoredFiles::initTestCase()
{
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    stationStream(&m_warm, &m_file);
}

void TestStoredFiles::startWithAccounts(CasterRun &run, const QByteArray &accounts)
{
    run.prepare();
    run.writeFixture("veskNTRIP.ini");
    run.writeFixture("reservations");
    {
        QSettings s(run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
        // Only accounts may pull: a left-out account is refused, not let in
        // as anonymous.
        s.setValue(QStringLiteral("Misc/anonymousUser"), false);
    }
    writeFile(run.dataDir() + QLatin1Char('/') + QLatin1String(kAccounts), accounts);
    run.start();
}

void TestStoredFiles::pushMp1(CasterRun &run, Peer &source)
{
    QVERIFY(source.started());
    QVERIFY2(pushUntilListed(source, run.port(), "MP1", m_warm), source.err().constData());
}

void TestStoredFiles::latin1AccountLogsInAndItsBookingSurvivesAKill()
{
    // Written by an older build or another tool: the name's "ü" is one
    // Latin-1 byte. The settings file holds such a value too.
    const QByteArray accounts = "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\ndisabled=false\n"
                                "connectionLimit=8\n\n"
                                "[UA001002]\norgKey=UA001002\nname=j\xfcrgen\npassword=anBhc3M=\ndisabled=false\n"
                                "connectionLimit=2\n";
    CasterRun run;
    run.prepare();
    run.writeFixture("veskNTRIP.ini");
    {
        QFile ini(run.dataDir() + QStringLiteral("/veskNTRIP.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("\n[Latin]\ngreeting=Gr\xfc\xdf" "e\n");
    }
    const QByteArray settingsBefore = readAll(run.dataDir() + QStringLiteral("/veskNTRIP.ini"));
    run.writeFixture("reservations");
    writeFile(run.dataDir() + QLatin1Char('/') + QLatin1String(kAccounts), accounts);
    {
        QFile ini(run.dataDir() + QStringLiteral("/veskNTRIP.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("[Misc]\nautoSaveConsole=true\n");
    }
    run.start();

    // Both files are UTF-8 now, each original kept beside it.
    const QString accountsPath = run.dataDir() + QLatin1Char('/') + QLatin1String(kAccounts);
    QVERIFY(readAll(accountsPath).contains("name=j\xc3\xbcrgen"));
    const QStringList kept = copiesOf(run.dataDir(), QLatin1String(kAccounts), QStringLiteral("latin1"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + kept.first()), accounts);
    const QStringList keptSettings = copiesOf(run.dataDir(), QStringLiteral("veskNTRIP.ini"), QStringLiteral("latin1"));
    QCOMPARE(keptSettings.size(), 1);
    QVERIFY(readAll(run.dataDir() + QLatin1Char('/') + keptSettings.first()).startsWith(settingsBefore));
    QVERIFY(readAll(run.dataDir() + QStringLiteral("/veskNTRIP.ini")).contains("greeting=Gr\xc3\xbc\xc3\x9f" "e"));
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("was not UTF-8 text"); }, 20000),
             consoleFileText(run.dataDir()).right(3000).constData());

    // jürgen logs in and takes data; the session ends when curl gives up.
    Peer source(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(run.port())});
    pushMp1(run, source);
    Peer rover(QStringLiteral("curl"), {"-sS", "-N", "-m", "4", "-A", "NTRIP curl", "-H", "Ntrip-Version: Ntrip/2.0", "-u",
                                        QStringLiteral("j\u00fcrgen:jpass"), run.url(QStringLiteral("MP1"))});
    QVERIFY(rover.started());
    QElapsedTimer t;
    t.start();
    while (rover.out().size() < m_warm.size() && t.elapsed() < 20000) {
        source.write(m_warm);
        QTest::qWait(200);
    }
    QVERIFY2(rover.out().size() >= m_warm.size(), rover.err().constData());
    QVERIFY(rover.finished(20000));

    // What the ended session used reaches the file within seconds, as
    // plain numbers, not only at the five-minute save or the stop.
    qint64 booked = 0;
    QVERIFY2(waitFor([&] {
                 booked = rawValue(readAll(accountsPath), "UA001002", "bytesOut").toLongLong();
                 return booked >= m_warm.size();
             }, 30000),
             groupText(readAll(accountsPath), "UA001002").constData());
    QCOMPARE(rawValue(readAll(accountsPath), "UA001002", "connectionsLifetime"), QByteArray("1"));
    QVERIFY(!groupText(readAll(accountsPath), "UA001002").contains("@Variant"));

    ::kill(pid_t(run.process().processId()), SIGKILL);
    QVERIFY(run.process().waitForFinished(20000));
    source.stop();
    const QByteArray after = readAll(accountsPath);
    QCOMPARE(rawValue(after, "UA001002", "bytesOut").toLongLong(), booked);
    QVERIFY(after.contains("name=j\xc3\xbcrgen"));
}

void TestStoredFiles::damagedAccountGroupsAreKeptAndLeftOut()
{
    // A group without its password, one whose password is not Base64, one
    // written by hand without its orgKey ("noorg" in Base64 is "bm9vcmc="), and a
    // last group cut inside its password ("cut" in Base64 is "Y3V0"; the cut
    // text "Y3V0" would let "cut" log in with a meaning nobody wrote).
    const QByteArray accounts = "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\ndisabled=false\n"
                                "connectionLimit=8\n\n"
                                "[UA001003]\norgKey=UA001003\nname=nopass\ndisabled=false\n\n"
                                "[UA001004]\norgKey=UA001004\nname=badcode\npassword=not*base64!\ndisabled=false\n\n"
                                "[UA001006]\nname=noorg\npassword=bm9vcmc=\ndisabled=false\n\n"
                                // A stray slash on the group line: no read reaches its keys.
                                "[UA001007/]\norgKey=UA001007\nname=stray\npassword=c3RyYXk=\ndisabled=false\n\n"
                                "[UA001005]\norgKey=UA001005\ndisabled=false\nname=cut\npassword=Y3V0";
    CasterRun run;
    startWithAccounts(run, accounts);
    const QString accountsPath = run.dataDir() + QLatin1Char('/') + QLatin1String(kAccounts);

    const QStringList kept = copiesOf(run.dataDir(), QLatin1String(kAccounts), QStringLiteral("cut"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + kept.first()), accounts);
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("[UA001005]"); }, 20000),
             consoleFileText(run.dataDir()).right(3000).constData());
    const QByteArray console = consoleFileText(run.dataDir());
    for (const char *group : {"[UA001003]", "[UA001004]", "[UA001005]", "[UA001006]", "[UA001007]"})
        QVERIFY2(console.contains(QByteArray("The account group ") + group), group);
    // The file as it was is kept before its stray keys are left out.
    const QStringList damaged = copiesOf(run.dataDir(), QLatin1String(kAccounts), QStringLiteral("damaged"));
    QCOMPARE(damaged.size(), 1);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + damaged.first()), accounts);
    QVERIFY(console.contains(damaged.first().toUtf8()));
    QVERIFY(!console.contains("The account group [UA001001]"));

    // Left out: "cut" gets no data (a refused rover is answered with the
    // sourcetable); the whole account gets the stream.
    Peer source(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(run.port())});
    pushMp1(run, source);
    const auto pull = [&](const QString &credentials) {
        Peer rover(QStringLiteral("curl"), {"-sS", "-N", "-m", "4", "-A", "NTRIP curl", "-H", "Ntrip-Version: Ntrip/2.0",
                                            "-u", credentials, run.url(QStringLiteral("MP1"))});
        if (!rover.started())
            return QByteArray();
        QElapsedTimer t;
        t.start();
        while (!rover.finished(200) && t.elapsed() < 20000)
            source.write(m_warm);
        return rover.out();
    };
    for (const QString &credentials : {QStringLiteral("cut:cut"), QStringLiteral("noorg:noorg"), QStringLiteral("stray:stray")}) {
        const QByteArray refused = pull(credentials);
        QVERIFY2(!refused.contains(m_warm), refused.left(300).constData());
    }
    QVERIFY(pull(kRover).contains(m_warm));

    // After a stop, which writes the whole file, the groups are still there
    // as they were read, each marked.
    run.terminate();
    source.stop();
    const QByteArray after = readAll(accountsPath);
    QCOMPARE(rawValue(after, "UA001005", "password"), QByteArray("Y3V0"));
    QCOMPARE(rawValue(after, "UA001004", "password"), QByteArray("not*base64!"));
    QCOMPARE(rawValue(after, "UA001006", "name"), QByteArray("noorg"));
    QCOMPARE(rawValue(after, "UA001007", "name"), QByteArray("stray"));
    QCOMPARE(rawValue(after, "UA001007", "password"), QByteArray("\"c3RyYXk=\"")); // quoted for its "="
    QCOMPARE(rawValue(after, "UA001007", "orgKey"), QByteArray("UA001007"));
    QVERIFY(!after.contains("@Invalid"));
    for (const QByteArray group : {QByteArray("UA001003"), QByteArray("UA001004"), QByteArray("UA001005"),
                                   QByteArray("UA001006"), QByteArray("UA001007")})
        QVERIFY2(!rawValue(after, group, "damaged").isEmpty(), after.constData());
    QVERIFY(rawValue(after, "UA001001", "damaged").isEmpty());
}

void TestStoredFiles::settingsCutInsideAValueAreKeptAndNamed()
{
    // The master password lost its end ("push-pw-t" of "push-pw-test") on
    // the file's last line, which reads whole.
    CasterRun run;
    run.prepare();
    run.writeFixture("veskNTRIP.ini");
    run.writeFixture("reservations");
    const QString settingsPath = run.dataDir() + QStringLiteral("/veskNTRIP.ini");
    QByteArray settings = readAll(settingsPath);
    settings.replace("[Misc]\n", "[Misc]\nautoSaveConsole=true\n");
    settings += "\n[Pushed]\npassword=push-pw-t";
    writeFile(settingsPath, settings);
    run.start();

    const QStringList kept = copiesOf(run.dataDir(), QStringLiteral("veskNTRIP.ini"), QStringLiteral("cut"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + kept.first()), settings);
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("The value of Pushed/password on that line may be cut short"); },
                     20000),
             consoleFileText(run.dataDir()).right(3000).constData());
    QVERIFY(consoleFileText(run.dataDir()).contains(kept.first().toUtf8()));
    run.terminate();
    const QByteArray after = readAll(settingsPath);
    QVERIFY(!after.contains("push-pw-t"));
    QVERIFY(after.endsWith('\n'));
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + kept.first()), settings);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
