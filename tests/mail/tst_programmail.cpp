// The assembled program sends its mail through the one mail service: a
// refused rover (curl) and a refused pushing server reach the alert engine
// through the server's connection alerts, and their alert mails arrive at
// a local SMTP server without the credentials the peers sent.
#include "caster/server/serverpushinhost.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "alerts/alertengine.h"
#include "alerts/basetracker.h"
#include "mail/mailclient.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

class TestProgramMail : public QObject
{
    Q_OBJECT
private slots:
    void refusedPeersAreMailed();
};

void TestProgramMail::refusedPeersAreMailed()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    const QString &out = smtp.mails;

    const QString proc = tmp.filePath(QStringLiteral("proc/10"));
    QVERIFY(QDir().mkpath(proc));
    writeFile(proc + QStringLiteral("/comm"), "veskNTRIP\n");
    writeFile(proc + QStringLiteral("/stat"), "10 (veskNTRIP) S 1 1 1\n");
    const quint16 port = freePort();
    const QString dir = listeningMailDataDir(tmp, smtp.port, port);
    QVERIFY(!dir.isEmpty());
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Email_Service/defaultCCAddr"), QStringLiteral("admin@example.org"));
        s.setValue(QStringLiteral("AutoReports/usersEntriesThreshold"), 2);
        s.setValue(QStringLiteral("AutoReports/piEntriesThreshold"), 2);
        s.setValue(QStringLiteral("AutoReports/monitoredBases"), QStringLiteral("MP1"));
        s.setValue(QStringLiteral("Misc/operatorEmail"), QStringLiteral("op@example.org"));
        s.setValue(QStringLiteral("AutoReports/basesTimeOffLine"), 60);
    }
    writeFile(dir + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=MP1\n0\\baseNum=000000101\n0\\password=pw1\n0\\oneIp=false\n"
              "0\\contact=Res Owner <owner@example.org>\n");
    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    const ShellOptions o = headlessOptions(dir, &clock);
    {
        CasterApp app(o);
        QVERIFY(app.open());
        app.start();
        TheServer *server = app.server();
        QVERIFY(server);
        // The program's hooks are the mail service and the alert engine.
        QCOMPARE(server->mailer(), static_cast<AccountMailer *>(app.mailClient()));
        QCOMPARE(server->fileMailer(), static_cast<FileMailer *>(app.mailClient()));
        QCOMPARE(server->connectionAlerts(), static_cast<ConnectionAlerts *>(app.alertEngine()));
        clock.advanceMs(200000); // past the listener's first minutes

        // A pushing server with a wrong password, twice.
        for (int i = 0; i < 2; ++i) {
            QTcpSocket base;
            base.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(base.waitForConnected(5000));
            base.write("SOURCE wrong-pw-9 /MP1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n");
            waitFor([&] { return base.state() != QAbstractSocket::ConnectedState; }, 5000);
        }
        // A rover that curl cannot get in, twice.
        for (int i = 0; i < 2; ++i) {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("5"), QStringLiteral("-u"),
                        QStringLiteral("<b>x:rover-secret"), QStringLiteral("-H"), QStringLiteral("Ntrip-Version: Ntrip/2.0"),
                        QStringLiteral("http://127.0.0.1:%1/MP1").arg(port)});
            QVERIFY(waitFor([&] { return curl.state() == QProcess::NotRunning; }, 10000));
        }
        QVERIFY2(waitFor([&] { return QDir(out).entryList({"msg*.json"}).size() >= 2; }, 20000),
                 qPrintable(app.mailClient()->mailLogHtml().right(2000)));
        QStringList subjects;
        for (const QString &name : QDir(out).entryList({"msg*.json"})) {
            const QJsonObject m = QJsonDocument::fromJson(readAll(out + QLatin1Char('/') + name)).object();
            subjects << m.value("subject").toString();
            QVERIFY(m.value("rcpt_tos").toArray().toVariantList().contains("admin@example.org"));
            const QByteArray raw = readAll(out + QLatin1Char('/') + name);
            QVERIFY(!raw.contains("wrong-pw-9"));
            QVERIFY(!raw.contains("rover-secret"));
            QVERIFY(!raw.contains(QByteArray("<b>x:rover-secret").toBase64()));
            // The subject is plain text; the HTML body shows the name escaped.
            const QByteArray body = QByteArray::fromBase64(
                m.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1());
            QVERIFY(!body.contains("<b>x"));
            QVERIFY(!body.contains("rover-secret"));
            // Readable in a mail reader: a greeting with a name, no second
            // document body, no link only the caster's own viewer opens.
            QVERIFY2(!body.contains("Dear <b></b>"), body.constData());
            QVERIFY2(!body.contains("<body></body>") && !body.contains("<body>"), body.constData());
            QVERIFY2(!body.contains("s-REPORT:"), body.constData());
            QVERIFY2(body.contains("127.0.0.1"), body.constData());
            // The transcript of the refused connection is there.
            QVERIFY2(!body.contains("(none recorded)") && !body.contains("<div></div>"), body.constData());
        }
        QVERIFY2(subjects.join('|').contains(QStringLiteral("'MP1'")), qPrintable(subjects.join('|')));
        // The refused pushes go to the reservation's contact, greeted by name.
        bool greeted = false;
        for (const QString &name : QDir(out).entryList({"msg*.json"})) {
            const QJsonObject m = QJsonDocument::fromJson(readAll(out + QLatin1Char('/') + name)).object();
            if (!m.value("subject").toString().contains(QStringLiteral("'MP1'")))
                continue;
            QVERIFY(m.value("rcpt_tos").toArray().toVariantList().contains("owner@example.org"));
            const QByteArray body = QByteArray::fromBase64(
                m.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1());
            greeted = body.contains("Dear <b>Res Owner</b>");
        }
        QVERIFY(greeted);
        // The console says "sent" only for what the server took.
        QVERIFY(waitFor([&] {
            for (const ConsoleEntry &e : app.console()->entriesFrom(0))
                if (e.text.contains(QStringLiteral("Push-In connection attempts: was sent to")))
                    return true;
            return false;
        }, 20000));
        QVERIFY2(subjects.join('|').contains(QStringLiteral("User: ")), qPrintable(subjects.join('|')));
        // A listed base that pushes, then goes quiet for the threshold.
        QTcpSocket base;
        base.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(base.waitForConnected(5000));
        base.write("SOURCE pw1 /MP1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n");
        QByteArray reply;
        QVERIFY(waitFor([&] { reply += base.readAll(); return reply.contains("\r\n"); }, 10000));
        QCOMPARE(reply, QByteArray("ICY 200 OK\r\n"));
        base.write(QByteArray(600, 'x'));
        QVERIFY(waitFor([&] { return server->pushInHost().pushInSources().size() == 1; }, 10000));
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(50);
            clock.advanceMs(5000);
            base.write(QByteArray(600, 'x'));
            base.flush();
        }
        // Silent for the threshold: found off line (again after a late chunk).
        QVERIFY(waitFor([&] {
            clock.advanceMs(61000);
            app.baseTracker()->detectOffLineEvents();
            return app.baseTracker()->offlineCount() == 1;
        }, 10000));
        QCOMPARE(app.baseTracker()->offlineCount(), 1);
        QVERIFY(waitFor([&] { return QDir(out).entryList({"msg*.json"}).size() >= 3; }, 20000));
        bool offlineMail = false;
        for (const QString &name : QDir(out).entryList({"msg*.json"}))
            offlineMail = offlineMail || readAll(out + QLatin1Char('/') + name).contains("'MP1' is offline");
        QVERIFY(offlineMail);
        // The list as last edited is stored when the program closes.
        app.baseTracker()->setMonitored({QStringLiteral("MP1"), QStringLiteral("MP2")});
        app.shutDown();
    }
    QCOMPARE(AppSettings::instance()->getAutoReports(QStringLiteral("monitoredBases"), QString()).toString(),
             QStringLiteral("MP1,MP2"));
    Clock::setInstance(nullptr);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProgramMail)
#include "tst_programmail.moc"
