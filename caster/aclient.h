// One accepted connection on any listening port of the caster, whatever the
// peer turns out to be: a rover (NTRIP client), a browser, a web command, an
// older device that sends a "VESK#" line, or a pushing server. It takes the
// socket (with TLS on a secure listener), answers banned and sandboxed peers
// at once, collects the request until its header block is complete, and
// answers a GET: the stream of the requested mount point after the login
// check, or the sourcetable in the client's form. It keeps the positions the
// rover reports with GGA sentences and checks them against the account's
// geo fence.
//
// Used on the GUI thread only; other objects hold it through QPointer, the
// user accounts through AccountSession. A request's header block is read
// once into an NtripRequest; the reported positions are kept by
// ClientPositions. What the peer turned out to be is its Role. What the peer
// sends before it has a role is read by ClientIntake; a rover's GET is
// admitted by RoverAdmission, a pushing server by SourceAdmission; the reply
// texts are ClientReplies'. All of them work on the connection's state, which
// is why they are its friends.
#pragma once

#include "accounts/accountsession.h"
#include "accounts/useraccountstore.h"
#include "caster/casterconnection.h"
#include "caster/clientintake.h"
#include "caster/clientpositions.h"
#include "caster/clientreplies.h"
#include "caster/ntriprequest.h"
#include "caster/requestparams.h"
#include "model/mountpt.h"
#include "caster/roveradmission.h"
#include "caster/sourceadmission.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

class AvlSink;
class QFile;
struct LLH;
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

    // What the peer turned out to be. A connection starts undecided and takes
    // one role: a rover receiving a stream, a source pushing one in, or a web
    // command. Closed: it has had its one final reply (a page, a refusal, a
    // table) and what else comes is dropped; the role it had before stays
    // known (closedRole) for the records of its end.
    enum class Role { Undecided, Rover, Source, Web, Closed };
    Role role() const { return m_role; }
    Role closedRole() const { return m_closedRole; }
    // The connection has, or had before it closed, the role.
    bool hadRole(Role role) const { return m_role == role || (m_role == Role::Closed && m_closedRole == role); }

    // The server (may be null where no server runs) becomes the parent.
    explicit aClient(TheServer *server);
    ~aClient() override;

    // Neighbours (borrowed; each may be absent) ---------------------------------
    void setAccounts(UserAccountStore *accounts) { m_accounts = accounts; }
    UserAccountStore *accounts() const { return m_accounts; }
    void setIpGuard(IpGuard *guard) { m_guard = guard; }
    void setAvlSink(AvlSink *avl) { m_avl = avl; }
    void setWebCommands(WebCommandHandler *web) { m_web = web; }
    TheServer *server() const { return m_server; }
    CasterTableManagement *casterTable() const;

    // Numbers the connection (slot label "C007", "C007-3" on listener 2),
    // starts its age and takes the socket of `descriptor` (none below 0). A
    // secure listener (or the flag) marks the connection TLS and NTRIP 2.
    void setup(bool verbose, int clientNumber, qintptr descriptor, int listener, bool secureListener = false) override;

    MountPt &mountPt() override { return *CasterConnection::mountPt(); }
    const MountPt &mountPt() const override { return *CasterConnection::mountPt(); }
    QSslSocket *socket() const { return static_cast<QSslSocket *>(CasterConnection::socket()); }
    // Takes a socket (reparented to the connection).
    void setSocket(QSslSocket *socket) { CasterConnection::setSocket(socket); }
    // Closes the socket, when there is one.
    void closeSocket() override;

    // Age of the connection in milliseconds on the monotonic clock; 0 before setup.
    qint64 getConnectedMsecs() const override;
    QString getConnectedTimeText() const;
    QString getConnectedTimeTextBare() const;
    QString connectedTimeText() const override { return getConnectedTimeText(); }
    // UTC milliseconds since the epoch of the last use-time booking (first:
    // the end of the set-up).
    qint64 connectedAtMsecs() const override { return m_connectedAtMsecs; }
    void setConnectedAtMsecs(qint64 ms) override { m_connectedAtMsecs = ms; }

    qint64 addBytesIn(qint64 count);
    qint64 addBytesOut(qint64 count);
    qint64 getBytesIn() const { return bytesIn(); }
    qint64 getBytesOut() const { return bytesOut(); }
    qint64 bytesIn() const override { return CasterConnection::bytesIn(); }
    qint64 bytesOut() const override { return CasterConnection::bytesOut(); }
    qint64 nmeaCount() const override { return CasterConnection::nmeaCount(); }
    void addNmea(qint64 count = 1) { setNmeaCount(int(CasterConnection::nmeaCount() + count)); }

    void setVerbose(bool on) { m_verbose = on; }
    bool isVerbose() const { return m_verbose; }
    bool isRegisteredUser() const override { return m_registeredUser; }
    void setRegisteredUser(bool on) { m_registeredUser = on; }
    bool isRefused() const { return m_refused; }
    void setRefused(bool on) { m_refused = on; }
    bool isRequestAccepted() const { return m_requestAccepted; }
    bool isIconRequest() const { return m_iconRequest; }
    bool isTlsHelloDropped() const { return m_tlsHelloDropped; }
    bool isWebCommand() const { return hadRole(Role::Web); }

    // The user account store released this connection from its account.
    bool isAccountReleased() const override { return m_accountReleased; }
    void setAccountReleased(bool on) override { m_accountReleased = on; }
    // Releases the connection from the account it is counted at (its
    // counters go to that account); a second call changes nothing.
    void releaseAccount();
    AccountBooking &accountBooking() override { return m_accountBooking; }
    const AccountBooking &accountBooking() const override { return m_accountBooking; }

    // Marks the connection for closing by the server's sweep.
    void setDisconnect(bool on, const QString &reason) override { CasterConnection::setDisconnect(reason, on); }
    bool isDisconnectRequested() const override { return isMarkedForDisconnect(); }

    // Use-time states: 0 none, 1 alert given and mail due, 2 mail handled.
    int useTimeNotice50() const override { return m_useTimeNotice50; }
    int useTimeNotice20() const override { return m_useTimeNotice20; }
    int useTimeExpired() const override { return m_useTimeExpired; }
    int useTimeEndNotice() const override { return m_useTimeEndNotice; }
    void setUseTimeNotice50(int v) override { m_useTimeNotice50 = v; }
    void setUseTimeNotice20(int v) override { m_useTimeNotice20 = v; }
    void setUseTimeExpired(int v) override { m_useTimeExpired = v; }
    void setUseTimeEndNotice(int v) override { m_useTimeEndNotice = v; }

    // Agent --------------------------------------------------------------------
    void setAgent(const QString &agent) { m_agent = agent; }
    // The agent (parsed from the request when not yet known), shortened in
    // the middle to maxLength (200 when below 5).
    QString getAgent(int maxLength);
    QString getAgent(int maxLength) const;
    bool isNtripAgent() const { return m_ntripAgent; }
    QString getVeskAgentHeader();
    bool hasVeskAgent();
    bool lacksAgentHeader();

    QString consoleOwner() const { return m_consoleOwner; }
    QString consoleTag() const { return m_consoleTag; }
    QString requestText() const { return m_requestText; }
    // The request being handled, as parsed when its header block was complete.
    const NtripRequest &request() const { return m_request; }
    QString reportText() const { return m_reportText; }

    // The reply texts written to the peer.
    ClientReplies &replies() { return m_replies; }
    // The parameters of a web command or report request.
    RequestParams &requestParams() { return m_params; }
    QString peerAddressText() const;

    // Small accessors --------------------------------------------------------------
    int listenerIndex() const { return mountPt().instance(); }
    QString getFirstLine() const { return firstLine(); }
    QByteArray getInputBuffer() const { return inputBuffer(); }
    QString listenerLabel(int listener, bool emptyForFirst, bool useName, bool parentheses) const;
    bool isUnclassifiedRequest();

    // Positions ----------------------------------------------------------------------
    void handleGga(const QString &sentence);
    void removeNMEAdupes();
    int rebuildPositions();
    int purgeNmeaHistory() override;
    const QList<NmeaPosition> &positions() const { return m_track.positions(); }
    const QStringList &ggaHistory() const { return m_track.history(); }
    QString getLastGGA() const { return m_track.lastGga(); }
    double getLatitude() const { return m_track.latitude(); }
    double getLongitude() const { return m_track.longitude(); }
    double getHeight() const { return m_track.height(); }
    double getGeoidSeparation() const { return m_track.geoidSeparation(); }
    QString getGgaFixQuality() const { return dashIfEmpty(m_track.fixQuality()); }
    QString getGgaSatCount() const { return dashIfEmpty(m_track.satCount()); }
    QString getGgaHdop() const { return dashIfEmpty(m_track.hdop()); }
    QString ggaSatCount() const override { return getGgaSatCount(); }
    QString ggaFixQualityText() const override;
    QString ggaAgeOfCorrections() const override { return dashIfEmpty(m_track.ageOfCorrections()); }
    int getNmeaCount() const { return m_track.history().size(); }
    bool isKeepingPositions() const { return m_track.isKeeping(); }
    void setKeepPositions(bool on) { m_track.setKeeping(on); }

    // Socket hooks -------------------------------------------------------------------
    // New bytes on the socket go to the intake.
    void readyRead(bool addLineEnd) override { m_intake.readyRead(addLineEnd); }
    // Ends the pushed-in stream this connection carries, if any.
    void closePushInSource() override;

    // Push-in: a server that pushes a stream in is admitted by SourceAdmission;
    // the stream it carries, if any.
    PushedInBoundData *pushInData() const { return m_source.pushInData(); }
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
    void taskResults(char *text);
    void taskResults() { taskResults(nullptr); }

protected:
    // Turns the descriptor into a socket (TLS on a secure listener) and
    // answers banned and sandboxed peers at once.
    void setupSocket(qintptr descriptor);
    void log(const QString &text, int level) const;
    // Writes bytes to the peer (Latin-1 for texts) and counts them.
    qint64 writeToPeer(const QByteArray &bytes);
    // Closes the socket and disconnects it from its host.
    void closeConnection();

private:
    static QString dashIfEmpty(const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; }
    // A final reply went out: the connection takes nothing more.
    void closeExchange();
    bool geoFenceCheck();
    bool isBrowser() const { return !m_ntripAgent; }

    TheServer *m_server = nullptr;
    QPointer<UserAccountStore> m_accounts;
    IpGuard *m_guard = nullptr;
    AvlSink *m_avl = nullptr;
    WebCommandHandler *m_web = nullptr;
    Console *m_console = nullptr;
    QStringList m_mountPtNamesSnapshot;
    bool m_verbose = false;
    qint64 m_startMs = 0;
    bool m_started = false;
    qint64 m_connectedAtMsecs = 0;

    bool m_showClientConnections = false;
    bool m_hasCredentials = false;
    bool m_registeredUser = false;
    bool m_tlsHelloDropped = false;
    bool m_accountLimitReached = false;
    bool m_ipBanned = false;
    bool m_refused = false;
    bool m_accountReleased = false;
    AccountBooking m_accountBooking;
    bool m_requestAccepted = false;
    Role m_role = Role::Undecided;
    Role m_closedRole = Role::Undecided;
    bool m_pushInAttempt = false;
    bool m_noCredentials = false;
    bool m_iconRequest = false;
    bool m_requestedPriorStream = false;
    bool m_tableRequestLine = false;
    bool m_logClientData = false;
    bool m_secureOnly = false;
    bool m_useRev2Reply = false;
    NtripRequest m_request;

    QString m_disconnectReasonNote;
    QString m_consoleOwner;
    QString m_consoleTag = QStringLiteral("NEW-C");
    QString m_requestText;
    QString m_reportText;
    QString m_agent;
    QString m_veskAgent;
    bool m_ntripAgent = false;
    bool m_userAgentSeen = false;
    QString m_baseReportLink;
    RequestParams m_params;

    ClientPositions m_track;

    int m_useTimeNotice50 = 0;
    int m_useTimeNotice20 = 0;
    int m_useTimeExpired = 0;
    int m_useTimeEndNotice = 0;

    // ---- session: later data, end of connection, NEAR choice, status texts ----
public:
    // Frames an older device sends after acceptance: "TXT:", "PNG:" and "DAT:"
    // payloads that end in ":END". PNG pictures are kept per connection up to:
    static constexpr int kMaxPngFiles = 100;
    // Unframed later data is kept up to these sizes before it is thrown away.
    static constexpr int kMaxNmeaBuffer = 4000;
    static constexpr int kMaxFrameBuffer = 150000;

    bool isFramedMode() const { return m_framedMode; }
    int framingMismatchCount() const { return m_framingMismatchCount; }
    int textFrameCount() const { return m_textFrameCount; }
    int frameCount() const { return m_frameCount; }
    int nmeaClutterCount() const { return m_nmeaClutterCount; }
    int nmeaIntervalMs() const { return m_track.intervalMs(); }
    bool isLoggingClientData() const { return m_logClientData; }
    void setLogClientData(bool on) { m_logClientData = on; }
    // The open per-client data log's path; empty when none is open.
    QString dataLogPath() const;
    bool isNearForcedOff() const { return m_nearForcedOff; }
    // The requested mount point is an active NEAR stream.
    bool isNearClient() const;

    // The end of the connection: classification, hand-off, records, logs.
    void disconnected() override;
    // The kernel's address resolution table read for a silent peer's MAC.
    void setArpTablePath(const QString &path) { m_arpTablePath = path; }

    // NEAR base choice from the last reported position; the second form
    // only when the request itself brought a GGA sentence with a position.
    void adjustMountPtWithLastNMEA() override;
    void chooseNearBaseFromRequestGga();
    double computeBaseline() override;
    double computeGgaBaseline();
    double baseline() const override { return m_baselineMetres; }
    double getBaselineMetres() const { return m_baselineMetres; }

    // Status texts. The record form ("# C:...") of the connections log or the
    // HTML block of the reports.
    QString connectionText(bool html, const QString &state, bool qualityPrefix, bool local,
                           const QString &token = QString(), int webParam = 0);
    QString recordLine() const override;
    QString getTooltip(const LLH *ipLocation, double grossBaseline, bool withAddress);
    QString streamUserLine(MountPt *stream, bool details);
    QString ggaTableHtml(bool table, bool repeatColumn);
    QString connectedForText() const;
    QString ggaHistoryHtml() const;
    QString ggaHistoryAt(int index) const;
    QString movedText(int index);
    QString repeatCountText(int index);
    const NmeaPosition *positionAt(int index);
    // The fix-quality cell of the connected-users table: its text and
    // background (invalid: the default background).
    QString fixQualityCellText(QColor *background);

public slots:
    virtual void errorHandler(QAbstractSocket::SocketError error);

private:
    void handleLaterData(const QByteArray &block);
    bool takeLaterGga();
    void laterDataTail(const QByteArray &block, bool tookGga);
    void processFrames(bool endFound);
    void storePngFrame(const QByteArray &picture);
    void writeClientDataLog(const QByteArray &block);
    void writeRecord(const QString &state);
    QString agentRecordText();
    void logAs(const QString &owner, const QString &tag, const QString &text, int level) const;

    bool m_framedMode = false;
    int m_framingMismatchCount = 0;
    int m_textFrameCount = 0;
    int m_frameCount = 0;
    int m_nmeaClutterCount = 0;
    bool m_pngLimitNoted = false;
    QFile *m_dataLogFile = nullptr;
    bool m_nearForcedOff = false;
    bool m_endHandled = false;
    double m_baselineMetres = 0.0;
    QString m_arpTablePath = QStringLiteral("/proc/net/arp");
    // ---- request intake, verbs, refusals and replies ----
public:
    // Writes the caster's error note frame to the peer (nothing for an empty
    // note) and counts the bytes.
    void sendPeerErrorNote(const QString &note, bool pushIn) { m_intake.sendPeerErrorNote(note, pushIn); }

private:
    ClientIntake &intake() { return m_intake; }
    // Declared last: it is built from, and refers to, the connection.
    SourceAdmission m_source{*this};
    RoverAdmission m_rover{*this};
    ClientReplies m_replies{*this};
    ClientIntake m_intake{*this};
    friend class SourceAdmission;
    friend class RoverAdmission;
    friend class ClientReplies;
    friend class ClientIntake;
    // ---- end of the request intake block
};
