// What the caster table asks of the server that owns it: the settings that
// shape the tables, the public addresses of the listeners, and the look-ups
// of a stream's processor and of the NEAR mount points. The server owns one
// and hands it to its caster table.
#pragma once

#include "caster/sourcetable/castertablehost.h"

class TheServer;

class ServerTableHost : public CasterTableHost
{
public:
    explicit ServerTableHost(TheServer &server) : m_server(server) {}

    // "VESK" unless changed.
    void setNetworkId(const QString &id) { m_networkId = id; }
    QString networkId() const override { return m_networkId; }

    bool acceptAllNMEA() const override;
    bool truncateCasterTables() const override;
    bool supressNET() const override;
    QString operatorName() const override;
    QString operatorWebPage() const override;
    QString operatorEmail() const override;
    QString operatorPhone() const override;
    QString homeCountry() const override;
    bool useTableFormats() const override;

    QString casterAddress(int index, int mode) const override;
    quint16 casterPort(int index, int mode) const override;
    QString advertisedHost(int index) const override;
    QString advertisedPortText(int index) const override;
    QString casterHostPort(int index) const override;
    // 1 public IP, 2 public DNS name, 0 while the listener advertises no
    // public address; the texts as stored, without a fall-back.
    int listenerPublicMode(int index) const override;
    QString listenerPublicIp(int index) const override;
    QString listenerPublicDns(int index) const override;
    QString listenerPublicPort(int index) const override;
    qint64 casterUpTimeMs(int index) const override;
    qint64 serverRunningMs() const override;

    // The processor of the stream that carries the record's display name,
    // searched in the list of the record's kind (every list for a client
    // record); the first slot of that name decides, also when it has no
    // processor. Null for a PUSH-Out record.
    ProcessStreamView *findProcessStream(const MountPt *mp) const override;
    // By the NEAR record's name, never its alias.
    NearestView *nearStreamByName(const QString &name) const override;
    QList<NearestView *> nearStreams() const override;
    QString mountPtDebugText(const MountPt *mp) const override;
    void checkInactiveNameConflict(const MountPt *mp) override;

private:
    TheServer &m_server;
    QString m_networkId = QStringLiteral("VESK");
};
