// The program as it is assembled, with a display (offscreen): once caster 1
// listens the AVL server is set up from the saved panel settings, takes the
// rovers' sentences from the connection factory and listens; the panel's
// password reaches it; serial receivers get their GGA window and failed
// certificates their question.
#include "caster/connection/aclientfactory.h"
#include "common/testkit.h"
#include "caster/avl/avlserver.h"
#include "caster/server/certificates.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "services/casterapp.h"
#include "ui/displaycurrentnemagga.h"
#include "ui/mainwindow.h"
#include "ui/sslerrorsdialog.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestAvlProgram : public QObject
{
    Q_OBJECT
private slots:
    void assembledProgram();
};

void TestAvlProgram::assembledProgram()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(DataFolder::establish(dir));
    const quint16 casterPort = freePort();
    const quint16 avlPort = freePort();
    QVERIFY(casterPort && avlPort && casterPort != avlPort);
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.clear();
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(casterPort));
        s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), true);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        s.setValue(QStringLiteral("AVLsettings/Port"), avlPort);
        s.setValue(QStringLiteral("AVLsettings/Password"), QStringLiteral("first"));
        s.setValue(QStringLiteral("AVLsettings/AvlMasterOnOff"), true);
        s.setValue(QStringLiteral("AVLsettings/AvlAutoStartSvr"), true);
        s.setValue(QStringLiteral("AVLsettings/AccessStyle"), QStringLiteral("Password in Html Header"));
        s.setValue(QStringLiteral("AVLsettings/OutputStyle"), QStringLiteral("Lat-Long"));
        s.sync();
        AppSettings::instance()->sync();
    }
    ShellOptions o;
    o.dataDir = dir;
    auto app = std::make_unique<CasterApp>(o);
    auto window = std::make_unique<MainWindow>(app.get());
    QVERIFY(app->open());
    app->start();

    AvlServer *avl = app->avlServer();
    QVERIFY(avl);
    QCOMPARE(app->clientFactory()->avlSink(), static_cast<AvlSink *>(avl));
    QVERIFY(avl->isListening());
    QCOMPARE(avl->serverPort(), avlPort);
    QVERIFY(!app->server()->slotKeeper().isPortFree(avlPort));

    QTcpSocket subscriber;
    subscriber.connectToHost(QHostAddress::LocalHost, avlPort);
    QVERIFY(subscriber.waitForConnected(5000));
    subscriber.write("first\r\n\r\n");
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            got += subscriber.readAll();
            return got.contains("## \n\r\n\r");
        },
        5000));
    QVERIFY(got.contains("Latitude, Longitude, Height - in a DD.dddd format"));
    // A new password in the panel drops the subscriber admitted with the old one.
    auto *password = window->findChild<QLineEdit *>(QStringLiteral("txtAVLpassword"));
    QVERIFY(password);
    QCOMPARE(password->text(), QStringLiteral("first"));
    password->setText(QStringLiteral("second"));
    emit password->editingFinished();
    QVERIFY(QTest::qWaitFor([&]() { return subscriber.state() == QAbstractSocket::UnconnectedState; }, 5000));

    // Serial receivers' GGA windows come from the window.
    std::unique_ptr<GgaDisplaySink> gga(app->server()->streamHost().createGgaDisplay());
    QVERIFY(dynamic_cast<DisplayCurrentNEMA_GGA *>(gga.get()));
    gga.reset();

    // A failed certificate is asked about without blocking the caller.
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actionCertExceptions")));
    app->certificates()->requestDecision(QStringLiteral("peer.test"), 2102, {}, {});
    sslErrorsDialog *question = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<sslErrorsDialog *>(w); d && d->isVisible())
                    question = d;
            return question != nullptr;
        },
        3000));
    question->reject();

    window.reset();
    app->setQuitting(true);
    app.reset();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAvlProgram)
#include "tst_avlprogram.moc"
