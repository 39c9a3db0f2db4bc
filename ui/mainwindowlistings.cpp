// The "MountPts", "List MountPts" and "Status Report" buttons of the stream
// pages, which write the slot summary of every stream to the console, and
// the Caster and Clients page's switches of what the console shows about
// NTRIP client connections.
#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "web/reports.h"

#include <QCheckBox>
#include <QPushButton>

void MainWindow::connectListings()
{
    connect(ui->buttonTcpIpListMp, &QPushButton::pressed, this, &MainWindow::onTcpIpListMountPointClicked,
            Qt::UniqueConnection);
    connect(ui->buttonNearestListMp, &QPushButton::pressed, this, &MainWindow::onNearestListMountPointClicked,
            Qt::UniqueConnection);
    // After the by-name connections: a click runs those first, then these.
    connect(ui->chkBx_LooseNMEAchecking, &QCheckBox::clicked, this, &MainWindow::onAllowLooseNMEAChecked,
            Qt::UniqueConnection);
    connect(ui->chkBx_ShowClientConnections, &QCheckBox::clicked, this, &MainWindow::onShowClientConnectionChecked,
            Qt::UniqueConnection);
    connect(ui->chkBx_ShowClientData, &QCheckBox::clicked, this, &MainWindow::onShowClientDataChecked,
            Qt::UniqueConnection);
    connect(ui->chkBx_ShowTables, &QCheckBox::clicked, this, &MainWindow::onShowTablesClicked, Qt::UniqueConnection);
}

// ---- mount point listings ----------------------------------------------------

void MainWindow::listMountPoints(int listener)
{
    // No output text and no frame: the summary becomes one console entry.
    // The listener only picks a page's footer links, so every button shows
    // the same.
    if (m_app->isQuitting() || !m_app->server() || !m_app->webReports())
        return;
    m_app->webReports()->slotSummaryPage(listener, nullptr, false, false);
}

void MainWindow::on_btListMountPoints_CasterAll_clicked()
{
    listMountPoints(0);
}

void MainWindow::on_btListMountPoints_Caster1_clicked()
{
    listMountPoints(0);
}

void MainWindow::on_btListMountPoints_Caster2_clicked()
{
    listMountPoints(1);
}

void MainWindow::on_btListMountPoints_Caster3_clicked()
{
    listMountPoints(2);
}

void MainWindow::on_btListMountPoints_Caster4_clicked()
{
    listMountPoints(3);
}

void MainWindow::on_btListRelaySlots_clicked()
{
    listMountPoints(0);
}

void MainWindow::on_btListRelaySlots2_clicked()
{
    listMountPoints(1);
}

void MainWindow::on_btListOutputSlots_clicked()
{
    listMountPoints(0);
}

void MainWindow::onTcpIpListMountPointClicked()
{
    listMountPoints(0);
}

void MainWindow::onNearestListMountPointClicked()
{
    listMountPoints(0);
}

// ---- client log switches ------------------------------------------------------
// Each by-name slot sets the server and writes the click's one entry; the
// second slot sets the server again and stores what is kept over a restart.

void MainWindow::on_chkBx_LooseNMEAchecking_clicked(bool checked)
{
    if (TheServer *server = m_app->server())
        server->settings().setAllowLooseNMEA_GGA(checked);
    log(checked ? QStringLiteral("The rules to detect NMEA-183 $GGA in the incoming <b>NTRIP Clients</b> streams will "
                                 "relaxed.")
                : QStringLiteral("Detecting NMEA-183 $GGA in the incoming <b>NTRIP Clients</b> streams requires that it "
                                 "be correctly formed."),
        6);
}

void MainWindow::on_chkBx_ShowClientConnections_clicked(bool checked)
{
    if (TheServer *server = m_app->server())
        server->settings().setShowClientConnectionDetails(checked);
    log(checked ? QStringLiteral("Connection details for incoming <b>NTRIP Clients</b> streams will be shown in the log.")
                : QStringLiteral("Connection details for incoming <b>NTRIP Clients</b> streams will <b>NOT</b> be shown "
                                 "in the log."),
        6);
}

void MainWindow::on_chkBx_ShowClientData_clicked(bool checked)
{
    if (TheServer *server = m_app->server())
        server->settings().setShowClientData(checked);
    log(checked ? QStringLiteral("Raw data for incoming <b>NTRIP Clients</b> streams will be shown in the log as text.")
                : QStringLiteral("Raw data for incoming <b>NTRIP Clients</b> streams will <b>NOT</b> be shown in the log "
                                 "as text."),
        6);
}

void MainWindow::on_chkBx_ShowTables_clicked(bool checked)
{
    if (TheServer *server = m_app->server())
        server->settings().setShowCasterTableRequests(checked);
    log(checked ? QStringLiteral("Connections requesting only a Caster Table will be shown in the log.")
                : QStringLiteral("Connections requesting only a Caster Table will <b>NOT</b> be shown in the log."),
        6);
}

void MainWindow::on_chkBx_ShowClientCommands_clicked(bool checked)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    server->settings().setShowClientApiDetails(checked);
    AppSettings::instance()->setMisc(QStringLiteral("showClientApiDetails"), checked);
    log(checked ? QStringLiteral("The details of any Web API Commands will be shown in the console.")
                : QStringLiteral("The details of any Web API Commands will <b>NOT</b> be shown in the console."),
        4);
}

void MainWindow::onAllowLooseNMEAChecked(bool checked)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    server->settings().setAllowLooseNMEA_GGA(checked);
    AppSettings::instance()->setMisc(QStringLiteral("allowLooseNMEA_GGA"), checked);
}

void MainWindow::onShowClientConnectionChecked(bool checked)
{
    TheServer *server = m_app->server();
    if (!server)
        return;
    server->settings().setShowClientConnectionDetails(checked);
    AppSettings::instance()->setMisc(QStringLiteral("showClientConnectionDetails"), checked);
}

void MainWindow::onShowClientDataChecked(bool checked)
{
    // Not stored: raw client data shows only until the next start.
    if (TheServer *server = m_app->server())
        server->settings().setShowClientData(checked);
}

void MainWindow::onShowTablesClicked(bool checked)
{
    if (TheServer *server = m_app->server())
        server->settings().setShowCasterTableRequests(checked);
}
