// The Backup menu: its switches kept in step with the backup service, a run
// now, restore, the backup settings and the data file management dialog.
#include "ui/mainwindow.h"

#include "caster/server/theserver.h"
#include "services/backupservices.h"
#include "ui/backuprestoreprompt.h"
#include "ui/backupsettings.h"
#include "ui/logfilesdialog.h"

#include <QAction>
#include <QFileDialog>

// ---- backups ------------------------------------------------------------

void MainWindow::syncBackupActions()
{
    // Brings the menu back in line with what the service holds now. backupSettings() calls it
    // after an accepted dialog, since the rate and both switches may have changed there. With no
    // service, or before the menu action exists, nothing is touched.
    BackUpServices *service = m_app->backups();
    if (!service || !m_autoBackupAction)
        return;
    m_autoBackupAction->setText(QStringLiteral("Auto Back-Up, every %1").arg(service->rateText()));
    // A schedule of "Never auto run" is never ticked.
    m_autoBackupAction->setChecked(service->autoRun() && service->rate() > 0);
    // Unlike the automatic run above, this tick does not depend on the rate: it shows the
    // service's own setting as it stands.
    m_sendBackupAction->setChecked(service->sendOffsite());
}

void MainWindow::runBackup()
{
    log(QStringLiteral("<font size =3 color=green><b>One Moment, copying key files for Back-Up...</b></font>"), 2);
    if (m_app->backups())
        m_app->backups()->createBackup();
}

// Copies the menu tick into the service and reports it. The new state is read from the action
// itself, not worked out by inverting the service's setting, so the tick and the service agree
// afterwards even if they differed before.
void MainWindow::toggleAutoBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service)
        return;
    const bool on = m_autoBackupAction->isChecked();
    service->setAutoRun(on);
    if (on)
        log(QStringLiteral("Auto Back-Up process enabled. <br>A Back-Up all key systems settings will be made every %1.")
                .arg(service->rateText()),
            6);
    else
        log(QStringLiteral("Auto Back-Up process <font color=red><b>Disabled</b></font>. <br>Back-Up will no longer be "
                           "made every %1.<br><font color=red><b>CAUTION</b></font>:  Are you sure you wish to do "
                           "this?<br>")
                .arg(service->rateText()),
            6);
}

// Works like toggleAutoBackup(), but for sending the zips away. It changes nothing about whether
// backups are made, just whether they are sent.
void MainWindow::toggleSendBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service)
        return;
    const bool on = m_sendBackupAction->isChecked();
    service->setSendOffsite(on);
    if (on)
        log(QStringLiteral("Sending each Back-Ups zip to FTP, eMail, or secure cloud storage enabled. <br>"), 6);
    else
        log(QStringLiteral("Sending Back-Up zips to FTP, eMail, or secure cloud storage <font color=red><b>Disabled</b>"
                           "</font>. <br>No Back-Up will send offsite. Local copies will be maintained.<br><font "
                           "color=red><b>CAUTION</b></font>:  Are you sure you wish to do this?<br>"),
            6);
}

// Asks for a zip and hands its path to the restore prompt. Nothing starts while the application is
// quitting.
void MainWindow::restoreBackup()
{
    BackUpServices *service = m_app->backups();
    if (!service || m_app->isQuitting())
        return;
    const QString caption = QStringLiteral("Select the Back-Up file to restore");
    const QString filter = QStringLiteral("ZIP Files (*.zip)");
    // When m_restoreChooser is set it stands in for the file dialog and receives the same parent,
    // caption, start folder and filter. Either way an empty path means nothing was picked, and the
    // restore ends below.
    const QString path = m_restoreChooser ? m_restoreChooser(this, caption, service->backupFolder(), filter)
                                          : QFileDialog::getOpenFileName(this, caption, service->backupFolder(), filter);
    if (path.isEmpty()) {
        log(QStringLiteral("Back-Up file not selected, dialog cancelled. "), 4);
        return;
    }
    // The prompt says when the file is missing and asks for the password
    // of a protected copy.
    BackupRestorePrompt::restore(service, path, this);
}

void MainWindow::backupSettings()
{
    if (!m_app->backups() || m_app->isQuitting())
        return;
    // A dialog closed without accepting leaves the menu as it was.
    if (BackupSettings::runFor(m_app->backups(), this) == QDialog::Accepted)
        syncBackupActions();
}

// The dialog lives on the stack and exec() holds this method until it closes, so the path and the
// jobs taken from the server have to stay valid for that long.
void MainWindow::openDataFileManagementDialog()
{
    TheServer *server = m_app->server();
    if (m_app->isQuitting() || !server)
        return;
    LogFilesDialog dialog(m_app->console(), m_verbose, server->dataFilePath(), server->dataFileJobs(), this);
    dialog.exec();
}
