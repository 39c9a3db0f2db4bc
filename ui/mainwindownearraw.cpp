// The Nearest, Raw TCP/IP and Serial Streams pages' own controls: adding a
// NEAR stream from its stored settings, the NEAR and raw TCP auto-start and
// verbose switches, adding a raw TCP port, the serial auto-start switch, the
// selected serial slot's caster entry, the pages' log reports and sort lists.
#include "ui/mainwindow.h"
#include "foundation/admissionvalues.h"
#include "ui_mainwindow.h"

#include "caster/network/casterlisteners.h"
#include "caster/sources/nearest.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/serial/serialbasestation.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotloader.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/listsetting.h"
#include "ui/docviewerhost.h"
#include "ui/reportmenus.h"
#include "ui/streamtables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {
// More NEAR pools than this are refused: each one re-scores its whole pool
// for every rover position it gets.
constexpr int kMaxNearStreams = 30;

QVector<StreamSlot *> slotsOf(TheServer *server, StreamSlotRegistry::Kind kind)
{
    StreamSlotRegistry *registry = server ? server->slotKeeper().existingSlotRegistry() : nullptr;
    return registry ? registry->list(kind) : QVector<StreamSlot *>();
}
} // namespace

void MainWindow::connectNearRaw()
{
    // The boxes were set from the settings before this, so loading them
    // ran none of these.
    connect(ui->buttonAddNearest, &QPushButton::pressed, this, &MainWindow::onAddNearestPushed, Qt::UniqueConnection);
    connect(ui->buttonListNearUsers, &QPushButton::pressed, this, &MainWindow::onListNearestUserButtonPressed,
            Qt::UniqueConnection);
    connect(ui->cbNearestAutoStart, &QCheckBox::toggled, this, &MainWindow::onNearestAutoStart, Qt::UniqueConnection);
    connect(ui->cbNearestVerbose, &QCheckBox::toggled, this, &MainWindow::onNearestVerboseToggled,
            Qt::UniqueConnection);
    // On the click, not the press: the modal dialog would leave the button down.
    connect(ui->buttonAdd_TcpIp, &QPushButton::clicked, this, &MainWindow::onButtonAdd_RawTcpIp, Qt::UniqueConnection);
    connect(ui->ckbxAutoStartTcpIp, &QCheckBox::clicked, this, &MainWindow::onRawTcpAutoStartChecked,
            Qt::UniqueConnection);
    connect(ui->serialStreamTableWidget, &QTableWidget::itemSelectionChanged, this,
            &MainWindow::on_serialSlotSelectionChanged, Qt::UniqueConnection);
    connectListings();
}

void MainWindow::runReport(int id)
{
    if (!m_app || !m_app->server() || m_app->isQuitting())
        return;
    connectDocViewer();
    if (m_docViewer)
        m_docViewer->reportMenus()->getReport(id);
}

// ---- Nearest ----------------------------------------------------------------

void MainWindow::openNearConfigurationWizard()
{
    showTabByTitle(QStringLiteral("Nearest"));
    onAddNearestPushed();
}

void MainWindow::onAddNearestPushed()
{
    TheServer *server = m_app->server();
    if (!server || m_app->isQuitting())
        return;
    const int n = slotsOf(server, StreamSlotRegistry::Near).size();
    if (n >= kMaxNearStreams) {
        log(QStringLiteral("<b>NOTE:</b> Max number of active NEAR setups has been reached (30), you must first remove "
                           "an existing one to add another."),
            4);
        return;
    }
    // Keys left under this index are taken over; normally there are none
    // (the group is written whole) and the stream starts from the defaults,
    // switched off.
    AppSettings *s = AppSettings::instance();
    const auto value = [s, n](const char *key, const QVariant &def) {
        return s->getNearest(QStringLiteral("%1/%2").arg(n).arg(QLatin1String(key)), def);
    };
    const QString name = value("name", QStringLiteral("NEARmntPt%1").arg(n)).toString();
    int baseNumber = value("baseNum", 0).toInt();
    const bool active = switchValue(value("active", false)).value_or(false);
    const int poolType = value("poolType", 0).toInt();
    const bool hidden = switchValue(value("hidden", false)).value_or(false);
    const bool useRegion = switchValue(value("useRegion", false)).value_or(false);
    const double latitude = value("regionPtLat", 0.0).toDouble();
    const double longitude = value("regionPtLon", 0.0).toDouble();
    const double radius = value("regionPtRadius", 100000.0).toDouble();
    const double maxBaseLine = value("maxBaseLine", 60000.0).toDouble();
    const double hysteresis = value("hystersis", 2000.0).toDouble();
    const int contentTypes = value("contentTypes", 81).toInt();
    const bool useParse = switchValue(value("useParse", true)).value_or(true);
    const double maxSpan = value("maxSpan", 999000.0).toDouble();
    const QString regionStr = value("regionStr", QString()).toString();
    const bool sendEcef = switchValue(value("sendECEFmsg", true)).value_or(true);
    if (baseNumber == 0)
        baseNumber = server->counters().nextBaseNumber();

    auto *pool = new Nearest(this);
    pool->setUp(server->isVerbose(), m_app->console(), server->counters().nextSlotIndex(MountPtType::Near), baseNumber,
                server, poolType, name, hysteresis);
    pool->setRegionStr(regionStr);
    pool->setSendECEFmsg(sendEcef);
    pool->setUseParse(useParse);
    pool->setMaxSpan(maxSpan);
    pool->setContentTypes(contentTypes);
    pool->setMinGPS(value("minGPS", 6).toInt());
    pool->setMinGLO(value("minGLO", 3).toInt());
    pool->setMinGAL(value("minGAL", 3).toInt());
    pool->setMinCompass(value("minCompass", 3).toInt());
    pool->setUseStationList(switchValue(value("useStationList", false)).value_or(false));
    pool->setStationList(listSettingText(value("stationList", QString())));
    pool->mountPt().setHidden(hidden);
    pool->applySettings(active, useRegion, latitude, longitude, radius, maxBaseLine, hysteresis);
    // The server owns it from here on and saves every NEAR stream.
    if (!server->slotLoader().addNearStream(pool))
        delete pool;
}

void MainWindow::onListNearestUserButtonPressed()
{
    runReport(100);
}

void MainWindow::onNearestAutoStart(bool on)
{
    AppSettings::instance()->setNearest(QStringLiteral("autoStart"), on);
    if (!on)
        return;
    for (StreamSlot *slot : slotsOf(m_app->server(), StreamSlotRegistry::Near)) {
        if (auto *pool = slot ? qobject_cast<Nearest *>(slot->slotObject()) : nullptr)
            pool->setActive(true);
    }
}

void MainWindow::onNearestVerboseToggled(bool on)
{
    AppSettings::instance()->setNearest(QStringLiteral("verboseRpts"), on);
    for (StreamSlot *slot : slotsOf(m_app->server(), StreamSlotRegistry::Near)) {
        if (auto *pool = slot ? qobject_cast<Nearest *>(slot->slotObject()) : nullptr)
            pool->setVerboseRpts(on);
    }
    log(on ? QStringLiteral("The console will now show the details of the <b>NEAR</b> stream pool computations.")
           : QStringLiteral("The console will NOT show details of the <b>NEAR</b> stream pool computations."),
        4);
}

// ---- Raw TCP/IP ---------------------------------------------------------------

void MainWindow::onButtonAdd_RawTcpIp()
{
    // The dialog proposes caster 1's local address and the first free port
    // from 3000, and makes the slot when it is accepted.
    openNewRawTcpSlot();
}

void MainWindow::onRawTcpAutoStartChecked(bool on)
{
    AppSettings::instance()->setRawTcp(QStringLiteral("autoStart"), on);
    TheServer *server = m_app->server();
    if (!on || !server)
        return;
    // A slot that never listened has no address of its own; it then takes
    // caster 1's local one, as at start-up, so an unauthenticated source
    // port is never opened on every address by this switch.
    const QString casterAddress = server->listeners().listenerEntry(0).localIP;
    for (StreamSlot *slot : slotsOf(server, StreamSlotRegistry::RawTcp)) {
        auto *raw = slot ? qobject_cast<RawTcpServer *>(slot->slotObject()) : nullptr;
        if (!raw || raw->isListening())
            continue;
        const MountPt *mp = raw->slotMountPt();
        const QString address = mp->ipAddress().isEmpty() ? casterAddress : mp->ipAddress();
        // A port that does not open is reported by the slot; the next one is tried.
        raw->startServer(address, mp->port());
    }
}

void MainWindow::on_btListRawCasterLogEntries_clicked()
{
    runReport(34);
}

void MainWindow::on_cbSortRawTCPSlots_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    if (!server || index <= 0)
        return;
    server->slotGroups().sortRawTCPSlots(index);
    ui->cbSortRawTCPSlots->setCurrentIndex(0);
}

// ---- Serial -----------------------------------------------------------------------

void MainWindow::on_ckbxAutoStart_UART_clicked()
{
    const bool on = ui->ckbxAutoStart_UART->isChecked();
    // Kept with the program's preferences, saved with the Misc settings.
    m_app->preferences().autoStartSerial = on;
    log(on ? QStringLiteral("Serial UART streams will <b>now be automatically restarted</b> on application start.")
           : QStringLiteral("Serial UART streams will now <b><u>not</u> be automatically restarted</b> on application "
                            "start."),
        6);
}

void MainWindow::on_serialSlotSelectionChanged()
{
    TheServer *server = m_app->server();
    const QVector<StreamSlot *> serial = slotsOf(server, StreamSlotRegistry::Serial);
    SerialStreamTable *table = ui->serialStreamTableWidget;
    int c = table->currentColumn();
    if (serial.isEmpty() || c < 0 || c >= serial.size()) {
        ui->lb_MountPSummary->setText(QStringLiteral("No Caster entry is set up."));
        return;
    }
    // The column's key row names its slot; the columns may be sorted apart
    // from the list.
    if (QTableWidgetItem *key = table->item(table->keyRow(), c)) {
        c = table->slotIndexByKey(key->text());
        if (c < 0)
            return;
    }
    auto *station = c < serial.size() && serial.at(c) ? qobject_cast<serialBaseStation *>(serial.at(c)->slotObject())
                                                       : nullptr;
    if (!station)
        return;
    if (station->casterEntryFields().mountPt.trimmed().isEmpty())
        ui->lb_MountPSummary->setText(QStringLiteral("Caster entry is not set up."));
    else
        ui->lb_MountPSummary->setText(station->getSummaryHtml());
}

void MainWindow::on_btListSerialCasterLogEntries_clicked()
{
    runReport(33);
}

void MainWindow::on_cbSortSerialSlots_currentIndexChanged(int index)
{
    TheServer *server = m_app->server();
    if (!server || index <= 0)
        return;
    server->slotGroups().sortSerialSlots(index);
    ui->cbSortSerialSlots->setCurrentIndex(0);
}
