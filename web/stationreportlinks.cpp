#include "web/stationreportlinks.h"

#include "accounts/customerstore.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/clientregistry.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/sources/relaybasestation.h"
#include "caster/server/serverstores.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "streams/processstream.h"
#include "web/mappieces.h"
#include "web/mapsettings.h"
#include "web/reports.h"

#include <QUrl>

StationReportLinks::StationReportLinks(TheServer *server, Reports *reports)
    : m_server(server), m_reports(reports)
{
}

QString StationReportLinks::baseUrl() const
{
    return m_reports->links().casterBaseUrl(false, 0, -1);
}

bool StationReportLinks::isValidNonce(const QString &token) const
{
    return !token.isEmpty() && m_reports->sessions().isValidNonce(token);
}

QString StationReportLinks::baseUsersPostForm(const QString &name, const QString &buttonText, const QString &token) const
{
    return m_reports->links().createBaseUsersPostForm(name, buttonText, true, token, false, 0, -1);
}

QString StationReportLinks::baseUsersGetForm(const QString &name, const QString &buttonText, const QString &token) const
{
    // Posted like every form that carries a session: a GET with a token is
    // refused.
    return ReportLinks::createPostForm(baseUrl() + QStringLiteral("/VESK::BASEandUSERMAP"), buttonText, buttonText,
                                      ReportLinks::hiddenInput(QStringLiteral("baseName"), name)
                                          + ReportLinks::hiddenInput(QStringLiteral("tk"), token),
                                      true, true, 4);
}

QString StationReportLinks::baseReportLink(const QString &name, const QString &token, bool local) const
{
    return m_reports->links().createBaseRptLink(name, local, QString(), token, false, false, 0);
}

QString StationReportLinks::userReportLink(const QString &user, const QString &stream, int listener, const QString &ip,
                                           const QString &port, const QString &parameter, const QString &token,
                                           bool secure) const
{
    // The request's own listener and scheme (the request scope), not the stream's.
    return m_reports->links().createUserRptLink(user, stream, listener, QString(), ip, port.toInt(), parameter, token,
                                                secure);
}

QString StationReportLinks::userPathPostForm(const QString &user, const QString &ip, const QString &port,
                                             const QString &stream, const QString &token, const QString &label) const
{
    return ReportLinks::createPostForm(baseUrl() + QStringLiteral("/VESK::USERMAP"), label, label,
                                       ReportLinks::hiddenInput(QStringLiteral("userName"), user)
                                           + ReportLinks::hiddenInput(QStringLiteral("ip"), ip)
                                           + ReportLinks::hiddenInput(QStringLiteral("port"), QString::number(port.toInt()))
                                           + ReportLinks::hiddenInput(QStringLiteral("baseName"), stream)
                                           + ReportLinks::hiddenInput(QStringLiteral("tk"), token),
                                       true, false, 4);
}

bool StationReportLinks::hasMapSetup() const
{
    return m_server && m_server->mapSetupDialog();
}

bool StationReportLinks::isOsmDefault() const
{
    return hasMapSetup() && m_server->mapSetupDialog()->isOsmDefault();
}

QString StationReportLinks::osmMapLink(const MountPt *mountPt, double latitude, double longitude, int zoom,
                                       const QString &token, const QString &text) const
{
    return MapPieces::clientLinkToPlotMapOSM(m_server, m_reports->links(), mountPt, latitude, longitude, zoom, token, text);
}

bool StationReportLinks::allowBetterMaps() const
{
    return m_server && m_server->webSettings().allowBetterMaps();
}

bool StationReportLinks::webShowStreamStats() const
{
    return m_server && m_server->webSettings().webShowStreamStats();
}

QStringList StationReportLinks::userNamesForMountPt(const QString &name) const
{
    // Plain names: the report escapes them.
    QStringList names;
    if (!m_server)
        return names;
    for (CasterConnection *c : m_server->clients().clientsForMountPt(name))
        if (c && !c->isPushInSource() && c->mountPt()->displayName(false) == name)
            names << c->mountPt()->userOrLabel();
    return names;
}

QList<QStringList> StationReportLinks::connectedUserDetails(const QString &name) const
{
    QList<QStringList> rows;
    if (!m_server)
        return rows;
    QStringList users, ips, ports, durations, counts, fixes, ages, sats, baselines;
    const int n = m_server->clients().connectedUserDetails(name, &users, &ips, &ports, &durations, &counts, &fixes,
                                                           &ages, &sats, &baselines);
    for (int i = 0; i < n; ++i)
        rows << QStringList {users.at(i),     unpadIpText(ips.at(i)), ports.at(i), durations.at(i), counts.at(i),
                             fixes.at(i),     ages.at(i),             sats.at(i),  baselines.value(i)};
    return rows;
}

QString StationReportLinks::ownerOfUser(const QString &user) const
{
    UserAccountStore *accounts = m_server ? m_server->accountStore() : nullptr;
    CustomerStore *customers = m_server ? m_server->stores().customers() : nullptr;
    if (!accounts || !customers)
        return QStringLiteral("No Owner assigned");
    return customers->getOwnerName(accounts->getOwnerOfUser(user));
}

bool StationReportLinks::knowsIpPosition(const QString &ip) const
{
    LLH where;
    return m_ipList && m_ipList->getIPPosition(padIpText(ip), &where);
}

QString StationReportLinks::ipCountryCode(const QString &ip) const
{
    return m_ipList ? m_ipList->getIPCountryCode(padIpText(ip)) : QString();
}

bool StationReportLinks::pushOutDsrc(const QString &name, DsrcReportInfo *info) const
{
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    StreamSlot *slot = registry ? registry->byName(StreamSlotRegistry::PushOut, name) : nullptr;
    auto *out = slot ? qobject_cast<PushedOutBoundData *>(slot->slotObject()) : nullptr;
    if (!out || !info)
        return false;
    info->udpActive = out->isUdpActive();
    info->udpSendEnabled = out->isDsrcType();
    info->messagesPerRsu = out->firstTargetDatagrams();
    info->bytesPerRsu = quint64(qMax<qint64>(0, out->firstTargetBytesSent()));
    info->destinations = out->getUdpList();
    ProcessStream *source = m_server->findProcessStreamByName(out->getSourceMountPt());
    info->sourceIsRtcm2 = source && source->isRtcm2();
    info->rtcm2Stripped = out->isStrippingRtcm2();
    info->crLfAdded = out->isAddingLfCr();
    return true;
}

int StationReportLinks::relayConnectionAttempts(const QString &name) const
{
    StreamSlotRegistry *registry = m_server ? m_server->slotKeeper().slotRegistry() : nullptr;
    StreamSlot *slot = registry ? registry->relayByStreamName(name) : nullptr;
    auto *relay = slot ? qobject_cast<relayBaseStation *>(slot->slotObject()) : nullptr;
    return relay ? relay->getConnectionAttempts() : 0;
}
