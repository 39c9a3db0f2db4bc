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
#include "mail/support/testcerts.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "near/support/stationfeed.h"
#include "streams/processstream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    // The mails received: subject and text.
    QList<QPair<QString, QString>> mails() const;
    QString consoleText() const;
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
    m_smtpPort = freePort();
    m_feedPort = freePort();
    QVERIFY(m_smtpPort && m_feedPort);
    m_mails = m_tmp.filePath(QStringLiteral("mails"));
    QVERIFY(QDir().mkpath(m_mails));
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_certs.trustOnly(); // the program trusts the throw-away authority only
    m_smtpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_smtpd.start(QStringLiteral("/usr/bin/python3"),
                  {QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../mail/data/smtpd.py")), QString::number(m_smtpPort),
                   m_certs.path(QStringLiteral("leaf.crt")), m_certs.path(QStringLiteral("leaf.key")), m_mails});
    QVERIFY(waitFor([&] { return m_smtpd.canReadLine() || m_smtpd.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(m_smtpd.readLine().trimmed(), QByteArray("READY"));
    m_dir = m_tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_dir));
    m_casterPort = freePort();
    QVERIFY(m_casterPort);
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Caster-Client/Port"), m_casterPort);
    ini.setValue(QStringLiteral("Email_Service/smtp/host"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Email_Service/smtp/port"), m_smtpPort);
    ini.setValue(QStringLiteral("Email_Service/smtp/user"), QStringLiteral("box@example.org"));
    ini.setValue(QStringLiteral("Email_Service/smtp/pw"), QStringLiteral("Ym94LXB3")); // box-pw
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

QList<QPair<QString, QString>> TestObservationsAlert::mails() const
{
    QList<QPair<QString, QString>> out;
    for (const QString &name : QDir(m_mails).entryList({QStringLiteral("msg*.json")})) {
        const QJsonObject m = QJsonDocument::fromJson(readAll(m_mails + QLatin1Char('/') + name)).object();
        QString text;
        for (const QJsonValue &part : m.value(QStringLiteral("parts")).toArray())
            text += QString::fromUtf8(
                QByteArray::fromBase64(part.toObject().value(QStringLiteral("payload")).toString().toLatin1()));
        out.append({m.value(QStringLiteral("subject")).toString(), text});
    }
    return out;
}

QString TestObservationsAlert::consoleText() const
{
    QStringList lines;
    for (const ConsoleEntry &e : m_app->console()->entriesFrom(0))
        if (e.tag == QLatin1String("ARpts"))
            lines << e.text;
    return lines.join(QLatin1Char('\n'));
}

ProcessStream *TestObservationsAlert::stream() const
{
    TheServer *server = m_app->server();
    MountPt *mp = server->casterTable()->findMountPt(QStringLiteral("OBSB"), false);
    return mp ? dynamic_cast<ProcessStream *>(server->tableHost().findProcessStream(mp)) : nullptr;
}

void TestObservationsAlert::observationsStopMailedOnceByName()
{
    ShellOptions o;
    o.dataDir = m_dir;
    o.headless = true;
    o.clock = &m_clock;
    m_app.reset(new CasterApp(o));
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
    QVERIFY(m_pusher.waitForStarted(5000));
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
        QCOMPARE(consoleText().count(QStringLiteral("was queued for")), check.queued);
    }
    const QString subject =
        tracker->engine().casterLabel() + QStringLiteral(" warning, the Base: 'OBSB' is offline");
    QVERIFY2(waitFor([&] { return !mails().isEmpty(); }, 60000), qPrintable(consoleText()));
    QCOMPARE(mails().size(), 1);
    QCOMPARE(mails().first().first, subject);
    const QString body = mails().first().second;
    QVERIFY2(body.contains(QStringLiteral("OBSB</b> has been offline for the past <b>01:00 MIN:SEC</b>: it sends no "
                                          "observations")),
             qPrintable(body));
    QVERIFY2(waitFor([&] { return consoleText().contains(QStringLiteral("<b>OBSB</b> was sent to")); }, 30000),
             qPrintable(consoleText()));
    m_app->shutDown();
}

void TestObservationsAlert::cleanupTestCase()
{
    m_app.reset();
    if (m_pusher.state() != QProcess::NotRunning) {
        m_pusher.kill();
        m_pusher.waitForFinished(5000);
    }
    if (m_smtpd.state() != QProcess::NotRunning) {
        m_smtpd.closeWriteChannel();
        if (!m_smtpd.waitForFinished(10000))
            m_smtpd.kill();
    }
    Clock::setInstance(nullptr); // back to the system clock
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestObservationsAlert)
#include "tst_observationsalert.moc"
