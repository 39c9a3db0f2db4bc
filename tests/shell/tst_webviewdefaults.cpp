// The web engine defaults applied at the first web view.
#include "foundation/datafolder.h"
#include "ui/webviewdefaults.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

// The settings object and profile checked here are the web engine's process-wide defaults, so what
// one test function sets is still there for the next.
class TestWebViewDefaults : public QObject
{
    Q_OBJECT
private slots:
    void appliedOnceInsideDataFolder();
};

void TestWebViewDefaults::appliedOnceInsideDataFolder()
{
    // The data folder has to be established before apply(), because the profile's storage and
    // cache paths are checked against DataFolder::path() below.
    QTemporaryDir dir;
    QVERIFY(DataFolder::establish(dir.path()));
    QVERIFY(!WebViewDefaults::applied());
    WebViewDefaults::apply();
    QVERIFY(WebViewDefaults::applied());
    QWebEngineSettings *s = QWebEngineSettings::defaultSettings();
    QVERIFY(!s->testAttribute(QWebEngineSettings::PluginsEnabled));
    QVERIFY(!s->testAttribute(QWebEngineSettings::AllowRunningInsecureContent));
    QVERIFY(!s->testAttribute(QWebEngineSettings::AutoLoadIconsForPage));
    QVERIFY(s->testAttribute(QWebEngineSettings::JavascriptEnabled));
    QVERIFY(s->testAttribute(QWebEngineSettings::FullScreenSupportEnabled));
    QWebEngineProfile *p = QWebEngineProfile::defaultProfile();
    QVERIFY(p->persistentStoragePath().startsWith(DataFolder::path()));
    QVERIFY(p->cachePath().startsWith(DataFolder::path()));
    QCOMPARE(p->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);

    // A second call changes nothing that a view has since set.
    s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    // Plugins were off after the first call, so finding them still on shows that this call did not
    // write the defaults again.
    WebViewDefaults::apply();
    QVERIFY(s->testAttribute(QWebEngineSettings::PluginsEnabled));
}

// A hand-written main is needed because the environment and the shared OpenGL context attribute
// have to be set before the QApplication is constructed. Since home is declared before app, it is
// destroyed after it, and the temporary folder outlasts the application.
int main(int argc, char **argv)
{
    // The web engine never sees the real home folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebViewDefaults t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_webviewdefaults.moc"
