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

namespace {
// A relay slot as the program makes it, on the core's listener, logging its
// raw stream into the folder.
relayBaseStation *makeSlot(StreamSlotFactory &factory, const QString &detail, bool rev2, const QString &logPath)
{
    QVariantMap values;
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Relay, 0))
        values.insert(QLatin1String(k.key), k.value);
    values.insert(QStringLiteral("mountPtDetail"), detail);
    values.insert(QStringLiteral("vanityName"), QStringLiteral("RELAYED"));
    values.insert(QStringLiteral("useRev2"), rev2);
    values.insert(QStringLiteral("logging"), true);
    values.insert(QStringLiteral("loggingPt"), 1);
    values.insert(QStringLiteral("parsing"), false);
    auto *slot = static_cast<relayBaseStation *>(factory.createSlot(MountPtType::Relay, 0, 5, values));
    slot->setDataPath(logPath + QLatin1Char('/'));
    return slot;
}

// What the slot's stream received, as its raw data log holds it.
QByteArray loggedBytes(relayBaseStation *slot, const QString &logPath)
{
    slot->getProcessStream()->dataLog().closeDataLog();
    QByteArray logged;
    for (const QFileInfo &f : QDir(logPath).entryInfoList(QDir::Files))
        logged += readAll(f.filePath());
    return logged;
}

QString detailText(const QString &password, quint16 port, const QString &mount)
{
    return QStringLiteral("user:[%1]@127.0.0.1:%2/%3")
        .arg(QString::fromLatin1(password.toUtf8().toBase64()))
        .arg(port)
        .arg(mount);
}
} // namespace

class TestRelayPeers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }
    void relayFromOwnCore_data();
    void relayFromOwnCore();
    void refusalsFromOwnCore_data();
    void refusalsFromOwnCore();

private:
    QTemporaryDir m_home, m_data;
};

void TestRelayPeers::relayFromOwnCore_data()
{
    QTest::addColumn<bool>("rev2");
    // The stream's bytes before the file: filler, or a raw stream that opens
    // with this program's own reply words.
    QTest::addColumn<QByteArray>("warm");
    const QByteArray words = QByteArray("SOURCETABLE 200 OK\r\nENDSOURCETABLE\r\nVESK::ERROR x<br>VESK::END\r\n")
                                 .leftJustified(100, '.');
    QTest::newRow("NTRIP 1") << false << QByteArray(100, '\xD3');
    QTest::newRow("NTRIP 2") << true << QByteArray(100, '\xD3');
    QTest::newRow("NTRIP 1, opening with reply words") << false << words;
    QTest::newRow("NTRIP 2, opening with reply words") << true << words;
}

void TestRelayPeers::relayFromOwnCore()
{
    QFETCH(bool, rev2);
    QFETCH(QByteArray, warm);
    inbound::Rig rig;
    QVERIFY(rig.start());
    StreamSlotFactory factory(*rig.server);
    QTemporaryDir logs;
    QScopedPointer<relayBaseStation> slot(
        makeSlot(factory, detailText(QStringLiteral("pw"), rig.port(), QStringLiteral("MNT")), rev2, logs.path()));
    slot->setShowReconnects(true);
    slot->retryConnectLogic();

    QVERIFY(QTest::qWaitFor([&] { return rig.server->clients().entryCount() > 0 && rig.lastClient()->role() == aClient::Role::Rover; },
                            5000));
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
        logged = loggedBytes(slot.data(), logs.path());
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
    // One connection carried it all, with no table or error seen.
    QCOMPARE(rig.server->counters().connectionCount(), 1);
    const QString said = rig.transcript();
    QVERIFY2(!said.contains(QStringLiteral("Caster Table")) && !said.contains(QStringLiteral("FAILED")), qPrintable(said));
}

void TestRelayPeers::refusalsFromOwnCore_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("rev2");
    QTest::addColumn<bool>("sandboxed");
    QTest::addColumn<QString>("console"); // the console's reason

    // This caster answers bad credentials with its table.
    QTest::newRow("wrong password") << "wrong" << "MNT" << false << false << "replied with a <b>Caster Table</b>";
    QTest::newRow("wrong password, NTRIP 2") << "wrong" << "MNT" << true << false << "replied with a <b>Caster Table</b>";
    QTest::newRow("unknown mount point") << "pw" << "NOPE" << false << false << "replied with a <b>Caster Table</b>";
    QTest::newRow("sandboxed") << "pw" << "MNT" << false << true << "holds this address in its <b>sandbox</b>";
    QTest::newRow("sandboxed, NTRIP 2") << "pw" << "MNT" << true << true << "holds this address in its <b>sandbox</b>";
}

void TestRelayPeers::refusalsFromOwnCore()
{
    QFETCH(QString, password);
    QFETCH(QString, mount);
    QFETCH(bool, rev2);
    QFETCH(bool, sandboxed);
    QFETCH(QString, console);
    inbound::Rig rig;
    QVERIFY(rig.start());
    if (sandboxed)
        rig.guard.banned = rig.guard.sandboxed = {QStringLiteral("127.000.000.001")}; // as the lists hold it
    StreamSlotFactory factory(*rig.server);
    QTemporaryDir logs;
    QScopedPointer<relayBaseStation> slot(makeSlot(factory, detailText(password, rig.port(), mount), rev2, logs.path()));
    slot->setShowReconnects(true);
    slot->retryConnectLogic();

    // The stream flows at the remote all along; the relay says why it gets
    // none of it.
    const QByteArray frame(200, '\xD3');
    auto said = [&] { return rig.transcript().contains(console); };
    const bool saidIt = QTest::qWaitFor([&] {
        rig.server->clients().fanOutData(frame, &rig.stream);
        return said();
    }, 10000);
    if (!saidIt)
        qWarning().noquote() << rig.transcript();
    QVERIFY(saidIt);
    for (int i = 0; i < 20; ++i) {
        rig.server->clients().fanOutData(frame, &rig.stream);
        QTest::qWait(25);
    }
    QVERIFY(slot->connectionState() != 3);
    QVERIFY2(loggedBytes(slot.data(), logs.path()).isEmpty(), loggedBytes(slot.data(), logs.path()).left(100).constData());
    if (!sandboxed)
        return;

    // The sandbox ends: the next attempt of the schedule carries the stream.
    rig.guard.banned.clear();
    rig.guard.sandboxed.clear();
    QCOMPARE(slot->getShortStatusText(), QStringLiteral("Svr Not Ready, Retrying..."));
    slot->retryConnectLogic();
    QVERIFY(QTest::qWaitFor([&] {
        rig.server->clients().fanOutData(frame, &rig.stream);
        return slot->connectionState() == 3;
    }, 10000));
    QByteArray file;
    for (int i = 0; i < 3000; ++i)
        file.append(char(i * 7 % 251));
    rig.server->clients().fanOutData(file, &rig.stream);
    QVERIFY(QTest::qWaitFor([&] { return loggedBytes(slot.data(), logs.path()).endsWith(file); }, 5000));
    QVERIFY(!loggedBytes(slot.data(), logs.path()).contains("sandbox"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestRelayPeers)
#include "tst_relaypeers.moc"
