// One accepted connection on any listening port of the caster. This holds
// what the connection's life and its user account need of it: the peer's
// mount point record (user, password, address, requested mount point, slot
// label), its traffic counters, its age, the flags that mark it for closing
// and the use-time states the account's booking moves forward.
//
// Used on the GUI thread only; other objects hold it through QPointer.
#pragma once

#include "accounts/useraccountstore.h"
#include "caster/mountpt.h"

#include <QObject>
#include <QPointer>
#include <QSslSocket>

class Console;
class TheServer;

class aClient : public QObject
{
    Q_OBJECT
public:
    // The server (may be null where no server runs) becomes the parent.
    explicit aClient(TheServer *server);
    ~aClient() override;

    // The user account store that counts this connection; it is told when
    // the connection object goes, unless the server is shutting down.
    void setAccounts(UserAccountStore *accounts) { m_accounts = accounts; }
    UserAccountStore *accounts() const { return m_accounts; }
    TheServer *server() const { return m_server; }

    // Numbers the connection (slot label "C007", "C007-3" on listener 2),
    // starts its age and takes the socket of `descriptor` (none below 0).
    // A secure listener marks the connection TLS and NTRIP 2.
    void setup(bool verbose, int clientNumber, qintptr descriptor, int listener, bool secureListener = false);

    MountPt &mountPt() { return m_mountPt; }
    const MountPt &mountPt() const { return m_mountPt; }
    QSslSocket *socket() const { return m_socket; }
    // Takes a socket (reparented to the connection).
    void setSocket(QSslSocket *socket);
    // Closes the socket, when there is one.
    void closeSocket();

    // Age of the connection in milliseconds on the monotonic clock; 0 before
    // setup.
    qint64 getConnectedMsecs() const;
    QString getConnectedTimeText() const;
    QString getConnectedTimeTextBare() const;
    // UTC milliseconds since the epoch of the last use-time booking (first:
    // the end of the set-up).
    qint64 connectedAtMsecs() const { return m_connectedAtMsecs; }
    void setConnectedAtMsecs(qint64 ms) { m_connectedAtMsecs = ms; }

    qint64 bytesIn() const { return m_bytesIn; }
    qint64 bytesOut() const { return m_bytesOut; }
    qint64 addBytesIn(qint64 count) { return m_bytesIn += count; }
    qint64 addBytesOut(qint64 count) { return m_bytesOut += count; }
    qint64 nmeaCount() const { return m_nmeaCount; }
    void addNmea(qint64 count = 1) { m_nmeaCount += count; }

    bool isVerbose() const { return m_verbose; }
    void setVerbose(bool on) { m_verbose = on; }
    bool hasCredentials() const { return m_hasCredentials; }
    void setHasCredentials(bool on) { m_hasCredentials = on; }
    // The login step accepted the connection's credentials.
    bool isRegisteredUser() const { return m_registeredUser; }
    void setRegisteredUser(bool on) { m_registeredUser = on; }
    bool isRefused() const { return m_refused; }
    void setRefused(bool on) { m_refused = on; }
    bool isAccountLimitReached() const { return m_accountLimitReached; }
    void setAccountLimitReached(bool on) { m_accountLimitReached = on; }

    // The user account store released this connection from its account.
    bool isAccountReleased() const { return m_accountReleased; }
    void setAccountReleased(bool on) { m_accountReleased = on; }

    // Marks the connection for closing by the server's sweep.
    void setDisconnect(bool on, const QString &reason);
    bool isDisconnectRequested() const { return m_disconnectRequested; }
    QString disconnectReason() const { return m_disconnectReason; }

    // Use-time states: 0 none, 1 alert given and mail due, 2 mail handled.
    int useTimeNotice50() const { return m_useTimeNotice50; }
    int useTimeNotice20() const { return m_useTimeNotice20; }
    int useTimeExpired() const { return m_useTimeExpired; }
    int useTimeEndNotice() const { return m_useTimeEndNotice; }
    void setUseTimeNotice50(int v) { m_useTimeNotice50 = v; }
    void setUseTimeNotice20(int v) { m_useTimeNotice20 = v; }
    void setUseTimeExpired(int v) { m_useTimeExpired = v; }
    void setUseTimeEndNotice(int v) { m_useTimeEndNotice = v; }

    // The agent text the request named (User-Agent or Source-Agent).
    void setAgent(const QString &agent) { m_agent = agent; }
    QString getAgent(int maxLength) const;

    QString consoleOwner() const { return m_consoleOwner; }
    QString consoleTag() const { return m_consoleTag; }

public slots:
    void connected();

private:
    TheServer *m_server = nullptr;
    QPointer<UserAccountStore> m_accounts;
    Console *m_console = nullptr;
    bool m_verbose = false;
    qint64 m_startMs = 0;
    bool m_started = false;
    qint64 m_connectedAtMsecs = 0;
    QPointer<QSslSocket> m_socket;
    bool m_hasCredentials = false;
    bool m_registeredUser = false;
    bool m_accountLimitReached = false;
    bool m_disconnectRequested = false;
    bool m_refused = false;
    bool m_accountReleased = false;
    QString m_disconnectReason;
    QString m_consoleOwner;
    QString m_consoleTag = QStringLiteral("NEW-C");
    MountPt m_mountPt;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    qint64 m_nmeaCount = 0;
    QString m_agent;
    int m_useTimeNotice50 = 0;
    int m_useTimeNotice20 = 0;
    int m_useTimeExpired = 0;
    int m_useTimeEndNotice = 0;
};
