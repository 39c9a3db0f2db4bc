// The source object of one pushed-in NTRIP server: it owns the stream's mount
// point record (turned into a PUSH-In end) and its stream processor, enrols
// the stream in the caster table, hands every chunk the server sends to the
// processor unchanged, and tears the stream down when the server goes, a
// newer server replaces it or the operator ends it.
//
// The inbound connection creates it as its child and keeps the socket; the
// server lists it (by guarded pointer) in its PUSH-In list. The teardown
// steps (disconnectStream, finishDisconnect, the destructor) may come in any
// order and more than once; a repeat does nothing. The socket is aborted or
// closed, never deleted here.
//
// It is also what the stream processor sees of its source and connection
// (PushInSourceView): the processor finds it as its parent, and every call
// is safe once the connection is gone.
#pragma once

#include "caster/pushin/pushinconnection.h"
#include "model/mountpt.h"
#include "streams/pushinsourceview.h"

#include <QObject>
#include <QPointer>

class Console;
class PushInConnection;
class PushInHost;
class PushInStream;

class PushedInBoundData : public QObject, public PushInSourceView
{
    Q_OBJECT
public:
    PushedInBoundData(PushInConnection *client, PushInHost *host);
    ~PushedInBoundData() override;

    // PushInSourceView: the connection that carries the stream.
    bool hasConnection() const override { return client() != nullptr; }
    bool isReserved() const override;
    bool isMarkedForDisconnect() const override;
    QString agent() const override { return getAgent(); }
    QString peerAddress() const override;
    int listenerIndex() const override;
    void setDisconnect(const QString &reason) override;
    void setBadConnection(bool on) override;
    void setSourceRefused(bool on) override;
    void sendPeerError(const QString &text) override;
    void sendNote(const QString &html) override;

    // Creates and sets up the processor and enrols the stream; false with
    // getStatusText() explaining why (nothing is left enrolled or listed).
    bool establish(bool verbose, Console *console);
    // One chunk from the server, passed on byte for byte.
    bool processData(const QByteArray &bytes);
    // Ends the stream: aborts the socket, marks it stale, re-homes NEAR
    // clients, keeps the subscriber count, then finishDisconnect. The text
    // says what was removed when the stream was listed.
    bool disconnectStream(QString *text);
    // Removes the caster table entry, closes the socket, resets the processor
    // and marks the connection for the server's sweep.
    bool finishDisconnect();
    // Copies the running stream's ZIDE settings into its reservation.
    bool saveToReservation();
    bool hasReservation() const override;
    // Marks the carrying connection as reserved under the index, or no longer.
    void setReservationMark(bool reserved, int index)
    {
        if (m_clientObject)
            m_client->setReservationMark(reserved, index);
    }
    bool reservationAltName(QString *altName) const;
    void resetConnectionStats();
    void rebind(MountPt *mountPt);

    // Forwarders to the processor; nothing, 0 or false once it is gone.
    qint64 getLoggedBytes() const;
    bool addLoggedBytes(qint64 *total) const;
    qint64 getBytesIn() const;
    // Every byte the connection handed in after its reply: unlike the
    // stream's count, it is not cleared when the stream stops.
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 getBytesOut() const;
    int getCurrentClients() const;
    qint64 getTotalSubscribers() const;
    bool isLogging() const;
    bool isParsing() const;
    void setLogging(bool on);
    void setParsing(bool on);
    void setShowInRtcmViewer(bool on);
    void setNavFilterOn(bool on);
    void setDataFilePath(const QString &path);
    void storeDataPath(const QString &path);
    void setVerbose(bool on);

    PushInStream *getProcessStream() const;
    MountPt *mountPt() { return &m_mountPt; }
    // The stream as it was admitted and named: who pushed it (address and
    // port), its names and slot label. The stream's own record is cleared
    // when the stream stops, before its removal is reported, so the removal
    // is told from this one; empty until the stream is established.
    const MountPt *admittedMountPt() const { return &m_admitted; }
    QString getSlotLabel() const { return m_ownerTag; }
    QString getArrowName() const { return m_mountTag; }
    // Plain text holding the requested name as sent: escape it for HTML.
    QString getStatusText() const { return m_statusText; }
    bool isReplySent() const { return m_replySent; }
    void setReplySent(bool on) { m_replySent = on; }
    bool isDataReceived() const { return m_dataReceived; }
    void setDataReceived(bool on) { m_dataReceived = on; }
    bool isReplaced() const { return m_replaced; }
    void setReplaced(bool on) { m_replaced = on; }
    // The stream is the copy this caster's own DSRC PUSH-Out sends back into
    // it: it holds no name (the master password keeps none for it, no
    // reservation waits for it), and the first owner's base of the name
    // replaces it. Set before establish.
    bool isOwnDsrcCopy() const { return m_ownDsrcCopy; }
    void setOwnDsrcCopy(bool on) { m_ownDsrcCopy = on; }
    int getParseOverrideCount() const { return m_parseOverrideCount; }
    void setParseOverrideCount(int n) { m_parseOverrideCount = n; }
    QString getAgent() const;

private:
    PushInConnection *client() const;
    PushInHost *host() const;
    void log(int level, const QString &text);
    void stopStream();

    MountPt m_mountPt;
    MountPt m_admitted;
    QString m_statusText;
    bool m_verbose = false;
    QPointer<Console> m_console;
    QString m_ownerTag;
    QString m_mountTag;
    PushInConnection *m_client = nullptr;
    QPointer<QObject> m_clientObject;
    PushInHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    PushInStream *m_stream = nullptr;
    QPointer<QObject> m_streamObject;
    int m_parseOverrideCount = 0;
    bool m_dataReceived = false;
    qint64 m_bytesReceived = 0;
    bool m_replySent = false;
    bool m_replaced = false;
    bool m_ownDsrcCopy = false;
    bool m_disconnected = false;
    bool m_finished = false;
};
