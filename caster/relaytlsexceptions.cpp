/*
 * Answers whether a remote certificate has been accepted and passes new questions to the asker. A
 * yes is stored before the caller's callback runs, so a lookup made from there already succeeds.
 */
#include "caster/relaytlsexceptions.h"

// The host's case is folded, so HOST and host share an entry; a renewed certificate has another
// digest and is asked about again.
QString RelayTlsExceptions::keyOf(const QString &host, quint16 port, const QSslCertificate &cert)
{
    return host.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('/')
        + QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex());
}

void RelayTlsExceptions::addException(const QString &host, quint16 port, const QSslCertificate &cert)
{
    m_accepted.insert(keyOf(host, port, cert));
}

bool RelayTlsExceptions::hasException(const QString &host, quint16 port, const QSslCertificate &cert) const
{
    return !cert.isNull() && m_accepted.contains(keyOf(host, port, cert));
}

void RelayTlsExceptions::requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                                         const QList<QSslCertificate> &chain, std::function<void(bool)> decided)
{
    const QSslCertificate cert = chain.isEmpty() ? QSslCertificate() : chain.first();
    // Captures this, so the object must outlive an asker that answers later.
    auto answer = [this, host, port, cert, decided](bool accepted) {
        if (accepted && !cert.isNull())
            addException(host, port, cert);
        if (decided)
            decided(accepted);
    };
    if (!m_asker) {
        answer(false);
        return;
    }
    m_asker(host, port, errors, chain, answer);
}
