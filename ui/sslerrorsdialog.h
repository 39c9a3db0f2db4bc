// The question about a remote certificate that failed validation: the list
// of TLS errors, the chain on request, Accept (result 1) and Cancel (0).
#pragma once

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <QSslError>

namespace Ui {
class sslErrorsDialog;
}

class sslErrorsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit sslErrorsDialog(QWidget *parent = nullptr);
    ~sslErrorsDialog() override;

    void setUp(const QString &host, quint16 port, const QList<QSslCertificate> &chain,
               const QList<QSslError> &errors);

private slots:
    void on_pb_ShowCerts_clicked();
    void on_pbtn_Accept_clicked();
    void on_pbtn_Reject_clicked();

private:
    Ui::sslErrorsDialog *ui;
    QString m_host;
    quint16 m_port = 0;
    QList<QSslCertificate> m_chain;
};
