// Stored files that are not what the program wrote, as an operator meets
// them with the real program: an accounts file written in Latin-1 (the
// account "jürgen" logs in with curl, the file is written back in UTF-8 and
// the original kept), accounts and reservations written by hand (groups
// without their orgKey or password left out, named and marked; a stray
// slash, a line that means nothing and a last line without its end served
// as read, the file kept in a copy), the README's closed-caster settings
// file written by hand with values the caster cannot read with certainty
// (it stays closed, also after restarts by SIGTERM and SIGKILL, and says
// so), and the bookings of a session that ended, which reach the file soon
// enough that SIGKILL loses nothing of them.
#include "support/casterrun.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include <csignal>

class TestStoredFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void latin1AccountLogsInAndItsBookingSurvivesAKill();
    void handWrittenAccountsAndReservations();
    void readmeClosedCaster_data();
    void readmeClosedCaster();

private:
    void startWithAccounts(CasterRun &run, const QByteArray &accounts, const QByteArray &reservations = QByteArray());
    // Pushes MP1 with str2str until it is listed.
    void pushMp1(CasterRun &run, Peer &source);
    // The built-in master password and a rover without an account (or with
    // a built-in service account) are refused, an account is let in, and
    // the operator's own master password as `ownLetIn` says.
    void checkClosed(CasterRun &run, bool ownLetIn);

    QByteArray m_warm;
    QByteArray m_file;
};

namespace {

const char kAccounts[] = "NtripUserAccounts.ini";
// The built-in master password, public in the source.
const char kBuiltInMaster[] = "mplkdz908172hsvbn#";
// The operator's own, as the README writes it.
const QByteArray kOwnMaster = "choose-a-long-push-password";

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

// The caster's first line to a request on a raw socket; empty when none
// came within 10 s.
QByteArray firstLine(quint16 port, const QByteArray &request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return QByteArray();
    s.write(request);
    QByteArray got;
    waitFor([&] {
        s.waitForReadyRead(50);
        got += s.readAll();
        return got.contains("\r\n") || s.state() != QAbstractSocket::ConnectedState;
    }, 10000);
    return got.left(got.indexOf("\r\n"));
}

QByteArray roverRequest(const QByteArray &mountPt, const QByteArray &credentials)
{
    return "GET /" + mountPt + " HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n"
        + (credentials.isEmpty() ? QByteArray() : "Authorization: Basic " + credentials.toBase64() + "\r\n") + "\r\n";
}

} // namespace

void TestStoredFiles::initTestCase()
{
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    stationStream(&m_warm, &m_file);
}

void TestStoredFiles::startWithAccounts(CasterRun &run, const QByteArray &accounts, const QByteArray &reservations)
{
    run.prepare();
    run.writeFixture("veskNTRIP.ini");
    if (reservations.isEmpty())
        run.writeFixture("reservations");
    else
        writeFile(run.dataDir() + QStringLiteral("/reservations"), reservations);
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

void TestStoredFiles::handWrittenAccountsAndReservations()
{
    // Left out: a group without its password, one whose password is not
    // Base64, one without its orgKey ("noorg" in Base64 is "bm9vcmc=").
    // Served as written: a group line with a stray slash, a group with lines
    // that mean nothing to it. Left out too: the last group, whose password
    // is on the last line, without its line end (the write may have stopped
    // inside a longer one; "cut" in Base64 is "Y3V0").
    const QByteArray accounts = "[UA001001]\norgKey=UA001001\nname=rover\npassword=cnBhc3M=\ndisabled=false\n"
                                "connectionLimit=8\n\n"
                                "[UA001003]\norgKey=UA001003\nname=nopass\ndisabled=false\n\n"
                                "[UA001004]\norgKey=UA001004\nname=badcode\npassword=not*base64!\ndisabled=false\n\n"
                                "[UA001006]\nname=noorg\npassword=bm9vcmc=\ndisabled=false\n\n"
                                "[UA001007/]\norgKey=UA001007\nname=stray\npassword=c3RyYXk=\ndisabled=false\n\n"
                                "[UA001008]\norgKey=UA001008\nname=junk\n=orphan\na//b=\npassword=anVuaw==\ndisabled=false\n\n"
                                "[UA001005]\norgKey=UA001005\ndisabled=false\nname=cut\npassword=Y3V0";
    // A reservation whose keys have a stray slash.
    const QByteArray reservations = "[PushedInReservations]\n0\\mountPt=MP1\n0\\password=pw1\n0\\oneIp=false\n"
                                    "3//mountPt=BASE4\n3//password=pw4\n3//oneIp=false\n"
                                    "3//casterEntry=\"STR;BASE4;Four;RTCM 3.2;1005(10);0;GPS;TEST;USA;40.00;-105.00;0;0;"
                                    "sNTRIP;none;B;N;0;none\"\n";
    CasterRun run;
    startWithAccounts(run, accounts, reservations);
    const QString accountsPath = run.dataDir() + QLatin1Char('/') + QLatin1String(kAccounts);
    const QString reservationsPath = run.dataDir() + QStringLiteral("/reservations");

    // The reservation takes its own password only.
    QCOMPARE(firstLine(run.port(), "SOURCE " + QByteArray(kBuiltInMaster) + " /BASE4\r\nSource-Agent: NTRIP e2e\r\n\r\n")
                 .startsWith("ICY 200"),
             false);
    Peer base4(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw4@127.0.0.1:%1/BASE4").arg(run.port())});
    QVERIFY(base4.started());
    QVERIFY2(pushUntilListed(base4, run.port(), "BASE4", m_warm), base4.err().constData());
    base4.stop();

    // The accounts served get the stream; those left out get none (a
    // refused rover is answered with the sourcetable).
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
    for (const QString &credentials : {kRover, QStringLiteral("stray:stray"), QStringLiteral("junk:junk")})
        QVERIFY2(pull(credentials).contains(m_warm), qPrintable(credentials));
    for (const QString &credentials : {QStringLiteral("noorg:noorg"), QStringLiteral("badcode:x"), QStringLiteral("cut:cut")}) {
        const QByteArray refused = pull(credentials);
        QVERIFY2(!refused.contains(m_warm), refused.left(300).constData());
    }

    // Each file as it was is kept, and the console names each copy.
    const QStringList cut = copiesOf(run.dataDir(), QLatin1String(kAccounts), QStringLiteral("cut"));
    const QStringList damaged = copiesOf(run.dataDir(), QLatin1String(kAccounts), QStringLiteral("damaged"));
    const QStringList resDamaged = copiesOf(run.dataDir(), QStringLiteral("reservations"), QStringLiteral("damaged"));
    QCOMPARE(cut.size(), 1);
    QCOMPARE(damaged.size(), 1);
    QCOMPARE(resDamaged.size(), 1);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + cut.first()), accounts);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + damaged.first()), accounts);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + resDamaged.first()), reservations);
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains(resDamaged.first().toUtf8()); }, 20000),
             consoleFileText(run.dataDir()).right(3000).constData());
    const QByteArray console = consoleFileText(run.dataDir());
    for (const QString &copy : {cut.first(), damaged.first()})
        QVERIFY2(console.contains(copy.toUtf8()), qPrintable(copy));
    QVERIFY(console.contains("The value of UA001005/password on that line may be cut short"));
    for (const char *group : {"[UA001003]", "[UA001004]", "[UA001006]", "[UA001005]"})
        QVERIFY2(console.contains(QByteArray("The account group ") + group), group);
    for (const char *group : {"[UA001001]", "[UA001007]", "[UA001008]"})
        QVERIFY2(!console.contains(QByteArray("The account group ") + group), group);
    QVERIFY(!console.contains("The reservation ["));

    // After a stop, which writes the whole files, every value reads under
    // the name a read reaches, the groups left out are marked, and the
    // copies are as they were.
    run.terminate();
    source.stop();
    const QByteArray after = readAll(accountsPath);
    QVERIFY(after.endsWith('\n'));
    QCOMPARE(rawValue(after, "UA001005", "password"), QByteArray("Y3V0"));
    QCOMPARE(rawValue(after, "UA001004", "password"), QByteArray("not*base64!"));
    QCOMPARE(rawValue(after, "UA001006", "name"), QByteArray("noorg"));
    QCOMPARE(rawValue(after, "UA001007", "name"), QByteArray("stray"));
    QCOMPARE(rawValue(after, "UA001007", "password"), QByteArray("\"c3RyYXk=\"")); // quoted for its "="
    QCOMPARE(rawValue(after, "UA001007", "orgKey"), QByteArray("UA001007"));
    QCOMPARE(rawValue(after, "UA001008", "name"), QByteArray("junk"));
    QVERIFY(!after.contains("orphan"));
    QVERIFY(!after.contains("@Invalid"));
    for (const QByteArray group :
         {QByteArray("UA001003"), QByteArray("UA001004"), QByteArray("UA001006"), QByteArray("UA001005")})
        QVERIFY2(!rawValue(after, group, "damaged").isEmpty(), after.constData());
    for (const QByteArray group : {QByteArray("UA001001"), QByteArray("UA001007"), QByteArray("UA001008")})
        QVERIFY2(rawValue(after, group, "damaged").isEmpty(), after.constData());
    const QByteArray resAfter = readAll(reservationsPath);
    QVERIFY2(!resAfter.contains("@Invalid") && !resAfter.contains("damaged"), resAfter.constData());
    QSettings res(reservationsPath, QSettings::IniFormat);
    res.beginGroup(QStringLiteral("PushedInReservations"));
    QCOMPARE(res.value(QStringLiteral("1/mountPt")).toString(), QStringLiteral("BASE4"));
    QCOMPARE(res.value(QStringLiteral("1/password")).toString(), QStringLiteral("pw4"));
    QCOMPARE(res.value(QStringLiteral("1/oneIp")).toString(), QStringLiteral("false"));
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + cut.first()), accounts);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + damaged.first()), accounts);
    QCOMPARE(readAll(run.dataDir() + QLatin1Char('/') + resDamaged.first()), reservations);
}

void TestStoredFiles::checkClosed(CasterRun &run, bool ownLetIn)
{
    const QByteArray master = firstLine(run.port(), "SOURCE " + QByteArray(kBuiltInMaster) + " /CUTX\r\nSource-Agent: NTRIP e2e\r\n\r\n");
    QVERIFY2(!master.isEmpty() && !master.startsWith("ICY 200"), master.constData());
    // The operator's master password is let in where the file gives it with
    // certainty, and never on a reserved name, nor on the name of a
    // reservation the caster leaves out.
    for (const QByteArray &name : {QByteArray("BASE5"), QByteArray("BASE6")}) {
        const QByteArray line = firstLine(run.port(), "SOURCE " + kOwnMaster + " /" + name + "\r\nSource-Agent: NTRIP e2e\r\n\r\n");
        QVERIFY2(!line.isEmpty() && !line.startsWith("ICY 200"), (name + ": " + line).constData());
    }
    const QByteArray own = firstLine(run.port(), "SOURCE " + kOwnMaster + " /OWN\r\nSource-Agent: NTRIP e2e\r\n\r\n");
    QVERIFY2(own.startsWith("ICY 200") == ownLetIn, own.constData());
    // A stream for the rovers, pushed by a reservation.
    Peer source(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(run.port())});
    pushMp1(run, source);
    QVERIFY(!listed(rev1Table(run.port()), "CUTX"));
    for (const QByteArray &credentials : {QByteArray(), QByteArray("PLXQboard9087:quxlim8765")}) {
        const QByteArray line = firstLine(run.port(), roverRequest("MP1", credentials));
        QVERIFY2(!line.isEmpty() && !line.startsWith("ICY 200"), (credentials + ": " + line).constData());
    }
    QCOMPARE(firstLine(run.port(), roverRequest("MP1", kRover.toUtf8())), QByteArray("ICY 200 OK"));
    source.stop();
}

void TestStoredFiles::readmeClosedCaster_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("ownLetIn");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("killed");
    // The README's closed-caster file as operators write it by hand, in
    // other group orders, with the caster's own groups around it.
    const QByteArray listener = "[Caster-Client]\nIP=127.0.0.1\nPort=@PORT@\n\n";
    // As the caster writes [Pushed]: a file that ends cut holds what comes
    // before the cut, and a value that decides who gets in which it lacks
    // closes.
    const QByteArray pushed = "[Pushed]\nallowPUSHinConnections=true\npassword=choose-a-long-push-password";
    const QByteArray misc = "[Misc]\nautoSaveConsole=true\n";
    const QByteArray rest = "[KnownCasters]\ncaster1=127.0.0.1:@PORT@\n\n[IPbanSettings]\nenableBanLogic=false\n\n";
    QTest::newRow("anonymousUser=no")
        << listener + rest + pushed + "\n\n" + misc + "anonymousUser=no\nspecialUser=false\n" << true
        << QByteArray("Who gets in: rovers need an account; the built-in master password is not in force") << true;
    QTest::newRow("anonymousUser=fals, no line end after it")
        << listener + rest + pushed + "\n\n" + misc + "specialUser=false\nanonymousUser=fals" << true
        << QByteArray("Misc/anonymousUser is \"fals\" on the line the file ends in without its line end, where a "
                      "write may have stopped: false is in force, so rovers need an account") << true;
    QTest::newRow("[Pushed] cut inside its key")
        << listener + rest + misc + "anonymousUser=false\nspecialUser=false\n\n[Pushed]\nallowPUSHinConnections=true\npasswo"
        << false
        << QByteArray("Pushed/password is cut before its value: the file ends part-way through the key name "
                      "\"Pushed/passwo\": none is in force, so only reservations push") << true;
    QTest::newRow("anonymousUser repeated")
        << pushed + "\n\n" + misc + "anonymousUser=false\nspecialUser=false\n\n" + listener + rest
               + "[Misc]\nanonymousUser=true\nlastUAnum=1000\n"
        << true
        << QByteArray("Misc/anonymousUser is set 2 times with different values (\"false\", \"true\"): false is in "
                      "force, so rovers need an account") << true;
    QTest::newRow("[Pushed] last, no line end after it")
        << listener + rest + misc + "anonymousUser=false\nspecialUser=false\n\n" + pushed << false
        << QByteArray("Pushed/password is \"****\" on the line the file ends in without its line end") << false;
    QTest::newRow("[Misc] last, specialUser last")
        << listener + rest + pushed + "\n\n" + misc + "anonymousUser=false\nspecialUser=false" << true
        << QByteArray("Misc/specialUser is \"false\" on the line the file ends in") << false;
}

// What the file gives with certainty is in force; what it does not give so
// takes the value that lets in least, is named on stderr and in the console,
// and is written back so: the start after SIGTERM (and after SIGKILL) lets
// in no more, and each start says who gets in.
void TestStoredFiles::readmeClosedCaster()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, ownLetIn);
    QFETCH(QByteArray, said);
    QFETCH(bool, killed);
    CasterRun run;
    run.prepare();
    settings.replace("@PORT@", QByteArray::number(run.port()));
    const QString settingsPath = run.dataDir() + QStringLiteral("/veskNTRIP.ini");
    writeFile(settingsPath, settings);
    run.writeFixture("NtripUserAccounts.ini");
    // A reservation with a switch in another spelling, and one the caster
    // leaves out.
    run.writeFixture("reservations");
    {
        QFile reservations(run.dataDir() + QStringLiteral("/reservations"));
        QVERIFY(reservations.open(QIODevice::Append));
        reservations.write("\n2\\mountPt=BASE5\n2\\password=pw5\n2\\oneIp=yes\n2\\ipAddress=127.0.0.1\n"
                           "3\\mountPt=BASE6\n3\\password=pw6\n3\\oneIp=maybe\n");
    }
    const QString stderrPath = run.dataDir() + QStringLiteral("/../stderr.txt");
    run.keepStderrIn(stderrPath);
    run.start();

    checkClosed(run, ownLetIn);
    QVERIFY2(readAll(stderrPath).contains(said), readAll(stderrPath).constData());
    QVERIFY2(waitFor([&] { return consoleFileText(run.dataDir()).contains("Who gets in: rovers need an account"); }, 20000),
             consoleFileText(run.dataDir()).right(3000).constData());
    Peer base5(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw5@127.0.0.1:%1/BASE5").arg(run.port())});
    QVERIFY(base5.started());
    QVERIFY2(pushUntilListed(base5, run.port(), "BASE5", m_warm), base5.err().constData());
    base5.stop();

    // Written back whole: the file reads as what was in force.
    run.terminate();
    QVERIFY(readAll(settingsPath).endsWith('\n'));
    {
        QSettings written(settingsPath, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("Misc/anonymousUser")).toString(), QStringLiteral("false"));
        QCOMPARE(written.value(QStringLiteral("Pushed/password")).toString(),
                 ownLetIn ? QStringLiteral("choose-a-long-push-password") : QString());
    }
    const QByteArray startLine = ownLetIn
        ? QByteArray("Who gets in: rovers need an account; the built-in master password is not in force")
        : QByteArray("Who gets in: rovers need an account; no master password is in force");
    writeFile(stderrPath, QByteArray());
    run.start();
    checkClosed(run, ownLetIn);
    QVERIFY2(readAll(stderrPath).contains(startLine), readAll(stderrPath).constData());

    if (killed) {
        ::kill(pid_t(run.process().processId()), SIGKILL);
        QVERIFY(run.process().waitForFinished(20000));
        writeFile(stderrPath, QByteArray());
        run.start();
        checkClosed(run, ownLetIn);
        QVERIFY2(readAll(stderrPath).contains(startLine), readAll(stderrPath).constData());
    }
    run.terminate();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestStoredFiles)
#include "tst_storedfiles.moc"
