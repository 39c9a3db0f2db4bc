// Asks the operator about failed certificates with the errors dialog,
// opened without blocking (one at a time per question), and hands the
// answer back to the store.
#pragma once

#include "caster/server/certdecisionasker.h"

class QWidget;

class CertDecisionDialogs : public CertDecisionAsker
{
public:
    explicit CertDecisionDialogs(QWidget *parent);
    void askToAccept(Certificates *store, const QString &host, quint16 port, const QByteArray &digest,
                     const QList<QSslCertificate> &chain, const QList<QSslError> &errors) override;

private:
    QWidget *m_parent;
};
