// A scripted SMTP server with TLS from the first byte on 127.0.0.1. It
// answers each command line from a table of replies (by the command's first
// word), records every line it receives, and can be told to stay silent.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

class FakeSmtp : public QTcpServer
{
    Q_OBJECT
public:
    FakeSmtp(const QSslCertificate &cert, const QSslKey &key);

    // Sent once the handshake is done; empty: silence.
    QByteArray greeting = "220 fake ESMTP\r\n";
    // Reply per command word ("EHLO", "AUTH", "MAIL", "RCPT", "DATA", "RSET",
    // "QUIT", and "." for the end of the message). A reply that ends in
    // "<close>" closes the connection after it is sent.
    QHash<QString, QByteArray> replies;
    // Per recipient address: the reply to its RCPT TO.
    QHash<QString, QByteArray> rcptReplies;

    QStringList lines;     // every command line received, in order
    QList<QByteArray> messages; // the message texts received
    int connections = 0;
    int handshakes = 0;
    int openSockets() const;

    // The command words of the lines received ("." for each message end).
    QStringList verbs() const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    void onReadyRead(QSslSocket *s);
    void reply(QSslSocket *s, const QString &verb, const QByteArray &bytes);

    QSslCertificate m_cert;
    QSslKey m_key;
    QHash<QSslSocket *, QByteArray> m_buffers;
    QHash<QSslSocket *, bool> m_inData;
    QList<QPointer<QSslSocket>> m_sockets;
};
