// The stream pages' "MountPts", "List MountPts" and "Status Report" buttons
// (one slot summary in the console, the same from each) and the Caster and
// Clients page's client log switches: one entry per click, both slots run,
// only the kept switches stored, and "Show Raw Data" reaching a rover that
// is already connected on 127.0.0.1, its credentials masked.
#include "support/programfixture.h"
#include "caster/network/casterlisteners.h"
#include "common/testkit.h"
#include "caster/connection/clientregistry.h"
#include "caster/server/servercounters.h"
#include "caster/server/serversettings.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// The settings store is one per process: later programs rewrite it in place.
QTemporaryDir *g_listingsTmp = nullptr;
bool g_listingsStoreOpened = false;

struct ListingsProgram
{
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    bool open()
    {
        Clock::setInstance(&clock);
        if (!g_listingsTmp)
            g_listingsTmp = new QTemporaryDir;
        const QString data = g_listingsTmp->filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        std::unique_ptr<QSettings> file;
        QSettings *store = g_listingsStoreOpened
            ? static_cast<QSettings *>(AppSettings::instance())
            : (file.reset(new QSettings(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)), file.get());
        store->clear();
        programfixture::startNothing(store);
        // The program's own store writes through its own sync, which keeps
        // its last whole copy; another hand's write would read as an edit.
        file ? store->sync() : AppSettings::instance()->sync();
        file.reset();
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        const bool opened = app->open();
        g_listingsStoreOpened = true;
        return opened;
    }
    ~ListingsProgram()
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
    QList<ConsoleEntry> entriesSince(qint64 number) const
    {
        QList<ConsoleEntry> out;
        for (const ConsoleEntry &e : app->console()->snapshot())
            if (e.number > number)
                out << e;
        return out;
    }
    qint64 lastNumber() const
    {
        const auto all = app->console()->snapshot();
        return all.isEmpty() ? -1 : all.last().number;
    }
};
} // namespace

class TestListings : public QObject
{
    Q_OBJECT
private slots:
    void tenButtonsOneSummary();
    void clientSwitches();
    void rawDataOfAConnectedClient();
};

void TestListings::tenButtonsOneSummary()
{
    ListingsProgram p;
    QVERIFY(p.open());
    // A NEAR stream with a name that must not become markup.
    AppSettings::instance()->setNearest(QStringLiteral("0/name"), QStringLiteral("N<b>1"));
    p.find<QPushButton>(QStringLiteral("buttonAddNearest"))->click();

    QStringList texts;
    for (const char *name : {"btListMountPoints_CasterAll", "btListMountPoints_Caster1", "btListMountPoints_Caster2",
                             "btListMountPoints_Caster3", "btListMountPoints_Caster4", "btListRelaySlots",
                             "btListRelaySlots2", "btListOutputSlots", "buttonTcpIpListMp", "buttonNearestListMp"}) {
        const qint64 before = p.lastNumber();
        p.find<QPushButton>(QLatin1String(name))->click();
        const QList<ConsoleEntry> added = p.entriesSince(before);
        QVERIFY2(added.size() == 1, name);
        QCOMPARE(added.first().level, 2);
        texts << added.first().text;
    }
    QVERIFY(texts.first().startsWith(QStringLiteral("All <b>1</b> current mount points, listed by the connection type:")));
    QVERIFY(texts.first().contains(QStringLiteral("N&lt;b&gt;1")));
    QVERIFY(!texts.first().contains(QStringLiteral("N<b>1")));
    QCOMPARE(texts.count(texts.first()), 10);
}

void TestListings::clientSwitches()
{
    ListingsProgram p;
    QVERIFY(p.open());
    ServerSettings &server = p.server()->settings();
    AppSettings *s = AppSettings::instance();
    for (const char *key : {"allowLooseNMEA_GGA", "showClientConnectionDetails", "showClientApiDetails"})
        s->remove(QStringLiteral("Misc/") + QLatin1String(key));

    const struct {
        const char *box;
        std::function<bool()> state;
        const char *kept; // the Misc key, or null when not stored
        int level;
        const char *on;
        const char *off;
    } cases[] = {
        {"chkBx_LooseNMEAchecking", [&] { return server.allowLooseNMEA_GGA(); }, "allowLooseNMEA_GGA", 6,
         "The rules to detect NMEA-183 $GGA in the incoming <b>NTRIP Clients</b> streams will relaxed.",
         "Detecting NMEA-183 $GGA in the incoming <b>NTRIP Clients</b> streams requires that it be correctly formed."},
        {"chkBx_ShowClientConnections", [&] { return server.showClientConnectionDetails(); },
         "showClientConnectionDetails", 6,
         "Connection details for incoming <b>NTRIP Clients</b> streams will be shown in the log.",
         "Connection details for incoming <b>NTRIP Clients</b> streams will <b>NOT</b> be shown in the log."},
        {"chkBx_ShowClientData", [&] { return server.showClientData(); }, nullptr, 6,
         "Raw data for incoming <b>NTRIP Clients</b> streams will be shown in the log as text.",
         "Raw data for incoming <b>NTRIP Clients</b> streams will <b>NOT</b> be shown in the log as text."},
        {"chkBx_ShowTables", [&] { return server.showCasterTableRequests(); }, nullptr, 6,
         "Connections requesting only a Caster Table will be shown in the log.",
         "Connections requesting only a Caster Table will <b>NOT</b> be shown in the log."},
        {"chkBx_ShowClientCommands", [&] { return server.showClientApiDetails(); }, "showClientApiDetails", 4,
         "The details of any Web API Commands will be shown in the console.",
         "The details of any Web API Commands will <b>NOT</b> be shown in the console."},
    };
    for (const auto &c : cases) {
        auto *box = p.find<QCheckBox>(QLatin1String(c.box));
        box->setChecked(false);
        for (bool on : {true, false}) {
            const qint64 before = p.lastNumber();
            box->click();
            QCOMPARE(box->isChecked(), on);
            const QList<ConsoleEntry> added = p.entriesSince(before);
            QVERIFY2(added.size() == 1, c.box);
            QCOMPARE(added.first().text, QLatin1String(on ? c.on : c.off));
            QCOMPARE(added.first().level, c.level);
            QCOMPARE(added.first().owner, QStringLiteral("SYS"));
            QCOMPARE(c.state(), on);
            if (c.kept)
                QCOMPARE(s->getMisc(QLatin1String(c.kept)).toBool(), on);
        }
    }
    for (const char *key : {"showClientData", "showTableRequests", "showCasterTableRequests"})
        QVERIFY(!s->contains(QStringLiteral("Misc/") + QLatin1String(key)));
}

void TestListings::rawDataOfAConnectedClient()
{
    ListingsProgram p;
    QVERIFY(p.open());
    // A port below the kernel's range for outgoing connections; should a
    // test beside this one take it first, the listener fails to bind and the
    // next one is tried.
    p.app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    for (int attempt = 0; attempt < 20 && !p.server()->isCasterListening(0); ++attempt) {
        port = freePort();
        p.app->listeners()[0].localPort = QString::number(port);
        p.window->startStopCaster(0, false);
    }
    QVERIFY(p.server()->isCasterListening(0));
    // Past the start-up minute, when clients are no longer held back.
    p.clock.advanceMs(61000);

    // A rover connects and sends the start of its request before the switch.
    QTcpSocket rover;
    rover.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(rover.waitForConnected(3000));
    QTRY_COMPARE(p.server()->counters().connectionCount(), 1);
    p.clock.advanceMs(5000);
    rover.write("GET /NOSUCH HTTP/1.0\r\n");
    QVERIFY(rover.waitForBytesWritten(3000));
    QTest::qWait(200);
    const auto shown = [&p]() {
        int n = 0;
        for (const ConsoleEntry &e : p.app->console()->snapshot())
            n += e.text.contains(QStringLiteral("has sent in")) ? 1 : 0;
        return n;
    };
    QCOMPARE(shown(), 0);

    // From the click on, what it sends shows, with its credentials masked.
    auto *box = p.find<QCheckBox>(QStringLiteral("chkBx_ShowClientData"));
    box->setChecked(false);
    box->click();
    rover.write("Authorization: Basic dXNlcjpzM2NyZXQ=\r\nUser-Agent: <i>x</i>\r\n\r\n");
    QVERIFY(rover.waitForBytesWritten(3000));
    QTRY_COMPARE(shown(), 1);
    for (const ConsoleEntry &e : p.app->console()->snapshot()) {
        if (!e.text.contains(QStringLiteral("has sent in")))
            continue;
        QVERIFY(e.text.contains(QStringLiteral("****")));
        QVERIFY(!e.text.contains(QStringLiteral("dXNlcjpzM2NyZXQ")));
        QVERIFY(e.text.contains(QStringLiteral("&lt;i&gt;x&lt;/i&gt;")));
        QVERIFY(!e.text.contains(QStringLiteral("<i>x")));
    }
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestListings)
#include "tst_listings.moc"
