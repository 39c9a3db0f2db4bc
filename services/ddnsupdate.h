// The optional dynamic-DNS update: one HTTP GET of "/nic/update" per run,
// sent at the first start of a caster listener, with the host name and
// address to register. Silent until the service, the user and the password
// of settings group "DDNS" are all set; the account's credentials go only
// over https or to a loopback address.
#pragma once

#include <QObject>
#include <QString>

class Console;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

class DdnsUpdate : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString serviceUrl; // scheme and host (and port) of the service
        QString user;
        QString password = QStringLiteral("dyupHalt8765#%");
        QString domain;
        QString hostLabel = QStringLiteral("testA");
        QString ipAddress; // empty: the service takes the request's address

        void load(QSettings *settings);
        bool isConfigured() const;
    };

    DdnsUpdate(Console *console, bool verbose, const QString &installId, QObject *parent = nullptr);

    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }
    // Sends the request the first time it is called in a run with the
    // service configured; false when nothing was sent.
    bool startOnce();
    bool hasStarted() const { return m_started; }
    QString userAgent() const;

signals:
    void finished();

private:
    void onFinished(QNetworkReply *reply);
    void log(const QString &text, int level);

    Console *m_console;
    bool m_verbose;
    QString m_installId;
    QString m_owner = QStringLiteral("DNS");
    QString m_tag = QStringLiteral("DNS");
    Settings m_settings;
    bool m_started = false;
    QNetworkAccessManager *m_manager = nullptr;
};
