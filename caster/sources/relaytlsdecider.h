// What a relay slot asks about a remote caster's certificate that did not
// verify: whether the operator accepted it before for that host and port,
// and, when not, the operator's decision, asked without blocking and
// answered later through the callback.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <functional>

class RelayTlsDecider
{
public:
    virtual ~RelayTlsDecider() = default;
    virtual bool hasException(const QString &host, quint16 port, const QSslCertificate &cert) const = 0;
    // Calls decided (at once or later, never inside a nested event loop)
    // with the answer; an accepted certificate is remembered before.
    virtual void requestDecision(const QString &host, quint16 port, const QList<QSslError> &errors,
                                 const QList<QSslCertificate> &chain, std::function<void(bool)> decided) = 0;
};
