// A geolocation service over HTTPS in the test's own process, on
// 127.0.0.1 with a throw-away certificate that the process trusts (as an
// operator's system trusts a CA). It records the addresses asked for and
// answers each GET with the JSON of `answer`, or holds it while `hold` is set.
#pragma once

#include "common/testkit.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

// An HTTPS service: answers each GET with the JSON of `answer` for the asked
// address, or holds it while `hold` is set.
class GeoService : public QTcpServer
{
public:
    // Makes the certificate in dir, trusts it and listens; false on failure.
    bool listenTrusted(const QString &dir)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days",
                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        const auto certs = QSslCertificate::fromPath(dir + QStringLiteral("/cert.pem"));
        if (certs.size() != 1)
            return false;
        cert = certs.first();
        key = QSslKey(readAll(dir + QStringLiteral("/key.pem")), QSsl::Rsa);
        if (key.isNull())
            return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(certs);
        QSslConfiguration::setDefaultConfiguration(conf);
        return listen(QHostAddress::LocalHost, 0);
    }
    // The look-up address setting for this service.
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/geo?ip=%2").arg(serverPort()).arg(QStringLiteral("%1")); }

    QSslCertificate cert;
    QSslKey key;
    QStringList asked;
    int open = 0;
    int maxOpen = 0;
    bool hold = false;
    std::function<QByteArray(const QString &)> answer;
    QList<QPair<QSslSocket *, QString>> held;

    void releaseHeld()
    {
        const auto pending = held;
        held.clear();
        for (const auto &p : pending)
            reply(p.first, p.second);
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        auto *buffer = new QByteArray;
        connect(s, &QSslSocket::readyRead, s, [this, s, buffer]() {
            *buffer += s->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QByteArray path = buffer->split(' ').value(1);
            buffer->clear();
            const QString ip = QUrlQuery(QUrl(QString::fromLatin1(path)).query()).queryItemValue(QStringLiteral("ip"),
                                                                                                   QUrl::FullyDecoded);
            asked << ip;
            maxOpen = qMax(maxOpen, ++open);
            if (hold)
                held << qMakePair(s, ip);
            else
                reply(s, ip);
        });
        connect(s, &QSslSocket::disconnected, s, [s, buffer]() {
            delete buffer;
            s->deleteLater();
        });
        s->startServerEncryption();
    }

private:
    void reply(QSslSocket *s, const QString &ip)
    {
        --open;
        const QByteArray body = answer ? answer(ip) : QByteArray();
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
};

// An answer that places the address in Graz, Austria (AUT).
inline QByteArray located(const QString &ip)
{
    return QStringLiteral("{\"ip\":\"%1\",\"city\":\"Graz\",\"state_prov\":\"Styria\",\"country_name\":\"Austria\","
                          "\"country_code3\":\"AUT\",\"latitude\":\"47.07\",\"longitude\":\"15.43\"}")
        .arg(ip)
        .toUtf8();
}

