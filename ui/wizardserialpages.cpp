/*
 * Implements the pages that collect a serial port, a caster entry and optional command files. The
 * constructors lay out the widgets, and the port, caster and command pages register theirs as
 * wizard fields, which is how most values reach the wizard at Finish. What does not fit a field,
 * the caster entry with its line and mount point, stays in the caster page and is read through its
 * getters. The wizard runs initializePage when a page is reached with Next and validatePage before
 * it is left that way. The port page asks its provider again whenever the list or the selection
 * changes, so busy ports stay current.
 */
#include "ui/wizardserialpages.h"

#include "caster/serial/serialportprovider.h"
#include "caster/serial/serialportsettings.h"
#include "caster/server/theserver.h"
#include "ui/casterentrydialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
QLabel *wrapped(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// A text the box does not hold leaves its selection as it was, so an unknown stored value is
// passed over instead of emptying the box.
void selectText(QComboBox *box, const QString &text)
{
    const int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        box->setCurrentIndex(at);
}
} // namespace

// ---- intro ------------------------------------------------------------------------

SerialIntroPage::SerialIntroPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Serial Stream Configuration"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(tr("This wizard will help you adding a serial stream")));
}

// ---- port -------------------------------------------------------------------------

SerialPortPage::SerialPortPage(SerialPortProvider *ports, QWidget *parent) : ConfigWizardPage(parent), m_ports(ports)
{
    setTitle(tr("Serial Stream Configuration"));
    // The virtual call reaches this class's own buildPage, since it is made in the constructor.
    // m_ports is already set by the initialiser list, which listPorts needs.
    buildPage();
}

void SerialPortPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(tr("First, select the serial COM port you would like to use:")));
    m_portList = new QComboBox;
    m_portList->setObjectName(QStringLiteral("portList"));
    m_portList->setMaximumWidth(80);
    layout->addWidget(m_portList);
    listPorts();
    // Starts with no port chosen. This stands before the connect below, because the slot would
    // clear the two labels, which do not exist yet.
    m_portList->setCurrentIndex(-1);
    auto *group = new QGroupBox(tr("Port Settings"));
    auto *form = new QFormLayout(group);
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("portDescription"));
    m_manufacturer = new QLabel;
    m_manufacturer->setObjectName(QStringLiteral("portManufacturer"));
    form->addRow(tr("Description:"), m_description);
    form->addRow(tr("Manufacturer:"), m_manufacturer);
    auto list = [&form](const char *name, const QString &label, const QStringList &items) {
        auto *box = new QComboBox;
        box->setObjectName(QLatin1String(name));
        box->addItems(items);
        box->setMaximumWidth(100);
        form->addRow(label, box);
        return box;
    };
    m_baud = list("baudRate", tr("Baud Rate:"),
                  {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "76800", "115200", "230400", "460800"});
    m_dataBits = list("dataBits", tr("Data Bit:"), {"5", "6", "7", "8"});
    // Parity, stop bits and flow control go to the wizard as list indexes, and onFinishClicked
    // computes its numbers from them. Reordering these items changes which setting is stored.
    m_parity = list("parity", tr("Parity:"), {"None", "Even", "Odd", "Space", "Mark"});
    m_stopBits = list("stopBits", tr("Stop Bit:"), {"1", "2", "1.5"});
    m_flow = list("flowControl", tr("Flow Control:"), {"None", "RTS/CTS", "XON/XOFF"});
    m_readInterval = new QSpinBox;
    m_readInterval->setObjectName(QStringLiteral("readInterval"));
    // The spin box clamps what it is given, so a stored interval of 20 shows as 50.
    m_readInterval->setRange(50, 5000);
    m_readInterval->setSingleStep(10);
    m_readInterval->setSuffix(QStringLiteral("ms"));
    m_readInterval->setMaximumWidth(100);
    form->addRow(tr("Serial Read Interval:"), m_readInterval);
    // Hidden, so the user cannot tick it. It exists to back the port.localEcho field, which reads
    // false unless code sets it.
    m_localEcho = new QCheckBox(this);
    m_localEcho->hide();
    layout->addWidget(group);
    connect(m_portList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SerialPortPage::onSerialPortComboBoxChanged);
    // A combo box field gives its current index by default. Naming currentText makes these first
    // three fields give the text instead, such as "9600".
    registerField(QStringLiteral("port.name"), m_portList, "currentText");
    registerField(QStringLiteral("port.baudRate"), m_baud, "currentText");
    registerField(QStringLiteral("port.dataBit"), m_dataBits, "currentText");
    registerField(QStringLiteral("port.parity"), m_parity);
    registerField(QStringLiteral("port.stopBit"), m_stopBits);
    registerField(QStringLiteral("port.flowControl"), m_flow);
    registerField(QStringLiteral("port.localEcho"), m_localEcho);
    registerField(QStringLiteral("port.readInterval"), m_readInterval);
}

// Refills the list from the provider and keeps the selection by name, not by position. Without a
// provider the list ends up empty.
void SerialPortPage::listPorts()
{
    // Clearing and refilling change the current index, the first item added even becomes current,
    // and each change would otherwise run onSerialPortComboBoxChanged.
    const QSignalBlocker block(m_portList);
    const QString current = m_portList->currentText();
    m_portList->clear();
    if (!m_ports)
        return;
    const QList<SerialPortEntry> ports = m_ports->ports();
    for (const SerialPortEntry &e : ports) {
        m_portList->addItem(e.name);
        if (e.busy) {
            // A busy port is greyed out but stays in the list, so positions in the box match
            // positions in the provider's list. The other methods rely on that match.
            if (auto *model = qobject_cast<QStandardItemModel *>(m_portList->model()))
                model->item(m_portList->count() - 1)->setEnabled(false);
        }
    }
    // If the port is gone, findText returns -1 and nothing is selected.
    m_portList->setCurrentIndex(m_portList->findText(current));
}

// Preselects the first port that is not busy and loads its parameters. With ports A (busy) and B
// (free), i stops at 1 and B is chosen. If every port is busy, the page is left as it stands.
void SerialPortPage::initializePage()
{
    if (!m_ports)
        return;
    const QList<SerialPortEntry> ports = m_ports->ports();
    for (int i = 0; i < ports.size(); ++i) {
        if (ports.at(i).busy)
            continue;
        listPorts();
        // The slot is kept quiet because the lines below do its work directly, using the entries
        // already fetched.
        const QSignalBlocker block(m_portList);
        m_portList->setCurrentIndex(i);
        m_description->setText(ports.at(i).description);
        m_manufacturer->setText(ports.at(i).manufacturer);
        loadStoredSettings(ports.at(i).name);
        return;
    }
}

// Shows the details of the port just picked and loads its remembered parameters. An index of -1
// clears the labels, and one beyond the provider's current list changes nothing.
void SerialPortPage::onSerialPortComboBoxChanged(int index)
{
    if (index < 0) {
        m_description->clear();
        m_manufacturer->clear();
        return;
    }
    const QList<SerialPortEntry> ports = m_ports ? m_ports->ports() : QList<SerialPortEntry>();
    if (index >= ports.size())
        return;
    listPorts();
    // listPorts lifts its own block when it returns, so a second one is needed here. Without it,
    // selecting the index again would call this slot from within itself.
    const QSignalBlocker block(m_portList);
    m_portList->setCurrentIndex(index);
    m_description->setText(ports.at(index).description);
    m_manufacturer->setText(ports.at(index).manufacturer);
    loadStoredSettings(ports.at(index).name);
}

// Fills the parameter widgets from the text stored for the port, whose parts are separated by
// semicolons: baud rate, data bits, parity, stop bits, flow control, a sixth part not read here,
// and the read interval.
void SerialPortPage::loadStoredSettings(const QString &portName)
{
    const QString text = SerialPortSettings::storedEntryText(portName);
    // A port with nothing stored gets the first baud rate, 1200, with 8 data bits and a 500 ms
    // interval.
    if (text.isEmpty()) {
        m_baud->setCurrentIndex(0);
        selectText(m_dataBits, QStringLiteral("8"));
        m_readInterval->setValue(500);
        return;
    }
    QStringList parts = text.split(QLatin1Char(';'));
    // An entry with six parts has no read interval, so "9600;8;None;1;None;0" gets 500 as its
    // seventh. Shorter entries are ignored below, which makes parts.at(6) valid at the end.
    if (parts.size() == 6)
        parts.append(QStringLiteral("500"));
    if (parts.size() < 6)
        return;
    selectText(m_baud, parts.at(0));
    selectText(m_dataBits, parts.at(1));
    selectText(m_parity, parts.at(2));
    selectText(m_stopBits, parts.at(3));
    selectText(m_flow, parts.at(4));
    // Text that is not a number converts to 0, which the spin box raises to its minimum of 50.
    m_readInterval->setValue(parts.at(6).toInt());
}

// An index of -1 gives an empty current text, so this stops Next when no port is selected.
bool SerialPortPage::validatePage()
{
    if (!m_portList->currentText().isEmpty())
        return true;
    QMessageBox::warning(this, tr("Error"),
                         tr("No serial port is selected.  Please check you serial port configuration or make sure "
                            "there is a serial port available for use."));
    return false;
}

// ---- caster entry -------------------------------------------------------------------

SerialCasterPage::SerialCasterPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Mount Point Configuration"));
    buildPage();
}

void SerialCasterPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(tr("Next, establish a mount point for this stream.")));
    layout->addWidget(wrapped(tr("Please enter a name for this serial stream, then use the \"Configure\" button to set "
                                 "up a mount point: ")));
    auto *row = new QHBoxLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("streamName"));
    auto *configure = new QPushButton(tr("Configure"));
    configure->setObjectName(QStringLiteral("configureButton"));
    // Connected to pressed, so the dialog opens as the button goes down, not on release.
    connect(configure, &QPushButton::pressed, this, &SerialCasterPage::onConfigureButtonClicked);
    row->addWidget(m_name);
    row->addWidget(configure);
    layout->addLayout(row);
    auto *group = new QGroupBox(tr("Mount Point Details"));
    auto *form = new QFormLayout(group);
    auto value = [&form](const char *name, const QString &label) {
        auto *l = new QLabel;
        l->setObjectName(QLatin1String(name));
        form->addRow(label, l);
        return l;
    };
    m_mount = value("entryMountPt", tr("Mount Pt:"));
    m_city = value("entryCity", tr("City/State:"));
    m_country = value("entryCountry", tr("Country:"));
    m_format = value("entryFormat", tr("Data Format:"));
    m_gnss = value("entryGnss", tr("GNSS Type:"));
    m_messages = value("entryMessages", tr("Msg Type:"));
    layout->addWidget(group);
    auto *checks = new QHBoxLayout;
    m_parse = new QCheckBox(tr("Parse RTCM"));
    m_parse->setObjectName(QStringLiteral("serialParse"));
    m_parse->setChecked(true);
    m_logging = new QCheckBox(tr("Enable Logging"));
    m_logging->setObjectName(QStringLiteral("serialLogging"));
    m_logging->setChecked(true);
    checks->addWidget(m_parse);
    checks->addWidget(m_logging);
    checks->addStretch();
    layout->addLayout(checks);
    // The asterisk makes the field mandatory: the wizard keeps Next disabled until the name is
    // filled in. It is not part of the field's name.
    registerField(QStringLiteral("caster.name*"), m_name);
    registerField(QStringLiteral("caster.parse"), m_parse);
    registerField(QStringLiteral("caster.logging"), m_logging);
}

// Prepares the entry the dialog starts from, with the location taken from the server's home
// settings. Without a server those location fields keep their default values. Reaching the page
// again with Next replaces an entry edited earlier.
void SerialCasterPage::initializePage()
{
    CasterEntryFields f;
    f.carrier = QStringLiteral("0");
    f.network = QStringLiteral("VESK");
    f.nmea = QStringLiteral("0");
    f.generator = QStringLiteral("kNTRIP");
    f.compression = QStringLiteral("none");
    f.authentication = QStringLiteral("B");
    f.fee = QStringLiteral("N");
    f.bitrate = QStringLiteral("0");
    f.misc = QStringLiteral("none");
    if (m_server) {
        const ServerSettings &s = m_server->settings();
        f.identifier = s.homeCityState();
        f.country = s.homeCountry();
        f.latitude = s.homeLat();
        f.longitude = s.homeLon();
    }
    m_entry = f;
}

// Runs the caster entry dialog and, if it is accepted, keeps its result in three forms: the
// fields, the finished line and the mount point. Cancelling leaves the earlier result in place.
void SerialCasterPage::onConfigureButtonClicked()
{
    // The previous dialog is kept until now because validatePage and lastDialog look at it. On the
    // first press the pointer is null and delete does nothing.
    delete m_dialog;
    m_dialog = new CasterEntryDialog(this);
    m_dialog->init(m_console, &m_mountPt, m_verbose, true, m_server, false);
    m_dialog->setMountPtName(m_name->text());
    // m_entry holds what was accepted last, so opening the dialog again continues from those
    // values.
    m_dialog->setEntryFields(m_entry);
    m_dialog->showEntryFields();
    if (m_dialog->exec() != QDialog::Accepted)
        return;
    m_entry = m_dialog->entryFields();
    if (m_entry.generator.isEmpty())
        m_entry.generator = QStringLiteral("VESK");
    // The name may have been changed in the dialog, so the page's own edit follows it.
    m_name->setText(m_entry.mountPt);
    m_mount->setText(m_entry.mountPt);
    m_city->setText(m_entry.identifier);
    m_country->setText(m_entry.country);
    m_format->setText(m_entry.format);
    m_gnss->setText(m_entry.navSystem);
    m_messages->setText(m_entry.formatDetails);
    QString line;
    m_dialog->buildStrLine(&line);
    // A non-empty line is what tells onFinishClicked that an entry was accepted.
    m_strLine = line;
    m_mountPt.setStrLine(line, true);
    m_mountPt.setName(m_dialog->mountPtName());
    m_mountPt.setAlias(m_dialog->mountPtName());
    m_mountPt.setHidden(m_dialog->isHiddenEntry());
}

// Asks for a name and for the dialog to have been opened. Whether it was accepted is settled at
// Finish, where an empty line aborts the setup.
bool SerialCasterPage::validatePage()
{
    if (!m_name->text().isEmpty() && m_dialog)
        return true;
    QMessageBox::warning(this, tr("Error"), tr("Please use \"configure\" to set up a mount point before proceeding."));
    return false;
}

// ---- command files ----------------------------------------------------------------------

SerialCommandPage::SerialCommandPage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Start-up/Shut-down Command Configuration"));
    buildPage();
}

void SerialCommandPage::buildPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(tr("Start-up or Shut-down command sequences can be loaded from existing files.")));
    auto *group = new QGroupBox(tr("Command File Path"));
    auto *g = new QVBoxLayout(group);
    // The slot is passed as a member function pointer, so one helper builds both rows and returns
    // the edit whose text becomes the field.
    auto fileRow = [&g, this](const QString &label, const char *name, void (SerialCommandPage::*slot)()) {
        g->addWidget(new QLabel(label));
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        auto *load = new QPushButton(tr("Load..."));
        connect(load, &QPushButton::clicked, this, slot);
        row->addWidget(edit);
        row->addWidget(load);
        g->addLayout(row);
        return edit;
    };
    m_startUp = fileRow(tr("Start-up Command File:"), "startUpPath", &SerialCommandPage::onLoadStartupButtonClicked);
    m_shutDown =
        fileRow(tr("Shut-down Command File:"), "shutDownPath", &SerialCommandPage::onLoadShutdownButtonClicked);
    layout->addWidget(group);
    registerField(QStringLiteral("serial.startUpPath"), m_startUp);
    registerField(QStringLiteral("serial.shutDownPath"), m_shutDown);
}

void SerialCommandPage::onLoadStartupButtonClicked()
{
    // A cancelled file dialog returns an empty string, which clears the path. validatePage takes
    // that as no start-up file.
    m_startUp->setText(QFileDialog::getOpenFileName(
        this, tr("Select the file containing the start-up command sequence:"), QDir::currentPath()));
}

void SerialCommandPage::onLoadShutdownButtonClicked()
{
    m_shutDown->setText(QFileDialog::getOpenFileName(
        this, tr("Select the file containing the shut-down command sequence:"), QDir::currentPath()));
}

// Both files are optional, so an empty path passes. A path that is given must lead to an existing
// file; isFile also turns down a directory.
bool SerialCommandPage::validatePage()
{
    for (const QLineEdit *e : {m_startUp, m_shutDown}) {
        if (!e->text().isEmpty() && !QFileInfo(e->text()).isFile()) {
            QMessageBox::warning(this, tr("Error"), tr("Command file does not exist.  Please check your file path again."));
            return false;
        }
    }
    return true;
}

// ---- completion -----------------------------------------------------------------------------

SerialCompletePage::SerialCompletePage(QWidget *parent) : ConfigWizardPage(parent)
{
    setTitle(tr("Configuration completed."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(QString()));
}
