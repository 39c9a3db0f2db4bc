// A run-count chart mailed from the viewer reaches a local SMTP server
// (aiosmtpd, TLS from the first byte) with the chart attached as PNG.
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "datafiles/runcounts.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/support/smtpdprocess.h"
#include "mail/support/testcerts.h"
#include "ui/cntsviewer.h"
#include "ui/logviewer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTreeWidget>

// Sends two charts through the real mail path and reads them back as the receiving server saw
// them. One local server process, started once for both tests, writes each message it accepts as a
// JSON file to m_out, and the tests wait for these files and check subject, recipient and attached
// picture. Each test builds its own caster, mail client and viewer around a temporary data folder.
// The port, the certificates and the output folder are shared, so the second test also finds the
// message of the first.
class TestChartMail : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_out;
    TestCerts m_certs;
    QProcess m_smtpd;
    quint16 m_port = 0;

private slots:
    // The order matters: HOME and the config folder are redirected before the data folder and
    // settings are set up, so these land in the temporary home. The certificates must exist before
    // the server starts, as it is given their paths.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
        QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
        QVERIFY(AppSettings::instance());
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
        m_certs.trustOnly();
        // A port of zero means the server did not start, and the check below then stops the run
        // before a test tries to send.
        m_port = startLocalSmtpd(m_smtpd, m_certs.path("leaf.crt"), m_certs.path("leaf.key"), m_out.path());
        QVERIFY(m_port);
    }
    void cleanupTestCase()
    {
        // Closing the server's input is its cue to end by itself. It is killed only if it is still
        // running after ten seconds, and the second wait lets the process be reaped before the
        // QProcess is destroyed.
        m_smtpd.closeWriteChannel();
        if (!m_smtpd.waitForFinished(10000)) {
            m_smtpd.kill();
            m_smtpd.waitForFinished();
        }
    }

    void chartArrivesAttached()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        QVERIFY(QDir().mkpath(data + "VESKlogs"));
        ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(12, 0, 30), Qt::UTC));
        // The global clock now points to a local variable, so it is reset at the end of the test,
        // after the inner block has destroyed the server, client and viewer.
        Clock::setInstance(&clock);
        Console console;
        {
            TheServer server(nullptr, false, &console);
            server.setDataAndBackupFolders(data, data + "VESKbackups/");
            console.setUp(&server);
            AppSettings mailSettings(dir.filePath("mail.ini"), QString());
            mailSettings.setEmailService("smtp/host", "127.0.0.1");
            mailSettings.setEmailService("smtp/port", m_port);
            mailSettings.setEmailService("smtp/user", "box@example.org");
            mailSettings.setEmailService("smtp/pw", toBase64Text("SmtpPw-31"));
            mailSettings.setEmailService("replyAddr", "Caster Desk desk@example.org");
            MailClient client;
            client.setClock(&clock);
            client.setUp(&server, "mail", "mail");
            client.setSettings(&mailSettings);
            // Comes after setSettings(), since the values to load are those written to
            // mailSettings above. That object is declared before the client and so outlives it.
            client.loadSettings();

            RunCounts rc(nullptr, &clock);
            rc.init(false, &console, false);
            std::array<quint32, 100> s {};
            // Adds 30 samples one minute apart, from 12:00:30 to 12:29:30, by offsetting the time
            // passed in while the clock itself stands still. Slot 85 cycles through 40, 41 and 42,
            // so the charted line is not flat, and the other 99 slots stay zero.
            for (int k = 0; k < 30; ++k) {
                s[85] = 40 + quint32(k % 3);
                rc.Add(s.data(), 100, 60, clock.nowUtc().addSecs(60 * k), false, 0);
            }
            CntsViewer v(&console, false, data, QByteArray(), &server, &rc, &client);
            QTreeWidgetItem *memory = v.reportTree()->topLevelItem(12);
            // The report is picked by its position, so its title is checked first; a reordered
            // tree fails here instead of mailing another chart.
            QCOMPARE(memory->text(0), QStringLiteral("Memory Usage"));
            v.reportTree()->setCurrentItem(memory->child(1));
            // Selecting an item in code does not emit Qt's click signal, so the handler is called
            // directly.
            v.onItemClicked(memory->child(1));
            // An invalid address sends nothing.
            QVERIFY(!v.mailChartTo(QStringLiteral("nobody at all"), false));
            QVERIFY(v.mailChartTo(QStringLiteral("Chart Fan <fan@example.org>"), false));

            // The name holds only while this is the first message the server gets. It therefore
            // also shows that the refused address above sent nothing, and a test that mails
            // something must not be placed before this one.
            const QString path = m_out.filePath("msg1.json");
            QVERIFY(waitFor([&] { return QFile::exists(path); }, 20000));
            const QJsonObject msg = QJsonDocument::fromJson(readAll(path)).object();
            QCOMPARE(msg.value("subject").toString(), QStringLiteral("Caster system Report: Memory Usage"));
            // The envelope carries the bare address, without the display name "Chart Fan".
            QVERIFY(msg.value("rcpt_tos").toArray().toVariantList().contains(QStringLiteral("fan@example.org")));
            const QJsonArray parts = msg.value("parts").toArray();
            QVERIFY(!parts.isEmpty());
            const QJsonObject attachment = parts.last().toObject();
            QCOMPARE(attachment.value("filename").toString(), QStringLiteral("lastEmailfile.PNG"));
            const QByteArray png = QByteArray::fromBase64(attachment.value("payload").toString().toLatin1());
            // The attachment must match the picture file in the data folder byte for byte, which
            // shows that encoding and transport changed nothing.
            QCOMPARE(png, readAll(data + "lastEmailfile.PNG"));
            QVERIFY(!QImage::fromData(png, "PNG").isNull());
            // Ends the client's work while the server and settings it was given still exist.
            client.shutDown();
        }
        Clock::setInstance(nullptr);
    }

    // A base station's log chart mailed from the log viewer arrives with
    // its PNG and the station in the subject.
    void logChartArrivesAttached()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        QVERIFY(QDir().mkpath(data + "VESKlogs"));
        QFile log(data + "VESKlogs/WklyConnections_26_51.csv");
        QVERIFY(log.open(QIODevice::WriteOnly));
        // Writes five rows for one station, a minute apart, with two counters that grow evenly:
        // for k = 2 the row has 10:02, 12000 and 1200. The date lies in ISO week 51 of 2026, in
        // line with the file name.
        for (int k = 0; k < 5; ++k)
            log.write(QStringLiteral("10.0.0.5:2101/MOUNT1, I001, 1,2026-12-14,10:0%1:00.000,%2,%3,0,#1/1,\r\n")
                          .arg(k)
                          .arg(6000 * k)
                          .arg(600 * k)
                          .toLatin1());
        // Flushes the buffered rows to disk, so the viewer created below reads all five.
        log.close();
        Console console;
        {
            TheServer server(nullptr, false, &console);
            server.setDataAndBackupFolders(data, data + "VESKbackups/");
            console.setUp(&server);
            AppSettings mailSettings(dir.filePath("mail.ini"), QString());
            mailSettings.setEmailService("smtp/host", "127.0.0.1");
            mailSettings.setEmailService("smtp/port", m_port);
            mailSettings.setEmailService("smtp/user", "box@example.org");
            mailSettings.setEmailService("smtp/pw", toBase64Text("SmtpPw-31"));
            mailSettings.setEmailService("replyAddr", "Caster Desk desk@example.org");
            MailClient client;
            client.setUp(&server, "mail", "mail");
            client.setSettings(&mailSettings);
            client.loadSettings();

            LogViewerContext c;
            c.console = &console;
            c.server = &server;
            c.mail = &client;
            c.logFolder = data + "VESKlogs/";
            LogViewer v(c);
            // The log is loaded in the background; the tree is complete only after this wait,
            // which keeps the event loop running.
            QTRY_VERIFY(!v.isLoading());
            // All five rows belong to the same station and must be gathered under one entry.
            QCOMPARE(v.streamTree()->topLevelItemCount(), 1);
            // Expanding the station is what brings up its chart, so this has to come before the
            // chart is checked and mailed.
            v.streamTree()->topLevelItem(0)->setExpanded(true);
            QVERIFY(v.chart());
            QVERIFY(v.mailChartTo(QStringLiteral("Log Fan <logfan@example.org>"), false));

            QJsonObject found;
            // Searches all messages by subject instead of counting on a file number, as the first
            // test's message lies in the same folder. A file read while half written does not
            // parse, gives an empty subject and is simply tried again on the next round.
            QVERIFY(waitFor([&] {
                for (const QString &name : QDir(m_out.path()).entryList({"msg*.json"})) {
                    const QJsonObject msg = QJsonDocument::fromJson(readAll(m_out.filePath(name))).object();
                    if (msg.value("subject").toString().startsWith(QStringLiteral("Base Station Report: MOUNT1")))
                        found = msg;
                }
                return !found.isEmpty();
            }, 20000));
            QVERIFY(found.value("rcpt_tos").toArray().toVariantList().contains(QStringLiteral("logfan@example.org")));
            const QJsonObject attachment = found.value("parts").toArray().last().toObject();
            QCOMPARE(attachment.value("filename").toString(), QStringLiteral("lastEmailfile.PNG"));
            const QByteArray png = QByteArray::fromBase64(attachment.value("payload").toString().toLatin1());
            QVERIFY(!QImage::fromData(png, "PNG").isNull());
            client.shutDown();
        }
    }
};

#include "common/testmain.h"
VESK_TEST_MAIN(TestChartMail)
#include "tst_chartmail.moc"
