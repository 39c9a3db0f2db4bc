#include "services/serverprotection.h"

#include "accounts/useraccountlogin.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serversettings.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/servercounters.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/iprecords.h"
#include "streams/processstream.h"

#include <QMap>

ServerProtection::ServerProtection(TheServer *server, IPlist *list) : m_server(server), m_list(list)
{
}

void ServerProtection::addConnect(const MountPt *peer, const QString &note)
{
    m_list->addConnect(peer, note, false, false);
}

void ServerProtection::addBadDisconnect(const MountPt *peer, const QString &reason, qint64 ageMs)
{
    int index = -1;
    m_list->addDisconnect(peer, QString(), reason, false, true, 0, ageMs, &index);
}

void ServerProtection::removeOldBanned()
{
    m_list->removeOldBanned(false);
}

qint64 ServerProtection::memoryUsed() const
{
    return m_list->memoryUseReport(nullptr, false);
}

void ServerProtection::clearAll()
{
    m_list->clearLists();
}

void ServerProtection::purgeOlderThan(qint64 ageSeconds)
{
    m_list->clearOldEntries(ageSeconds);
}

void ServerProtection::removeDanglingSockets(int ageSeconds)
{
    m_list->removeDanglingEntries(ageSeconds);
}

void ServerProtection::trimRecentDisconnections(int ageSeconds)
{
    m_list->pruneRecentDisconnects(ageSeconds);
}

void ServerProtection::expireQuickEntries()
{
    m_list->checkRecentConnects();
}

int ServerProtection::getTempBanCount() const
{
    return m_list->getTempBanCount();
}

qint64 ServerProtection::bannedAttemptCount() const
{
    return m_list->getBannedAttemptCount();
}

int ServerProtection::uniqueIpCount() const
{
    return m_list->getUniqueIPCount();
}

void ServerProtection::knownIpsWithUsers(QStringList *ips, QStringList *details) const
{
    if (!ips || !details)
        return;
    QMap<QString, QStringList> users; // sorted by address
    for (const IpUsageEntry &e : m_list->usageEntries()) {
        if (e.agent == QLatin1String("PERM_BANNED_IP"))
            continue;
        QStringList &names = users[e.ipText];
        if (!e.userName.isEmpty() && !names.contains(e.userName))
            names.append(e.userName);
    }
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        ips->append(it.key());
        details->append(it.value().isEmpty() ? QStringLiteral("No User Accounts")
                                             : QStringLiteral("User Accounts: %1").arg(it.value().join(QStringLiteral(", "))));
    }
}

bool ServerProtection::isBaseBandwidthLimitOn() const
{
    return m_list->config().enableBanLogic && m_list->config().enableBaseBandwidthLimit;
}

quint64 ServerProtection::baseBandwidthLimitBps() const
{
    return quint64(qMax(0, m_list->config().BaseBandwidthLimitRate));
}

bool ServerProtection::banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
                             int seconds)
{
    return m_list->banIP(ip, QString(), name, kind, reason, kind == QLatin1String("Push-In"), false, false, false,
                         false, seconds);
}

bool ServerProtection::getIPLocation(const QString &ip, QString *city, QString *state, QString *country)
{
    return m_list->getIPLocation(ip, city, state, country);
}

bool ServerProtection::hasIPLocation(const QString &ip) const
{
    return m_list->hasIPLocation(ip);
}

QString ServerProtection::getIPCountryCode(const QString &ip) const
{
    return m_list->getIPCountryCode(ip);
}

bool ServerProtection::isQuitting() const
{
    return m_server->isQuitting();
}

int ServerProtection::countClientsWithIp(const QString &key) const
{
    const IpKey k = ipKeyOf(key);
    if (!k.isValid())
        return 0;
    int n = 0;
    for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
        if (c && ipKeyOf(c->mountPt()->ipAddress()).text == k.text)
            ++n;
    }
    return n;
}

int ServerProtection::removeClientsWithIp(const QString &key, const QString &reason)
{
    const IpKey k = ipKeyOf(key);
    if (!k.isValid())
        return 0;
    if (k.isV4())
        return qMax(0, m_server->clients().removeClientsByIP(k.v4, reason));
    QVector<CasterConnection *> found;
    for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
        if (c && ipKeyOf(c->mountPt()->ipAddress()).text == k.text)
            found << c.data();
    }
    for (CasterConnection *c : found)
        m_server->clients().RemoveClient(c, true);
    return found.size();
}

bool ServerProtection::isShowIpUses() const
{
    return m_server->settings().showIPuses();
}

bool ServerProtection::isNearMountPtName(const QString &name) const
{
    if (name.isEmpty() || !m_server->casterTable())
        return false;
    const MountPt *mp = m_server->casterTable()->registry().findMountPt(name, false);
    return mp && mp->isNear();
}

bool ServerProtection::credentialsPass(const MountPt &peer, bool pushIn) const
{
    if (pushIn) {
        PushedInReservations *r = m_server->reservations();
        if (!r)
            return false;
        const QString name = peer.name();
        return (!r->masterPassword().isEmpty() && peer.password() == r->masterPassword())
            || r->checkPassword(name, peer.password());
    }
    UserAccountStore *store = m_server->stores().userAccounts();
    return store && store->login().checkCredentials(peer.userName(), peer.password());
}

// ---- IpReportHost ----------------------------------------------------------------------

qint64 ServerProtection::connectionCount() const
{
    return m_server->counters().connectionCount();
}

qint64 ServerProtection::relayCount() const
{
    return m_server->counters().relaySlotCounter() + m_server->counters().pushOutSlotCounter();
}

qint64 ServerProtection::pushInCount() const
{
    return m_server->counters().pushInConnectionCount();
}

int ServerProtection::relaySlotCount() const
{
    const StreamSlotRegistry *registry = m_server->slotKeeper().existingSlotRegistry();
    return registry ? registry->count(StreamSlotRegistry::Relay) : 0;
}

int ServerProtection::pushInSlotCount() const
{
    const StreamSlotRegistry *registry = m_server->slotKeeper().existingSlotRegistry();
    return registry ? registry->count(StreamSlotRegistry::PushIn) : 0;
}

qint64 ServerProtection::serverUpTimeMs() const
{
    return m_server->serverUptimeMs();
}

qint64 ServerProtection::casterUpTimeMs() const
{
    return m_server->listeners().casterUpTime(0);
}

bool ServerProtection::useHtmlTableReports() const
{
    return m_server->settings().useHtmlTableReports();
}

QString ServerProtection::casterBaseUrl(bool secure) const
{
    // The address is the first listener's, so the scheme is its own too: an
    // https address on a plain port fails the handshake. (The links of a
    // session's page post to the page's own listener and scheme instead.)
    Q_UNUSED(secure)
    const CasterListeners &l = m_server->listeners();
    return QStringLiteral("%1://%2:%3")
        .arg(l.isCasterSecure(0) ? QStringLiteral("https") : QStringLiteral("http"), l.casterAddress(0, -1))
        .arg(l.casterPort(0, -1));
}

CasterConnection *ServerProtection::liveClient(const QString &ipKey, int port, const QString &mountName) const
{
    const IpKey k = ipKeyOf(ipKey);
    if (!k.isValid())
        return nullptr;
    for (const QPointer<CasterConnection> &c : m_server->clients().list()) {
        if (!c)
            continue;
        const MountPt *mp = c->mountPt();
        if (ipKeyOf(mp->ipAddress()).text == k.text && int(mp->port()) == port
            && (mp->name() == mountName || mp->displayName() == mountName))
            return c.data();
    }
    return nullptr;
}

qint64 ServerProtection::liveNmeaCount(const QString &ipKey, int port, const QString &mountName) const
{
    const CasterConnection *c = liveClient(ipKey, port, mountName);
    return c ? c->nmeaCount() : 0;
}

bool ServerProtection::liveClientPosition(const QString &ipKey, int port, const QString &mountName, double *lat,
                                          double *lon) const
{
    const CasterConnection *c = liveClient(ipKey, port, mountName);
    if (!c || !c->mountPt()->hasPosition(true) || !lat || !lon)
        return false;
    *lat = c->mountPt()->latitude(true);
    *lon = c->mountPt()->longitude(true);
    return true;
}

bool ServerProtection::streamOfMount(const QString &mountName, QString *displayName, bool *hasPosition, double *lat,
                                     double *lon) const
{
    const ProcessStream *stream = mountName.isEmpty() ? nullptr : m_server->findProcessStreamByName(mountName);
    const MountPt *mp = stream ? stream->getMountPt() : nullptr;
    if (!mp)
        return false;
    if (displayName)
        *displayName = mp->displayName();
    const bool located = mp->hasPosition(true);
    if (hasPosition)
        *hasPosition = located;
    if (located && lat && lon) {
        *lat = mp->latitude(true);
        *lon = mp->longitude(true);
    }
    return true;
}

QString ServerProtection::clientListHtml() const
{
    return m_server->clients().clientListText();
}

void ServerProtection::openHelpPage(const QString &path)
{
    if (m_server)
        m_server->labels().openKnowledgeBasePage(path);
}
