// The customer report page as a browser shows it: a firm name and a note
// that are markup arrive as text, no script of them runs, the page keeps
// its title and no dialog comes up. Runs on its own Xvfb display.
#include "support/customerfixture.h"

#include "common/testkit.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

namespace {
QVariant runScript(QWebEnginePage &page, const QString &script)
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

// Counts the dialogs a page script would raise.
class WatchedPage : public QWebEnginePage
{
public:
    int dialogs = 0;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override { ++dialogs; }
    bool javaScriptConfirm(const QUrl &, const QString &) override
    {
        ++dialogs;
        return false;
    }
};
} // namespace

class TestCustomerReportBrowser : public QObject
{
    Q_OBJECT
private slots:
    void markupInFieldsShowsAsText();
};

void TestCustomerReportBrowser::markupInFieldsShowsAsText()
{
    QTemporaryDir dir;
    Console console;
    TestCustomerHost host;
    host.pagesPath = dir.filePath(QStringLiteral("pages"));
    CustomerStore store;
    store.openCustomerFile(&host, &console, false, dir.path(), 3000, QString());
    const QString firm = QStringLiteral("<img src=x onerror=alert(1)>");
    const QString note = QStringLiteral("<script>document.title='x'</script>");
    Customer c(store.nextCustomerId());
    c.nickname = QStringLiteral("Evil");
    c.names[QStringLiteral("Firm's Name:")] = firm;
    c.misc[QStringLiteral("Note #1:")] = note;
    c.contacts[QStringLiteral("Primary eMail:")] = note;
    QVERIFY(store.acceptEdit(c, true));
    const QString page = store.showCustomerReport(*store.getCustomerAt(0));
    QVERIFY(!page.isEmpty());

    WatchedPage web;
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.load(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    QTest::qWait(300);
    QCOMPARE(web.dialogs, 0);
    QCOMPARE(runScript(web, QStringLiteral("document.title")).toString(), QStringLiteral("Evil"));
    QCOMPARE(runScript(web, QStringLiteral("document.images.length")).toInt(), 0);
    QCOMPARE(runScript(web, QStringLiteral("document.scripts.length")).toInt(), 0);
    const QString text = runScript(web, QStringLiteral("document.body.innerText")).toString();
    QVERIFY2(text.contains(firm), qPrintable(text.left(300)));
    QVERIFY(text.contains(QStringLiteral("document.title='x'")));
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
    QDir().mkpath(home.path() + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(home.path() + "/XDG_RUNTIME_DIR", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    xvfb.start();
    if (xvfb.waitForStarted(10000) && xvfb.waitForReadyRead(10000)) {
        const QByteArray display = xvfb.readLine().trimmed();
        qputenv("DISPLAY", ":" + display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestCustomerReportBrowser test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}

#include "tst_customerreportbrowser.moc"
