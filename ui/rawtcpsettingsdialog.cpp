/*
 * Lays out the form in code, wires its fields to two live checks and turns the entries into a
 * listening raw TCP slot. The constructor builds the widgets; initNewSlot must follow, since it
 * brings the server, the console, a proposed port and the default entry fields. The name check and
 * the port check write their verdicts into two labels, whose texts together switch Save, and the
 * port check also keeps m_entryValid, which accept() reads. The entry editor hands back m_fields,
 * m_strLine and the name, and accept() puts these on the new slot.
 */
#include "ui/rawtcpsettingsdialog.h"

#include "caster/server/namechecks.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/netaddress.h"
#include "foundation/texthelpers.h"
#include "model/mountpt.h"
#include "ui/casterentrydialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
const char kRawIpPattern[] = "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]"
                          "\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$";
// One or more characters outside this set. The semicolon matters most: it separates the fields of
// a caster table line, so a name holding one would shift the fields after it. Letters, digits,
// hyphen and underscore pass.
const char kNamePattern[] = "[^!#$%&*(){}|<>?@=+,.;:/ \\\\\\[\\]\\^]+";
} // namespace

RawTcpSettingsDialog::RawTcpSettingsDialog(const QString &hostText, QWidget *parent)
    : QDialog(parent), m_hostText(hostText)
{
    // accept() calls m_errorBox without testing it, and an empty std::function would throw, so a
    // default is in place before setErrorBox can be used.
    m_errorBox = [](QWidget *w, const QString &title, const QString &text) { QMessageBox::warning(w, title, text); };
    setWindowTitle(QStringLiteral("Edit Raw Tcp Server Slot"));
    // Creates the widgets the following line and the accessors rely on; until it has run their
    // pointers are null.
    buildForm();
    m_name->setFocus();
}

// The QPointer falls back to null when the slot is destroyed, so a caller that keeps the dialog
// longer than the slot gets null and not a dangling pointer.
RawTcpServer *RawTcpSettingsDialog::createdSlot() const
{
    return m_created.data();
}

QPushButton *RawTcpSettingsDialog::saveButton() const
{
    return m_buttons->button(QDialogButtonBox::Save);
}

void RawTcpSettingsDialog::buildForm()
{
    auto *outer = new QVBoxLayout(this);

    auto *serverGroup = new QGroupBox(QStringLiteral("Server Settings"), this);
    auto *sg = new QGridLayout(serverGroup);
    sg->addWidget(new QLabel(QStringLiteral("Host:  "), serverGroup), 0, 0);
    m_host = new QLabel(m_hostText, serverGroup);
    sg->addWidget(m_host, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("Port:  "), serverGroup), 1, 0);
    m_port = new QLineEdit(serverGroup);
    m_port->setMaximumWidth(80);
    // The upper bound also protects the narrowing to quint16 in accept(): a typed number above
    // 65535 is refused and cannot wrap to another port.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_port->setToolTip(QStringLiteral("Enter the unique port number to be used for this stream"));
    sg->addWidget(m_port, 1, 1);
    m_portMessage = new QLabel(serverGroup);
    sg->addWidget(m_portMessage, 2, 0, 1, 2);
    outer->addWidget(serverGroup);

    m_ipGroup = new QGroupBox(QStringLiteral("Allow only this IP to connect "), this);
    m_ipGroup->setCheckable(true);
    // An unchecked group box disables its children, so the address can be edited once the box is
    // ticked. accept() passes both the tick and the text to the slot.
    m_ipGroup->setChecked(false);
    m_ipGroup->setToolTip(QStringLiteral("When checked, <u>only</u> the below IP can connect to this Raw TCP/IP socket."));
    auto *ig = new QHBoxLayout(m_ipGroup);
    ig->addWidget(new QLabel(QStringLiteral("   IP:  "), m_ipGroup));
    m_ip = new QLineEdit(QStringLiteral("0.0.0.0"), m_ipGroup);
    m_ip->setPlaceholderText(QStringLiteral("xx.xx.xx.xx"));
    m_ip->setToolTip(QStringLiteral("When enabled, <u>only</u> this IP value is allowed to connect. <br>Use this feature "
                                    "when you know the IP of the remote data source. <br>A numerical value is required "
                                    "(not a URL)"));
    m_ip->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kRawIpPattern)), m_ip));
    ig->addWidget(m_ip);
    outer->addWidget(m_ipGroup);

    auto *nameGroup = new QGroupBox(this);
    auto *ng = new QGridLayout(nameGroup);
    ng->addWidget(new QLabel(QStringLiteral("MountPt:  "), nameGroup), 0, 0);
    m_name = new QLineEdit(nameGroup);
    m_name->setToolTip(QStringLiteral("Enter the mountPt name for this stream"));
    m_name->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kNamePattern)), m_name));
    ng->addWidget(m_name, 0, 1);
    m_config = new QPushButton(QStringLiteral("Configure"), nameGroup);
    m_config->setToolTip(QStringLiteral("Configure the Caster Entry details to be used for this stream. <br>You can "
                                        "also hide the stream here."));
    // Spans rows 0 and 1, which leaves columns 0 and 1 of the second row to the name message.
    ng->addWidget(m_config, 0, 2, 2, 1);
    m_nameMessage = new QLabel(nameGroup);
    ng->addWidget(m_nameMessage, 1, 0, 1, 2);
    outer->addWidget(nameGroup);

    auto *switches = new QGroupBox(this);
    auto *sw = new QHBoxLayout(switches);
    m_parse = new QCheckBox(QStringLiteral("Parse"), switches);
    m_parse->setChecked(true);
    m_parse->setToolTip(QStringLiteral("Set checked to enable parsing on this stream."));
    m_logging = new QCheckBox(QStringLiteral("Logging"), switches);
    m_logging->setToolTip(QStringLiteral("When checked, raw data is logged to a file."));
    m_pfat = new QPushButton(QStringLiteral("P.F.A.T"), switches);
    m_pfat->setToolTip(QStringLiteral("Configure any P.F.A.T. details to be used for this stream<br>More easily done "
                                      "when the stream is active."));
    m_pfat->setEnabled(false);
    sw->addWidget(m_parse);
    sw->addWidget(m_logging);
    sw->addSpacing(100);
    sw->addWidget(m_pfat);
    outer->addWidget(switches);

    auto *noteGroup = new QGroupBox(QStringLiteral("Please Note: "), this);
    auto *nl = new QVBoxLayout(noteGroup);
    auto *note = new QLabel(QStringLiteral("<font color=red><b>CAUTION:</b></font> <br>Opening Raw TCP/IP ports on your "
                                           "machine creates a <br>vulnerability which use of the NTCIP protocol avoids. "
                                           "<br>Use this feature <u>only</u> when needed and with caution. "),
                            noteGroup);
    note->setToolTip(QStringLiteral("This feature is used to support older pre-NTRIP GNSS base stations"));
    nl->addWidget(note);
    outer->addWidget(noteGroup);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    outer->addWidget(m_buttons);

    // The port is judged when editing ends, so a half-typed number raises no message. The name is
    // judged at each change of its text, including a setText from code such as the one after the
    // entry editor.
    connect(m_port, &QLineEdit::editingFinished, this, &RawTcpSettingsDialog::onPortFinishedEditing);
    connect(m_name, &QLineEdit::textChanged, this, &RawTcpSettingsDialog::onMountPtFinishedEditing);
    connect(m_config, &QPushButton::pressed, this, &RawTcpSettingsDialog::onConfigButtonPushed);
    connect(m_pfat, &QPushButton::pressed, this, &RawTcpSettingsDialog::onPFATbuttonPushed);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &RawTcpSettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &RawTcpSettingsDialog::reject);
}

// The console is a QPointer, so text logged without one, or after it is gone, is dropped.
void RawTcpSettingsDialog::log(int level, const QString &text)
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

// Has to run before the dialog is shown: with m_server null the name check reports every name as
// used, and accept() returns without creating anything.
void RawTcpSettingsDialog::initNewSlot(TheServer *server, Console *console, bool verbose)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_ownerTag = m_mountTag = QStringLiteral("GUI");
    m_host->setText(m_hostText);

    // The first port from 3000 that no raw slot is configured to, listening
    // or not.
    int candidate = 3000;
    if (server) {
        const QVector<StreamSlot *> &raw = server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp);
        bool clash = true;
        while (clash) {
            clash = false;
            // The list is not sorted by port, so each clash restarts the search from its
            // beginning. With slots on 3001 and 3000 in that order, 3000 clashes with the second,
            // 3001 then clashes with the first, and 3002 is proposed. The loop ends because the
            // candidate only grows and the list is finite.
            for (StreamSlot *s : raw) {
                if (s->slotMountPt() && s->slotMountPt()->port() == candidate) {
                    ++candidate;
                    clash = true;
                    break;
                }
            }
        }
    }
    m_port->setText(QString::number(candidate));

    // Gives accept() a full set of entry fields even when the operator never opens the entry
    // editor.
    m_fields = CasterEntryFields::newEntryDefaults();
}

// Any text in either label counts, a caution about a known service as much as an error. Both
// checks must therefore set their label before they call this.
void RawTcpSettingsDialog::updateSave()
{
    // Save follows both checks: neither may show a message.
    if (QPushButton *save = saveButton())
        save->setEnabled(m_nameMessage->text().isEmpty() && m_portMessage->text().isEmpty());
}

// Runs at each change of the name. An empty name, or a dialog without a server, counts as not
// free; the push-in reservations are consulted only once the name has passed the server's own
// check.
void RawTcpSettingsDialog::onMountPtFinishedEditing()
{
    const QString name = m_name->text().trimmed();
    QString message;
    QString kind;
    const bool slotFree = !name.isEmpty() && m_server
                       && m_server->nameChecks().isMountPtNameFree(name, true, &kind, true);
    if (!slotFree) {
        message = QStringLiteral("<font color=red><b>ERROR: </b></font> MountPt name is already used by another connection.");
    } else if (m_server && m_server->reservations() && !m_server->reservations()->isNameFree(name, -1)) {
        message = QStringLiteral("<font color=red><b>ERROR: </b></font> MountPt name is already used by another "
                                 "connection (a <b>Push-In</b> reservation).");
    }
    // The name decides Save through its message; the entry-valid flag
    // stays the port's, so Save's refusal names the port only when it is.
    m_nameMessage->setText(message);
    updateSave();
}

void RawTcpSettingsDialog::onPortFinishedEditing()
{
    // toInt gives 0 for empty text or text that is no number, so 0 stands for "no port entered"
    // below.
    const int port = m_port->text().toInt();
    QString message;
    bool portUsable = true;
    if (port == 0) {
        message = QStringLiteral("A value is required, recommend 3000~4000.");
        portUsable = false;
    } else if (m_server && !m_server->slotKeeper().isPortFree(port)) {
        // The port is taken already; the loop only finds out by whom, to choose the wording. A raw
        // slot listening on it gives the first text, anything else is put down to the caster.
        portUsable = false;
        bool rawSlot = false;
        for (StreamSlot *s : m_server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::RawTcp))
            rawSlot = rawSlot || s->listenPort() == port;
        message = rawSlot ? QStringLiteral("<font color=red><b>ERROR: </b></font> Port is currently in use by another RAW "
                                           "TCP/IP connection.")
                          : QStringLiteral("<font color=red><b>ERROR: </b></font> Port used by the font colorblue><b>VESK"
                                           "</b></font> Caster");
    }
    // The service lookup runs only for a port without an error, so it cannot replace an error
    // text. Its result is a caution: portUsable stays true.
    if (message.isEmpty()) {
        const QString service = tcpPortServiceName(port);
        if (!service.isEmpty())
            message = QStringLiteral("<b>CAUTION: </b>also used by ") + service.toHtmlEscaped();
    }
    // Kept apart from the message because a caution fills the label although the port can be
    // opened.
    m_entryValid = portUsable;
    m_portMessage->setText(message);
    m_portMessage->setToolTip(message.isEmpty() ? QString()
                                                : QStringLiteral("You are advised <b>not</b> to use this port number, "
                                                                 "<br>as it may conflict with other services on your PC."));
    updateSave();
}

// Edits the caster entry for a slot that does not exist yet. Nothing of the editor's work is kept
// unless it is accepted; then the line, the fields and the name are taken from it and wait in this
// dialog until accept().
void RawTcpSettingsDialog::onConfigButtonPushed()
{
    // Stands in for the slot's mount point while the editor runs. It is declared before the
    // editor, so it is destroyed after it and the editor's pointer stays valid.
    MountPt scratch;
    CasterEntryDialog editor(this);
    TheServer *server = m_server.data();
    editor.init(m_console, &scratch, m_verbose, true, server, false);
    if (server) {
        const ServerSettings &s = server->settings();
        editor.setDefaultValues(s.homeCityState(), s.homeCountry(), s.homeLat(), s.homeLon(), QStringLiteral("VESK"),
                                QStringLiteral("veskNTRIP"), false);
    }
    editor.resetEntryFields();
    editor.setMountPtName(m_name->text());
    m_fields.mountPt = m_name->text();
    editor.copyEntryFields(m_fields);
    editor.showEntryFields();
    editor.setWindowTitle(QStringLiteral("Caster Table for port %1 for Raw TCP/IP").arg(m_port->text()));
    if (editor.exec() != QDialog::Accepted)
        return;
    QString line;
    editor.buildStrLine(&line);
    m_strLine = line;
    m_fields = editor.entryFields();
    // When the name differs from the one in the field, this raises textChanged and the new name
    // goes through the name check.
    m_name->setText(editor.mountPtName());
}

void RawTcpSettingsDialog::onPFATbuttonPushed()
{
    log(2, QStringLiteral("In RawTcpSettingsDialog::onPFATbuttonPushed() - still to do."));
}

// Checks first, then builds the slot, then tries to listen. Each early return leaves the dialog
// open with its entries. The empty name is tested here because Save starts enabled and no check
// has run on an untouched name.
void RawTcpSettingsDialog::accept()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_errorBox(this, QStringLiteral("Error!"), QStringLiteral("Mount point name cannot be empty."));
        return;
    }
    if (!m_entryValid) {
        m_errorBox(this, QStringLiteral("Error!"), QStringLiteral("Port cannont be used.  Please enter a different port."));
        return;
    }
    TheServer *server = m_server.data();
    if (!server)
        return;
    const int port = m_port->text().toInt();

    // Owned by this method until addRawTcpServer takes it, so the failing path between the two has
    // to delete it.
    auto *slot = new RawTcpServer;
    slot->setIpGuard(m_guard);
    const int base = server->counters().nextBaseNumber();
    const int number = server->counters().nextRawTcpSlotNumber();
    slot->loadSettings(m_console, m_verbose, server, number, base, QStringLiteral("CA000000"));
    // The trimmed name replaces whatever the editor left in the fields, and must do so before they
    // are handed to the slot; the mount point gets the same name below.
    m_fields.mountPt = name;
    slot->setCasterEntryFields(m_fields);
    slot->setHidden(m_fields.hidden);
    slot->setParsing(m_parse->isChecked());
    slot->setLogging(m_logging->isChecked());
    slot->setSingleIP(m_ipGroup->isChecked(), m_ip->text());
    MountPt *mp = slot->slotMountPt();
    mp->setType(MountPtType::RawTcp);
    mp->setName(name);
    // Empty when the operator never accepted the entry editor.
    mp->setStrLine(m_strLine, true);
    mp->setHidden(m_fields.hidden);
    if (m_verbose) {
        log(6, QStringLiteral("Mainwin, Setup details: "));
        log(6, QStringLiteral("Mainwin, mountPt details: ") + escHtml(mp->connectionText(false, true, false, false)));
        log(6, QStringLiteral("Mainwin, mountPt details: ") + escHtml(mp->strLine(true, false)));
    }
    // The last word on the port: the earlier check saw the caster's own use of it, while opening
    // it can still fail because of another program on the machine.
    if (!slot->startServer(m_hostText, quint16(port))) {
        // Nothing is created: the operator picks another port.
        delete slot;
        m_errorBox(this, QStringLiteral("Error!"),
                   QStringLiteral("Port %1 cannot be opened on this machine.  Please enter a different port.").arg(port));
        return;
    }
    // The slot is listed before the settings are saved, so that the save can include it.
    server->slotKeeper().addRawTcpServer(slot);
    server->slotGroups().saveRawTcpSettings();
    m_created = slot;
    // The base class version closes the dialog; a plain accept() here would call this method
    // again.
    QDialog::accept();
}
