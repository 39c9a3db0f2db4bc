// End to end through the serial-stream wizard: the UART slot its Finish
// makes on a socat pseudo-terminal, once connected, carries the bytes
// written at the pty's far end to a str2str client of its mount point on
// this caster core. A further slot takes one base number and is labelled as
// its own from the start.
#include "inbound/support/inboundrig.h"
#include "relay/support/dialogsupport.h"

#include "caster/serial/serialbasestation.h"
#include "caster/serial/serialportprovider.h"
#include "caster/slots/streamslotfactory.h"
#include "caster/slots/streamslotregistry.h"
#include "common/testkit.h"
#include "ui/casterentrydialog.h"
#include "ui/wizardserial.h"
#include "ui/wizardserialpages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {
class PortList : public SerialPortProvider
{
public:
    QList<SerialPortEntry> list;
    QList<SerialPortEntry> ports() const override { return list; }
};
} // namespace

class TestSerialWizardEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { inbound::setUpProgram(m_home, m_data); }
    void finishedSlotCarriesThePty();

private:
    QTemporaryDir m_home, m_data;
};

void TestSerialWizardEnd::finishedSlotCarriesThePty()
{
    inbound::Rig rig;
    StreamSlotFactory factory(*rig.server);
    rig.server->setSlotFactory(&factory);
    rig.server->setStreams(rig.server->slotKeeper().slotRegistry());
    QVERIFY(rig.start());

    QTemporaryDir dir;
    const QString pty = dir.path() + QStringLiteral("/ttyV0"), far = dir.path() + QStringLiteral("/ttyV1");
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + pty,
                                          QStringLiteral("pty,raw,echo=0,link=") + far});
    QVERIFY2(socat.waitForStarted(), "socat is missing");
    // However long a starved core makes its start, while it runs.
    waitFor([&] { return (QFile::exists(pty) && QFile::exists(far)) || socat.state() == QProcess::NotRunning; }, 280000);
    QVERIFY(QFile::exists(pty) && QFile::exists(far));

    PortList ports;
    // Runs the wizard to Finish for a slot on the port; the slot it made.
    auto runWizard = [&](const QString &port, const QString &name) -> serialBaseStation * {
        SerialPortEntry e;
        e.name = port;
        ports.list = {e};
        SerialConfigWizard wizard;
        wizard.setUpPages(rig.server.data(), &rig.console, false, &ports);
        wizard.show();
        wizard.next();
        wizard.findChild<QComboBox *>(QStringLiteral("baudRate"))->setCurrentText(QStringLiteral("115200"));
        wizard.next();
        wizard.findChild<QLineEdit *>(QStringLiteral("streamName"))->setText(name);
        relaytest::whenOpen<CasterEntryDialog>([name](CasterEntryDialog *d) {
            d->setMountPtName(name);
            d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        });
        wizard.casterPage()->onConfigureButtonClicked();
        wizard.findChild<QCheckBox *>(QStringLiteral("serialParse"))->setChecked(false);
        wizard.next();
        wizard.next();
        wizard.button(QWizard::FinishButton)->click();
        StreamSlotRegistry *reg = rig.server->slotKeeper().slotRegistry();
        StreamSlot *slot = reg->at(StreamSlotRegistry::Serial, reg->count(StreamSlotRegistry::Serial) - 1);
        return slot ? qobject_cast<serialBaseStation *>(slot->slotObject()) : nullptr;
    };
    serialBaseStation *source = runWizard(pty, QStringLiteral("SERMP"));
    QVERIFY(source);
    QString status;
    QVERIFY2(source->connectPort(&status), qPrintable(status));

    QFile farEnd(far);
    QVERIFY(farEnd.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QTemporaryDir outDir;
    const QString file = outDir.path() + QStringLiteral("/out.bin");
    QProcess client;
    client.start(QStringLiteral("str2str"),
                 {QStringLiteral("-in"), QStringLiteral("ntrip://user:pw@127.0.0.1:%1/SERMP").arg(rig.port()),
                  QStringLiteral("-out"), QStringLiteral("file://") + file});
    QVERIFY(client.waitForStarted());
    const QByteArray marker("SERIALMARKER");
    QVERIFY2(waitFor([&] {
        farEnd.write(QByteArray(100, 'x') + marker);
        return readAll(file).contains(marker);
    }, 20000), qPrintable(rig.transcript().right(3000)));
    client.kill();
    client.waitForFinished();
    source->disconnectPort(&status);
    socat.kill();
    socat.waitForFinished();

    // A second slot takes one base number, and its console lines carry its
    // own label from the start (here the report of a port that is gone).
    const int lastBase = rig.server->counters().lastBaseNumber();
    serialBaseStation *second = runWizard(dir.path() + QStringLiteral("/ttyGone"), QStringLiteral("SERMP2"));
    QVERIFY(second);
    QCOMPARE(rig.server->counters().lastBaseNumber(), lastBase + 1);
    QCOMPARE(second->slotMountPt()->baseNumber(), lastBase + 1);
    QCOMPARE(second->slotMountPt()->slotLabel(), QStringLiteral("S001"));
    QVERIFY(!second->openSource());
    QStringList owners;
    for (const ConsoleEntry &entry : rig.console.snapshot())
        if (entry.text.contains(QLatin1String("Comm Setup Error")))
            owners << entry.owner;
    QCOMPARE(owners, QStringList({QStringLiteral("S001")}));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestSerialWizardEnd)
#include "tst_serialwizardend.moc"
