/*
 * Edits the listening settings of one caster: addresses, ports, name and TLS files. setCaster must
 * come first; it copies the chosen ListenerSettings into the widgets, m_nickname and
 * m_keyPassphrase, and edits stay there until the caller runs applyChanges. That method compares
 * them with the record, loads changed TLS files and, for a caster that is listening, asks before
 * it writes the record, updates the live entry and restarts it. Questions to the operator go
 * through callable members set in the constructor, and the handlers report in the txtStatus pane.
 */
#include "ui/ipmappingdialog.h"

#include "caster/server/desktopactions.h"
#include "caster/network/listeneridentity.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/netaddress.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "ui/certificateinfo.h"
#include "ui/userdatadialog.h"
#include "ui_ipmappingdialog.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSslKey>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Outside pages that check the caster from the internet; build settings,
// empty unless the build names them.
const char kTestPageUrl[] = VESK_TEST_PAGE_URL;
const char kPingPageUrl[] = VESK_PING_PAGE_URL;

// This line alone decides whether on_pb_Cert_load_clicked accepts a file as a certificate; the
// content is not parsed there.
const char kCertMarker[] = "-----BEGIN CERTIFICATE-----";
const QString kIpPattern = QStringLiteral("^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?"
                                          "\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$");

QString sha256Html(const QString &path)
{
    return QStringLiteral("The Sha256 hash of this file is: <br>%1<br").arg(hexDumpHtml(fileSha256(path), 16, false, false, true));
}

// On failure the caller's bytes stay untouched. An empty file is no failure: it gives true and no
// bytes.
bool readAll(const QString &path, QByteArray *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return true;
}
} // namespace

// Slots such as on_rb_DNS_clicked have no connect call here because setupUi connects them by
// object name. Renaming a widget in the form or a slot in the class breaks that link without a
// compile error.
IPmappingDialog::IPmappingDialog(QWidget *parent) : QDialog(parent), ui(new Ui::IPmappingDialog)
{
    ui->setupUi(this);
    ui->pb_Cert_Create->hide();
    ui->pb_Key_Create->hide();
    ui->gbox_DDNS->hide();
    // With some widgets hidden the form needs less room, so a quarter of its height is cut: 400
    // becomes 300.
    resize(width(), height() * 75 / 100);
    ui->rb_PubicIP->setMinimumWidth(ui->rb_PrivateIP->sizeHint().width());
    ui->rb_DNS->setMinimumWidth(ui->rb_PrivateIP->sizeHint().width());
    ui->edt_publicPortCopy->setFixedWidth(ui->sp_machinePort->sizeHint().width());
    // Only characters of a bare host name can be typed. A colon or slash is refused, so no port or
    // address scheme gets into the field.
    ui->edt_publicDNS->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9._-]+")), this));
    // One validator serves all three address fields. A line edit does not take ownership of it, so
    // the dialog is its parent.
    auto *ip = new QRegularExpressionValidator(QRegularExpression(kIpPattern), this);
    ui->edt_publicIP->setValidator(ip);
    ui->edt_machineIP->setValidator(ip);
    ui->edt_DDNScurrentIP->setValidator(ip);
    ui->pb_PingDNS->setEnabled(false);
    ui->pb_PingPublicIP->setEnabled(false);
    ui->pb_PingMachineIP->setEnabled(false);
    ui->lb_DDNSdomain->setText(QStringLiteral(VESK_DDNS_BASE_DOMAIN));
    // The text form of the value-changed notification keeps the copy too.
    connect(ui->sp_publicPort, &QSpinBox::textChanged, ui->edt_publicPortCopy, &QLineEdit::setText);
    // OK (and Enter, its default) and Cancel end the dialog; the caller
    // applies the changes of an accepted one.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The callers test each of these callables before use and treat an unset one like a cancelled
    // question. This one returns an empty path on cancel. It reads m_certsPath when called, so a
    // folder set later by setCaster still counts.
    chooseFile = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, m_certsPath, filter);
    };
    // Returns false on cancel and leaves the caller's string as it was, so a passphrase already
    // held is not lost. An accepted empty entry counts as an answer.
    askPassphrase = [this](QString *passphrase) {
        UserDataDialog prompt(this);
        UserDataSetup s;
        s.title = QStringLiteral("Key Private Passphrase");
        s.prompt = QStringLiteral("<nobr>Enter the Key Passphrase.</nobr>");
        s.subText = QStringLiteral("You have selected a KEY that needs a private password, please provide it.");
        s.placeholder = QStringLiteral("Enter password");
        s.maxLength = 100;
        prompt.setUp(s);
        prompt.lineEdit()->setEchoMode(QLineEdit::Password);
        if (prompt.exec() != QDialog::Accepted)
            return false;
        *passphrase = prompt.lineEdit()->text();
        return true;
    };
    // The string goes both ways: it supplies the initial text and receives the new name, but only
    // when the prompt is accepted.
    askNickname = [this](QString *name) {
        UserDataDialog prompt(this);
        QRegularExpression pattern(QStringLiteral(
            "[a-zA-z0-9 _:/+-]*@[a-zA-z0-9 _:.+-]+:[0-9]+\\/[a-zA-z0-9 _()+-]+;[TtFfY ]*(;[0-9. +-]*)*"));
        UserDataSetup s;
        s.title = QStringLiteral("Caster name");
        s.prompt = QStringLiteral("What Shall this Caster be Called?");
        s.subText = QStringLiteral("Enter the new nickname...");
        s.initialText = *name;
        s.maxLength = 25;
        s.validatorExpression = &pattern;
        prompt.setUp(s);
        if (prompt.exec() != QDialog::Accepted)
            return false;
        *name = prompt.text();
        return true;
    };
    // Discard is the default button, so pressing Enter keeps the caster running. The question is
    // shown as rich text, which is why applyChanges escapes the values it puts in.
    confirmRestart = [this](const QString &question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Please Confirm"), question,
                        QMessageBox::Apply | QMessageBox::Discard, parentWidget() ? parentWidget() : this);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(QMessageBox::Discard);
        return box.exec() == QMessageBox::Apply;
    };
}

// Frees only the structure with the widget pointers; the widgets are children of the dialog and go
// with it.
IPmappingDialog::~IPmappingDialog()
{
    delete ui;
}

// Points into the caller's own array, so a write through it changes the stored settings at once.
// It is null until setCaster has taken a list, and setCaster has checked m_index by then.
ListenerSettings *IPmappingDialog::record() const
{
    return m_listeners ? &(*m_listeners)[size_t(m_index)] : nullptr;
}

// Does nothing without a console, so handlers may log before setCaster or when there is no server.
void IPmappingDialog::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_logOwner, m_logTag, text, false, level, 0);
}

void IPmappingDialog::appendStatus(const QString &html)
{
    ui->txtStatus->append(html);
}

QString IPmappingDialog::statusHtml() const
{
    return ui->txtStatus->toHtml();
}

// Binds the dialog to one record and fills the form from it. The pointers are kept, not copied, so
// the objects behind them must outlive their use here.
void IPmappingDialog::setCaster(CasterListenSettings::Listeners *listeners, TheServer *server,
                                ListenerIdentity *identity, int index, const QString &certsPath)
{
    // Missing listeners or an index outside 0 to kCount - 1 leave the dialog as it was. record
    // relies on this check, as it indexes without one.
    if (!listeners || index < 0 || index >= CasterListenSettings::kCount)
        return;
    m_listeners = listeners;
    m_server = server;
    m_identity = identity;
    m_index = index;
    m_certsPath = certsPath;
    // The server may be null. Nothing is logged then, and applyChanges stores the edits without
    // asking, because no caster can be found listening.
    if (server) {
        m_console = server->console();
        m_logOwner = server->logSource();
        m_logTag = server->logTagText();
    }
    const ListenerSettings &r = *record();
    // These two have no widget that holds them, so they are kept as working copies. The record
    // sees them only in applyChanges, and Cancel leaves it unchanged.
    m_nickname = r.name;
    m_keyPassphrase = r.keyPassphrase;
    updateCasterLabel();
    ui->edt_publicDNS->setText(r.publicDNS);
    ui->edt_publicIP->setText(r.publicIP);
    ui->edt_machineIP->setText(r.localIP);
    // Ports are stored as text. One that is no number converts to 0, and the spin box then limits
    // the value to its own range.
    ui->sp_machinePort->setValue(r.localPort.toInt());
    ui->sp_publicPort->setValue(r.publicPort.toInt());
    // Set directly because a spin box that already shows this value sends no change signal, and
    // the copy would stay empty.
    ui->edt_publicPortCopy->setText(ui->sp_publicPort->text());
    ui->edt_DNSSnameStr->setText(r.publicDNS);
    // Mode 2 is the DNS name, 1 the public address and 0 the machine address. A stored value
    // outside these, such as 7, is taken as 0, which keeps the lookup in applyMode within its
    // table.
    const int mode = r.ipMapMode == 2 || r.ipMapMode == 1 ? r.ipMapMode : 0;
    (mode == 2 ? ui->rb_DNS : mode == 1 ? ui->rb_PubicIP : ui->rb_PrivateIP)->setChecked(true);
    // setChecked sends no clicked signal, so the mode's slot does not run and the fields are
    // switched here. The call also empties the status pane, including port hints from the spin
    // boxes above, so the TLS notes have to come after it.
    applyMode(mode);
    ui->edt_Cert_Path->setText(r.certPath);
    ui->edt_Key_Path->setText(r.keyPath);
    // The box shows the record's own flag; a missing file is named, and OK
    // never turns TLS off by itself.
    ui->groupBox_Certs->setChecked(r.secure);
    if (r.secureInDoubt)
        appendStatus(QStringLiteral("<font color=red><b>Note:</b></font> The stored UseSecure of this caster reads "
                                    "neither true nor false, so it does not start; OK takes the TLS box as set here."));
    // Both paths are checked separately, so two missing files give two notes. An empty path counts
    // as missing.
    if (r.secure) {
        for (const QString &path : {r.certPath, r.keyPath}) {
            if (!QFile::exists(path))
                appendStatus(QStringLiteral("<font color=red><b>Note:</b></font> The TLS file %1 is missing; the "
                                            "caster will not start as a secure caster until it is found.")
                                 .arg(path.toHtmlEscaped()));
        }
    }
}

// m_index counts from 0 while the label counts from 1, so index 0 is passed on as 1. The name is
// escaped because the label text is HTML.
void IPmappingDialog::updateCasterLabel()
{
    ui->lb_CurrentCaster->setText(
        QStringLiteral("<b>%1</b>, the %2 Caster").arg(m_nickname.toHtmlEscaped(), ordinalText(m_index + 1)));
}

// Shows the help of the chosen mode and enables just the fields that belong to it. The mode must
// be 0, 1 or 2, as it indexes the header table without a check.
void IPmappingDialog::applyMode(int mode)
{
    ui->txtStatus->clear();
    static const char *headers[] = {"<b>Machine IP Address</b> Usage:", "<b>Public IP Address</b> Usage:",
                                    "<b>Public DNS Name</b> Usage:"};
    const QRadioButton *button = mode == 2 ? ui->rb_DNS : mode == 1 ? ui->rb_PubicIP : ui->rb_PrivateIP;
    appendStatus(QLatin1String(headers[mode]));
    appendStatus(button->toolTip());
    // The DNS name and the public address share the public port, while the machine address has its
    // own. Disabled fields keep their content, and applyChanges reads them as well.
    ui->edt_publicDNS->setEnabled(mode == 2);
    ui->edt_publicIP->setEnabled(mode == 1);
    ui->sp_publicPort->setEnabled(mode != 0);
    ui->edt_machineIP->setEnabled(mode == 0);
    ui->sp_machinePort->setEnabled(mode == 0);
}

void IPmappingDialog::on_toolButton_clicked()
{
    if (m_server)
        appendStatus(m_server->labels().openKnowledgeBasePage(QStringLiteral("kb/knowledge-base/ip-and-port-forwarding")));
}

void IPmappingDialog::on_rb_DNS_clicked()
{
    applyMode(2);
}

void IPmappingDialog::on_rb_PubicIP_clicked()
{
    applyMode(1);
}

void IPmappingDialog::on_rb_PrivateIP_clicked()
{
    applyMode(0);
}

void IPmappingDialog::on_sp_machinePort_valueChanged(int value)
{
    // Ports below 1024 are the well-known ones, so a hint about the usual service is given; 2101
    // adds no line.
    if (value < 1024)
        appendStatus(QStringLiteral("Typical use of port %1 is: %2").arg(value).arg(tcpPortServiceName(value)));
}

void IPmappingDialog::on_sp_publicPort_valueChanged(int value)
{
    if (value < 1024)
        appendStatus(QStringLiteral("Typical use of port %1 is: %2").arg(value).arg(tcpPortServiceName(value)));
    ui->edt_publicPortCopy->setText(QString::number(value));
}

// Builds the address of an outside page that tries to reach the caster, either the ping or the
// table test. For the ping, host my.example and port 2101 give the query ip=my.example&port=2101;
// the test page gets the host as hostUrl.
void IPmappingDialog::openPage(bool ping, const QString &host, int port)
{
    const QString base = QString::fromLatin1(ping ? kPingPageUrl : kTestPageUrl);
    // Without a page set in the build there is nothing to open; the operator is told so and no
    // empty address reaches the browser.
    if (base.isEmpty()) {
        appendStatus(QStringLiteral("<br>No %1 page is set in this build; nothing was opened.")
                         .arg(ping ? QStringLiteral("ping") : QStringLiteral("test")));
        return;
    }
    QUrl url(base, QUrl::TolerantMode);
    QUrlQuery query;
    // Percent-encoding keeps characters such as & or # inside the value, where they would
    // otherwise cut the query short.
    query.addQueryItem(ping ? QStringLiteral("ip") : QStringLiteral("hostUrl"),
                       QString::fromLatin1(QUrl::toPercentEncoding(host)));
    query.addQueryItem(QStringLiteral("port"), QString::number(port));
    // This replaces a query that the configured base address may already carry.
    url.setQuery(query);
    if (m_server && m_server->desktopActions())
        m_server->desktopActions()->openUrl(url);
    const QString h = host.toHtmlEscaped();
    if (ping)
        appendStatus(QStringLiteral("<br>Opening a browser web page to ping you site with... <br>The page will report if "
                                    "your Caster is <b>reachable</b> to external users at: %1:%2")
                         .arg(h)
                         .arg(port));
    else
        appendStatus(QStringLiteral("<br>Opening a browser web page to test... <br>If your table entries are displayed, "
                                    "your Caster is <b>visible</b> to external users at: %1:%2")
                         .arg(h)
                         .arg(port));
}

// The test and ping buttons send what the fields show now, including edits not yet applied, while
// a running listener still uses its old values.
void IPmappingDialog::on_pb_DNS_test_clicked()
{
    openPage(false, ui->edt_publicDNS->text().trimmed(), ui->sp_publicPort->value());
}

void IPmappingDialog::on_pb_PublicIP_test_clicked()
{
    openPage(false, ui->edt_publicIP->text().trimmed(), ui->sp_publicPort->value());
}

// The machine address goes with the machine port; the DNS and public address buttons use the
// public port.
void IPmappingDialog::on_pb_PrivateIP_test_clicked()
{
    openPage(false, ui->edt_machineIP->text().trimmed(), ui->sp_machinePort->value());
}

void IPmappingDialog::on_pb_PingDNS_clicked()
{
    openPage(true, ui->edt_publicDNS->text().trimmed(), ui->sp_publicPort->value());
}

void IPmappingDialog::on_pb_PingPublicIP_clicked()
{
    openPage(true, ui->edt_publicIP->text().trimmed(), ui->sp_publicPort->value());
}

void IPmappingDialog::on_pb_PingMachineIP_clicked()
{
    openPage(true, ui->edt_machineIP->text().trimmed(), ui->sp_machinePort->value());
}

// Changes only the working copy of the name and the label. The record gets the name in
// applyChanges.
void IPmappingDialog::on_pb_EditCasterName_clicked()
{
    log(QStringLiteral("In IPmappingDialog::on_pb_EditCasterName_clicked()"), 4);
    QString name = m_nickname;
    if (!askNickname || !askNickname(&name))
        return;
    name = name.trimmed();
    bool taken = false;
    // Compares with the stored names of the other casters without regard to case, so Base1 clashes
    // with BASE1. The caster's own index is left out, so a change of case in its own name passes.
    for (int i = 0; m_listeners && i < CasterListenSettings::kCount; ++i)
        taken = taken || (i != m_index && (*m_listeners)[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0);
    if (taken) {
        log(QStringLiteral("The revised caster name <b>%1</b> (changed from %2) is not acccpetable, reject.")
                .arg(name.toHtmlEscaped(), m_nickname.toHtmlEscaped()),
            4);
        return;
    }
    m_nickname = name;
    updateCasterLabel();
}

// Only texts are written here. The box keeps the choice, and applyChanges reads it and loads the
// files.
void IPmappingDialog::on_groupBox_Certs_clicked(bool checked)
{
    const QString name = m_nickname.toHtmlEscaped();
    ui->txtStatus->clear();
    if (checked) {
        log(QStringLiteral("The Caster <b>%1</b> will now accept <font color=blue><b>Secured</b></font> connections "
                           "using the CERT and Key selected.")
                .arg(name),
            4);
        appendStatus(QStringLiteral("The Caster <b>%1</b> will now only accept <font color=blue><b>Secured</b></font> "
                                    "<br>connections using the CERT and Key you selected above.<br><font "
                                    "color=green><b>Usage Hints:</b></font><br>&nbsp;&nbsp;Use the <b>V</b> (View) button "
                                    "to review the CERT contents.<br>&nbsp;&nbsp;Use the <b>Make</b> button to either "
                                    "request that <br>&nbsp;&nbsp;&nbsp;&nbsp;your ISP or CA create a CERT for your "
                                    "Caster,<br>&nbsp;&nbsp;&nbsp;&nbsp;or create a self-signed CERT.")
                         .arg(name));
    } else {
        log(QStringLiteral("The Caster <b>%1</b> will now accept un-Secured legecy connections.").arg(name), 4);
        appendStatus(QStringLiteral("The CERT and Key selected are not used."));
    }
}

// An empty path, a missing file and an unreadable file each end with their own message, so the
// operator can tell which one it was.
void IPmappingDialog::on_pb_Cert_view_clicked()
{
    const QString path = ui->edt_Cert_Path->text();
    ui->txtStatus->clear();
    if (path.isEmpty()) {
        appendStatus(QStringLiteral("<font color=red><b>Error:</b></font><br>You must first provided a path to a valid "
                                    "CERT file.<br>"));
        return;
    }
    if (!QFile::exists(path)) {
        appendStatus(QStringLiteral("<font color=red><b>Error:</b></font><br>This CERT file path is not valid:<br>%1")
                         .arg(path.toHtmlEscaped()));
        return;
    }
    appendStatus(QStringLiteral("Showing selected CERT file contents.<br>"));
    QByteArray bytes;
    if (!readAll(path, &bytes)) {
        appendStatus(QStringLiteral("<font color=red><b>Error:</b></font><br>Unable to read the CERT file at:<br>%1")
                         .arg(path.toHtmlEscaped()));
        return;
    }
    // The window is shown without waiting for it to close, so it is created on the heap with the
    // dialog as its parent.
    auto *info = new CertificateInfo(this);
    // Only the first certificate in the file is taken, so for a file with a whole chain the list
    // still has one entry.
    info->setCertificateChain({QSslCertificate(bytes, QSsl::Pem)});
    info->setWindowTitle(QStringLiteral("Certificate Info"));
    info->show();
}

// Takes a file by its marker line and puts its path in the field. Cancel, or a file that cannot be
// read, leaves the field alone; a readable file without the marker empties it, so a wrong file
// cannot remain selected.
void IPmappingDialog::on_pb_Cert_load_clicked()
{
    const QString path = chooseFile ? chooseFile(QStringLiteral("Select Certificate File (CERT) to use"),
                                                 QStringLiteral("All files (*.*);;CERTs(*.crt);;CERTs(*.cert);;CERTs(*.pem)"))
                                    : QString();
    if (path.isEmpty())
        return;
    QByteArray bytes;
    if (QFile::exists(path))
        ui->txtStatus->clear();
    if (!readAll(path, &bytes))
        return;
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QLatin1String(kCertMarker))) {
        // The path is only noted here. Whether certificate and key can be loaded is found out in
        // applyChanges.
        ui->edt_Cert_Path->setText(path);
        appendStatus(sha256Html(path));
        appendStatus(QStringLiteral("Selected CERT seems valid, will be installed.<br>"));
        return;
    }
    ui->edt_Cert_Path->setText(QString());
    appendStatus(QStringLiteral("The CERT File at:<br>%1<br>seems <b>INVALID</b>, it does not contain:<br>&nbsp;&nbsp;%2<br>")
                     .arg(path.toHtmlEscaped(), QLatin1String(kCertMarker)));
    // Order matters, because the search stops at the first match and "PRIVATE KEY" is part of the
    // rows above it. A file with "RSA PRIVATE KEY" matches the first row; with the general row on
    // top it would get the general text.
    static const char *const hints[][2] = {
        {"RSA PRIVATE KEY", "Seems to be a RSA PRIVATE KEY file."},
        {"ENCRYPTED PRIVATE KEY", "Seems to be a PRIVATE KEY file, with an encrypted password."},
        {"DSA PRIVATE KEY", "Seems to be a DSA PRIVATE KEY file."},
        {"EC PRIVATE KEY", "Seems to be a EC PARAMETERS file, used for a key."},
        {"PRIVATE KEY", "Seems to be a PRIVATE KEY file."},
        {"PUBLIC KEY", "Seems to be a PUBLIC KEY file."},
        {"DH PARAMETERS", "Seems to be a DH PARAMETERS file, used for a key."},
        {"BEGIN PKCS7", "Seems to be a PKCS7 file, this format is not supported."},
    };
    for (const auto &hint : hints) {
        if (text.contains(QLatin1String(hint[0]))) {
            appendStatus(QLatin1String(hint[1]));
            break;
        }
    }
}

// Accepts a file that isPemPrivateKey recognises and asks for the passphrase if the key is
// encrypted. Cancel and unreadable files change nothing.
void IPmappingDialog::on_pb_Key_load_clicked()
{
    const QString path = chooseFile ? chooseFile(QStringLiteral("Select Private Key to sign CERT with"),
                                                 QStringLiteral("All files (*.*);;KEY(*.key);;KEY(*.pem)"))
                                    : QString();
    if (path.isEmpty())
        return;
    if (QFile::exists(path))
        ui->txtStatus->clear();
    QByteArray bytes;
    if (!readAll(path, &bytes))
        return;
    const QString text = QString::fromUtf8(bytes);
    bool encrypted = false;
    if (isPemPrivateKey(text, &encrypted)) {
        if (encrypted) {
            QString passphrase;
            // An encrypted key is of no use without its passphrase, so a cancelled prompt empties
            // the path too and no half-complete choice is left.
            if (!askPassphrase || !askPassphrase(&passphrase)) {
                appendStatus(QStringLiteral("Without a password, this KEY can not be used."));
                ui->edt_Key_Path->setText(QString());
                return;
            }
            m_keyPassphrase = passphrase.toLocal8Bit();
        }
        ui->edt_Key_Path->setText(path);
        appendStatus(sha256Html(path));
        appendStatus(QStringLiteral("Selected KEY seems valid, will be installed."));
        return;
    }
    // A file that is no key clears the path and the passphrase together, since a passphrase
    // without its key has no use.
    ui->edt_Key_Path->setText(QString());
    m_keyPassphrase.clear();
    // Mixing up the two files gets its own message: a certificate picked as key is named as such.
    if (text.contains(QLatin1String("BEGIN CERTIFICATE")))
        appendStatus(QStringLiteral("The File at:<br>%1<br>is <b>NOT</b>, a KEY file, it is a CERTIFICATE file.<br>")
                         .arg(path.toHtmlEscaped()));
    else
        appendStatus(QStringLiteral("The KEY File at:<br>%1<br>seems <b>INVALID</b>, it does not start with expected "
                                    "comment lines.<br>")
                         .arg(path.toHtmlEscaped()));
}

// Checks the key at the path in the field and reports type, algorithm, length and hash. The chain
// of tests depends on its order: readAll fills the bytes that the next test examines, and only a
// recognised key reaches the last branch.
void IPmappingDialog::on_pb_Key_Cert_validate_clicked()
{
    const QString path = ui->edt_Key_Path->text();
    QString status;
    QByteArray bytes;
    bool encrypted = false;
    if (path.isEmpty()) {
        status = QStringLiteral("<br>No file. Enter a path to a KEY file.");
    } else if (!QFile::exists(path)) {
        status = QStringLiteral("<br>Unable to display KEY details, file path to KEY is not valid.");
    } else if (!readAll(path, &bytes)) {
        status = QStringLiteral("<br>Unable to read KEY file.");
    } else if (!isPemPrivateKey(QString::fromUtf8(bytes), &encrypted)) {
        status = QStringLiteral("<br>The KEY file, does not seem to be valid, <br>It does not start with one of the normal "
                                "headers.");
    } else {
        // The passphrase entered here is kept in m_keyPassphrase, so applyChanges uses it as well.
        // If the prompt is cancelled, the one already held is tried.
        if (encrypted) {
            QString passphrase;
            if (askPassphrase && askPassphrase(&passphrase))
                m_keyPassphrase = passphrase.toLocal8Bit();
        }
        // QSslKey must be told the algorithm and comes out null when the data does not fit it. RSA
        // is tried first, then EC; a wrong passphrase or a key of another kind ends in the error
        // text.
        QSslKey key(bytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, m_keyPassphrase);
        if (key.isNull())
            key = QSslKey(bytes, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey, m_keyPassphrase);
        if (key.isNull())
            status = QStringLiteral("<br>ERROR: Unable to load KEY file, does not seem to be valid, <br>Some sort of "
                                    "internal structural issue, no further details.");
        else
            status = QStringLiteral("The KEY file <b>%1</b> contains:<br>&nbsp;Key type: <b>%2</b>  Algorithm type: "
                                    "<b>%3</b> Key Length: <b>%4</b> bits<br>&nbsp;The <b>Sha256</b> hash of the <i>file "
                                    "</i> &nbsp;is:<br>%5<br>")
                         .arg(QFileInfo(path).fileName().toHtmlEscaped(), keyTypeText(int(key.type())),
                              keyAlgorithmText(int(key.algorithm())), QString::number(key.length()),
                              hexDumpHtml(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), 16, false,
                                          false, true));
    }
    // The message is complete before the pane is cleared, so log and pane get the same text for
    // every outcome.
    log(status, 2);
    ui->txtStatus->clear();
    appendStatus(status);
}

// Returns false when there is no record, when the caster is not listening, or when nothing that
// needs a restart has changed; in the last two cases the record is still written. True means a
// restart was called for, even if the operator declined it and the record stayed as it was.
bool IPmappingDialog::applyChanges()
{
    ListenerSettings *r = record();
    if (!r)
        return false;
    // All edits go into a copy, so declining the restart leaves the stored record complete and
    // unchanged.
    ListenerSettings copy = *r;
    copy.localIP = unpadIpText(ui->edt_machineIP->text().trimmed());
    copy.localPort = QString::number(ui->sp_machinePort->value());
    copy.publicIP = unpadIpText(ui->edt_publicIP->text().trimmed());
    copy.publicPort = QString::number(ui->sp_publicPort->value());
    copy.publicDNS = ui->edt_publicDNS->text().trimmed();
    copy.name = m_nickname.trimmed();
    copy.useIPmapping = true;
    // The reverse of the choice in setCaster: DNS name 2, public address 1, otherwise 0.
    copy.ipMapMode = ui->rb_DNS->isChecked() ? 2 : ui->rb_PubicIP->isChecked() ? 1 : 0;
    copy.secure = ui->groupBox_Certs->isChecked();
    // The box is the operator's decision: a stored switch in doubt gives way.
    copy.secureInDoubt = false;
    copy.secureWritten = QVariant();
    copy.certPath = ui->edt_Cert_Path->text().trimmed();
    copy.keyPath = ui->edt_Key_Path->text().trimmed();
    copy.keyPassphrase = m_keyPassphrase.trimmed();

    // A new certificate, key or passphrase is loaded now, so what the
    // confirmation says is what the restarted listener serves.
    CasterListenEntry loaded;
    // Stays false when no load was needed or when it failed. In both cases the running listener
    // keeps its present certificate and key.
    bool tlsLoaded = false;
    const bool tlsChanged =
        copy.certPath != r->certPath || copy.keyPath != r->keyPath || copy.keyPassphrase != r->keyPassphrase;
    // Files are loaded when TLS is on and either a TLS value changed or TLS was just switched on.
    // With the box off, a new path is stored without being tried. The load goes into a separate
    // entry, so a failure does not reach the running listener.
    if (copy.secure && (tlsChanged || copy.secure != r->secure)) {
        QString error;
        tlsLoaded = ListenerIdentity::loadTls(&loaded, copy.certPath, copy.keyPath, copy.keyPassphrase, &error);
        if (!tlsLoaded) {
            appendStatus(QStringLiteral("<font color=red><b>Error:</b></font> %1; the TLS settings stay as they were.")
                             .arg(error.toHtmlEscaped()));
            log(QStringLiteral("Caster <b>%1</b>: %2; the TLS settings stay as they were.")
                    .arg(r->name.toHtmlEscaped(), error.toHtmlEscaped()),
                2);
            // Only the four TLS values go back after a failed load. Other edits go on, so a new
            // port entered at the same time is still applied.
            copy.secure = r->secure;
            copy.certPath = r->certPath;
            copy.keyPath = r->keyPath;
            copy.keyPassphrase = r->keyPassphrase;
        }
    }

    // A caster that is not listening has no users to disconnect, so its record is written without
    // a question.
    if (!m_server || !m_server->isCasterListening(m_index)) {
        *r = copy;
        return false;
    }
    // Each line stays empty unless its value changed. Together they make up the question and also
    // decide whether one is needed.
    QString addressLines, portLines, securityLine, certLine, keyLine;
    if (copy.localIP != r->localIP)
        addressLines += QStringLiteral("  Private IP From: %1 To: <b>%2</b><br>").arg(r->localIP.toHtmlEscaped(), copy.localIP.toHtmlEscaped());
    // Ports are compared as numbers, so a stored "02101" and a new "2101" count as equal and cause
    // no restart.
    if (copy.localPort.toInt() != r->localPort.toInt())
        portLines += QStringLiteral("  Private Port From: %1 To: <b>%2</b><br>").arg(r->localPort.toInt()).arg(copy.localPort);
    if (copy.publicIP.trimmed() != r->publicIP.trimmed())
        addressLines += QStringLiteral("  Public IP From: %1 To: <b>%2</b><br>").arg(r->publicIP.toHtmlEscaped(), copy.publicIP.toHtmlEscaped());
    if (copy.publicDNS.trimmed() != r->publicDNS.trimmed())
        addressLines += QStringLiteral("  Public DNS From: %1 To: <b>%2</b><br>").arg(r->publicDNS.toHtmlEscaped(), copy.publicDNS.toHtmlEscaped());
    if (copy.publicPort.toInt() != r->publicPort.toInt())
        portLines += QStringLiteral("  Public Port From: %1 To: <b>%2</b><br>").arg(r->publicPort.toInt()).arg(copy.publicPort);
    if (copy.secure != r->secure)
        securityLine = QStringLiteral("  New connection to be: <b>%1</b><br>")
                           .arg(copy.secure ? QStringLiteral("Secure") : QStringLiteral("Not-Secure"));
    // A new certificate or key counts only while TLS is on. If TLS is being switched off, the
    // security line alone reports the change.
    if (copy.secure && copy.certPath != r->certPath)
        certLine = QStringLiteral("  In TLS/SSL, New <b>CERT</b> will be used.<br>");
    if (copy.secure && copy.keyPath != r->keyPath)
        keyLine = QStringLiteral("  In TLS/SSL, New <b>KEY</b> will be used.<br>");
    // A new passphrase alone changes what is served as well.
    const bool newIdentity = tlsLoaded && copy.keyPassphrase != r->keyPassphrase;
    // The name and the mapping mode have no line of their own, so a change of just these is stored
    // without question or restart. A new passphrase has no line either, but newIdentity makes sure
    // that it leads to the question.
    if ((addressLines + portLines + securityLine + certLine + keyLine).isEmpty() && !newIdentity) {
        *r = copy;
        return false;
    }
    // The question names the caster by its stored name, as the new one is not in force yet. The
    // count of connected users is read now, and %L7 writes it with group separators.
    const QString question =
        QStringLiteral("<b>Caution</b>: The Caster <b>%1</b> is <font color=green><b>OnLine</b></font><br><br>These values "
                       "will changed:<br>%2%3%4%5%6<br>The caster must be restarted to make this change,<br><b>%L7</b> "
                       "Users will be disconnected as a result.")
            .arg(r->name.toHtmlEscaped(), addressLines, portLines, securityLine, certLine, keyLine)
            .arg(m_server->clients().clientCount(m_index));
    // Declined, or no way to ask: neither the record nor the listener has been touched up to here.
    if (!confirmRestart || !confirmRestart(question))
        return true;
    *r = copy;
    // The running listener takes the new values, then restarts with them.
    CasterListenEntry &e = m_server->listeners().listenerEntry(m_index);
    // The live entry must hold the new values before the restart below, which is why the restart
    // comes last.
    copy.applyTo(e);
    // Certificate and key are replaced as a pair from the same successful load. After a change of
    // address or port alone the entry keeps the ones it has.
    if (tlsLoaded) {
        e.certificate = loaded.certificate;
        e.key = loaded.key;
    }
    if (m_identity)
        m_identity->restart(m_index);
    log(QStringLiteral("New Caster IP and Port values applied."), 6);
    return true;
}
