// What the push-in reservation store and the pushed-in sources need of the
// caster server: console tags, base numbers, listener security, the caster
// table, live streams by name, the PUSH-In list and a few settings. The
// caster server implements it; tests supply small implementations of their
// own.
#pragma once

#include <QString>
#include <QtGlobal>

class CasterTableManagement;
class Console;
class PushedInBoundData;
class PushedInReservations;
class PushInStream;
class QObject;

class PushInHost
{
public:
    virtual ~PushInHost() = default;

    // The server as an object, so sources can tell when it is gone.
    virtual QObject *hostObject() = 0;
    virtual Console *console() const = 0;
    virtual QString consoleOwnerTag() const = 0;
    virtual QString consoleMountTag() const = 0;
    // True once the server shuts down (the console then takes no entries).
    virtual bool isQuitting() const = 0;

    // Raises the server's last base number and returns it as nine
    // zero-filled digits.
    virtual QString nextBaseNumberText() = 0;
    // The listener serves TLS.
    virtual bool isCasterSecure(int listenerIndex) const = 0;
    // Display name of a customer account code.
    virtual QString customerDisplayName(const QString &code) const = 0;

    virtual CasterTableManagement *casterTable() const = 0;
    virtual PushedInReservations *reservations() const = 0;
    // The processor of the live stream listed under the name; null when none.
    virtual PushInStream *findProcessStreamByName(const QString &name) const = 0;
    // The connected pushed-in source listed under the display name; null
    // when none.
    virtual PushedInBoundData *pushInSourceByName(const QString &name) const = 0;
    // Marks the connection of the stream listed under the name as reserved
    // under the index, or (false, -1) no longer; nothing when none is listed.
    virtual void setReservationMark(const QString &name, bool reserved, int index) = 0;

    // PUSH-In streams ------------------------------------------------------------
    // A new stream processor of kind PUSH-In, child of owner; null when it
    // cannot be made.
    virtual PushInStream *createPushInStream(QObject *owner) = 0;
    // The running PUSH-In counter, raised after it is read.
    virtual int nextPushInIndex() = 0;
    virtual void addPushInStream(PushedInBoundData *source) = 0;
    virtual void removePushInStream(PushedInBoundData *source) = 0;
    // Moves the NEAR clients that use the stream to another base.
    virtual void reassignNearClients(const QString &name) = 0;
    virtual void setLastStreamUserCount(const QString &name, qint64 count) = 0;
    // The data folder, ending in "/".
    virtual QString dataFilePath() const = 0;
    virtual int dataLogRateCode() const = 0;
    // Setting "startAsLogging" of group "Pushed".
    virtual bool pushInStartsLogging() const = 0;
};
