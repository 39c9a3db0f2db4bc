// Sourcetables in the console from the main window: the caster's own table
// (escaped, printed whatever the threshold, with the hidden note), the relay
// table echo switch and its hints, and the Debug tab's remote caster panel
// fetching from the program's own caster on 127.0.0.1.
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/slotkeeper.h"
#include "caster/server/theserver.h"
#include "model/mountpt.h"
#include "ui/castertablerequest.h"
#include "ui/consoleview.h"
#include "ui/relaydialogslot.h"

#include "support/windowrig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QPushButton>

using windowrig::WindowRig;

namespace {

const QString kWillBeShown = QStringLiteral("it <b>will be shown</b> in the console.");
const QString kHint = QStringLiteral("<font color=green><b>Hint: </b></font>");

} // namespace

class TestCasterTableViews : public QObject
{
    Q_OBJECT
private slots:
    void ownTableInTheConsole();
    void requestTarget_data();
    void requestTarget();
    void remotePanelFetchesFromTheOwnCaster();
    void tableEchoSwitchHints();
};

void TestCasterTableViews::ownTableInTheConsole()
{
    WindowRig p;
    QVERIFY(p.open({}, false));
    CasterTableManagement *table = p.server()->casterTable();
    MountPt mp;
    mp.reset(true);
    mp.setType(MountPtType::PushIn);
    mp.setSlotIndex(0);
    mp.setName(QStringLiteral("PUSH1"));
    const QString str = QStringLiteral(
        "STR;PUSH1;<script>x</script>;RTCM 3.2;1005(10);2;GPS;VESK;CHE;47.37;8.54;0;0;kNTRIP;none;N;N;9600;none\r\n");
    mp.setStrLine(str, true);
    mp.setStrLine(str, false);
    QVERIFY(table->AddUniqueMountPt(&mp));
    ConsoleView *view = p.window->consoleView();
    QVERIFY(view);

    const struct {
        bool hidden;
        const char *ending;
    } cases[] = {
        {false, "(Caster Table) "},
        {true, "(Caster Table) [<font color=blue><b>NOTE</b></font>: The above public Caster Table is not showing the 1 "
               "active streams marked as <b>Hidden</b>]"},
    };
    for (const auto &c : cases) {
        mp.setHidden(c.hidden);
        table->invalidateTables();
        view->setLogThreshold(2);
        const qint64 before = p.console()->nextEntryNumber();
        p.find<QPushButton>(QStringLiteral("btShowCaster1Table"))->click();
        const QVector<ConsoleEntry> added = p.console()->entriesFrom(before);
        QCOMPARE(added.size(), 1);
        const ConsoleEntry &e = added.first();
        QCOMPARE(e.level, 4);
        QVERIFY2(e.text.endsWith(QLatin1String(c.ending)), qPrintable(e.text));
        QVERIFY2(!e.text.contains(QLatin1String("<script")), qPrintable(e.text));
        if (!c.hidden)
            QVERIFY2(e.text.contains(QLatin1String("&lt;script&gt;x")), qPrintable(e.text));
        // Shown at level 4 although the operator's threshold stays at 2.
        QCOMPARE(view->logThreshold(), 2);
    }
    QVERIFY(table->removeMountPt2(&mp));
}

void TestCasterTableViews::requestTarget_data()
{
    QTest::addColumn<QString>("hostPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");
    QTest::newRow("host and port") << "caster.test:2101" << "caster.test" << 2101 << true;
    QTest::newRow("second colon") << "a:b:c" << "a" << 0 << false;
    QTest::newRow("port and more") << "a:2101:9" << "a" << 0 << false;
    QTest::newRow("no colon") << "caster.test" << "caster.test" << 0 << false;
    QTest::newRow("empty host") << ":2101" << "" << 2101 << false;
    QTest::newRow("past 65535") << "caster.test:65536" << "caster.test" << 0 << false;
    QTest::newRow("empty") << "" << "" << 0 << false;
}

void TestCasterTableViews::requestTarget()
{
    QFETCH(QString, hostPort);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, valid);
    MountPt target;
    QCOMPARE(CasterTableRequest::makeTarget(hostPort, QStringLiteral("FAKE_ONE"), &target), valid);
    QCOMPARE(target.ipAddress(), host);
    QCOMPARE(int(target.port()), port);
    QCOMPARE(target.slotIndex(), 999);
    QCOMPARE(target.type(), int(MountPtType::Relay));
    QCOMPARE(target.name(), QStringLiteral("FAKE_ONE"));
}

void TestCasterTableViews::remotePanelFetchesFromTheOwnCaster()
{
    WindowRig p;
    QVERIFY(p.open({{QStringLiteral("Misc/DEBUG"), true}}));
    const quint16 port = windowrig::freePort();
    p.app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
    p.app->listeners()[0].localPort = QString::number(port);
    p.window->startStopCaster(0, false);
    QVERIFY(p.server()->isCasterListening(0));
    // Past the start-up time, during which the caster holds clients back.
    p.clock.advanceMs(10 * 60 * 1000);

    auto *urls = p.find<QComboBox>(QStringLiteral("cbCasterURL"));
    auto *get = p.find<QPushButton>(QStringLiteral("pshBt_GetCasterTable"));
    QCOMPARE(urls->count(), 0);
    // With an empty list "Get All Tables" does nothing.
    qint64 before = p.console()->nextEntryNumber();
    p.find<QPushButton>(QStringLiteral("pshBt_GetAllCasterTables"))->click();
    QCOMPARE(p.console()->nextEntryNumber(), before);

    // The first press only fills the list: the own caster and a host that
    // never resolves, no outside caster.
    get->click();
    QCOMPARE(p.console()->nextEntryNumber(), before);
    QStringList hosts;
    for (int i = 0; i < urls->count(); ++i)
        hosts << urls->itemData(i).toString();
    QCOMPARE(hosts, (QStringList{QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("nohost.invalid:2101")}));

    // The second fetches the current entry: the own caster's table.
    CasterTableReader *reader = p.app->tableReader();
    p.find<QCheckBox>(QStringLiteral("chBx_beVB"))->setChecked(true);
    urls->setCurrentIndex(0);
    get->click();
    QVERIFY(reader->isVerbose());
    QVERIFY(!p.entries(QStringLiteral("Result returned was: ")).isEmpty());
    MountPt own;
    QVERIFY(CasterTableRequest::makeTarget(hosts.first(), QStringLiteral("FAKE_ONE"), &own));
    QTRY_VERIFY_WITH_TIMEOUT(reader->tableIndexFor(own.ipAddress(), port) >= 0, 15000);
    QVERIFY(reader->GetCasterTableByIndex(reader->tableIndexFor(own.ipAddress(), port))
                .contains(QLatin1String("ENDSOURCETABLE")));
    before = p.console()->nextEntryNumber();
    p.find<QPushButton>(QStringLiteral("pshBt_ListAllCasterTables"))->click();
    bool listed = false;
    for (const ConsoleEntry &e : p.console()->entriesFrom(before))
        listed |= e.text.contains(QLatin1String("127.0.0.1"));
    QVERIFY(listed);

    // A host-and-port text with a second colon reaches the reader with port 0.
    urls->addItem(QStringLiteral("broken"), QStringLiteral("a:b:c"));
    urls->setCurrentIndex(urls->count() - 1);
    get->click();
    QVERIFY(!p.entries(QStringLiteral("Invalid URL:port pair: [a : 0]")).isEmpty());
    p.window->startStopCaster(0, false);
}

// The hint lines follow the first "will be shown" line, and again only once
// 29 or more entries lie between the earlier line and the new one.
void TestCasterTableViews::tableEchoSwitchHints()
{
    WindowRig p;
    QVERIFY(p.open());
    // Two relay slots (not started) take the switch from each click.
    QList<relayBaseStation *> relays;
    for (const char *name : {"ECHO1", "ECHO2"}) {
        CasterConnectionDetails r;
        r.host = QStringLiteral("127.0.0.1");
        r.port = 9;
        r.mountPt = QLatin1String(name);
        relayBaseStation *relay = RelayDialogSlot::makeSlot(p.server(), r, 0);
        QVERIFY(relay);
        p.server()->slotKeeper().addRelayStation(relay);
        relays << relay;
    }
    auto *box = p.find<QCheckBox>(QStringLiteral("chkBx_ShowCasterTables"));
    const auto hints = [&p]() { return p.entries(kHint).size(); };
    const auto echoing = [&relays](bool on) {
        for (relayBaseStation *relay : relays)
            if (relay->showsCasterTable() != on)
                return false;
        return true;
    };
    QVERIFY(echoing(false));
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(echoing(true));
    QCOMPARE(p.entries(kWillBeShown).size(), 1);
    QCOMPARE(hints(), 1);
    box->click();
    QVERIFY(echoing(false));
    QCOMPARE(p.entries(QStringLiteral("it <b>will <u>NOT</u> be shown</b>")).size(), 1);
    box->click();
    QCOMPARE(p.entries(kWillBeShown).size(), 2);
    QCOMPARE(hints(), 1);
    for (int i = 0; i < 27; ++i)
        p.console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("filler"), false, 6, 0);
    box->click();
    box->click();
    // 28 entries between: still recent.
    QCOMPARE(hints(), 1);
    for (int i = 0; i < 28; ++i)
        p.console()->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"), QStringLiteral("filler"), false, 6, 0);
    box->click();
    box->click();
    // 29 entries between: the hints again.
    QCOMPARE(hints(), 2);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCasterTableViews)
#include "tst_castertableviews.moc"
