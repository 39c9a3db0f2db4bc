// The serial-stream wizard: five pages lead to one new UART slot. Finish
// stores the port's parameters under its name and hands the new serial
// source to the server at once, which lists it and saves the UART slots;
// without an accepted caster entry it logs the abort and creates nothing.
// The wizard neither opens the port nor starts the stream. Run modally.
#pragma once

#include <QWizard>

#include <memory>

class Console;
class SerialCasterPage;
class SerialPortPage;
class SerialPortProvider;
class TheServer;

class SerialConfigWizard : public QWizard
{
    Q_OBJECT
public:
    explicit SerialConfigWizard(QWidget *parent = nullptr);
    ~SerialConfigWizard() override;

    // The ports come from the provider (borrowed); none: the system's list.
    void setUpPages(TheServer *server, Console *console, bool verbose, SerialPortProvider *ports = nullptr);
    SerialPortPage *portPage() const { return m_portPage; }
    SerialCasterPage *casterPage() const { return m_casterPage; }

public slots:
    void onFinishClicked();

private:
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    QString m_logOwner, m_logTag;
    bool m_verbose = false;
    SerialPortPage *m_portPage = nullptr;
    SerialCasterPage *m_casterPage = nullptr;
    std::unique_ptr<SerialPortProvider> m_systemPorts;
};
