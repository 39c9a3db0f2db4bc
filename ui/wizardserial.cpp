/*
 * Builds the serial wizard's five pages and, once it is accepted, turns their answers into a new
 * serial base station. setUpPages must run before the wizard is shown, as it hands the pages the
 * server, console and port provider. The pages give back their input partly as wizard fields and
 * partly as the caster page's own line, entry and mount point. onFinishClicked reads both,
 * registers the station with the server, initialises it and saves the serial slots.
 */
#include "ui/wizardserial.h"

#include "caster/serial/serialbasestation.h"
#include "caster/serial/serialportsettings.h"
#include "caster/serial/systemserialports.h"
#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "ui/casterentrydialog.h"
#include "ui/wizardserialpages.h"

SerialConfigWizard::SerialConfigWizard(QWidget *parent) : QWizard(parent)
{
    setWizardStyle(QWizard::ModernStyle);
    setWindowTitle(QStringLiteral("Serial Stream Configuration"));
    connect(this, &QDialog::accepted, this, &SerialConfigWizard::onFinishClicked);
}

// Defined here because the header only forward declares SerialPortProvider, and the unique_ptr
// holding it needs the complete type to delete it.
SerialConfigWizard::~SerialConfigWizard() = default;

void SerialConfigWizard::setUpPages(TheServer *server, Console *console, bool verbose, SerialPortProvider *ports)
{
    m_server = server;
    m_console = console;
    m_verbose = verbose;
    m_logOwner = m_logTag = QStringLiteral("GUI");
    if (!ports) {
        // The port page borrows this pointer. As a member it is destroyed before the pages, which
        // go with the base class, so a page's destructor must not use it.
        m_systemPorts.reset(new SystemSerialPorts);
        ports = m_systemPorts.get();
    }
    auto *intro = new SerialIntroPage;
    intro->setContext(server, console, verbose);
    m_portPage = new SerialPortPage(ports);
    m_portPage->setContext(server, console, verbose);
    m_casterPage = new SerialCasterPage;
    m_casterPage->setContext(server, console, verbose);
    auto *commands = new SerialCommandPage;
    commands->setContext(server, console, verbose);
    auto *complete = new SerialCompletePage;
    complete->setContext(server, console, verbose);
    setPage(SerialIntroId, intro);
    setPage(SerialPortId, m_portPage);
    setPage(SerialCasterId, m_casterPage);
    setPage(SerialCommandId, commands);
    setPage(SerialCompleteId, complete);
    // Opens at its usual size; the pages' own layouts set the least it
    // needs, so no caption is cut in a larger font, and it may grow.
    resize(640, 480);
    setStartId(SerialIntroId);
}

void SerialConfigWizard::onFinishClicked()
{
    // The parameters come from the page's fields: the port need not be
    // listed any more (nor be a port the library lists, as a pseudo-terminal).
    SerialPortSettings s;
    s.name = field(QStringLiteral("port.name")).toString();
    s.baudRate = field(QStringLiteral("port.baudRate")).toString().toInt();
    s.dataBits = field(QStringLiteral("port.dataBit")).toString().toInt();
    const int parity = field(QStringLiteral("port.parity")).toInt();
    // The value 1 is skipped, as in QSerialPort::Parity: None stays 0, while Even goes from index
    // 1 to 2, Odd from 2 to 3, Space to 4 and Mark to 5.
    s.parity = parity == 0 ? 0 : parity + 1;
    // Indexes 0, 1, 2 become 1, 2, 3, so the entry "1.5" is kept as 3.
    s.stopBits = field(QStringLiteral("port.stopBit")).toInt() + 1;
    s.flowControl = field(QStringLiteral("port.flowControl")).toInt();
    s.localEcho = field(QStringLiteral("port.localEcho")).toBool();
    s.readInterval = field(QStringLiteral("port.readInterval")).toInt();
    s.deriveTexts();
    // A null server also covers a wizard whose setUpPages was not called, where m_casterPage is
    // still null.
    if (s.name.isEmpty() || !m_server)
        return;
    auto *source = new serialBaseStation;
    source->setPortSettings(s);
    // Stored before the caster entry is checked, so the port's parameters are remembered even when
    // the setup aborts below.
    source->portSettings().store();

    const QString line = m_casterPage->strLine();
    if (line.isEmpty()) {
        if (m_console)
            m_console->addEntry(m_logOwner, m_logTag,
                                QStringLiteral("<b>Abort</b> Serial setup for #%1 %2, Caster table details not completed.")
                                    .arg(source->slotMountPt()->slotLabel(), source->slotMountPt()->name()),
                                false, 2, 0);
        // The server has not been given the station yet, so it is still this method's to delete.
        delete source;
        return;
    }
    const MountPt &configured = m_casterPage->mountPt();
    source->setCasterEntryFields(m_casterPage->entryFields());
    // The server hands out the slot's number and base number, once; the
    // source then takes its console labels from them.
    m_server->slotKeeper().addSerialStation(source);
    MountPt *mp = source->slotMountPt();
    source->Init(m_console, m_verbose, m_server, m_server->rtcmViewer(), m_server->pushInHost().dataLogRateCode(),
                 m_server->dataFilePath(), mp->slotIndex(), mp->baseNumber(), QStringLiteral("CA000000"));
    mp->setStrLine(line, true);
    mp->setName(configured.name());
    mp->setAlias(configured.name());
    mp->setHidden(configured.isHidden());
    source->setParsingOn(field(QStringLiteral("caster.parse")).toBool());
    source->setLogging(field(QStringLiteral("caster.logging")).toBool());
    source->setSetUpFilePath(field(QStringLiteral("serial.startUpPath")).toString());
    source->setTearDownFilePath(field(QStringLiteral("serial.shutDownPath")).toString());
    // Saving comes last, when the name, alias, hidden flag, options and command files are set.
    m_server->slotGroups().saveSerialCasterSettings();
}
