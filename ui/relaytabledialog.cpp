/*
 * Collects the details of a stream on a remote caster, looks up that caster's mount points and
 * makes or replaces a relay slot. The constructor builds the widgets; initNewEntry must follow, as
 * it brings the server and the reader, fills the fields and then installs validators and handlers.
 * fillConnectionDetails reads the widgets into one record, used both for saved configurations and
 * for createRelayStation, which accept() calls. A lookup repeats through a single-shot timer that
 * runs the button's own handler, sharing m_pollCount, m_cancelRequested and the wait cursor.
 */
#include "ui/relaytabledialog.h"

#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaybasestation.h"
#include "caster/sources/relaycastermanagement.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/settingssync.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "ui/casterentrydialog.h"
#include "ui/relaydialogpages.h"
#include "ui/relaydialogslot.h"
#include "web/mappages.h"
#include "web/reportshtml.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The last mount point name the mount point box reported, shared by every
// dialog so that the proposed configuration name follows the operator.
QString g_lastMountPtName;

// Milliseconds for the items of nmeaIntervalComboBox, by position: item 0, "Once", is 0 and item
// 2, "10 seconds", is 10000. The two lists must keep the same order and length, and the bound 6 in
// setIntervalFromRate and fillConnectionDetails must follow them.
const int kIntervals[] = {0, 5000, 10000, 30000, 60000, 120000};

// One group of dots, plus one for each earlier poll: a count of 0 shows "..." and 2 shows "... ...
// ...", so the operator sees that the lookup goes on.
QString pendingText(int count)
{
    return QStringLiteral("<font color=blue><b>Pending reply%1</b></font>")
        .arg(QStringLiteral("...") + QStringLiteral(" ...").repeated(count));
}

// A decimal comma becomes a point as it is typed (the edits take the C
// locale's numbers).
class PointValidator : public QDoubleValidator
{
public:
    using QDoubleValidator::QDoubleValidator;
    // The replacement comes before the base check, which would not take a comma as decimal sign in
    // the C locale. "12,5" becomes "12.5"; one character replaces one, so the cursor position
    // stays right.
    State validate(QString &input, int &pos) const override
    {
        input.replace(QLatin1Char(','), QLatin1Char('.'));
        return QDoubleValidator::validate(input, pos);
    }
};

// Returns the widget with its own type, so creating and naming fit in one expression. The names
// are not decoration: connectSlotsByName matches them against slots called on_<name>_<signal>, and
// a changed name leaves its slot unconnected.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

RelayTableDialog::RelayTableDialog(bool newStream, int slotIndex, const QString &slotName, QWidget *parent)
    : QDialog(parent), m_newStream(newStream), m_slotIndex(slotIndex), m_slotName(slotName)
{
    buildForm();
    // Looks the widgets up among the dialog's children, so it has to follow buildForm. The on_...
    // slots are live from here on and react while loadFields fills the fields.
    QMetaObject::connectSlotsByName(this);
    m_manager = new RelayCasterManagement(this);
    setWindowModality(Qt::WindowModal);
    m_currentConfigName.clear();
    m_currentConfigIndex = -1;
    // Cancel, map and table make sense only with a lookup running or a table loaded;
    // onGetMpButtonClicked switches them.
    cancelButton->setEnabled(false);
    mapButton->setEnabled(false);
    tableButton->setEnabled(false);
    // Slots are counted from 0 in the code and from 1 in the title: index 0 reads "Slot #1".
    setWindowTitle(newStream ? QStringLiteral("Add New Caster Stream")
                             : QStringLiteral("Edit Caster Entry for Slot #%1: %2").arg(slotIndex + 1).arg(slotName));
}

RelayTableDialog::~RelayTableDialog()
{
    // Besides stopping the timer this takes back the wait cursor, which belongs to the whole
    // application and would outlive the dialog.
    stopLookup();
    // These validators have no parent and are deleted here by hand. The widgets live on until the
    // base destructor, so they let go of the validators first.
    hostEdit->setValidator(nullptr);
    userEdit->setValidator(nullptr);
    mpComboBox->setValidator(nullptr);
    vanityNameEdit->setValidator(nullptr);
    delete m_hostValidator;
    delete m_userValidator;
    delete m_nameValidator;
}

// Widgets are created without a parent and get one when their layout joins the dialog's. A widget
// left out of the layouts would neither be shown nor be deleted with the dialog.
void RelayTableDialog::buildForm()
{
    resize(560, 550);
    setMaximumWidth(1000);
    auto *top = new QVBoxLayout(this);

    auto *pick = new QHBoxLayout;
    pick->addWidget(named(new QLabel(QStringLiteral("Use Configuration:")), "configurationLabel"));
    configurationComboBox = named(new QComboBox, "configurationComboBox");
    configurationComboBox->setToolTip(QStringLiteral("<html><head/><body><p>Saved prior configurations</p></body></html>"));
    configurationComboBox->setMaximumWidth(200);
    pick->addWidget(configurationComboBox);
    pick->addWidget(named(new QLabel(QStringLiteral("OR")), "label_2"));
    pick->addWidget(named(new QLabel(QStringLiteral("Use Known Caster:")), "label"));
    casterComboBox = named(new QComboBox, "casterComboBox");
    casterComboBox->setToolTip(QStringLiteral("<html><head/><body><p>Saved prior NTRIP Caster host urls</p></body></html>"));
    casterComboBox->setMaximumWidth(200);
    pick->addWidget(casterComboBox);
    top->addLayout(pick);

    auto *conn = named(new QGroupBox(QStringLiteral("Connection Details")), "groupBox_3");
    auto *cf = new QFormLayout(conn);
    hostEdit = named(new QLineEdit, "hostEdit");
    hostEdit->setPlaceholderText(QStringLiteral("URL of the Host Caster"));
    hostEdit->setToolTip(QStringLiteral("<html><head/><body><p>The DNS name or the IP address of the remote Caster</p></body></html>"));
    hostEdit->setMaximumWidth(200);
    cf->addRow(named(new QLabel(QStringLiteral("Host")), "hostLabel"), hostEdit);
    portEdit = named(new QLineEdit, "portEdit");
    portEdit->setPlaceholderText(QStringLiteral("2101"));
    portEdit->setToolTip(QStringLiteral("<html><head/><body><p>The port to use, typically 2101</p></body></html>"));
    portEdit->setMaximumWidth(100);
    cf->addRow(named(new QLabel(QStringLiteral("Port")), "portLabel"), portEdit);
    userEdit = named(new QLineEdit, "userEdit");
    userEdit->setPlaceholderText(QStringLiteral("account name on remote machine"));
    cf->addRow(named(new QLabel(QStringLiteral("User")), "userLabel"), userEdit);
    passwordEdit = named(new QLineEdit, "passwordEdit");
    passwordEdit->setPlaceholderText(QStringLiteral("password"));
    // Shown only while typed: the stored value stays in the field unseen.
    passwordEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    cf->addRow(named(new QLabel(QStringLiteral("Password")), "passwordLabel"), passwordEdit);
    mpComboBox = named(new QComboBox, "mpComboBox");
    mpComboBox->setToolTip(QStringLiteral("<html><head/><body><p>Fill this list with Get Mount Points, or type the "
                                          "mount point name</p></body></html>"));
    mpComboBox->setMaxVisibleItems(30);
    cf->addRow(named(new QLabel(QStringLiteral("Mount Point")), "mountPtLabel"), mpComboBox);
    auto *buttons = new QHBoxLayout;
    mpButton = named(new QPushButton(QStringLiteral("Get Mount Points")), "mpButton");
    cancelButton = named(new QPushButton(QStringLiteral("C")), "cancelButton");
    cancelButton->setToolTip(QStringLiteral("<html><head/><body><p>Cancel the request for the Caster Table</p></body></html>"));
    cancelButton->setMaximumWidth(20);
    mapButton = named(new QPushButton(QStringLiteral("View Map")), "mapButton");
    tableButton = named(new QPushButton(QStringLiteral("View Table")), "tableButton");
    for (QPushButton *b : {mpButton, cancelButton, mapButton, tableButton})
        buttons->addWidget(b);
    cf->addRow(buttons);
    getMpLabel = named(new QLabel, "getMpLabel");
    getMpLabel->setTextFormat(Qt::RichText);
    cf->addRow(getMpLabel);
    top->addWidget(conn);

    auto *vrs = named(new QGroupBox(QStringLiteral(
                          "Virtual Reference Station Details (user position, not required with single baselines)")),
                      "groupBox_2");
    auto *vl = new QHBoxLayout(vrs);
    sendGGACheckBox = named(new QCheckBox(QStringLiteral("Send GGA")), "sendGGACheckBox");
    vl->addWidget(sendGGACheckBox);
    latitudeEdit = named(new QLineEdit, "latitudeEdit");
    latitudeEdit->setPlaceholderText(QStringLiteral("DD.dddd"));
    longitudeEdit = named(new QLineEdit, "longitudeEdit");
    longitudeEdit->setPlaceholderText(QStringLiteral("DD.dddd"));
    heightEdit = named(new QLineEdit, "heightEdit");
    heightEdit->setToolTip(QStringLiteral("Height in metres, blank when not known"));
    vl->addWidget(named(new QLabel(QStringLiteral("Latitude")), "latitudeLabel"));
    vl->addWidget(latitudeEdit);
    vl->addWidget(named(new QLabel(QStringLiteral("Longitude")), "longitudeLabel"));
    vl->addWidget(longitudeEdit);
    vl->addWidget(named(new QLabel(QStringLiteral("Ht")), "labelHt"));
    vl->addWidget(heightEdit);
    nmeaIntervalComboBox = named(new QComboBox, "nmeaIntervalComboBox");
    nmeaIntervalComboBox->addItems({QStringLiteral("Once"), QStringLiteral("5 seconds"), QStringLiteral("10 seconds"),
                                    QStringLiteral("30 seconds"), QStringLiteral("60 seconds"),
                                    QStringLiteral("120 seconds")});
    nmeaIntervalComboBox->setToolTip(QStringLiteral("How often the GGA sentence will be sent"));
    vl->addWidget(nmeaIntervalComboBox);
    top->addWidget(vrs);

    auto *proc = named(new QGroupBox(QStringLiteral("Processing Settings")), "groupBox_4");
    auto *pg = new QVBoxLayout(proc);
    auto *row1 = new QHBoxLayout;
    parseCheckBox = named(new QCheckBox(QStringLiteral("Parse as RTCM3 ")), "parseCheckBox");
    loggingCheckBox = named(new QCheckBox(QStringLiteral("Log Data")), "loggingCheckBox");
    chkBx_HideInCasterTable = named(new QCheckBox(QStringLiteral("Hide Entry")), "chkBx_HideInCasterTable");
    slowDataCheckBox = named(new QCheckBox(QStringLiteral("Slow")), "slowDataCheckBox");
    slowDataCheckBox->setToolTip(
        QStringLiteral("The additional time selected is added to the basic time-out of about 10 seconds"));
    slowCbBox = named(new QComboBox, "slowCbBox");
    // The item texts are seconds and are read back as numbers by loadFields and
    // fillConnectionDetails, so a unit in the text would make them 0.
    slowCbBox->addItems({QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("90"),
                         QStringLiteral("120")});
    for (QWidget *w : std::initializer_list<QWidget *>{parseCheckBox, loggingCheckBox, chkBx_HideInCasterTable,
                                                       slowDataCheckBox, slowCbBox})
        row1->addWidget(w);
    pg->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(named(new QLabel(QStringLiteral("New MountPt")), "label_3"));
    vanityNameEdit = named(new QLineEdit, "vanityNameEdit");
    vanityNameEdit->setToolTip(QStringLiteral("If you wish to rename a stream, enter the name to use here"));
    vanityNameEdit->setMaximumWidth(200);
    row2->addWidget(vanityNameEdit);
    chkBxUseR2 = named(new QCheckBox(QStringLiteral("Use NTRIP Rev2 ")), "chkBxUseR2");
    chkBxUseR2->setToolTip(QStringLiteral("NTRIP Rev2 is required for a secure connection"));
    chkBxUseSSL = named(new QCheckBox(QStringLiteral("Use TSL/SSL Connection")), "chkBxUseSSL");
    chkBxUseSSL->setToolTip(QStringLiteral("A secure socket, typically on port 443; the remote certificate is "
                                           "reviewed the first time unless the caster is already trusted"));
    row2->addWidget(chkBxUseR2);
    row2->addWidget(chkBxUseSSL);
    pg->addLayout(row2);
    auto *row3 = new QHBoxLayout;
    row3->addWidget(named(new QLabel(QStringLiteral("Configuration Name:")), "configNameLabel"));
    configurationEdit = named(new QLineEdit, "configurationEdit");
    configurationEdit->setPlaceholderText(QStringLiteral("Name of this config"));
    configurationEdit->setMaximumWidth(300);
    row3->addWidget(configurationEdit);
    pg->addLayout(row3);
    auto *row4 = new QHBoxLayout;
    chkBxUseManualCasterEntry = named(new QCheckBox(QStringLiteral("Manual Castet Entry")), "chkBxUseManualCasterEntry");
    addCasterEntryButton = named(new QPushButton(QStringLiteral("Create Caster Entry")), "addCasterEntryButton");
    lbManMsgType = named(new QLabel, "lbManMsgType");
    lbManMsgType->setEnabled(false);
    saveConfigButton = named(new QPushButton(QStringLiteral("Save Configuration")), "saveConfigButton");
    removeButton = named(new QPushButton(QStringLiteral("Remove Configuration")), "removeButton");
    for (QWidget *w : std::initializer_list<QWidget *>{chkBxUseManualCasterEntry, addCasterEntryButton, lbManMsgType,
                                                       saveConfigButton, removeButton})
        row4->addWidget(w);
    pg->addLayout(row4);
    top->addWidget(proc);

    auto *desc = named(new QGroupBox(QStringLiteral("Description to save with SetUp (optional)")), "groupBox_5");
    auto *dl = new QVBoxLayout(desc);
    descriptionEdit = named(new QPlainTextEdit, "descriptionEdit");
    descriptionEdit->setPlaceholderText(QStringLiteral("You can type notes here and save the setup details as a "
                                                       "configuration for use at another time. "));
    descriptionEdit->setMinimumHeight(60);
    descriptionEdit->setMaximumHeight(80);
    dl->addWidget(descriptionEdit);
    top->addWidget(desc);

    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "buttonBox");
    connect(buttonBox, &QDialogButtonBox::accepted, this, &RelayTableDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &RelayTableDialog::reject);
    top->addWidget(buttonBox);
}

// To be called once, after construction and before the dialog is shown: a second call would
// connect the handlers again, and each would then run twice per signal.
void RelayTableDialog::initNewEntry(TheServer *server, Console *console, bool verbose, CasterTableReader *reader)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_reader = reader;
    m_ownerTag = QStringLiteral("GUI");
    m_nameTag = m_slotName;
    m_currentConfigName.clear();
    m_currentConfigIndex = -1;
    // An edited slot is found by its name, not by m_slotIndex. The result is held as a guarded
    // pointer, since the slot can be removed while the dialog is open.
    if (!m_newStream)
        m_editedSlot = relayByName(m_slotName);
    // The fields are filled before the combo box handlers are connected. In the other order,
    // filling the caster box would select its first item and start a lookup nobody asked for.
    loadFields();
    setUpValidatorsAndConnections();
}

bool RelayTableDialog::isManualCasterEntryChecked() const
{
    return chkBxUseManualCasterEntry->isChecked();
}

void RelayTableDialog::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_nameTag, text, false, level, 0);
}

// Returns the first relay whose process stream carries exactly this name, case included, or null.
// A relay without a process stream is passed over, so callers may use getProcessStream() on the
// result right away.
relayBaseStation *RelayTableDialog::relayByName(const QString &name) const
{
    if (!m_server || name.isEmpty())
        return nullptr;
    for (StreamSlot *s : m_server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay)) {
        auto *relay = qobject_cast<relayBaseStation *>(s->slotObject());
        if (relay && relay->getProcessStream() && relay->getProcessStream()->getMountPtName() == name)
            return relay;
    }
    return nullptr;
}

void RelayTableDialog::enablePosition(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{latitudeEdit, longitudeEdit, heightEdit, nmeaIntervalComboBox})
        w->setEnabled(on);
}

// A rate outside the table falls back to item 0: 30000 selects item 3, while 7000 selects "Once".
void RelayTableDialog::setIntervalFromRate(int ms)
{
    int item = 0;
    for (int i = 1; i < 6; ++i) {
        if (kIntervals[i] == ms)
            item = i;
    }
    nmeaIntervalComboBox->setCurrentIndex(item);
}

void RelayTableDialog::loadFields()
{
    // Comes first because a combo box has a line edit only while it is editable, and both the text
    // set below and the later validator need one.
    mpComboBox->setEditable(true);
    refreshConfigurationList(true);
    QStringList lines;
    if (m_reader && m_reader->knownCasterLines(&lines)) {
        // m_knownLines keeps the same sorted order as the box, which lets onCasterIndexChanged use
        // the box index to find the line.
        lines.sort(Qt::CaseSensitive);
        m_knownLines = lines;
        casterComboBox->clear();
        // The reader's lines carry no password; anything after the user name
        // would be a secret, so the box shows at most host, port and user.
        casterComboBox->addItems(lines);
    }
    // With nothing selected, picking the first item is a change too and reaches the handler.
    casterComboBox->setCurrentIndex(-1);
    configurationComboBox->setCurrentIndex(-1);

    if (m_newStream) {
        parseCheckBox->setChecked(true);
        for (QCheckBox *b : {loggingCheckBox, chkBx_HideInCasterTable, chkBxUseSSL, chkBxUseR2, sendGGACheckBox,
                             slowDataCheckBox, chkBxUseManualCasterEntry})
            b->setChecked(false);
        for (QWidget *w : std::initializer_list<QWidget *>{latitudeEdit, longitudeEdit, heightEdit, nmeaIntervalComboBox})
            w->setEnabled(false);
    } else if (relayBaseStation *relay = m_editedSlot.data()) {
        // Address, account, name and flags come from the mount point, the position and description
        // from the connection details, and logging, parsing and extra time from the relay itself.
        const MountPt *mp = relay->slotMountPt();
        const CasterConnectionDetails &d = relay->connectionDetails();
        hostEdit->setText(mp->ipAddress());
        portEdit->setText(QString::number(mp->port()));
        userEdit->setText(mp->userName());
        passwordEdit->setText(mp->password());
        mpComboBox->setEditText(mp->name());
        sendGGACheckBox->setChecked(d.sendNMEA);
        enablePosition(d.sendNMEA);
        vanityNameEdit->setText(mp->vName());
        descriptionEdit->setPlainText(d.description);
        latitudeEdit->setText(QString::number(d.latitude, 'f', 9));
        longitudeEdit->setText(QString::number(d.longitude, 'f', 9));
        heightEdit->setText(QString::number(d.height, 'f', 3));
        setIntervalFromRate(d.NMEArate);
        loggingCheckBox->setChecked(relay->isLogging());
        parseCheckBox->setChecked(relay->getProcessStream()->getParseSetting());
        chkBx_HideInCasterTable->setChecked(mp->isHidden());
        chkBxUseSSL->setChecked(mp->isSecure());
        // Set after the SSL box, whose toggled handler ticks Rev2; this way the slot's own value
        // has the last word.
        chkBxUseR2->setChecked(mp->isRev2());
        enablePosition(d.sendNMEA);
        // The slot keeps the extra time in milliseconds and the box lists seconds, so 30000
        // selects "30". A value the box does not list, such as 45, is appended and selected, so
        // that saving the dialog does not change it.
        const int seconds = relay->getExtraTime() / 1000;
        slowDataCheckBox->setChecked(seconds != 0);
        if (seconds != 0) {
            int at = -1;
            for (int i = 0; i < slowCbBox->count() && at < 0; ++i) {
                if (slowCbBox->itemText(i).toInt() == seconds)
                    at = i;
            }
            if (at < 0) {
                slowCbBox->addItem(QString::number(seconds));
                at = slowCbBox->count() - 1;
            }
            slowCbBox->setCurrentIndex(at);
        }
        // Must be set before the handler call two lines below, which takes its label from this
        // text.
        m_manualCasterEntry = d.manCasterEntry;
        // The flag called auto-fill is the manual option: RelayDialogSlot::makeSlot sets it from
        // useManCasterEntry. setChecked raises no clicked signal, so the handler is called by hand
        // to update the button and the label.
        chkBxUseManualCasterEntry->setChecked(mp->isAutoFill());
        on_chkBxUseManualCasterEntry_clicked(mp->isAutoFill());
    }
    hostEdit->setFocus();
}

void RelayTableDialog::setUpValidatorsAndConnections()
{
    // Takes a bare host name or address. Colon, slash and blank are excluded, so neither a full
    // URL nor "host:port" can be typed into this field.
    m_hostValidator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^@;:/~!#$%&*()\\\\\"+| ^<>?,]+")));
    // A colon separates user from password in HTTP basic authentication, so a user name cannot
    // contain one.
    m_userValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^;:]+")));
    // Shared by the remote mount point and the new name: ASCII letters, digits, underscore and
    // hyphen. It keeps out the semicolon, which would split a caster table line in the wrong
    // place.
    m_nameValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]+")));
    hostEdit->setValidator(m_hostValidator);
    userEdit->setValidator(m_userValidator);
    mpComboBox->setValidator(m_nameValidator);
    vanityNameEdit->setValidator(m_nameValidator);
    portEdit->setValidator(new QIntValidator(0, 65535, this));
    auto decimal = [this](double low, double high, int decimals) {
        auto *v = new PointValidator(low, high, decimals, this);
        v->setNotation(QDoubleValidator::StandardNotation);
        v->setLocale(QLocale::c());
        return v;
    };
    latitudeEdit->setValidator(decimal(-89.99, 89.99, 9));
    longitudeEdit->setValidator(decimal(-179.99, 179.99, 9));
    heightEdit->setValidator(decimal(-499.99, 4999.99, 3));

    connect(configurationComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RelayTableDialog::onConfigurationIndexChanged);
    connect(casterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RelayTableDialog::onCasterIndexChanged);
    connect(mpComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RelayTableDialog::onMountPointIndexChanged);
    connect(mpButton, &QPushButton::pressed, this, &RelayTableDialog::onGetMpButtonClicked);
    connect(mapButton, &QPushButton::pressed, this, &RelayTableDialog::onMapButtonClicked);
    connect(saveConfigButton, &QPushButton::pressed, this, &RelayTableDialog::onSaveConfigButtonClicked);
    connect(removeButton, &QPushButton::pressed, this, &RelayTableDialog::onRemoveButtonClicked);
    // clicked is raised by the operator and not by setChecked, so code that ticks this box, as
    // loadFields and onConfigurationIndexChanged do, has to call enablePosition itself.
    connect(sendGGACheckBox, &QCheckBox::clicked, this, &RelayTableDialog::onSendGGACheckBoxChecked);
    // The repeat runs the same handler as the button, so one method holds all the steps of a
    // lookup.
    connect(&m_pollTimer, &QTimer::timeout, this, &RelayTableDialog::onGetMpButtonClicked);
    nmeaIntervalComboBox->setEnabled(true);
    // One start gives one poll. Each pending reply starts the timer again, and a reply that ends
    // the lookup simply does not.
    m_pollTimer.setSingleShot(true);
}

// ---- coupled fields ------------------------------------------------------

void RelayTableDialog::onSendGGACheckBoxChecked(bool on)
{
    enablePosition(on);
}

void RelayTableDialog::on_slowDataCheckBox_clicked(bool on)
{
    slowCbBox->setEnabled(on);
}

// setText raises textChanged again; the second pass finds no comma and ends the recursion.
void RelayTableDialog::on_latitudeEdit_textChanged(const QString &text)
{
    if (text.contains(QLatin1Char(',')))
        latitudeEdit->setText(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
}

void RelayTableDialog::on_longitudeEdit_textChanged(const QString &text)
{
    if (text.contains(QLatin1Char(',')))
        longitudeEdit->setText(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
}

// Setting the box raises its toggled signal, so the handler for that also ticks Rev2 and logs the
// choice.
void RelayTableDialog::on_portEdit_editingFinished()
{
    if (portEdit->text() == QLatin1String("443"))
        chkBxUseSSL->setChecked(true);
}

void RelayTableDialog::on_chkBxUseSSL_clicked(bool on)
{
    if (on)
        chkBxUseR2->setChecked(true);
}

// Runs for changes from code as well as for clicks. Only an empty port or the default of the other
// mode is replaced: with SSL turned on 2101 becomes 443, turned off 443 becomes 2101, and a port
// such as 8443 stays as typed.
void RelayTableDialog::on_chkBxUseSSL_toggled(bool on)
{
    const QString port = portEdit->text();
    if (on) {
        log(QStringLiteral("The new connection will use a <font color=blue><b>secure socket</b></font> (to connect to "
                           "port %1).")
                .arg(port.toHtmlEscaped()),
            4);
        chkBxUseR2->setChecked(true);
        if (port.isEmpty() || port == QLatin1String("2101"))
            portEdit->setText(QStringLiteral("443"));
    } else {
        log(QStringLiteral("The new connection will <b>NOT</b> use a secure socket (to connect to port %1), the normal "
                           "NTRIP mode.")
                .arg(port.toHtmlEscaped()),
            4);
        if (port.isEmpty() || port == QLatin1String("443"))
            portEdit->setText(QStringLiteral("2101"));
    }
}

// Tied to clicked, so loading a hidden slot or configuration asks nothing. Taking the tick back
// after a "No" raises no clicked signal either, so the question is not asked twice.
void RelayTableDialog::on_chkBx_HideInCasterTable_clicked(bool on)
{
    if (!on)
        return;
    QString name = mpComboBox->currentText();
    // The angle brackets survive because the name is escaped wherever it is shown; unescaped they
    // would be read as a tag and vanish.
    if (name.isEmpty())
        name = QStringLiteral("<no name yet>");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Hidden Entry"),
                    QStringLiteral("Hide the mountPt: <b>%1</b> &nbsp;?<br><br>If hidden, it will not appear to others "
                                   "in the Caster Table.")
                        .arg(name.toHtmlEscaped()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        log(QStringLiteral("The Caster entry [<b>%1</b>] will be hidden in the Caster Table.").arg(name.toHtmlEscaped()),
            4);
    else
        chkBx_HideInCasterTable->setChecked(false);
}

// Proposes a configuration name from the mount point: ABC gives "ABC_Config". The operator's own
// text is kept when the reported name equals the last one and the field is not empty. An index
// below 0, as after a clear, counts as an empty name.
void RelayTableDialog::onMountPointIndexChanged(int index)
{
    const QString name = index < 0 ? QString() : mpComboBox->itemText(index);
    if (configurationEdit->text().isEmpty() || name != g_lastMountPtName) {
        g_lastMountPtName = name;
        configurationEdit->setText(name + QStringLiteral("_Config"));
    }
}

// ---- saved configurations --------------------------------------------------

void RelayTableDialog::refreshConfigurationList(bool keepSelection)
{
    // Read before the box is cleared, which would lose the current text.
    const QString remembered =
        m_currentConfigName.isEmpty() ? configurationComboBox->currentText() : m_currentConfigName;
    QStringList names;
    for (const CasterConnectionDetails &r : qAsConst(m_manager->configurations))
        names << r.configurationName;
    // Only the box is sorted; the manager's list keeps its own order. A box index is therefore no
    // index into the configurations, and configurationIndexForItem translates it.
    names.sort(Qt::CaseInsensitive);
    configurationComboBox->clear();
    // A single blank stands for "no configuration". Clearing and refilling raises index changes
    // once the handler is connected; it ignores both -1 and this blank.
    configurationComboBox->addItem(QStringLiteral(" "));
    configurationComboBox->addItems(names);
    // Selecting the item again runs onConfigurationIndexChanged, which loads the fields from that
    // record. A name that is no longer listed leaves the blank selected.
    if (keepSelection && !remembered.isEmpty())
        configurationComboBox->setCurrentText(remembered);
}

// Goes by the item's text, not its position. The result is the index of the first record with that
// name, or -1 for no selection or a text without a record, as for the blank item.
int RelayTableDialog::configurationIndexForItem(int boxIndex) const
{
    if (boxIndex < 0)
        return -1;
    const QString text = configurationComboBox->itemText(boxIndex);
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < m_manager->configurations.size(); ++i) {
        if (m_manager->configurations.at(i).configurationName == text)
            return i;
    }
    return -1;
}

// Loads the chosen record into the widgets and remembers it as the current configuration, which
// onSaveConfigButtonClicked uses to tell overwriting from adding.
void RelayTableDialog::onConfigurationIndexChanged(int index)
{
    if (index < 0 || configurationComboBox->currentText() == QLatin1String(" "))
        return;
    if (index == 0 && m_currentConfigIndex >= 0)
        index = configurationComboBox->findText(m_currentConfigName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    getMpLabel->clear();
    const int entry = configurationIndexForItem(index);
    if (entry < 0)
        return;
    // A copy: setting the widgets below runs their handlers, and the values must not change
    // underneath.
    const CasterConnectionDetails r = m_manager->configurations.at(entry);
    hostEdit->setText(r.host);
    portEdit->setText(QString::number(r.port));
    if (!r.mountPt.isEmpty()) {
        // Without the blocker, clearing and refilling would run onMountPointIndexChanged, which
        // would note the new name in g_lastMountPtName and could put a proposal into the
        // configuration name. The block ends with this scope.
        const QSignalBlocker block(mpComboBox);
        mpComboBox->clear();
        mpComboBox->addItem(r.mountPt);
    }
    userEdit->setText(r.user);
    passwordEdit->setText(r.password);
    descriptionEdit->setPlainText(r.description);
    sendGGACheckBox->setChecked(r.sendNMEA);
    latitudeEdit->setText(QString::number(r.latitude, 'f', 9));
    longitudeEdit->setText(QString::number(r.longitude, 'f', 9));
    heightEdit->setText(QString::number(r.height, 'f', 3));
    vanityNameEdit->setText(r.vanityName);
    enablePosition(r.sendNMEA);
    chkBxUseR2->setChecked(r.useRev2);
    chkBxUseSSL->setChecked(r.useSSL);
    setIntervalFromRate(r.NMEArate);
    loggingCheckBox->setChecked(r.logging);
    parseCheckBox->setChecked(r.parsing);
    chkBx_HideInCasterTable->setChecked(r.hidden);
    configurationEdit->setText(r.configurationName);
    chkBxUseManualCasterEntry->setChecked(r.useManCasterEntry);
    m_manualCasterEntry = r.manCasterEntry;
    m_currentConfigName = configurationComboBox->currentText();
    m_currentConfigIndex = configurationComboBox->currentIndex();
}

// Four outcomes, by name: empty is refused, the current configuration's name asks before
// overwriting, an unused name is added, and the name of another configuration is refused. Names
// differ by case, so "Base" and "base" can exist side by side.
void RelayTableDialog::onSaveConfigButtonClicked()
{
    CasterConnectionDetails record;
    fillConnectionDetails(&record);
    const QString name = configurationEdit->text();
    if (name.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Invalid Title"),
                                 QStringLiteral("Configuration Name cannot be empty.  Please enter a valid name."));
    } else if (name == m_currentConfigName) {
        if (QMessageBox::question(this, QStringLiteral("Overwrite Configuration"),
                                  QStringLiteral("Would you like to overwrite the settings in the current configuration?"),
                                  QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes) {
            // The box finds the item and configurationIndexForItem turns it into a record index,
            // since the box is sorted and has the blank on top.
            const int entry = configurationIndexForItem(
                configurationComboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
            if (entry >= 0) {
                m_manager->replaceConfiguration(entry, record);
                m_manager->saveConfigurations();
                m_currentConfigName = record.configurationName;
                m_currentConfigIndex = configurationComboBox->currentIndex();
            }
        }
    } else if (configurationComboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        m_manager->addConfiguration(record);
        m_manager->saveConfigurations();
        m_currentConfigName = record.configurationName;
        // The box does not list the new name yet. refreshConfigurationList below selects it, and
        // the handler then sets the real index.
        m_currentConfigIndex = -1;
    } else {
        QMessageBox::information(this, QStringLiteral("Duplicated Title"),
                                 QStringLiteral("The configuration name you have entered already exists.  Please use "
                                                "a different name."));
    }
    refreshConfigurationList(true);
}

void RelayTableDialog::onRemoveButtonClicked()
{
    const QString name = configurationEdit->text();
    // The typed name must be the one selected in the box, so a name changed in the field cannot
    // remove a configuration the operator is not looking at.
    if (name != configurationComboBox->currentText())
        return;
    AppSettings *s = AppSettings::instance();
    // The settings object is shared, so both groups are closed again before the sync; an open
    // group would shift the keys of whoever uses it next.
    s->beginGroup(QStringLiteral("RelayCasterConfig"));
    s->beginGroup(name);
    s->remove(QString());
    s->endGroup();
    s->endGroup();
    syncSettingsChecked(s);
    // Forgetting the removed name matters for a later save: under the same name it is then an
    // addition and no longer an overwrite. The list is reloaded from the settings before the box
    // is refilled.
    m_currentConfigName.clear();
    m_currentConfigIndex = -1;
    m_manager->reloadConfigurations();
    refreshConfigurationList(false);
}

// ---- manual caster entry -----------------------------------------------------

void RelayTableDialog::on_chkBxUseManualCasterEntry_clicked(bool on)
{
    addCasterEntryButton->setEnabled(on);
    QString label = QString(12, QLatin1Char(' '));
    if (on && !m_manualCasterEntry.isEmpty()) {
        const QStringList parts = m_manualCasterEntry.split(QLatin1Char(';'));
        if (parts.size() > 3)
            label = parts.at(3);
    }
    lbManMsgType->setText(label);
}

CasterEntryFields RelayTableDialog::casterEntryFieldsForSlot() const
{
    // Declared at the top because src may point to it until the last field is read.
    MountPt fresh;
    const MountPt *src = nullptr;
    if (relayBaseStation *relay = relayByName(m_slotName))
        src = relay->slotMountPt();
    if (!src) {
        // The entry of a stream without a slot, filled in as
        // "STR;Need_NAME;;RAW;;0;;VESK;XXX;0.00;0.00;1;0;veskNTRIP;none;N;N;0;none;". It is set as
        // both lines of the mount point, so a getter finds it whichever line its flag selects.
        const QString line = QStringLiteral("STR;%1;%2;%3;;0;;VESK;%4;%5;%6;1;0;veskNTRIP;none;N;N;0;none;\r\n")
                                 .arg(QStringLiteral("Need_NAME"), QString(), QStringLiteral("RAW"),
                                      QStringLiteral("XXX"), QStringLiteral("0.00"), QStringLiteral("0.00"));
        fresh.setStrLine(line, true);
        fresh.setStrLine(line, false);
        src = &fresh;
    }
    CasterEntryFields f;
    f.mountPt = src->displayName();
    f.identifier = src->strIdentifier(true);
    f.format = src->strFormat(true);
    f.formatDetails = src->strFormatDetails(true);
    f.carrier = src->strCarrier(true);
    f.navSystem = src->strNavSystem(true);
    f.country = src->strCountry(true);
    f.latitude = src->strLatOrLon(true, true);
    f.longitude = src->strLatOrLon(false, true);
    f.nmea = src->strNmea(true);
    f.solution = src->strSolution(true);
    f.compression = src->strCompression(true);
    f.authentication = src->strAuthentication(true);
    f.fee = src->strFee(true);
    f.bitrate = src->strBitrate(true);
    f.misc = src->strMisc(true);
    // Set to this program's name in all cases, also when the slot's own entry names another
    // generator.
    f.generator = QStringLiteral("veskNTRIP");
    f.url = src->ipAddress();
    f.hidden = src->isHidden();
    return f;
}

// Opens the entry editor on a temporary mount point for a new stream and on the slot's own mount
// point for an edited one. Because the second is in use while the editor runs, its line and flag
// are noted first and put back on Cancel.
void RelayTableDialog::on_addCasterEntryButton_clicked()
{
    const bool wasManual = chkBxUseManualCasterEntry->isChecked();
    // Declared before the editor that may point to it, so it is destroyed later.
    MountPt local;
    // Held across the editor's modal run: the slot may go meanwhile.
    QPointer<relayBaseStation> found;
    bool keptAutoFill = false;
    QString keptLine;
    if (m_newStream) {
        m_manualCasterEntry.clear();
        local.setName(mpComboBox->currentText().trimmed());
        local.setIpAddress(hostEdit->text().trimmed());
        local.setPort(quint16(portEdit->text().toUInt()));
    } else {
        found = relayByName(m_slotName);
        if (found) {
            // Taken before the editor gets the mount point; afterwards the earlier state could no
            // longer be read from it.
            keptAutoFill = found->slotMountPt()->isAutoFill();
            keptLine = found->slotMountPt()->strLine(true, false);
            m_manualCasterEntry = keptLine;
            m_manualCasterEntry.remove(QStringLiteral("PENDING"));
        }
    }
    CasterEntryDialog editor(this);
    // The slot's mount point is passed by address, so changes the editor makes through it act on
    // the running slot.
    editor.init(m_console, found ? found->slotMountPt() : &local, m_verbose, true, m_server, true);
    CasterEntryFields fields = casterEntryFieldsForSlot();
    if (m_newStream)
        fields.mountPt = mpComboBox->currentText().trimmed();
    editor.setEntryFields(fields);
    editor.setHideLocked(true);
    editor.setDefaultValues(QString(), QString(), QStringLiteral("0.00"), QStringLiteral("0.00"),
                            QStringLiteral("VESK"), QStringLiteral("veskNTRIP"), false);
    editor.setMountPtName(mpComboBox->currentText());
    editor.showEntryFields();
    if (editor.exec() == QDialog::Accepted) {
        QString line;
        editor.buildStrLine(&line);
        m_manualCasterEntry = line;
        // A name equal to the one under "New MountPt" is the local name of the stream and must not
        // replace the name requested from the remote caster.
        if (editor.mountPtName() != vanityNameEdit->text())
            mpComboBox->setEditText(editor.mountPtName());
        // Ticking from code raises no clicked signal; the direct call enables the button and shows
        // the format of the new entry.
        chkBxUseManualCasterEntry->setChecked(true);
        on_chkBxUseManualCasterEntry_clicked(true);
    } else {
        // Tested again because the slot can be removed while the editor's event loop runs; the
        // QPointer is null then and there is nothing to restore.
        if (found) {
            MountPt *mp = found->slotMountPt();
            mp->setStrLine(keptLine, true);
            mp->setStrLine(keptLine, false);
            mp->setAutoFill(keptAutoFill);
        }
        on_chkBxUseManualCasterEntry_clicked(wasManual);
    }
    refreshConfigurationList(true);
}

// ---- the record ----------------------------------------------------------------

void RelayTableDialog::fillConnectionDetails(CasterConnectionDetails *r) const
{
    // Blank or unreadable text counts as 0.0, so an unknown height is stored as 0.
    auto number = [](const QLineEdit *e) {
        bool ok = false;
        const double v = e->text().toDouble(&ok);
        return ok ? v : 0.0;
    };
    r->configurationName = configurationEdit->text();
    r->host = hostEdit->text();
    r->mountPt = mpComboBox->currentText();
    r->port = quint16(portEdit->text().toUInt());
    r->user = userEdit->text();
    r->password = passwordEdit->text();
    r->description = descriptionEdit->toPlainText();
    r->logging = loggingCheckBox->isChecked();
    r->loggingPt = 1;
    r->parsing = parseCheckBox->isChecked();
    r->hidden = chkBx_HideInCasterTable->isChecked();
    r->sendNMEA = sendGGACheckBox->isChecked();
    r->useSSL = chkBxUseSSL->isChecked();
    r->useRev2 = chkBxUseR2->isChecked();
    r->useManCasterEntry = chkBxUseManualCasterEntry->isChecked();
    r->manCasterEntry = m_manualCasterEntry;
    r->latitude = number(latitudeEdit);
    r->longitude = number(longitudeEdit);
    r->height = number(heightEdit);
    const int item = nmeaIntervalComboBox->currentIndex();
    // The index is -1 when nothing is selected, hence the test; item 3 gives 30000 ms.
    r->NMEArate = item >= 0 && item < 6 ? kIntervals[item] : 0;
    r->vanityName = vanityNameEdit->text();
    // Seconds in the box become milliseconds in the record: "30" gives 30000. Without the tick it
    // is 0, which loadFields reads back as an unticked box.
    r->extraTime = slowDataCheckBox->isChecked() ? slowCbBox->currentText().toInt() * 1000 : 0;
    // This dialog has no fields for these settings. RelayDialogSlot::slotValues does not insert
    // them from the record, so those an edited slot already has survive through `kept` in
    // createRelayStation.
    r->zide_FilterActive = r->zide_AddActive = r->zide_TransActive = false;
    r->zide_Filter.clear();
    r->zide_Add.clear();
    r->zide_Trans.clear();
    // The stream passes its data on while its format is still being detected,
    // as every new relay does.
    r->zide_SendDuringUDecode = true;
}

// ---- OK and Cancel ---------------------------------------------------------------

void RelayTableDialog::stopLookup()
{
    m_pollTimer.stop();
    setWaitCursor(false);
}

// Override cursors form a stack for the whole application. The flag lets this dialog push one at
// most, although each poll asks for it again, so a single restore is enough to get the normal
// cursor back.
void RelayTableDialog::setWaitCursor(bool on)
{
    if (on && !m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    } else if (!on && m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

void RelayTableDialog::closeEvent(QCloseEvent *event)
{
    stopLookup();
    QDialog::closeEvent(event);
}

void RelayTableDialog::accept()
{
    stopLookup();
    // Without a host or a mount point OK acts like Cancel: the dialog closes and no slot is made.
    if (hostEdit->text().isEmpty() || mpComboBox->currentText().trimmed().isEmpty()) {
        QDialog::reject();
        return;
    }
    // When no slot could be made the dialog stays open with its entries.
    if (createRelayStation())
        QDialog::accept();
}

void RelayTableDialog::reject()
{
    stopLookup();
    QDialog::reject();
}

// Makes a relay from the fields and either adds it or puts it in the place of the edited one; true
// means it is listed, told to connect and saved. Nothing in the server's list changes before the
// new slot exists.
bool RelayTableDialog::createRelayStation()
{
    if (!m_server || !m_server->slotFactory())
        return false;
    CasterConnectionDetails r;
    fillConnectionDetails(&r);

    // An edited slot keeps what the operator set on the running stream
    // (alias, base number, account, ZIDE); the dialog gives the rest.
    QVariantMap kept;
    QString alias;
    int baseNumber = 0;
    QString account = QStringLiteral("CA000000");
    if (!m_newStream) {
        relayBaseStation *old = m_editedSlot.data();
        // The position is looked up again because slots may have been added or removed while the
        // dialog was open. A slot that is gone ends the edit here, so that the old index cannot
        // hit another one.
        const int index = old ? m_server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Relay).indexOf(old) : -1;
        if (!old || index < 0) {
            QMessageBox::warning(this, QStringLiteral("Error!"),
                                 QStringLiteral("The relay slot <b>%1</b> is no longer in the list; nothing was changed.")
                                     .arg(m_slotName.toHtmlEscaped()));
            return false;
        }
        m_slotIndex = index;
        // The order matters: the slot takes over the settings of its running stream first, and
        // settingsValues is read after that.
        old->keepSettingsOf(*old->getProcessStream());
        // Only the zide_ keys are carried over; for the rest the dialog's fields decide.
        for (const auto &kv : old->settingsValues()) {
            if (kv.first.startsWith(QLatin1String("zide_")))
                kept.insert(kv.first, kv.second);
        }
        // Copied out now, while the old slot is still in the list; replaceRelayStation below puts
        // the new one in its place.
        const MountPt *omp = old->getProcessStream()->getMountPt();
        alias = omp->alias();
        baseNumber = omp->baseNumber();
        account = omp->accountName();
        kept.insert(QStringLiteral("CAnum"), account);
    }
    relayBaseStation *relay = RelayDialogSlot::makeSlot(m_server, r, baseNumber, kept);
    if (!relay)
        return false;
    MountPt *mp = relay->slotMountPt();
    m_manualCasterEntry = r.manCasterEntry;

    if (m_newStream) {
        m_server->slotKeeper().addRelayStation(relay);
    } else {
        // A refused replacement leaves the new slot with this method, which has to delete it.
        if (!m_server->slotKeeper().replaceRelayStation(relay, m_slotIndex, baseNumber, account)) {
            delete relay;
            return false;
        }
        // The new slot knows nothing of the alias. The old one is put back first, and only if that
        // is empty does the new name from the dialog serve as alias.
        mp->setAlias(alias);
    }
    if (mp->alias().isEmpty())
        mp->setAlias(r.vanityName);
    // Auto-fill is set exactly when the manual entry is in use, so this completes the entries made
    // without one and leaves a manual line as the operator wrote it.
    if (!mp->isAutoFill() && m_server->casterTable())
        m_server->casterTable()->fillEntryFromTemplate(mp);
    // One start: the attempt runs from the event loop once the dialog has returned.
    relay->invokeRetryConnectLogic();
    // Comes after the slot is listed and its alias is set, so that both can be part of what is
    // stored.
    m_server->slotGroups().saveRelaySettings();
    return true;
}

// ---- remote caster lookups ---------------------------------------------------------

void RelayTableDialog::onCasterIndexChanged(int index)
{
    // Turns down "no selection" and an index past the lines noted by loadFields.
    if (!m_reader || index < 0 || index >= m_knownLines.size())
        return;
    const MountPt *known = m_reader->knownCasterFromLine(m_knownLines.at(index));
    if (!known)
        return;
    hostEdit->setText(unpadIpText(known->ipAddress()));
    portEdit->setText(QString::number(known->port()));
    userEdit->setText(known->userName());
    passwordEdit->setText(known->password());
    // The names listed so far belong to the previous caster.
    mpComboBox->clear();
    mpComboBox->setEditText(QString());
    // Picking a known caster starts its lookup at once, with the host, port and account just
    // filled in.
    onGetMpButtonClicked();
}

// One step of a lookup, run by the button, by the timer, by the choice of a known caster and, with
// the flag set, by Cancel. It asks the reader once and shows the outcome; a pending reply
// schedules the next step, any other outcome ends the lookup.
void RelayTableDialog::onGetMpButtonClicked()
{
    // A cancel uses up its flag here, so the next call is a fresh lookup, and it returns before
    // the reader is asked again.
    if (m_cancelRequested) {
        cancelButton->setEnabled(false);
        m_pollCount = 0;
        m_pollTimer.stop();
        m_cancelRequested = false;
        setWaitCursor(false);
        return;
    }
    // The placeholder 2101 doubles as the real default, so a change of that text changes the port
    // used.
    if (portEdit->text().isEmpty())
        portEdit->setText(chkBxUseSSL->isChecked() ? QStringLiteral("443") : portEdit->placeholderText());
    cancelButton->setEnabled(true);
    mapButton->setEnabled(false);
    tableButton->setEnabled(false);

    const QString host = hostEdit->text().trimmed();
    const int port = portEdit->text().trimmed().toInt();
    const bool secure = chkBxUseSSL->isChecked();
    QStringList names, details;
    // Without a reader the result stays at failed and takes the last branch.
    int result = CasterTableReader::REQUEST_FAILED;
    if (m_reader) {
        result = m_reader->getMountPtNames(&names, host, port, userEdit->text().trimmed(),
                                           passwordEdit->text().trimmed(), secure);
        m_reader->getMountPtDetails(&details, host, port, secure);
    }
    if (result == CasterTableReader::REQUEST_SUCCESS) {
        getMpLabel->setText(QStringLiteral("<font color=blue><b>Mount point list retrieved (%1 entries)</b></font>")
                                .arg(QLocale().toString(names.size())));
        m_pollTimer.stop();
        m_pollCount = 0;
        mapButton->setEnabled(true);
        tableButton->setEnabled(true);
        cancelButton->setEnabled(false);
    } else if (result == CasterTableReader::REQUEST_PENDING && m_pollCount <= 6) {
        getMpLabel->setText(pendingText(m_pollCount));
        m_pollTimer.start(kPollIntervalMs);
        ++m_pollCount;
    } else if (result == CasterTableReader::REQUEST_PENDING) {
        getMpLabel->setText(
            QStringLiteral("<font color=Coral><b>Failed to retreieve mount point list. Please retry.</b></font>"));
        m_pollTimer.stop();
        m_pollCount = 0;
        mapButton->setEnabled(false);
        tableButton->setEnabled(false);
        cancelButton->setEnabled(false);
    } else {
        getMpLabel->setText(
            QStringLiteral("<font color=Coral><b>Failed to retreieve mount point list. Please retry..</b></font>"));
        m_pollTimer.stop();
        m_pollCount = 0;
        mapButton->setEnabled(false);
        tableButton->setEnabled(false);
    }
    // Tool tips are matched to names by position, so both lists get the same sort. The loop below
    // stops at the shorter list.
    names.sort(Qt::CaseInsensitive);
    details.sort(Qt::CaseInsensitive);
    // Refilling makes the first name current, which runs onMountPointIndexChanged and may change
    // the proposed configuration name.
    mpComboBox->clear();
    // Remote names are plain item texts; their tool tips are the reader's
    // detail texts, whose fields the reader escapes.
    mpComboBox->addItems(names);
    for (int i = 0; i < details.size() && i < mpComboBox->count(); ++i)
        mpComboBox->setItemData(i, details.at(i), Qt::ToolTipRole);
    // The count is above 0 only while another poll is scheduled, so the wait cursor shows for that
    // time and goes with the final reply.
    setWaitCursor(m_pollCount > 0);
}

// The flag turns the call into the cancel path, which resets the lookup without touching the
// label; the text set afterwards therefore stays visible.
void RelayTableDialog::on_cancelButton_clicked()
{
    m_cancelRequested = true;
    onGetMpButtonClicked();
    const QString text = QStringLiteral("Caster table lookup for %1:%2 <b>Cancelled</b>.")
                             .arg(hostEdit->text().toHtmlEscaped(), portEdit->text().toHtmlEscaped());
    log(text, 2);
    getMpLabel->setText(text);
}

void RelayTableDialog::onMapButtonClicked()
{
    if (!m_reader || !m_server)
        return;
    const QString host = hostEdit->text();
    const int port = portEdit->text().toInt();
    const QString hostPort = QStringLiteral("%1 : %2").arg(host.toHtmlEscaped()).arg(port);
    int index = -1;
    // Two answers in one call: index tells whether the reader holds a table for this host and
    // port, count how many streams it lists. A loaded table with no streams has a valid index and
    // a count of 0.
    const int count = m_reader->strEntryCount(host, port, &index);
    if (index < 0) {
        const QString text = QStringLiteral("&nbsp;&nbsp;&nbsp;<b>CAUTION: </b>Caster at [%1] is not yet loaded, "
                                            "Press <b><i>Get Mount Points</b></i>")
                                 .arg(hostPort);
        log(text, 2);
        getMpLabel->setText(text.simplified());
        return;
    }
    QString caution;
    // Both cautions only inform, and the map is still attempted. The limit itself is not included:
    // 300 entries give no caution, 301 do.
    if (count == 0)
        caution = QStringLiteral("&nbsp;&nbsp;&nbsp;<b>CAUTION: </b>Caster table has no stream entries in it.");
    else if (count > 300)
        caution = QStringLiteral("&nbsp;&nbsp;&nbsp;<b>CAUTION: </b>Large Caster table, there are %1 entries to plot.")
                      .arg(QLocale().toString(count));
    if (!caution.isEmpty()) {
        log(caution, 2);
        getMpLabel->setText(htmlNoBreak(caution, false));
    }
    const QString title = QStringLiteral("%1:%2").arg(host).arg(port);
    // Lives on the stack and is passed by address, so it must outlast the MapPages object used
    // below.
    ReportsHtml frame(m_server);
    bool handled = false;
    const QString page = MapPages(m_server, &frame).casterTableMapPage(m_reader->GetCasterTableByIndex(index), title, &handled);
    // An empty page means that no map could be made; the browser is then not opened and the label
    // says why.
    if (!page.isEmpty()) {
        log(QStringLiteral("Opening browser with map of casters entries...."), 2);
        m_server->labels().openTempMapFile(page);
    } else {
        const QString text = QStringLiteral("<b>Error:</b> Unable to display Caster map for: <b>%1:%2</b>")
                                 .arg(host.toHtmlEscaped())
                                 .arg(port);
        log(text, 2);
        getMpLabel->setText(htmlNoBreak(text, false));
    }
}

// Connected by its name in the constructor, unlike the map button. It shows a table the reader
// already holds and starts no lookup of its own.
void RelayTableDialog::on_tableButton_clicked()
{
    if (!m_reader || !m_server)
        return;
    const QString host = hostEdit->text().trimmed();
    const int port = portEdit->text().trimmed().toInt();
    const int index = m_reader->tableIndexFor(host, port);
    if (index < 0) {
        const QString text = QStringLiteral("No Caster table loaded for %1:%2.").arg(host.toHtmlEscaped()).arg(port);
        log(text, 2);
        getMpLabel->setText(text);
        return;
    }
    // The table goes through tableTextPage because the remote caster wrote it; unescaped, its text
    // could act as markup in the browser.
    m_server->labels().openTempMapFile(
        RelayDialogPages::tableTextPage(m_reader->GetCasterTableByIndex(index), host, port));
    const QString text = QStringLiteral("Caster table for %1:%2 sent to browser (simple text format).")
                             .arg(host.toHtmlEscaped())
                             .arg(port);
    log(text, 2);
    getMpLabel->setText(text);
}
