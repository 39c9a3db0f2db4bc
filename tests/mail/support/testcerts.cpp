#include "testcerts.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

bool TestCerts::run(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool TestCerts::make()
{
    QFile ext(path(QStringLiteral("leaf.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QString days = QStringLiteral("2");
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", days,
                "-subj", "/CN=Mail Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"})
        && run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                "/CN=127.0.0.1"})
        && run({"x509", "-req", "-in", "leaf.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "leaf.crt", "-days", days, "-extfile", "leaf.ext"})
        && run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "stranger.key", "-out", "stranger.crt",
                "-days", days, "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
}

QSslCertificate TestCerts::leafCert() const
{
    return QSslCertificate(fileBytes(path(QStringLiteral("leaf.crt"))));
}

QSslKey TestCerts::leafKey() const
{
    return QSslKey(fileBytes(path(QStringLiteral("leaf.key"))), QSsl::Rsa);
}

QSslCertificate TestCerts::strangerCert() const
{
    return QSslCertificate(fileBytes(path(QStringLiteral("stranger.crt"))));
}

QSslKey TestCerts::strangerKey() const
{
    return QSslKey(fileBytes(path(QStringLiteral("stranger.key"))), QSsl::Rsa);
}

QSslCertificate TestCerts::caCert() const
{
    return QSslCertificate(fileBytes(path(QStringLiteral("ca.crt"))));
}

void TestCerts::trustOnly() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({caCert()});
    QSslConfiguration::setDefaultConfiguration(config);
}
