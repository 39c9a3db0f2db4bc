/*
 * Moves the mail account between the mail service and a form, checks it, and sends a test mail.
 * setUp() must run first: the slots that use the service do nothing without one. Reset copies the
 * service's values into the form; Save checks the form, writes it into the service's live account,
 * stores it and has the service apply it. A test mail needs a form that equals the saved account,
 * asks for the recipient without blocking, and goes on when that question is finished. Its outcome
 * may arrive after the dialog is gone, so the callback holds guarded pointers.
 */
#include "ui/emailsetupdialog.h"

#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/recipientaddress.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "ui/emailaddrdialog.h"
#include "web/reportnames.h"
#include "web/reports.h"
#include "ui_emailsetupdialog.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QUrl>

#include <memory>

namespace {
const QString kSampleAccount = QStringLiteral("caster@example.com");
// Ends in a line break, so the reason that checkEntries() appends starts on a line of its own.
const QString kSaveAborted = QStringLiteral("Save was Aborted. <font color=red> <b>Error:</b></font><br>");
} // namespace

// setupUi() creates the widgets and also connects the on_..._clicked slots by object name, so
// renaming a button or its slot on one side alone unhooks it. The validators only filter what is
// typed; whether an address is complete is decided later in checkEntries().
emailSetUpDialog::emailSetUpDialog(QWidget *parent) : QDialog(parent), m_ui(new Ui::emailSetUpDialog)
{
    m_ui->setupUi(this);
    // Blanks, commas, semicolons and angle brackets are refused, so the line takes one bare
    // address and no list or "Name <address>" form. An empty line is merely incomplete for the
    // validator, so the CC line can still be cleared.
    const QRegularExpression address(QStringLiteral("[^!#$%&*(){}|<>?=+,;:/ \\\\\\[\\]\\^]+"));
    // Unlike the address pattern this one lets blanks and commas through but refuses "@": "Base,
    // North" can be typed, "ops@site" cannot.
    const QRegularExpression name(QStringLiteral("[^!#$%&*(){}|<>?@=+;:/\\\\\\[\\]\\^]+"));
    const QRegularExpression password(QStringLiteral("[^ ]*"));
    m_ui->lineEd_FromEmail->setValidator(new QRegularExpressionValidator(address, this));
    m_ui->lineEd_CCeMail->setValidator(new QRegularExpressionValidator(address, this));
    m_ui->lineEd_FromName->setValidator(new QRegularExpressionValidator(name, this));
    m_ui->lineEd_CCname->setValidator(new QRegularExpressionValidator(name, this));
    m_ui->lineEd_Password->setValidator(new QRegularExpressionValidator(password, this));
    // The stored password is never shown: an empty line keeps it.
    m_ui->lineEd_Password->setEchoMode(QLineEdit::Password);
    m_ui->lineEd_Password->setPlaceholderText(QStringLiteral("Unchanged unless a new password is entered"));
}

// The recipient question has no parent widget, so Qt does not delete it along with this dialog.
// The QPointer is null once the question has deleted itself, and deleting null does nothing.
emailSetUpDialog::~emailSetUpDialog()
{
    delete m_recipient;
    delete m_ui;
}

// A null service leaves the server and console null as well, and the form is then not filled. The
// reset comes last because it reads the service set here.
void emailSetUpDialog::setUp(MailClient *mailClient, const QString &ownerTag, const QString &entryTag)
{
    m_mailClient = mailClient;
    m_server = mailClient ? mailClient->server() : nullptr;
    m_console = mailClient ? mailClient->console() : nullptr;
    m_ownerTag = ownerTag;
    m_entryTag = entryTag;
    on_pbReset_clicked();
}

QString emailSetUpDialog::statusText() const
{
    return m_ui->lb_Status->text();
}

void emailSetUpDialog::setStatus(const QString &text)
{
    m_ui->lb_Status->setText(text);
}

void emailSetUpDialog::log(int level, const QString &html)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag, html, false, level, 0);
}

// Drops unsaved edits by filling the form from the service again. It also serves as the first
// fill, called from setUp().
void emailSetUpDialog::on_pbReset_clicked()
{
    if (!m_mailClient)
        return;
    const MailAccount &a = m_mailClient->account();
    m_ui->lineEd_Host->setText(a.smtpHost);
    // Save reads the port back out of this text, so the number must stay first and be followed by
    // a blank: port 465 gives "465, using SSL connections".
    m_ui->lineEd_PortAndMethod->setText(QStringLiteral("%1, %2").arg(a.smtpPort).arg(QStringLiteral("using SSL connections")));
    m_ui->lbSentCnt->setText(QString::number(m_mailClient->mailCount()));
    m_ui->lineEd_FromEmail->setText(a.userName);
    // Must be left empty: checkEntries(), Save and formMatchesAccount() take an empty line as
    // "keep the stored password".
    m_ui->lineEd_Password->clear();
    m_ui->lineEd_FromName->setText(m_mailClient->replyName());
    m_ui->gbSMTPdetails->setChecked(true);
    m_ui->lineEd_CCeMail->setText(m_mailClient->defaultCCAddr());
    m_ui->lineEd_CCname->setText(m_mailClient->defaultCCName());
    m_ui->gbCCdetails->setChecked(true);
    m_ui->lineEd_Host->setEnabled(false);
    m_ui->lineEd_PortAndMethod->setEnabled(false);
    // Starting from the base text removes the message of an earlier action. The blue hint is added
    // while the account is not filled in, which includes a password stored as the word "none".
    QString status = m_statusBase;
    if (a.password == QLatin1String("none") || a.password.isEmpty() || !a.userName.contains(QLatin1Char('@'))
        || !a.userName.contains(QLatin1Char('.')))
        status += QStringLiteral("<font color=blue><br>Enter the values you received by eMail</font>");
    setStatus(status);
}

// Checks sender, CC and password in that order and stops at the first failure, whose reason stays
// in the status. Success puts the base text back, so a caller with a message of its own must set
// it afterwards.
bool emailSetUpDialog::checkEntries()
{
    if (!isValidEmail(m_ui->lineEd_FromEmail->text().trimmed())) {
        setStatus(kSaveAborted + QStringLiteral("The sender eMail must be valid to save settings.<br>Enter it in the "
                                                "form: <b>%1</b>")
                                     .arg(kSampleAccount));
        return false;
    }
    const QString cc = m_ui->lineEd_CCeMail->text();
    // An empty CC address is a valid choice and means that there is no default copy address.
    if (!cc.isEmpty() && !isValidEmail(cc)) {
        setStatus(kSaveAborted + QStringLiteral("The CC eMail must be valid (or empty) to save settings."));
        return false;
    }
    // An empty line keeps the stored password; a new one must be 4 to 16
    // characters, and below 16 without white space.
    const QString pw = m_ui->lineEd_Password->text();
    // The result is false unless a branch sets it: 3 or 17 characters skip the block and fail, 16
    // pass without a look at the characters, and "ab", a tab and "cd" make 5 characters that fail
    // in the loop.
    bool pwOk = pw.isEmpty();
    if (!pwOk && pw.size() >= 4 && pw.size() <= 16) {
        pwOk = pw.size() == 16;
        if (!pwOk) {
            pwOk = true;
            for (const QChar c : pw)
                pwOk = pwOk && !c.isSpace();
        }
    }
    if (!pwOk) {
        setStatus(kSaveAborted + QStringLiteral("The sender password must be valid to save settings.<br>This does "
                                                "not appear to be a valid entry"));
        return false;
    }
    setStatus(m_statusBase);
    return true;
}

// Nothing is written before checkEntries() has passed, so a refused form leaves the service as it
// was and the dialog open. The values must be in place before saveSettings() and applyAccount()
// run.
void emailSetUpDialog::on_pbSave_clicked()
{
    if (!m_mailClient || !checkEntries())
        return;
    // This is a reference to the service's own account, so each assignment below changes it at
    // once.
    MailAccount &a = m_mailClient->account();
    a.smtpHost = m_ui->lineEd_Host->text().trimmed();
    // Takes the first word and strips its comma: "465, using SSL connections" gives "465," and
    // then 465. Text that does not start with a number would give port 0, because toInt() returns
    // 0 on failure.
    QString port = m_ui->lineEd_PortAndMethod->text().trimmed().split(QRegularExpression(QStringLiteral("\\s+"))).value(0);
    port.remove(QLatin1Char(','));
    a.smtpPort = port.toInt();
    a.userName = m_ui->lineEd_FromEmail->text().trimmed();
    if (!m_ui->lineEd_Password->text().trimmed().isEmpty())
        a.password = m_ui->lineEd_Password->text().trimmed();
    m_mailClient->setDefaultCCAddr(m_ui->lineEd_CCeMail->text());
    m_mailClient->setDefaultCCName(m_ui->lineEd_CCname->text());
    // The reply address is taken from the sender line, so the two change together.
    m_mailClient->setReplyAddr(m_ui->lineEd_FromEmail->text());
    m_mailClient->setReplyName(m_ui->lineEd_FromName->text());
    m_mailClient->saveSettings();
    // The next mail connects anew with the new account.
    m_mailClient->applyAccount();
    accept();
}

void emailSetUpDialog::on_pbCancel_clicked()
{
    reject();
}

// Needs a service; the caller has checked for one. An empty password line counts as a match, as
// Save would keep the stored password. Host and port are left out because the form does not let
// them be edited.
bool emailSetUpDialog::formMatchesAccount() const
{
    const MailAccount &a = m_mailClient->account();
    const QString pw = m_ui->lineEd_Password->text().trimmed();
    return m_ui->lineEd_FromEmail->text().trimmed() == a.userName && (pw.isEmpty() || pw == a.password)
        && m_ui->lineEd_FromName->text().trimmed() == m_mailClient->replyName()
        && m_ui->lineEd_CCeMail->text().trimmed() == m_mailClient->defaultCCAddr()
        && m_ui->lineEd_CCname->text().trimmed() == m_mailClient->defaultCCName();
}

// Runs up to the recipient question and returns; the mail itself is sent from the handler of the
// question's finished signal.
void emailSetUpDialog::on_pbTestMail_clicked()
{
    if (!m_mailClient)
        return;
    if (!checkEntries()) {
        const QString text = QStringLiteral("Cannot send a test eMail until valid account settings are entered.");
        setStatus(text);
        log(4, text);
        return;
    }
    // The test mail goes out with the saved account: the form must show it.
    if (!formMatchesAccount()) {
        setStatus(QStringLiteral("Save the account settings before sending a test eMail."));
        return;
    }
    // Removes a question left from an earlier click, so at most one exists and m_recipient points
    // to it.
    delete m_recipient;
    m_recipient = new getEmailAddrDialog(nullptr, m_console, QString(), QString(), QString());
    // With this dialog as context, the connection ends when the dialog is destroyed.
    connect(m_recipient.data(), &QDialog::finished, this, [this](int result) {
        if (result != QDialog::Accepted) {
            const QString text = QStringLiteral("Sending test eMail cancelled");
            setStatus(text);
            log(6, text);
        } else {
            // Must come before the deletion below, because it reads the address and the box from
            // the question.
            sendTestMail();
        }
        // The question is still emitting its signal here, so it is deleted later from the event
        // loop and not on the spot.
        if (m_recipient)
            m_recipient->deleteLater();
    });
    m_recipient->open();
}

// Turns the answered question into a queued mail. m_recipient must still exist, which holds while
// its finished handler runs.
void emailSetUpDialog::sendTestMail()
{
    QString entered = m_recipient->text();
    bool cc = m_recipient->isChecked();
    // Without an entry the mail goes to the operator and the extra copy is dropped. With no server
    // either, the address stays empty and the check below ends the attempt.
    if (entered.isEmpty()) {
        entered = m_server ? m_server->settings().operatorEmail() : QString();
        cc = false;
    }
    entered.replace(QLatin1Char('<'), QLatin1Char(' '));
    entered.replace(QLatin1Char('>'), QLatin1Char(' '));
    QString address, name;
    splitNameAndAddress(entered.trimmed(), &address, &name);
    if (!isValidEmail(address)) {
        const QString text =
            QStringLiteral("<b>%1</b> is not a valid address,<br>sending eMail cancelled").arg(address.toHtmlEscaped());
        setStatus(text);
        log(6, text);
        return;
    }
    // Without a server these stay empty and the mail is still sent, with blanks in the machine
    // details.
    QString hostPort, opName, opEmail, opPhone, opWeb;
    if (m_server) {
        hostPort = m_server->listeners().casterHostPort(0);
        opName = m_server->settings().operatorName();
        opEmail = m_server->settings().operatorEmail();
        opPhone = m_server->settings().operatorPhone();
        opWeb = m_server->settings().operatorWebPage();
    }
    // The values are escaped because the body is HTML. Passing them in one arg() call fills the
    // places in a single pass, so a "%2" inside an operator name is not replaced in turn. The C
    // locale keeps day and month names in English on any machine.
    const QString body =
        QStringLiteral("This is a <b>test message</b> sent to confirm that eMail services are correctly working on your "
                       "<font color=blue><b>VESK</b></font> NTRIP Caster machine. %1 <br><br>A few details about this "
                       "machine are:<br>&nbsp;&nbsp;IP/Port: <b>%2</b><br>&nbsp;&nbsp;Owner Name: <b>%3</b><br>&nbsp;"
                       "&nbsp;Owner eMail: <b>%4</b><br>&nbsp;&nbsp;Owner Phone: <b>%5</b><br>&nbsp;&nbsp;Owner Web "
                       "Page: <b>%6</b><br><br><b>Note:</b> If any of the above setting are incorrect, you can change "
                       "them in the <i>Preferences</i> menu.<br><br>The default CC address is:  <b>%7 &lt;%8&gt;</b>"
                       "<br>This eMail sent at %9 (local time zone)<br><br>Regards, %10 <br>")
            .arg(m_mailClient->senderName().toHtmlEscaped(),
                 hostPort.toHtmlEscaped(), opName.toHtmlEscaped(), opEmail.toHtmlEscaped(), opPhone.toHtmlEscaped(),
                 opWeb.toHtmlEscaped(),
                 m_mailClient->defaultCCName().toHtmlEscaped(), m_mailClient->defaultCCAddr().toHtmlEscaped(),
                 QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd hh:mm:ss.zzz AP  MMMM dd yyyy")),
                 m_mailClient->senderName().toHtmlEscaped());
    // Counts this mail in: after 41 mails the subject says 42.
    const QString subject = QStringLiteral("VESK Caster Test message %1").arg(m_mailClient->mailCount() + 1);
    // The status says "queued" at once; the SMTP server's answer replaces it
    // when it comes (and goes to the console even if the dialog was closed).
    const QString who = QStringLiteral("<font color=green><b>%1</b></font>").arg(address.toHtmlEscaped());
    // The callback captures these guarded pointers and copies of the tags instead of the dialog
    // itself, so it can run after the dialog has been closed and destroyed.
    QPointer<emailSetUpDialog> self(this);
    QPointer<Console> console(m_console);
    const QString ownerTag = m_ownerTag, entryTag = m_entryTag;
    // Tells whether the callback ran before sendMailReported() returned. It is shared because the
    // callback can outlive this function.
    auto answered = std::make_shared<bool>(false);
    const bool queued = m_mailClient->sendMailReported(
        address, name, subject, body, true, cc,
        [self, console, ownerTag, entryTag, answered, who](bool accepted, const QString &why) {
            *answered = true;
            const QString text =
                accepted ? QStringLiteral("A Test eMail was sent to: %1").arg(who)
                         : QStringLiteral("<font color=red><b>Error:</b></font> The Test eMail could not be sent (%1) "
                                          "to: %2")
                               .arg(why.toHtmlEscaped(), who);
            if (self)
                self->setStatus(text);
            if (console)
                console->addEntry(ownerTag, entryTag, text, false, 6, 0);
        });
    if (!queued) {
        const QString text = QStringLiteral("<font color=red><b>Error:</b></font> The Test eMail could not be queued "
                                            "for: %1").arg(who);
        setStatus(text);
        log(6, text);
    } else if (!*answered) {
        // Reached only while no answer is in; otherwise "queued" would overwrite the final result
        // already shown.
        const QString text = QStringLiteral("A Test eMail was queued for: %1").arg(who);
        setStatus(text);
        log(6, text);
    }
    m_ui->lbSentCnt->setText(QString::number(m_mailClient->mailCount()));
}

void emailSetUpDialog::on_pbMailLog_clicked()
{
    if (!m_reports)
        return;
    // The report generator writes the page into the pages folder; an empty
    // path means the write failed (it has logged why).
    const QString path = m_reports->buildReport(QLatin1String(ReportName::MailLog), true, QString(), false, QString());
    // The path is made absolute because a file URL built from a relative path does not tell the
    // browser where the file is.
    const QUrl url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (!path.isEmpty() && QDesktopServices::openUrl(url))
        setStatus(QStringLiteral("The most recent eMail logs are displayed in the default browser. File: %1")
                      .arg(path.toHtmlEscaped()));
    else
        setStatus(QStringLiteral("Failed to open File: %1").arg(path.toHtmlEscaped()));
}

void emailSetUpDialog::on_pbWebMail_clicked()
{
    if (m_mailClient && !m_mailClient->webMailUrl().isEmpty())
        QDesktopServices::openUrl(QUrl(m_mailClient->webMailUrl()));
}

// Blocks until the dialog is closed. Without a service the form stays unfilled and Save does
// nothing, so the dialog cannot be accepted through Save.
bool openEmailSetupDialog(MailClient *mailClient, QWidget *parent, Reports *reports)
{
    emailSetUpDialog dialog(parent);
    dialog.setReports(reports);
    dialog.setUp(mailClient, mailClient ? mailClient->ownerTag() : QString(),
                 mailClient ? mailClient->entryTag() : QString());
    return dialog.exec() == QDialog::Accepted;
}
