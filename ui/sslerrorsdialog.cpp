/*
 * Shows the errors found in a remote host's certificate and returns the operator's answer as the
 * dialog result. setUp has to run first, as it fills the list and keeps the host, port and chain
 * that the certificate window needs.
 */
#include "ui/sslerrorsdialog.h"

#include "ui/certificateinfo.h"
#include "ui_sslerrorsdialog.h"

sslErrorsDialog::sslErrorsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::sslErrorsDialog)
{
    // setupUi also connects the on_..._clicked slots by name, so they must keep matching the
    // button names in the form.
    ui->setupUi(this);
}

sslErrorsDialog::~sslErrorsDialog()
{
    delete ui;
}

void sslErrorsDialog::setUp(const QString &host, quint16 port, const QList<QSslCertificate> &chain,
                            const QList<QSslError> &errors)
{
    m_host = host;
    m_port = port;
    m_chain = chain;
    setWindowTitle(QStringLiteral("Unable to Validate: %1:%2").arg(host).arg(port));
    ui->sslErrorList->clear();
    for (const QSslError &e : errors)
        ui->sslErrorList->addItem(e.errorString());
}

void sslErrorsDialog::on_pb_ShowCerts_clicked()
{
    auto *info = new CertificateInfo(this);
    info->setCertificateChain(m_chain);
    info->setWindowTitle(QStringLiteral("Certificate Info for: %1:%2").arg(m_host).arg(m_port));
    info->move(pos() + QPoint(50, 50));
    // Over this question, which itself never blocks the program.
    info->setWindowModality(Qt::WindowModal);
    info->show();
}

void sslErrorsDialog::on_pbtn_Accept_clicked()
{
    done(1);
}

void sslErrorsDialog::on_pbtn_Reject_clicked()
{
    done(0);
}
