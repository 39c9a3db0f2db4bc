// What the station and stream reports ask of the rest of the caster: web
// session tokens and report links of the web command interface, the map
// set-up, the client lists of a stream, the antenna table and a few server
// options. The processor asks for it through StreamServer::reportHost;
// nothing in the program implements it yet (the server answers null, as the
// web report pages that would build these reports do not exist), so a report
// built without it leaves out the rows that need it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AntennaTable;
class MountPt;

// A push-out connection's UDP (DSRC) output, as the report shows it.
struct DsrcReportInfo
{
    bool udpActive = false;
    bool udpSendEnabled = false;
    qint64 messagesPerRsu = 0;
    quint64 bytesPerRsu = 0;
    bool sourceIsRtcm2 = false;
    bool rtcm2Stripped = false;
    bool crLfAdded = false;
    QString destinations;
};

class StationReportHost
{
public:
    virtual ~StationReportHost() = default;

    // Session tokens: true only for a live session token of the caller.
    virtual bool isValidNonce(const QString &token) const = 0;

    // Report links and forms; false when there is no link builder.
    virtual bool hasReportLinks() const = 0;
    virtual QString baseUsersPostForm(const QString &name, const QString &buttonText, const QString &token) const = 0;
    virtual QString baseUsersGetForm(const QString &name, const QString &buttonText, const QString &token) const = 0;
    // The base station report link; local: to the caster's local address.
    virtual QString baseReportLink(const QString &name, const QString &token, bool local) const = 0;
    virtual QString userReportLink(const QString &user, const QString &stream, int listener, const QString &ip,
                                   const QString &port, const QString &parameter, const QString &token,
                                   bool secure) const = 0;
    virtual QString userPathPostForm(const QString &user, const QString &ip, const QString &port,
                                     const QString &stream, const QString &token, const QString &label) const = 0;

    // Map set-up; false when there is none.
    virtual bool hasMapSetup() const = 0;
    virtual bool isOsmDefault() const = 0;
    virtual QString osmMapLink(const MountPt *mountPt, double latitude, double longitude, int zoom,
                               const QString &token, const QString &text) const = 0;
    virtual bool allowBetterMaps() const = 0;
    virtual bool webShowStreamStats() const = 0;

    // Clients of a stream (pushing servers excluded).
    virtual QStringList userNamesForMountPt(const QString &name) const = 0;
    // Nine columns a client: user or slot label, IP, port, connected time,
    // NMEA count, fix quality, correction age, satellite count, baseline.
    virtual QList<QStringList> connectedUserDetails(const QString &name) const = 0;
    // The owner of a user account: "None" when unknown or unassigned, empty
    // when the account's customer is not found.
    virtual QString ownerOfUser(const QString &user) const = 0;
    virtual bool knowsIpPosition(const QString &ip) const = 0;
    // The country code the address list holds for an address; empty when none.
    virtual QString ipCountryCode(const QString &ip) const = 0;

    virtual const AntennaTable *antennaTable() const = 0;
    // The UDP output of the push-out of that name; false when there is none.
    virtual bool pushOutDsrc(const QString &name, DsrcReportInfo *info) const = 0;
    // Connection attempts of the relay since its last success.
    virtual int relayConnectionAttempts(const QString &name) const = 0;
};
