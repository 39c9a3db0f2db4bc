// A pushed-in source as one of the server's stream slots: the registry's
// PUSH-In list is the one list of live pushed-in sources. The slot is a child
// of its source and goes with it.
#pragma once

#include "caster/streamslot.h"

#include <QObject>
#include <QPointer>

class PushedInBoundData;

class PushInSlot : public QObject, public StreamSlot
{
    Q_OBJECT
public:
    explicit PushInSlot(PushedInBoundData *source);

    PushedInBoundData *source() const { return m_source; }

    QObject *slotObject() override { return this; }
    int slotKind() const override;
    MountPt *slotMountPt() override;
    ProcessStreamView *processStream() const override;
    void resetConnectionStats() override;
    void forceParsing() override;
    void runMinuteChecks() override;
    QString agentText() const override;
    bool isDuplicate() const override;
    int currentClients() const override;
    qint64 totalClients() const override;
    bool isLogging() const override;
    quint64 bytesIn() const override;
    quint64 bytesOut() const override;

private:
    QPointer<PushedInBoundData> m_source;
    // The record of a slot whose source is gone.
    MountPt *m_spare = nullptr;
};
