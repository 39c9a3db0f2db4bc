// The program's start-up makes each saved "Pushed-Out" group a live push-out
// slot through its own factory and starts it when "autoStartPushedOut" is
// on; the shut-down ends it and writes its keys back.
#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/datafolder.h"
#include "services/casterapp.h"
#include "services/theservercontrol.h"

#include <QSettings>

// Runs the whole program shell against an ini file written beforehand and looks at the push-out
// slot that comes out of it. A data row writes the file, opens and starts the shell, inspects the
// slot in the registry, shuts down and reads the file again. The rows share one data folder and
// the one AppSettings instance, so the file has to be rewritten and synced before the shell opens.
class TestPushOutWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The path lies inside the temporary directory, and the test writes and reads its ini file
        // under the same m_dir.
        m_dir = m_tmp.filePath(QStringLiteral("data"));
        QVERIFY(DataFolder::establish(m_dir));
    }

    void startUpMakesAndStartsSlots_data()
    {
        QTest::addColumn<bool>("autoStart");
        QTest::newRow("auto-start") << true;
        QTest::newRow("no auto-start") << false;
    }
    void startUpMakesAndStartsSlots()
    {
        QFETCH(bool, autoStart);
        {
            QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            // The previous row's shut-down left its keys in this same file, so it starts out empty
            // again.
            s.clear();
            // Held off in both rows, so autoStartPushedOut is the one setting that differs between
            // them.
            s.setValue(QStringLiteral("Misc/autoStartCaster"), false);
            s.setValue(QStringLiteral("Misc/autoStartPushedOut"), autoStart);
            s.setValue(QStringLiteral("Caster-Client/Port"), QStringLiteral("1"));
            s.setValue(QStringLiteral("Pushed-Out/0/sourceMountPt"), QStringLiteral("SRC"));
            s.setValue(QStringLiteral("Pushed-Out/0/sourceBaseNum"), QStringLiteral("000000031"));
            s.setValue(QStringLiteral("Pushed-Out/0/targetMountPt"), QStringLiteral("FAR"));
            s.setValue(QStringLiteral("Pushed-Out/0/host"), QStringLiteral("127.0.0.1"));
            s.setValue(QStringLiteral("Pushed-Out/0/port"), 2101);
            s.setValue(QStringLiteral("Pushed-Out/0/password"), QStringLiteral("replayed"));
            s.setValue(QStringLiteral("Pushed-Out/0/udpList"), QStringLiteral("127.0.0.1:51012"));
            s.sync();
        }
        // The file was written through a separate QSettings object, so the shared instance has to
        // sync before the shell reads it.
        AppSettings::instance()->sync();

        ShellOptions o;
        o.dataDir = m_dir;
        o.headless = true;
        auto *app = new CasterApp(o);
        QVERIFY(app->open());
        TheServer *server = static_cast<TheServerControl *>(app->casterControl())->server();
        app->start();
        // Read after start(), since the state checked below depends on the auto-start.
        const auto list = server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut);
        QCOMPARE(list.size(), 1);
        auto *out = dynamic_cast<PushedOutBoundData *>(list.first());
        QVERIFY(out);
        QCOMPARE(out->getTargetName(), QStringLiteral("FAR"));
        // The saved udpList holds one address:port entry, hence a count of 1.
        QCOMPARE(out->udpTargetCount(), 1);
        // Started: waiting for its source's data, the retry timer armed.
        QCOMPARE(out->connectionState(), autoStart ? int(StreamSlot::Reconnecting) : int(StreamSlot::Idle));
        QCOMPARE(out->isRetryTimerActive(), autoStart);
        // The slot and server pointers are not used from here on, as the shell that leads to them
        // is about to go.
        app->shutDown();
        delete app;
        // Flushes the shared settings to disk first; the fresh QSettings below reads the file
        // itself.
        AppSettings::instance()->sync();
        QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Pushed-Out/0/targetMountPt")).toString(), QStringLiteral("FAR"));
        QCOMPARE(s.value(QStringLiteral("Pushed-Out/0/password")).toString(), QStringLiteral("replayed"));
        QCOMPARE(s.value(QStringLiteral("Pushed-Out/0/host")).toString(), QStringLiteral("127.0.0.1"));
    }

private:
    // Removes its directory when the test object is destroyed, so the folder lasts through both
    // rows.
    QTemporaryDir m_tmp;
    QString m_dir;
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPushOutWiring)
#include "tst_pushoutwiring.moc"
