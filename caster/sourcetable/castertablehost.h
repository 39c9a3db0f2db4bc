// What the caster table asks of the caster server that owns it: settings that
// shape the tables, the addresses of the eight listeners, and the look-up of a
// stream's processor and of NEAR mount points. The server implements it; tests
// supply small implementations of their own.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class MountPt;
class NearestView;
class ProcessStreamView;

class CasterTableHost
{
public:
    virtual ~CasterTableHost() = default;

    // Settings ----------------------------------------------------------------
    // Every entry is listed with nmea "1" (every client is asked for NMEA).
    virtual bool acceptAllNMEA() const = 0;
    // Every STR line is listed in its cut form (first 18 fields, misc empty).
    virtual bool truncateCasterTables() const = 0;
    // The tables carry no NET line.
    virtual bool supressNET() const = 0;
    // "VESK" unless changed.
    virtual QString networkId() const = 0;
    virtual QString operatorName() const = 0;
    virtual QString operatorWebPage() const = 0;
    virtual QString operatorEmail() const = 0;
    virtual QString operatorPhone() const = 0;
    // Three-letter code given to new PUSH-In caster entries.
    virtual QString homeCountry() const = 0;
    // Reports use an HTML table layout.
    virtual bool useTableFormats() const = 0;

    // Listeners (index 0 to 7) ------------------------------------------------
    // Mode 1 public IP, 2 public DNS name, other the local address; -1 takes the
    // listener's own mode when it advertises a public address.
    virtual QString casterAddress(int index, int mode) const = 0;
    virtual quint16 casterPort(int index, int mode) const = 0;
    virtual QString advertisedHost(int index) const = 0;
    virtual QString advertisedPortText(int index) const = 0;
    // Advertised host, ":" and port.
    virtual QString casterHostPort(int index) const = 0;
    // 1 public IP, 2 public DNS name, other none; values as stored.
    virtual int listenerPublicMode(int index) const = 0;
    virtual QString listenerPublicIp(int index) const = 0;
    virtual QString listenerPublicDns(int index) const = 0;
    virtual QString listenerPublicPort(int index) const = 0;
    // Milliseconds the listener has been listening; 0 when it is not.
    virtual qint64 casterUpTimeMs(int index) const = 0;
    // Milliseconds since the server started.
    virtual qint64 serverRunningMs() const = 0;

    // Streams -----------------------------------------------------------------
    // The processor of the stream whose mount point name equals the record's; null when none.
    virtual ProcessStreamView *findProcessStream(const MountPt *mp) const = 0;
    // The NEAR mount point whose mount point name equals the name; null when none.
    virtual NearestView *nearStreamByName(const QString &name) const = 0;
    // All NEAR mount points, in order.
    virtual QList<NearestView *> nearStreams() const = 0;
    // One-line HTML description of a record for trace entries; empty for null.
    virtual QString mountPtDebugText(const MountPt *mp) const = 0;
    // Warns on the console when an inactive slot of another kind uses the same name.
    virtual void checkInactiveNameConflict(const MountPt *mp) = 0;
};
