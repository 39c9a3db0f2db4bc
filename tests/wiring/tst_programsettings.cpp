// The real program, started through the run script: the operator details
// and the NMEA switch of its settings file show in the sourcetable it serves
// (the NET line, and the STR line of a pushed-in stream), and after SIGTERM
// the file still holds them, the home country upper-cased.
#include "common/testkit.h"
#include "foundation/rtklibapi.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace {

// The three values hold no semicolon, since fieldsOf() splits a table line at each ';' and one
// inside a value would shift the fields that the test compares by index.
const char kOperator[] = "Styrian Survey Net";
const char kWeb[] = "https://net.example.invalid/";
const char kEmail[] = "ops@example.invalid";

QString runScript()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../../scripts/run.sh"));
}

QByteArray sourcetable(quint16 port)
{
    // Sends one HTTP/1.0 request on a connection of its own and collects the answer until the
    // server closes or 5 seconds pass. A failed connect gives an empty array and a slow server a
    // partial table, so callers must check the content.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return QByteArray();
    s.write("GET / HTTP/1.0\r\nUser-Agent: NTRIP settings test\r\n\r\n");
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && s.state() == QAbstractSocket::ConnectedState) {
        // Waits in steps of at most 100 ms, so that the loop condition sees the clock and the
        // connection state again.
        s.waitForReadyRead(100);
        got += s.readAll();
    }
    // Bytes that came in together with the close are still in the buffer after the loop ends.
    return got + s.readAll();
}

// The fields of the table's first line that starts with `head`.
QList<QByteArray> fieldsOf(const QByteArray &table, const QByteArray &head)
{
    for (const QByteArray &line : table.split('\n')) {
        // trimmed() takes off the carriage return, which would otherwise stay on the last field.
        if (line.startsWith(head))
            return line.trimmed().split(';');
    }
    // No such line gives an empty list, so the size has to be checked before at() is used on the
    // result.
    return {};
}

} // namespace

// One test carries the whole run, because the served table and the rewritten file both belong to
// the same start of the program.
class TestProgramSettings : public QObject
{
    Q_OBJECT
private slots:
    void settingsShowInTheServedTable();
};

void TestProgramSettings::settingsShowInTheServedTable()
{
    QVERIFY(QFile::exists(QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP")));
    QVERIFY2(QFile::exists(runScript()), qPrintable(runScript()));
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(dir));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString ini = dir + QStringLiteral("/veskNTRIP.ini");
    {
        // The block ends before the program starts: the QSettings destructor writes the file, and
        // the program must find it complete.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Misc/operatorName"), QLatin1String(kOperator));
        s.setValue(QStringLiteral("Misc/operatorWebPage"), QLatin1String(kWeb));
        s.setValue(QStringLiteral("Misc/operatorEmail"), QLatin1String(kEmail));
        // Given in lower case, so that the "AUT" read back at the end can only have been written
        // by the program.
        s.setValue(QStringLiteral("Misc/homeCountry"), QStringLiteral("aut"));
        s.setValue(QStringLiteral("Misc/acceptAllNMEA"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
        // The SOURCE line further down sends this same password.
        s.setValue(QStringLiteral("Pushed/password"), QStringLiteral("pushpass"));
        s.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
    }

    QProcess caster;
    // A failed check leaves no caster running.
    const auto stopCaster = qScopeGuard([&caster] {
        if (caster.state() != QProcess::NotRunning) {
            caster.kill();
            caster.waitForFinished(10000);
        }
    });
    caster.setProcessEnvironment(programEnvironment(tmp));
    caster.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    caster.setStandardOutputFile(QProcess::nullDevice());
    bool listening = false;
    // Makes up to five starts. If the process ends early, the wait returns at once, the state
    // check turns that into "not listening", and the next pass starts it again.
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
        // The process ID used for SIGTERM below is that of this bash process, so the exit code
        // checked at the end is the one the script's process gives.
        caster.start(QStringLiteral("bash"), QStringList {runScript(), dir} + startupPhaseArguments());
        QVERIFY(caster.waitForStarted(10000));
        listening = waitFor([&] { return canConnect(port) || caster.state() == QProcess::NotRunning; }, 60000)
            && caster.state() != QProcess::NotRunning;
    }
    QVERIFY2(listening, "caster 1 never listened");

    // A stream pushed in with the master password and no STR header.
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    rtcm->staid = 17;
    // Earth-centred coordinates in metres. They lie about 6367 km from the centre, so the station
    // is near the Earth's surface.
    rtcm->sta.pos[0] = 4194000.0;
    rtcm->sta.pos[1] = 1162000.0;
    rtcm->sta.pos[2] = 4647000.0;
    // Message 1005 carries the station's reference position; the finished frame is left in buff
    // with its length in nbyte.
    QVERIFY(gen_rtcm3(rtcm, 1005, 0, 0));
    // Copies the bytes, because the structure that holds buff is freed just below.
    const QByteArray frame(reinterpret_cast<const char *>(rtcm->buff), rtcm->nbyte);
    // free_rtcm() releases the arrays that init_rtcm() allocated but not the structure itself,
    // which came from calloc().
    free_rtcm(rtcm);
    std::free(rtcm);
    QTcpSocket pusher;
    pusher.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(pusher.waitForConnected(5000));
    pusher.write("SOURCE pushpass /ALPS\r\nSource-Agent: NTRIP settings test\r\n\r\n");
    QVERIFY(waitFor([&] { return pusher.bytesAvailable() > 0; }, 10000));
    QVERIFY(pusher.readAll().startsWith("ICY 200 OK"));

    // The table comes once the start-up minute is over; the stream keeps
    // sending meanwhile.
    QByteArray table;
    QElapsedTimer t;
    t.start();
    // Each pass sends the frame once and then asks for the table on a new connection, until the
    // pushed stream is listed or two minutes are over.
    while (t.elapsed() < 120000) {
        pusher.write(frame);
        pusher.flush();
        table = sourcetable(port);
        if (table.startsWith("SOURCETABLE 200 OK") && table.contains("STR;ALPS;"))
            break;
        QTest::qWait(1000);
    }
    QVERIFY2(table.contains("STR;ALPS;"), table.constData());

    const QList<QByteArray> net = fieldsOf(table, "NET;");
    // Guards at(7) below: fields count from 0, with "NET" itself as field 0.
    QVERIFY2(net.size() > 7, table.constData());
    QCOMPARE(net.at(2), QByteArray(kOperator));
    QCOMPARE(net.at(5), QByteArray(kWeb));
    QCOMPARE(net.at(7), QByteArray(kEmail));
    const QList<QByteArray> str = fieldsOf(table, "STR;ALPS;");
    QVERIFY2(str.size() > 11, table.constData());
    QCOMPARE(str.at(11), QByteArray("1")); // NMEA accepted

    pusher.abort();
    ::kill(pid_t(caster.processId()), SIGTERM);
    QVERIFY(caster.waitForFinished(60000));
    QCOMPARE(caster.exitCode(), 0);
    // Opened only after the program has ended, so it reads what the program left behind.
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("Misc/operatorName")).toString(), QLatin1String(kOperator));
    QCOMPARE(s.value(QStringLiteral("Misc/operatorEmail")).toString(), QLatin1String(kEmail));
    QCOMPARE(s.value(QStringLiteral("Misc/homeCountry")).toString(), QStringLiteral("AUT"));
    QCOMPARE(s.value(QStringLiteral("Misc/acceptAllNMEA")).toString(), QStringLiteral("1"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
