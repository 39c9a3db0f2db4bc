/*
 * Moves serial port parameters between stored entries, a form of combo boxes and the value
 * m_current. The constructor fills the fixed lists, then the ports, and leaves no port chosen.
 * Choosing a port runs showPortInfo, which shows its details and has loadStoredSettings set the
 * form from that port's entry. Apply goes the other way: collectSettings reads the form into
 * m_current, which is stored before the dialog is accepted, so currentSettings holds the applied
 * values by then.
 */
#include "ui/serialsettingsdialog.h"
#include "ui_serialsettingsdialog.h"

#include "caster/serial/serialportprovider.h"

#include <QFileInfo>
#include <QIntValidator>
#include <QLineEdit>
#include <QStandardItemModel>

SerialSettingsDialog::SerialSettingsDialog(SerialPortProvider *ports, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::SettingsDialog), m_ports(ports)
{
    m_ui->setupUi(this);
    m_baudValidator = new QIntValidator(0, 4000000, this);
    connect(m_ui->applyButton, &QPushButton::clicked, this, &SerialSettingsDialog::apply);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->serialPortInfoListBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SerialSettingsDialog::showPortInfo);
    connect(m_ui->baudRateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SerialSettingsDialog::checkCustomBaudRatePolicy);
    // The parameter lists must be filled before the ports: the first port added to the empty box
    // becomes current for a moment, and showPortInfo then selects rows in these lists.
    fillParameterLists();
    fillPortList();
    collectSettings();
    loadStoredSettings();
}

SerialSettingsDialog::~SerialSettingsDialog()
{
    delete m_ui;
}

void SerialSettingsDialog::fillParameterLists()
{
    for (int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 76800, 115200, 230400, 460800})
        m_ui->baudRateBox->addItem(QString::number(baud), baud);
    // This row carries no data, and that is how checkCustomBaudRatePolicy and collectSettings
    // recognise the typed-in rate.
    m_ui->baudRateBox->addItem(tr("Custom"));
    for (int bits : {5, 6, 7, 8})
        m_ui->dataBitsBox->addItem(QString::number(bits), bits);
    m_ui->dataBitsBox->setCurrentIndex(3);
    // The number is the item's data, which collectSettings reads, and it does not follow the row
    // order: Mark is row 3 with data 5, Space is row 4 with data 4.
    const QList<QPair<QString, int>> parity = {{"None", 0}, {"Even", 2}, {"Odd", 3}, {"Mark", 5}, {"Space", 4}};
    for (const auto &p : parity)
        m_ui->parityBox->addItem(p.first, p.second);
    m_ui->stopBitsBox->addItem(QStringLiteral("1"), 1);
    m_ui->stopBitsBox->addItem(QStringLiteral("1.5"), 3);
    m_ui->stopBitsBox->addItem(QStringLiteral("2"), 2);
    m_ui->flowControlBox->addItem(QStringLiteral("None"), 0);
    m_ui->flowControlBox->addItem(QStringLiteral("RTS/CTS"), 1);
    m_ui->flowControlBox->addItem(QStringLiteral("XON/XOFF"), 2);
}

void SerialSettingsDialog::fillPortList()
{
    QComboBox *box = m_ui->serialPortInfoListBox;
    box->clear();
    const QList<SerialPortEntry> ports = m_ports ? m_ports->ports() : QList<SerialPortEntry>();
    for (const SerialPortEntry &e : ports) {
        box->addItem(e.name, QStringList{e.name, e.description, e.manufacturer, e.location, e.vendorId, e.productId});
        if (e.busy) {
            if (auto *model = qobject_cast<QStandardItemModel *>(box->model()))
                model->item(box->count() - 1)->setEnabled(false);
        }
    }
    if (box->count() == 0)
        m_ui->descriptionLabel->setText(tr("Description: <b>NO PORTS WERE FOUND</b>"));
    // A combo box makes its first item current by itself, so that choice is taken back here.
    // showPortInfo ignores -1, so the text about no ports stays.
    box->setCurrentIndex(-1);
}

void SerialSettingsDialog::selectPort(const QString &name)
{
    QComboBox *box = m_ui->serialPortInfoListBox;
    int i = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0 && !name.isEmpty() && QFileInfo::exists(name)) {
        // The path serves as both name and location. The empty texts hold the places of the other
        // details, because showPortInfo reads them by position.
        box->addItem(name, QStringList{name, QString(), QString(), name, QString(), QString()});
        i = box->count() - 1;
    }
    if (i < 0)
        return;
    // A port another program holds cannot be chosen.
    if (auto *model = qobject_cast<QStandardItemModel *>(box->model())) {
        // setCurrentIndex would accept a disabled row when called from code, so the row is tested
        // first.
        if (!model->item(i)->isEnabled())
            return;
    }
    box->setCurrentIndex(i);
}

void SerialSettingsDialog::showPortInfo(int index)
{
    if (index < 0)
        return;
    const QStringList d = m_ui->serialPortInfoListBox->itemData(index).toStringList();
    m_ui->descriptionLabel->setText(tr("Description: %1").arg(d.value(1)));
    m_ui->manufacturerLabel->setText(tr("Manufacturer: %1").arg(d.value(2)));
    m_ui->locationLabel->setText(tr("Location: %1").arg(d.value(3)));
    m_ui->vidLabel->setText(tr("Vendor Identifier: %1").arg(d.value(4)));
    m_ui->pidLabel->setText(tr("Product Identifier: %1").arg(d.value(5)));
    loadStoredSettings();
}

void SerialSettingsDialog::checkCustomBaudRatePolicy(int index)
{
    // A row without data is the custom one. Making the box editable gives it a new line edit, so
    // the validator has to be set each time.
    const bool custom = index >= 0 && !m_ui->baudRateBox->itemData(index).isValid();
    m_ui->baudRateBox->setEditable(custom);
    if (custom) {
        m_ui->baudRateBox->clearEditText();
        if (QLineEdit *edit = m_ui->baudRateBox->lineEdit())
            edit->setValidator(m_baudValidator);
    }
}

void SerialSettingsDialog::collectSettings()
{
    SerialPortSettings &s = m_current;
    s.name = m_ui->serialPortInfoListBox->currentText();
    QComboBox *baud = m_ui->baudRateBox;
    // On the custom row the typed text is the rate, and text that is no number gives 0. Other rows
    // give their data.
    if (baud->currentIndex() >= 0 && !baud->itemData(baud->currentIndex()).isValid())
        s.baudRate = baud->currentText().toInt();
    else
        s.baudRate = baud->currentData().toInt();
    s.baudRateText = QString::number(s.baudRate);
    s.dataBits = m_ui->dataBitsBox->currentData().toInt();
    s.dataBitsText = m_ui->dataBitsBox->currentText();
    s.parity = m_ui->parityBox->currentData().toInt();
    s.parityText = m_ui->parityBox->currentText();
    s.stopBits = m_ui->stopBitsBox->currentData().toInt();
    s.stopBitsText = m_ui->stopBitsBox->currentText();
    s.flowControl = m_ui->flowControlBox->currentData().toInt();
    s.flowControlText = m_ui->flowControlBox->currentText();
    s.localEcho = m_ui->localEchoCheckBox->isChecked();
    s.readInterval = m_ui->serialIntervalSpinBox->value();
}

void SerialSettingsDialog::loadStoredSettings()
{
    const QString text = SerialPortSettings::storedEntryText(m_ui->serialPortInfoListBox->currentText());
    if (text.isEmpty()) {
        // These are row numbers, not values: row 0 is 1200 baud and row 3 is 8 data bits.
        m_ui->baudRateBox->setCurrentIndex(0);
        m_ui->dataBitsBox->setCurrentIndex(3);
        m_ui->parityBox->setCurrentIndex(0);
        m_ui->stopBitsBox->setCurrentIndex(0);
        m_ui->flowControlBox->setCurrentIndex(0);
        m_ui->localEchoCheckBox->setChecked(false);
        m_ui->serialIntervalSpinBox->setValue(500);
        return;
    }
    // The fields are baud rate, data bits, parity, stop bits, flow control, local echo and read
    // interval. 19200;8;Even;1;None;True has six, so 500 is added as its interval. An entry with
    // fewer than six leaves the form as it is.
    QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() == 6)
        parts.append(QStringLiteral("500"));
    if (parts.size() < 6)
        return;
    // The order of the boxes must match the first five fields. Each field is looked up by its
    // label, so a stored 2 for the stop bits finds the third row.
    QComboBox *boxes[] = {m_ui->baudRateBox, m_ui->dataBitsBox, m_ui->parityBox, m_ui->stopBitsBox,
                          m_ui->flowControlBox};
    for (int i = 0; i < 5; ++i) {
        const int at = boxes[i]->findText(parts.at(i), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            boxes[i]->setCurrentIndex(at);
    }
    m_ui->localEchoCheckBox->setChecked(parts.at(5) == QLatin1String("True"));
    m_ui->serialIntervalSpinBox->setValue(parts.at(6).toInt());
}

bool SerialSettingsDialog::storeSettings()
{
    // Only the applied port's entry changes; entries of ports not plugged
    // in now keep their parameters.
    return m_current.store();
}

void SerialSettingsDialog::apply()
{
    if (m_ui->serialPortInfoListBox->currentText().isEmpty()) {
        reject();
        return;
    }
    collectSettings();
    storeSettings();
    accept();
}
