// The admission of an NTRIP server that pushes a stream in: the NTRIP 1
// "SOURCE" and NTRIP 2 "POST" requests, the check against the reservations
// or the master password, the new push-in stream, and the hand-over of every
// later byte to that stream (through the chunk decoder when the POST was
// chunked). The connection owns one and forwards to it; the socket, the role
// and the console stay with the connection. The push-in stream it creates
// reaches the connection through it (PushInConnection), so the stream sees
// only what a source needs of its connection.
#pragma once

#include "caster/pushin/pushinconnection.h"
#include "foundation/chunkeddecoder.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class aClient;
struct ConnectionState;
class PushedInBoundData;
struct PushInMatch;

class SourceAdmission : public PushInConnection
{
public:
    explicit SourceAdmission(ConnectionState &state);

    // The request line named SOURCE or POST and its header block is
    // complete: the attempt is reported and admitted or refused.
    void handleSourceVerb();
    void handlePostVerb();

    // An NTRIP 1 "SOURCE" or NTRIP 2 "POST" request of a server that pushes a
    // stream in; true when the push-in was accepted. The report text collects
    // what the console and alerts are told (credentials masked).
    bool handleSourceRequest(const QByteArray &request, QString *report);
    bool handlePostRequest(const QByteArray &request, QString *report);
    bool acceptPushIn(QString *report);
    // Hands bytes of an accepted push-in to its stream (through the chunk
    // decoder for a chunked POST).
    void feedPushIn(const QByteArray &bytes);

    PushedInBoundData *pushInData() const;
    bool isChunkedPushIn() const { return m_chunkedPushIn; }
    // Admitted by a reservation (not by the master password).
    bool isReserved() const override { return m_byReservation; }
    void setReservationMark(bool reserved, int index) override;
    // The highest data-outage count of the streams this push-in replaced.
    int dataOutageBase() const { return m_dataOutageBase; }

    // PushInConnection: the connection as its push-in stream sees it.
    QObject *connectionObject() override;
    MountPt *connectionMountPt() override;
    QAbstractSocket *connectionSocket() override;
    void setDisconnect(bool on, const QString &reason) override;
    void setPushInSource(bool on) override;
    bool isPushInSource() const override;
    bool isParsePushIn() const override;
    QString getAgent() const override;
    bool isMarkedForDisconnect() const override;
    void setBadConnection(bool on) override;
    void setSourceRefused(bool on) override;
    void sendPeerNote(const QString &text) override;

private:
    // The console line of a server that starts pushing (when connections are
    // shown); kind names its NTRIP revision as the two verbs word it.
    void noteServerConnecting(const QString &kind);
    // Admits or refuses a SOURCE or POST whose header block is complete.
    void takePushRequest(const QByteArray &buffer, bool ntrip2);
    void countServerRequest(bool ntrip2);
    // The caster-table entry a pushing server sent as an "STR:" or
    // "Ntrip-STR:" header, as a whole line; empty when none is usable.
    QString strHeaderEntry(const QByteArray &request) const;
    // A push that is this caster's own PUSH-Out come back. The local port
    // of a PUSH-Out's socket says so at once: refused under every name
    // before any stream or protection rule sees it. The mark of an attempt
    // that waits for its reply is a value sent to a peer, so it alone
    // refuses nothing: m_ownPushOut keeps the attempt, and the push is
    // refused as that PUSH-Out only once its credentials are right for the
    // name (a wrong password is a wrong password, whoever sent the mark). A
    // DSRC PUSH-Out's push that carries the live mark of its attempt is not
    // refused: m_ownDsrc names it, and it goes on to the name and password
    // checks.
    bool refusesOwnPushOut(const QString &name, const QString &where, QString *report);
    // The 406 for a push that is this caster's own PUSH-Out (null: known by
    // its socket's port alone); the PUSH-Out is told.
    void refuseOwnPushOut(QObject *pushOut, const QString &name, const QString &where, QString *report);
    // The DSRC PUSH-Out's push under a name somebody owns: refused (406).
    bool refusesOwnedNameForDsrc(const QString &name, const QString &where, QString *report);
    bool refusesPushInEarly(const QString &name, const QString &slot, const QString &where,
                            const QByteArray &notAcceptable, QString *report);
    void releaseOtherOwnersRovers(const PushInMatch &match);
    void refuseHeldName(const QString &name, const QString &slot, const QString &where, QString *report,
                        const QString &why);
    void refuseUnmatched(const PushInMatch &match, const QString &name, const QString &slot, const QString &where,
                         QString *report);
    bool startPushIn(const PushInMatch &match, const QString &name, const QByteArray &notAcceptable);
    void refusePushIn(const QByteArray &reply, const QString &reason, QString *report, const QString &note);
    bool matchPushInReservation(PushInMatch *match);
    void endPushIn(const QString &reason);
    void refusalHints(const PushInMatch &match, QString *report);

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    QByteArray m_pushRequest;
    ChunkedDecoder m_chunkDecoder;
    QPointer<QObject> m_pushInData;
    bool m_chunkedPushIn = false;
    bool m_pushIllFormed = false;
    bool m_byReservation = false;
    // The match found the name held by another owner's live stream.
    bool m_heldByOther = false;
    // The push is this caster's own DSRC PUSH-Out come back: its label, else empty.
    QString m_ownDsrc;
    // The waiting PUSH-Out attempt whose mark the push carries (not DSRC).
    QPointer<QObject> m_ownPushOut;
    // Its credentials were right for the name: it is that PUSH-Out.
    bool m_ownPushOutProved = false;
    int m_dataOutageBase = 0;
};
