// What the stations' own reports ask of the caster, answered by the web
// command interface and the caster's lists: whether a token is a live web
// session, the report links and map buttons the reports carry, the clients
// of a stream with their owners, the address list's locations, the antenna
// descriptions, a push-out's DSRC output and a relay's connection count.
//
// Links lead back to the listener that took the request being answered (see
// ReportLinks::RequestScope); outside a request, to listener 0 in clear. A token
// that reaches a link is one the session table holds; it grants nothing here.
#pragma once

#include "streams/antennatable.h"
#include "streams/stationreporthost.h"

class IPlist;
class Reports;
class TheServer;

class StationReportLinks : public StationReportHost
{
public:
    StationReportLinks(TheServer *server, Reports *reports);

    // The address list (not owned; may be null): locations and countries.
    void setIpList(IPlist *list) { m_ipList = list; }

    // StationReportHost
    bool isValidNonce(const QString &token) const override;
    bool hasReportLinks() const override { return true; }
    QString baseUsersPostForm(const QString &name, const QString &buttonText, const QString &token) const override;
    QString baseUsersGetForm(const QString &name, const QString &buttonText, const QString &token) const override;
    QString baseReportLink(const QString &name, const QString &token, bool local) const override;
    QString userReportLink(const QString &user, const QString &stream, int listener, const QString &ip,
                           const QString &port, const QString &parameter, const QString &token,
                           bool secure) const override;
    QString userPathPostForm(const QString &user, const QString &ip, const QString &port, const QString &stream,
                             const QString &token, const QString &label) const override;
    bool hasMapSetup() const override;
    bool isOsmDefault() const override;
    QString osmMapLink(const MountPt *mountPt, double latitude, double longitude, int zoom, const QString &token,
                       const QString &text) const override;
    bool allowBetterMaps() const override;
    bool webShowStreamStats() const override;
    QStringList userNamesForMountPt(const QString &name) const override;
    QList<QStringList> connectedUserDetails(const QString &name) const override;
    QString ownerOfUser(const QString &user) const override;
    bool knowsIpPosition(const QString &ip) const override;
    QString ipCountryCode(const QString &ip) const override;
    const AntennaTable *antennaTable() const override { return &m_antennas; }
    bool pushOutDsrc(const QString &name, DsrcReportInfo *info) const override;
    int relayConnectionAttempts(const QString &name) const override;

private:
    QString baseUrl() const;

    TheServer *m_server;
    Reports *m_reports;
    IPlist *m_ipList = nullptr;
    AntennaTable m_antennas;
};
