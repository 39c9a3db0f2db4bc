/*
 * Each question gets a heap dialog of its own, whose finished handler turns the result code into
 * the answer for the store after the call has returned.
 */
#include "ui/certdecisiondialogs.h"

#include "caster/server/certificates.h"
#include "ui/sslerrorsdialog.h"

#include <QPointer>

CertDecisionDialogs::CertDecisionDialogs(QWidget *parent) : m_parent(parent) {}

void CertDecisionDialogs::askToAccept(Certificates *store, const QString &host, quint16 port,
                                      const QByteArray &digest, const QList<QSslCertificate> &chain,
                                      const QList<QSslError> &errors)
{
    auto *dialog = new sslErrorsDialog(m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setUp(host, port, chain, errors);
    // The store may be destroyed while the dialog is open; the guarded pointer is then null and
    // the answer is dropped.
    QPointer<Certificates> target(store);
    QObject::connect(dialog, &QDialog::finished, dialog, [target, host, port, digest](int result) {
        if (target)
            target->answer(host, port, digest, result == 1);
    });
    dialog->open();
}
