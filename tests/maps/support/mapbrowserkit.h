// The browser side of the map page checks: a request filter that lets only
// the caster on 127.0.0.1 (and local files) through and records the rest, and
// a page that keeps its script errors and alerts.
#pragma once

#include "common/browsertest.h"

#include <QStringList>
#include <QtTest>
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

inline int count(QWebEnginePage &page, const char *selector)
{
    return browsertest::runScript(page, QStringLiteral("document.querySelectorAll('%1').length").arg(QLatin1String(selector)))
        .toInt();
}

// What every drawn map page must show: its images whole, no element made of
// a name, no dialog, and script errors and aborted requests only of the map
// vendors' hosts. False (after a failed check) otherwise.
inline bool drawnCleanly(Page &page, const LocalOnly &interceptor)
{
    [&] {
        QVERIFY(QTest::qWaitFor([&] {
            return browsertest::runScript(page, QStringLiteral("Array.from(document.images).every(i => i.complete && "
                                                               "i.naturalWidth > 0)"))
                .toBool();
        }, 10000));
        QCOMPARE(count(page, "img[src=x]"), 0);
        QTest::qWait(300);
        QVERIFY2(page.dialogs.isEmpty(), qPrintable(page.dialogs.join('|')));
        for (const QString &e : qAsConst(page.scriptErrors))
            QVERIFY2(e.contains(QLatin1String("googleapis")) || e.contains(QLatin1String("maptiler"))
                         || e.contains(QLatin1String("ERR_BLOCKED")),
                     qPrintable(e));
        for (const QString &a : qAsConst(interceptor.aborted))
            QVERIFY2(a.startsWith(QLatin1String("https://maps.googleapis.com/")) || a.contains(QLatin1String("maptiler")),
                     qPrintable(a));
    }();
    return !QTest::currentTestFailed();
}

} // namespace mapbrowser
