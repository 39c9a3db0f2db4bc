// The document viewer's Map button as the program wires it: the link of the
// web interface's map of every station and user goes to the desktop browser
// without a session, addresses this machine's listener 0, and, once the
// browser has logged in like any user, answers with that map. Without the web
// interface nothing opens. No viewer window or web engine object is made.
#include "caster/network/casterlisteners.h"
#include "caster/server/theserver.h"
#include "foundation/encoding.h"
#include "ui/docviewerhost.h"

#include "support/windowrig.h"

#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

using windowrig::UrlRecorder;
using windowrig::WindowRig;

namespace {

const QString kAdminEmail = QStringLiteral("boss@example.org");
const QString kAdminPw = QStringLiteral("AdminRw-1");

// curl from 127.0.0.1 while the caster in this process answers.
QByteArray curl(QStringList args)
{
    QProcess p;
    args << QStringLiteral("--max-time") << QStringLiteral("15") << QStringLiteral("-s") << QStringLiteral("-i")
         << QStringLiteral("--interface") << QStringLiteral("127.0.0.1");
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForStarted())
        return QByteArray();
    if (!QTest::qWaitFor([&]() { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return p.readAllStandardOutput();
}

} // namespace

class TestViewerMapLink : public QObject
{
    Q_OBJECT
private slots:
    void mapButtonOpensTheWorldMap();
    void nothingOpensWithoutTheWebInterface();
};

void TestViewerMapLink::mapButtonOpensTheWorldMap()
{
    WindowRig p;
    QVERIFY(p.open({{QStringLiteral("Misc/webApiState"), true},
                    {QStringLiteral("Misc/requireSecure"), false},
                    {QStringLiteral("Misc/adminEmail"), toBase64Text(kAdminEmail)},
                    {QStringLiteral("Misc/adminRWPassword"), toBase64Text(kAdminPw)}},
                   false));
    const quint16 port = windowrig::freePort();
    p.app->listeners()[0].localIP = QStringLiteral("0.0.0.0");
    p.app->listeners()[0].localPort = QString::number(port);
    p.window->startStopCaster(0, false);
    QVERIFY(p.server()->isCasterListening(0));
    // Past the start-up minute, in which clients are turned away.
    p.clock.advanceMs(70000);
    DocViewerHost *host = p.window->docViewer();
    QVERIFY(host && host->services().openAllStationsMap);

    UrlRecorder recorder;
    host->services().openAllStationsMap();
    QVERIFY(!host->viewer(false)); // the button's work needs no viewer window
    QCOMPARE(recorder.opened.size(), 1);
    const QUrl url = recorder.opened.first();
    QCOMPARE(url.toString(QUrl::RemoveQuery),
             QStringLiteral("http://127.0.0.1:%1/VESK::BASEandUSERMAP").arg(port));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("baseName")), QStringLiteral("ShOwAlL"));
    QCOMPARE(query.queryItemValue(QStringLiteral("showBases")), QStringLiteral("Yes"));
    QCOMPARE(query.queryItemValue(QStringLiteral("showUsers")), QStringLiteral("Yes"));
    QVERIFY(!query.hasQueryItem(QStringLiteral("AUTOREFRESH")));
    QVERIFY2(!query.hasQueryItem(QStringLiteral("tk")), qPrintable(url.toString()));
    const QString link = url.toString(QUrl::FullyEncoded);

    // As it stands the link opens no map: the browser has to log in.
    const QString refused = QString::fromUtf8(curl({link}));
    QVERIFY2(refused.startsWith(QLatin1String("HTTP/1.")), qPrintable(refused.left(300)));
    QVERIFY(!refused.contains(QLatin1String("Base Stations and Users")));
    const QByteArray welcome = curl({QStringLiteral("--data-urlencode"), QStringLiteral("email=") + kAdminEmail,
                                     QStringLiteral("--data-urlencode"), QStringLiteral("pw=") + kAdminPw,
                                     QStringLiteral("http://127.0.0.1:%1/VESK::CMDreq").arg(port)});
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(welcome));
    QVERIFY2(token.hasMatch(), welcome.left(600).constData());
    // The session goes in a posted form, as the web interface's buttons send it.
    const QString page = QString::fromUtf8(curl({QStringLiteral("-d"),
                                                 url.query(QUrl::FullyEncoded) + QStringLiteral("&tk=") + token.captured(1),
                                                 url.toString(QUrl::RemoveQuery | QUrl::FullyEncoded)}));
    QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(1500)));
    QVERIFY2(page.contains(QLatin1String("<title>Active Base Stations and Users with a position estimate</title>")),
             qPrintable(page.left(2000)));
    p.window->startStopCaster(0, false);
}

void TestViewerMapLink::nothingOpensWithoutTheWebInterface()
{
    WindowRig p;
    QVERIFY(p.open({{QStringLiteral("Misc/webApiState"), false}}, false));
    DocViewerHost *host = p.window->docViewer();
    QVERIFY(host && host->services().openAllStationsMap);
    UrlRecorder recorder;
    host->services().openAllStationsMap();
    QVERIFY(recorder.opened.isEmpty());
    QCOMPARE(p.entries(QStringLiteral("a page of the web interface, which is turned off; nothing was opened.")).size(),
             1);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestViewerMapLink)
#include "tst_viewermaplink.moc"
