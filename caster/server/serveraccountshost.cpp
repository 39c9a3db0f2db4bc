/*
 * Connects the user accounts code to the running server: calls go through m_server to its
 * listeners, settings, clients, stores and name checks, and most results come back unchanged.
 * Nothing is cached here, so a later call asks the server again. The help viewer, the connection
 * protection and the customer store are tested for null before use, and without them the call does
 * nothing or returns false. The methods that collect lists write through pointers supplied by the
 * caller.
 */
#include "caster/server/serveraccountshost.h"

#include "accounts/customerstore.h"
#include "caster/connection/connectionprotection.h"
#include "caster/server/helppageviewer.h"
#include "caster/server/namechecks.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/upkeep/statusreports.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/datafolder.h"

#include <QDir>
#include <QUrl>

namespace {
// Reading and saving share this key; with a different text, a geometry already saved under it
// would no longer be found.
const QString kGeometryKey = QStringLiteral("userAccountsGeometry");
}

QString ServerAccountsHost::casterName(int i) const
{
    return m_server.listeners().casterName(i);
}

QString ServerAccountsHost::casterHost(int i) const
{
    return m_server.advertisedHost(i);
}

QString ServerAccountsHost::casterAddressText(int i) const
{
    return m_server.casterAddress(i, -1);
}

QString ServerAccountsHost::casterHostPort(int i) const
{
    return m_server.listeners().casterHostPort(i);
}

bool ServerAccountsHost::isCasterSecure(int i) const
{
    return m_server.listeners().isCasterSecure(i);
}

QString ServerAccountsHost::operatorName() const
{
    return m_server.settings().operatorName();
}

QString ServerAccountsHost::operatorEmail() const
{
    return m_server.settings().operatorEmail();
}

QString ServerAccountsHost::operatorPhone() const
{
    return m_server.settings().operatorPhone();
}

void ServerAccountsHost::writeConnectionsLog(const QString &text)
{
    m_server.writeConnectionsLog(text);
}

void ServerAccountsHost::abortClientsOfUser(const QString &userName)
{
    m_server.clients().removeClientsByUser(userName);
}

// The name is escaped because the result is meant for HTML: an ampersand or angle bracket in it
// must show as text.
QString ServerAccountsHost::baseReportLink(const QString &mountName) const
{
    // No report pages are served yet: the name stands alone.
    return mountName.toHtmlEscaped();
}

AccountMailer *ServerAccountsHost::mailer()
{
    return m_server.mailer();
}

CustomerDirectory *ServerAccountsHost::customers()
{
    return m_server.customerDirectory();
}

WebSessions *ServerAccountsHost::sessions()
{
    return m_server.webSessions();
}

int ServerAccountsHost::clientCount() const
{
    return m_server.clients().clientCount(-1);
}

bool ServerAccountsHost::allowFirstDigitBases() const
{
    return m_server.settings().allowFirstDigitBases();
}

QString ServerAccountsHost::reportPagesPath() const
{
    const QString dataPath = m_server.dataFilePath();
    // The server's own data path wins, and the general data folder serves only when that is empty.
    // A data path of /srv/data/ gives /srv/data/VESKpages; the folder is not created here.
    const QString root = dataPath.isEmpty() ? DataFolder::path() : dataPath;
    return QDir::cleanPath(QDir(root).filePath(QStringLiteral("VESKpages")));
}

bool ServerAccountsHost::showPage(const QString &title, const QString &fileName)
{
    HelpPageViewer *viewer = m_server.helpViewer();
    if (!viewer || fileName.isEmpty())
        return false;
    // True means only that the page was handed to the viewer; whether the file exists is not
    // checked here.
    viewer->openPage(title, QUrl::fromLocalFile(fileName));
    return true;
}

bool ServerAccountsHost::editCustomerById(const QString &id)
{
    CustomerStore *customers = m_server.stores().customers();
    return customers && customers->editCustomerById(id);
}

QByteArray ServerAccountsHost::usersDialogGeometry() const
{
    return m_server.settings().geometry(kGeometryKey);
}

void ServerAccountsHost::setUsersDialogGeometry(const QByteArray &geometry)
{
    m_server.settings().setGeometry(kGeometryKey, geometry);
}

void ServerAccountsHost::collectBaseNames(QStringList *names, QStringList *details, bool withPushOut,
                                          bool withReservations, bool withNear) const
{
    // Required by the call but dropped afterwards; names and details still match entry by entry.
    QStringList bases;
    m_server.nameChecks().collectMountPtNames(names, details, &bases, withPushOut, withReservations, withNear);
}

QStringList ServerAccountsHost::knownAgentNames() const
{
    QStringList agents = StatusReports::knownNtripAgents();
    // Case-sensitive order puts capitals first, so "Zeta" comes before "alpha".
    agents.sort(Qt::CaseSensitive);
    return agents;
}

void ServerAccountsHost::knownIpAddresses(QStringList *ips, QStringList *details) const
{
    // Without protection both lists stay as the caller passed them; they are not cleared.
    if (m_server.protection())
        m_server.protection()->knownIpsWithUsers(ips, details);
}

void ServerAccountsHost::knownMacAddresses(QStringList *macs, QStringList *details) const
{
    // The details filled here are the IP addresses of the devices in the kernel's neighbour table.
    m_server.nameChecks().arpDeviceLists(macs, details);
}

void ServerAccountsHost::openKnowledgeBasePage(const QString &path)
{
    m_server.labels().openKnowledgeBasePage(path);
}

CustomerStore *ServerAccountsHost::customerStore() const
{
    // Callers must allow for null, as editCustomerById does.
    return m_server.stores().customers();
}
