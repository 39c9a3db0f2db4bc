/*
 * Loads one push-in reservation into a form, or starts a new one, and writes it to the store on
 * Save. initDialog must follow construction: it supplies the server, console and index the
 * handlers rely on, and fills the widgets through loadValues. The note, the caster entry line and
 * the hidden state have no widget here; they wait in members until fillRecord gathers them with
 * the form. accept repeats the name check that runs while typing, adds or updates the record,
 * saves it, and passes a changed entry line on to the live stream and the caster table.
 */
#include "ui/reservationsettingsdialog.h"

#include "accounts/customerstore.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/iplocations.h"
#include "caster/server/namechecks.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverpushinhost.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/texthelpers.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"
#include "ui/casterentrydialog.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The barred characters include the blank and the semicolon, at which loadCasterEntryFromStream
// splits an entry line. BASE_01 and BASE-01 can be typed, BASE.01 cannot.
const char kResNamePattern[] = "[^!#$%&*(){}|<>?@=+,;.:/ \\\\\\[\\]\\^]+";
// Each of the four parts runs from 0 to 255: the first alternative takes 0 to 199, the second 200
// to 249, the third 250 to 255. Leading zeros are accepted, so 007 passes as a part while 256 does
// not.
const char kResIpPattern[] = "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]"
                          "\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$";
const char kNoteTip[] = "Hints and any detected configuration issues are reported in this label";
// Serves twice in onContactSelectButtonPushed: as the first choice of the list, and as the owner
// when the text comes back blank.
const char kResNoOwner[] = "#CA000000 Caster Admin (no owner)";

// The processor of a live pushed-in stream of that name; null when none.
ProcessStream *liveProcessor(TheServer *server, const QString &name)
{
    if (!server)
        return nullptr;
    // dynamic_cast gives null both for a null pointer and for a stream of another type, so the one
    // test below covers both cases.
    auto *adapter = dynamic_cast<ProcessStreamPushIn *>(server->pushInHost().findProcessStreamByName(name));
    return adapter ? adapter->processStream() : nullptr;
}
} // namespace

ReservationSettingsDialog::ReservationSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    // accept reports through this callable instead of calling QMessageBox itself, so the box can
    // be replaced without touching the checks.
    m_errorBox = [](QWidget *w, const QString &title, const QString &text) { QMessageBox::warning(w, title, text); };
    setWindowTitle(QStringLiteral("Add/Edit PUSH-In Reservation"));
    // Sized by its form, so every caption shows whole in any font; the
    // operator may make it larger.
    resize(400, 350);
    setSizeGripEnabled(true);
    buildForm();
    // Has to come after buildForm, which creates the widget.
    m_mountPt->setFocus();
}

// Creates the widgets, lays them out and connects them at the end. Each widget gets a parent, so
// Qt deletes the whole form with the dialog.
void ReservationSettingsDialog::buildForm()
{
    const auto nameValidator = [](QLineEdit *edit) {
        // The validator is a child of its line edit and is deleted with it.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kResNamePattern)), edit));
    };
    auto *outer = new QVBoxLayout(this);
    m_noteLabel = new QLabel(QStringLiteral("Note: <i>Enter the mountPt name and other connection details...</i>"), this);
    m_noteLabel->setWordWrap(true);
    outer->addWidget(m_noteLabel);

    auto *group = new QGroupBox(this);
    auto *g = new QGridLayout(group);
    auto *passwordLabel = new QLabel(QStringLiteral("Password:  "), group);
    // The password caption's width becomes the least width of the other left captions, so the
    // input fields start at about the same place, including the IP field, which sits in a layout
    // of its own.
    const int labelWidth = passwordLabel->sizeHint().width();
    const auto leftLabel = [&](const QString &text) {
        auto *l = new QLabel(text, group);
        l->setMinimumWidth(labelWidth);
        return l;
    };

    g->addWidget(leftLabel(QStringLiteral("Owner: ")), 0, 0);
    m_owner = new QLineEdit(group);
    m_owner->setEnabled(false);
    m_owner->setPlaceholderText(QStringLiteral("Owner Name for this Reservation"));
    m_owner->setToolTip(QStringLiteral("The person/firm who 'owns' this reservation"));
    // Fields span columns 1 to 3, which leaves column 4 for the button that belongs to the row.
    g->addWidget(m_owner, 0, 1, 1, 3);
    m_contact = new QPushButton(QStringLiteral("Contact..."), group);
    m_contact->setToolTip(QStringLiteral("Select the person/firm who 'owns' this reservation"));
    g->addWidget(m_contact, 0, 4);

    auto *line = new QFrame(group);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    g->addWidget(line, 1, 0, 1, 5);

    g->addWidget(leftLabel(QStringLiteral("MountPt:  ")), 2, 0);
    m_mountPt = new QLineEdit(group);
    m_mountPt->setPlaceholderText(QStringLiteral("The unique mount point name"));
    m_mountPt->setToolTip(QStringLiteral("The unique name for this mount point."));
    nameValidator(m_mountPt);
    g->addWidget(m_mountPt, 2, 1, 1, 3);
    m_config = new QPushButton(QStringLiteral("Configure"), group);
    m_config->setToolTip(QStringLiteral("<nobr>Configure the Caster Entry details to be used for this stream.</nobr> "
                                        "<br>You can also hide the stream here."));
    g->addWidget(m_config, 2, 4);

    g->addWidget(leftLabel(QStringLiteral("User: ")), 3, 0);
    m_user = new QLineEdit(group);
    m_user->setEnabled(false);
    m_user->setPlaceholderText(QStringLiteral("User Log-in Name"));
    m_user->setToolTip(QStringLiteral("<nobr>The user name for this reservation.</nobr> <br>Check the <i>Use Rev2</i> "
                                      "checkbox to use."));
    nameValidator(m_user);
    g->addWidget(m_user, 3, 1);
    m_ssl = new QCheckBox(QStringLiteral("SSL Only"), group);
    m_ssl->setToolTip(QStringLiteral(
        "<nobr>Check if remote data source can <b>ONLY</b> connect to Secure ports on your Caster.</nobr> <nobr>If "
        "Unchecked the remote data source can connect to both Secure and non-Secure ports.</nobr> <nobr><b>Note:</b> "
        "You need to be running a secure port with SSL/TSL in order for this to work.</nobr>"));
    g->addWidget(m_ssl, 3, 2);
    m_rev2 = new QCheckBox(QStringLiteral("NTRIP Rev2"), group);
    m_rev2->setLayoutDirection(Qt::RightToLeft);
    m_rev2->setToolTip(QStringLiteral("<nobr>Check if remote data source <b>MUST</b> use an NTRIP Rev2 connection "
                                      "style.</nobr> <br>Most devices support Rev1, but Rev2 provides more security."));
    g->addWidget(m_rev2, 3, 3, 1, 2);

    g->addWidget(passwordLabel, 4, 0);
    m_password = new QLineEdit(group);
    m_password->setPlaceholderText(QStringLiteral("password"));
    m_password->setToolTip(QStringLiteral("<nobr>The password associated with this reservation.</nobr> <br>The source "
                                          "stream will need this to push in."));
    // Stops blanks while the operator types or pastes. setText is not held back by a validator, so
    // accept tests the password for blanks again.
    m_password->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^ ]*")), m_password));
    g->addWidget(m_password, 4, 1, 1, 3);
    m_generate = new QPushButton(QStringLiteral("Generate"), group);
    m_generate->setToolTip(QStringLiteral("Create a random password for use"));
    g->addWidget(m_generate, 4, 4);

    const QString altTip = QStringLiteral(
        "<nobr>Use this feature when you have a Push_In data stream</nobr> <nobr>where you cannot control the mountPt "
        "name it uses.</nobr> <br>This feature is not often needed.");
    g->addWidget(leftLabel(QStringLiteral("Alt Name: ")), 5, 0);
    m_altName = new QLineEdit(group);
    m_altName->setEnabled(false);
    m_altName->setPlaceholderText(QStringLiteral("Alt name for MountPt"));
    m_altName->setToolTip(QStringLiteral("<nobr>The alternative mountPt name to be displayed.</nobr> ") + altTip);
    nameValidator(m_altName);
    g->addWidget(m_altName, 5, 1, 1, 2);
    m_useAltName = new QCheckBox(QStringLiteral("   Use Alt Name"), group);
    m_useAltName->setLayoutDirection(Qt::RightToLeft);
    m_useAltName->setToolTip(QStringLiteral("<nobr>When <b>checked</b>, this mountPt name will be displayed.</nobr> ")
                             + altTip);
    g->addWidget(m_useAltName, 5, 3, 1, 2);

    auto *switches = new QHBoxLayout;
    m_email = new QCheckBox(QStringLiteral("Email"), group);
    m_parse = new QCheckBox(QStringLiteral("Parse"), group);
    m_parse->setChecked(true);
    m_parse->setToolTip(QStringLiteral("Check to enable stream parsing (best to leave checked)."));
    m_logging = new QCheckBox(QStringLiteral("Logging"), group);
    m_logging->setToolTip(QStringLiteral("Check to log raw data (logs consume disk space)."));
    m_weekly = new QCheckBox(QStringLiteral(" Wkly Rpt"), group);
    m_weekly->setToolTip(QStringLiteral("Check to include this stream in any weekly reports you create."));
    m_pfat = new QPushButton(QStringLiteral("P.F.A.T"), group);
    m_pfat->setEnabled(false);
    m_pfat->setToolTip(QStringLiteral("<nobr>Configure any P.F.A.T. details to be used for this stream.</nobr> <br>This "
                                      "requires that the stream be active when editing."));
    switches->addWidget(m_email);
    switches->addWidget(m_parse);
    switches->addWidget(m_logging);
    switches->addWidget(m_weekly);
    switches->addSpacing(5);
    switches->addWidget(m_pfat);
    g->addLayout(switches, 6, 0, 1, 5);
    outer->addWidget(group);

    m_ipGroup = new QGroupBox(QStringLiteral("Allow only this IP to connect "), this);
    // Unticking a checkable group box disables its children, so the address can be edited only
    // while the rule is on. The text stays, and fillRecord stores address and switch separately.
    m_ipGroup->setCheckable(true);
    m_ipGroup->setChecked(false);
    m_ipGroup->setToolTip(QStringLiteral("<nobr>When checked, <u>only</u> the below IP can connect to this Raw TCP/IP "
                                         "socket.<nobr>"));
    auto *ig = new QHBoxLayout(m_ipGroup);
    auto *ipLabel = new QLabel(QStringLiteral("IP:  "), m_ipGroup);
    ipLabel->setMinimumWidth(labelWidth);
    ig->addWidget(ipLabel);
    // loadValues sets the address only for an existing reservation, so this text is what a new one
    // is saved with unless the operator changes it.
    m_ip = new QLineEdit(QStringLiteral("0.0.0.0"), m_ipGroup);
    m_ip->setPlaceholderText(QStringLiteral("xx.xx.xx.xx"));
    m_ip->setToolTip(QStringLiteral("<nobr>When enabled, <u>only</u> this IP value is allowed to connect.</nobr> "
                                    "<br><nobr>Use this feature when you know the IP of the remote data source.</nobr> "
                                    "<br><nobr>A numerical value is required (not a URL)</nobr>"));
    m_ip->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kResIpPattern)), m_ip));
    ig->addWidget(m_ip);
    outer->addWidget(m_ipGroup);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // A button with the help role emits helpRequested and neither accepts nor rejects, so the note
    // can be edited while the reservation dialog stays open.
    QPushButton *noteButton = m_buttons->addButton(QStringLiteral("Add Note"), QDialogButtonBox::HelpRole);
    noteButton->setToolTip(QStringLiteral("Allows adding a short note to any email sent about the reservation"));
    outer->addWidget(m_buttons);

    connect(m_contact, &QPushButton::pressed, this, &ReservationSettingsDialog::onContactSelectButtonPushed);
    // textEdited and clicked fire on user action only, not on setText or setChecked. Filling the
    // form from code therefore starts no name check, and loadValues has to call the align methods
    // itself.
    connect(m_mountPt, &QLineEdit::textEdited, this, &ReservationSettingsDialog::validateMountPtName);
    connect(m_config, &QPushButton::pressed, this, &ReservationSettingsDialog::onConfigButtonPushed);
    connect(m_rev2, &QCheckBox::clicked, this, &ReservationSettingsDialog::onRev2checked);
    connect(m_generate, &QPushButton::pressed, this, &ReservationSettingsDialog::onGenerateButtonPushed);
    connect(m_useAltName, &QCheckBox::clicked, this, &ReservationSettingsDialog::onAltNamechecked);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ReservationSettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ReservationSettingsDialog::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &ReservationSettingsDialog::editNote);
}

void ReservationSettingsDialog::log(int level, const QString &text)
{
    // Without a console the entry is dropped.
    if (m_console)
        m_console->addEntry(QStringLiteral("GUI"), QStringLiteral("GUI"), text, false, level, 0);
}

// For the caller to ask once the dialog has closed; accept does not read this switch.
bool ReservationSettingsDialog::sendEmail() const
{
    return m_email->isChecked();
}

// The members are set before loadValues because it reads the index, the server, the live flag and
// both defaults. Meant for one call per dialog: each call with `live` set appends the suffix to
// the title again.
void ReservationSettingsDialog::initDialog(TheServer *server, Console *console, bool verbose, int index, bool live,
                                           bool parseDefault, bool loggingDefault)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_index = index;
    m_live = live;
    m_parseDefault = parseDefault;
    m_loggingDefault = loggingDefault;
    if (live)
        setWindowTitle(windowTitle() + QStringLiteral(" (Live Stream)"));
    loadValues();
    // Only an accepted entry editor sets this flag again; until then accept leaves the stream's
    // and the caster table's entry lines alone.
    m_entryChanged = false;
    m_email->setEnabled(true);
    m_email->setChecked(true);
    m_email->setToolTip(QStringLiteral("<nobr>Send a confirmation eMail to the user account on any edits / changes</nobr>"));
}

void ReservationSettingsDialog::resetCasterEntryFields()
{
    // Both loaders start here, so no field of an earlier entry survives where the new source has
    // nothing to offer.
    m_fields = CasterEntryFields::newEntryDefaults();
}

void ReservationSettingsDialog::loadValues()
{
    resetCasterEntryFields();
    PushedInReservations *store = m_server ? m_server->reservations() : nullptr;
    // An index outside the store counts as a new reservation: with 5 records, index 5 lands here
    // just as -1 does. It is normalised to -1, the value accept takes to mean add, not update.
    if (m_index < 0 || !store || m_index >= store->getCount()) {
        m_index = -1;
        m_password->setText(randomPassword(8));
        m_fields.hidden = false;
        m_parse->setChecked(m_parseDefault);
        // Parsing and logging start from the defaults the caller gave to initDialog, not from the
        // state buildForm left.
        m_logging->setChecked(m_loggingDefault);
        m_rev2->setChecked(false);
        m_ssl->setChecked(false);
        m_weekly->setChecked(false);
        m_owner->clear();
    } else {
        const PushInReservation r = store->reservationAt(m_index);
        // The name identifies the record from here on, since its index can shift while the dialog
        // is open. The branch for a new reservation leaves it unset, and accept then skips its
        // search for the opened record.
        m_openedName = r.mountPt.trimmed();
        m_mountPt->setText(r.mountPt.trimmed());
        m_altName->setText(r.altMountPt.trimmed());
        m_useAltName->setChecked(!r.altMountPt.isEmpty());
        m_user->setText(r.userName.trimmed());
        m_password->setText(r.password.trimmed());
        // Kept untrimmed beside the trimmed text in the form, so that fillRecord can tell an
        // unchanged password and write back exactly what was stored.
        m_storedPassword = r.password;
        m_rev2->setChecked(r.useRev2);
        m_ssl->setChecked(r.useSSL);
        m_ipGroup->setChecked(r.oneIp);
        m_ip->setText(unpadIpText(r.ipAddress));
        m_parse->setChecked(r.parsing);
        m_logging->setChecked(r.logging);
        m_weekly->setChecked(r.wklyRpt);
        m_entryLine = r.casterEntry;
        // Of the entry fields only the hidden state is taken from the record; the others keep
        // their defaults until the entry editor is accepted. The entry itself travels as a line in
        // m_entryLine.
        m_fields.hidden = r.hidden;
        m_note = r.note;
        QString owner = r.contact.trimmed();
        // The order matters: the rules for four zeros must run before the general one. "#C#0000
        // Smith" becomes "#CA000000 Smith"; had the general rule run first, it would be "#CA0000
        // Smith" and the longer rules would no longer match. "#C#1234 Smith" is left to the last
        // rule and becomes "#CA1234 Smith".
        owner.replace(QStringLiteral("#C#0000,"), QStringLiteral("#CA000000 "));
        owner.replace(QStringLiteral("#C#0000 "), QStringLiteral("#CA000000 "));
        owner.replace(QStringLiteral("#C#"), QStringLiteral("#CA"));
        m_owner->setText(owner);
    }
    // setChecked emits no clicked signal, so the dependent fields are enabled or disabled by hand
    // here.
    alignRev2();
    alignAltName();
    if (m_live) {
        // The name is the key by which the running stream is found again when the entry is
        // configured and when the reservation is saved.
        m_mountPt->setEnabled(false);
        m_noteLabel->setText(QStringLiteral("<b>NOTE:</b> This is a live mountPt, the name cannot be edited."));
        m_noteLabel->setToolTip(QStringLiteral("But you can change the password, <br>the IP connection rules, and <br>all "
                                               "the Caster Table details.<br>And save the result as a new reservation."));
    }
}

// Splits an entry line into the separate fields, preferring the line this dialog already holds to
// the mount point's own. Only a null mount point gives false; with an empty line the defaults stay
// and the result is still true.
bool ReservationSettingsDialog::loadCasterEntryFromStream(MountPt *mountPt)
{
    if (!mountPt)
        return false;
    resetCasterEntryFields();
    const QString line = m_entryLine.isEmpty() ? mountPt->workingStrLine() : m_entryLine;
    if (!line.isEmpty()) {
        QStringList parts = line.split(QLatin1Char(';'));
        // at() needs an index that exists, and fields up to 10 are read without a test. A line of
        // 4 parts gets 9 empty ones here. Field 18 lies beyond the padding and is therefore tested
        // separately.
        while (parts.size() < 13)
            parts << QString();
        m_fields.mountPt = parts.at(1).trimmed();
        m_fields.identifier = parts.at(2).trimmed();
        m_fields.format = parts.at(3).trimmed();
        m_fields.formatDetails = parts.at(4).trimmed();
        m_fields.carrier = parts.at(5).trimmed();
        m_fields.navSystem = parts.at(6).trimmed();
        m_fields.country = parts.at(8).trimmed();
        m_fields.latitude = parts.at(9).trimmed();
        m_fields.longitude = parts.at(10).trimmed();
        m_fields.misc = parts.size() > 18 ? parts.at(18).trimmed() : QString();
        // These two do not come from the line: whatever it holds there, they are set to 0.
        m_fields.nmea = QStringLiteral("0");
        m_fields.solution = QStringLiteral("0");
        // Missing or pending format details switch the automatic filling on and extraFlag off;
        // real details do the reverse. The comparison is exact, so "pending" in small letters
        // counts as real details.
        const bool pending = m_fields.formatDetails.isEmpty() || m_fields.formatDetails == QLatin1String("PENDING");
        m_fields.autoFill = pending;
        m_fields.defaultsFilled = pending;
        m_fields.extraFlag = !pending;
    }
    // Set after the line has been read, so the mount point's own name, address and hidden state
    // win over the line and the defaults.
    m_fields.mountPt = mountPt->displayName();
    m_fields.url = mountPt->ipAddress();
    m_fields.hidden = mountPt->isHidden();
    return true;
}

// To be called after initDialog, because loadValues puts a random password into a new reservation
// and would overwrite this one. No name check runs, as setText does not emit textEdited.
void ReservationSettingsDialog::setNameAndPassword(const QString &name, const QString &password)
{
    m_mountPt->setText(name.trimmed());
    m_password->setText(password.trimmed());
}

// Also belongs after initDialog, which clears or replaces the owner. The text is shown as given,
// without the prefix rewriting loadValues does.
void ReservationSettingsDialog::setOwnerText(const QString &text)
{
    m_owner->setText(text);
}

void ReservationSettingsDialog::alignRev2()
{
    // Disabling the field keeps its text, so ticking the box again brings back the user name, and
    // fillRecord stores it either way.
    m_user->setEnabled(m_rev2->isChecked());
    if (m_rev2->isChecked() && m_user->text().isEmpty())
        m_user->setPlaceholderText(QStringLiteral("Enter the user name."));
}

void ReservationSettingsDialog::onRev2checked(bool checked)
{
    // The argument is not needed: the box already has its new state when clicked arrives, and
    // alignRev2 reads it from there.
    Q_UNUSED(checked)
    alignRev2();
}

void ReservationSettingsDialog::alignAltName()
{
    // Reads the box instead of taking a parameter, so loadValues and the click handler can share
    // the method.
    m_altName->setEnabled(m_useAltName->isChecked());
    if (m_useAltName->isChecked() && m_altName->text().isEmpty())
        m_altName->setPlaceholderText(QStringLiteral("Enter MountPt Name to Display"));
}

void ReservationSettingsDialog::onAltNamechecked(bool checked)
{
    Q_UNUSED(checked)
    alignAltName();
}

void ReservationSettingsDialog::onGenerateButtonPushed()
{
    // Replaces whatever the field holds; the store sees the new password only on Save.
    m_password->setText(randomPassword(8));
}

// Runs the tests in order and stops at the first failure, whose text goes into `message`; on
// success `message` is empty. `message` must not be null. `index` is the record being edited, or
// -1 for a new one, and goes to the store's name tests with the name.
bool ReservationSettingsDialog::checkMountPtName(int index, QString *message) const
{
    const QString name = m_mountPt->text();
    TheServer *server = m_server.data();
    PushedInReservations *store = server ? server->reservations() : nullptr;
    const auto fail = [message](const QString &text) {
        *message = text;
        return false;
    };
    message->clear();
    // Must stay ahead of the digit test, since at(0) is out of range on an empty string.
    if (name.isEmpty())
        return fail(QStringLiteral("Mount point name cannot be empty."));
    // A name such as 1BASE passes only if the server's settings allow it; without a server it is
    // refused.
    if (name.at(0).isDigit() && !(server && server->settings().allowFirstDigitBases()))
        return fail(QStringLiteral("Mount point name must start with a char, not a digit."));
    // Together with the next test this admits 2 to 50 characters: "A" is refused and "AB" passes,
    // 50 characters pass and 51 do not.
    if (name.size() < 2)
        return fail(QStringLiteral("Please enter a mount point name that is longer than 2 characters."));
    if (name.size() > 50)
        return fail(QStringLiteral("Please enter a mount point name that is less than 50 characters."));
    if (store && !store->isNameFree(name, index)) {
        const QString holder = store->nameHolder(name, index);
        // Depends on the wording nameHolder returns: if those two words change there, the general
        // message below appears instead of the one naming the holder.
        if (holder.contains(QLatin1String("left out")))
            return fail(QStringLiteral("This mount point name is held by %1. Please input a new name.")
                            .arg(holder.toHtmlEscaped()));
        return fail(QStringLiteral("This mount point name is already on the <b>reservation list</b>. Please input a "
                                   "new name."));
    }
    // The alternative name is a name of the reservation too.
    const QString alt = m_useAltName->isChecked() ? m_altName->text().trimmed() : QString();
    // An alternative name equal to the main name is not looked up again, because the main name has
    // just passed the same test.
    if (store && !alt.isEmpty() && alt != name && !store->isNameFree(alt, index))
        return fail(QStringLiteral("The alternative name <b>%1</b> is held by %2. Please input a new name.")
                        .arg(alt.toHtmlEscaped(), store->nameHolder(alt, index).toHtmlEscaped()));
    // A live stream's name is already active, so the tests for names in use would refuse the very
    // stream being edited. They run only for a reservation opened without one.
    if (!m_live && server) {
        CasterTableManagement *table = server->casterTable();
        if (table && table->findMountPt(name, false))
            return fail(QStringLiteral("This mount point name is already <b>in use and active</b>. Please input a new "
                                       "name."));
        if (table && table->findMountPt(name, true))
            return fail(QStringLiteral("This mount point name is already <b>in use and active</b> (as an alias name). "
                                       "Please input a new name."));
        QString kind;
        if (!server->nameChecks().isMountPtNameFree(name, false, &kind, true))
            return fail(QStringLiteral("This mount point name is already <b>in use</b>, but the slot is <b>not "
                                       "active</b> at the moment. <br>Is used by a %1 entry. Please input a different "
                                       "name.")
                            .arg(kind.toHtmlEscaped()));
    }
    // validateMountPtName recognises this message by its opening words and hides it while typing,
    // so the two texts have to be changed together.
    if (m_entryLine.isEmpty())
        return fail(QStringLiteral("Please use the 'Configure' button to configure the mount point details."));
    if (m_rev2->isChecked() && m_user->text().isEmpty())
        return fail(QStringLiteral("When requiring the use of the NTRIP Rev2 format, a username is also required."));
    return true;
}

void ReservationSettingsDialog::validateMountPtName(const QString &text)
{
    Q_UNUSED(text)
    QString message;
    // The result can be ignored because `message` is empty exactly when the name passes; the label
    // is then cleared.
    checkMountPtName(m_index, &message);
    // The entry is configured at the end: no need to say so while typing.
    if (message.contains(QLatin1String("Please use the 'Configure' button")))
        message.clear();
    m_noteLabel->setText(message);
    m_noteLabel->setToolTip(QLatin1String(kNoteTip));
}

// Writes only what the form and its members hold. The base number, the use counts, the time of
// last use and the ZIDE settings stay as they are in `r`, which is why accept can start an update
// from the stored record.
void ReservationSettingsDialog::fillRecord(PushInReservation *r) const
{
    r->mountPt = m_mountPt->text().trimmed();
    r->altMountPt = m_altName->text().trimmed();
    r->userName = m_user->text().trimmed();
    r->password = m_password->text().trimmed();
    // If the stored password is "abc " with a blank at its end, the form shows "abc". Saving it
    // unchanged puts the blank back; any other text replaces the stored password.
    if (!m_storedPassword.isEmpty() && r->password == m_storedPassword.trimmed())
        r->password = m_storedPassword;
    r->casterEntry = m_entryLine.trimmed();
    r->ipAddress = m_ip->text().trimmed();
    r->parsing = m_parse->isChecked();
    r->logging = m_logging->isChecked();
    r->wklyRpt = m_weekly->isChecked();
    r->contact = m_owner->text().trimmed();
    r->note = m_note;
    r->loggingPt = 1;
    // Comes from the record or from the last accepted entry editor, as this form has no box for
    // it.
    r->hidden = m_fields.hidden;
    r->useRev2 = m_rev2->isChecked();
    r->useSSL = m_ssl->isChecked();
    r->oneIp = m_ipGroup->isChecked();
}

// Cleans the password, finds the record again, checks the name and only then writes. Each early
// return leaves the dialog open with the store untouched, so the operator can correct the input
// and try again.
void ReservationSettingsDialog::accept()
{
    QString password = m_password->text();
    // Takes one bracket off each end: "[abc123]" becomes "abc123]" here and "abc123" in the next
    // step. A lone "[" ends up empty, which the second step tolerates and the empty test then
    // reports.
    if (password.startsWith(QLatin1Char('['))) {
        password[0] = QLatin1Char(' ');
        password = password.trimmed();
    }
    if (password.endsWith(QLatin1Char(']'))) {
        password[password.size() - 1] = QLatin1Char(' ');
        password = password.trimmed();
    }
    // Written back to the field because fillRecord reads the password from there, not from the
    // local variable.
    m_password->setText(password);
    if (password.isEmpty()) {
        m_errorBox(this, QStringLiteral("Error!"), QStringLiteral("Pasword cannot be empty."));
        return;
    }
    if (password.contains(QLatin1Char(' '))) {
        m_errorBox(this, QStringLiteral("Error!"), QStringLiteral("Password must be one word, no spaces."));
        return;
    }
    TheServer *server = m_server.data();
    PushedInReservations *store = server ? server->reservations() : nullptr;
    if (!store)
        return;
    // The dialog ran its own event loop: the record it opened may have moved
    // or gone.
    if (!m_openedName.isEmpty()) {
        // Looks for the name the record was opened under, not the one now in the field, so a
        // rename still updates the same record. If a record ahead of it was removed meanwhile,
        // index 4 becomes 3 here.
        m_index = store->indexOfMountPt(m_openedName);
        if (m_index < 0) {
            m_errorBox(this, QStringLiteral("Error!"),
                       QStringLiteral("The reservation for %1 no longer exists; nothing was saved.")
                           .arg(m_openedName.toHtmlEscaped()));
            return;
        }
    }
    QString message;
    // Needs the index refreshed above; with a stale one the name would be tested against the wrong
    // record.
    if (!checkMountPtName(m_index, &message)) {
        m_errorBox(this, QStringLiteral("Error!"), message);
        return;
    }
    const QString name = m_mountPt->text().trimmed();
    // The stream and table lookups below go by m_fields.mountPt, which loadValues does not fill
    // from the record. This brings it level with the name being saved.
    if (m_mountPt->text() != m_fields.mountPt)
        m_fields.mountPt = name;

    if (m_index < 0) {
        // A live dialog without a record means the base is pushing without a reservation. The new
        // record then starts as connected, with one session and one use, instead of zero.
        const bool unlisted = m_live;
        PushInReservation r;
        fillRecord(&r);
        r.baseNum = server->pushInHost().nextBaseNumberText();
        r.zideSendDuringUDecode = true;
        r.connected = unlisted;
        r.sessionCount = r.useCount = unlisted ? 1 : 0;
        // A base already pushing under the name uses it now; otherwise the
        // time of last use is the time it was made, until its first use.
        r.lastUsed = Clock::instance()->nowUtc();
        store->addReservation(r);
        // The new record's position is looked up by name, as both the reservation mark and the
        // save below need it.
        m_index = store->indexOfMountPt(name);
        // A stream already running under this name is marked as reserved and given the record's
        // index, so this has to follow the lookup.
        if (PushedInBoundData *live = server->pushInHost().pushInSourceByName(name))
            live->setReservationMark(true, m_index);
    } else {
        // Starts from the stored record: without a live stream the record
        // keeps its own ZIDE switches and lists.
        PushInReservation r = store->reservationAt(m_index);
        fillRecord(&r);
        // A live stream's ZIDE state is what the stream runs now.
        if (ProcessStream *stream = liveProcessor(server, m_fields.mountPt)) {
            r.zideFilterActive = stream->zide().isZideFilterActive();
            r.zideFilter = stream->zide().getZideFilterList();
            r.zideAddActive = stream->zide().isZideAddActive();
            r.zideAdd = stream->zide().getZideAddList();
            r.zideTransActive = stream->zide().isZideTransActive();
            r.zideTrans = stream->zide().getZideTransList();
            r.zideForceEmptyMT1230 = stream->zide().getForceEmptyMT1230();
        }
        store->updateReservation(m_index, -1, r);
    }
    // The index is still -1 if the lookup after adding found nothing; there is then no record to
    // save.
    if (m_index != -1)
        store->saveOneReservation(m_index);

    // Stream and table each get the line, and the tables are invalidated last, when the new line
    // is in place.
    if (m_entryChanged) {
        if (PushedInBoundData *live = server->pushInHost().pushInSourceByName(m_fields.mountPt))
            live->mountPt()->setStrLine(m_entryLine, true);
        if (CasterTableManagement *table = server->casterTable()) {
            table->setMountPtStrLine(m_fields.mountPt, m_entryLine);
            table->invalidateTables();
        }
    }
    log(6, QStringLiteral("Saved PUSH-In reservation for: <b>%1</b>").arg(name.toHtmlEscaped()));
    // Must follow the store's update, because listeners read the record back. After a rename from
    // A to B, ReservationListView finds record B but, as long as no row shows B, refills every
    // row, which also removes A.
    emit store->listChanged(name);
    QDialog::accept();
}

// Opens the entry editor, filled from the running stream for a live dialog and from the held or
// stored line otherwise. The accepted result stays in m_entryLine and m_fields, and accept writes
// it out.
void ReservationSettingsDialog::onConfigButtonPushed()
{
    TheServer *server = m_server.data();
    // Declared before the editor, which receives its address: locals are destroyed in reverse
    // order, so the mount point outlives the editor.
    MountPt scratch;
    scratch.setType(MountPtType::PushIn);
    scratch.setIpAddress(m_fields.url);
    scratch.setName(m_fields.mountPt);
    CasterEntryDialog editor(this);
    editor.init(m_console, &scratch, m_verbose, true, server, m_live);
    if (server && server->casterTable())
        editor.setIpLocations(server->casterTable()->ipLocations());
    editor.setEntryFields(m_fields);
    PushedInBoundData *live = nullptr;
    if (m_live) {
        editor.setLoading(true);
        live = server ? server->pushInHost().pushInSourceByName(m_mountPt->text()) : nullptr;
        // If the stream has ended since the dialog was opened, there is nothing to fill the editor
        // from, and it is not shown.
        if (!live)
            return;
        MountPt *mp = live->mountPt();
        // The placeholder is removed from the running mount point itself, in any letter case and
        // wherever it stands in the text, before the working line is read below.
        if (mp->strFormatDetails(false).contains(QLatin1String("PENDING"), Qt::CaseInsensitive))
            mp->setStrFormatDetails(QString(), false);
        QString identifier = mp->strIdentifier(false);
        QString country = mp->strCountry(false);
        // XXX stands for an unknown country; clearing it lets the address lookup below supply one.
        if (country == QLatin1String("XXX"))
            country.clear();
        IpLocations *locations = server->casterTable() ? server->casterTable()->ipLocations() : nullptr;
        QString city, state, code;
        if (locations && locations->getIPLocation(mp->ipAddress(), &city, &state, &code)) {
            // The lookup only fills gaps: an empty identifier with Austin and TX found becomes "Is
            // near: Austin, TX", while one already set is kept.
            if (identifier.isEmpty() && !city.isEmpty())
                identifier = QStringLiteral("Is near: %1, %2").arg(city, state);
            if (country.isEmpty() && !code.isEmpty())
                country = code;
        }
        editor.setFromStrLine(mp->workingStrLine());
        double lat = mp->latitude(true);
        double lon = mp->longitude(true);
        // Only both values at zero count as no position, and the mount point's strPosition is used
        // instead. A point on the equator, such as 0.0 and 10.5, is kept.
        if (lat == 0.0 && lon == 0.0) {
            const LLH p = mp->strPosition(false);
            lat = p.latitude;
            lon = p.longitude;
        }
        // Positions are handed over with two decimals, so 51.4778 becomes 51.48.
        editor.setDefaultValues(identifier, country, QString::number(lat, 'f', 2), QString::number(lon, 'f', 2),
                                QStringLiteral("VESK"), QStringLiteral("veskNTRIP"), false);
        editor.setHiddenEntry(mp->isHidden());
        editor.setLoading(false);
    } else {
        const ServerSettings *s = server ? &server->settings() : nullptr;
        // Without a live stream the defaults come from the server's home settings, or are blank
        // when there is no server.
        editor.setDefaultValues(s ? s->homeCityState() : QString(), s ? s->homeCountry() : QString(),
                                QStringLiteral("0.00"), QStringLiteral("0.00"), QStringLiteral("VESK"),
                                QStringLiteral("veskNTRIP"), false);
        PushedInReservations *store = server ? server->reservations() : nullptr;
        if (m_index < 0 || !store || m_index >= store->getCount()) {
            editor.setHiddenEntry(false);
            editor.setFromStrLine(QString());
        } else {
            const PushInReservation r = store->reservationAt(m_index);
            editor.setHiddenEntry(r.hidden);
            // The line held by the dialog comes before the stored one, so opening the editor again
            // shows changes that are not saved yet.
            editor.setFromStrLine(m_entryLine.isEmpty() ? r.casterEntry : m_entryLine);
        }
        const QString alt = m_altName->text().trimmed();
        editor.setMountPtName(m_useAltName->isChecked() && !alt.isEmpty() ? alt : m_mountPt->text());
        editor.showEntryFields();
    }
    // Cancelling leaves m_entryLine, m_fields and the changed flag as they were.
    if (editor.exec() != QDialog::Accepted)
        return;
    m_entryChanged = true;
    QString line;
    editor.buildStrLine(&line);
    m_entryLine = line;
    m_fields = editor.entryFields();
    m_mountPt->setText(editor.mountPtName());
    // The stream may have gone while the editor was open.
    if (m_live && server) {
        // Unlike the entry line, the hidden state reaches the running stream here and does not
        // wait for Save.
        if (PushedInBoundData *still = server->pushInHost().pushInSourceByName(m_fields.mountPt))
            still->mountPt()->setHidden(m_fields.hidden);
    }
}

void ReservationSettingsDialog::onContactSelectButtonPushed()
{
    if (m_owner->text().isEmpty())
        m_owner->setText(QStringLiteral("#CA000000, None"));
    const QString owner = m_owner->text();
    QString start = owner;
    const int blank = owner.indexOf(QLatin1Char(' '));
    // Drops the leading account number only if a comma follows the first blank: "#CA000012 Smith,
    // John" starts the dialog with "Smith, John", while "#CA000012 Smith" is passed on whole.
    if (blank >= 0 && owner.indexOf(QLatin1Char(','), blank) > blank)
        start = owner.mid(blank + 1).trimmed();
    if (start == QLatin1String("None"))
        start.clear();

    auto *choices = new QStringList{QLatin1String(kResNoOwner)};
    if (m_server) {
        if (CustomerStore *customers = m_server->stores().customers())
            *choices << customers->getCustomerChoiceList();
    }
    auto *dlg = new UserDataDialog(this);
    // The dialog deletes itself after closing, so it lives on the heap and its text is fetched in
    // the finished handler, while it still exists.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    UserDataSetup s;
    s.title = QStringLiteral("Provide Owner Contact details...");
    s.prompt = QStringLiteral("The contact is the 'owner' of this reservation.");
    s.subText = QStringLiteral("Use the combo to select an existing Customer Account");
    s.statusText = QStringLiteral("Select a user or enter in the In form: '#CAxxxxxx' or 'Name <email>'");
    s.initialText = start;
    s.maxLength = 150;
    s.comboItems = choices;
    dlg->setUp(s);
    // setUp has to be done with the list when it returns, as the list ends here while the dialog
    // is yet to open.
    delete choices;
    // Passing `this` as context drops the connection if the reservation dialog goes first, so the
    // handler cannot run on a destroyed object.
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (result != QDialog::Accepted)
            return;
        QString text = dlg->text();
        // Here the general rule runs first and the second works on its result: "#C#0000 Smith"
        // becomes "#CA0000 Smith" and then "#CA000000 Smith". Text without a prefix, such as
        // "Smith", gets "#CA000000 " put in front below.
        text.replace(QStringLiteral("#C#"), QStringLiteral("#CA"));
        text.replace(QStringLiteral("#CA0000 "), QStringLiteral("#CA000000 "));
        if (text.trimmed().isEmpty())
            text = QLatin1String(kResNoOwner);
        if (!text.startsWith(QLatin1String("#CA")))
            text = QStringLiteral("#CA000000 ") + text;
        if (text.contains(QLatin1Char('@')))
            text = asciiFold(text);
        m_owner->setText(text.trimmed());
    });
    // open returns at once, so the answer arrives later through the handler above, not as a return
    // value as with exec.
    dlg->open();
}

// The text goes to m_note only; fillRecord carries it into the record on Save, so cancelling the
// reservation drops it.
void ReservationSettingsDialog::editNote()
{
    auto *dlg = new UserDataDialog(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    UserDataSetup s;
    s.title = QStringLiteral("Notes about this entry...");
    s.prompt = QStringLiteral("Reservation notes, %1").arg(m_mountPt->text());
    s.placeholder = QStringLiteral("enter the note here");
    s.initialText = m_note;
    s.maxLength = 1200;
    dlg->setUp(s);
    // Half as wide again as the hint, so 300 becomes 450. Done after setUp, when the hint can
    // reflect the texts.
    dlg->resize(dlg->sizeHint().width() * 3 / 2, dlg->sizeHint().height());
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (result != QDialog::Accepted)
            return;
        const QString text = dlg->text();
        // The marker means the note was left blank; it is turned into an empty note so that the
        // marker itself is not stored.
        m_note = text == UserDataDialog::kBlankMarker ? QString() : text;
    });
    dlg->open();
}
