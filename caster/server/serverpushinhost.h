// What a pushed-in source asks of the caster server: the console, base and
// slot numbers, the reservations and the caster table, its stream processor,
// and its place in the PUSH-In list. The PUSH-In list is the slot registry's
// one list of pushed-in sources: a live source is listed through a PUSH-In
// slot of its own.
#pragma once

#include "caster/pushin/pushinhost.h"

#include <QList>
#include <QPointer>

class ProcessStream;
class ProcessStreamPushIn;
class TheServer;

class ServerPushInHost : public PushInHost
{
public:
    explicit ServerPushInHost(TheServer &server) : m_server(server) {}

    QObject *hostObject() override;
    Console *console() const override;
    QString consoleOwnerTag() const override;
    QString consoleMountTag() const override;
    bool isQuitting() const override;
    QString nextBaseNumberText() override;
    bool isCasterSecure(int listenerIndex) const override;
    QString customerDisplayName(const QString &code) const override;
    CasterTableManagement *casterTable() const override;
    PushedInReservations *reservations() const override;
    PushInStream *findProcessStreamByName(const QString &name) const override;
    PushedInBoundData *pushInSourceByName(const QString &name) const override;
    void setReservationMark(const QString &name, bool reserved, int index) override;
    PushInStream *createPushInStream(QObject *owner) override;
    int nextPushInIndex() override;
    void addPushInStream(PushedInBoundData *source) override;
    void removePushInStream(PushedInBoundData *source) override;
    void reassignNearClients(const QString &name) override;
    void setLastStreamUserCount(const QString &name, qint64 count) override;
    QString dataFilePath() const override;
    int dataLogRateCode() const override;
    bool pushInStartsLogging() const override;

    // The live pushed-in sources, in the order of the PUSH-In list.
    QList<PushedInBoundData *> pushInSources() const;
    // The processors made for pushed-in sources, live ones only.
    QList<ProcessStream *> knownStreams() const;

private:
    TheServer &m_server;
    QList<QPointer<ProcessStreamPushIn>> m_processors;
};
