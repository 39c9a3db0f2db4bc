// Relay slots against this program's own caster core as the remote caster
// (NTRIP 1 and NTRIP 2 requests, with credentials): the core's replies are
// told apart, the relayed stream's raw data log holds exactly the stream,
// and a relay that reaches this very caster says so.
#include "inbound/support/inboundrig.h"

#include "caster/slots/streamslotfactory.h"
#include "caster/sources/relaybasestation.h"
#include "caster/slots/slotsettings.h"
#include "common/testkit.h"
#include "streams/processstream.h"

class TestRelayPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }
    void relayFromOwnCore_data();
    void relayFromOwnCore();

private:
    QTemporaryDir m_home, m_data;
};

void TestRelayPeers::relayFromOwnCore_data()
{
    QTest::addColumn<bool>("rev2");
    QTest::newRow("NTRIP 1") << false;
    QTest::newRow("NTRIP 2") << true;
}

void TestRelayPeers::relayFromOwnCore()
{
    QFETCH(bool, rev2);
    inbound::Rig rig;
    QVERIFY(rig.start());
    StreamSlotFactory factory(*rig.server);
    QVariantMap values;
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Relay, 0))
        values.insert(QLatin1String(k.key), k.value);
    values.insert(QStringLiteral("mountPtDetail"),
                  QStringLiteral("user:[%1]@127.0.0.1:%2/MNT").arg(QString::fromLatin1(QByteArray("pw").toBase64())).arg(rig.port()));
    values.insert(QStringLiteral("vanityName"), QStringLiteral("RELAYED"));
    values.insert(QStringLiteral("useRev2"), rev2);
    values.insert(QStringLiteral("logging"), true);
    values.insert(QStringLiteral("loggingPt"), 1);
    values.insert(QStringLiteral("parsing"), false);
    QScopedPointer<relayBaseStation> slot(
        static_cast<relayBaseStation *>(factory.createSlot(MountPtType::Relay, 0, 5, values)));
    QTemporaryDir logs;
    slot->setDataPath(logs.path() + QLatin1Char('/'));
    slot->retryConnectLogic();

    QVERIFY(QTest::qWaitFor([&] { return rig.server->clients().clientCount(-1) > 0 && rig.lastClient()->role() == aClient::Role::Rover; },
                            5000));
    QByteArray warm(100, '\xD3');
    QByteArray file;
    for (int i = 0; i < 3000; ++i)
        file.append(char(i * 7 % 251));
    QVERIFY(QTest::qWaitFor([&] {
        rig.server->clients().fanOutData(warm, &rig.stream);
        return slot->connectionState() == 3;
    }, 10000));
    rig.server->clients().fanOutData(file, &rig.stream);
    QByteArray logged;
    QTest::qWaitFor([&] {
        slot->getProcessStream()->dataLog().closeDataLog();
        logged.clear();
        for (const QFileInfo &f : QDir(logs.path()).entryInfoList(QDir::Files))
            logged += readAll(f.filePath());
        return logged.endsWith(file);
    }, 5000);
    QVERIFY(logged.endsWith(file));
    const QByteArray lead = logged.left(logged.size() - file.size());
    QVERIFY2(warm.repeated(lead.size() / warm.size() + 1).endsWith(lead), lead.left(200).constData());

    // This caster itself was the remote one.
    bool caution = false;
    for (const ConsoleEntry &e : rig.console.snapshot())
        caution = caution || e.text.contains(QStringLiteral("just connected to <b>THIS</b> machine"));
    QVERIFY(caution);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRelayPeers)
#include "tst_relaypeers.moc"
