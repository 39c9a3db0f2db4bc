// The five pages of the serial-stream wizard: the intro, the port and its
// parameters (remembered per port), the stream name with its caster entry,
// the start-up and shut-down command files, and the closing page.
#pragma once

#include "model/casterentryfields.h"
#include "model/mountpt.h"
#include "ui/casterentrydialog.h"
#include "ui/wizardconfigpage.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class SerialPortProvider;

// Used both as the keys for setPage and as the results of nextId, which link the pages in this
// order.
enum SerialWizardPage { SerialIntroId = 0, SerialPortId, SerialCasterId, SerialCommandId, SerialCompleteId };

class SerialIntroPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit SerialIntroPage(QWidget *parent = nullptr);
    int nextId() const override { return SerialPortId; }
};

// Positions in m_portList match positions in the provider's list, busy ports included, and the
// methods use one to index the other.
class SerialPortPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    // The ports come from the provider (borrowed).
    explicit SerialPortPage(SerialPortProvider *ports, QWidget *parent = nullptr);
    int nextId() const override { return SerialCasterId; }
    void initializePage() override;
    bool validatePage() override;
    // Leaves the widgets unchanged when the stored text has fewer than six parts.
    void loadStoredSettings(const QString &portName);

public slots:
    void onSerialPortComboBoxChanged(int index);

protected:
    void buildPage() override;

private:
    void listPorts();

    // Not owned and may be null, in which case the list stays empty and validatePage blocks Next.
    SerialPortProvider *m_ports;
    QComboBox *m_portList = nullptr, *m_baud = nullptr, *m_dataBits = nullptr, *m_parity = nullptr,
              *m_stopBits = nullptr, *m_flow = nullptr;
    QLabel *m_description = nullptr, *m_manufacturer = nullptr;
    // Never shown; it only carries the port.localEcho field.
    QCheckBox *m_localEcho = nullptr;
    QSpinBox *m_readInterval = nullptr;
};

// Holds the accepted caster entry until the wizard finishes. The getters below are how
// onFinishClicked takes it over.
class SerialCasterPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit SerialCasterPage(QWidget *parent = nullptr);
    int nextId() const override { return SerialCommandId; }
    void initializePage() override;
    bool validatePage() override;
    CasterEntryFields entryFields() const { return m_entry; }
    QString strLine() const { return m_strLine; }
    // The reference points into the page, so it is valid only as long as the page lives.
    const MountPt &mountPt() const { return m_mountPt; }
    // The caster entry dialog the page opened last; null before.
    CasterEntryDialog *lastDialog() const { return m_dialog; }

public slots:
    void onConfigureButtonClicked();

protected:
    void buildPage() override;

private:
    QLineEdit *m_name = nullptr;
    QLabel *m_mount = nullptr, *m_city = nullptr, *m_country = nullptr, *m_format = nullptr, *m_gnss = nullptr,
           *m_messages = nullptr;
    QCheckBox *m_parse = nullptr, *m_logging = nullptr;
    // Empty until a dialog has been accepted, and onFinishClicked aborts on an empty line.
    QString m_strLine;
    MountPt m_mountPt;
    // Starts from the defaults of initializePage and is replaced by the dialog's fields on
    // acceptance.
    CasterEntryFields m_entry;
    // The dialog is a child of the page. QPointer turns null when the dialog is deleted, so
    // testing it is valid at any time.
    QPointer<CasterEntryDialog> m_dialog;
};

class SerialCommandPage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit SerialCommandPage(QWidget *parent = nullptr);
    int nextId() const override { return SerialCompleteId; }
    bool validatePage() override;

public slots:
    void onLoadStartupButtonClicked();
    void onLoadShutdownButtonClicked();

protected:
    void buildPage() override;

private:
    // Empty means that no command file is used.
    QLineEdit *m_startUp = nullptr, *m_shutDown = nullptr;
};

class SerialCompletePage : public ConfigWizardPage
{
    Q_OBJECT
public:
    explicit SerialCompletePage(QWidget *parent = nullptr);
    // -1 marks the last page, where the wizard offers Finish.
    int nextId() const override { return -1; }
};
