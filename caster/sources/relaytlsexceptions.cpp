/*
 * Checks for accepted certificates and passes on questions about new ones. An attached store
 * answers both; the local set and the asker serve only without one. A yes from the asker enters
 * the set before the callback runs, so a relay that reconnects from the callback already finds the
 * certificate accepted.
 */
#include "caster/sources/relaytlsexceptions.h"

#include "caster/server/certificates.h"

#include <memory>

// The host is lowercased, so "HOST" and "host" give the same key; another port or a renewed
// certificate gives a new one and must be accepted anew.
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
    if (m_store)
        return !cert.isNull() && m_store->hasException(host, port, cert);
    return !cert.isNull() && m_accepted.contains(keyOf(host, port, cert));
}

void RelayTlsExceptions::requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                                         const QList<QSslCertificate> &chain, std::function<void(bool)> decided)
{
    const QSslCertificate cert = chain.isEmpty() ? QSslCertificate() : chain.first();
    if (m_store) {
        // The store asks once per host, port and certificate however many
        // relays wait; each waiting relay takes the one answer.
        const QByteArray digest = Certificates::digestOf(cert);
        // The lambda must disconnect itself, but its handle exists only once connect has returned;
        // the shared pointer lets it read the handle later.
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = QObject::connect(m_store, &Certificates::decided, m_store,
                                 [host, port, digest, decided, link](const QString &h, quint16 p,
                                                                     const QByteArray &d, bool accepted) {
                                     if (h.compare(host, Qt::CaseInsensitive) != 0 || p != port || d != digest)
                                         return;
                                     QObject::disconnect(*link);
                                     if (decided)
                                         decided(accepted);
                                 });
        // Asked after connecting, so that an answer given within this call is not missed.
        m_store->requestDecision(host, port, chain, errors);
        return;
    }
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
