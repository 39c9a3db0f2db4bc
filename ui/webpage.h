// A page of the viewer: it asks the user about certificate errors and for
// the credentials a site or proxy wants.
#pragma once

#include <QWebEnginePage>

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineProfile;

class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile *profile, QObject *parent);

protected:
    bool certificateError(const QWebEngineCertificateError &error) override;

private slots:
    void handleAuthenticationRequired(const QUrl &url, QAuthenticator *auth);
    void handleProxyAuthenticationRequired(const QUrl &url, QAuthenticator *auth, const QString &proxyHost);
};
