// The port and its parameters for a serial stream: the port list (from a
// port provider; busy ports are listed but cannot be chosen), baud rate from
// the list or typed in, data bits, parity, stop bits, flow control, local
// echo and the read interval. The parameters are remembered per port in the
// "UART" group and filled in whenever a port is chosen. Apply stores the
// chosen port's entry and accepts; with no port chosen it rejects.
#pragma once

#include "caster/serial/serialportsettings.h"

#include <QDialog>

class QIntValidator;
class SerialPortProvider;

namespace Ui {
class SettingsDialog;
}

class SerialSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SerialSettingsDialog(SerialPortProvider *ports, QWidget *parent = nullptr);
    ~SerialSettingsDialog() override;

    // Makes the port current; a name the list lacks that exists as a device
    // (a by-id link, a pseudo-terminal) is added first.
    void selectPort(const QString &name);
    SerialPortSettings currentSettings() const { return m_current; }

private slots:
    void showPortInfo(int index);
    void apply();
    void checkCustomBaudRatePolicy(int index);

private:
    void fillParameterLists();
    void fillPortList();
    void collectSettings();
    void loadStoredSettings();
    bool storeSettings();

    Ui::SettingsDialog *m_ui;
    SerialPortProvider *m_ports;
    SerialPortSettings m_current;
    QIntValidator *m_baudValidator;
};
