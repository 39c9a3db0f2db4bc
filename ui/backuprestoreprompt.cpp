/*
 * Leads the operator from choosing a ZIP file to starting its restore. chooseAndRestore gets the
 * path and passes it to restore, which checks the file, asks for a password if the name calls for
 * one, and leaves the work to the backup service.
 */
#include "ui/backuprestoreprompt.h"

#include "caster/server/theserver.h"
#include "foundation/console.h"
#include "services/backupservices.h"
#include "ui/userdatadialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace {
// Silent when the service has no server or the server no console; the service itself must not be
// null.
void log(BackUpServices *service, const QString &text, int level)
{
    Console *console = service->server() ? service->server()->console() : nullptr;
    if (console)
        console->addEntry(QStringLiteral("Bkup"), QStringLiteral("Bkup"), text, false, level, 0);
}
} // namespace

QString BackupRestorePrompt::askPassword(QWidget *parent, const QString &path)
{
    UserDataDialog dialog(parent);
    QRegularExpression letters(QStringLiteral("[A-Za-z0-9]+"));
    UserDataSetup setup;
    setup.title = QStringLiteral("Back-Up Password");
    setup.prompt = QStringLiteral("<nobr>Enter the password to use for the file:</nobr>");
    setup.subText = path.toHtmlEscaped();
    setup.maxLength = 32;
    setup.placeholder = QStringLiteral("password");
    setup.validatorExpression = &letters;
    dialog.setUp(setup);
    if (auto *entry = dialog.findChild<QLineEdit *>(QStringLiteral("textEntry"))) {
        entry->clear();
        entry->setEchoMode(QLineEdit::Password);
    }
    return dialog.exec() == QDialog::Accepted ? dialog.text() : QString();
}

bool BackupRestorePrompt::restore(BackUpServices *service, const QString &path, QWidget *parent)
{
    // Checked before the password question, so nobody types a password for a file that is gone.
    if (!QFileInfo::exists(path)) {
        log(service, QStringLiteral("Selected Back-Up file not found. "), 4);
        return false;
    }
    log(service, QStringLiteral("<font color=green><b>Restore Back-Up Process Started...</b></font>"), 4);
    // The ending of the name alone marks a protected copy, and case matters: "nightlyP.zip" asks
    // for a password, "nightlyp.zip" does not.
    const QString password = path.endsWith(QLatin1String("P.zip")) ? askPassword(parent, path) : QString();
    return service->restoreBackup(path, password);
}

bool BackupRestorePrompt::chooseAndRestore(BackUpServices *service, QWidget *parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Select the Back-Up file to restore"),
                                                      service->backupFolder(), QStringLiteral("ZIP Files (*.zip)"));
    // Qt returns an empty path when the file dialog is cancelled.
    if (path.isEmpty()) {
        log(service, QStringLiteral("Back-Up file not selected, dialog cancelled. "), 4);
        return false;
    }
    return restore(service, path, parent);
}
