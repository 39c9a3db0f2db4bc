// A monitored base whose observations stop while its station position and
// ephemerides still come, in the program as it is assembled: str2str pushes
// RTCM 3 frames encoded by RTKLIB into the caster, and the local SMTP server
// gets exactly one mail naming the base, once the observations have been
// missing for the threshold. Time runs on a manual clock, so the test does
// not wait for the one-minute check.
#include "alerts/basetracker.h"
#include "caster/server/servertablehost.h"
#include "caster/server/theserver.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "mail/support/localsmtp.h"
#include "mail/support/testcerts.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "near/support/stationfeed.h"
#include "support/reportconsole.h"
#include "streams/processstream.h"

#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {
// The frames of `bytes` whose message number is not an observation
// message (1001-1004, 1009-1012, the MSM range).
QByteArray withoutObservations(const QByteArray &bytes)
{
    QByteArray out;
    for (int i = 0; i + 5 < bytes.size();) {
        const int length = ((uchar(bytes[i + 1]) & 0x03) << 8) | uchar(bytes[i + 2]);
        const int type = (uchar(bytes[i + 3]) << 4) | (uchar(bytes[i + 4]) >> 4);
        const bool obs =
            (type >= 1001 && type <= 1004) || (type >= 1009 && type <= 1012) || (type >= 1071 && type <= 1137);
        if (!obs)
            out += bytes.mid(i, length + 6);
        i += length + 6;
    }
    return out;
}
} // namespace

class TestObservationsAlert : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void observationsStopMailedOnceByName();
    void cleanupTestCase();

private:
    ProcessStream *stream() const;

    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_mails;
    ManualClock m_clock;
    TestCerts m_certs;
    QProcess m_smtpd;
    QProcess m_pusher;
    quint16 m_smtpPort = 0;
    quint16 m_feedPort = 0;
    quint16 m_casterPort = 0;
    std::unique_ptr<CasterApp> m_app;
};

void TestObservationsAlert::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty());
    QVERIFY(m_tmp.isValid());
    qputenv("HOME", m_tmp.filePath(QStringLiteral("home")).toUtf8());
    Clock::setInstance(&m_clock);
    m_feedPort = freePort();
    QVERIFY(m_feedPort);
    m_mails = m_tmp.filePath(QStringLiteral("mails"));
    // The program trusts the throw-away authority only.
    m_smtpPort = startTrustedSmtpd(m_certs, m_smtpd, m_mails);
    QVERIFY2(m_smtpPort, qPrintable(m_certs.error()));
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    m_casterPort = freePort();
    QVERIFY(m_casterPort);
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    writeSmtpSettings(ini, m_casterPort, m_smtpPort);
    ini.setValue(QStringLiteral("Misc/autoStartCaster"), true);
    ini.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
    ini.setValue(QStringLiteral("Pushed/password"), QStringLiteral("master-pw"));
    ini.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
    ini.setValue(QStringLiteral("Misc/operatorEmail"), QStringLiteral("op@example.org"));
    ini.setValue(QStringLiteral("AutoReports/basesTimeOffLine"), 60);
    ini.setValue(QStringLiteral("AutoReports/monitoredBases"), QStringLiteral("OBSB"));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
}

ProcessStream *TestObservationsAlert::stream() const
{
    TheServer *server = m_app->server();
    MountPt *mp = server->casterTable()->findMountPt(QStringLiteral("OBSB"), false);
    return mp ? dynamic_cast<ProcessStream *>(server->tableHost().findProcessStream(mp)) : nullptr;
}

void TestObservationsAlert::observationsStopMailedOnceByName()
{
    m_app.reset(new CasterApp(headlessOptions(m_dir, &m_clock)));
    QVERIFY(m_app->open());
    m_app->start();
    BaseTracker *tracker = m_app->baseTracker();
    QVERIFY(tracker);
    QCOMPARE(tracker->monitored(), QStringList{"OBSB"});

    m_pusher.setProcessChannelMode(QProcess::MergedChannels);
    m_pusher.setStandardOutputFile(QProcess::nullDevice());
    m_pusher.start(QStringLiteral("str2str"),
                   {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(m_feedPort), QStringLiteral("-out"),
                    QStringLiteral("ntrips://:master-pw@127.0.0.1:%1/OBSB").arg(m_casterPort)});
    QVERIFY(m_pusher.waitForStarted());
    QTcpSocket feedIn;
    QVERIFY(waitFor([&] {
        if (feedIn.state() != QAbstractSocket::ConnectedState)
            feedIn.connectToHost(QHostAddress::LocalHost, m_feedPort);
        return feedIn.waitForConnected(500);
    }, 20000));

    StationFeed feed(2001, 47.0, 8.0);
    int second = 0;
    // One second of frames, and the wait until the caster has read them.
    auto push = [&](bool observations) {
        const QByteArray frames = feed.second(second++);
        feedIn.write(observations ? frames : withoutObservations(frames) + feed.ephemeris());
        feedIn.flush();
        return waitFor([&] {
            ProcessStream *ps = stream();
            return ps && ps->counters().getMsSinceLastRead() == 0;
        }, 20000);
    };
    QVERIFY2(waitFor([&] { return push(true) && stream(); }, 60000), "the base was never published");
    // Half a minute of observations: flowing, and healthy at the check.
    for (int i = 0; i < 31; ++i) {
        m_clock.advanceMs(1000);
        QVERIFY(push(true));
    }
    tracker->detectOffLineEvents();
    QCOMPARE(tracker->offlineCount(), 0);

    // Only the position and ephemerides from now on: listed after 8 s, no
    // mail until the observations have been missing for the threshold.
    const struct { qint64 obsMs; int queued; } checks[] = {{10000, 0}, {59000, 0}, {60000, 1}, {120000, 1}};
    qint64 missing = 0;
    for (const auto &check : checks) {
        while (missing < check.obsMs) {
            m_clock.advanceMs(1000);
            missing += 1000;
            QVERIFY(push(false));
        }
        tracker->detectOffLineEvents();
        QCOMPARE(tracker->offlineCount(), 1);
        QCOMPARE(reportConsoleText(*m_app).count(QStringLiteral("was queued for")), check.queued);
    }
    const QString subject =
        tracker->engine().casterLabel() + QStringLiteral(" warning, the Base: 'OBSB' is offline");
    QVERIFY2(waitFor([&] { return !receivedMails(m_mails).isEmpty(); }, 60000), qPrintable(reportConsoleText(*m_app)));
    QCOMPARE(receivedMails(m_mails).size(), 1);
    QCOMPARE(receivedMails(m_mails).first().subject, subject);
    const QString body = receivedMails(m_mails).first().text;
    QVERIFY2(body.contains(QStringLiteral("OBSB</b> has been offline for the past <b>01:00 MIN:SEC</b>: it sends no "
                                          "observations")),
             qPrintable(body));
    QVERIFY2(waitFor([&] {
        return reportConsoleText(*m_app).contains(QStringLiteral("<b>OBSB</b> was sent to"));
    }, 30000), qPrintable(reportConsoleText(*m_app)));
    m_app->shutDown();
}

void TestObservationsAlert::cleanupTestCase()
{
    m_app.reset();
    if (m_pusher.state() != QProcess::NotRunning) {
        m_pusher.kill();
        m_pusher.waitForFinished(5000);
    }
    stopLocalSmtpd(m_smtpd);
    Clock::setInstance(nullptr); // back to the system clock
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestObservationsAlert)
#include "tst_observationsalert.moc"
