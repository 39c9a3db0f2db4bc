// The mail log as a browser shows it: a subject that is markup arrives as
// text, and no script or image of it comes to life. Runs on its own Xvfb
// display.
#include "common/browsertest.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"

#include <QApplication>
#include <QProcess>
#include <QWebEnginePage>
#include <QtTest>

using browsertest::runScript;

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
    return browsertest::run<TestMailLogBrowser>(argc, argv);
}

#include "tst_maillogbrowser.moc"
