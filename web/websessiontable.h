// The caster's one table of web sessions. A browser that logged in (or one of
// the operator's own windows) carries a session token in the request
// parameter "tk"; this table issues the tokens, checks them against the
// caller's address, renews them on use, lists them for the console and drops
// them after ten idle minutes. Sessions live in memory only.
//
// A session's rights count only once `refresh` has accepted its token for the
// connection at hand: `isValidNonce` tells that a token exists, nothing more.
// The password that opened a session stays here; it is only ever compared
// (in constant time), never listed, logged or handed out.
#pragma once

#include "accounts/websessions.h"

#include <QDateTime>
#include <QList>
#include <QString>

class aClient;
class Clock;
class Console;
class TheServer;

class WebSessionTable : public WebSessions
{
public:
    // Idle life of a session on the monotonic clock.
    static constexpr qint64 kIdleLifeMs = 600000;
    static constexpr int kTokenLength = 20;
    static const QString kBuiltInAdminEmail;
    static const QString kBuiltInUserEmail;

    struct Entry
    {
        QString nonce;
        QString ownerKey;
        QString displayName;
        QString email;
        QString password;
        QString userName;
        QString sourceIp; // zero-padded
        QDateTime created;
        QDateTime lastUsed;
        qint64 lastUsedMs = 0; // monotonic
        int useCount = 1;
        int staffIndex = -1; // the staff login that opened it, -1 for the owner's own
        bool readOnly = true;
        bool reportsAllowed = false;
        bool adminRealm = false;
        bool builtInAdmin = false;
        bool builtIn = false;
    };

    WebSessionTable() = default;
    ~WebSessionTable();
    WebSessionTable(const WebSessionTable &) = delete;
    WebSessionTable &operator=(const WebSessionTable &) = delete;

    // Takes the server's console, clock and verbose flag; nothing without a server.
    void setup(TheServer *server);

    // A login whose realm and staff login were resolved: checks the
    // credentials again and issues a session. True with the token, the
    // session's display name and a "Good; ..." message; false with the reason.
    bool getNonce(aClient *client, const QString &email, const QString &password, int customerIndex, int staffIndex,
                  bool readOnly, bool reportsAllowed, bool adminRealm, QString *token, QString *name,
                  QString *message);
    // Sessions of the built-in identities for the operator's own windows.
    // allowAlways: issued even while the web interface is switched off.
    bool getAdminNonce(int listener, QString *token, bool readOnly, bool allowAlways);

    bool isValidNonce(const QString &token);
    // True when the token is a session of the client's address, then renewed.
    // A login session is refused on a listener without TLS while secure
    // logins are required. The connection is marked with what was found
    // (a token presented, and a verified session or a refused token).
    bool refresh(aClient *client, const QString &token);

    bool isReadWrite(const QString &token) const;
    bool allowsReports(const QString &token) const;
    bool isAdminSession(const QString &token) const;
    bool isBuiltInSession(const QString &token) const;
    bool isBuiltInAdminSession(const QString &token) const;
    // "none" for an unknown token.
    QString realmOf(const QString &token) const;
    QString displayNameOf(const QString &token) const;
    QString sessionAddressOf(const QString &token) const;
    // The address holds a live session that the operator or one of his
    // staff logins opened (not one of the caster's own windows), its login
    // still valid: the pages that address asks for are taken as his.
    bool holdsOperatorLogin(const QString &address);
    // Constant-time comparison with the session's password; false for an
    // unknown token or an empty password.
    bool passwordMatches(const QString &token, const QString &password) const;

    // The listing for the console; tokens show as "****".
    QString list() const;
    int purge() override;
    void removeDuplicateKeys(const QString &email, const QString &address);
    void clearAll();
    void removeAllButBuiltinAdmin();
    int count() const { return m_entries.size(); }

    // WebSessions
    // The caster's own windows count as the operator here too.
    bool isAdminNonce(const QString &token) const override
    {
        return isAdminSession(token) || isBuiltInSession(token);
    }
    QString ownerOfNonce(const QString &token) const override
    {
        return isBuiltInSession(token) ? QStringLiteral("CA000000") : realmOf(token);
    }

private:
    bool verify(aClient *client, const QString &token);
    // The login's rights as they are now; false once the login is gone or
    // switched off.
    bool recheck(Entry *entry) const;
    QString issue(Entry entry, const QString &address, int customerIndex, int staffIndex);
    const Entry *find(const QString &token) const;
    // Hands the live tokens to the masker, so that a token a client sends
    // in any shape is hidden wherever it is recorded.
    void publishTokens() const;
    void log(const QString &text, int level) const;
    qint64 nowMs() const;
    QDateTime nowUtc() const;

    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    Clock *m_clock = nullptr;
    bool m_verbose = false;
    QList<Entry> m_entries;
    int m_duplicateRemovals = 0;
};
