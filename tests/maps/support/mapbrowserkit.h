// The browser side of the map page checks: a request filter that lets only
// the caster on 127.0.0.1 (and local files) through and records the rest, and
// a page that keeps its script errors and alerts.
#pragma once

#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace mapbrowser {

class LocalOnly : public QWebEngineUrlRequestInterceptor
{
public:
    QStringList local, aborted;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.host() == QLatin1String("127.0.0.1") || url.isLocalFile()) {
            local << url.path();
            return;
        }
        aborted << url.toString();
        info.block(true);
    }
};

class Page : public QWebEnginePage
{
public:
    QStringList dialogs, scriptErrors;
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl &, const QString &msg) override { dialogs << msg; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int, const QString &) override
    {
        if (level == ErrorMessageLevel)
            scriptErrors << message;
    }
};

} // namespace mapbrowser
