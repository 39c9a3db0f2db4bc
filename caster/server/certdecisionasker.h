// The window's side of a certificate question: shows it without blocking
// and later calls Certificates::answer() with the operator's choice.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class Certificates;

class CertDecisionAsker
{
public:
    virtual ~CertDecisionAsker() = default;
    virtual void askToAccept(Certificates *store, const QString &host, quint16 port, const QByteArray &digest,
                             const QList<QSslCertificate> &chain, const QList<QSslError> &errors) = 0;
};
