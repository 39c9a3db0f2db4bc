// A throw-away certificate authority and server certificates for
// 127.0.0.1, made with openssl in a temporary folder. trustOnly() makes the
// authority the only one this test process trusts.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

class TestCerts
{
public:
    // False (with the reason in error()) when openssl failed.
    bool make();
    QString error() const { return m_error; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Signed by the authority, for 127.0.0.1 and localhost.
    QSslCertificate leafCert() const;
    QSslKey leafKey() const;
    // Self-signed: nobody trusts it.
    QSslCertificate strangerCert() const;
    QSslKey strangerKey() const;
    QSslCertificate caCert() const;

    // The authority becomes the process's only trusted one.
    void trustOnly() const;

private:
    bool run(const QStringList &args);
    QTemporaryDir m_dir;
    QString m_error;
};
