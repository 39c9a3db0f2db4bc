// What one inbound connection knows of itself and its peer, shared by the
// connection and the parts that handle its roles (the intake of the request,
// the rover and source admissions, the later data, the tracking, the status
// texts and the end). The connection owns the one instance and hands it by
// reference to each part when it builds them; nothing outside the connection
// reaches it, so a field's writers are found among those parts.
//
// The small fields stand together (no padding between larger ones): one
// connection is kept for each rover, and at thousands of rovers its size
// counts.
#pragma once

#include "accounts/accountsession.h"
#include "caster/connection/ntriprequest.h"
#include "caster/connection/requestparams.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class AvlSink;
class aClient;
class Console;
class IpGuard;
class TheServer;
class UserAccountStore;
class WebCommandHandler;

// What the peer turned out to be. A connection starts undecided and takes
// one role: a rover receiving a stream, a source pushing one in, or a web
// command. Closed: it has had its one final reply (a page, a refusal, a
// table) and what else comes is dropped; the role it had before stays
// known (closedRole) for the records of its end.
enum class ConnectionRole { Undecided, Rover, Source, Web, Closed };

struct ConnectionState
{
    explicit ConnectionState(aClient *connection) : connection(connection) {}

    // The connection that owns this state; its parts reach it through here.
    aClient *const connection;
    // Neighbours (borrowed; each may be absent).
    TheServer *server = nullptr;
    QPointer<UserAccountStore> accounts;
    IpGuard *guard = nullptr;
    AvlSink *avl = nullptr;
    WebCommandHandler *web = nullptr;
    Console *console = nullptr;

    ConnectionRole role = ConnectionRole::Undecided;
    ConnectionRole closedRole = ConnectionRole::Undecided;
    // Use-time states: 0 none, 1 alert given and mail due, 2 mail handled.
    int useTimeNotice50 = 0;
    int useTimeNotice20 = 0;
    int useTimeExpired = 0;
    int useTimeEndNotice = 0;
    bool namesSnapshotTaken = false;
    bool verbose = false;
    bool started = false;
    bool showClientConnections = false;
    bool hasCredentials = false;
    bool registeredUser = false;
    bool tlsHelloDropped = false;
    bool accountLimitReached = false;
    // Good credentials turned away by a rule of their account: how the end
    // line names it ("refused by its account's base list"); empty otherwise.
    QString loginRefusedBy;
    bool ipBanned = false;
    bool refused = false;
    bool accountReleased = false;
    bool requestAccepted = false;
    bool pushInAttempt = false;
    // Set once the connection was admitted as a pushed-in source; kept when
    // its stream stops, so that its end records still name it a base.
    bool admittedPushIn = false;
    bool noCredentials = false;
    bool iconRequest = false;
    bool requestedPriorStream = false;
    bool tableRequestLine = false;
    bool logClientData = false;
    bool secureOnly = false;
    bool useRev2Reply = false;
    bool pageServed = false;
    bool countedPerMinute = false; // counted by the per-minute rule, not taken back
    // Answered 406 because the caster has just started: the peer did
    // nothing wrong, so no protection rule counts the connection.
    bool startupRefused = false;
    // Put in the sandbox for its address (the address's sandbox, or its
    // quick reconnects), not for its e-mail name: it goes once the address
    // is no longer sandboxed.
    bool sandboxForAddress = false;
    // That sandbox is over and the caster closes the connection.
    bool sandboxOver = false;
    // The request named a mount point this caster has set up whose source
    // is down for now (a relay waiting, a silent port, a base away).
    bool mountPtDown = false;
    bool ntripAgent = false;
    bool userAgentSeen = false;

    // The mount point names as the connection came, for its request; let go
    // once a stream is granted and taken again should the peer ask anew.
    QStringList mountPtNamesSnapshot;
    qint64 startMs = 0;
    // UTC milliseconds since the epoch of the last use-time booking.
    qint64 connectedAtMsecs = 0;
    AccountBooking accountBooking;
    // What a sandboxed connection is told once its request shows it is no push.
    QByteArray sandboxGreeting;
    // Held only while a request is being handled.
    std::unique_ptr<NtripRequest> request;

    QString disconnectReasonNote;
    QString consoleOwner;
    QString consoleTag = QStringLiteral("NEW-C");
    // Kept as its Latin-1 bytes: half the size of the text, for every rover.
    QByteArray requestText;
    // What the end of the connection reports (credentials masked there).
    QString reportText;
    QString agent;
    QString veskAgent;
    QString baseReportLink;
    // The parameters of a web command or report request.
    RequestParams params;
};
