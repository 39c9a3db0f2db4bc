// The mail log as a browser shows it: a subject that is markup arrives as
// text, and no script or image of it comes to life. Runs on its own Xvfb
// display.
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"

#include <QApplication>
#include <QProcess>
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
} // namespace

class TestMailLogBrowser : public QObject
{
    Q_OBJECT
private slots:
    void subjectShowsAsText();
};

void TestMailLogBrowser::subjectShowsAsText()
{
    QTemporaryDir dir;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing answers: the mail fails, its lines stay in the log
    AppSettings settings(dir.filePath(QStringLiteral("m.ini")), QString());
    settings.setEmailService(QStringLiteral("smtp/host"), QStringLiteral("127.0.0.1"));
    settings.setEmailService(QStringLiteral("smtp/port"), port);
    settings.setEmailService(QStringLiteral("smtp/user"), QStringLiteral("box@example.org"));
    settings.setEmailService(QStringLiteral("smtp/pw"), toBase64Text(QStringLiteral("pw-1234")));
    MailClient client;
    client.setSettings(&settings);
    client.loadSettings();
    const QString evil = QStringLiteral("<img src=x onerror=alert(1)>");
    QVERIFY(client.sendMail(QStringLiteral("a@example.org"), evil, evil, QStringLiteral("b"), true, false));

    QWebEnginePage web;
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    web.setHtml(client.mailLogHtml(), QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(runScript(web, QStringLiteral("document.images.length")).toInt(), 0);
    QVERIFY(runScript(web, QStringLiteral("document.body.innerText")).toString().contains(evil));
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
        TestMailLogBrowser test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}

#include "tst_maillogbrowser.moc"
