/*
 * Presents a certificate chain as a combo box of certificates and a list of text lines for the
 * selected one. setCertificateChain() stores the chain and fills the combo box in the same order,
 * so a combo index is also an index into m_chain. Each change of selection runs
 * updateCertificateInfo(), which rebuilds the lines. clipboardText() reads those lines back from
 * the widgets and adds digests and the chain from m_chain, so the report follows the current
 * selection.
 */
#include "ui/certificateinfo.h"

#include "ui_certificateinfo.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLocale>
#include <QSet>
#include <QSslCipher>
#include <QSslConfiguration>

namespace {
// A field may occur more than once in a certificate: the values "Sales" and "East" become "Sales
// East", and an absent field becomes an empty string.
QString joined(const QStringList &values)
{
    return values.join(QLatin1Char(' '));
}

// The supported suites do not change during a run: fetched once.
const QList<QSslCipher> &supportedCiphers()
{
    static const QList<QSslCipher> ciphers = QSslConfiguration::supportedCiphers();
    return ciphers;
}

QString dateText(const QDateTime &t)
{
    // The C locale keeps day and month names English whatever the system language; "at" is quoted
    // because a bare a and t are format codes.
    return QLocale::c().toString(t, QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss ap t"));
}
} // namespace

CertificateInfo::CertificateInfo(QWidget *parent) : QDialog(parent), ui(new Ui::CertificateInfo)
{
    ui->setupUi(this);
    // Closing deletes the dialog, so it has to be created with new and not touched after the
    // button box has accepted it.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->certificationPathView, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CertificateInfo::updateCertificateInfo);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &QDialog::accept);
}

CertificateInfo::~CertificateInfo()
{
    delete ui;
}

void CertificateInfo::setCertificateChain(const QList<QSslCertificate> &chain)
{
    m_chain = chain;
    // Adding the first item to an empty combo box makes it current and emits currentIndexChanged;
    // blocking the signal avoids a refresh while the chain is still being listed.
    ui->certificationPathView->blockSignals(true);
    ui->certificationPathView->clear();
    for (int i = 0; i < chain.size(); ++i) {
        const QSslCertificate &c = chain.at(i);
        // Entry 0 is shown as the certificate itself and later ones as issuers, so the chain is
        // expected leaf first. Passing all values in one arg() call leaves a "%2" inside a name
        // untouched.
        ui->certificationPathView->addItem(QStringLiteral("%1%2 (%3)")
                                               .arg(i == 0 ? QString() : QStringLiteral("Issued by: "),
                                                    joined(c.subjectInfo(QSslCertificate::Organization)),
                                                    joined(c.subjectInfo(QSslCertificate::CommonName))));
    }
    ui->certificationPathView->blockSignals(false);
    if (chain.isEmpty()) {
        ui->certificateInfoView->clear();
        ui->certificateInfoView->addItems(
            QStringList{QStringLiteral("Note:"), QStringLiteral("There are no Certificates to load.")});
        return;
    }
    ui->certificationPathView->setCurrentIndex(0);
    // Index 0 is already current by now, so setCurrentIndex() emits nothing and the view needs
    // this direct call.
    updateCertificateInfo(0);
}

void CertificateInfo::updateCertificateInfo(int index)
{
    ui->certificateInfoView->clear();
    // An emptied combo box has index -1; the list then stays blank.
    if (index < 0 || index >= m_chain.size())
        return;
    const QSslCertificate &c = m_chain.at(index);
    QStringList alt;
    const auto names = c.subjectAlternativeNames();
    // The map is keyed by entry type, so one name can appear under two types; it is listed once,
    // at its first place.
    for (const QString &n : names.values()) {
        if (!alt.contains(n))
            alt.append(n);
    }
    QStringList lines{
        QStringLiteral("Organization: %1").arg(joined(c.subjectInfo(QSslCertificate::Organization))),
        QStringLiteral("Subunit: %1").arg(joined(c.subjectInfo(QSslCertificate::OrganizationalUnitName))),
        QStringLiteral("Country: %1").arg(joined(c.subjectInfo(QSslCertificate::CountryName))),
        QStringLiteral("Locality: %1").arg(joined(c.subjectInfo(QSslCertificate::LocalityName))),
        QStringLiteral("State/Province: %1").arg(joined(c.subjectInfo(QSslCertificate::StateOrProvinceName))),
        QStringLiteral("Common Name: %1").arg(joined(c.subjectInfo(QSslCertificate::CommonName))),
        QStringLiteral("Distinguished Name: %1")
            .arg(joined(c.subjectInfo(QSslCertificate::DistinguishedNameQualifier))),
        QStringLiteral("Alt Names: %1").arg(alt.join(QStringLiteral(", "))),
        QStringLiteral("Serial Number: %1").arg(joined(c.subjectInfo(QSslCertificate::SerialNumber))),
        QStringLiteral("Start Date: %1").arg(dateText(c.effectiveDate())),
        QStringLiteral("End Date: %1").arg(dateText(c.expiryDate())),
        QString(),
        QStringLiteral("Issuer Organization: %1").arg(joined(c.issuerInfo(QSslCertificate::Organization))),
        QStringLiteral("Issuer Unit Name: %1").arg(joined(c.issuerInfo(QSslCertificate::OrganizationalUnitName))),
        QStringLiteral("Issuer Country: %1").arg(joined(c.issuerInfo(QSslCertificate::CountryName))),
        QStringLiteral("Issuer Locality: %1").arg(joined(c.issuerInfo(QSslCertificate::LocalityName))),
        QStringLiteral("Issuer State/Province: %1").arg(joined(c.issuerInfo(QSslCertificate::StateOrProvinceName))),
        QStringLiteral("Issuer Common Name: %1").arg(joined(c.issuerInfo(QSslCertificate::CommonName))),
        QString(),
    };
    const QList<QSslCipher> &ciphers = supportedCiphers();
    lines.append(QStringLiteral("Supported Cipher suites below, %1 in total, shown in order of preference")
                     .arg(ciphers.size()));
    for (const QSslCipher &cipher : ciphers)
        lines.append(QStringLiteral("   %1, using %2").arg(cipher.name(), cipher.encryptionMethod()));
    if (ciphers.isEmpty())
        lines.append(QStringLiteral("No ciphers were found, very odd!"));
    ui->certificateInfoView->addItems(lines);
    // The prefix is added after toUpper() so that its x stays lower case: the bytes 0A FF read
    // 0x0AFF here and 0x0A:FF in the clipboard report.
    ui->label_DigestValue->setText(QStringLiteral("0x")
                                   + QString::fromLatin1(c.digest(QCryptographicHash::Md5).toHex().toUpper()));
}

QString CertificateInfo::clipboardText() const
{
    const int index = ui->certificationPathView->currentIndex();
    // With nothing selected a null certificate is used, so the digest calls below still have an
    // object to work on.
    const QSslCertificate cert = index >= 0 && index < m_chain.size() ? m_chain.at(index) : QSslCertificate();
    QStringList info;
    for (int i = 0; i < ui->certificateInfoView->count(); ++i)
        info.append(ui->certificateInfoView->item(i)->text());
    QString chainText;
    for (const QSslCertificate &c : m_chain)
        chainText += QStringLiteral("Common Name: %1 [Distinguished Name: %2] Issued by: %3<br>")
                         .arg(joined(c.subjectInfo(QSslCertificate::CommonName)),
                              joined(c.subjectInfo(QSslCertificate::DistinguishedNameQualifier)),
                              c.issuerDisplayName());
    if (m_chain.isEmpty())
        chainText = QStringLiteral("None");
    QString text = QStringLiteral("The CERT: %1 <br>Contents:<br>%2 <br>The MD5 Digest is: <br>   %3 <br><br>The SHA-256 "
                                  "Digest for the CERT is: <br>   %4 <br><br>With a Chain of:<br>%5 <br>")
                       .arg(ui->certificationPathView->currentText(),
                            info.isEmpty() ? QStringLiteral("Empty") : info.join(QStringLiteral("<br>")),
                            QStringLiteral("0x")
                                + QString::fromLatin1(cert.digest(QCryptographicHash::Md5).toHex(':').toUpper()),
                            QStringLiteral("0x")
                                + QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper()),
                            chainText);
    // Lines are joined with a break tag first and converted here in one pass, which also converts
    // such a tag if it came in with a certificate field.
    return text.replace(QStringLiteral("<br>"), QStringLiteral("\r\n"));
}

void CertificateInfo::on_btn_CopyToClipboard_clicked()
{
    QApplication::clipboard()->setText(clipboardText());
}
