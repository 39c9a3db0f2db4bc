// One of the caster's eight listening ports: where it listens, what it
// advertises to the outside, its counters and its TLS identity.
#pragma once

#include "caster/network/descriptoracceptor.h"

#include <QByteArray>
#include <QPointer>
#include <QSsl>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <optional>

struct CasterListenEntry
{
    QPointer<QTcpServer> server; // null for listener 0, which the caster server is itself
    QPointer<DescriptorAcceptor> acceptor; // takes the connections while the port listens
    QString localIP;
    QString localPort;
    QString publicIP;
    QString publicPort;
    QString publicDNS;
    QString name;              // "Caster-%1", counted from 1
    bool useIPmapping = false; // advertise a public address instead of the local one
    int ipMapMode = 0;         // 1 public IP, 2 public DNS name, else the local address
    qint64 uptimeStartMs = -1; // monotonic start of the present listening period; -1 when none
    qint64 totalRunMs = 0;     // listening time of earlier periods
    int acceptedConnections = 0;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
    bool secure = false;
    bool autoStart = false;
    // Held only once loaded: even an empty certificate or key sets up Qt's
    // whole TLS support, which a caster without a TLS listener never needs.
    std::optional<QSslCertificate> certificate;
    std::optional<QSslKey> key;
    QString certPath;
    QString keyPath;
    QByteArray keyPassword;

    // Loads the certificate from the file; false (with an error text when the
    // file was read but held no certificate) on failure.
    bool installCertificate(QString *error, const QString &path, QSsl::EncodingFormat encoding);
    // Loads the private key. An RSA request that does not load is tried as an
    // EC key. A key that does not load gives an error text with the file's
    // SHA-256, never the pass phrase.
    bool installKey(QString *error, const QString &path, QSsl::KeyAlgorithm algorithm,
                    QSsl::EncodingFormat encoding, QSsl::KeyType type, const QByteArray &passPhrase);
};
