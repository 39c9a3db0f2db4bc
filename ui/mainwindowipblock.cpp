// The IP Ban/Block menu's two list commands: one new block entry through
// the IP entry dialog, and the dialog of the blocked entries.
#include "ui/mainwindow.h"

#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "protection/iplist.h"
#include "ui/ipbanusersdialog.h"
#include "ui/ipentrydialog.h"

void MainWindow::showIPaddIP()
{
    IPlist *list = m_app ? m_app->ipList() : nullptr;
    if (!list || !m_app->server() || ipBanUsersDialog::refusedWhileBansOff(this, list))
        return;
    IpEntryDialog entry(this, list, QStringLiteral("Add an IP to Block"));
    entry.setUp(QStringLiteral("Enter the IP value (or range of values) <br>to be blocked, and the period of time."),
                QStringLiteral("Adding"), true, true, true, true, true);
    if (entry.exec() != QDialog::Accepted)
        return;
    // The note goes as typed: the list escapes what its file cannot hold,
    // and refuses (with a console note) a range that ends below its start.
    if (ipBanUsersDialog::banFromEntry(list, entry))
        list->saveBannedIPdetails();
}

void MainWindow::showIPedit()
{
    IPlist *list = m_app ? m_app->ipList() : nullptr;
    TheServer *server = m_app ? m_app->server() : nullptr;
    if (!list || !server)
        return;
    ipBanUsersDialog dialog(this, list);
    const QByteArray geometry = server->settings().geometry(QStringLiteral("ipEditsGeometry"));
    if (!geometry.isEmpty())
        dialog.restoreGeometry(geometry);
    dialog.exec();
    // The dialog changes the lists as the operator works, so they are saved
    // however it was closed.
    list->saveBannedIPdetails();
    server->settings().setGeometry(QStringLiteral("ipEditsGeometry"), dialog.saveGeometry());
}
