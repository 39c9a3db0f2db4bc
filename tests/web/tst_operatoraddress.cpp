// The operator's browsing never locks out his own address: the IP lists are
// the program's own, counting every connection of the web rig's caster.
// - The station links of the IP use page open as the session's own pages;
//   following them once a second for longer than the quick-reconnect rule
//   allows leaves the address unsandboxed, and the base pushing from it and a
//   rover there stay served.
// - Pages asked for without the session (the pages' own "View Status" and
//   "View Table") are spared where the operator or his staff are logged in,
//   and counted as always from anywhere else, a customer's address included.
#include "support/webrig.h"

#include "caster/connection/clientregistry.h"
#include "protection/ipkey.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/serverprotection.h"

#include <QRegularExpression>

using namespace webtest;

namespace {

const QString kBrowser = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0");

struct Caster
{
    WebRig web;
    IPlist ipList {&web.rig.clock};
    ServerProtection protection {web.rig.server.data(), &ipList};
    IpReports ipReports {&ipList, &protection};

    Caster()
    {
        ipList.init(false, &web.rig.console, &protection);
        web.rig.factory.setIpGuard(&ipList);
        web.rig.server->setProtection(&protection);
        web.reports.setIpReports(&ipReports);
        web.openReservations();
    }
    ~Caster()
    {
        // The connections still open report their ends to these lists.
        web.rig.server->clients().abortAll();
        web.reports.setIpReports(nullptr);
        web.rig.server->setProtection(nullptr);
        web.rig.factory.setIpGuard(&web.rig.guard);
    }

    int quickEnds(const QString &ip) const { return ipList.countRecentDisconnects(ip); }
    int minuteCount(const QString &ip) const
    {
        const QString key = ipKeyOf(ip).text;
        for (const RecentIpRecord &r : ipList.recentIPlist()) {
            if (r.key == key)
                return r.minuteCount;
        }
        return 0;
    }
};

// Follows the page's link to the station's report as a browser does: a
// form is posted with its fields, an address is fetched.
QByteArray followStationLink(WebRig &web, const QByteArray &page, const QString &station)
{
    const QString html = QString::fromUtf8(page);
    const QString address = QStringLiteral("/VESK::MOUNTPT?baseName=") + station;
    const int at = html.indexOf(address);
    const QRegularExpression form(QStringLiteral("<form[^>]*action=\"?([^\" >]*/VESK::MOUNTPT)\"?[^>]*>(.*?)</form>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(html);
    if (at >= 0 && (!m.hasMatch() || at < m.capturedStart()))
        return web.curl({QStringLiteral("-A"), kBrowser, web.url(address.mid(1))});
    if (!m.hasMatch())
        return QByteArray();
    QStringList args {QStringLiteral("-A"), kBrowser};
    const QRegularExpression field(QStringLiteral("name=\"?([A-Za-z]+)\"? value=\"?([^\" >]*)\"?"));
    for (auto it = field.globalMatch(m.captured(2)); it.hasNext();) {
        const QRegularExpressionMatch f = it.next();
        args << QStringLiteral("--data-urlencode") << f.captured(1) + QLatin1Char('=') + f.captured(2);
    }
    return web.curl(args << web.url(m.captured(1).mid(m.captured(1).indexOf(QLatin1String("VESK::")))));
}

} // namespace

class TestOperatorAddress : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void stationLinksOfIpUseNeverSandboxTheOperator()
    {
        Caster c;
        QVERIFY(c.web.rig.start());
        QTcpSocket *base = c.web.pushIn("GMSD7");
        QVERIFY(base);
        const QString op = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!op.isEmpty());
        const QByteArray page = c.web.postForm(QStringLiteral("IP_USE"), QStringLiteral("tk=") + op);
        QVERIFY2(page.contains("IP Usage Report") && page.contains("GMSD7"), page.constData());
        // No address of the page carries the station's report: the session
        // could not go with it.
        QVERIFY2(!page.contains("VESK::MOUNTPT?"), page.constData());

        // More than the 30 quick ends that sandbox an address, within its
        // five minutes.
        for (int i = 0; i < 35; ++i) {
            const QByteArray report = followStationLink(c.web, page, QStringLiteral("GMSD7"));
            QVERIFY2(report.startsWith("HTTP/1.1 200") && report.contains("Base Station Report"),
                     qPrintable(QStringLiteral("click %1: %2").arg(i + 1).arg(QString::fromUtf8(report.left(600)))));
            c.web.rig.clock.advanceMs(1000);
        }
        QCOMPARE(c.quickEnds(QStringLiteral("127.0.0.1")), 0);
        QVERIFY(!c.ipList.isSandboxed(QStringLiteral("127.000.000.001")));
        QVERIFY(!c.ipList.isBanned(QStringLiteral("127.000.000.001")));

        // The base behind the address still pushes, a rover there is served.
        QCOMPARE(base->state(), QAbstractSocket::ConnectedState);
        QTcpSocket *rover = c.web.rig.connect();
        QVERIFY(rover);
        const QByteArray reply = inbound::Rig::exchange(
            rover, inbound::getRequest("GMSD7", inbound::authHeader(QStringLiteral("user"), QStringLiteral("pw"))), 12);
        QVERIFY2(reply.startsWith("ICY 200 OK"), reply.constData());
        base->write("data from the base");
        base->flush();
        QByteArray got;
        QVERIFY2(QTest::qWaitFor(
                     [&]() {
                         got += rover->readAll();
                         return got.contains("data from the base");
                     },
                     5000),
                 got.constData());
    }

    // Plain requests of the pages' own public links, five of each, from an
    // address where the given login holds a session (none: nobody logged in).
    void pagesWithoutTheSession_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("spared");
        QTest::newRow("operator, status page") << "operator" << "127.0.0.1" << "VESK::STATUS" << true;
        QTest::newRow("operator, table") << "operator" << "127.0.0.1" << "" << true;
        QTest::newRow("admin staff, status page") << "staff" << "127.0.0.4" << "VESK::STATUS" << true;
        QTest::newRow("customer, status page") << "customer" << "127.0.0.3" << "VESK::STATUS" << false;
        QTest::newRow("customer's staff, table") << "customerStaff" << "127.0.0.5" << "" << false;
        QTest::newRow("nobody, status page") << "" << "127.0.0.2" << "VESK::STATUS" << false;
        QTest::newRow("nobody, table") << "" << "127.0.0.2" << "" << false;
        // The session spares pages, not a rover's wrong password.
        QTest::newRow("operator, refused rover") << "operator" << "127.0.0.1" << "MNT" << false;
    }
    void pagesWithoutTheSession()
    {
        QFETCH(QString, login);
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(bool, spared);
        Caster c;
        QVERIFY(c.web.rig.start());
        const QHash<QString, QPair<QString, QString>> logins {
            {QStringLiteral("operator"), {kAdminEmail, kAdminRw}},
            {QStringLiteral("staff"), {kStaffEmail, kStaffPw}},
            {QStringLiteral("customer"), {kCustomerEmail, kCustomerRw}},
            {QStringLiteral("customerStaff"), {kCustomerStaffEmail, kCustomerStaffPw}}};
        if (!login.isEmpty()) {
            const QPair<QString, QString> l = logins.value(login);
            const QString realm = login.startsWith(QLatin1String("customer")) ? QStringLiteral("Acme") : QString();
            QVERIFY(!WebRig::tokenOf(c.web.login(l.first, l.second, realm, false, from)).isEmpty());
        }
        QCOMPARE(c.quickEnds(from), 0);
        for (int i = 0; i < 5; ++i) {
            QStringList args {QStringLiteral("-A"), kBrowser, c.web.url(path)};
            if (path == QLatin1String("MNT"))
                args << QStringLiteral("-u") << QStringLiteral("user:wrong");
            const QByteArray reply = c.web.curl(args, from);
            QVERIFY2(reply.startsWith("HTTP/1.1 200") || path == QLatin1String("MNT"), reply.left(400).constData());
        }
        // The ends are counted once each connection is gone.
        QTRY_COMPARE_WITH_TIMEOUT(c.quickEnds(from), spared ? 0 : 5, 5000);
        QCOMPARE(c.minuteCount(from), spared ? 0 : 5);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestOperatorAddress)
#include "tst_operatoraddress.moc"
