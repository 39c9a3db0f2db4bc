/*
 * Edits the stored FTP target and tries it out. The constructor fills the fields from the
 * settings, and only accept() writes them back, so Cancel drops every change. Test uploads with
 * the values typed and saves nothing; its outcome arrives later in requestFinished(), which shows
 * it and then emits testFinished(). Testing and saving both run normalizeUrl() first, so the URL
 * field itself may change.
 */
#include "ui/ftpsettingsdialog.h"

#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/encoding.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QUrl>

FtpSettingsDialog::FtpSettingsDialog(QWidget *parent)
    : QDialog(parent), m_network(new QNetworkAccessManager(this))
{
    setWindowTitle(QStringLiteral("FTP Settings"));
    AppSettings *s = AppSettings::instance();
    auto *grid = new QGridLayout(this);
    m_url = new QLineEdit(s->getFTP(QStringLiteral("url"), QString()).toString(), this);
    m_url->setMinimumWidth(250);
    m_url->setPlaceholderText(QStringLiteral("ftp://ftp.example.org/uploads/"));
    m_port = new QLineEdit(s->getFTP(QStringLiteral("port"), QStringLiteral("21")).toString(), this);
    // A port stored as an empty text would leave the field blank, so the usual FTP port is filled
    // in here as well.
    if (m_port->text().isEmpty())
        m_port->setText(QStringLiteral("21"));
    m_port->setMaximumWidth(50);
    m_port->setValidator(new QIntValidator(0, 9999, m_port));
    m_user = new QLineEdit(s->getFTP(QStringLiteral("user"), QString()).toString(), this);
    m_password = new QLineEdit(fromBase64Text(s->getFTP(QStringLiteral("password"), QString()).toString()), this);
    m_password->setEchoMode(QLineEdit::Password);
    m_test = new QPushButton(QStringLiteral("Test"), this);
    m_status = new QLabel(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(new QLabel(QStringLiteral("URL:"), this), 0, 0);
    grid->addWidget(m_url, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port:"), this), 1, 0);
    grid->addWidget(m_port, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("User:"), this), 2, 0);
    grid->addWidget(m_user, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), this), 3, 0);
    grid->addWidget(m_password, 3, 1);
    grid->addWidget(m_test, 4, 0);
    grid->addWidget(m_status, 4, 1);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(m_test, &QPushButton::clicked, this, &FtpSettingsDialog::onTestButtonPressed);
    connect(buttons, &QDialogButtonBox::accepted, this, &FtpSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FtpSettingsDialog::reject);
    // Connected to the manager, not to a single reply, so every request sent through m_network
    // ends in requestFinished().
    connect(m_network, &QNetworkAccessManager::finished, this, &FtpSettingsDialog::requestFinished);
}

QString FtpSettingsDialog::normalizedUrl(const QString &typed)
{
    const QUrl url(typed.trimmed(), QUrl::TolerantMode);
    QString scheme = url.scheme();
    QString host = url.host();
    QString path = url.path();
    // A bare host parses as a path.
    if (scheme.isEmpty() && host.isEmpty() && !path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        const int slash = path.indexOf(QLatin1Char('/'));
        host = slash < 0 ? path : path.left(slash);
        path = slash < 0 ? QString() : path.mid(slash);
    }
    if (scheme.isEmpty())
        scheme = QStringLiteral("ftp");
    if (path.isEmpty())
        path = QStringLiteral("/");
    QString out = scheme + QStringLiteral("://") + host + path;
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return QUrl(out, QUrl::TolerantMode).isValid() ? out : QString();
}

// An URL that cannot be normalised stays as typed, so the user can correct it.
void FtpSettingsDialog::normalizeUrl()
{
    const QString n = normalizedUrl(m_url->text());
    if (!n.isEmpty())
        m_url->setText(n);
}

// Errors without a case of their own, such as a timeout, get the general text at the end.
QString FtpSettingsDialog::statusTextFor(int error)
{
    switch (error) {
    case QNetworkReply::NoError: return QStringLiteral("FTP connection is successful");
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Unable to connect");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("Invalid Host");
    case QNetworkReply::ContentAccessDenied: return QStringLiteral("FTP user ok but Access Denied");
    case QNetworkReply::ContentNotFoundError: return QStringLiteral("FTP content was not found");
    case QNetworkReply::AuthenticationRequiredError: return QStringLiteral("User Authentication error");
    default: return QStringLiteral("Error.  Please check settings and retry");
    }
}

QString FtpSettingsDialog::statusText() const
{
    return m_status->text();
}

void FtpSettingsDialog::onTestButtonPressed()
{
    normalizeUrl();
    // The file name can be appended directly because a normalised URL ends with a slash.
    QUrl url(m_url->text() + QStringLiteral("VESKtest.txt"), QUrl::TolerantMode);
    // DecodedMode takes the text literally: a '%' in a name or password stays a '%' and does not
    // start an escape.
    url.setUserName(m_user->text(), QUrl::DecodedMode);
    url.setPassword(m_password->text(), QUrl::DecodedMode);
    url.setPort(m_port->text().isEmpty() ? 21 : m_port->text().toInt());
    // The C locale gives English day and month names whatever the system's language, so they
    // survive toLatin1().
    const QLocale c = QLocale::c();
    const QDateTime now = Clock::instance()->nowUtc();
    const QByteArray content =
        (QStringLiteral("This is a test file used to confirm that the FTP connection works.\r\n")
         + QStringLiteral("This file was written at %1  [ %2 ]\r\n")
               .arg(c.toString(now.toLocalTime(), QStringLiteral("h:m:s ap t   ddd MMMM d yyyy")),
                    c.toString(now, QStringLiteral("h:m:s ap t  ddd MMMM d yyyy")))
         + QStringLiteral("Written by veskNTRIP %1\r\n").arg(QStringLiteral(VESK_RELEASE)))
            .toLatin1();
    m_network->put(QNetworkRequest(url), content);
    m_status->setText(QStringLiteral("Connecting..."));
    // Stays disabled until requestFinished(), so tests started from the button cannot overlap.
    m_test->setEnabled(false);
}

// deleteLater() only deletes once control is back in the event loop, so reply->error() can still
// be read below. The signal goes out last, when the status text and the button are already up to
// date.
void FtpSettingsDialog::requestFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // The network manager would keep the test's FTP login open for as long as
    // the dialog stays; the test is answered, so it ends with QUIT now.
    m_network->clearConnectionCache();
    m_status->setText(statusTextFor(reply->error()));
    m_test->setEnabled(true);
    emit testFinished();
}

void FtpSettingsDialog::saveSettings()
{
    normalizeUrl();
    AppSettings *s = AppSettings::instance();
    s->setFTP(QStringLiteral("url"), m_url->text());
    s->setFTP(QStringLiteral("port"), m_port->text());
    s->setFTP(QStringLiteral("user"), m_user->text());
    // Base64 only changes the form of the password and hides nothing; the constructor turns it
    // back with fromBase64Text().
    s->setFTP(QStringLiteral("password"), toBase64Text(m_password->text()));
}

void FtpSettingsDialog::accept()
{
    // Saved before the dialog closes, so code that runs on its accepted() signal finds the new
    // settings.
    saveSettings();
    QDialog::accept();
}
