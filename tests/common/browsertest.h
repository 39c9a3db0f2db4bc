// For tests that load our pages into a real browser engine: each such test is
// a program of its own that runs on its own Xvfb display, with a temporary
// home for the engine's profile.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QtTest>

namespace browsertest {

// The value of a script run in the page, or "<no answer>" after 20 s.
inline QVariant runScript(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(20);
    return done ? result : QVariant(QStringLiteral("<no answer>"));
}

// Loads a page of a session as the caster's own forms ask for it: the
// address's query is posted as the form and never sent in the address.
// A local file is simply loaded.
inline void loadPosted(QWebEnginePage &page, const QUrl &url)
{
    if (url.isLocalFile()) {
        page.load(url);
        return;
    }
    QUrl target(url);
    target.setQuery(QString());
    QWebEngineHttpRequest request(target, QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(url.query(QUrl::FullyEncoded).toLatin1());
    page.load(request);
}

// The main() of a browser test program.
template <class Test>
int run(int argc, char **argv)
{
    // The engine keeps a profile under the home folder: a temporary one.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    QDir().mkpath(home.path() + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(home.path() + "/XDG_RUNTIME_DIR", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    // A display of our own, so the engine renders the same way everywhere;
    // the test fails without Xvfb.
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    xvfb.start();
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(10000)) {
        qCritical("Xvfb (package xvfb) did not start");
        return 1;
    }
    qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Tests run as root in a container, where the engine's sandbox cannot start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}

} // namespace browsertest
