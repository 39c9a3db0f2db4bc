// The AVL tab driving the program's AVL position server: the port check
// against the other listeners and slots, a start that makes a password
// first (kept out of the console), the state texts of the panel and the
// housekeeping tick, and a subscriber connecting on 127.0.0.1.
#include "support/programfixture.h"
#include "caster/avl/avlserver.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A raw TCP slot listening on a port of its own.
class AvlRawSlot : public QTcpServer, public StreamSlot
{
public:
    // Handed out by pointer through slotMountPt(), so a name set here is what the registry's users
    // see.
    MountPt record;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::RawTcp; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return nullptr; }
    // Gives 0 until listen() has succeeded, so the slot claims a port only while it really holds
    // one.
    quint16 listenPort() const override { return isListening() ? serverPort() : 0; }
};

// The program with its window; with `caster1` set, caster 1 listens on
// 127.0.0.1 from the start-up on, so the AVL server exists.
struct AvlProgram
{
    QTemporaryDir tmp;
    ManualClock clock;
    // The window is built on a raw pointer to the app, so the app must outlive it; the destructor
    // resets them in that order.
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;
    quint16 casterPort = 0;
    quint16 avlPort = 0;

    // Writes the settings file, brings the process-wide store up to date, then builds app and
    // window and starts the program. Returns false if the data folder or the program cannot be
    // opened; callers check this before using avl() or server(), which go through the app.
    bool open(bool caster1)
    {
        Clock::setInstance(&clock);
        // The process keeps one settings store, on the first data folder:
        // every test uses that folder, with its file written afresh.
        static QTemporaryDir shared;
        const QString data = shared.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        // freePort() reserves nothing for the caller, so the loop below draws again if the AVL
        // server would get the caster's port. A draw above 65000 is refused too: 65100 is drawn
        // again, 64000 is kept.
        casterPort = freePort();
        do
            avlPort = freePort();
        while (avlPort == casterPort || avlPort > 65000);
        {
            // Lives only in this block: its destructor flushes the file, which has to be complete
            // before the store is synced below.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.clear();
            programfixture::startNothing(&s);
            // Must follow startNothing(), which has just set this same key to false.
            s.setValue(QStringLiteral("Misc/autoStartCaster"), caster1);
            s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
            s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(casterPort));
            s.setValue(QStringLiteral("Caster-Client/0/AutoStart"), caster1);
            s.setValue(QStringLiteral("AVLsettings/Port"), avlPort);
            // The empty password is the starting point of the tests that expect one to be made or
            // a warning to appear.
            s.setValue(QStringLiteral("AVLsettings/Password"), QString());
            s.setValue(QStringLiteral("AVLsettings/AvlMasterOnOff"), true);
            // Together with the master switch above, this gives a server that exists but does not
            // listen until a test starts it.
            s.setValue(QStringLiteral("AVLsettings/AvlAutoStartSvr"), false);
            s.setValue(QStringLiteral("AVLsettings/AccessStyle"), QStringLiteral("Password in Html Header"));
            s.setValue(QStringLiteral("AVLsettings/OutputStyle"), QStringLiteral("Lat-Long"));
        }
        if (!DataFolder::establish(data))
            return false;
        // From the second program in the process on, the store already exists and may hold the
        // previous test's values; the sync makes it take in the file just rewritten.
        AppSettings::instance()->sync();
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        if (!app->open())
            return false;
        app->start();
        return true;
    }
    // The clock is uninstalled last, so that window and app still find it while they are torn
    // down; the clock member itself goes after this body.
    ~AvlProgram()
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
    AvlServer *avl() const { return app->avlServer(); }
    // Counts over the whole console snapshot, not just new entries, so a test that repeats an
    // action compares with a count taken before it. A negative level accepts entries of any level.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) && (level < 0 || e.level == level) ? 1 : 0;
        return n;
    }
};

const QString kConflict = QStringLiteral(
    "<font color=red><b>Conflict</b></font>: That port is already in use by <font color=blue><b>VESK</b></font>, "
    "please select another.");
const QString kToggle =
    QStringLiteral("Note: You must toggle the AVL server <b>ON</b> and <b>OFF</b> to have the new port value take affect.");
} // namespace

class TestAvlPanel : public QObject
{
    Q_OBJECT
private slots:
    void portCheck();
    void startMakesPasswordAndServes();
    void accessWarningAndHandOver();
    void autoStartNeverRunsWithoutPassword();
    void withoutAvlServer();
};

// Feeds ports to the panel's check while the server is stopped, then again while it runs. The
// stopped part expects a refusal to leave the port unchanged; the running part separates the
// configured port from the one the socket holds.
void TestAvlPanel::portCheck()
{
    AvlProgram p;
    QVERIFY(p.open(true));
    QVERIFY(p.avl());
    QVERIFY(p.server()->isCasterListening(0));
    // Listener 3 on a port of its own, and a raw TCP slot on another.
    const quint16 listener3 = freePort();
    // Only caster 1 is started from the settings, so listener 3 gets its address and port here
    // before it is switched on.
    p.app->listeners()[3].localIP = QStringLiteral("127.0.0.1");
    p.app->listeners()[3].localPort = QString::number(listener3);
    p.window->startStopCaster(3, false);
    QVERIFY(p.server()->isCasterListening(3));
    auto *raw = new AvlRawSlot;
    // The parent owns the slot from here on, so it is deleted with the server and not by the test.
    raw->setParent(p.server());
    raw->record.setName(QStringLiteral("RAW1"));
    QVERIFY(raw->listen(QHostAddress::LocalHost, 0));
    p.server()->slotKeeper().slotRegistry()->append(raw);
    const quint16 free = freePort();

    // Port 22 is in the list because it has a service name but no holder within the program: it
    // draws a caution and is still accepted.
    const struct {
        const char *what;
        int port;
        bool conflict;
    } cases[] = {
        {"caster 1", p.casterPort, true},
        {"listener 3", listener3, true},
        {"raw slot", raw->serverPort(), true},
        {"free", free, false},
        {"ssh", 22, false},
    };
    for (const auto &c : cases) {
        const int before = p.avl()->port();
        const int conflicts = p.count(kConflict, 4);
        // The handler is called directly, so the check runs whatever value or range the spin box
        // has.
        p.window->on_avlPort_valueChanged(c.port);
        // A taken port must add exactly one conflict entry and leave the server's port as it was;
        // a free one adds none and is taken over at once.
        QVERIFY2(p.count(kConflict, 4) == conflicts + (c.conflict ? 1 : 0), c.what);
        QVERIFY2(p.avl()->port() == (c.conflict ? before : c.port), c.what);
    }
    QVERIFY(!tcpPortServiceName(22).isEmpty());
    QCOMPARE(p.count(QStringLiteral("<b>CAUTION</b>: That port value is normally for: %1")
                         .arg(tcpPortServiceName(22).toHtmlEscaped()),
                     4),
             1);
    QCOMPARE(p.count(kToggle), 0);

    // Running, its own port is no conflict; another one needs a restart.
    p.window->on_avlPort_valueChanged(free);
    // The loop ended on port 22, so the line above first moves the server to the free port; an
    // ordinary process often may not listen on 22.
    p.find<QPushButton>(QStringLiteral("bt_AVLconnectionState"))->click();
    QVERIFY(p.avl()->isListening());
    // The running server now makes its own port count as taken, which is why the panel has to
    // except that port when it is entered again.
    QVERIFY(!p.server()->slotKeeper().isPortFree(free));
    const int conflicts = p.count(kConflict);
    p.window->on_avlPort_valueChanged(free);
    QCOMPARE(p.count(kConflict), conflicts);
    QCOMPARE(p.count(kToggle), 0);
    const quint16 other = freePort();
    p.window->on_avlPort_valueChanged(other);
    // The new value is stored while the socket stays where it is: port() gives the new number and
    // serverPort() still the old one until a restart.
    QCOMPARE(p.avl()->port(), int(other));
    QCOMPARE(p.count(kToggle, 4), 1);
    QCOMPARE(p.avl()->serverPort(), free);
}

void TestAvlPanel::startMakesPasswordAndServes()
{
    AvlProgram p;
    QVERIFY(p.open(true));
    QVERIFY(p.avl());
    QVERIFY(!p.avl()->isListening());
    auto *button = p.find<QPushButton>(QStringLiteral("bt_AVLconnectionState"));
    auto *state = p.find<QLabel>(QStringLiteral("lbAVLstate"));
    auto *dataOut = p.find<QLabel>(QStringLiteral("lbAVL_DataOut"));
    auto *password = p.find<QLineEdit>(QStringLiteral("txtAVLpassword"));
    // The start-up shows the stopped server.
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QVERIFY(button->isEnabled());
    QCOMPARE(button->toolTip(), QStringLiteral("Starts the AVL server"));
    QCOMPARE(state->text(), QStringLiteral("AVL Server <font color=red><b>OFF_LINE</b></font>"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto *show = password->findChild<QAction *>(QStringLiteral("txtAVLpassword_show"));
    QVERIFY(show);
    show->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    show->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    // An empty password is made first: 8 characters without look-alikes,
    // announced without its value, and the server asks for it.
    QVERIFY(password->text().isEmpty());
    button->click();
    const QString made = password->text();
    QCOMPARE(made.size(), 8);
    // The classes leave out I, L and O, small l, and the digits 0 and 1; small i and o are
    // allowed.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-HJKMNP-Za-km-z2-9]{8}$")).match(made).hasMatch());
    QCOMPARE(p.count(QStringLiteral("Password for AVL server access set."), 6), 1);
    // Looks for the password itself in the console; repeated at the end of the test, once a
    // subscriber has sent it and been dropped.
    QCOMPARE(p.count(made), 0);
    QCOMPARE(p.window->avlPassword(), made);
    QVERIFY(p.window->avlPasswordRequired());
    QVERIFY(p.avl()->isPasswordChecked());
    QCOMPARE(p.avl()->passwordBytes(), made.toLatin1());

    QVERIFY(p.avl()->isListening());
    QCOMPARE(p.avl()->serverPort(), p.avlPort);
    QCOMPARE(dataOut->text(), QStringLiteral("No data sent yet."));
    QCOMPARE(button->text(), QStringLiteral("Disconnect"));
    QCOMPARE(button->toolTip(), QStringLiteral("Stops the AVL server"));
    QCOMPARE(state->text(), QStringLiteral("AVL <font color=green><b>ACTIVE</b></font>"));
    QTcpSocket subscriber;
    subscriber.connectToHost(QHostAddress::LocalHost, p.avlPort);
    // The system completes the connection from the listen queue, so this can block without an
    // event loop; the server handles the subscriber in the wait below.
    QVERIFY(subscriber.waitForConnected(5000));
    subscriber.write(made.toLatin1() + "\r\n\r\n");
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&]() {
            // The reply may come in pieces and readAll() empties the socket, so the parts are
            // collected before searching for the format's name.
            got += subscriber.readAll();
            return got.contains(p.window->avlOutputFormatName().toLatin1());
        },
        5000));

    // The tick shows the server's counts and connections in the labels.
    QVERIFY(QTest::qWaitFor([&]() { return p.avl()->subscriberCount() == 1; }, 5000));
    // The tick is called by hand once the subscriber is counted, so labels and server texts are
    // compared in the same state.
    p.app->manageStreams();
    QCOMPARE(dataOut->text(), p.avl()->statusText());
    QVERIFY(dataOut->toolTip().contains(QStringLiteral("127.0.0.1")));
    QCOMPARE(p.find<QLabel>(QStringLiteral("lbAVLcounts"))->text(), p.avl()->countsText());
    QCOMPARE(state->text(), QStringLiteral("AVL <font color=green><b>ACTIVE</b></font>"));

    // A second click stops it.
    button->click();
    QVERIFY(!p.avl()->isListening());
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QCOMPARE(state->text(), QStringLiteral("AVL Server <font color=red><b>OFF_LINE</b></font>"));
    QVERIFY(QTest::qWaitFor([&]() { return subscriber.state() == QAbstractSocket::UnconnectedState; }, 5000));
    p.app->manageStreams();
    // The tick words the stopped state without "Server", unlike the button's handler checked
    // above, so a change to one text does not cover the other.
    QCOMPARE(state->text(), QStringLiteral("AVL <font color=red><b>OFF_LINE</b></font>"));
    QCOMPARE(p.count(made), 0);
}

void TestAvlPanel::accessWarningAndHandOver()
{
    AvlProgram p;
    QVERIFY(p.open(true));
    QVERIFY(p.avl());
    auto *access = p.find<QComboBox>(QStringLiteral("cBox_AVLaccessStyle"));
    auto *format = p.find<QComboBox>(QStringLiteral("cBox_AVLoutputStyle"));
    auto *password = p.find<QLineEdit>(QStringLiteral("txtAVLpassword"));
    const QString warning = QStringLiteral("You have set the AVL server to require a password for access, but the "
                                           "password field is <b>empty</b>, so no subscriber is served.");
    // Password access with an empty field warns; with one typed it does not.
    p.window->on_cBox_AVLaccessStyle_activated(1);
    QCOMPARE(p.count(warning, 4), 1);
    password->setText(QStringLiteral("  typed1  "));
    // setText() does not emit editingFinished, so the signal is sent by hand. The server gets the
    // text without its surrounding blanks: "  typed1  " becomes "typed1".
    emit password->editingFinished();
    QCOMPARE(p.avl()->passwordBytes(), QByteArray("typed1"));
    p.window->on_cBox_AVLaccessStyle_activated(1);
    // Still 1 from the first, empty try: the same choice with a password in place adds no second
    // warning.
    QCOMPARE(p.count(warning), 1);
    // Open access and the format reach the server as they change.
    access->setCurrentIndex(0);
    // setCurrentIndex() emits no activated signal, so the change has to reach the server through
    // the index change alone.
    QVERIFY(!p.window->avlPasswordRequired());
    QVERIFY(!p.avl()->isPasswordChecked());
    // The saved format is Lat-Long, which is not among these, and no two neighbours are equal, so
    // each step really changes the index and emits its signal.
    const struct {
        int index;
        const char *name;
    } formats[] = {{2, "Streaming KML"}, {3, "Streaming GeoJSON"}, {0, "NMEA-183 $GGA Sentences"}};
    for (const auto &f : formats) {
        format->setCurrentIndex(f.index);
        QCOMPARE(p.avl()->outputFormat(), f.index);
        QCOMPARE(p.window->avlOutputFormatName(), QLatin1String(f.name));
    }
}

// Ticking the auto-start box starts the server at once, and this start must make a password first,
// just as the button does.
void TestAvlPanel::autoStartNeverRunsWithoutPassword()
{
    AvlProgram p;
    QVERIFY(p.open(true));
    QVERIFY(p.avl());
    auto *password = p.find<QLineEdit>(QStringLiteral("txtAVLpassword"));
    QVERIFY(password->text().isEmpty());
    p.find<QCheckBox>(QStringLiteral("chBxAutoStartAVLsvr"))->click();
    // The server asks for the password made before it started.
    QVERIFY(p.avl()->isListening());
    QCOMPARE(password->text().size(), 8);
    QCOMPARE(p.avl()->passwordBytes(), password->text().toLatin1());
    QVERIFY(p.avl()->isPasswordChecked());
    QCOMPARE(p.find<QPushButton>(QStringLiteral("bt_AVLconnectionState"))->text(), QStringLiteral("Disconnect"));
    QCOMPARE(p.count(password->text()), 0);
}

// With caster 1 off there is no AVL server, so the panel's handlers run with a null avl() and must
// leave everything unstarted.
void TestAvlPanel::withoutAvlServer()
{
    AvlProgram p;
    QVERIFY(p.open(false));
    QVERIFY(!p.avl());
    auto *button = p.find<QPushButton>(QStringLiteral("bt_AVLconnectionState"));
    QCOMPARE(p.find<QLabel>(QStringLiteral("lbAVLstate"))->text(), QStringLiteral("Disabled"));
    QVERIFY(!button->isEnabled());
    // Nothing is made or started; the port check still guards the caster.
    p.window->on_bt_AVLconnectionState_clicked();
    // Handlers are called directly here because a disabled button ignores click().
    p.window->on_bt_GenerateAVLpassword_clicked();
    QCOMPARE(p.count(QStringLiteral("Password for AVL server access set.")), 0);
    // Port 0 is reported as a conflict even though no caster was started, which shows that the
    // check runs without an AVL server.
    p.window->on_avlPort_valueChanged(0);
    QCOMPARE(p.count(kConflict, 4), 1);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAvlPanel)
#include "tst_avlpanel.moc"
