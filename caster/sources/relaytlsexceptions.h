// The accepted certificates of remote casters for the relay slots. With the
// program's certificate store they are the operator's stored exceptions, and
// a question goes to the store's asker (refused at once without one).
// Without a store they are kept for the run by host, port and the
// certificate's SHA-256 digest, and a question is handed to the asker here;
// without one (no operator to ask) it is refused at once.
#pragma once

#include "caster/sources/relaytlsdecider.h"

#include <QSet>

class Certificates;

class RelayTlsExceptions : public RelayTlsDecider
{
public:
    using Asker = std::function<void(const QString &host, quint16 port, const QList<QSslError> &errors,
                                     const QList<QSslCertificate> &chain, std::function<void(bool)> answer)>;

    void setAsker(Asker asker) { m_asker = std::move(asker); }
    // The program's certificate store (not owned; null to detach it).
    void setStore(Certificates *store) { m_store = store; }
    static QString keyOf(const QString &host, quint16 port, const QSslCertificate &cert);
    void addException(const QString &host, quint16 port, const QSslCertificate &cert);

    bool hasException(const QString &host, quint16 port, const QSslCertificate &cert) const override;
    void requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                         const QList<QSslCertificate> &chain, std::function<void(bool)> decided) override;

private:
    QSet<QString> m_accepted;
    Asker m_asker;
    Certificates *m_store = nullptr;
};
