// The UDP test sender's tab (address check, datagrams to and from UDP
// sockets on 127.0.0.1, the stream it is set to) and the two list
// commands of the IP Ban/Block menu, driven through the window.
#include "support/programfixture.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/network/udpsender.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "services/casterapp.h"
#include "ui/ip4validator.h"
#include "ui/ipbanusersdialog.h"
#include "ui/ipentrydialog.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// A UDP port the tab's spin box can hold (400 to 60000), free now.
quint16 freeUdpPort()
{
    // Binding to port 0 lets the system choose a free port. One outside the range is dropped and
    // another is tried, because the spin box would not take such a value and the test would then
    // talk to the wrong port. The probe closes on return, so the port is free only at that moment;
    // callers that bind it themselves repeat until their own bind succeeds.
    for (;;) {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        // A failed bind leaves the local port at 0, which is below 400, so it leads to another
        // round like a port out of range.
        if (probe.localPort() >= 400 && probe.localPort() <= 60000)
            return probe.localPort();
    }
}

// A stream slot with a record of its own.
class UdpSlot : public QObject, public StreamSlot
{
public:
    // slotMountPt() hands out the address of this member, so a list that holds it must let go of
    // it before the slot is deleted.
    MountPt record;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::PushIn; }
    MountPt *slotMountPt() override { return &record; }
    ProcessStreamView *processStream() const override { return nullptr; }
};

// One whole program for one test: a CasterApp, the window built over it and a clock the test
// holds. Call open() and check its result first, since app and window are null until then and the
// helpers below use them unchecked.
struct UdpIpBlockProgram
{
    QTemporaryDir tmp;
    // Declared before app, so it outlives it; both the global Clock and the program's options hold
    // its address.
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    // Gives false when the data folder can't be established or the program doesn't open. The
    // window is built before the program is opened, so it is already there for what happens during
    // opening.
    bool open()
    {
        // Set before the program is built, so that code asking the global clock during
        // construction already gets this one.
        Clock::setInstance(&clock);
        // The process keeps one settings store, on the first data folder:
        // every test uses that folder, with its file written afresh.
        static QTemporaryDir shared;
        const QString data = shared.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            // The inner block matters: QSettings writes its pending changes when it is destroyed,
            // so the file is complete before the program's own store reads it. clear() drops what
            // an earlier test left behind.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            s.clear();
            programfixture::startNothing(&s);
            // Written after startNothing(), so it stands whatever that helper set. The tests need
            // the sender's tab, and the first of them checks that it is there.
            s.setValue(QStringLiteral("Misc/UDP_Allowed"), true);
        }
        if (!DataFolder::establish(data))
            return false;
        // From the second test on the store already exists with the values of the test before; the
        // sync makes it take up the file just written.
        AppSettings::instance()->sync();
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        return app->open();
    }
    // Takes things down in the reverse order of open(): the window works on the program and goes
    // first, then the program. The global clock is unset last, before the member it points to is
    // destroyed.
    ~UdpIpBlockProgram()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    // Searches the window's whole object tree by object name, so renaming a widget breaks the
    // tests that look for it. The result is null when no object has both the name and the type.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    // Found by type, not by name, so it depends on the sender being somewhere below the window in
    // the object tree.
    UdpSender *sender() const { return window->findChild<UdpSender *>(); }
    // Counts console entries, not hits: an entry holding the fragment twice counts once. A
    // negative level takes entries of every level. With "ab" at level 2 and "abc" at level 3,
    // count("ab") is 2 and count("ab", 3) is 1.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) && (level < 0 || e.level == level) ? 1 : 0;
        return n;
    }
    // Runs `fill` on the modal dialog that `open` brings up.
    template <typename Dialog>
    void answer(const std::function<void(Dialog *)> &fill, const std::function<void()> &open)
    {
        // open() blocks in the dialog's own event loop, so the timer has to be queued before it
        // and fires inside that loop. `fill` must end with accept() or reject(), or open() would
        // not come back.
        bool seen = false;
        QTimer::singleShot(0, [&]() {
            auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            fill(d);
        });
        open();
        // Fails when no dialog of the wanted type was up. A QVERIFY in a helper leaves just the
        // helper: the failure is recorded, but the calling test runs on.
        QVERIFY(seen);
    }
};

// Clicks instead of setting the state, so the box also sends the signals of a user's click. A box
// already in the wanted state is left alone, as a click would turn it over.
void setChecked(QCheckBox *box, bool on)
{
    if (box->isChecked() != on)
        box->click();
}
} // namespace

class TestUdpIpBlock : public QObject
{
    Q_OBJECT
private slots:
    void addressCheck_data();
    void addressCheck();
    void testDatagramAndDestination();
    void receiveMode();
    void sourceSelection();
    void blockEntries();
    void blockRefusedAndShown();
};

// Intermediate means that further typing can still complete the text, Invalid that it can't.
// "10..0.1" can get a digit in its empty part, while "10.0.0.1." already has four parts and its
// last dot would begin a fifth.
void TestUdpIpBlock::addressCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("complete") << "10.0.0.1" << int(QValidator::Acceptable);
    QTest::newRow("extremes") << "0.255.0.255" << int(QValidator::Acceptable);
    QTest::newRow("three parts") << "10.0.0" << int(QValidator::Intermediate);
    QTest::newRow("empty part") << "10..0.1" << int(QValidator::Intermediate);
    QTest::newRow("trailing dot") << "10.0.0.1." << int(QValidator::Invalid);
    QTest::newRow("empty") << "" << int(QValidator::Intermediate);
    QTest::newRow("256") << "256.0.0.1" << int(QValidator::Invalid);
    QTest::newRow("five parts") << "1.2.3.4.5" << int(QValidator::Invalid);
    QTest::newRow("letters") << "10.a.0.1" << int(QValidator::Invalid);
    QTest::newRow("sign") << "10.-1.0.1" << int(QValidator::Invalid);
}

void TestUdpIpBlock::addressCheck()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    // validate() takes text and cursor position by reference, so both must be variables. The
    // states are compared as int because the data column holds int.
    int pos = 0;
    QCOMPARE(int(IP4Validator().validate(text, pos)), state);
}

void TestUdpIpBlock::testDatagramAndDestination()
{
    UdpIpBlockProgram p;
    QVERIFY(p.open());
    QVERIFY(p.window->tabTexts().contains(QStringLiteral("UDP\nSender")));
    QUdpSocket receiver;
    quint16 port = 0;
    // Another process may take the port between the probe and this bind, so both are repeated
    // until the receiver holds it. It has to be bound before the send button is clicked, or the
    // datagram would have nowhere to arrive.
    do {
        port = freeUdpPort();
    } while (!receiver.bind(QHostAddress::LocalHost, port));
    auto *ip = p.find<QLineEdit>(QStringLiteral("udpIP"));
    auto *broadcast = p.find<QCheckBox>(QStringLiteral("chkBx_BcastUDP"));
    p.find<QSpinBox>(QStringLiteral("udpPortNum"))->setValue(port);
    QCOMPARE(p.count(QStringLiteral("&nbsp;&nbsp; UDP Port changed to be: <b>%1</b> ").arg(port), 4), 1);

    // An incomplete address falls back to broadcast, every edit saying so.
    ip->setText(QStringLiteral("10.0.0"));
    // setText() is one change however long the text is, so one line is expected; typed key by key,
    // the text would give one line per incomplete state.
    QCOMPARE(p.count(QStringLiteral("IP text of #10.0.0# is NOT valid to use, was skipped."), 3), 1);
    QCOMPARE(p.sender()->targetAddress(), QHostAddress(QHostAddress::Broadcast));
    ip->setText(QStringLiteral("127.0.0.1"));
    QCOMPARE(p.count(QStringLiteral("UDP Sending IP address has been set to 127.0.0.1"), 3), 1);

    p.find<QPushButton>(QStringLiteral("btTextDataGram"))->click();
    // Runs the event loop while waiting, since the datagram need not be there when click()
    // returns.
    QVERIFY(QTest::qWaitFor([&]() { return receiver.hasPendingDatagrams(); }, 5000));
    // Sized from the waiting datagram, because readDatagram() throws away what doesn't fit and a
    // cut message could not be compared as a whole.
    QByteArray got(int(receiver.pendingDatagramSize()), '\0');
    receiver.readDatagram(got.data(), got.size());
    QCOMPARE(got, QByteArray("This is outbound UDP message number #1, just simple text."));

    // The broadcast box wins over the text, and gives the text back when cleared.
    const int broadcastLines = p.count(QStringLiteral("UDP Sending IP address has been set to Broadcast"), 3);
    broadcast->click();
    QCOMPARE(p.sender()->targetAddress(), QHostAddress(QHostAddress::Broadcast));
    QCOMPARE(p.count(QStringLiteral("UDP Sending IP address has been set to Broadcast"), 3), broadcastLines + 1);
    ip->setText(QStringLiteral("127.0.0.2"));
    QCOMPARE(p.sender()->targetAddress(), QHostAddress(QHostAddress::Broadcast));
    broadcast->click();
    QCOMPARE(p.sender()->targetAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
}

void TestUdpIpBlock::receiveMode()
{
    UdpIpBlockProgram p;
    QVERIFY(p.open());
    UdpSender *sender = p.sender();
    auto *box = p.find<QCheckBox>(QStringLiteral("chkBx_ReceiveMode"));
    auto *portBox = p.find<QSpinBox>(QStringLiteral("udpPortNum"));
    // The three views are set outright rather than taken as they start: text and hex on, Base64
    // off. The checks on the first datagram rest on this.
    setChecked(p.find<QCheckBox>(QStringLiteral("chkBx_UDPasTXT")), true);
    setChecked(p.find<QCheckBox>(QStringLiteral("chkBx_UDPasHEX")), true);
    setChecked(p.find<QCheckBox>(QStringLiteral("chkBx_UDPasB64")), false);
    const quint16 first = freeUdpPort();
    portBox->setValue(first);
    // Choosing a port with the receive box off must not open the socket; the click below does
    // that.
    QCOMPARE(sender->socket()->state(), QAbstractSocket::UnconnectedState);
    box->click();
    QVERIFY(box->isChecked());
    QCOMPARE(sender->mode(), int(UdpSender::Receive));
    QCOMPARE(sender->socket()->localPort(), first);
    QCOMPARE(p.count(QStringLiteral("DSRC UPD Receive Mode Active; listening on port: %1").arg(first)), 1);

    // Text from outside is shown escaped.
    QUdpSocket peer;
    peer.writeDatagram("<b>x</b>", QHostAddress::LocalHost, first);
    QVERIFY(QTest::qWaitFor([&]() { return p.count(QStringLiteral("UDP as TEXT:\n&lt;b&gt;x&lt;/b&gt;")) == 1; }, 5000));
    // The hex view shows the raw bytes, so "<b>x</b>" gives 3c623e783c2f623e. There is no second
    // wait: this line must be there by the time the text line is.
    QCOMPARE(p.count(QStringLiteral("UDPas HEX:\n%1").arg(QLatin1String(QByteArray("<b>x</b>").toHex()))), 1);
    QCOMPARE(p.count(QStringLiteral("<b>x</b>")), 0);
    QCOMPARE(p.count(QStringLiteral("UDP  as Base64:")), 0);

    // A new port while receiving binds at once.
    const quint16 second = freeUdpPort();
    portBox->setValue(second);
    QCOMPARE(sender->socket()->state(), QAbstractSocket::BoundState);
    QCOMPARE(sender->socket()->localPort(), second);
    peer.writeDatagram("two", QHostAddress::LocalHost, second);
    QVERIFY(QTest::qWaitFor([&]() { return p.count(QStringLiteral("UDP as TEXT:\ntwo")) == 1; }, 5000));

    // Off: the socket closes, the mode stays.
    box->click();
    QCOMPARE(sender->socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(sender->mode(), int(UdpSender::Receive));

    // A port held by another socket is reported, the sender still listens for mode 1.
    QUdpSocket holder;
    quint16 held = 0;
    // Bound to all addresses and without sharing, so that the sender's own bind to this port is
    // refused.
    do {
        held = freeUdpPort();
    } while (!holder.bind(QHostAddress::Any, held, QUdpSocket::DontShareAddress));
    // The port is changed while the box is off, so the bind is first tried at the click. That is
    // why one error line is expected and not two.
    portBox->setValue(held);
    box->click();
    QCOMPARE(p.count(QStringLiteral("Unable to bind port for UDP Receive mode, error:"), 3), 1);
    QCOMPARE(p.count(QStringLiteral("Failed to re-bind UDP socket..."), 3), 1);
    QCOMPARE(sender->mode(), int(UdpSender::Receive));
}

void TestUdpIpBlock::sourceSelection()
{
    UdpIpBlockProgram p;
    QVERIFY(p.open());
    TheServer *server = p.app->server();
    // A stream with credentials, and a listed name that no slot has.
    auto *slot = new UdpSlot;
    // The server becomes the owner and deletes the slot, together with the record inside it.
    slot->setParent(server);
    slot->record.setType(MountPtType::PushIn);
    slot->record.setName(QStringLiteral("ABC1"));
    slot->record.setUserName(QStringLiteral("bob"));
    slot->record.setPassword(QStringLiteral("s3cretPW"));
    // Two registries are involved: this one gives the name a slot, the caster table's below makes
    // the name appear in the list. `loose` goes into the second alone.
    QVERIFY(server->slotKeeper().slotRegistry()->append(slot));
    server->casterTable()->registry().append(&slot->record);
    MountPt loose;
    loose.setType(MountPtType::PushIn);
    loose.setName(QStringLiteral("cab"));
    server->casterTable()->registry().append(&loose);

    auto *combo = p.find<QComboBox>(QStringLiteral("cbBox_SelectUDPsource"));
    auto *receive = p.find<QCheckBox>(QStringLiteral("chkBx_ReceiveMode"));
    p.find<QCheckBox>(QStringLiteral("chkBx_UDP_LoadStreamList"))->click();
    QCOMPARE(p.count(QStringLiteral("   Updating the UDP stream list combo"), 2), 1);
    QCOMPARE(combo->itemText(0), QStringLiteral("UDP sending set OFF"));
    // Item 0 turns sending off and item 1 has no text, so streams begin at index 2. The check for
    // abc > 1 also catches the -1 that findText() gives for a missing name.
    QVERIFY(combo->itemText(1).isEmpty());
    const int abc = combo->findText(QStringLiteral("ABC1"));
    const int cab = combo->findText(QStringLiteral("cab"));
    QVERIFY(abc > 1);
    QCOMPARE(cab, abc + 1);
    QVERIFY(p.sender()->isSendingOff());
    // Loading the list may already have logged this line, so the last step compares with the
    // number so far.
    const int offLines = p.count(QStringLiteral("&nbsp;&nbsp; UDP server mode turned <b>OFF</b>"), 2);

    // Receiving and sending exclude each other: with the box ticked, choosing a stream has to
    // untick it.
    receive->setChecked(true);
    combo->setCurrentIndex(abc);
    QVERIFY(!receive->isChecked());
    QVERIFY(!p.sender()->isSendingOff());
    QCOMPARE(p.sender()->sourceName(), QStringLiteral("ABC1"));
    QCOMPARE(p.count(QStringLiteral("&nbsp;&nbsp; UDP server mode turned <b>ON</b> using stream <b>ABC1</b>"), 2), 1);
    const QString line = QStringLiteral("MountPt %1 is now <b>sending UDP data</b> to 127.0.0.1 : 5000")
                             .arg(slot->record.connectionText(false, true, false, false).toHtmlEscaped());
    QCOMPARE(p.count(line, 2), 1);
    QVERIFY(line.contains(QStringLiteral("/ABC1")));
    // The record has a password, and it must not reach the console at any level.
    QCOMPARE(p.count(QStringLiteral("s3cretPW")), 0);

    // A name without a slot: no line naming another stream.
    const int sending = p.count(QStringLiteral("is now <b>sending UDP data</b>"));
    combo->setCurrentIndex(cab);
    QCOMPARE(p.count(QStringLiteral("UDP server mode turned <b>ON</b> using stream <b>cab</b>")), 1);
    QCOMPARE(p.count(QStringLiteral("is now <b>sending UDP data</b>")), sending);

    combo->setCurrentIndex(0);
    QVERIFY(p.sender()->isSendingOff());
    QCOMPARE(p.count(QStringLiteral("&nbsp;&nbsp; UDP server mode turned <b>OFF</b>"), 2), offLines + 1);
    // Item 0 must not be handled as a stream with an empty name.
    QCOMPARE(p.count(QStringLiteral("UDP server mode turned <b>ON</b> using stream <b></b>")), 0);
    // The registry was given plain pointers. `loose` is destroyed on leaving this function, before
    // the program is, so it has to come out of the list first.
    server->casterTable()->registry().remove(&loose);
    server->casterTable()->registry().remove(&slot->record);
}

void TestUdpIpBlock::blockEntries()
{
    UdpIpBlockProgram p;
    QVERIFY(p.open());
    IPlist *list = p.app->ipList();
    QVERIFY(list);
    // The menu isn't popped up here, so the signal it would send is emitted by hand before its
    // action is looked up.
    emit p.window->setupMenu()->aboutToShow();
    QAction *add = p.find<QAction>(QStringLiteral("actionAddIpToBlock"));
    QVERIFY(add);
    // `stored` is the note expected in the list: outer spaces go while the comma and # stay, an
    // empty note becomes "perm" for a permanent entry and stays empty for another.
    const struct {
        const char *ip;
        const char *note;
        bool permanent;
        const char *stored;
    } cases[] = {
        {"203.0.113.7", "  bad, bot #2 ", true, "bad, bot #2"},
        {"203.0.113.8", "", true, "perm"},
        {"203.0.113.9", "", false, ""},
    };
    for (const auto &c : cases) {
        p.answer<IpEntryDialog>(
            [&](IpEntryDialog *d) {
                d->setSingleAddress(QLatin1String(c.ip));
                d->setMountPoint(QStringLiteral(" MNT1 "));
                d->setNote(QLatin1String(c.note));
                d->setPermanent(c.permanent);
                d->accept();
            },
            [&]() { add->trigger(); });
    }
    // Each entry as typed, after the lists went to the settings file and
    // came back into a fresh list.
    IPlist reread(&p.clock, AppSettings::instance());
    QVERIFY(reread.loadBannedIPdetails(true, false));
    // The casts give both pointers one type, which the braced list needs. The same checks then run
    // on the live list and on the one read back.
    for (const IPlist *l : {static_cast<const IPlist *>(list), static_cast<const IPlist *>(&reread)}) {
        for (const auto &c : cases) {
            // isBanned() fills in the position. QVERIFY2 leaves the test on a miss, so at() isn't
            // reached with -1.
            int index = -1;
            QVERIFY2(l->isBanned(QLatin1String(c.ip), &index), c.ip);
            const BannedIpEntry &e = l->banList().at(index);
            QCOMPARE(e.note, QLatin1String(c.stored));
            QCOMPARE(e.permanent, c.permanent);
            // A single address has no end of range, and lastIp stays 0 for it.
            QCOMPARE(e.lastIp, 0u);
            QCOMPARE(e.mountName, QStringLiteral("MNT1"));
        }
    }
}

void TestUdpIpBlock::blockRefusedAndShown()
{
    UdpIpBlockProgram p;
    QVERIFY(p.open());
    IPlist *list = p.app->ipList();
    // Compared with later sizes, so the test doesn't depend on the list starting out empty.
    const int before = list->getBannedListSize();
    // A range that ends below its start is not added, and says so.
    p.answer<IpEntryDialog>(
        [](IpEntryDialog *d) {
            // Switches the dialog to its range fields; the range then runs from .20 down to .10.
            d->findChild<QGroupBox *>(QStringLiteral("gbRange"))->setChecked(true);
            d->setStartAddress(QStringLiteral("203.0.113.20"));
            d->setEndAddress(QStringLiteral("203.0.113.10"));
            d->accept();
        },
        [&]() { p.window->showIPaddIP(); });
    QCOMPARE(list->getBannedListSize(), before);
    QCOMPARE(p.count(QStringLiteral("is no valid range; nothing was banned."), 4), 1);
    // Cancelled: nothing.
    p.answer<IpEntryDialog>(
        [](IpEntryDialog *d) {
            // A valid address, so that nothing but the reject() can keep it out of the list.
            d->setSingleAddress(QStringLiteral("203.0.113.30"));
            d->reject();
        },
        [&]() { p.window->showIPaddIP(); });
    QCOMPARE(list->getBannedListSize(), before);
    // While ban processing is off, no entry dialog comes: a box says why,
    // from the menu and from the blocked-entries dialog alike.
    list->config().enableBanLogic = false;
    // Copied out of the box while it is open, because the box may be gone once showIPaddIP()
    // returns.
    QString note;
    p.answer<QMessageBox>(
        [&](QMessageBox *box) {
            note = box->text();
            box->accept();
        },
        [&]() { p.window->showIPaddIP(); });
    QVERIFY2(note.contains(QLatin1String("IP ban processing is switched off")), qPrintable(note));
    QCOMPARE(list->getBannedListSize(), before);
    list->config().enableBanLogic = true;

    // The list dialog keeps its place for the next opening.
    QVERIFY(p.app->server()->settings().geometry(QStringLiteral("ipEditsGeometry")).isEmpty());
    // The place must be empty before the dialog opens and set after it closes, so closing by
    // reject() has to be what stores it.
    emit p.window->setupMenu()->aboutToShow();
    p.answer<ipBanUsersDialog>([](ipBanUsersDialog *d) { d->reject(); },
                               [&]() { p.find<QAction>(QStringLiteral("actionBannedIpList"))->trigger(); });
    QVERIFY(!p.app->server()->settings().geometry(QStringLiteral("ipEditsGeometry")).isEmpty());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestUdpIpBlock)
#include "tst_udpipblock.moc"
