// End to end through the relay table dialog: a relay made by the dialog
// (driven offscreen) takes str2str's caster stream, and a str2str client of
// the new local name on this caster core gets the bytes the test writes into
// str2str's input.
#include "inbound/support/inboundrig.h"

#include "caster/sources/relaybasestation.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "common/testkit.h"
#include "ui/relaytabledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

// Drives one chain of hops: bytes written to a TCP socket enter a str2str process, which serves
// them as mount point MNT; the relay made by accepting the dialog pulls that stream, the caster
// core offers it as RELAYED, and a second str2str process writes what it receives to a file. Each
// hop has to be up before the next one starts, and the test keeps sending while it waits, because
// a hop that joins late gets nothing sent before it joined.
class TestRelayDialogEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }
    void relayMadeByTheDialogCarriesTheStream();

private:
    QTemporaryDir m_home, m_data;
};

void TestRelayDialogEnd::relayMadeByTheDialogCarriesTheStream()
{
    inbound::Rig rig;
    StreamSlotFactory factory(*rig.server);
    rig.server->setSlotFactory(&factory);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());

    // str2str takes its ports on the command line, so both are picked before it starts: the test
    // writes to in, the relay connects to out.
    const quint16 in = freePort(), out = freePort();
    QProcess remote;
    remote.start(QStringLiteral("str2str"), {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(in),
                                             QStringLiteral("-out"), QStringLiteral("ntripc://:%1/MNT").arg(out)});
    QVERIFY2(remote.waitForStarted(), "str2str is missing");
    // However long a starved core makes its start, while it runs.
    waitFor([&] { return (canConnect(in) && canConnect(out)) || remote.state() == QProcess::NotRunning; }, 240000);
    // The wait also ends when str2str has died, so the ports are tried once more.
    QVERIFY(canConnect(in) && canConnect(out));
    QTcpSocket feed;
    feed.connectToHost(QHostAddress::LocalHost, in);
    QVERIFY(feed.waitForConnected(5000));

    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    d.findChild<QLineEdit *>(QStringLiteral("hostEdit"))->setText(QStringLiteral("127.0.0.1"));
    d.findChild<QLineEdit *>(QStringLiteral("portEdit"))->setText(QString::number(out));
    d.findChild<QComboBox *>(QStringLiteral("mpComboBox"))->setEditText(QStringLiteral("MNT"));
    d.findChild<QLineEdit *>(QStringLiteral("vanityNameEdit"))->setText(QStringLiteral("RELAYED"));
    // The bytes sent below are a number pattern, not RTCM messages.
    d.findChild<QCheckBox *>(QStringLiteral("parseCheckBox"))->setChecked(false);
    // Called without exec(), so no modal loop runs; input the dialog turned down would show as a
    // result other than Accepted.
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    auto *relay = qobject_cast<relayBaseStation *>(
        rig.server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::Relay, 0)->slotObject());
    QVERIFY(relay);

    QByteArray chunk(200, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 13 % 251);
    QVERIFY(waitFor([&] {
        feed.write(chunk);
        feed.flush();
        return relay->connectionState() == 3;
    }, 20000));

    QTemporaryDir outDir;
    const QString file = outDir.path() + QStringLiteral("/out.bin");
    QProcess client;
    client.start(QStringLiteral("str2str"),
                 {QStringLiteral("-in"), QStringLiteral("ntrip://user:pw@127.0.0.1:%1/RELAYED").arg(rig.port()),
                  QStringLiteral("-out"), QStringLiteral("file://") + file});
    QVERIFY(client.waitForStarted());
    // The marker cannot come from the pattern, where each byte is 13 above the last, modulo 251.
    QByteArray marker("VESKMARKER");
    // The marker goes out again on each poll, since the client may not have joined yet at the
    // first.
    QVERIFY2(waitFor([&] {
        feed.write(chunk + marker);
        feed.flush();
        return readAll(file).contains(marker);
    }, 20000), qPrintable(rig.transcript().right(3000)));
    client.kill();
    client.waitForFinished();
    remote.kill();
    remote.waitForFinished();
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRelayDialogEnd)
#include "tst_relaydialogend.moc"
