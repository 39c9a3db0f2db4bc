/*
 * Lets the operator add or change one pushed-out stream: the local stream to send, the remote
 * caster it goes to and, for the DSRC kind, a list of RSU devices fed by UDP. The constructor
 * builds and connects the form, then setUpSlot() must hand over the server before anything can be
 * listed or saved. Filling the form runs some of the connected slots, so the order inside
 * loadFields() matters. Nothing reaches the stream until accept(), which checks the fields and
 * then either creates, registers and starts a new slot or retargets the existing one, and saves
 * the push-out settings.
 */
#include "ui/outputconnectiondialog.h"

#include "caster/network/casterlisteners.h"
#include "caster/server/namechecks.h"
#include "foundation/admissionvalues.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace {
// Characters that may not be typed in a mount point or user name. The dot is among them, the
// hyphen is not, so a name ending in "-dsrc" passes.
const char kNameRule[] = "[^.!#$%&*(){}|<>?@=+,;:/ \\\\\\[\\]\\^]+";
// The same set without the dot, which host names and IPv4 addresses need. Colon and slash stay
// out, so neither a port nor a URL scheme can be typed into the host field.
const char kHostRule[] = "[^!#$%&*(){}|<>?@=+,;:/ \\\\\\[\\]\\^]+";
} // namespace

// Whether the dialog edits or adds is fixed here by the slot being given or null, and stays fixed
// if the slot goes away later; accept() then closes without making a new one. The dsrc argument
// counts only when adding, since an existing slot knows its own type.
OutputConnectionDialog::OutputConnectionDialog(QWidget *parent, PushedOutBoundData *slot, bool dsrc)
    : QDialog(parent), m_slot(slot), m_editing(slot != nullptr), m_dsrc(slot ? slot->isDsrcType() : dsrc)
{
    // Creates the widgets that the connections below take as senders, so it has to come first.
    buildForm();
    const QString verb = m_editing ? QStringLiteral("Edit") : QStringLiteral("Add");
    setWindowTitle(m_dsrc ? QStringLiteral("%1 DSRC Stream Pushed-out Service").arg(verb)
                          : QStringLiteral("%1 Pushed-out Slot").arg(verb));
    // The combo box reports changes made by code as well as by the operator, so filling the list
    // in loadFields() already runs this slot.
    connect(m_streams, &QComboBox::currentTextChanged, this, &OutputConnectionDialog::onStreamComboboxChanged);
    // clicked, unlike toggled, stays silent when code calls setChecked(). Code that sets these two
    // boxes must therefore adjust the dependent fields itself.
    connect(m_rev2, &QCheckBox::clicked, this, &OutputConnectionDialog::toggleRev2);
    connect(m_ssl, &QCheckBox::clicked, this, &OutputConnectionDialog::toggleSSL);
    // toggled also fires when code changes the check, so the options group follows the stored
    // switch while the form is being filled.
    connect(m_rsuGroup, &QGroupBox::toggled, this, &OutputConnectionDialog::toggleDSRCcontrols);
    connect(m_add, &QPushButton::clicked, this, &OutputConnectionDialog::onAddClicked);
    connect(m_remove, &QPushButton::clicked, this, &OutputConnectionDialog::onRemoveClicked);
    connect(m_edit, &QPushButton::clicked, this, &OutputConnectionDialog::onEditClicked);
}

// Creates the RSU and DSRC widgets for a plain push-out too, only hidden, so the other methods can
// read any control without a null check.
void OutputConnectionDialog::buildForm()
{
    auto *form = new QFormLayout(this);
    m_sourceGroup = new QGroupBox(QStringLiteral("Data Source"));
    m_sourceGroup->setObjectName(QStringLiteral("sourceGroup"));
    auto *sf = new QFormLayout(m_sourceGroup);
    m_streams = new QComboBox;
    m_streams->setObjectName(QStringLiteral("streamComboBox"));
    m_streams->setMaxVisibleItems(25);
    sf->addRow(QStringLiteral("Selected Stream"), m_streams);
    form->addRow(QStringLiteral("Input"), m_sourceGroup);

    m_formatGroup = new QGroupBox(QStringLiteral("NTRIP Output Format"));
    m_formatGroup->setToolTip(QStringLiteral("<nobr>Select various processing options for the data stream</nobr>"));
    auto *of = new QFormLayout(m_formatGroup);
    // One validator serves both the mount point and the user name; the dialog owns it.
    auto *nameValidator = new QRegularExpressionValidator(QRegularExpression(QLatin1String(kNameRule)), this);
    m_mountPt = new QLineEdit;
    m_mountPt->setObjectName(QStringLiteral("mountPtEdit"));
    m_mountPt->setValidator(nameValidator);
    of->addRow(QStringLiteral("New MountPt Name"), m_mountPt);
    m_host = new QLineEdit;
    m_host->setObjectName(QStringLiteral("hostEdit"));
    m_host->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kHostRule)), this));
    m_host->setPlaceholderText(QStringLiteral("remote URL or IP"));
    of->addRow(QStringLiteral("Remote Host"), m_host);
    m_port = new QLineEdit;
    m_port->setObjectName(QStringLiteral("portEdit"));
    m_port->setValidator(new QIntValidator(0, 65535, this));
    m_port->setPlaceholderText(QStringLiteral("2101"));
    m_port->setMaximumWidth(80);
    of->addRow(QStringLiteral("Remote Port"), m_port);
    auto *checks = new QHBoxLayout;
    m_rev2 = new QCheckBox(QStringLiteral("Use NTRIP Rev2"));
    m_rev2->setObjectName(QStringLiteral("rev2CheckBox"));
    m_rev2->setToolTip(QStringLiteral("<nobr>Check to enable the NTRIP Rev2 format.</nobr> <nobr>A Username is also "
                                      "required when Rev2 is used.</nobr> <nobr>(This is not widely used.)</nobr>"));
    m_ssl = new QCheckBox(QStringLiteral("Use SSL/TLS"));
    m_ssl->setObjectName(QStringLiteral("sslCheckBox"));
    m_ssl->setToolTip(QStringLiteral("<nobr>Check to enable using a secure NTRIP Rev2 format.</nobr> <nobr>The Rev2 "
                                     "format will use & test the CERT provided by the remote Caster.</nobr>"));
    m_skipOk = new QCheckBox(QStringLiteral("Skip Ok"));
    m_skipOk->setObjectName(QStringLiteral("skipOkCheckBox"));
    m_skipOk->setToolTip(QStringLiteral("<nobr>When Checked, data is sent before the remote '200 Ok' reply</nobr> "
                                        "<nobr>This is useful when sending to non-NTRIP TCP/IP sockets.</nobr>"));
    checks->addWidget(m_rev2);
    checks->addWidget(m_ssl);
    checks->addWidget(m_skipOk);
    of->addRow(QStringLiteral("Format"), checks);
    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("userEdit"));
    m_user->setValidator(nameValidator);
    m_user->setPlaceholderText(QStringLiteral("remote user name"));
    m_user->setToolTip(QStringLiteral("<nobr>When using the NTRIP Rev2 format,</nobr> a user name is also required"));
    // Starts locked because Rev2 starts unchecked. toggleRev2(), toggleSSL() and loadFields() open
    // it again.
    m_user->setEnabled(false);
    of->addRow(QStringLiteral("User"), m_user);
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setPlaceholderText(QStringLiteral("remote password"));
    m_password->setToolTip(
        QStringLiteral("<nobr>The password on the <i>remote</i> machine,</nobr> provided by the remote operator"));
    // Shown only while typed; the stored value stays in the field unseen.
    m_password->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    of->addRow(QStringLiteral("Password"), m_password);
    form->addRow(QStringLiteral("Output"), m_formatGroup);

    m_rsuGroup = new QGroupBox(QStringLiteral("RSU Connections (data sent using UDP)"));
    m_rsuGroup->setObjectName(QStringLiteral("rsuGroup"));
    m_rsuGroup->setCheckable(true);
    // Set before the constructor connects toggled, so no slot runs. The options group starts
    // enabled, which agrees with it.
    m_rsuGroup->setChecked(true);
    m_rsuGroup->setToolTip(QStringLiteral(
        "<nobr>When checked, the listed IPs (remote RSU devices)</nobr><br><nobr>will each be sent the selected data "
        "stream by UDP.</nobr><br><br><nobr>This is the master <b>on&#8209;off switch</b><br>for the RSU streams.</nobr>"));
    auto *rf = new QFormLayout(m_rsuGroup);
    auto *buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add"));
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setToolTip(QStringLiteral("Add a new IP:Port"));
    m_remove = new QPushButton(QStringLiteral("Remove"));
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setToolTip(QStringLiteral("Remove the selected IP:port"));
    m_edit = new QPushButton(QStringLiteral("Edit"));
    m_edit->setObjectName(QStringLiteral("editButton"));
    m_edit->setToolTip(QStringLiteral("Edit the selected IP:port"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_edit);
    rf->addRow(QStringLiteral(" "), buttons);
    m_rsuList = new QListWidget;
    m_rsuList->setObjectName(QStringLiteral("rsuList"));
    m_rsuList->setMinimumHeight(60);
    m_rsuList->setMaximumWidth(260);
    rf->addRow(QStringLiteral("RSU Device List\n\nFormat: IP:Port"), m_rsuList);

    m_optionsGroup = new QGroupBox(QStringLiteral("DSRC\nMessage\nOptions"));
    m_optionsGroup->setObjectName(QStringLiteral("dsrcOptionsGroup"));
    auto *df = new QFormLayout(m_optionsGroup);
    m_strip = new QCheckBox(QStringLiteral("Remove Padding and Parity"));
    m_strip->setToolTip(QStringLiteral(
        "<nobr>Removes 6of8 padding and parity in RTCM<b>2</b>.x content, sets the parity to be Even.</nobr> "
        "<nobr>This conforms with the normative details in SAE J2735, and saves 40% in msg payload size.</nobr> "
        "<nobr>But it requires the receiver device to reconstruct these details before sending to the GNSS.</nobr> "
        "<nobr>This setting has no effect on RTCM3.x content which is encoded in another way.</nobr> <br><br><nobr>"
        "<b>Note:</b> We do <b>not</b> recommend checking this unless your users need it.</nobr>"));
    m_pad = new QCheckBox(QStringLiteral("Pad RTCM2 messages with <cr><lf>"));
    m_pad->setObjectName(QStringLiteral("padCheckBox"));
    m_pad->setToolTip(QStringLiteral(
        "<nobr>Add a final <cr><lf> to every <b>RTCM2.x</b> message.</nobr> <nobr>This mimics a common format found "
        "in some Trimble Base Stations.</nobr> <nobr>Many GNSS devices can cope with this format, but some "
        "cannot.</nobr> <nobr>This format style is not part of the official RTCM2.x standard.</nobr> <br><br><nobr>"
        "<b>Note:</b> We do <b>not</b> recommend checking this unless your users need it.</nobr>"));
    m_decode = new QCheckBox(QStringLiteral("Display Decoded Asn.1 with messages"));
    m_decode->setToolTip(QStringLiteral("<nobr>Whenever RTCM message types are being shown,</nobr> <nobr>Also show "
                                        "the resulting DSRC ASN message in decoded form.</nobr> "));
    m_testing = new QCheckBox(QStringLiteral("Send test DGPS Content"));
    m_testing->setToolTip(QStringLiteral("<nobr>Send a simple sequence of test messages</nobr> <nobr>Useful during "
                                         "debugging RSU and OBU devices.</nobr> <nobr>This type of content is NOT "
                                         "valid RTCM2 or RTCM3.</nobr>"));
    df->addRow(QStringLiteral("Format"), m_strip);
    df->addRow(QStringLiteral("Pad RTCM2"), m_pad);
    df->addRow(QStringLiteral("Decode"), m_decode);
    df->addRow(QStringLiteral("Testing"), m_testing);
    // Only the DSRC kind shows the two UDP groups in the form.
    if (m_dsrc) {
        form->addRow(QStringLiteral("RSU\nSetup"), m_rsuGroup);
        form->addRow(QStringLiteral("DSRC\nSettings"), m_optionsGroup);
    } else {
        // The groups are in no layout here, so the dialog is made their parent to own and delete
        // them. Without the explicit hide they would appear on top of the form when the dialog is
        // shown.
        for (QGroupBox *g : {m_rsuGroup, m_optionsGroup}) {
            g->setParent(this);
            g->setEnabled(false);
            g->hide();
        }
    }
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->setObjectName(QStringLiteral("buttonBox"));
    connect(box, &QDialogButtonBox::accepted, this, &OutputConnectionDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(box);
}

// Messages are dropped while no console is set, which is the case until setUpSlot() has run.
void OutputConnectionDialog::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

void OutputConnectionDialog::keyPressEvent(QKeyEvent *event)
{
    // OK saves and starts a stream at once, so it takes a click: Enter in a
    // field (the fields start out proposed) presses no default button. On a
    // button that has the focus, Enter presses that button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        // Accepted whether or not a button was pressed, so the key travels no further, neither to
        // QDialog nor to a parent widget.
        event->accept();
        return;
    }
    // Other keys keep their usual dialog meaning; Escape, for one, still cancels.
    QDialog::keyPressEvent(event);
}

// Tells whether the stream goes out to RSU devices by UDP. The m_dsrc test is needed because the
// group box starts checked even in a plain push-out, where it is hidden.
bool OutputConnectionDialog::rsuOutput() const
{
    return m_dsrc && m_rsuGroup->isChecked();
}

// Call it once, after construction: loadFields() appends to the stream combo and the RSU list
// without clearing them, so a second call would double the entries.
void OutputConnectionDialog::setUpSlot(TheServer *server, Console *console, bool verbose)
{
    Q_UNUSED(verbose);
    m_server = server;
    m_console = console;
    m_owner = m_tag = QStringLiteral("GUI");
    loadFields();
}

// Overrides the prefilled target. It belongs after setUpSlot(), because loading an existing slot
// writes both fields, and so does a stream change in a DSRC dialog.
void OutputConnectionDialog::setHostAndPort(const QString &host, const QString &port)
{
    m_host->setText(host);
    m_port->setText(port);
}

QString OutputConnectionDialog::selectedStreamText() const
{
    return m_streams->currentText();
}

// Returns the RSU entries in list order, each trimmed and passed through padIpPortText(). accept()
// joins them with commas, the same separator loadFields() splits on.
QStringList OutputConnectionDialog::rsuTargets() const
{
    QStringList out;
    for (int i = 0; i < m_rsuList->count(); ++i)
        out << padIpPortText(m_rsuList->item(i)->text().trimmed());
    return out;
}

// Fills the stream list first and the slot's stored values after it. The order matters because a
// change of the selected stream rewrites the mount point name and, for DSRC, the host, port,
// password and Rev2 box as well.
void OutputConnectionDialog::loadFields()
{
    m_streams->setToolTip(QStringLiteral("<nobr>Select the local stream (mountPt)</nobr> <nobr>you wish to send to a "
                                         "remote Caster</nobr>"));
    m_mountPt->setToolTip(QStringLiteral("<nobr>The name of the stream (mountPt)</nobr> <nobr>which the remote Caster "
                                         "will use</nobr>"));
    m_host->setToolTip(QStringLiteral("<nobr>The URL name or IP of the remote Caster machine</nobr>"));
    m_port->setToolTip(QStringLiteral("<nobr>The port on the remote Caster machine</nobr>"));
    if (m_server) {
        // Three lists matched by index: the text shown, its tooltip and the base text kept as item
        // data.
        QStringList texts, tips, bases;
        m_server->nameChecks().collectMountPtNames(&texts, &tips, &bases, false, false, false);
        // Without a status view the server lists no streams; the slot lists
        // then give the same pick texts directly.
        if (texts.isEmpty() && !m_server->statusSlots()) {
            StreamSlotRegistry *registry = m_server->slotKeeper().slotRegistry();
            for (auto kind : {StreamSlotRegistry::Serial, StreamSlotRegistry::Relay, StreamSlotRegistry::PushIn,
                              StreamSlotRegistry::RawTcp}) {
                for (StreamSlot *slot : registry->list(kind)) {
                    // The mount point of the running process stream is preferred; a slot without
                    // one falls back to its own.
                    const MountPt *mp = slot->processStream() ? slot->processStream()->getMountPt() : nullptr;
                    if (!mp)
                        mp = slot->slotMountPt();
                    // Name, one space, arrow. The rest of the dialog relies on this shape:
                    // firstWord() takes the name back out, and the search for the stored source
                    // compares up to the space.
                    texts << mp->displayName(false) + QLatin1Char(' ') + mp->directionArrow();
                    // An empty tip keeps the three lists the same length.
                    tips << QString();
                    bases << QStringLiteral("%1:%2").arg(mp->displayName(false), mp->baseNumberText());
                }
            }
        }
        for (int i = 0; i < texts.size(); ++i) {
            // The first item added to the empty combo becomes current and runs
            // onStreamComboboxChanged(), which is how a new push-out gets its proposed mount point
            // name. A missing base is stored as empty text.
            m_streams->addItem(texts.at(i), i < bases.size() ? bases.at(i) : QString());
            if (i < tips.size())
                m_streams->setItemData(i, tips.at(i), Qt::ToolTipRole);
        }
    }
    // When adding there is no slot, and the values proposed for the first stream stay in the form.
    PushedOutBoundData *slot = m_slot.data();
    if (!slot)
        return;
    // The added space makes the prefix test match whole names: a source "ABC" finds "ABC" followed
    // by its arrow but not "ABCD". The loop stops at the first match.
    const QString source = slot->getSourceMountPt() + QLatin1Char(' ');
    int at = -1;
    for (int i = 0; i < m_streams->count() && at < 0; ++i) {
        if (m_streams->itemText(i).startsWith(source))
            at = i;
    }
    // Without a match the combo stays on its first stream, which is not the one the slot was
    // using, so the group title says so. Picking another stream restores the title.
    if (at < 0) {
        m_sourceGroup->setTitle(QStringLiteral("WARNING, Last MountPt not found, please select another."));
    } else {
        m_sourceGroup->setTitle(QStringLiteral("Data Source"));
        // May run onStreamComboboxChanged() and overwrite the target fields, so the slot's own
        // values are written below, never above.
        m_streams->setCurrentIndex(at);
    }
    m_mountPt->setText(firstWord(slot->getTargetName()));
    // The settings arrive as key and value pairs and are put in a map for lookup by name. A
    // missing key reads as empty text, or as off for a switch.
    QVariantMap v;
    for (const auto &kv : slot->settingsValues())
        v.insert(kv.first, kv.second);
    m_host->setText(v.value(QStringLiteral("host")).toString());
    m_port->setText(QString::number(v.value(QStringLiteral("port")).toUInt()));
    m_user->setText(v.value(QStringLiteral("user")).toString());
    m_password->setText(v.value(QStringLiteral("password")).toString());
    m_rev2->setChecked(switchValue(v.value(QStringLiteral("useRev2"))).value_or(false));
    m_ssl->setChecked(switchValue(v.value(QStringLiteral("useSSL"))).value_or(false));
    m_skipOk->setChecked(slot->getSkipOk());
    m_rev2->setEnabled(true);
    m_ssl->setEnabled(true);
    // Done by hand because setChecked() above did not run toggleRev2(). The same goes for the SSL
    // box below: SSL stored without Rev2 is shown as off.
    m_user->setEnabled(m_rev2->isChecked());
    if (!m_rev2->isChecked())
        m_ssl->setChecked(false);
    m_rsuGroup->setChecked(slot->isUdpActive());
    m_testing->setChecked(switchValue(v.value(QStringLiteral("testMsgsOnly"))).value_or(false));
    m_strip->setChecked(switchValue(v.value(QStringLiteral("stripRTCM2Msgs"))).value_or(false));
    m_pad->setChecked(switchValue(v.value(QStringLiteral("padRTCM2Msgs"))).value_or(false));
    // No control shows this switch. It is remembered here only so that applyUdp in accept() can
    // hand it back unchanged instead of losing it on save.
    m_filterRtcm2 = switchValue(v.value(QStringLiteral("filterRTCM2"))).value_or(false);
    // Skipping empty parts matters for an empty list, which would otherwise add one blank entry.
    for (const QString &part : slot->getUdpList().split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_rsuList->addItem(part);
}

// Proposes target values for the picked stream, replacing whatever was typed before. With the pick
// "ABC" and its arrow, the mount point becomes "ABC", or "ABC-dsrc" in a DSRC dialog.
void OutputConnectionDialog::onStreamComboboxChanged(const QString &text)
{
    if (!m_dsrc) {
        m_mountPt->setText(firstWord(text).trimmed());
    } else {
        // The DSRC stream comes back into this caster as a PUSH-In.
        m_mountPt->setText(firstWord(text).trimmed() + QStringLiteral("-dsrc"));
        // The target is therefore this caster's own listener address and port, with the master
        // password for PUSH-In. accept() exempts the DSRC kind from its own-caster check for the
        // same reason.
        if (m_server) {
            m_host->setText(m_server->listeners().casterAddress(0, -1));
            m_port->setText(m_server->listeners().getListenerText(0, -1));
            m_password->setText(m_server->settings().pushInMasterPassword());
        }
        m_rev2->setChecked(false);
    }
    // Clears the warning loadFields() may have put in the title, now that a listed stream has been
    // chosen.
    m_sourceGroup->setTitle(QStringLiteral("Data Source"));
}

// Keeps the rule that SSL goes only with Rev2: switching Rev2 off drops SSL too. The user name is
// locked but not erased, and accept() still stores it.
void OutputConnectionDialog::toggleRev2()
{
    m_user->setEnabled(m_rev2->isChecked());
    if (!m_rev2->isChecked())
        m_ssl->setChecked(false);
}

// The other half of the rule: switching SSL on brings Rev2 with it. The user field is opened here
// directly, since setChecked() does not run toggleRev2(). Switching SSL off leaves Rev2 as it is.
void OutputConnectionDialog::toggleSSL()
{
    if (m_ssl->isChecked()) {
        m_rev2->setChecked(true);
        m_user->setEnabled(true);
    }
}

// Only locks the options. Their checks stay as they were and are still saved.
void OutputConnectionDialog::toggleDSRCcontrols(bool on)
{
    m_optionsGroup->setEnabled(on);
}

// The limit is tested only here, because editing an entry does not change their number.
void OutputConnectionDialog::onAddClicked()
{
    if (m_rsuList->count() >= kMaxRsuTargets) {
        log(QStringLiteral("Limit Reached. You may only enter <b>%1</b> IP:Port pairs. ").arg(kMaxRsuTargets), 4);
        return;
    }
    log(QStringLiteral("Enter the IP and Port where the UDP datagrams will be sent"), 4);
    editDSRCEntry(true);
}

void OutputConnectionDialog::onEditClicked()
{
    editDSRCEntry(false);
}

// Serves both Add and Edit. The entry is asked for in a modal dialog, checked in full afterwards,
// and the list changes only when it passes.
void OutputConnectionDialog::editDSRCEntry(bool add)
{
    QListWidgetItem *item = m_rsuList->currentItem();
    if (!add && !item) {
        log(QStringLiteral("<b><font color=green>Usage:<font> Please select which DSRC IP:Port item to edit first.</b>"),
            4);
        return;
    }
    // Adding works with no entry selected, so the item may be null and must not be read in that
    // case.
    const QString old = add ? QString() : item->text();
    UserDataDialog ask(this);
    ask.setObjectName(QStringLiteral("rsuEntryDialog"));
    // Limits the characters only. The shape, the address and the port range are checked after the
    // dialog closes.
    QRegularExpression rule(QStringLiteral("[0-9.:+]+"));
    UserDataSetup setup;
    setup.title = QStringLiteral("Add a UDP IP:Port...");
    setup.prompt = QStringLiteral("<nobr>Enter the remote IP and Port to send to</nobr>");
    setup.subText = QStringLiteral("<nobr>Using this form:&nbsp;&nbsp;xx.xx.xx.xx:XXXX</nobr>");
    setup.placeholder = QStringLiteral("xx.xx.xx.xx:XXXX");
    setup.validatorExpression = &rule;
    // The longest entry: 15 characters for four groups of three digits with their dots, 1 for the
    // colon and 5 for a port up to 65535, which makes 21.
    setup.maxLength = 21;
    setup.initialText = old;
    setup.textMode = true;
    ask.setUp(setup);
    if (ask.exec() != QDialog::Accepted) {
        log(QStringLiteral("Add a new DSRC UDP IP:Port set was cancelled."), 6);
        return;
    }
    const QString entered = ask.text();
    // Splits at the first colon. A second colon lands in the port part, where "5000:1" fails to
    // convert, and so does an empty port; both entries are refused.
    const int colon = entered.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? QString() : entered.left(colon).trimmed();
    bool ok = false;
    const int port = colon < 0 ? 0 : entered.mid(colon + 1).toInt(&ok);
    if (colon < 0 || !isValidIpv4(host) || !ok || port < 1 || port > 65535) {
        log(QStringLiteral("Incorrect host IP and/or port for remote UDP, operation aborted."), 6);
        return;
    }
    // Rebuilt from the checked parts, so entries share one form. The port went through a number,
    // which turns "05000" into "5000".
    const QString text = padIpText(host, true) + QLatin1Char(':') + QString::number(port);
    if (add) {
        m_rsuList->addItem(text);
        log(QStringLiteral("The IP:Port entry <b>%1</b> has been added in the UDP list.").arg(text), 4);
    } else if (text != old) {
        // Reached only when the text differs, so confirming an unchanged entry neither touches the
        // list nor logs.
        item->setText(text);
        log(QStringLiteral("The IP:Port entry <b>%1</b> has been changed to <b>%2</b> in the UDP list.")
                .arg(old.toHtmlEscaped(), text),
            4);
    }
}

void OutputConnectionDialog::onRemoveClicked()
{
    QListWidgetItem *item = m_rsuList->currentItem();
    if (!item) {
        log(m_rsuList->count() > 0 ? QStringLiteral("<b>Note:</b> Please select which RSU entry to remove first.")
                                   : QStringLiteral("<b>Note:</b> There are no entries to remove, try adding one first."),
            4);
        return;
    }
    // Copied now, because the item is deleted before the last message is written.
    const QString text = item->text();
    if (QMessageBox::question(this, QStringLiteral("Are You Sure?"),
                              QStringLiteral("This will remove the IP:Port: <br><br>&nbsp;&nbsp;<b>%1</b>")
                                  .arg(text.toHtmlEscaped()),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // takeItem() gives up the list's ownership, so the item has to be deleted here. The count
    // logged below is taken after the removal: from three entries it reports two.
    delete m_rsuList->takeItem(m_rsuList->row(item));
    log(QStringLiteral("The IP:Port <b>%1</b> has been removed from the UDP list (%2 entries remain).")
            .arg(text.toHtmlEscaped())
            .arg(m_rsuList->count()),
        4);
}

// Checks first and changes after. Missing fields or a refused target leave the dialog open; a
// missing server, factory or slot closes it as cancelled. Accepted is returned only after the slot
// has been made or changed and the settings save has been called.
void OutputConnectionDialog::accept()
{
    // Filled in before the check below, so a port left empty takes the usual one instead of being
    // reported as missing.
    if (m_port->text().isEmpty())
        m_port->setText(m_ssl->isChecked() ? QStringLiteral("2102") : QStringLiteral("2101"));
    // A push-out needs all four; the operator is told which are missing and
    // the dialog stays open for them, rather than closing with nothing made.
    if (!rsuOutput()) {
        // Skipped when the stream goes to RSU devices, which need no remote caster. A DSRC stream
        // with the RSU group switched off is checked like any other.
        QStringList missing;
        QWidget *first = nullptr;
        // Each field is paired with its label when empty and with empty text when filled. They
        // stand in form order, so the focus later goes to the topmost gap.
        const std::pair<QWidget *, QString> required[] = {
            {m_streams, m_streams->currentText().trimmed().isEmpty() ? QStringLiteral("Selected Stream") : QString()},
            {m_mountPt, m_mountPt->text().trimmed().isEmpty() ? QStringLiteral("New MountPt Name") : QString()},
            {m_host, m_host->text().trimmed().isEmpty() ? QStringLiteral("Remote Host") : QString()},
            {m_port, m_port->text().isEmpty() ? QStringLiteral("Remote Port") : QString()},
        };
        for (const auto &r : required) {
            if (r.second.isEmpty())
                continue;
            missing << r.second;
            if (!first)
                first = r.first;
        }
        if (!missing.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("PUSH-Out Stream Incomplete"),
                                 QStringLiteral("Please fill in: %1.\n\nNothing was %2.")
                                     .arg(missing.join(QStringLiteral(", ")),
                                          m_editing ? QStringLiteral("changed") : QStringLiteral("added")));
            first->setFocus();
            return;
        }
    }
    if (!m_server) {
        QDialog::reject();
        return;
    }
    // A PUSH-Out never sends back into its own caster, under no name:
    // whatever the host says, also when an existing PUSH-Out is changed.
    // A DSRC stream is the one that does (its records reach the road-side
    // units while it is connected): the caster gives it a name nobody owns.
    if (!m_dsrc && m_server->listeners().reachesOwnListener(m_host->text().trimmed(), quint16(m_port->text().toUInt()))) {
        QMessageBox::warning(this, QStringLiteral("PUSH-Out Stream Refused"),
                             QStringLiteral("%1 : %2 is this caster, and a PUSH-Out never sends its stream (here as %3) "
                                            "back into its own caster.\n\nPlease give another Remote Host or Remote Port. "
                                            "Nothing was %4.")
                                 .arg(m_host->text().trimmed(), m_port->text().trimmed(), m_mountPt->text().trimmed(),
                                      m_editing ? QStringLiteral("changed") : QStringLiteral("added")));
        m_host->setFocus();
        return;
    }
    m_server->labels().publicCasterPushOutHint(m_host->text());
    // The base text loadFields() stored with the item. It is saved beside the name as the second
    // part of the source.
    const QString sourceBase = m_streams->currentData().toString();
    // The pick shows the stream's name with its direction arrow: the name
    // alone is saved and looked up.
    const QString source = firstWord(m_streams->currentText().trimmed());
    const QString mount = m_mountPt->text().trimmed();
    const QString host = m_host->text().trimmed();
    const QString user = m_user->text().trimmed();
    const QString password = m_password->text().trimmed();
    const quint16 port = quint16(m_port->text().toUInt());
    const bool rev2 = m_rev2->isChecked(), ssl = m_ssl->isChecked(), skipOk = m_skipOk->isChecked();
    // Shared by both branches, so a new and a changed slot get the same UDP settings. It also runs
    // for a plain push-out, where the DSRC and UDP switches are passed as false.
    auto applyUdp = [&](PushedOutBoundData *slot) {
        slot->setUdpSettings(rsuTargets().join(QLatin1Char(',')), m_dsrc, rsuOutput(), m_filterRtcm2, false,
                             m_testing->isChecked(), m_decode->isChecked(), m_strip->isChecked(), m_pad->isChecked());
    };
    if (!m_editing) {
        if (!m_server->slotFactory()) {
            QDialog::reject();
            return;
        }
        QVariantMap values;
        // Starts from the default of each push-out setting, so the slot gets a value for keys the
        // form does not offer. The inserts below replace the defaults the form does cover.
        for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::PushOut, 0))
            values.insert(QLatin1String(k.key), k.value);
        values.insert(QStringLiteral("sourceMountPt"), source);
        values.insert(QStringLiteral("sourceBaseNum"), sourceBase);
        values.insert(QStringLiteral("targetMountPt"), mount);
        values.insert(QStringLiteral("host"), host);
        values.insert(QStringLiteral("port"), port);
        values.insert(QStringLiteral("user"), user);
        values.insert(QStringLiteral("password"), password);
        values.insert(QStringLiteral("useRev2"), rev2);
        values.insert(QStringLiteral("useSSL"), ssl);
        values.insert(QStringLiteral("skipOk"), skipOk);
        StreamSlot *made = m_server->slotFactory()->createSlot(MountPtType::PushOut, 0, 0, values);
        // The factory returns the general slot type; the calls below need the push-out type.
        auto *slot = made ? qobject_cast<PushedOutBoundData *>(made->slotObject()) : nullptr;
        if (!slot) {
            // The slot has not been handed to the slot keeper yet, so it is deleted here. Deleting
            // null does nothing, which covers a factory that made no slot.
            delete made;
            QDialog::reject();
            return;
        }
        // The order counts: the slot is registered, given its UDP settings, and only then
        // connected, so the first connection already has them. Saving comes last, with the slot
        // complete.
        m_server->slotKeeper().addPushOutStream(slot);
        applyUdp(slot);
        slot->establishConnection(false, 9, false, 1);
        m_server->slotGroups().savePushOutSettings();
    } else {
        PushedOutBoundData *slot = m_slot.data();
        StreamSlotRegistry *registry = m_server->slotKeeper().slotRegistry();
        // The slot may have been removed while the dialog was open. It must still exist and still
        // be in the push-out list, otherwise the edit is dropped.
        if (!slot || !registry->list(StreamSlotRegistry::PushOut).contains(slot)) {
            QDialog::reject();
            return;
        }
        // The source goes in before the target, because setTarget() may reconnect immediately and
        // would otherwise do so with the old source.
        slot->setupSourceMountPt(source, sourceBase);
        // A live slot reconnects to the new target at once.
        slot->setTarget(mount, host, port, user, password, rev2, ssl, skipOk);
        applyUdp(slot);
        m_server->slotGroups().savePushOutSettings();
    }
    QDialog::accept();
}
