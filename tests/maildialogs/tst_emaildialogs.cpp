// The mail account dialog and the recipient question, offscreen: what may
// be saved, the test mail and its number, and which address the "CC admin"
// box copies, and the "Logs" button's page from the report generator.
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/mimemessage.h"
#include "mail/server.h"
#include "ui/emailaddrdialog.h"
#include "ui/emailsetupdialog.h"
#include "web/reports.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QLineEdit>
#include <QtTest>

namespace {
// A server, its console and a configured mail service whose SMTP server
// never answers, so queued mails stay readable.
struct EmailFixture
{
    QTemporaryDir dir;
    QTcpServer silent;
    Console console;
    TheServer server{nullptr, false, &console};
    std::unique_ptr<AppSettings> settings;
    MailClient mail;
    explicit EmailFixture(const QString &ccAddr = QStringLiteral("admin@example.org"))
    {
        silent.listen(QHostAddress::LocalHost, 0);
        console.setServer(&server);
        settings = std::make_unique<AppSettings>(dir.filePath(QStringLiteral("d.ini")), QString());
        settings->setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
        settings->setEmailService(QStringLiteral("smtp/port"), silent.serverPort());
        settings->setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
        settings->setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("stored-pw")));
        settings->setEmailService(QStringLiteral("defaultCCAddr"), ccAddr);
        settings->setEmailService(QStringLiteral("defaultCCName"), QStringLiteral("Admin"));
        settings->setEmailService(QStringLiteral("lstCnt"), 41);
        mail.setSettings(settings.get());
        mail.setUp(&server, QStringLiteral("mail"), QStringLiteral("mail"));
        mail.loadSettings();
        server.setMailer(&mail);
    }
    ~EmailFixture() { server.setMailer(nullptr); }
};
// Takes the URLs handed to the desktop instead of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};
QLineEdit *edit(const QDialog &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(QLatin1String(name));
}
} // namespace

class TestEmailDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveCheck_data();
    void saveCheck();
    void saveStoresAndKeepsPassword();
    void testMailNumberAndRecipient();
    void testMailWaitsForSave();
    void ccBox_data();
    void ccBox();
    void logsButtonShowsTheReport();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestEmailDialogs::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

void TestEmailDialogs::saveCheck_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString pwError = QStringLiteral("The sender password must be valid");
    QTest::newRow("3 characters") << "box@example.org" << "abc" << "" << pwError;
    QTest::newRow("4 characters") << "box@example.org" << "abcd" << "" << "";
    QTest::newRow("15 with a tab") << "box@example.org" << "abcdefg\thijklmn" << "" << pwError;
    QTest::newRow("16 with a tab") << "box@example.org" << "abcdefg\thijklmno" << "" << "";
    QTest::newRow("17 characters") << "box@example.org" << "abcdefghijklmnopq" << "" << pwError;
    QTest::newRow("empty keeps the stored one") << "box@example.org" << "" << "" << "";
    QTest::newRow("invalid CC") << "box@example.org" << "" << "not-an-address" << "The CC eMail must be valid";
    QTest::newRow("invalid account") << "box" << "abcd" << "" << "The sender eMail must be valid";
}

void TestEmailDialogs::saveCheck()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, cc);
    QFETCH(QString, error);
    EmailFixture f;
    emailSetUpDialog dialog;
    dialog.setUp(&f.mail, QStringLiteral("mail"), QStringLiteral("mail"));
    edit(dialog, "lineEd_FromEmail")->setText(account);
    edit(dialog, "lineEd_Password")->setText(password);
    edit(dialog, "lineEd_CCeMail")->setText(cc);
    QCOMPARE(dialog.checkEntries(), error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(dialog.statusText().contains(error), qPrintable(dialog.statusText()));
}

void TestEmailDialogs::saveStoresAndKeepsPassword()
{
    EmailFixture f;
    emailSetUpDialog dialog;
    dialog.setUp(&f.mail, QStringLiteral("mail"), QStringLiteral("mail"));
    // The stored password is never shown.
    QVERIFY(edit(dialog, "lineEd_Password")->text().isEmpty());
    QCOMPARE(edit(dialog, "lineEd_Password")->echoMode(), QLineEdit::Password);
    edit(dialog, "lineEd_FromEmail")->setText(QStringLiteral("new@example.org"));
    edit(dialog, "lineEd_FromName")->setText(QStringLiteral("Desk"));
    dialog.on_pbSave_clicked();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.mail.account().password, QStringLiteral("stored-pw"));
    QCOMPARE(f.mail.account().userName, QStringLiteral("new@example.org"));
    QCOMPARE(f.settings->getEmailService(QStringLiteral("smtp/pw")).toString(), toBase64Text(QStringLiteral("stored-pw")));
    QCOMPARE(f.settings->getEmailService(QStringLiteral("replyAddr")).toString(), QStringLiteral("new@example.org"));
    // The sender logs in with the new account.
    QCOMPARE(f.mail.sender()->username(), QStringLiteral("new@example.org"));
}

void TestEmailDialogs::testMailNumberAndRecipient()
{
    EmailFixture f;
    emailSetUpDialog dialog;
    dialog.setUp(&f.mail, QStringLiteral("mail"), QStringLiteral("mail"));
    dialog.on_pbTestMail_clicked();
    getEmailAddrDialog *ask = dialog.recipientDialog();
    QVERIFY(ask);
    QVERIFY(ask->isVisible()); // opened with open(): no nested loop
    ask->setText(QStringLiteral("Zoe <zoe@example.org>"));
    ask->accept();
    // The fixture's server never answers: the status says queued, not sent.
    QTRY_VERIFY(dialog.statusText().contains(QStringLiteral("A Test eMail was queued for")));
    QVERIFY(!dialog.statusText().contains(QStringLiteral("was sent to")));
    const QList<SimpleMail::MimeMessage> queued = f.mail.sender()->queuedMessages();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.first().subject(), QStringLiteral("VESK Caster Test message %1").arg(f.mail.mailCount()));
    QCOMPARE(f.mail.mailCount(), 42);
    QCOMPARE(queued.first().toRecipients().first().address(), QStringLiteral("zoe@example.org"));
    QCOMPARE(queued.first().ccRecipients().first().address(), QStringLiteral("admin@example.org"));
    QVERIFY(f.mail.mailLogHtml().contains(QStringLiteral("Message #42")));
}

void TestEmailDialogs::testMailWaitsForSave()
{
    EmailFixture f;
    emailSetUpDialog dialog;
    dialog.setUp(&f.mail, QStringLiteral("mail"), QStringLiteral("mail"));
    edit(dialog, "lineEd_FromEmail")->setText(QStringLiteral("other@example.org"));
    dialog.on_pbTestMail_clicked();
    QVERIFY(!dialog.recipientDialog());
    QVERIFY(dialog.statusText().contains(QStringLiteral("Save")));
    QCOMPARE(f.mail.sender()->queueLength(), 0);
}

void TestEmailDialogs::ccBox_data()
{
    QTest::addColumn<QString>("defaultCC");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("valid default CC") << "admin@example.org" << true;
    QTest::newRow("invalid default CC") << "none" << false;
}

void TestEmailDialogs::ccBox()
{
    QFETCH(QString, defaultCC);
    QFETCH(bool, enabled);
    EmailFixture f(defaultCC);
    // The operator's address is another one: the box names what is copied.
    f.server.settings().setOperator(QStringLiteral("Op"), QString(), QStringLiteral("operator@example.org"), QString());
    getEmailAddrDialog ask(nullptr, &f.console, QString(), QString(), QString());
    QCOMPARE(ask.userCheckBox()->isEnabled(), enabled);
    QCOMPARE(ask.userCheckBox()->isChecked(), enabled);
    QCOMPARE(ask.isChecked(), enabled);
    QCOMPARE(ask.copyAddress(), enabled ? defaultCC : QString());
    QVERIFY(!ask.userCheckBox()->toolTip().contains(QStringLiteral("operator@example.org")));
    // A given address is proposed as "Name <address>".
    getEmailAddrDialog proposed(nullptr, &f.console, QString(), QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    QCOMPARE(proposed.lineEdit()->text(), QStringLiteral("Ann <ann@example.org>"));
}

// "Logs" has the report generator write the mail log page into the pages
// folder and hands that file to the desktop.
void TestEmailDialogs::logsButtonShowsTheReport()
{
    EmailFixture f;
    f.server.setDataFilePath(f.dir.path() + QStringLiteral("/"));
    // Something in the mail log: a mail queued for the silent server.
    f.mail.sendMail(QStringLiteral("a@example.org"), QString(), QStringLiteral("Logged subject"), QStringLiteral("b"), true,
                    false);
    QVERIFY(!f.mail.mailLogHtml().isEmpty());
    Reports reports(&f.server);
    reports.setMailClient(&f.mail);
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    emailSetUpDialog dialog;
    dialog.setUp(&f.mail, QStringLiteral("mail"), QStringLiteral("mail"));
    dialog.setReports(&reports);
    dialog.findChild<QPushButton *>(QStringLiteral("pbMailLog"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QString path = reports.getPagesPath() + QStringLiteral("eMailLogs.html");
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY2(dialog.statusText().contains(QStringLiteral("displayed in the default browser")), qPrintable(dialog.statusText()));
    QFile page(path);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY2(text.contains(QStringLiteral("<title> VESK NTRIP eMail Logs </title>")) && text.contains(f.mail.mailLogHtml()),
             qPrintable(text));
    reports.setMailClient(nullptr);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestEmailDialogs)
#include "tst_emaildialogs.moc"
