// Geolocation look-ups of peer addresses through an operator-set HTTPS
// service. Off while no https URL is set: then nothing is sent and no name is
// resolved. "%1" in the URL becomes the percent-encoded address (appended
// when absent); nothing else is sent. At most four requests are in flight
// and 200 wait; more are dropped and counted. Each address is asked once per
// run unless its request failed; a request that has no answer in 15 s fails.
// Nothing waits on a reply: results arrive through located().
#pragma once

#include "protection/iprecords.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class IpGeoLookup : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxInFlight = 4;
    static constexpr int kMaxQueued = 200;
    static constexpr int kTimeoutMs = 15000;

    explicit IpGeoLookup(QObject *parent = nullptr);

    void setUrl(const QString &url);
    QString url() const { return m_url; }
    bool isEnabled() const { return !m_url.isEmpty(); }

    // Queues a look-up of the address key (shown as `display` in the
    // request); false when off, already asked or the queue is full.
    bool request(const QString &key, const QString &display, bool operatorLookUp);

    int inFlight() const { return m_inFlight.size(); }
    int queued() const { return m_queue.size(); }
    qint64 sentCount() const { return m_sent; }
    qint64 droppedCount() const { return m_dropped; }
    qint64 refusedCount() const { return m_refused; }
    qint64 failedCount() const { return m_failed; }

signals:
    void located(const QString &key, const IpGeoRecord &record, bool operatorLookUp);

private:
    struct Pending
    {
        QString key;
        QString display;
        bool operatorLookUp = false;
    };
    void startNext();
    void onFinished(QNetworkReply *reply);

    QString m_url;
    QNetworkAccessManager *m_manager = nullptr;
    QQueue<Pending> m_queue;
    QHash<QNetworkReply *, Pending> m_inFlight;
    QSet<QString> m_asked;
    qint64 m_sent = 0;
    qint64 m_dropped = 0;
    qint64 m_refused = 0;
    qint64 m_failed = 0;
};
