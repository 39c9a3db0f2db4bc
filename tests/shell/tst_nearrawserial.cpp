// The Nearest, Raw TCP/IP and Serial Streams pages of the window: NEAR
// streams made from the stored settings (and the limit of 30), the NEAR
// switches, the raw TCP auto-start on real ports of 127.0.0.1, nothing
// started by the form's own set-up, the serial slot summary that follows the
// selection and the tick, the serial auto-start switch and the sort lists.
#include "support/programfixture.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/castersettings.h"
#include "caster/sources/nearest.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/serial/serialbasestation.h"
#include "caster/server/servercounters.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"
#include "ui/streamtables.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// The settings store is one per process: later programs rewrite it in place.
QTemporaryDir *g_nearRawSerialTmp = nullptr;
bool g_nearRawSerialStoreOpened = false;

struct NearRawSerialProgram
{
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    bool open(const QVariantMap &settings = {}, bool start = false)
    {
        Clock::setInstance(&clock);
        if (!g_nearRawSerialTmp)
            g_nearRawSerialTmp = new QTemporaryDir;
        const QString data = g_nearRawSerialTmp->filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        std::unique_ptr<QSettings> file;
        QSettings *store = g_nearRawSerialStoreOpened
            ? static_cast<QSettings *>(AppSettings::instance())
            : (file.reset(new QSettings(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)), file.get());
        store->clear();
        programfixture::startNothing(store);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            store->setValue(it.key(), it.value());
        // The program's own store writes through its own sync, which keeps
        // its last whole copy; another hand's write would read as an edit.
        file ? store->sync() : AppSettings::instance()->sync();
        file.reset();
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        const bool opened = app->open();
        g_nearRawSerialStoreOpened = true;
        if (opened && start)
            app->start();
        return opened;
    }
    ~NearRawSerialProgram()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    TheServer *server() const { return app->server(); }
    StreamSlotRegistry *registry() const { return server()->slotKeeper().slotRegistry(); }
    Nearest *nearAt(int i) const
    {
        return qobject_cast<Nearest *>(registry()->at(StreamSlotRegistry::Near, i)->slotObject());
    }
    int count(const QString &fragment, int level) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) && e.level == level ? 1 : 0;
        return n;
    }
    // A raw TCP slot named `name` on `port`, not listening, in the server's list.
    RawTcpServer *addRawSlot(const QString &name, quint16 port)
    {
        auto *slot = new RawTcpServer;
        const QVariantMap values{{QStringLiteral("name"), name}, {QStringLiteral("port"), port}};
        slot->loadValues(app->console(), false, server(), server()->counters().nextRawTcpSlotNumber(), 0,
                         QStringLiteral("CA000000"), values);
        server()->slotKeeper().addRawTcpServer(slot);
        return slot;
    }
    // A serial slot on a port that does not exist, with the caster entry text.
    serialBaseStation *addSerialSlot(const QString &entry)
    {
        CasterSettings record;
        record.text1 = QStringLiteral("/dev/ttyVESKnone");
        record.text2 = entry;
        auto *source = new serialBaseStation(record);
        source->Init(app->console(), false, server(), nullptr, 9, g_nearRawSerialTmp->filePath(QStringLiteral("data/")),
                     registry()->count(StreamSlotRegistry::Serial), 0, QStringLiteral("CA000000"));
        server()->slotKeeper().addSerialStation(source);
        return source;
    }
};
} // namespace

class TestNearRawSerial : public QObject
{
    Q_OBJECT
private slots:
    void nearStreamsFromStoredSettings();
    void nearSwitches();
    void rawAutoStartStartsOnlyIdleSlots();
    void formSetUpStartsNothing();
    void serialSummaryFollowsSelection();
    void serialSwitchAndSortLists();
};

void TestNearRawSerial::nearStreamsFromStoredSettings()
{
    NearRawSerialProgram p;
    QVERIFY(p.open());
    auto *add = p.find<QPushButton>(QStringLiteral("buttonAddNearest"));

    // Nothing stored: the defaults, switched off, with a new base number.
    const int lastBase = p.server()->counters().lastBaseNumber();
    add->click();
    QCOMPARE(p.registry()->count(StreamSlotRegistry::Near), 1);
    Nearest *first = p.nearAt(0);
    QCOMPARE(first->mountPt().name(), QStringLiteral("NEARmntPt0"));
    QVERIFY(!first->isActive());
    QCOMPARE(first->getState(), 0);
    QCOMPARE(first->mountPt().baseNumber(), lastBase + 1);
    QCOMPARE(first->getRegionRadius(), 100000.0);
    QCOMPARE(first->getMaxBaseLine(), 60000.0);
    QCOMPARE(first->getHysteresis(), 2000.0);
    QCOMPARE(first->getContentTypes(), 81);
    QVERIFY(first->getUseParse());
    QCOMPARE(first->getMaxSpan(), 999000.0);
    QVERIFY(first->getSendECEFmsg());
    QCOMPARE(QList<int>({first->getMinGPS(), first->getMinGLO(), first->getMinGAL(), first->getMinCompass()}),
             QList<int>({6, 3, 3, 3}));
    QVERIFY(!first->mountPt().isHidden());
    // The server owns it and has saved the NEAR group.
    QCOMPARE(first->parent(), static_cast<QObject *>(p.server()));
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->getNearest(QStringLiteral("0/name")).toString(), QStringLiteral("NEARmntPt0"));

    // Keys left under the next index are taken over, the misspelt one too.
    s->setNearest(QStringLiteral("1/name"), QStringLiteral("KEPT"));
    s->setNearest(QStringLiteral("1/baseNum"), 4711);
    s->setNearest(QStringLiteral("1/hystersis"), 750.0);
    s->setNearest(QStringLiteral("1/minGPS"), 9);
    s->setNearest(QStringLiteral("1/hidden"), true);
    // The station list as an operator writes it, unquoted: Qt's reader
    // hands it over split at its commas.
    s->setNearest(QStringLiteral("1/stationList"), QStringList{QStringLiteral("AAA1(150%)"), QStringLiteral("BBB2")});
    // The SetUp menu's entry adds one the same way.
    emit p.window->setupMenu()->aboutToShow();
    p.window->setupMenu()->findChild<QAction *>(QStringLiteral("actionNewNearest"))->trigger();
    QCOMPARE(p.registry()->count(StreamSlotRegistry::Near), 2);
    Nearest *second = p.nearAt(1);
    QCOMPARE(second->mountPt().name(), QStringLiteral("KEPT"));
    QCOMPARE(second->mountPt().baseNumber(), 4711);
    QCOMPARE(second->getHysteresis(), 750.0);
    QCOMPARE(second->getMinGPS(), 9);
    QVERIFY(second->mountPt().isHidden());
    QCOMPARE(second->getStationNames(), QStringList({"AAA1", "BBB2"}));
    QVERIFY(second->mountPt().slotIndex() != first->mountPt().slotIndex());

    // Up to 30; the 31st is refused with the note and nothing is made.
    while (p.registry()->count(StreamSlotRegistry::Near) < 30)
        add->click();
    const QString note = QStringLiteral("<b>NOTE:</b> Max number of active NEAR setups has been reached (30), you must "
                                        "first remove an existing one to add another.");
    QCOMPARE(p.count(note, 4), 0);
    const int baseBefore = p.server()->counters().lastBaseNumber();
    add->click();
    QCOMPARE(p.registry()->count(StreamSlotRegistry::Near), 30);
    QCOMPARE(p.count(note, 4), 1);
    QCOMPARE(p.server()->counters().lastBaseNumber(), baseBefore);
    QVERIFY(!s->contains(QStringLiteral("Nearest/30/name")));
}

void TestNearRawSerial::nearSwitches()
{
    NearRawSerialProgram p;
    QVERIFY(p.open());
    auto *add = p.find<QPushButton>(QStringLiteral("buttonAddNearest"));
    add->click();
    add->click();
    auto *autoStart = p.find<QCheckBox>(QStringLiteral("cbNearestAutoStart"));
    auto *verbose = p.find<QCheckBox>(QStringLiteral("cbNearestVerbose"));
    AppSettings *s = AppSettings::instance();

    // Off only stores the setting.
    autoStart->setChecked(true);
    autoStart->setChecked(false);
    QCOMPARE(s->getNearest(QStringLiteral("autoStart")).toBool(), false);
    QVERIFY(!p.nearAt(0)->isActive() && !p.nearAt(1)->isActive());
    // On switches every stream on.
    autoStart->setChecked(true);
    QCOMPARE(s->getNearest(QStringLiteral("autoStart")).toBool(), true);
    QVERIFY(p.nearAt(0)->isActive() && p.nearAt(1)->isActive());

    const struct {
        bool on;
        const char *entry;
    } cases[] = {{true, "The console will now show the details of the <b>NEAR</b> stream pool computations."},
                 {false, "The console will NOT show details of the <b>NEAR</b> stream pool computations."}};
    for (const auto &c : cases) {
        verbose->setChecked(c.on);
        QCOMPARE(s->getNearest(QStringLiteral("verboseRpts")).toBool(), c.on);
        QCOMPARE(p.nearAt(0)->getVerboseReports(), c.on);
        QCOMPARE(p.nearAt(1)->getVerboseReports(), c.on);
        QCOMPARE(p.count(QLatin1String(c.entry), 4), 1);
    }
}

void TestNearRawSerial::rawAutoStartStartsOnlyIdleSlots()
{
    NearRawSerialProgram p;
    QVERIFY(p.open());
    p.app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
    RawTcpServer *running = p.addRawSlot(QStringLiteral("RAWRUN"), freePort());
    QVERIFY(running->startServer(QStringLiteral("127.0.0.1"), running->slotMountPt()->port()));
    const quint16 runningPort = running->serverPort();
    QTcpSocket source;
    source.connectToHost(QHostAddress::LocalHost, runningPort);
    QVERIFY(source.waitForConnected(3000));
    QTRY_VERIFY(running->isConnected());
    const quint16 idlePort = freePort();
    RawTcpServer *idle = p.addRawSlot(QStringLiteral("RAWIDLE"), idlePort);
    QVERIFY(!idle->isListening());

    auto *box = p.find<QCheckBox>(QStringLiteral("ckbxAutoStartTcpIp"));
    box->setChecked(false);
    box->click();
    QVERIFY(box->isChecked());
    QCOMPARE(AppSettings::instance()->getRawTcp(QStringLiteral("autoStart")).toBool(), true);
    // The idle slot listens on its own port, on caster 1's address only.
    QVERIFY(idle->isListening());
    QCOMPARE(idle->serverPort(), idlePort);
    QCOMPARE(idle->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, idlePort);
    QVERIFY(peer.waitForConnected(3000));
    QTRY_VERIFY(idle->isConnected());
    // The running one was left alone: same port, its source still there.
    QVERIFY(running->isListening());
    QCOMPARE(running->serverPort(), runningPort);
    QVERIFY(running->isConnected());
    QCOMPARE(source.state(), QAbstractSocket::ConnectedState);

    // Off stores the setting and stops nothing.
    box->click();
    QCOMPARE(AppSettings::instance()->getRawTcp(QStringLiteral("autoStart")).toBool(), false);
    QVERIFY(idle->isListening() && running->isListening());
}

void TestNearRawSerial::formSetUpStartsNothing()
{
    // A stored raw slot that was not running and a stored NEAR stream that
    // is off, with both auto-start switches on in the file: the start-up
    // starts only what was running, and loading the boxes runs no switch.
    const quint16 port = freePort();
    NearRawSerialProgram p;
    QVERIFY(p.open({{QStringLiteral("RawTcp/autoStart"), true},
                    {QStringLiteral("RawTcp/0/name"), QStringLiteral("RAWSTORED")},
                    {QStringLiteral("RawTcp/0/port"), port},
                    {QStringLiteral("RawTcp/0/started"), false},
                    {QStringLiteral("Nearest/0/name"), QStringLiteral("NEARSTORED")},
                    {QStringLiteral("Nearest/0/active"), false}},
                   true));
    QCOMPARE(p.registry()->count(StreamSlotRegistry::RawTcp), 1);
    auto *raw = qobject_cast<RawTcpServer *>(p.registry()->at(StreamSlotRegistry::RawTcp, 0)->slotObject());
    QVERIFY(!raw->isListening());
    QVERIFY(p.find<QCheckBox>(QStringLiteral("ckbxAutoStartTcpIp"))->isChecked());
    QVERIFY(p.find<QCheckBox>(QStringLiteral("cbNearestAutoStart"))->isChecked());
    QCOMPARE(p.registry()->count(StreamSlotRegistry::Near), 1);
    // The NEAR switch, had it run, would have written its key.
    QVERIFY(!AppSettings::instance()->contains(QStringLiteral("Nearest/autoStart")));
    QCOMPARE(p.count(QStringLiteral("stream pool computations"), 4), 0);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!peer.waitForConnected(1000));
}

void TestNearRawSerial::serialSummaryFollowsSelection()
{
    NearRawSerialProgram p;
    QVERIFY(p.open());
    auto *label = p.find<QLabel>(QStringLiteral("lb_MountPSummary"));
    auto *table = p.find<SerialStreamTable>(QStringLiteral("serialStreamTableWidget"));
    const QString none = QStringLiteral("No Caster entry is set up.");

    // No serial slot at all.
    label->clear();
    p.window->housekeepingBegins();
    QCOMPARE(label->text(), none);

    serialBaseStation *a = p.addSerialSlot(QStringLiteral("SERA;Town;de;False;RTCM 3.3;GPS;1004(1);52.5;13.25"));
    serialBaseStation *b = p.addSerialSlot(QStringLiteral(";Nowhere;de;False;RTCM 3.3;GPS;1004(1);1;2"));
    table->updateTable();
    QCOMPARE(table->columnCount(), 2);
    const int columnA = table->item(SerialStreamTable::RowMountPt, 0)->text() == QLatin1String("SERA") ? 0 : 1;

    // The selected column's slot, found through its key row.
    table->setCurrentCell(0, columnA);
    QVERIFY(label->text().contains(QStringLiteral("MountPt: <b>SERA</b>")));
    QVERIFY(label->text().contains(QStringLiteral("Town")));
    table->setCurrentCell(0, 1 - columnA);
    QCOMPARE(label->text(), QStringLiteral("Caster entry is not set up."));

    // The tick follows a change of the selected slot.
    CasterEntryFields fields = b->casterEntryFields();
    fields.mountPt = QStringLiteral("SERB");
    b->setCasterEntryFields(fields);
    p.window->housekeepingBegins();
    QVERIFY(label->text().contains(QStringLiteral("MountPt: <b>")));
    QVERIFY(label->text().contains(QStringLiteral("Nowhere")));

    // A key row naming no slot leaves the label as it was.
    QTableWidgetItem *key = table->item(table->keyRow(), columnA);
    QVERIFY(key);
    key->setText(QStringLiteral("999999999"));
    table->setCurrentCell(0, columnA);
    label->setText(QStringLiteral("kept"));
    p.window->housekeepingBegins();
    QCOMPARE(label->text(), QStringLiteral("kept"));
    Q_UNUSED(a);
}

void TestNearRawSerial::serialSwitchAndSortLists()
{
    NearRawSerialProgram p;
    QVERIFY(p.open());
    auto *uart = p.find<QCheckBox>(QStringLiteral("ckbxAutoStart_UART"));
    uart->setChecked(false);
    const struct {
        bool on;
        const char *entry;
    } cases[] = {
        {true, "Serial UART streams will <b>now be automatically restarted</b> on application start."},
        {false, "Serial UART streams will now <b><u>not</u> be automatically restarted</b> on application start."}};
    for (const auto &c : cases) {
        uart->click();
        QCOMPARE(p.app->preferences().autoStartSerial, c.on);
        QCOMPARE(p.count(QLatin1String(c.entry), 6), 1);
    }

    // "Sort by Name" on each page sorts its slots and the list goes back to
    // its first entry.
    p.addRawSlot(QStringLiteral("ZZRAW"), freePort());
    p.addRawSlot(QStringLiteral("AARAW"), freePort());
    p.addSerialSlot(QStringLiteral("ZZSER;Town;de;False;RTCM 3.3;GPS;1004(1);1;2"));
    p.addSerialSlot(QStringLiteral("AASER;Town;de;False;RTCM 3.3;GPS;1004(1);1;2"));
    const struct {
        const char *combo;
        StreamSlotRegistry::Kind kind;
        const char *first;
    } sorts[] = {{"cbSortRawTCPSlots", StreamSlotRegistry::RawTcp, "AARAW"},
                 {"cbSortSerialSlots", StreamSlotRegistry::Serial, "AASER"}};
    for (const auto &s : sorts) {
        auto *combo = p.find<QComboBox>(QLatin1String(s.combo));
        QCOMPARE(combo->itemText(1), QStringLiteral("Sort by Name"));
        QVERIFY(p.registry()->at(s.kind, 0)->slotMountPt()->displayName() != QLatin1String(s.first));
        combo->setCurrentIndex(1);
        QCOMPARE(p.registry()->at(s.kind, 0)->slotMountPt()->displayName(), QLatin1String(s.first));
        QCOMPARE(combo->currentIndex(), 0);
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestNearRawSerial)
#include "tst_nearrawserial.moc"
