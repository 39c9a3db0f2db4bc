// A viewer of a TLS certificate chain: one entry per certificate, its
// subject and issuer fields, validity, MD5 digest and the cipher suites this
// program supports, with a text report for the clipboard.
#pragma once

#include <QDialog>
#include <QList>
#include <QSslCertificate>

namespace Ui {
class CertificateInfo;
}

class CertificateInfo : public QDialog
{
    Q_OBJECT
public:
    explicit CertificateInfo(QWidget *parent = nullptr);
    ~CertificateInfo() override;

    void setCertificateChain(const QList<QSslCertificate> &chain);
    // The report that Copy to Clipboard puts there.
    QString clipboardText() const;

private slots:
    void updateCertificateInfo(int index);
    void on_btn_CopyToClipboard_clicked();

private:
    Ui::CertificateInfo *ui;
    QList<QSslCertificate> m_chain;
};
