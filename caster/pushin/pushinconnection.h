// What a pushed-in source needs of the inbound connection that created it
// (its parent): the connection's mount point record, its socket and its
// disconnect and push-in marks. The inbound connection implements it; tests
// supply small implementations of their own.
#pragma once

#include <QString>

class MountPt;
class QAbstractSocket;
class QObject;

class PushInConnection
{
public:
    virtual ~PushInConnection() = default;

    // The connection as an object: the parent of its pushed-in source.
    virtual QObject *connectionObject() = 0;
    // The connection's own record: peer address (padded) and port, the
    // requested name, credentials, alias, account and base number.
    virtual MountPt *connectionMountPt() = 0;
    // May be null once the socket is gone.
    virtual QAbstractSocket *connectionSocket() = 0;
    // Marks the connection for the server's sweep of dead connections.
    virtual void setDisconnect(bool on, const QString &reason) = 0;
    // Set while the connection carries an established push-in; its read
    // handling passes data on only then.
    virtual void setPushInSource(bool on) = 0;
    virtual bool isPushInSource() const = 0;
    // The server's "parse pushed-in streams" switch, as copied at connect.
    virtual bool isParsePushIn() const = 0;
    // User-Agent or Source-Agent of the peer.
    virtual QString getAgent() const = 0;
    // The push-in request matched a reservation.
    virtual bool isReserved() const = 0;
    // Counts the connection as admitted by the reservation at index (or, with
    // false and -1, no longer as reserved): a reservation made for a live
    // stream, or removed while its stream stays up.
    virtual void setReservationMark(bool reserved, int index) = 0;
    // The connection has been marked for the sweep (setDisconnect).
    virtual bool isMarkedForDisconnect() const = 0;
    // Classes the connection as bad, as a refused handshake is.
    virtual void setBadConnection(bool on) = 0;
    // Marks the pushing source as refused, as the accept path does for a
    // source it turns away.
    virtual void setSourceRefused(bool on) = 0;
    // An in-band note to the pushing peer, framed as the caster's error note.
    virtual void sendPeerNote(const QString &text) = 0;
};
