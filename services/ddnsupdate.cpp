/*
 * Sends one dynamic-DNS request per object and logs how it went. Settings::load() reads the
 * account; startOnce() checks that it is complete and that the address may receive the password,
 * then starts the GET and returns at once. The answer reaches onFinished() through the event loop,
 * which logs a failure and emits finished(). A refused address or a failed transfer still counts
 * as the one attempt.
 */
#include "services/ddnsupdate.h"

#include "foundation/console.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {
const char kDdnsVersion[] = VESK_RELEASE;
// A transfer that stalls this long is aborted and ends in onFinished() as an error.
constexpr int kTransferTimeoutMs = 30000;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

// The current values serve as defaults, so an absent key leaves its field unchanged. The password
// is not trimmed, since blanks may belong to it.
void DdnsUpdate::Settings::load(QSettings *settings)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("DDNS"));
    serviceUrl = settings->value(QStringLiteral("ServiceUrl"), serviceUrl).toString().trimmed();
    user = settings->value(QStringLiteral("User"), user).toString().trimmed();
    password = settings->value(QStringLiteral("Password"), password).toString();
    domain = settings->value(QStringLiteral("Domain"), domain).toString().trimmed();
    hostLabel = settings->value(QStringLiteral("HostLabel"), hostLabel).toString().trimmed();
    ipAddress = settings->value(QStringLiteral("IP"), ipAddress).toString().trimmed();
    settings->endGroup();
}

bool DdnsUpdate::Settings::isConfigured() const
{
    return !serviceUrl.isEmpty() && !user.isEmpty() && !password.isEmpty();
}

DdnsUpdate::DdnsUpdate(Console *console, bool verbose, const QString &installId, QObject *parent)
    : QObject(parent), m_console(console), m_verbose(verbose), m_installId(installId)
{
}

void DdnsUpdate::log(const QString &text, int level)
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, text, false, level, 0);
}

QString DdnsUpdate::userAgent() const
{
    return QStringLiteral("vesk_%1_%2/%3").arg(m_installId, QSysInfo::productType(), QLatin1String(kDdnsVersion));
}

bool DdnsUpdate::startOnce()
{
    if (m_started || !m_settings.isConfigured())
        return false;
    // Set only once the settings are complete, so an early call without an account does not use up
    // the attempt.
    m_started = true;
    QUrl url(m_settings.serviceUrl, QUrl::TolerantMode);
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool http = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (!url.isValid() || url.host().isEmpty() || !(https || (http && isLoopbackHost(url.host())))) {
        log(QStringLiteral("DDNS update not sent: the service %1 is not an https address (the account's password is "
                           "sent in plain text only to this machine).")
                .arg(m_settings.serviceUrl.toHtmlEscaped()),
            4);
        return false;
    }
    // Replaces any path in the configured address, and setQuery() below replaces any query.
    url.setPath(QStringLiteral("/nic/update"));
    QUrlQuery query;
    // Label "base" with domain "sample.test" gives "base.sample.test"; without a domain the label
    // must be the full name.
    const QString host = m_settings.domain.isEmpty() ? m_settings.hostLabel
                                                     : m_settings.hostLabel + QLatin1Char('.') + m_settings.domain;
    query.addQueryItem(QStringLiteral("hostname"), QString::fromLatin1(QUrl::toPercentEncoding(host)));
    if (!m_settings.ipAddress.isEmpty())
        query.addQueryItem(QStringLiteral("myip"), QString::fromLatin1(QUrl::toPercentEncoding(m_settings.ipAddress)));
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    // Sent with the first request, without waiting for the server to ask. In Basic authentication
    // the first colon ends the user name, so the name cannot contain one.
    request.setRawHeader("Authorization",
                         "Basic " + (m_settings.user + QLatin1Char(':') + m_settings.password).toUtf8().toBase64());
    request.setTransferTimeout(kTransferTimeoutMs);
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &DdnsUpdate::onFinished);
    m_manager->get(request);
    if (m_verbose)
        log(QStringLiteral("## DDNS request started: %1 ").arg(url.toString().toHtmlEscaped()), 4);
    return true;
}

void DdnsUpdate::onFinished(QNetworkReply *reply)
{
    const QString text = QString::fromUtf8(reply->readAll());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is tested too, because an answer such as 204 is no network error and yet not the
    // expected 200.
    if (reply->error() != QNetworkReply::NoError || status != 200)
        log(QStringLiteral("DDNS update failed: %1")
                .arg(reply->error() != QNetworkReply::NoError ? reply->errorString().toHtmlEscaped()
                                                              : QStringLiteral("HTTP status %1").arg(status)),
            4);
    if (m_verbose && !text.isEmpty())
        log(QStringLiteral("## Returned ddns page (%L1 chars, in plain text) follows:<br>--- --- Start<br><pre>%2</pre>"
                           "<br>--- --- End")
                .arg(text.size())
                .arg(text.toHtmlEscaped()),
            4);
    // The reply belongs to the receiver of the signal, and deletion is deferred because the
    // manager is still delivering it.
    reply->deleteLater();
    emit finished();
}
