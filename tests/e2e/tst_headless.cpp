// The real program on a machine without a display: started through the run
// script with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, it runs
// on a plain core application (no graphical platform is ever loaded, which
// only a graphical application object does, nor the web engine), serves a stream that str2str
// pushes in to a str2str rover, and ends on SIGTERM through its saving
// shut-down.
#include "support/casterrun.h"

#include <QRegularExpression>
#include <QSettings>

#include <cstdlib>

class TestHeadless : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noGraphicalPlatformIsLoaded();
    void pushedStreamReachesRover();
    void sigtermSaves();

private:
    CasterRun m_run;
    quint16 m_port = 0;
    QByteArray m_warm;
    QByteArray m_payload;
};

void TestHeadless::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty(), "str2str");
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    QVERIFY(rtcm && init_rtcm(rtcm));
    m_warm = stationFrame(rtcm, 1005, 4095, 0.0);
    for (int k = 0; k < 200; ++k)
        m_payload += stationFrame(rtcm, k % 2 ? 1005 : 1006, k, k * 0.01);
    free_rtcm(rtcm);
    std::free(rtcm);
    QVERIFY(!m_warm.isEmpty());
    QVERIFY(m_payload.size() > 3000);

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_port = m_run.port();
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    // The run script is given no display of any kind.
    QTemporaryDir scratch;
    const QProcessEnvironment env = programEnvironment(scratch);
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        QVERIFY2(!env.contains(QLatin1String(var)), var);
    m_run.start();
}

void TestHeadless::noGraphicalPlatformIsLoaded()
{
    // The run script replaces itself with the program, so this is its pid.
    const QString maps = QStringLiteral("/proc/%1/maps").arg(m_run.process().processId());
    const QByteArray mapped = readAll(maps);
    QVERIFY2(mapped.contains("libQt5Core"), qPrintable(maps));
    QVERIFY2(!QString::fromLatin1(mapped).contains(QRegularExpression(QStringLiteral("/platforms/lib[^/\\n]*\\.so"))),
             "a Qt platform plugin is loaded: a graphical application object exists");
    // The web engine comes only with a document viewer, which a run without
    // a display never opens.
    QVERIFY2(!mapped.contains("libQt5WebEngine") && !mapped.contains("libQt5Quick") && !mapped.contains("libvesk_docviewer"),
             "the web engine is loaded without a display");
    // Nor the window and the widget libraries under it: they are some 5 MB
    // of memory that a caster on a server never uses.
    QVERIFY2(!mapped.contains("libvesk_window") && !mapped.contains("libQt5Widgets")
                 && !mapped.contains("libQt5PrintSupport"),
             "the window's libraries are loaded without a display");
}

void TestHeadless::pushedStreamReachesRover()
{
    Peer base(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(m_port)});
    QVERIFY(base.started());
    auto warmUpUntil = [&](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) {
            base.write(m_warm);
            QTest::qWait(200);
        }
        return done();
    };
    QVERIFY2(warmUpUntil([&] { return rev1Table(m_port).contains("STR;MP1;"); }), base.err().constData());

    Peer rover(QStringLiteral("str2str"),
               {"-in", QStringLiteral("ntrip://rover:rpass@127.0.0.1:%1/MP1").arg(m_port)});
    QVERIFY(rover.started());
    QVERIFY2(warmUpUntil([&] { return !rover.out().isEmpty(); }), rover.err().constData());

    base.write(m_payload);
    QVERIFY2(waitFor([&] { return rover.out().endsWith(m_payload); }, 15000),
             qPrintable(QStringLiteral("%1 bytes, error: %2").arg(rover.out().size()).arg(QString::fromLocal8Bit(rover.err()))));
    rover.stop();
    base.stop();
}

void TestHeadless::sigtermSaves()
{
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    QSettings saved(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    saved.setIniCodec("UTF-8");
    QCOMPARE(saved.value(QStringLiteral("Misc/veskStartCount")).toString(), QStringLiteral("1"));
    QVERIFY(!saved.value(QStringLiteral("Misc/lastRunTimeSets")).toString().isEmpty());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
