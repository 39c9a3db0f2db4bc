// The program itself with a saved serial slot on a pseudo-terminal: start-up
// makes it a serial source through the program's slot factory and opens it,
// and the saving shut-down sends its tear-down file before the port closes.
#include "caster/server/castersettings.h"
#include "caster/serial/serialbasestation.h"
#include "caster/serial/serialportkey.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/serial/devicecommandfile.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/casterapp.h"
#include "support/fakereceiver.h"
#include "streams/processstream.h"

#include <QSettings>
#include <QtTest>

// Runs the whole program once against a pair of joined pseudo-terminals, with one end saved as the
// program's serial port and the other held by a fake receiver that collects what is sent. Data
// folder, tear-down file and settings are written first, because start-up takes the slot from
// them. The program is then opened, started and polled until the slot streams. After the
// shut-down, the bytes on the receiver's side and the keys left in the process-wide settings store
// show what was sent and saved.
class TestSerialWiring : public QObject
{
    Q_OBJECT
private slots:
    void programOpensAndTearsDownSavedSlot();
};

void TestSerialWiring::programOpensAndTearsDownSavedSlot()
{
    PtyPair pty;
    QVERIFY(pty.start());
    FakeReceiver rx(pty.b());
    QVERIFY(rx.open());
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QVERIFY(DataFolder::establish(dir));
    const QString down = tmp.filePath(QStringLiteral("down.txt"));
    writeFile(down, "### DEVICE:UBLOX ###\n06 01 03 00 F0 05 00\n");
    const quint16 port = freePort();
    QVERIFY(port);
    // Comes before the first CasterSettings value goes to the store, since QSettings writes a
    // custom type through its stream operators.
    CasterSettings::registerType();
    {
        // The process-wide store on the data folder's settings file.
        AppSettings &s = *AppSettings::instance();
        s.clear();
        s.setValue(QStringLiteral("Misc/autoStartUARTs"), true);
        for (const char *key : {"Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), true);
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        s.setValue(QStringLiteral("UART/") + serialPortKey(pty.a()), QStringLiteral("115200;8;None;1;None;False;50"));
        CasterSettings cs;
        cs.text1 = pty.a();
        cs.text2 = QStringLiteral("WIRED;Town;USA;False;RTCM 3.2");
        cs.text3 = QString();
        cs.text4 = down;
        s.setValue(QStringLiteral("UART/0/serialSettings"), QVariant::fromValue(cs));
        s.sync();
    }
    ShellOptions o;
    o.dataDir = dir;
    o.headless = true;
    auto app = std::make_unique<CasterApp>(o);
    QVERIFY(app->open());
    app->start();

    // Start-up reopens the slots in stages.
    StreamSlotRegistry *reg = app->server()->slotKeeper().slotRegistry();
    QVERIFY(waitFor([&] { return reg->count(StreamSlotRegistry::Serial) == 1; }, 20000));
    const QVector<StreamSlot *> serial = reg->list(StreamSlotRegistry::Serial);
    // The registry hands out plain StreamSlot pointers, so the cast succeeds only if the factory
    // made a serial source for the saved entry.
    auto *source = dynamic_cast<serialBaseStation *>(serial.first());
    QVERIFY(source);
    QVERIFY(source->isPortOpen());
    QVERIFY(waitFor([&] { return source->getProcessStream()->isActive(); }, 5000));
    QCOMPARE(source->alias(), QStringLiteral("WIRED"));

    app->shutDown();
    // Nothing is waited for here: the bytes must have arrived by the time shutDown() returns. Full
    // equality also fails on anything sent earlier, such as at start-up.
    QCOMPARE(rx.received, DeviceCommandFile::ubxFrame(QByteArray::fromHex("06010300F00500")));
    app.reset();
    // The slot and its port entry are saved as they were.
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->value(QStringLiteral("UART/") + serialPortKey(pty.a())).toString(), QStringLiteral("115200;8;None;1;None;False;50"));
    QCOMPARE(s->value(QStringLiteral("UART/0/port")).toString(), pty.a());
    // The slot was put in as one value, but the shut-down saves its port under UART/0/port and
    // leaves no serialSettings key behind.
    QVERIFY(!s->contains(QStringLiteral("UART/0/serialSettings")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSerialWiring)
#include "tst_serialwiring.moc"
