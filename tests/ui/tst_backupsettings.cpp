// The backup settings dialog offscreen: rate items and hours, the time span
// the kept archives cover, an empty password turns protection off, the
// summary warns of off-site without a method and never shows the password;
// the off-site recipient and the mailed summary go through the e-mail
// address question and the program's mail service.
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/mimemessage.h"
#include "mail/server.h"
#include "services/backupservices.h"
#include "ui/backuprestoreprompt.h"
#include "ui/backupsettings.h"
#include "ui/emailaddrdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QBuffer>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

namespace {
// A server with its console, backup service and a configured mail service
// whose SMTP server never answers, so queued mails stay readable.
struct MailFixture
{
    QTemporaryDir dir;
    // Connections reach this port, but nothing here ever writes an SMTP greeting, so a delivery
    // cannot get past its start.
    QTcpServer silent;
    Console console;
    // The server keeps a pointer to the console, so the console is declared first and destroyed
    // last of the two. The later members likewise go before the server they were given.
    TheServer server{nullptr, false, &console};
    std::unique_ptr<AppSettings> settings;
    MailClient mail;
    BackUpServices backups;
    MailFixture()
    {
        // Port 0 lets the system choose a free port; serverPort() below hands the chosen one to
        // the mail settings.
        silent.listen(QHostAddress::LocalHost, 0);
        console.setServer(&server);
        settings = std::make_unique<AppSettings>(dir.filePath("m.ini"), QString());
        settings->setEmailService("smtp/host", "127.0.0.1");
        settings->setEmailService("smtp/port", silent.serverPort());
        settings->setEmailService("smtp/user", "box@example.org");
        // The SMTP password is stored in its Base64 form, not as plain text.
        settings->setEmailService("smtp/pw", toBase64Text("smtp-pw"));
        // This is the admin address that the copy checks in the tests expect.
        settings->setEmailService("defaultCCAddr", "admin@example.org");
        // The order matters: all values are in the settings before loadSettings() is called, and
        // the mail service is set up before the server gets it.
        mail.setSettings(settings.get());
        mail.setUp(&server, "mail", "mail");
        mail.loadSettings();
        server.setMailer(&mail);
        server.settings().setOperator("Op", QString(), "op@example.org", QString());
        backups.init(&server, false);
    }
    // mail is declared after server and so is destroyed first; the server must drop its pointer
    // while both still exist.
    ~MailFixture() { server.setMailer(nullptr); }
    QString consoleText() const
    {
        QStringList out;
        for (const ConsoleEntry &e : console.snapshot())
            out << e.text;
        return out.join('\n');
    }
};

// The queued mail's DATA text with the quoted-printable soft breaks and
// escaped "=" undone.
QByteArray readableMail(const SimpleMail::MimeMessage &message)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    message.write(&buffer);
    // Soft breaks go first. The other way round, a line ending in an escaped "=3D" would turn into
    // "=" plus line break and be removed as if it were a soft break. Other escapes stay as they
    // are, so compare plain ASCII text only.
    return QByteArray(buffer.data()).replace("=\r\n", "").replace("=3D", "=");
}
} // namespace

class TestBackupSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rateAndTimespan_data();
    void rateAndTimespan();
    void passwordAndSummary();
    void runForWritesBackOnOk();
    void restorePasswordIsHidden();
    void emailRecipientSetup_data();
    void emailRecipientSetup();
    void mailsSummaryWithoutPassword();

private:
    QTemporaryDir m_home;
};

void TestBackupSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    // HOME points to the temporary folder before the data folder and the settings instance are set
    // up, so whatever looks it up from here on stays out of the user's own files.
    qputenv("HOME", m_home.path().toUtf8());
    QVERIFY(DataFolder::establish(m_home.path() + "/vesk"));
    QVERIFY(AppSettings::instance());
}

// Hours that fall between two items take a lower one: 30 becomes 24 and 200 becomes 168. The span
// follows from the item, not from the hours given: 200 hours with 3 archives is 168 / 24 = 7 days
// times 3, so 21 days. Only -1 means never; -5 falls back to every day.
void TestBackupSettings::rateAndTimespan_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("span");
    QTest::newRow("30 hours") << 30 << 10 << "Every Day" << 24 << "spanning 10 days";
    QTest::newRow("week") << 168 << 10 << "Every Week" << 168 << "spanning 70 days";
    QTest::newRow("between") << 200 << 3 << "Every Week" << 168 << "spanning 21 days";
    QTest::newRow("four weeks and more") << 1000 << 2 << "Every 4 Weeks" << 672 << "spanning 56 days";
    QTest::newRow("never") << -1 << 10 << "Never" << -1 << "no automatic runs";
    QTest::newRow("below never") << -5 << 1 << "Every Day" << 24 << "spanning 1 days";
}

void TestBackupSettings::rateAndTimespan()
{
    QFETCH(int, hours);
    QFETCH(int, keep);
    QFETCH(QString, item);
    QFETCH(int, stored);
    QFETCH(QString, span);
    BackupSettings dialog;
    BackupSettingsValues v;
    v.rate = hours;
    v.keepCount = keep;
    // No service is passed: the rate item and the span must come from the values alone.
    dialog.setValues(nullptr, v);
    QCOMPARE(dialog.rateBox()->currentText(), item);
    QCOMPARE(dialog.timespanText(), span);
    // values() gives back the hours of the selected item, so an odd rate is rounded once the
    // dialog has held it.
    QCOMPARE(dialog.values().rate, stored);
}

void TestBackupSettings::passwordAndSummary()
{
    BackupSettings dialog;
    BackupSettingsValues v;
    v.usePassword = true;
    v.password = "Hidden42";
    // Off-site sending is on but no method is chosen, which is what brings up the warning in the
    // summary.
    v.sendOffsite = true;
    dialog.setValues(nullptr, v);
    const QString summary = dialog.summaryText(true);
    QVERIFY(!summary.contains("Hidden42"));
    QVERIFY(summary.contains("password protected (not shown)"));
    QVERIFY(summary.contains("there are no methods setup to be used"));
    // The slot is called directly, as a click would do it, because the dialog is never shown in
    // this test.
    dialog.on_gbOffSiteSettings_clicked(true);
    QCOMPARE(dialog.statusText(), QString("The ZIP files will be sent off-site, once a method has been selected and setup."));
    // The spin box signals only a real change, so the number set here must differ from the one it
    // holds.
    dialog.keepBox()->setValue(5);
    QCOMPARE(dialog.statusText(), QString("5 Prior ZIPs will be kept, older files will be removed."));

    // The values came in with usePassword set; accepting with an empty field has to switch it off.
    dialog.passwordEdit()->clear();
    dialog.on_buttonBox_accepted();
    QVERIFY(!dialog.values().usePassword);
    dialog.on_tb_GeneratePassword_clicked();
    QCOMPARE(dialog.passwordEdit()->text().size(), 10);
}

void TestBackupSettings::runForWritesBackOnOk()
{
    BackUpServices service;
    service.setRate(48);
    service.setKeepCount(7);
    // runFor() blocks in its own event loop until the dialog closes. The timer is therefore queued
    // beforehand and fires inside that loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, []() {
        auto *d = qobject_cast<BackupSettings *>(QApplication::activeModalWidget());
        QVERIFY(d);
        // Entry 6 of the rate box is the weekly one, so the service must go from 48 to 168 hours.
        d->rateBox()->setCurrentIndex(6);
        d->keepBox()->setValue(12);
        d->accept();
    });
    QCOMPARE(BackupSettings::runFor(&service, nullptr), int(QDialog::Accepted));
    QCOMPARE(service.rate(), 168);
    QCOMPARE(service.keepCount(), 12);
    // Accepting also stores the rate in the program settings, not only in the service object.
    QCOMPARE(AppSettings::instance()->getMisc("bkupRate").toInt(), 168);
}

// The restore's password prompt starts empty and hides what is typed.
void TestBackupSettings::restorePasswordIsHidden()
{
    // askPassword() blocks like runFor() above, so the prompt is checked and answered from a timer
    // queued before the call.
    QTimer::singleShot(0, []() {
        QWidget *d = QApplication::activeModalWidget();
        QVERIFY(d);
        auto *entry = d->findChild<QLineEdit *>("textEntry");
        QVERIFY(entry);
        QVERIFY(entry->text().isEmpty());
        QCOMPARE(entry->echoMode(), QLineEdit::Password);
        entry->setText("Typed99");
        // activeModalWidget() returns a plain QWidget; accept() needs the cast to QDialog. The
        // typed text then becomes the return value of askPassword().
        qobject_cast<QDialog *>(d)->accept();
    });
    QCOMPARE(BackupRestorePrompt::askPassword(nullptr, "/x/VESK_BkUp_2025-03-07-1200P.zip"), QString("Typed99"));
}

// The last two rows enter copy as false yet expect ccChosen to stay true: a refused or cancelled
// answer must change neither the recipient nor the copy choice. For "Zoe Keeper" the last word is
// taken as the address, so the error names "Keeper". An address without a name leaves the name
// part of the status empty.
void TestBackupSettings::emailRecipientSetup_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("ccChosen");
    const QString old = "Old Keeper <old@example.org>";
    QTest::newRow("with copy") << "Zoe Keeper <zoe@example.org>" << true << true << "Zoe Keeper <zoe@example.org>"
                               << "The ZIP will be sent to: <font color=blue><b>Zoe Keeper</b></font> at <font "
                                  "color=green><b>&lt;zoe@example.org&gt;</b></font> (cc Admin)"
                               << true;
    QTest::newRow("without copy") << "zoe@example.org" << true << false << "zoe@example.org"
                                  << "The ZIP will be sent to: <font color=blue><b></b></font> at <font "
                                     "color=green><b>&lt;zoe@example.org&gt;</b></font> "
                                  << false;
    QTest::newRow("no address") << "Zoe Keeper" << true << false << old
                                << "<font color=red><b>Error:</b></font> '<b>Keeper</b>' is not a valid eMail" << true;
    QTest::newRow("cancelled") << "zoe@example.org" << false << false << old << "eMail setup cancelled." << true;
}

// "Setup" asks with the e-mail address question, proposing the current
// recipient; only a valid address replaces it, and the copy choice with it.
void TestBackupSettings::emailRecipientSetup()
{
    QFETCH(QString, entered);
    QFETCH(bool, accept);
    QFETCH(bool, copy);
    QFETCH(QString, summary);
    QFETCH(QString, status);
    QFETCH(bool, ccChosen);
    MailFixture f;
    BackupSettings dialog;
    BackupSettingsValues v;
    v.byEmail = true;
    v.emailTarget = "Old Keeper <old@example.org>";
    dialog.setValues(&f.backups, v);
    // The click goes through the real button, so its connection to the question is tested too.
    dialog.findChild<QPushButton *>("pb_EMail")->click();
    getEmailAddrDialog *ask = dialog.recipientDialog();
    QVERIFY(ask);
    QVERIFY(ask->isVisible()); // opened with open(): no nested loop
    QCOMPARE(ask->lineEdit()->text(), QString("Old Keeper <old@example.org>"));
    QVERIFY(ask->isChecked());
    ask->setText(entered);
    ask->setChecked(copy);
    // Both calls deliver the answer before they return, so the status can be checked on the next
    // line.
    accept ? ask->accept() : ask->reject();
    QCOMPARE(dialog.statusText(), status);
    QCOMPARE(dialog.emailSummaryEdit()->text(), summary);
    QCOMPARE(dialog.ccChosen(), ccChosen);
    QCOMPARE(dialog.values().emailTarget, summary);
    // Right after the answer the closed question may still be set; QTRY_VERIFY runs the event loop
    // until it is gone.
    QTRY_VERIFY(!dialog.recipientDialog());
    // The summary names the address the mail service copies.
    QCOMPARE(dialog.summaryText(false).contains("And CCed to the Admin account at: <b>admin@example.org</b>"), ccChosen);
}

// "eMail" mails the summary with the archive list through the mail service;
// the archive password stays out of the mail and the console. An empty
// answer mails the operator without a copy.
void TestBackupSettings::mailsSummaryWithoutPassword()
{
    MailFixture f;
    f.backups.setArchivePaths({"/bk/VESK_BkUp_2025-03-07-1200P.zip"});
    BackupSettings dialog;
    BackupSettingsValues v;
    // Protection is on but no password is given, so the first click must refuse and open no
    // question.
    v.usePassword = true;
    dialog.setValues(&f.backups, v);
    auto *mailButton = dialog.findChild<QToolButton *>("tb_EMailThePassword");
    QVERIFY(mailButton);
    QVERIFY(!mailButton->toolTip().contains("This includes the ZIP password"));
    mailButton->click();
    QCOMPARE(dialog.statusText(), QString("First enter a password to use before sending eMail."));
    QVERIFY(!dialog.recipientDialog());

    dialog.passwordEdit()->setText("Hidden42");
    mailButton->click();
    QVERIFY(dialog.recipientDialog());
    dialog.recipientDialog()->setText("Zoe <zoe@example.org>");
    // The copy choice is left as the question proposes it, and the result is a mail with a copy to
    // the admin.
    dialog.recipientDialog()->accept();
    // The server has not answered: the mail is queued, not sent.
    const QString queuedText = "An eMail with Back-Up Details was queued for: <font color=green><b>Zoe  &lt;zoe@example.org&gt;</b></font> "
                               "[CC admin]";
    QCOMPARE(dialog.statusText(), queuedText);
    QVERIFY(f.consoleText().contains(queuedText));
    QVERIFY(!f.consoleText().contains("Back-Up Details was sent to"));

    // The first question must be gone before the next click, or recipientDialog() could still
    // return the old one.
    QTRY_VERIFY(!dialog.recipientDialog());
    mailButton->click();
    // The recipient now has to come from the operator address that the fixture gave the server.
    dialog.recipientDialog()->setText(QString());
    dialog.recipientDialog()->accept();
    QVERIFY2(dialog.statusText().contains("&lt;op@example.org&gt;</b></font> "), qPrintable(dialog.statusText()));
    QVERIFY(!dialog.statusText().contains("CC admin"));

    // The queue keeps the order of sending: first the mail to Zoe with its copy, then the one to
    // the operator without.
    const QList<SimpleMail::MimeMessage> queued = f.mail.sender()->queuedMessages();
    QCOMPARE(queued.size(), 2);
    QCOMPARE(queued.at(0).subject(), QString("Caster Back-Up Details"));
    QCOMPARE(queued.at(0).toRecipients().first().address(), QString("zoe@example.org"));
    QCOMPARE(queued.at(0).ccRecipients().first().address(), QString("admin@example.org"));
    QCOMPARE(queued.at(1).toRecipients().first().address(), QString("op@example.org"));
    QVERIFY(queued.at(1).ccRecipients().isEmpty());
    // Decoding is needed for both kinds of check. In the raw text a soft break could split an
    // expected phrase, and it could just as well split the password and let the check for its
    // absence pass.
    const QByteArray text = readableMail(queued.at(0));
    QVERIFY(text.contains("Content-Type: text/html"));
    QVERIFY(text.contains("Summary of Back-Up settings for"));
    QVERIFY(text.contains("<b>#1</b>&nbsp;&nbsp; /bk/VESK_BkUp_2025-03-07-1200P.zip"));
    QVERIFY(!text.contains("Hidden42"));
    QVERIFY(!f.consoleText().contains("Hidden42"));
    QVERIFY(!f.mail.mailLogHtml().contains("Hidden42"));

    // An answer without a valid address sends nothing.
    QTRY_VERIFY(!dialog.recipientDialog());
    mailButton->click();
    dialog.recipientDialog()->setText("just words");
    dialog.recipientDialog()->accept();
    QCOMPARE(dialog.statusText(), QString("Sending eMail cancelled, [<b>just words</b>] is not a valid eMail address. "));
    // Still the two mails from before: the refused answer added none.
    QCOMPARE(f.mail.sender()->queueLength(), 2);
}

#include "common/testmain.h"
// The moc file is included below because the class with Q_OBJECT is declared in this .cpp and not
// in a header.
VESK_TEST_MAIN(TestBackupSettings)
#include "tst_backupsettings.moc"
