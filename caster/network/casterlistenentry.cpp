/*
 * Reads a listener's certificate and private key from files into its entry, where they stay for
 * later TLS use. Each loader returns false on failure, and the error pointer may be null.
 */
#include "caster/network/casterlistenentry.h"

#include "foundation/textlists.h"

#include <QCryptographicHash>
#include <QFile>

bool CasterListenEntry::installCertificate(QString *error, const QString &path, QSsl::EncodingFormat encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The entry is replaced before the check, so a file that does not parse leaves a null
    // certificate there, while one that cannot be opened leaves the former certificate in place.
    certificate = QSslCertificate(file.readAll(), encoding);
    if (certificate->isNull()) {
        if (error)
            *error = QStringLiteral("ERROR: Failed to install CERT file at: %1").arg(path);
        return false;
    }
    return true;
}

bool CasterListenEntry::installKey(QString *error, const QString &path, QSsl::KeyAlgorithm algorithm,
                                   QSsl::EncodingFormat encoding, QSsl::KeyType type,
                                   const QByteArray &passPhrase)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("ERROR: Failed to open KEY file at: %1").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    key = QSslKey(bytes, algorithm, encoding, type, passPhrase);
    // The second try reuses the bytes already read, since the file is now at its end. Only an RSA
    // request gets it.
    if (key->isNull() && algorithm == QSsl::Rsa)
        key = QSslKey(bytes, QSsl::Ec, encoding, type, passPhrase);
    if (key->isNull()) {
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        if (error)
            *error = QStringLiteral("<font color=red><b>ERROR:</b></font> Failed to install KEY file at: "
                                    "%1<br>The Sha256 hash of this key is: <br>%2 ")
                         .arg(path, hexDumpHtml(hash, 16, false, false, true));
        return false;
    }
    return true;
}
