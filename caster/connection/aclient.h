// One accepted connection on any listening port of the caster, whatever the
// peer turns out to be: a rover (NTRIP client), a browser, a web command, an
// older device that sends a "VESK#" line, or a pushing server. It takes the
// socket (with TLS on a secure listener), answers banned and sandboxed peers
// at once (a banned TLS peer once its handshake is done), collects the request until its header block is complete, and
// answers a GET: the stream of the requested mount point after the login
// check, or the sourcetable in the client's form.
//
// Used on the GUI thread only; other objects hold it through QPointer, the
// user accounts through AccountSession. A request's header block is read
// once into an NtripRequest. What the peer turned out to be is its Role.
// What the peer sends before it has a role is read by ClientIntake; a
// rover's GET is admitted by RoverAdmission, a pushing server by
// SourceAdmission, a web command answered by WebCommandRequest and the table
// by TableReply; the reply texts are ClientReplies'. The session's later
// parts are classes of their own too: ClientLaterData (what comes after
// acceptance), RoverTracking (the reported positions, the geo fence and the
// NEAR base choice), ClientEnd (the end of the connection) and
// ClientStatusTexts (records and report texts). All of them work on the
// connection's ConnectionState, which the connection owns and hands each of
// them by reference; of the connection itself they use its public interface.
#pragma once

#include "accounts/accountsession.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/connection/clientend.h"
#include "caster/connection/clientintake.h"
#include "caster/connection/clientlaterdata.h"
#include "caster/connection/clientpositions.h"
#include "caster/connection/clientreplies.h"
#include "caster/connection/clientstatustexts.h"
#include "caster/connection/connectionstate.h"
#include "caster/connection/ntriprequest.h"
#include "caster/connection/requestparams.h"
#include "model/mountpt.h"
#include "caster/connection/roveradmission.h"
#include "caster/connection/rovertracking.h"
#include "caster/connection/sourceadmission.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

#include <memory>

class AvlSink;
class CasterTableManagement;
class Console;
class ConnectionAlerts;
class IpGuard;
class PushedInBoundData;
struct PushInMatch;
class QNetworkReply;
class TheServer;
class WebCommandHandler;

class aClient : public CasterConnection, public AccountSession
{
    Q_OBJECT
public:
    // Largest request header block taken from a peer.
    static constexpr int kMaxHeaderBytes = NtripRequest::kMaxHeaderBytes;
    // GGA sentences and positions kept per connection.
    static constexpr int kMaxPositions = ClientPositions::kMaxPositions;

    // What the peer turned out to be (see ConnectionRole).
    using Role = ConnectionRole;
    Role role() const { return m_state.role; }
    Role closedRole() const { return m_state.closedRole; }
    // The connection has, or had before it closed, the role.
    bool hadRole(Role role) const { return m_state.role == role || (m_state.role == Role::Closed && m_state.closedRole == role); }

    // The server (may be null where no server runs) becomes the parent.
    explicit aClient(TheServer *server);
    ~aClient() override;

    // Neighbours (borrowed; each may be absent) ---------------------------------
    void setAccounts(UserAccountStore *accounts) { m_state.accounts = accounts; }
    UserAccountStore *accounts() const { return m_state.accounts; }
    void setIpGuard(IpGuard *guard) { m_state.guard = guard; }
    void setAvlSink(AvlSink *avl) { m_state.avl = avl; }
    void setWebCommands(WebCommandHandler *web) { m_state.web = web; }
    TheServer *server() const { return m_state.server; }
    CasterTableManagement *casterTable() const;

    // Numbers the connection (slot label "C007", "C007-3" on listener 2),
    // starts its age and takes the socket of `descriptor` (none below 0). A
    // secure listener (or the flag) marks the connection TLS and NTRIP 2.
    void setup(bool verbose, int clientNumber, qintptr descriptor, int listener, bool secureListener = false) override;

    MountPt &mountPt() override { return *CasterConnection::mountPt(); }
    const MountPt &mountPt() const override { return *CasterConnection::mountPt(); }
    QTcpSocket *socket() const { return CasterConnection::socket(); }
    // The socket of a TLS listener's connection; null on a plain listener,
    // whose connections keep a plain socket.
    QSslSocket *sslSocket() const { return qobject_cast<QSslSocket *>(CasterConnection::socket()); }
    // Takes a socket (reparented to the connection).
    void setSocket(QTcpSocket *socket) { CasterConnection::setSocket(socket); }
    // Closes the socket, when there is one.
    void closeSocket() override;

    // Age of the connection in milliseconds on the monotonic clock; 0 before setup.
    qint64 getConnectedMsecs() const override;
    QString getConnectedTimeText() const;
    QString getConnectedTimeTextBare() const;
    QString connectedTimeText() const override { return getConnectedTimeText(); }
    // UTC milliseconds since the epoch of the last use-time booking (first:
    // the end of the set-up).
    qint64 connectedAtMsecs() const override { return m_state.connectedAtMsecs; }
    void setConnectedAtMsecs(qint64 ms) override { m_state.connectedAtMsecs = ms; }

    qint64 addBytesIn(qint64 count);
    qint64 addBytesOut(qint64 count);
    qint64 getBytesIn() const { return bytesIn(); }
    qint64 getBytesOut() const { return bytesOut(); }
    qint64 bytesIn() const override { return CasterConnection::bytesIn(); }
    qint64 bytesOut() const override { return CasterConnection::bytesOut(); }
    qint64 nmeaCount() const override { return CasterConnection::nmeaCount(); }
    void addNmea(qint64 count = 1) { setNmeaCount(int(CasterConnection::nmeaCount() + count)); }

    void setVerbose(bool on) { m_state.verbose = on; }
    bool isVerbose() const { return m_state.verbose; }
    bool isRegisteredUser() const override { return m_state.registeredUser; }
    void setRegisteredUser(bool on) { m_state.registeredUser = on; }
    void setRefused(bool on) { m_state.refused = on; }
    bool isIconRequest() const { return m_state.iconRequest; }
    bool isWebCommand() const { return hadRole(Role::Web); }
    bool isWebRequest() const override { return isWebCommand() || presentedToken(); }
    // The connection was answered as a web page or page asset: a command of
    // a valid session, a map file, robots.txt or the icon. Such ends are no
    // quick reconnects, so reading pages never sandboxes an address.
    void markPageServed() { m_state.pageServed = true; }
    bool isPageServed() const { return m_state.pageServed; }
    // The connection carries a valid web session (a login that opened one,
    // a page of one): a served page that the per-minute rule does not count
    // either, and the assets its browser fetches next from the address are
    // the session's.
    void markSessionPage();
    // A page asset (a map file, the icon) was sent: a served page, and not
    // counted per minute when it follows a session page of the address.
    void markAssetServed();
    // The request was turned away only because the caster has just started
    // (the 406 of the first minute): taken back out of the per-minute count,
    // and its end counts toward no rule.
    void markStartupRefused();
    // Counts toward the rule of quick reconnects when it ends: not a served
    // page, not a start-up refusal, and it sent at least one byte (browsers
    // open spare connections that close idle without one).
    // Nor a request for a set-up mount point that is down (clients retry
    // until it is back), nor a sandboxed connection the caster let go.
    bool countsAsQuickReconnect() const
    {
        return !m_state.pageServed && !m_state.startupRefused && !m_state.mountPtDown && !m_state.sandboxOver
            && bytesIn() > 0;
    }
    bool endSandboxIfOver() override;
    bool awaitsSandboxGreeting() const override { return !m_state.sandboxGreeting.isEmpty(); }

    // The user account store released this connection from its account.
    bool isAccountReleased() const override { return m_state.accountReleased; }
    void setAccountReleased(bool on) override { m_state.accountReleased = on; }
    // Releases the connection from the account it is counted at (its
    // counters go to that account); a second call changes nothing.
    void releaseAccount();
    AccountBooking &accountBooking() override { return m_state.accountBooking; }
    const AccountBooking &accountBooking() const override { return m_state.accountBooking; }

    // Marks the connection for closing by the server's sweep.
    void setDisconnect(bool on, const QString &reason) override { CasterConnection::setDisconnect(reason, on); }
    bool isDisconnectRequested() const override { return isMarkedForDisconnect(); }

    // Use-time states: 0 none, 1 alert given and mail due, 2 mail handled.
    int useTimeNotice50() const override { return m_state.useTimeNotice50; }
    int useTimeNotice20() const override { return m_state.useTimeNotice20; }
    int useTimeExpired() const override { return m_state.useTimeExpired; }
    int useTimeEndNotice() const override { return m_state.useTimeEndNotice; }
    void setUseTimeNotice50(int v) override { m_state.useTimeNotice50 = v; }
    void setUseTimeNotice20(int v) override { m_state.useTimeNotice20 = v; }
    void setUseTimeExpired(int v) override { m_state.useTimeExpired = v; }
    void setUseTimeEndNotice(int v) override { m_state.useTimeEndNotice = v; }

    // Agent --------------------------------------------------------------------
    void setAgent(const QString &agent) { m_state.agent = agent; }
    // The agent (parsed from the request when not yet known), shortened in
    // the middle to maxLength (200 when below 5).
    QString getAgent(int maxLength);
    QString getAgent(int maxLength) const;
    bool isNtripAgent() const { return m_state.ntripAgent; }
    QString getVeskAgentHeader();
    bool hasVeskAgent();
    bool lacksAgentHeader();

    QString consoleOwner() const { return m_state.consoleOwner; }
    QString consoleTag() const { return m_state.consoleTag; }
    QString requestText() const { return QString::fromLatin1(m_state.requestText); }
    // The request as kept: a tight copy of its bytes without the white space
    // that trimming its Latin-1 text would take off.
    static QByteArray trimmedRequest(const QByteArray &bytes);
    // The request being handled, as parsed when its header block was complete.
    const NtripRequest &request() const;
    QString reportText() const { return m_state.reportText; }

    // The reply texts written to the peer.
    ClientReplies &replies() { return m_replies; }
    // The parameters of a web command or report request.
    RequestParams &requestParams() { return m_state.params; }
    QString peerAddressText() const;

    // Small accessors --------------------------------------------------------------
    int listenerIndex() const { return mountPt().instance(); }
    QString getFirstLine() const { return firstLine(); }
    QString listenerLabel(int listener, bool emptyForFirst, bool useName, bool parentheses) const;
    bool isUnclassifiedRequest();

    // Positions ----------------------------------------------------------------------
    // What the connection does with the positions its rover reports, and the
    // NEAR base choice that follows from them.
    RoverTracking &tracking() { return m_tracking; }
    int purgeNmeaHistory() override { return m_tracking.purgeNmeaHistory(); }
    QString ggaSatCount() const override { return m_tracking.getGgaSatCount(); }
    QString ggaFixQualityText() const override { return m_tracking.ggaFixQualityText(); }
    QString ggaAgeOfCorrections() const override { return m_tracking.ggaAgeOfCorrections(); }
    void adjustMountPtWithLastNMEA() override { m_tracking.adjustMountPtWithLastNMEA(); }
    double computeBaseline() override { return m_tracking.computeBaseline(); }
    double baseline() const override { return m_tracking.baseline(); }

    // Socket hooks -------------------------------------------------------------------
    // New bytes on the socket go to the intake.
    void readyRead(bool addLineEnd) override { m_intake.readyRead(addLineEnd); }
    // Ends the pushed-in stream this connection carries, if any.
    void closePushInSource() override;

    // Push-in: a server that pushes a stream in is admitted by SourceAdmission;
    // the stream it carries, if any.
    PushedInBoundData *pushInData() const { return m_source ? m_source->pushInData() : nullptr; }
    // The connection carries an established push-in (its role is Source).
    bool isPushInSource() const { return hadRole(Role::Source); }
    void setPushInSource(bool on);

    // AccountSession
    QObject *sessionObject() override { return this; }

public slots:
    void connected();
    void readyRead() { readyRead(false); }
    void onSslErrors(const QList<QSslError> &errors);
    void onSslFinished(QNetworkReply *reply);
    void onStateChanged(QAbstractSocket::SocketState state);
    void taskResults(char *text) { m_tracking.taskResults(text); }
    void taskResults() { taskResults(nullptr); }

    // ---- what the connection's parts use of it ----
    // The console line at the level (nothing without a console).
    void log(const QString &text, int level) const;
    // Writes bytes to the peer (Latin-1 for texts) and counts them.
    qint64 writeToPeer(const QByteArray &bytes);
    // Closes the socket and disconnects it from its host.
    void closeConnection();
    // A final reply went out: the connection takes nothing more.
    void closeExchange();
    // The mount point names the request is matched against.
    const QStringList &mountPtNamesSnapshot();
    // A granted stream needs the names no more.
    void releaseNamesSnapshot();
    bool isBrowser() const { return !m_state.ntripAgent; }
    // The banned-address page for the address's ban (guard and table set).
    QByteArray bannedPage(const QString &ip) const;
    // A banned address's one answer (the page with sendHTMLonBans, else
    // the 403 line) and the close.
    void answerBannedPeer();
    // Takes the parsed request being handled.
    void setRequest(const NtripRequest &request);
    // An accepted rover needs its parsed request no more.
    void dropRequest() { m_state.request.reset(); }

    // The parts, each handling one stage or role of the connection.
    // Reads what the peer sends until the connection has a role.
    ClientIntake &intake() { return m_intake; }
    // A rover's GET.
    RoverAdmission &roverAdmission() { return m_rover; }
    // A pushing server. Made when the peer first asks to push a stream in:
    // rovers, the many, never need it.
    SourceAdmission &source();
    // What the peer sends after its request was accepted: frames of older
    // devices, GGA sentences, the per-client data log.
    ClientLaterData &laterData() { return m_laterData; }
    const ClientLaterData &laterData() const { return m_laterData; }
    // The end of the connection: classification, hand-off, records, logs.
    // Status texts: the record line, the report blocks, tooltips, GGA tables.
    ClientStatusTexts &statusTexts() { return m_texts; }

    void disconnected() override { m_end.disconnected(); }
    QString recordLine() override { return m_texts.recordLine(); }
    // Writes the caster's error note frame to the peer (nothing for an empty
    // note) and counts the bytes.
    void sendPeerErrorNote(const QString &note, bool pushIn) { m_intake.sendPeerErrorNote(note, pushIn); }

public slots:
    virtual void errorHandler(QAbstractSocket::SocketError error) { m_end.errorHandler(error); }

protected:
    // Takes the descriptor: a TLS socket on a secure listener; on a plain
    // one the descriptor waits for the peer's first bytes without a socket,
    // except that banned and sandboxed peers are answered at once.
    void setupSocket(qintptr descriptor);
    // Turns the descriptor into the Qt socket (TLS on a secure listener);
    // false, the descriptor closed, when it cannot.
    bool attachSocket(qintptr descriptor);
    void firstBytesArrived(qintptr descriptor) override;
    // A banned peer on a TLS listener is answered when its request comes
    // after the handshake; one that has not asked within this time is
    // closed without an answer.
    static constexpr int kBannedTlsAnswerMs = 5000;
    void awaitBannedPeerRequest();

private:
    // What the connection and its parts share; built before the parts, each
    // of which is handed it by reference.
    ConnectionState m_state{this};

    ClientLaterData m_laterData{m_state};
    ClientEnd m_end{m_state};
    ClientStatusTexts m_texts{m_state};
    RoverTracking m_tracking{m_state};
    std::unique_ptr<SourceAdmission> m_source;
    RoverAdmission m_rover{m_state};
    ClientReplies m_replies{m_state};
    ClientIntake m_intake{m_state};
};
