// The program's one set of IP lists: the client factory hands it to every
// connection and the server reports to it, so a ban stored in the settings
// file refuses a connection to the running caster, and the saving shut-down
// keeps it.
#include "accounts/accountsview.h"
#include "caster/connection/aclientfactory.h"
#include "caster/server/serveraccountshost.h"
#include "caster/connection/clientreplies.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "alerts/alertengine.h"
#include "protection/iplist.h"
#include "services/casterapp.h"
#include "services/serverprotection.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestIpListWiring : public QObject
{
    Q_OBJECT
private slots:
    void programHoldsOneIpList();
};

void TestIpListWiring::programHoldsOneIpList()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(DataFolder::establish(dir));
    const quint16 port = freePort();
    QVERIFY(port);
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.clear();
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), true);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        s.setValue(QStringLiteral("IPbanSettings/permBannedIPs"), QStringLiteral("127.000.000.001#stored#MNT"));
        s.sync();
        AppSettings::instance()->sync();
    }
    ShellOptions o;
    o.dataDir = dir;
    o.headless = true;
    auto app = std::make_unique<CasterApp>(o);
    QVERIFY(app->open());
    app->start();

    IPlist *list = app->ipList();
    QVERIFY(list);
    QCOMPARE(app->clientFactory()->ipGuard(), static_cast<IpGuard *>(list));
    auto *protection = dynamic_cast<ServerProtection *>(app->server()->protection());
    QVERIFY(protection);
    QCOMPARE(protection->list(), list);
    // New bans reach the program's alert engine, which mails the people concerned.
    QCOMPARE(list->banAlerts(), static_cast<BanAlerts *>(app->alertEngine()));
    QVERIFY(list->isBanned(QStringLiteral("127.0.0.1")));

    // The stored ban refuses a connection to the running caster.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(s.waitForConnected(5000));
    s.write("GET / HTTP/1.0\r\nUser-Agent: NTRIP wiring\r\n\r\n");
    QByteArray got;
    QVERIFY(waitFor([&]() {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    got += s.readAll();
    QVERIFY2(got.contains("banned"), got.constData());
    QVERIFY(list->getBannedAttemptCount() >= 1);

    // The account editor's known addresses come from these usage records,
    // with the accounts seen from each.
    MountPt rover;
    rover.setIpAddress(QStringLiteral("10.0.0.7"));
    rover.setUserName(QStringLiteral("rover7"));
    rover.setName(QStringLiteral("MNT"));
    list->addConnect(&rover, QStringLiteral("NTRIP wiring"), false, false);
    QStringList ips, details;
    static_cast<AccountsDialogHost &>(app->server()->accountsHost()).knownIpAddresses(&ips, &details);
    QCOMPARE(ips.size(), details.size());
    const int at = ips.indexOf(QStringLiteral("010.000.000.007"));
    QVERIFY2(at >= 0, qPrintable(ips.join(QLatin1Char(' '))));
    QCOMPARE(details.at(at), QStringLiteral("User Accounts: rover7"));

    app->shutDown();
    app.reset();
    QSettings s2(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    QCOMPARE(s2.value(QStringLiteral("IPbanSettings/permBannedIPs")).toString(), QStringLiteral("127.000.000.001#stored#MNT"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestIpListWiring)
#include "tst_iplistwiring.moc"
