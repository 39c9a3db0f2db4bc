// The shell's view of the real caster server.
#pragma once

#include "services/castercontrol.h"

#include <QPointer>

#include <array>

class Clock;
class TheServer;

class TheServerControl : public CasterControl
{
public:
    // The run clock is the server's own (its age); an injected `clock` is
    // handed to the server. Null means the process-wide clock.
    explicit TheServerControl(TheServer *server, Clock *clock = nullptr);

    TheServer *server() const { return m_server; }

    qint64 runClockMs() const override;
    qint64 listenerUptimeMs(int i) const override;
    bool isCasterListening(int i) const override;
    bool startListener(int i, const ListenerSettings &settings, QString *error) override;
    void stopListener(int i) override;

    UsageCounters usage() const override;
    void setLifetimeTotals(quint64 connections, quint64 bytesIn, quint64 bytesOut) override;
    void setStartCount(quint32 count) override;
    void setDataFilePath(const QString &path) override;

    void openConnectionsLog(const QString &extraStartText) override;
    void writeCountsBlock() override;

    void setQuitting(bool quitting) override;
    void closeAllClients() override;
    void writeConnectionRecords(bool withCounts) override;
    void shutDownAllStreams() override;
    bool serialSendsPending() const override;
    bool peersClosing() const override;
    void writeShutdownLog() override;
    void writeConnectionsLog(const QString &text) override;

private:
    QPointer<TheServer> m_server;
    // The server's run clock when each listener last started; -1 never.
    std::array<qint64, 8> m_listenStartMs;
    mutable qint64 m_runClockAtEnd = 0;
};
