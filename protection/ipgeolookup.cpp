/*
 * Sends address look-ups to a web service and hands the parsed answers on by signal. request()
 * queues, startNext() moves entries from m_queue to m_inFlight, and onFinished() takes them out
 * again and calls startNext() to fill the free place. m_asked spans all these stages, which is
 * what keeps an address from being sent twice.
 */
#include "protection/ipgeolookup.h"

#include "protection/ipkey.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

IpGeoLookup::IpGeoLookup(QObject *parent) : QObject(parent)
{
}

void IpGeoLookup::setUrl(const QString &url)
{
    const QString t = url.trimmed();
    // Only an encrypted service is asked; anything else leaves look-ups off.
    m_url = t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) && QUrl(t).isValid() ? t : QString();
}

bool IpGeoLookup::request(const QString &key, const QString &display, bool operatorLookUp)
{
    if (!isEnabled() || key.isEmpty() || m_asked.contains(key))
        return false;
    // This test comes before the key enters m_asked, so a dropped address can be asked for again
    // later.
    if (m_queue.size() >= kMaxQueued) {
        ++m_dropped;
        return false;
    }
    m_asked.insert(key);
    m_queue.enqueue({key, display, operatorLookUp});
    startNext();
    return true;
}

void IpGeoLookup::startNext()
{
    while (m_inFlight.size() < kMaxInFlight && !m_queue.isEmpty()) {
        const Pending p = m_queue.dequeue();
        if (!m_manager) {
            // Made at the first request, so a service that is never used costs no network manager.
            // As a child of this object it is freed with it.
            m_manager = new QNetworkAccessManager(this);
            connect(m_manager, &QNetworkAccessManager::finished, this, &IpGeoLookup::onFinished);
        }
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(p.display));
        QString text = m_url;
        if (text.contains(QLatin1String("%1")))
            text.replace(QLatin1String("%1"), encoded);
        else
            text += encoded;
        QNetworkRequest req{QUrl(text, QUrl::StrictMode)};
        req.setTransferTimeout(kTimeoutMs);
        // A redirect is not followed, so the address goes to no host but the one in the URL.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_manager->get(req);
        m_inFlight.insert(reply, p);
        ++m_sent;
    }
}

namespace {

// Takes a number or a number written as text: 51.5 and "51.5" both give 51.5, while a missing
// value or "n/a" gives 0.0.
double jsonCoordinate(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? d : 0.0;
}

} // namespace

void IpGeoLookup::onFinished(QNetworkReply *reply)
{
    // Placed ahead of the early returns so that every path frees the reply. Deletion waits for the
    // event loop, so the body can still be read below.
    reply->deleteLater();
    // take() gives an empty Pending for a reply that is not on record. Real entries have a key,
    // since request() refuses an empty one.
    const Pending p = m_inFlight.take(reply);
    if (p.key.isEmpty())
        return;
    if (reply->error() != QNetworkReply::NoError) {
        // A failed request may be asked again later.
        ++m_failed;
        m_asked.remove(p.key);
        startNext();
        return;
    }
    const QByteArray body = reply->readAll();
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    IpGeoRecord rec;
    // An answer with a message is passed on with the message alone and its other fields unset.
    // Here and after a refused answer the key stays in m_asked, so neither is asked again.
    rec.message = o.value(QStringLiteral("message")).toString();
    if (rec.message.isEmpty()) {
        // The answer must be about the address asked for.
        if (ipKeyOf(o.value(QStringLiteral("ip")).toString()).text != p.key) {
            ++m_refused;
            startNext();
            return;
        }
        rec.city = o.value(QStringLiteral("city")).toString();
        rec.stateProv = o.value(QStringLiteral("state_prov")).toString();
        rec.district = o.value(QStringLiteral("district")).toString();
        rec.countryName = o.value(QStringLiteral("country_name")).toString();
        rec.countryCode3 = o.value(QStringLiteral("country_code3")).toString();
        rec.continentName = o.value(QStringLiteral("continent_name")).toString();
        rec.isp = o.value(QStringLiteral("isp")).toString();
        rec.organization = o.value(QStringLiteral("organization")).toString();
        rec.countryFlag = o.value(QStringLiteral("country_flag")).toString();
        rec.latitude = jsonCoordinate(o.value(QStringLiteral("latitude")));
        rec.longitude = jsonCoordinate(o.value(QStringLiteral("longitude")));
    }
    emit located(p.key, rec, p.operatorLookUp);
    startNext();
}
