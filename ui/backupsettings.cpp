/*
 * Lets the operator edit the automatic backup settings and writes them to the backup service once
 * the dialog is accepted. runFor drives it: it copies the service's settings into a
 * BackupSettingsValues, hands that to setValues, runs the dialog, and on OK takes values() back
 * and saves. In between, the widgets hold the state, and clicking a check box merely explains the
 * choice in the status line. The recipient questions open without blocking and answer through
 * their finished signal, so their results arrive later, as can the outcome of a mailed summary.
 */
#include "ui/backupsettings.h"

#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/recipientaddress.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "services/awss3.h"
#include "services/backupservices.h"
#include "ui/emailaddrdialog.h"
#include "ui/ftpsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// Hours for each entry of the rate box, by index; -1 stands for "Never". The order must match the
// entries added in the constructor and the bounds in indexForRateHours.
const int kRateHours[] = {24, 48, 72, 96, 120, 144, 168, 336, 504, 672, -1};

// Makes a field that only displays a target. It is read-only and refuses drops, so its text
// changes through setValues or a Setup button and not by typing.
QLineEdit *summaryEdit(QWidget *parent, const QString &name, const QString &placeholder)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAcceptDrops(false);
    e->setPlaceholderText(placeholder);
    return e;
}

// Wraps a summary field and a new Setup button in a checkable group, whose check mark says whether
// the method is used. The button is returned through `setup` because the caller connects it later;
// the group owns both widgets.
QGroupBox *methodGroup(QWidget *parent, const QString &name, const QString &title, const QString &tip, QLineEdit *summary,
                       const QString &label, QPushButton **setup, const QString &setupName)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setCheckable(true);
    g->setChecked(false);
    g->setToolTip(tip);
    auto *row = new QHBoxLayout(g);
    row->addWidget(new QLabel(label, g));
    summary->setParent(g);
    row->addWidget(summary);
    *setup = new QPushButton(QStringLiteral("Setup"), g);
    (*setup)->setObjectName(setupName);
    row->addWidget(*setup);
    return g;
}
} // namespace

BackupSettings::BackupSettings(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Automatic BackUp Settings"));
    resize(432, 507);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("<html><head/><body><p>This dialog controls how often the automated Back-Up process<br/>will "
                                            "run and where the resulting ZIP file will be sent. </p><p>The ZIP files are kept locally "
                                            "(up to the count you select below). <br/>And you can also have the resulting ZIP file sent "
                                            "off site using any <br/>of the below formats which you select, or not sent off site. "
                                            "</p></body></html>"), this);
    intro->setObjectName(QStringLiteral("label"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    m_rate = new QComboBox(this);
    m_rate->setObjectName(QStringLiteral("cbRunRate"));
    // The position of an entry is its meaning: rateHoursForIndex turns it into hours. Adding or
    // moving one means changing kRateHours, its index limit and indexForRateHours as well.
    m_rate->addItems({QStringLiteral("Every Day"), QStringLiteral("Every 2 Days"), QStringLiteral("Every 3 Days"),
                      QStringLiteral("Every 4 Days"), QStringLiteral("Every 5 Days"), QStringLiteral("Every 6 Days"),
                      QStringLiteral("Every Week"), QStringLiteral("Every 2 Weeks"), QStringLiteral("Every 3 Weeks"),
                      QStringLiteral("Every 4 Weeks"), QStringLiteral("Never")});
    m_rate->setToolTip(QStringLiteral("<html><head/><body><p>How often to create a Back-Up</p></body></html>"));
    form->addRow(QStringLiteral("<html><head/><body><p>How often shall the Back-Up  auto run:</p></body></html>"), m_rate);
    m_keep = new QSpinBox(this);
    m_keep->setObjectName(QStringLiteral("sBoxKeepCnt"));
    // The range also bounds what setValues loads: a stored count of 0 shows as 1, and 200 shows as
    // 90.
    m_keep->setRange(1, 90);
    m_keep->setValue(10);
    m_keep->setSuffix(QStringLiteral("  copies  "));
    m_keep->setToolTip(QStringLiteral("<html><head/><body><p>How many prior copies to keep</p></body></html>"));
    form->addRow(QStringLiteral("<html><head/><body><p>How many prior copies will be retained:</p></body></html>"), m_keep);
    m_timespan = new QLabel(QStringLiteral("(time span here)"), this);
    m_timespan->setObjectName(QStringLiteral("lb_Timespan"));
    form->addRow(QString(), m_timespan);
    layout->addLayout(form);

    auto *pwRow = new QHBoxLayout;
    m_usePassword = new QCheckBox(QStringLiteral("Encrypt ZIP file"), this);
    m_usePassword->setObjectName(QStringLiteral("chkBox_UsePassword"));
    m_usePassword->setToolTip(QStringLiteral("<p>When checked the zip file is encrypted using the password you provide.</p>"
                                             "<p><b>CAUTION</b>: Keep the password in a safe place; we cannot recover it for you. </p>"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("textPassword"));
    m_password->setMaxLength(20);
    m_password->setPlaceholderText(QStringLiteral("password"));
    m_password->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]+")), m_password));
    auto *generate = new QToolButton(this);
    generate->setObjectName(QStringLiteral("tb_GeneratePassword"));
    generate->setText(QStringLiteral("G"));
    generate->setToolTip(QStringLiteral("<nobr>Auto generate a password for use on the ZIP file.</nobr>"));
    auto *mailDetails = new QToolButton(this);
    mailDetails->setObjectName(QStringLiteral("tb_EMailThePassword"));
    mailDetails->setText(QStringLiteral("eMail"));
    mailDetails->setToolTip(QStringLiteral("Send an eMail report of the current Back&#8209;Up settings to the address you provide.<br/>"
                                           "The ZIP password is not included in it.<br/><br/><b>Note:</b> Keep the password in a safe "
                                           "place, take care not to lose it."));
    pwRow->addWidget(m_usePassword);
    pwRow->addWidget(new QLabel(QStringLiteral("Password: "), this));
    pwRow->addWidget(m_password);
    pwRow->addWidget(generate);
    pwRow->addWidget(mailDetails);
    layout->addLayout(pwRow);

    layout->addWidget(new QLabel(QStringLiteral("Where shall the Back-Up ZIP file be sent"), this));
    m_offsite = new QGroupBox(QStringLiteral("Enable / Disable   Off Site Storage Methods"), this);
    m_offsite->setObjectName(QStringLiteral("gbOffSiteSettings"));
    // While this group is unchecked Qt disables everything inside it, but the methods keep their
    // own check marks, and values() still reports them.
    m_offsite->setCheckable(true);
    auto *methods = new QVBoxLayout(m_offsite);
    QPushButton *ftpSetup = nullptr, *mailSetup = nullptr, *cloudSetup = nullptr;
    m_ftpSummary = summaryEdit(m_offsite, QStringLiteral("txtFTPsummary"), QStringLiteral("ftp://yourSite"));
    m_ftpSummary->setToolTip(QStringLiteral("Press <b>Setup</b> and enter the FTP url, port and user credentials.<br>The same FTP "
                                            "site serves data files and backups."));
    m_byFtp = methodGroup(m_offsite, QStringLiteral("gbSendByFTP"), QStringLiteral("Send by FTP to remote storage"),
                          QStringLiteral("<html><head/><body><p>Send the ZIP to the<br/>remote FTP site you enter.</p></body></html>"),
                          m_ftpSummary, QStringLiteral("Remote Device"), &ftpSetup, QStringLiteral("pb_FTP"));
    m_emailSummary = summaryEdit(m_offsite, QStringLiteral("txtEMailSummary"), QStringLiteral("Name  <eMail>"));
    m_emailSummary->setToolTip(QStringLiteral("Press <b>Setup</b> and enter a name followed by the address in angle brackets."));
    m_byEmail = methodGroup(m_offsite, QStringLiteral("gbSendByEMail"), QStringLiteral("Send by eMail to a remote user"),
                            QStringLiteral("<html><head/><body><p>Send the ZIP to the<br/>eMail address you enter.</p></body></html>"),
                            m_emailSummary, QStringLiteral("Name <eMail>"), &mailSetup, QStringLiteral("pb_EMail"));
    m_cloudSummary = summaryEdit(m_offsite, QStringLiteral("txtCloudSummary"), QStringLiteral("(assigned private storage object)"));
    m_cloudSummary->setToolTip(QStringLiteral("<nobr>Press <b>Setup</b> and enter the credentials you were provided</nobr>"));
    m_byCloud = methodGroup(m_offsite, QStringLiteral("gbSendBySecureCloud"), QStringLiteral("Send by secure transfer to remote Cloud Storage"),
                            QStringLiteral("<p>Send the ZIP to the<br/>secure cloud storage you were assigned. </p><p><b><font "
                                           "color=green>Note</font></b>: The method is still in development.</p>"),
                            m_cloudSummary, QStringLiteral("Named Storage"), &cloudSetup, QStringLiteral("pb_Cloud"));
    // The operator cannot switch this method on or off while the group is disabled. A state loaded
    // by setValues is still shown and returned by values().
    m_byCloud->setEnabled(false);
    methods->addWidget(m_byFtp);
    methods->addWidget(m_byEmail);
    methods->addWidget(m_byCloud);
    layout->addWidget(m_offsite);

    m_status = new QLabel(QStringLiteral("status line to go here"), this);
    m_status->setObjectName(QStringLiteral("lb_Status"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);

    connect(generate, &QToolButton::clicked, this, &BackupSettings::on_tb_GeneratePassword_clicked);
    connect(ftpSetup, &QPushButton::clicked, this, &BackupSettings::on_pb_FTP_clicked);
    connect(mailSetup, &QPushButton::clicked, this, &BackupSettings::on_pb_EMail_clicked);
    connect(mailDetails, &QToolButton::clicked, this, &BackupSettings::on_tb_EMailThePassword_clicked);
    // These two signals fire on changes made by code too, which is why setValues blocks them.
    connect(m_keep, QOverload<int>::of(&QSpinBox::valueChanged), this, &BackupSettings::on_sBoxKeepCnt_valueChanged);
    connect(m_rate, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BackupSettings::on_cbRunRate_currentIndexChanged);
    // The check boxes use clicked and not toggled, so loading the settings with setChecked writes
    // no messages to the status line.
    connect(m_usePassword, &QCheckBox::clicked, this, &BackupSettings::on_chkBox_UsePassword_clicked);
    connect(m_offsite, &QGroupBox::clicked, this, &BackupSettings::on_gbOffSiteSettings_clicked);
    connect(m_byFtp, &QGroupBox::clicked, this, &BackupSettings::on_gbSendByFTP_clicked);
    connect(m_byEmail, &QGroupBox::clicked, this, &BackupSettings::on_gbSendByEMail_clicked);
    connect(m_byCloud, &QGroupBox::clicked, this, &BackupSettings::on_gbSendBySecureCloud_clicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Runs after accept() because it was connected second. exec() returns only after the click has
    // been handled, so a correction made in this slot is already visible when runFor reads
    // values().
    connect(buttons, &QDialogButtonBox::accepted, this, &BackupSettings::on_buttonBox_accepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The recipient question has no parent: it goes with this dialog.
BackupSettings::~BackupSettings()
{
    delete m_recipient;
}

// An index outside the list, such as -1 for no selection, gives 0, which updateTimespan treats
// like "Never".
int BackupSettings::rateHoursForIndex(int index)
{
    return index >= 0 && index <= 10 ? kRateHours[index] : 0;
}

// Finds the entry for a stored number of hours, rounding down to a listed rate. For 100 hours the
// bounds 48, 72 and 96 are passed, giving index 3, "Every 4 Days". Anything under 48 except -1,
// including 0 and other negative numbers, gives index 0, and anything from 672 up gives index 9.
int BackupSettings::indexForRateHours(int hours)
{
    if (hours == -1)
        return 10;
    if (hours < -1 || hours < 48)
        return 0;
    // The entries of kRateHours from index 1 to 9. Each bound reached moves the index one up, so
    // they must stay in step with that table.
    const int bounds[] = {48, 72, 96, 120, 144, 168, 336, 504, 672};
    int index = 0;
    for (int b : bounds) {
        if (hours >= b)
            ++index;
    }
    return index;
}

// Does nothing until setValues has found a console through the service.
void BackupSettings::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(QStringLiteral("Bkup"), QStringLiteral("Bkup"), text, false, level, 0);
}

// Connects the dialog to its service and fills the widgets. It has to run before the dialog is
// shown, since logging, mailing and the archive list all depend on the service. A null service is
// accepted and leaves those parts without a server or console.
void BackupSettings::setValues(BackUpServices *service, const BackupSettingsValues &v)
{
    m_service = service;
    m_console = service && service->server() ? service->server()->console() : nullptr;
    // Blocks the change signals of both boxes until the function ends, so their slots do not run
    // on half-loaded values. The time span is therefore updated by hand below.
    const QSignalBlocker b1(m_rate), b2(m_keep);
    m_rate->setCurrentIndex(indexForRateHours(v.rate));
    m_keep->setValue(v.keepCount);
    m_usePassword->setChecked(v.usePassword);
    m_password->setText(v.password.trimmed());
    m_offsite->setChecked(v.sendOffsite);
    m_byFtp->setChecked(v.byFtp);
    m_ftpSummary->setText(v.ftpTarget);
    m_byEmail->setChecked(v.byEmail);
    m_emailSummary->setText(v.emailTarget);
    m_byCloud->setChecked(v.byCloud);
    m_cloudSummary->setText(QString::fromUtf8(v.cloudText));
    updateTimespan();
    // Removes the text the label was built with, so the operator starts with an empty status line.
    m_status->clear();
}

// Reads the widgets back into the same structure that setValues takes. The round trip is not
// exact: texts come back trimmed, and a rate that is not listed returns as the listed one below
// it, so 100 hours becomes 96.
BackupSettingsValues BackupSettings::values() const
{
    BackupSettingsValues v;
    v.rate = rateHoursForIndex(m_rate->currentIndex());
    v.keepCount = m_keep->value();
    v.usePassword = m_usePassword->isChecked();
    v.password = m_password->text().trimmed();
    v.sendOffsite = m_offsite->isChecked();
    v.byFtp = m_byFtp->isChecked();
    v.ftpTarget = m_ftpSummary->text().trimmed();
    v.byEmail = m_byEmail->isChecked();
    v.emailTarget = m_emailSummary->text().trimmed();
    v.byCloud = m_byCloud->isChecked();
    v.cloudText = m_cloudSummary->text().trimmed().toUtf8();
    return v;
}

QString BackupSettings::statusText() const
{
    return m_status->text();
}

QString BackupSettings::timespanText() const
{
    return m_timespan->text();
}

// Shows how far back the kept copies reach, which is the rate times the count. Every week with 10
// copies gives 168 * 10 / 24 = 70 days. Multiplying before dividing keeps the whole-number result
// exact, as the listed rates are multiples of 24.
void BackupSettings::updateTimespan()
{
    const int hours = rateHoursForIndex(m_rate->currentIndex());
    // Catches both -1 for "Never" and 0 for an invalid index, neither of which makes a sensible
    // span.
    if (hours <= 0) {
        m_timespan->setText(QStringLiteral("no automatic runs"));
        return;
    }
    m_timespan->setText(QStringLiteral("spanning ") + QStringLiteral("%1 days").arg(hours * m_keep->value() / 24));
}

// The time span depends on the rate and on the count, so this slot and the one for the count both
// recompute it.
void BackupSettings::on_cbRunRate_currentIndexChanged(int index)
{
    m_status->setText(QStringLiteral("Create an auto Back-Up every: %1").arg(m_rate->itemText(index)));
    updateTimespan();
}

void BackupSettings::on_sBoxKeepCnt_valueChanged(int value)
{
    m_status->setText(QStringLiteral("%1 Prior ZIPs will be kept, older files will be removed.").arg(value));
    updateTimespan();
}

// Only explains the consequence of the click. Ticking the box without a password is allowed for
// now; on_buttonBox_accepted takes the tick away if there is still none at OK.
void BackupSettings::on_chkBox_UsePassword_clicked(bool checked)
{
    if (!checked)
        m_status->setText(QStringLiteral("ZIP files will <font color=red><b>NOT</b></font> be encypted,anyone can open the file."));
    else if (m_password->text().isEmpty())
        m_status->setText(QStringLiteral("ZIP files will be encypted once a <b>password</b> has been entered.</b></font>"));
    else
        m_status->setText(QStringLiteral("ZIP files will be encypted Be sure to <font color=red><b>SAVE THE PASSWORD VALUE !</b></font>"));
}

// Tells three cases apart: switched off, switched on with at least one method ticked, and switched
// on with none. The methods' own marks are read but not changed.
void BackupSettings::on_gbOffSiteSettings_clicked(bool checked)
{
    if (!checked)
        m_status->setText(QStringLiteral("The ZIP files will <font color=red><b>NOT</b></font> be sent off-site. <font color=red><b> "
                                         "Are you sure you to disable this?</b></font>"));
    else if (m_byFtp->isChecked() || m_byEmail->isChecked() || m_byCloud->isChecked())
        m_status->setText(QStringLiteral("The ZIP files will be sent off-site."));
    else
        m_status->setText(QStringLiteral("The ZIP files will be sent off-site, once a method has been selected and setup."));
}

// Changes just the message, like the slots for eMail and cloud; the choice itself stays in the
// group's check mark until values() reads it.
void BackupSettings::on_gbSendByFTP_clicked(bool checked)
{
    m_status->setText(checked ? QStringLiteral("The ZIP files will be sent off-site, by means of an <b>FTP</b> transfer.")
                              : QStringLiteral("The ZIP files will <font color=red><b>NOT</b></font> be sent off-site using FTP."));
}

void BackupSettings::on_gbSendByEMail_clicked(bool checked)
{
    m_status->setText(checked ? QStringLiteral("The ZIP files will be sent off-site, using <b>eMail</b> with an attachement.")
                              : QStringLiteral("The ZIP files will <font color=red><b>NOT</b></font> be sent off-site using eMail with "
                                               "an attachement."));
}

void BackupSettings::on_gbSendBySecureCloud_clicked(bool checked)
{
    m_status->setText(checked ? QStringLiteral("The ZIP files will be sent off-site, to your <b>secure cloud</b> storage.")
                              : QStringLiteral("The ZIP files will <font color=red><b>NOT</b></font> be sent off-site to your secure "
                                               "cloud storage."));
}

// Replaces whatever password was in the field and shows the new one readably so it can be noted
// down. The encryption box is not ticked by this.
void BackupSettings::on_tb_GeneratePassword_clicked()
{
    m_status->setText(QStringLiteral("Generated new password, <font color=red><b>SAVE THIS VALUE !</b></font>"));
    m_password->setText(randomPassword(10));
}

void BackupSettings::on_pb_FTP_clicked()
{
    m_status->setText(QStringLiteral("Enter FTP transfer details... (this is the SAME FTP site used for data)"));
    FtpSettingsDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // The address is read from the application settings and not from the dialog, so the
        // summary shows what is stored there. On cancel the summary keeps its old text.
        m_ftpSummary->setText(AppSettings::instance()->getFTP(QStringLiteral("url"), QString()).toString());
        m_status->setText(QStringLiteral("FTP setup saved."));
    } else {
        m_status->setText(QStringLiteral("FTP setup cancelled."));
    }
}

// The recipient question; it answers through finished(), so no nested event
// loop runs inside this dialog.
getEmailAddrDialog *BackupSettings::askRecipient(const QString &name, const QString &address)
{
    // One recipient question exists at a time: a previous one is scheduled for deletion before its
    // pointer is replaced. deleteLater lets it finish any event it is still handling.
    if (m_recipient)
        m_recipient->deleteLater();
    m_recipient = new getEmailAddrDialog(this, m_console, QString(), name, address);
    return m_recipient;
}

// The off-site recipient as "Name <address>".
void BackupSettings::on_pb_EMail_clicked()
{
    m_status->setText(QStringLiteral("Enter eMail recipient details (name and email)"));
    QString address, name;
    // Splits the current summary so that the question opens with the name and address already
    // filled in.
    splitNameAndAddress(m_emailSummary->text().trimmed(), &address, &name);
    getEmailAddrDialog *ask = askRecipient(name.trimmed(), address.trimmed());
    // The copy box may be absent or disabled, so the earlier choice is restored only where the
    // operator could change it.
    if (ask->userCheckBox() && ask->userCheckBox()->isEnabled())
        ask->setChecked(m_cc);
    // Passing this dialog as the context drops the connection when the dialog is destroyed, so the
    // lambda cannot run on a dead object. The question is removed with deleteLater since it is
    // still emitting the signal at that point.
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        if (result == QDialog::Accepted)
            takeRecipient(ask);
        else
            m_status->setText(QStringLiteral("eMail setup cancelled."));
        ask->deleteLater();
    });
    // open() returns at once; the answer is handled later by the lambda above.
    ask->open();
}

// Takes over the answer of the recipient question. The address is checked before anything is
// stored, so an invalid one leaves the summary and the copy choice as they were.
void BackupSettings::takeRecipient(getEmailAddrDialog *ask)
{
    const QString text = ask->text().trimmed();
    QString address, name;
    splitNameAndAddress(text, &address, &name);
    address = address.trimmed();
    if (!isValidEmail(address)) {
        m_status->setText(QStringLiteral("<font color=red><b>Error:</b></font> '<b>%1</b>' is not a valid eMail").arg(address.toHtmlEscaped()));
        return;
    }
    m_cc = ask->isChecked();
    // The whole text is kept, not just the address, so that the name is there again when the
    // question is next opened.
    m_emailSummary->setText(text);
    m_status->setText(QStringLiteral("The ZIP will be sent to: <font color=blue><b>%1</b></font> at <font color=green><b>&lt;%2&gt;</b></font> %3")
                          .arg(name.trimmed().toHtmlEscaped(), address.toHtmlEscaped(),
                               m_cc ? QStringLiteral("(cc Admin)") : QString()));
}

// Mails the summary with the archive list to an address the operator gives.
// The archive password is not part of it.
void BackupSettings::on_tb_EMailThePassword_clicked()
{
    // Encryption without a password is an unfinished setting, so no report is mailed about it.
    if (m_usePassword->isChecked() && m_password->text().isEmpty()) {
        m_status->setText(QStringLiteral("First enter a password to use before sending eMail."));
        return;
    }
    m_status->setText(QStringLiteral("Enter the eMail to send the Back-Up details to..."));
    getEmailAddrDialog *ask = askRecipient(QString(), QString());
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        if (result == QDialog::Accepted)
            mailSummary(ask);
        else
            m_status->setText(QStringLiteral("Sending eMail cancelled"));
        ask->deleteLater();
    });
    ask->open();
}

// Works out the recipient, hands the summary to the mail service and reports the result. There are
// three endings: refused at once, already answered during the call, or queued with the answer
// still to come.
void BackupSettings::mailSummary(getEmailAddrDialog *ask)
{
    TheServer *server = m_service ? m_service->server() : nullptr;
    QString text = ask->text();
    bool cc = ask->isChecked();
    // An empty answer means the operator's own address, and then no copy is requested. Without a
    // server the text stays empty and goes to the address check below.
    if (text.isEmpty()) {
        text = server ? server->settings().operatorEmail() : QString();
        cc = false;
    }
    // Turns "Name <address>" into plain words before splitting, so the text is accepted with or
    // without the brackets.
    text.replace(QLatin1Char('<'), QLatin1Char(' '));
    text.replace(QLatin1Char('>'), QLatin1Char(' '));
    QString address, name;
    splitNameAndAddress(text.trimmed(), &address, &name);
    address = address.trimmed();
    name = name.trimmed();
    if (!isValidEmail(address)) {
        m_status->setText(QStringLiteral("Sending eMail cancelled, [<b>%1</b>] is not a valid eMail address. ").arg(text.toHtmlEscaped()));
        return;
    }
    AccountMailer *mailer = server ? server->mailer() : nullptr;
    const QString who = QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                            .arg(name.toHtmlEscaped(), address.toHtmlEscaped(), cc ? QStringLiteral("[CC admin]") : QString());
    // The dialog answers at once with "queued"; the server's answer comes
    // later and replaces it (console line always, status while the dialog
    // is still open).
    QPointer<BackupSettings> self(this);
    // Shared between this function and the callback, because the callback may run after this
    // function has returned, when a local variable would be gone.
    auto answered = std::make_shared<bool>(false);
    QPointer<Console> console(m_console);
    // Captures guarded pointers and not `this`. The mail server may answer after the dialog is
    // closed; then the status line is skipped and the console still gets its entry.
    auto outcome = [self, answered, who, console](bool accepted, const QString &why) {
        *answered = true;
        const QString text =
            accepted ? QStringLiteral("An eMail with Back-Up Details was sent to: %1").arg(who)
                     : QStringLiteral("<font color=red><b>Error:</b></font> The eMail with Back-Up Details could not be "
                                      "sent (%1) to: %2")
                           .arg(why.toHtmlEscaped(), who);
        if (self)
            self->m_status->setText(text);
        if (console)
            console->addEntry(QStringLiteral("Bkup"), QStringLiteral("Bkup"), text, false, 4, 0);
    };
    // Covers both a missing mailer and one that turns the mail down. The first test must come
    // first, as the second calls through the pointer.
    if (!mailer
        || !mailer->sendMailReported(address, name, QStringLiteral("Caster Back-Up Details"), summaryText(true), true, cc,
                                     outcome)) {
        const QString failed = QStringLiteral("<font color=red><b>Error:</b></font> The eMail with Back-Up Details could not be sent to "
                                              "<b>&lt;%1&gt;</b>%2")
                                   .arg(address.toHtmlEscaped(),
                                        mailer ? QString() : QStringLiteral(": there is no mail service."));
        m_status->setText(failed);
        log(failed, 4);
        return;
    }
    // The callback may already have run inside the call above. Writing "queued" now would replace
    // the final result with an older state.
    if (*answered)
        return;
    const QString queued = QStringLiteral("An eMail with Back-Up Details was queued for: %1").arg(who);
    m_status->setText(queued);
    log(queued, 4);
}

// The address the mail service copies when asked to: its default copy
// address, when that is valid.
QString BackupSettings::copyAddress() const
{
    const TheServer *server = m_service ? m_service->server() : nullptr;
    // The server hands out the general mailer type, while the copy address belongs to MailClient.
    // With another kind of mailer, or none, the cast gives null and the result is empty.
    const auto *mail = server ? dynamic_cast<const MailClient *>(server->mailer()) : nullptr;
    const QString address = mail ? mail->defaultCCAddr().trimmed() : QString();
    return isValidEmail(address) ? address : QString();
}

// Runs at OK. The encryption tick is removed first when no password was entered, so that the
// logged summary and the values read afterwards agree on it.
void BackupSettings::on_buttonBox_accepted()
{
    if (m_usePassword->isChecked() && m_password->text().isEmpty())
        m_usePassword->setChecked(false);
    log(summaryText(false), 4);
}

// Builds the HTML report from the widgets, not from the service, so it describes the settings as
// they stand in the dialog, saved or not. Mail asks for the archive list with true; the log entry
// leaves it out with false.
QString BackupSettings::summaryText(bool withArchives) const
{
    const TheServer *server = m_service ? m_service->server() : nullptr;
    const QString hostPort = server ? QStringLiteral("%1:%2").arg(server->advertisedHost(0)).arg(server->advertisedPort(0)) : QString();
    QString t = QStringLiteral("Summary of Back-Up settings for<br>VESK NTRIP Caster at: <b>%1</b> <br><br>Back-Ups are automatically run "
                               "<b>%2</b> and <b>%3</b> past local copies are kept.<br>")
                    .arg(hostPort.toHtmlEscaped(), m_rate->currentText())
                    .arg(m_keep->value());
    // The password itself never goes into a summary, mailed or logged.
    t += m_usePassword->isChecked() ? QStringLiteral("The ZIP files are being password protected (not shown).<br>")
                                    : QStringLiteral("The ZIP files are <b>NOT</b> password protected (anyone can open these files).<br>");
    // Replaces an empty target with a visible error. The callers escape the text before passing it
    // in, so the markup added here is not escaped along with it.
    auto target = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("<font color=orange>Error:</font> Is Not Setup for Use") : text;
    };
    if (m_offsite->isChecked()) {
        t += QStringLiteral("<br>The ZIP files are being transfered to an off site location with these methods:<br>");
        // Counts the ticked methods whether or not their targets are filled in. If it is still 0
        // at the end, off-site sending is on with nothing to send by, and a warning is added.
        int methods = 0;
        if (m_byFtp->isChecked()) {
            ++methods;
            t += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Sent by <b>FTP</b> to: <b>%1</b> ").arg(target(m_ftpSummary->text().toHtmlEscaped()));
        }
        if (m_byEmail->isChecked()) {
            ++methods;
            t += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Sent by <b>eMail</b> to: <b>%1</b> ").arg(target(m_emailSummary->text().toHtmlEscaped()));
            const QString copy = copyAddress();
            // The copy line needs both the operator's choice and a valid address, since without
            // the latter there is nobody to name.
            if (m_cc && !copy.isEmpty())
                t += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;[<i>And CCed to the Admin account at: <b>%1</b> </i>]")
                         .arg(copy.toHtmlEscaped());
        }
        if (m_byCloud->isChecked()) {
            ++methods;
            t += QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Sent by <b>Secure Cloud</b> to: <b>%1</b> ").arg(target(m_cloudSummary->text().toHtmlEscaped()));
        }
        t += QStringLiteral("<br>");
        if (methods == 0)
            t += QStringLiteral("<font color=orange><b>WARNING:</b></font> While off-site transfers are enabled, there are no methods "
                                "setup to be used.<br>");
    } else {
        t += QStringLiteral("<br><font color=orange><b>Caution:</b></font> ") +
             QStringLiteral("<br>The ZIP files are <b>NOT</b> being transferred to an off site location. ") +
             QStringLiteral("<br>Periodically you should manually copy the ZIP files to another location.<br>");
    }
    if (withArchives && m_service && m_service->archiveCount() > 0) {
        const int n = m_service->archiveCount();
        t += QStringLiteral("<br>The last %1 ZIP files can be found at (the newest Back-Up is listed first):<br>").arg(n);
        // Walks the list backwards while numbering forwards: with 3 archives, #1 is index 2 and #3
        // is index 0. The newest comes first because the service's list is taken to run from
        // oldest to newest.
        for (int i = n - 1, k = 1; i >= 0; --i, ++k)
            t += QStringLiteral("&nbsp;&nbsp;&nbsp;<b>#%1</b>&nbsp;&nbsp; %2<br>").arg(k).arg(m_service->archivePathAt(i).toHtmlEscaped());
        t += QStringLiteral("<br><br>");
    }
    return t;
}

// Runs the dialog for a service, which must not be null, and returns the dialog result. The
// service's settings are copied in and, after OK, copied out, so editing works on a separate set
// of values.
int BackupSettings::runFor(BackUpServices *service, QWidget *parent)
{
    BackupSettingsValues v;
    v.rate = service->rate();
    v.keepCount = service->keepCount();
    v.usePassword = service->usePassword();
    v.password = service->password();
    v.sendOffsite = service->sendOffsite();
    v.byFtp = service->sendByFTP();
    v.ftpTarget = service->ftpTarget();
    v.byEmail = service->sendByEMail();
    v.emailTarget = service->emailTarget();
    v.byCloud = service->sendByCloud();
    // For display only: it is shown in the cloud summary but not written back to the service
    // below.
    v.cloudText = QStringLiteral("Assigned Object: %1")
                      .arg(service->cloudStorage() ? service->cloudStorage()->storageObject() : QStringLiteral("None"))
                      .toUtf8();
    BackupSettings dialog(parent);
    dialog.setValues(service, v);
    const int result = dialog.exec();
    // On cancel this returns before the first setter, so the service keeps its settings.
    if (result != QDialog::Accepted)
        return result;
    const BackupSettingsValues out = dialog.values();
    service->setRate(out.rate);
    service->setKeepCount(out.keepCount);
    service->setUsePassword(out.usePassword);
    service->setPassword(out.password);
    service->setSendOffsite(out.sendOffsite);
    service->setSendByFTP(out.byFtp);
    service->setFtpTarget(out.ftpTarget);
    service->setSendByEMail(out.byEmail);
    service->setEmailTarget(out.emailTarget);
    service->setSendByCloud(out.byCloud);
    // Saves once, after all setters, so that what is stored is the complete new set.
    service->saveSettings();
    return result;
}
