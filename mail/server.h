// The SMTP client (RFC 5321): a queue of mails and one connection to the
// configured mail server, TLS from the first byte, EHLO, AUTH PLAIN and
// PIPELINING when offered, then per mail MAIL FROM, RCPT TO, DATA and the
// message. Every step writes a line to the mail log. Each wait for the
// server has a time-out on the injected clock, an idle connection is ended
// with QUIT, and a refused session fails the mails instead of holding them.
#pragma once

#include "mail/maillog.h"
#include "mail/mimemessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QTimer>

class QSslSocket;

namespace SimpleMail {

class ServerReply;

class Server : public QObject
{
    Q_OBJECT
public:
    enum AuthMethod { AuthNone = 0, AuthPlain = 1, AuthLogin = 2, AuthCramMd5 = 3 };
    Q_ENUM(AuthMethod)
    enum SmtpError {
        ConnectionTimeoutError = 0,
        ResponseTimeoutError = 1,
        SendDataTimeoutError = 2,
        AuthenticationFailedError = 3,
        ServerError = 4,
        ClientError = 5
    };
    Q_ENUM(SmtpError)
    enum ConnectionType { TcpConnection = 0, SslConnection = 1, TlsConnection = 2 };
    Q_ENUM(ConnectionType)
    enum PeerVerificationType { VerifyNone = 0, VerifyPeer = 1 };
    Q_ENUM(PeerVerificationType)

    // The numbers are those the mail log prints.
    enum DialogueState {
        Disconnected = 0,
        Closing = 1,
        Connecting = 2,
        WaitingForGreeting = 3,
        WaitingForCapabilities = 4,
        WaitingForAuthAccepted = 6,
        Ready = 12,
        Resetting = 14,
        SendingMail = 15,
        Quitting = 16
    };

    // The most mails that wait at once; past it sendMail refuses.
    static constexpr int kQueueLimit = 500;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setUsername(const QString &user);
    QString username() const { return m_user; }
    void setPassword(const QString &password) { m_password = password; }
    // Drops any open connection; the next mail connects anew.
    void setConnectionType(ConnectionType type);
    AuthMethod authMethod() const { return m_authMethod; }

    // Queues a copy of the message. Null when the queue is full; otherwise
    // the reply that reports the outcome (later, through finished()).
    ServerReply *sendMail(const MimeMessage &message);
    int queueLength() const { return m_queue.size(); }
    // The mails waiting, oldest first.
    QList<MimeMessage> queuedMessages() const;
    int state() const { return m_state; }
    QStringList capabilities() const { return m_capabilities; }
    bool pipelining() const { return m_pipelining; }

    // Sends QUIT on an open connection, waits at most quitWaitMs for the
    // reply and closes. For the program's shut-down.
    void shutDown();

    // The clock the time-outs run on (not owned); the process clock when unset.
    void setClock(Clock *clock);
    // Time-outs: each command reply, the reply to the message, idle before
    // QUIT, and the wait for the reply to QUIT.
    void setTimeouts(int commandMs, int finalMs, int idleMs, int quitWaitMs);
    // Acts on a time-out that has passed; a timer calls it every second.
    void checkTimers();

    // Mail log.
    MailLog &log() { return m_log; }
    void setLogFolder(const QString &folder) { m_log.setFolder(folder); }
    void startLog() { m_log.start(); }
    void saveLog() { m_log.rotateIfFull(); }
    QTextDocument *mailLog() const { return m_log.document(); }
    int mailCount() const { return m_log.mailCount(); }
    void setMailCount(int count) { m_log.setMailCount(count); }

    // True when an envelope address may go on the wire: not empty, and free
    // of control characters, blanks, "<" and ">".
    static bool isSafeAddress(const QString &address);

signals:
    void smtpError(SmtpError e, const QString &description);
    void sslErrors(const QList<QSslError> &sslErrorList);

private:
    enum Progress { Queued = 0, CommandsSent = 1, DataSent = 2 };
    struct QueuedMail
    {
        MimeMessage message;
        QPointer<ServerReply> reply;
        QList<QByteArray> commands;
        QList<int> expectedCodes;
        int sent = 0;         // commands written
        int outstanding = 0;  // written, reply not yet read
        bool refused = false; // failed; the replies still due are drained
        Progress progress = Queued;
    };
    enum DeadlineKind { NoDeadline, ReplyDeadline, IdleDeadline, QuitDeadline };

    void connectToServer();
    void createSocket();
    void onStateChanged(int socketState);
    void onConnected();
    void onEncrypted();
    void onSocketError(int error);
    void onReadyRead();
    bool takeReply(int *code, QStringList *lines);
    void handleReply(int code, const QStringList &lines);
    void handleMailReply(int code, const QString &text);
    void login();
    void processNextMail();
    void commandReset();
    void writeNextCommand(QueuedMail *mail);
    void failHead(int code, const QString &text);
    void refuseSession(int code, const QString &text);
    void quit();
    void abortConnection();
    void write(const QByteArray &bytes);
    void setDeadline(DeadlineKind kind, int ms, const QString &what = QString());
    void logLine(const QString &html) { m_log.append(html); }
    Clock *clock() const;

    QList<QueuedMail *> m_queue;
    QSslSocket *m_socket = nullptr;
    QStringList m_capabilities;
    QString m_host;
    QString m_ehloName;
    QString m_user;
    QString m_password;
    quint16 m_port = 25;
    ConnectionType m_connectionType = TcpConnection;
    AuthMethod m_authMethod = AuthNone;
    PeerVerificationType m_peerVerification = VerifyPeer;
    int m_state = Disconnected;
    bool m_pipelining = false;
    // The connection is being ended by us: its socket errors fail no mail.
    bool m_closingOnPurpose = false;
    QByteArray m_inbox;
    QStringList m_replyLines;

    Clock *m_clock = nullptr;
    QTimer m_tick;
    DeadlineKind m_deadlineKind = NoDeadline;
    qint64 m_deadlineMs = 0;
    QString m_deadlineWhat;
    int m_commandTimeoutMs = 60000;
    int m_finalTimeoutMs = 300000;
    int m_idleMs = 30000;
    int m_quitWaitMs = 10000;

    MailLog m_log;
};

} // namespace SimpleMail
