// The e-mail off-site step of a backup run through the program's mail
// service to a local SMTP server (aiosmtpd, TLS from the first byte): the
// archive arrives attached, byte for byte, and the archive password shows
// neither in the mail nor in the mail log nor on the console.
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/support/smtpdprocess.h"
#include "mail/support/testcerts.h"
#include "services/backupservices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class TestBackupMail : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void archiveArrivesByMailWithoutPassword();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_out;
    TestCerts m_certs;
    QProcess m_smtpd;
    quint16 m_port = 0;
};

void TestBackupMail::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    QVERIFY(AppSettings::instance());
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_certs.trustOnly();

    m_port = startLocalSmtpd(m_smtpd, m_certs.path("leaf.crt"), m_certs.path("leaf.key"), m_out.path());
    QVERIFY(m_port);
}

void TestBackupMail::cleanupTestCase()
{
    m_smtpd.closeWriteChannel();
    if (!m_smtpd.waitForFinished(10000)) {
        m_smtpd.kill();
        m_smtpd.waitForFinished();
    }
}

void TestBackupMail::archiveArrivesByMailWithoutPassword()
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    QVERIFY(QDir().mkpath(data + "VESKlogs"));
    ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(12, 0, 30), Qt::UTC));
    Clock::setInstance(&clock);
    Console console;
    TheServer server(nullptr, false, &console);
    server.setDataAndBackupFolders(data, data + "VESKbackups/");
    console.setUp(&server);

    // The mail service as the program installs it.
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
    client.loadSettings();
    server.setMailer(&client);
    server.setFileMailer(&client);

    BackUpServices backups;
    backups.init(&server, false);
    backups.setBackupFolder(data + "VESKbackups/");
    backups.setSendOffsite(true);
    backups.setSendByEMail(true);
    backups.setEmailTarget("Backup Keeper <keeper@example.org>");
    backups.setUsePassword(true);
    backups.setPassword("ArchPw4242");

    QSignalSpy done(&backups, &BackUpServices::runFinished);
    QVERIFY(backups.createBackup());
    QVERIFY(done.wait(20000));
    QVERIFY(done.first().first().toBool());
    const QString archive = backups.archivePathAt(0);
    QVERIFY(archive.endsWith("P.zip"));

    const QString path = m_out.filePath("msg1.json");
    QVERIFY(waitFor([&] { return QFile::exists(path); }, 20000));
    const QJsonObject msg = QJsonDocument::fromJson(readAll(path)).object();
    // To the target, no copy; the account's Bcc as for every mail.
    QCOMPARE(msg.value("rcpt_tos").toArray().toVariantList(), QVariantList({"keeper@example.org", "box@example.org"}));
    QCOMPARE(msg.value("subject").toString(), QStringLiteral("VESK bkup of Mar 07 at 12:00"));
    const QJsonArray parts = msg.value("parts").toArray();
    QCOMPARE(parts.size(), 2);
    const QString body = QString::fromUtf8(QByteArray::fromBase64(parts.at(0).toObject().value("payload").toString().toLatin1()));
    // The reference is the mail service's count when the mail was made.
    QVERIFY2(body.contains("[Ref#-0]"), qPrintable(body));
    QCOMPARE(parts.at(1).toObject().value("filename").toString(), QFileInfo(archive).fileName());
    QCOMPARE(QByteArray::fromBase64(parts.at(1).toObject().value("payload").toString().toLatin1()), readAll(archive));
    QCOMPARE(client.mailCount(), 1);

    QVERIFY(!readAll(path).contains("ArchPw4242"));
    QVERIFY(!body.contains("ArchPw4242"));
    QVERIFY(!client.mailLogHtml().contains("ArchPw4242"));
    QVERIFY(!client.mailLogHtml().contains("SmtpPw-31"));
    // "Sent" comes with the server's answer to the message, which may
    // reach the caster after the server has stored the mail.
    auto consoleText = [&] {
        QStringList lines;
        for (const ConsoleEntry &e : console.snapshot())
            lines << e.text;
        return lines.join('\n');
    };
    QVERIFY(waitFor([&] { return consoleText().contains("Back-Up zip was sent by eMail to"); }, 20000));
    QVERIFY(!consoleText().contains("ArchPw4242"));

    server.setMailer(nullptr);
    server.setFileMailer(nullptr);
    Clock::setInstance(nullptr);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestBackupMail)
#include "tst_backupmail.moc"
