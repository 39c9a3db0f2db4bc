// The accepted certificates of remote casters for the relay slots, kept for
// the run by host, port and the certificate's SHA-256 digest. A question is
// handed to the asker; without one (no operator to ask) it is refused at
// once.
#pragma once

#include "caster/relaytlsdecider.h"

#include <QSet>

class RelayTlsExceptions : public RelayTlsDecider
{
public:
    using Asker = std::function<void(const QString &host, quint16 port, const QList<QSslError> &errors,
                                     const QList<QSslCertificate> &chain, std::function<void(bool)> answer)>;

    void setAsker(Asker asker) { m_asker = std::move(asker); }
    static QString keyOf(const QString &host, quint16 port, const QSslCertificate &cert);
    void addException(const QString &host, quint16 port, const QSslCertificate &cert);

    bool hasException(const QString &host, quint16 port, const QSslCertificate &cert) const override;
    void requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                         const QList<QSslCertificate> &chain, std::function<void(bool)> decided) override;

private:
    QSet<QString> m_accepted;
    Asker m_asker;
};
