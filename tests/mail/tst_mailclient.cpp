// The mail service end to end against a local SMTP server (aiosmtpd, TLS
// from the first byte, AUTH PLAIN, PIPELINING): what arrives, with which
// envelope and credentials, and what the mail log keeps. Also the mails the
// server's own hooks send, and that default settings contact nothing.
#include "caster/pushin/pushedinreservations.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "web/reportlinks.h"
#include "mail/mimefile.h"
#include "mail/mimetext.h"
#include "mail/serverreply.h"
#include "mail/server.h"
#include "support/smtpdprocess.h"
#include "support/testcerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextDocument>
#include <QtTest>

class TestMailClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileMailArrivesWithCopies();
    void fourRecipientsOnTheWire();
    void serverHooksMailThroughTheService();
    void defaultSettingsContactNothing();
    void registrationTemplateIsFilledOnce();

private:
    QJsonObject waitForMessage(int n);
    void configure(MailClient &client, AppSettings &settings);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_out;
    TestCerts m_certs;
    QProcess m_smtpd;
    quint16 m_port = 0;
    Console m_console;
};

void TestMailClient::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_certs.trustOnly();
}

void TestMailClient::init()
{
    QDir(m_out.path()).removeRecursively();
    QDir().mkpath(m_out.path());
    m_port = startLocalSmtpd(m_smtpd, m_certs.path("leaf.crt"), m_certs.path("leaf.key"), m_out.path());
    QVERIFY(m_port);
}

void TestMailClient::cleanup()
{
    m_smtpd.closeWriteChannel();
    if (!m_smtpd.waitForFinished(10000)) {
        m_smtpd.kill();
        m_smtpd.waitForFinished();
    }
}

QJsonObject TestMailClient::waitForMessage(int n)
{
    const QString path = m_out.filePath(QStringLiteral("msg%1.json").arg(n));
    if (!waitFor([&] { return QFile::exists(path); }, 20000))
        return QJsonObject();
    return QJsonDocument::fromJson(readAll(path)).object();
}

void TestMailClient::configure(MailClient &client, AppSettings &settings)
{
    settings.setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
    settings.setEmailService(QStringLiteral("smtp/port"), m_port);
    settings.setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
    settings.setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("pässword-1")));
    settings.setEmailService(QStringLiteral("defaultCCAddr"), QStringLiteral("admin@example.org"));
    settings.setEmailService(QStringLiteral("defaultCCName"), QStringLiteral("Admin"));
    settings.setEmailService(QStringLiteral("replyAddr"), QStringLiteral("Caster Desk desk@example.org"));
    client.setSettings(&settings);
    client.loadSettings();
    client.setOperatorName(QStringLiteral("Op"));
}

void TestMailClient::fileMailArrivesWithCopies()
{
    AppSettings settings(m_data.filePath(QStringLiteral("a.ini")), QString());
    MailClient client;
    configure(client, settings);
    const QString file = m_data.filePath(QStringLiteral("report.bin"));
    QByteArray content(5000, 'x');
    content[0] = '\0';
    writeFile(file, content);
    QVERIFY(client.sendFileMail(QStringLiteral("ann@example.org"), QStringLiteral("Ann"),
                                QStringLiteral("Backup <img src=x>"), true, QStringLiteral("<b>see</b>"), file));
    const QJsonObject msg = waitForMessage(1);
    QVERIFY(!msg.isEmpty());
    QCOMPARE(msg.value("login").toString(), QStringLiteral("box@example.org"));
    QCOMPARE(msg.value("password").toString(), QStringLiteral("pässword-1"));
    // The last word of the reply address is the envelope sender.
    QCOMPARE(msg.value("mail_from").toString(), QStringLiteral("desk@example.org"));
    QCOMPARE(msg.value("rcpt_tos").toArray().toVariantList(),
             QVariantList({"ann@example.org", "admin@example.org", "box@example.org"}));
    QCOMPARE(msg.value("subject").toString(), QStringLiteral("Backup <img src=x>"));
    QCOMPARE(msg.value("bcc").toString(), QString());
    const QJsonArray parts = msg.value("parts").toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(QByteArray::fromBase64(parts.at(0).toObject().value("payload").toString().toLatin1()),
             QByteArray("<b>see</b>"));
    QCOMPARE(parts.at(1).toObject().value("filename").toString(), QStringLiteral("report.bin"));
    QCOMPARE(QByteArray::fromBase64(parts.at(1).toObject().value("payload").toString().toLatin1()), content);
    QCOMPARE(client.mailCount(), 1);
    // The log names the mail, escaped, and never the password.
    const QString log = client.mailLogHtml();
    QVERIFY(log.contains(QStringLiteral("Message #1")));
    QVERIFY(!log.contains(QStringLiteral("<img src=x>")));
    QVERIFY(!log.contains(QStringLiteral("pässword-1")));
    QVERIFY(!log.contains(QString::fromLatin1(QByteArray("\0box@example.org\0", 17).toBase64().left(12))));
    // The count is saved and numbers the mails of the next run.
    QVERIFY(client.saveSettings());
    MailClient next;
    next.setSettings(&settings);
    next.loadSettings();
    QCOMPARE(next.mailCount(), 1);
    QVERIFY(settings.getEmailService(QStringLiteral("smtp/pw")).toString() == toBase64Text(QStringLiteral("pässword-1")));
}

void TestMailClient::fourRecipientsOnTheWire()
{
    SimpleMail::Server sender;
    sender.startLog();
    sender.setHost(QStringLiteral("127.0.0.1"));
    sender.setPort(m_port);
    sender.setConnectionType(SimpleMail::Server::SslConnection);
    sender.setUsername(QStringLiteral("box@example.org"));
    sender.setPassword(QStringLiteral("pw-2"));
    SimpleMail::MimeMessage m;
    m.setSender(SimpleMail::EmailAddress(QStringLiteral("box@example.org"), QString()));
    m.addTo(SimpleMail::EmailAddress(QStringLiteral("t1@example.org"), QStringLiteral("One")));
    m.addTo(SimpleMail::EmailAddress(QStringLiteral("t2@example.org"), QString::fromUtf8("Zw\xC3\xB6i")));
    m.addCc(SimpleMail::EmailAddress(QStringLiteral("c@example.org"), QString()));
    m.addBcc(SimpleMail::EmailAddress(QStringLiteral("box@example.org"), QString()));
    m.setSubject(QString::fromUtf8("Base station \xC3\x84x offline"));
    m.addPart(new SimpleMail::MimeText(QStringLiteral(".first line\r\n.")));
    QPointer<SimpleMail::ServerReply> reply = sender.sendMail(m);
    QVERIFY(waitFor([&] { return reply && reply->isFinished(); }, 20000));
    QVERIFY2(!reply->error(), qPrintable(reply->responseText()));
    QVERIFY(sender.pipelining());
    const QJsonObject msg = waitForMessage(1);
    QCOMPARE(msg.value("rcpt_tos").toArray().toVariantList(),
             QVariantList({"t1@example.org", "t2@example.org", "c@example.org", "box@example.org"}));
    QCOMPARE(msg.value("subject").toString(), QString::fromUtf8("Base station \xC3\x84x offline"));
    QVERIFY(msg.value("to").toString().contains(QString::fromUtf8("Zw\xC3\xB6i <t2@example.org>")));
    QCOMPARE(msg.value("cc").toString(), QStringLiteral("c@example.org"));
    QCOMPARE(QByteArray::fromBase64(msg.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1()),
             QByteArray(".first line\r\n."));
}

void TestMailClient::serverHooksMailThroughTheService()
{
    AppSettings settings(m_data.filePath(QStringLiteral("b.ini")), QString());
    TheServer server(nullptr, false, &m_console);
    server.setDataAndBackupFolders(m_data.path() + QLatin1Char('/'), m_data.path() + QLatin1Char('/'));
    MailClient client;
    client.setUp(&server, QStringLiteral("mail"), QStringLiteral("mail"));
    configure(client, settings);
    // As the program installs it.
    server.setMailer(&client);
    server.setFileMailer(&client);
    server.stations().setRegistrationMailer(&client);

    // The program's rewriter: a mailed report links its IP records to the
    // caster's web reports, not to the document viewer.
    client.setHtmlLinks([&server](const QString &html) {
        return ReportLinks::webIpLinks(html, server.listeners().casterHostPort(0));
    });

    QVERIFY(server.accountsHost().mailer());
    QVERIFY(server.accountsHost().mailer()->sendMail(QStringLiteral("user@example.org"), QStringLiteral("User"),
                                                     QStringLiteral("User: u1 has Used 90% of Connection Time"),
                                                     QStringLiteral("<b>time</b> <a href=s-REPORT://ip_Entry/10.1.2.3/?zm=10>ip</a>"),
                                                     true, true));
    const QJsonObject useTime = waitForMessage(1);
    QCOMPARE(useTime.value("subject").toString(), QStringLiteral("User: u1 has Used 90% of Connection Time"));
    const QString useBody = QString::fromUtf8(
        QByteArray::fromBase64(useTime.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1()));
    QVERIFY2(useBody.contains(QStringLiteral("<a href=http://%1/VESK::IPREPORT?IP=10.1.2.3/>ip</a>")
                                  .arg(server.listeners().casterHostPort(0))),
             qPrintable(useBody));

    server.stores().openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("REG1");
    r.userName = QStringLiteral("pusher");
    r.password = QStringLiteral("s3cret-pw");
    r.contact = QStringLiteral("#CA000001 Joe <joe@example.com>");
    r.casterEntry = QStringLiteral("STR;REG1;Boulder;RTCM 3.2;1004(1);2;GPS;NET;USA;40.00;-105.00;0;0;sNTRIP;none;B;N;9600;");
    r.note = QStringLiteral("<script>x</script> %2");
    server.reservations()->addReservation(r);
    QString email, name, code;
    QVERIFY(server.stations().sendReservationRegistrationMail(0, &email, &name, &code));
    const QJsonObject reg = waitForMessage(2);
    QVERIFY(reg.value("subject").toString().startsWith(QStringLiteral("MountPt Registration: REG1 on ")));
    QCOMPARE(reg.value("rcpt_tos").toArray().toVariantList(),
             QVariantList({"joe@example.com", "box@example.org", "admin@example.org"}));
    const QString body = QString::fromUtf8(
        QByteArray::fromBase64(reg.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1()));
    QVERIFY(body.contains(QStringLiteral("With the password: <b>****</b>")));
    QVERIFY(!body.contains(QStringLiteral("s3cret-pw")));
    QVERIFY(body.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt; %2")));
    QVERIFY(body.contains(QStringLiteral("City: <b>Boulder</b>")));
    server.setMailer(nullptr);
    server.setFileMailer(nullptr);
    server.stations().setRegistrationMailer(nullptr);
}

void TestMailClient::defaultSettingsContactNothing()
{
    QTcpServer trap;
    QVERIFY(trap.listen(QHostAddress::LocalHost, 0));
    AppSettings settings(m_data.filePath(QStringLiteral("c.ini")), QString());
    MailClient client;
    client.setSettings(&settings);
    client.loadSettings();
    QCOMPARE(client.account().password, QStringLiteral("none"));
    QCOMPARE(client.account().smtpPort, 465);
    QVERIFY(client.account().smtpHost.isEmpty());
    QVERIFY(!client.sendMail(QStringLiteral("a@example.org"), QString(), QStringLiteral("s"), QStringLiteral("b"),
                             true, false));
    QVERIFY(client.mailLogHtml().contains(QStringLiteral("no SMTP host is set")));
    // A host but the unset password marker (also its older stored form).
    settings.setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
    settings.setEmailService(QStringLiteral("smtp/port"), trap.serverPort());
    settings.setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
    settings.setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("v._@")));
    client.loadSettings();
    QCOMPARE(client.account().password, QStringLiteral("none"));
    QVERIFY(!client.sendMail(QStringLiteral("a@example.org"), QString(), QStringLiteral("s"), QStringLiteral("b"),
                             true, false));
    QVERIFY(client.mailLogHtml().contains(QStringLiteral("no account password is set")));
    QTest::qWait(200);
    QVERIFY(!trap.hasPendingConnections());
}

void TestMailClient::registrationTemplateIsFilledOnce()
{
    // Values that look like markers stay as typed.
    MailClient client;
    AppSettings settings(m_data.filePath(QStringLiteral("d.ini")), QString());
    configure(client, settings);
    RegistrationMail mail;
    mail.address = QStringLiteral("joe@example.com");
    mail.name = QStringLiteral("Joe %4 $$CITY$$");
    mail.mountPt = QStringLiteral("MP1");
    mail.city = QStringLiteral("Town");
    mail.ipAddress = QStringLiteral("0.0.0.0");
    QVERIFY(client.sendRegistrationMail(mail));
    const QJsonObject msg = waitForMessage(1);
    const QString body = QString::fromUtf8(
        QByteArray::fromBase64(msg.value("parts").toArray().at(0).toObject().value("payload").toString().toLatin1()));
    QVERIFY2(body.startsWith(QStringLiteral("Dear: Joe %4 $$CITY$$ &nbsp;")), qPrintable(body.left(80)));
    QVERIFY(!body.contains(QStringLiteral("must originate from the IP")));
    QVERIFY(body.contains(QStringLiteral("[City: <b>Town</b>,  ]")));
    QVERIFY(body.contains(QStringLiteral("NTRIP <b>Rev1</b> format (contact us if <b>Rev2</b>")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMailClient)
#include "tst_mailclient.moc"
