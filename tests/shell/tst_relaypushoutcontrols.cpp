// The Relay and Pushed-Out pages of the window, driven through their
// buttons: bulk PUSH-Out slots (the remote caster's address rules, one slot
// per local stream through the real slot factory, a failure reported, the
// removal asked first, the password kept out of the console), starting and
// stopping all PUSH-Out slots against a listener on 127.0.0.1, the status
// report and the switches' entries.
#include "support/programfixture.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "services/shellsettings.h"
#include "ui/mainwindow.h"
#include "ui/outputconnectiondialog.h"
#include "ui/userdatadialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// A local stream for the bulk PUSH-Out slots to send.
class Source : public QObject, public StreamSlot
{
public:
    // The kind is kept twice, in m_kind for slotKind() and as the type of the record, so both ways
    // of asking agree. The name lives only in the record.
    Source(int kind, const QString &name) : m_kind(kind)
    {
        record.setType(kind);
        record.setName(name);
    }
    MountPt record;
    // Public so that a test can put the stream into any connection state by hand; nothing in this
    // class changes it. It starts Idle, which the start/stop buttons read as "not running".
    int state = StreamSlot::Idle;
    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &record; }
    // There is no process stream behind a Source, so a PUSH-Out slot fed from it has no data to
    // send and can only wait for its retry.
    ProcessStreamView *processStream() const override { return nullptr; }
    int connectionState() const override { return state; }

private:
    int m_kind;
};

// Makes no PUSH-Out slot, as a factory that cannot build one.
class BrokenFactory : public SlotFactory
{
public:
    // Null for every kind and position, so each local stream of a bulk creation fails in the same
    // way.
    StreamSlot *createSlot(int, int, int, const QVariantMap &) override { return nullptr; }
};

// One complete program per test: a data folder, the clock, the application and its window, with
// helpers that press buttons, answer dialogs and search the console. A test calls open() first and
// stops if it returns false, because the other helpers use app and window without checking them.
struct RelayPushOutProgram
{
    // The folder and the clock are declared before app and window, so they are destroyed after
    // them and stay usable while the program goes down.
    QTemporaryDir tmp;
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;
    // One "title|html" entry per question, in the order asked. The size therefore tells how often
    // the program asked, and the text before the bar is the title.
    QStringList asked;
    // What the prompt returns. With false as the start value, a question that a test did not
    // expect is answered with a refusal.
    bool answer = false;

    // The order counts: the clock is installed and the settings file written before CasterApp is
    // made, and the window and its prompt exist before app->open() runs. Returns false when the
    // program does not open.
    bool open()
    {
        Clock::setInstance(&clock);
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            // The inner block ends the life of this QSettings, whose destructor writes pending
            // values, so the file is complete before CasterApp is given the folder.
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            programfixture::startNothing(&s);
        }
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        // Takes the place of the question box, which would otherwise wait for a user. The lambda
        // keeps the fixture's address, so the fixture must stay where it is for as long as the
        // window lives.
        window->setStopPrompt([this](QWidget *, const QString &title, const QString &html) {
            asked << title + QLatin1Char('|') + html;
            return answer;
        });
        if (!app->open())
            return false;
        // New PUSH-Out slots wait for a start unless a test says otherwise.
        app->preferences().autoStartPushOut = false;
        return true;
    }
    // The window holds a plain pointer to the application and goes first. The global clock pointer
    // is cleared last, before the member it points to is destroyed; otherwise it would be left
    // dangling.
    ~RelayPushOutProgram()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        // Searches all descendants by object name and type and returns null when there is none.
        // The tests use that null as proof that a dialog was not opened.
        return window->findChild<T *>(name);
    }
    TheServer *server() const { return app->server(); }
    StreamSlotRegistry *registry() const { return server()->slotKeeper().slotRegistry(); }
    int pushOuts() const { return registry()->count(StreamSlotRegistry::PushOut); }
    // Looking for QAbstractButton covers push buttons and check boxes alike. The name must exist,
    // as the result is used unchecked. click() has no effect on a disabled button.
    void click(const QString &name) { find<QAbstractButton>(name)->click(); }
    // Two relays and a serial stream as local streams.
    void addSources()
    {
        // The order is relied on later: the bulk targets are expected as REL1, REL2, SER1p, and
        // relay index 1 is used as the second relay.
        server()->slotKeeper().addRelayStation(new Source(MountPtType::Relay, QStringLiteral("REL1")));
        server()->slotKeeper().addRelayStation(new Source(MountPtType::Relay, QStringLiteral("REL2")));
        server()->slotKeeper().addSerialStation(new Source(MountPtType::Serial, QStringLiteral("SER1")));
    }
    // Answers the open step dialog; false when it is not open.
    bool answerStep(const QString &dialogName, const QString &text, bool accept = true)
    {
        // Deferred deletes normally wait for the event loop. Sending them here removes dialogs
        // closed earlier, so that the search cannot return an old dialog of the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *d = find<UserDataDialog>(dialogName);
        // A dialog that is closed but not yet deleted still turns up in the search, so it must
        // also be visible to count as open.
        if (!d || !d->isVisible())
            return false;
        // The text is entered even when the step is then rejected, so a cancel is tested with
        // input present.
        d->lineEdit()->setText(text);
        // Accepting the host step is what opens the password step, so by the next line the
        // following dialog may already exist. The second flush removes the one just answered.
        accept ? d->accept() : d->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }
    // Needs a program without PUSH-Out slots: with some present the button asks about removal and
    // opens no host dialog. The && skips the password step when the host step was not open. True
    // means only that both dialogs were answered, not that slots were made.
    bool bulkAdd(const QString &hostPort, const QString &password)
    {
        click(QStringLiteral("btOutboundBulkAdd"));
        return answerStep(QStringLiteral("bulkPushOutHostDialog"), hostPort)
            && answerStep(QStringLiteral("bulkPushOutPasswordDialog"), password);
    }
    // Counts entries, not occurrences: an entry holding the fragment twice adds 1. Level -1
    // accepts any level, and an empty fragment is contained in every text, so count(QString(), 2)
    // gives the number of all level 2 entries.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const ConsoleEntry &e : app->console()->snapshot())
            n += e.text.contains(fragment) && (level < 0 || e.level == level) ? 1 : 0;
        return n;
    }
    // Joins the entries of every level for a search that must find nothing. The line break keeps
    // the end of one entry and the start of the next from forming a false match.
    QString transcript() const
    {
        QString all;
        for (const ConsoleEntry &e : app->console()->snapshot())
            all += e.text + QLatin1Char('\n');
        return all;
    }
};
} // namespace

// Each test builds its own RelayPushOutProgram, so it starts from a fresh data folder without
// slots. Qt Test runs bulkRemoteCasterAddress once per row of the function with the same name plus
// _data.
class TestRelayPushOutControls : public QObject
{
    Q_OBJECT
private slots:
    void bulkRemoteCasterAddress_data();
    void bulkRemoteCasterAddress();
    void bulkMakesOneSlotPerStream();
    void bulkStopsOnCancelOrEmptyPassword();
    void bulkFailureIsReported();
    void bulkRemovalAsksFirst();
    void startStopAllPushOuts();
    void pushOutStatusReport();
    void relayStartStopFollowsSlotStates();
    void switchEntries();
    void publicCasterAdvice();
};

// Each row is one text typed into the host step. An accepted row gives the host and port that must
// come out; for a refused row the port column is not looked at.
void TestRelayPushOutControls::bulkRemoteCasterAddress_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    // 0 and 65536 lie just outside the accepted ports and 65535 is the highest inside, so a limit
    // that is off by one fails in one of these three rows.
    QTest::newRow("port 0") << "caster.example:0" << "" << 0;
    QTest::newRow("port 65535") << "caster.example:65535" << "caster.example" << 65535;
    QTest::newRow("port 65536") << "caster.example:65536" << "" << 0;
    QTest::newRow("no colon") << "caster.example2101" << "" << 0;
    QTest::newRow("empty host") << ":2101" << "" << 0;
    // Blanks are trimmed before the host is tested for being empty, so three blanks are refused
    // just like no host at all. The last row shows the same trimming on both sides of a valid
    // host.
    QTest::newRow("blank host") << "   :2101" << "" << 0;
    QTest::newRow("second colon") << "caster.example:2101:5" << "" << 0;
    QTest::newRow("not a number") << "caster.example:21x" << "" << 0;
    QTest::newRow("blanks around host") << "  10.0.0.5  :2101" << "10.0.0.5" << 2101;
}

void TestRelayPushOutControls::bulkRemoteCasterAddress()
{
    QFETCH(QString, entered);
    QFETCH(QString, host);
    QFETCH(int, port);
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.click(QStringLiteral("btOutboundBulkAdd"));
    // The console line comes with the press itself, before any address is entered.
    QCOMPARE(p.count(QStringLiteral("Adding Bulk PUSH_Out connections, gathering connection data..."), 6), 1);
    // No stream to send: the step shows the count 0.
    auto *step1 = p.find<UserDataDialog>(QStringLiteral("bulkPushOutHostDialog"));
    // Only valid until the step is answered: answerStep() closes the dialog and then runs the
    // deferred deletes.
    QVERIFY(step1);
    QCOMPARE(step1->windowTitle(), QStringLiteral("(0 streams), Remote NTRIP Caster IP:Port..."));
    QVERIFY(p.answerStep(QStringLiteral("bulkPushOutHostDialog"), entered));
    auto *step2 = p.find<UserDataDialog>(QStringLiteral("bulkPushOutPasswordDialog"));
    if (host.isEmpty()) {
        QCOMPARE(p.count(QStringLiteral("Incorrect host name and/or port for remote NTRIP Caster, operation aborted."),
                         6),
                 1);
        // A null pointer, not just a hidden dialog: a refused address must never create the
        // password step.
        QVERIFY(!step2);
        return;
    }
    QCOMPARE(p.count(QStringLiteral("Sending the new PUSHout connections to Caster at: <b>%1</b> on port <b>%2</b> - "
                                    "now provide password to use.")
                         .arg(host)
                         .arg(port),
                     6),
             1);
    QVERIFY(step2 && step2->isVisible());
    QCOMPARE(step2->lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(p.count(QStringLiteral("Incorrect host name")), 0);
}

void TestRelayPushOutControls::bulkMakesOneSlotPerStream()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    // An unusual text, so that finding it in the transcript could only mean that the password
    // itself was written there.
    const QString secret = QStringLiteral("s3cret-Shared");
    QVERIFY(p.bulkAdd(QStringLiteral("127.0.0.1:2101"), secret));

    // One slot per local stream, to the remote caster, as NTRIP 1 with the
    // shared password; a relay keeps its name, the others get a "p".
    QCOMPARE(p.pushOuts(), 3);
    QStringList targets;
    for (StreamSlot *s : p.registry()->list(StreamSlotRegistry::PushOut)) {
        // The cast gives null for any other class, so it also proves that the real factory made a
        // PushedOutBoundData.
        auto *out = qobject_cast<PushedOutBoundData *>(s->slotObject());
        QVERIFY(out);
        targets << out->getTargetName();
        QCOMPARE(out->getTargetMountPt().port(), quint16(2101));
        QVERIFY(out->getTargetMountPt().userName().isEmpty());
        QCOMPARE(out->getTargetMountPt().password(), secret);
        // connectionState() returns int, and QCOMPARE wants the same type on both sides, hence the
        // cast of the enumerator.
        QCOMPARE(out->connectionState(), int(StreamSlot::Idle)); // auto-start off
    }
    // Checks order and naming together: relays first in the order they were added, then the serial
    // stream with its "p".
    QCOMPARE(targets, QStringList({QStringLiteral("REL1"), QStringLiteral("REL2"), QStringLiteral("SER1p")}));
    QCOMPARE(p.count(QStringLiteral("Bulk PUSH_Out creation incomplete")), 0);
    // Kept in the settings at once.
    AppSettings::instance()->sync();
    // The stored form is read through a separate QSettings on the same file; each slot has its own
    // subgroup under "Pushed-Out", so three slots give three child groups.
    QSettings stored(AppSettings::instance()->fileName(), QSettings::IniFormat);
    stored.beginGroup(QStringLiteral("Pushed-Out"));
    QCOMPARE(stored.childGroups().size(), 3);
    // The console says the password was given, never what it is.
    QCOMPARE(p.count(QStringLiteral("Sending the new PUSHout connections to Caster with password: <b>****</b>"), 6), 1);
    QVERIFY(!p.transcript().contains(secret));
}

// Three ways to end without slots: cancel at the host step, cancel at the password step, and an
// accepted but empty password. The two cancels share one message, so its count goes from 1 to 2;
// the empty password has its own.
void TestRelayPushOutControls::bulkStopsOnCancelOrEmptyPassword()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    p.click(QStringLiteral("btOutboundBulkAdd"));
    // The address is valid, so only the cancel can be the reason for stopping.
    QVERIFY(p.answerStep(QStringLiteral("bulkPushOutHostDialog"), QStringLiteral("h.example:2101"), false));
    QCOMPARE(p.count(QStringLiteral("Bulk PUSH_Out creation cancelled."), 6), 1);

    p.click(QStringLiteral("btOutboundBulkAdd"));
    QVERIFY(p.answerStep(QStringLiteral("bulkPushOutHostDialog"), QStringLiteral("h.example:2101")));
    auto *step2 = p.find<UserDataDialog>(QStringLiteral("bulkPushOutPasswordDialog"));
    QCOMPARE(step2->windowTitle(), QStringLiteral("(3 streams), Remote Caster Password..."));
    // Empty text with a cancel counts as cancelled. The same empty text accepted further down is
    // reported as an incorrect password, so the button decides before the text does.
    QVERIFY(p.answerStep(QStringLiteral("bulkPushOutPasswordDialog"), QString(), false));
    QCOMPARE(p.count(QStringLiteral("Bulk PUSH_Out creation cancelled."), 6), 2);

    QVERIFY(p.bulkAdd(QStringLiteral("h.example:2101"), QString()));
    QCOMPARE(p.count(QStringLiteral("Incorrect host password for remote NTRIP Caster, operation aborted."), 6), 1);
    QCOMPARE(p.pushOuts(), 0);
}

void TestRelayPushOutControls::bulkFailureIsReported()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    // Kept so that it can be put back. broken is declared after p and is destroyed before it, so
    // the server must not still point to it when the test ends.
    SlotFactory *real = p.server()->slotFactory();
    BrokenFactory broken;
    p.server()->setSlotFactory(&broken);
    QVERIFY(p.bulkAdd(QStringLiteral("h.example:2101"), QStringLiteral("pw")));
    p.server()->setSlotFactory(real);
    QCOMPARE(p.pushOuts(), 0);
    // A single level 2 report covers all three streams that got no slot, not one report for each.
    QCOMPARE(p.count(QStringLiteral("Bulk PUSH_Out creation incomplete"), 2), 1);

    // With no stream at all there is nothing to miss: no failure.
    RelayPushOutProgram empty;
    QVERIFY(empty.open());
    QVERIFY(empty.bulkAdd(QStringLiteral("h.example:2101"), QStringLiteral("pw")));
    QCOMPARE(empty.pushOuts(), 0);
    QCOMPARE(empty.count(QStringLiteral("Bulk PUSH_Out creation incomplete")), 0);
}

void TestRelayPushOutControls::bulkRemovalAsksFirst()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    // The slots must exist first: the removal question belongs to a press made while PUSH-Out
    // slots are present.
    QVERIFY(p.bulkAdd(QStringLiteral("h.example:2101"), QStringLiteral("pw")));
    QCOMPARE(p.pushOuts(), 3);

    // Cancel keeps every slot and asks for nothing more.
    p.answer = false;
    p.click(QStringLiteral("btOutboundBulkAdd"));
    // Exactly one question so far, which also shows that the first bulkAdd(), made with no slots
    // present, did not ask.
    QCOMPARE(p.asked.size(), 1);
    QVERIFY(p.asked.first().startsWith(QStringLiteral("Confirm you want to remove the existing PUSH-Out streams...|")));
    // The two threes have different sources: this one is the number of local streams, the next one
    // the number of existing PUSH-Out slots.
    QVERIFY(p.asked.first().contains(QStringLiteral("create <b>3</b> new PUSH_out slots")));
    QVERIFY(p.asked.first().contains(QStringLiteral("The current <b>3</b> PUSH_out slots will be <b>REMOVED</b>")));
    QCOMPARE(p.pushOuts(), 3);
    QVERIFY(!p.find<UserDataDialog>(QStringLiteral("bulkPushOutHostDialog")));

    // OK removes all of them, saved, and still asks for no remote caster.
    p.answer = true;
    // This press only removes. Creating new slots takes another press, which then finds none and
    // opens the host step.
    p.click(QStringLiteral("btOutboundBulkAdd"));
    QCOMPARE(p.pushOuts(), 0);
    QVERIFY(!p.find<UserDataDialog>(QStringLiteral("bulkPushOutHostDialog")));
    AppSettings::instance()->sync();
    QSettings stored(AppSettings::instance()->fileName(), QSettings::IniFormat);
    stored.beginGroup(QStringLiteral("Pushed-Out"));
    QCOMPARE(stored.childGroups().size(), 0);
}

// The button is one switch driven by the slot states: when every slot is Idle it starts them all,
// and when at least one is not Idle it stops them all. The test takes both branches in turn.
void TestRelayPushOutControls::startStopAllPushOuts()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    QTcpServer remote;
    // Port 0 lets the system choose a free port, read back with serverPort(), so the test does not
    // depend on a fixed port being unused.
    QVERIFY(remote.listen(QHostAddress::LocalHost, 0));
    QVERIFY(p.bulkAdd(QStringLiteral("127.0.0.1:%1").arg(remote.serverPort()), QStringLiteral("pw")));
    QCOMPARE(p.pushOuts(), 3);

    // All idle: each starts, with its line (a stream without data yet waits
    // for its retry, no longer idle).
    p.click(QStringLiteral("btStartPushOutStreams"));
    QCOMPARE(p.count(QStringLiteral("PushOut streams are all restarting..."), 2), 1);
    // One level 6 line per slot, beside the single level 2 line for the whole press.
    QCOMPARE(p.count(QStringLiteral("Starting PUSH-Out "), 6), 3);
    QCOMPARE(p.count(QStringLiteral("sending as <font color=blue><b>SER1p</b></font> to "), 6), 1);
    for (StreamSlot *s : p.registry()->list(StreamSlotRegistry::PushOut))
        QVERIFY(s->connectionState() != StreamSlot::Idle);
    // Only one of them still under way is enough for the next press to stop all.
    for (int i = 1; i < 3; ++i)
        qobject_cast<PushedOutBoundData *>(p.registry()->at(StreamSlotRegistry::PushOut, i)->slotObject())
            ->disconnectStream();
    p.click(QStringLiteral("btStartPushOutStreams"));
    QCOMPARE(p.count(QStringLiteral("PushOut streams have all been stopped."), 2), 1);
    // Still the three lines of the first press, so the second press started nothing, not even the
    // two slots that were idle.
    QCOMPARE(p.count(QStringLiteral("Starting PUSH-Out ")), 3);
    for (StreamSlot *s : p.registry()->list(StreamSlotRegistry::PushOut))
        QCOMPARE(s->connectionState(), int(StreamSlot::Idle));
    QCOMPARE(p.find<QPushButton>(QStringLiteral("btStartPushOutStreams"))->text(),
             QStringLiteral("Start/Stop All Streams"));
}

void TestRelayPushOutControls::pushOutStatusReport()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.click(QStringLiteral("btPushedOutCastersStatus"));
    QCOMPARE(p.count(QStringLiteral("Report (0 active streams)"), 4), 1);
    QCOMPARE(p.count(QStringLiteral("There are <b>no</b> PUSHed-Out caster connections active at this time."), 4), 1);
    // The closing line spoke of a control the page does not have.
    QCOMPARE(p.count(QStringLiteral("Allow Output")), 0);

    p.addSources();
    QVERIFY(p.bulkAdd(QStringLiteral("h.example:2101"), QStringLiteral("pw")));
    // Read from the return value, so the report already in the console does not disturb the counts
    // below.
    const QString report = p.window->pushOutStatusReport(QString());
    // The three slots were never started, yet they count as active: the number in the heading is
    // that of the existing slots, not of the connections.
    QVERIFY(report.contains(QStringLiteral("Report (3 active streams)")));
    QCOMPARE(report.count(QStringLiteral("<br>PUSHed-Out NTRIP Server Stream: &nbsp; <b>#")), 3);
    QCOMPARE(report.count(QStringLiteral("<br>&nbsp;&nbsp;&nbsp; In: ")), 3);
    QVERIFY(!report.contains(QStringLiteral("There are <b>no</b>")));
}

void TestRelayPushOutControls::relayStartStopFollowsSlotStates()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    p.addSources();
    auto *button = p.find<QPushButton>(QStringLiteral("btStartRelayStreams"));
    // The decision comes from the slots, whatever the button says.
    button->setText(QStringLiteral("Start All Streams"));
    // The cast is valid because addSources() put only Source objects into the relay list. One
    // relay of two that is reconnecting is enough to make the press a stop.
    static_cast<Source *>(p.registry()->at(StreamSlotRegistry::Relay, 1))->state = StreamSlot::Reconnecting;
    const int before = p.app->console()->entryCount();
    button->click();
    // Had the press followed the label it would have started the relays and changed the text to
    // "Stop All Streams". The stop leaves this text and adds no console entry.
    QCOMPARE(button->text(), QStringLiteral("Start All Streams"));
    QCOMPARE(p.count(QStringLiteral("are all restarting")), 0);
    QCOMPARE(p.app->console()->entryCount(), before);

    static_cast<Source *>(p.registry()->at(StreamSlotRegistry::Relay, 1))->state = StreamSlot::Idle;
    // Now both relays are Idle, so the same button with the same label starts them, and the label
    // changes to offer the stop.
    button->click();
    QCOMPARE(p.count(QStringLiteral("Relay-Remote TCP/IP streams are all restarting..."), 2), 1);
    QCOMPARE(button->text(), QStringLiteral("Stop All Streams"));

    // The empty fragment matches every entry, so this is the number of level 2 entries before the
    // status button adds its one.
    const int reports = p.count(QString(), 2);
    p.click(QStringLiteral("btRemoteCastersStatus"));
    QCOMPARE(p.count(QString(), 2), reports + 1);
}

void TestRelayPushOutControls::switchEntries()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    auto *details = p.find<QCheckBox>(QStringLiteral("ckbxShowPushOutConnection"));
    // setChecked() does not emit clicked(), so it only sets a known starting point, whatever was
    // loaded. The click then goes from on to off and makes the entry.
    details->setChecked(true);
    details->click();
    QCOMPARE(p.count(QStringLiteral("Connection details for <b>PUSH-Out</b> streams will <b>NOT</b> be shown in the "
                                    "log."),
                     6),
             1);
    // The default passed here is true, so false can only come from a value the click has stored.
    QCOMPARE(AppSettings::instance()->getPushedOut(QStringLiteral("showPushedOutConnections"), true).toBool(), false);

    auto *autoOut = p.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedOut"));
    autoOut->setChecked(false);
    autoOut->click();
    QVERIFY(p.app->preferences().autoStartPushOut);
    QCOMPARE(p.count(QStringLiteral("All pushed-out streams will <b>now be automatically restarted</b>"), 6), 1);

    auto *autoRelay = p.find<QCheckBox>(QStringLiteral("ckbxAutoStart_Remotes"));
    // Tested in the other direction from the PUSH-Out box above: the click turns this one off, and
    // the preference must follow.
    autoRelay->setChecked(true);
    autoRelay->click();
    QVERIFY(!p.app->preferences().autoStartRelay);
    QCOMPARE(p.count(QStringLiteral("All Remote Relay streams will now <b><u>not</u> be automatically restarted</b>"),
                     6),
             1);

    // "Reconnects" on twice in a row: the hint only after the first.
    auto *reconnects = p.find<QCheckBox>(QStringLiteral("chkBx_ShowRemoteCasterReconnectAttempts"));
    // setChecked(false) resets the box without an entry, so both clicks turn it on. That gives two
    // "will be shown" entries but just one hint.
    for (int i = 0; i < 2; ++i) {
        reconnects->setChecked(false);
        reconnects->click();
    }
    QCOMPARE(p.count(QStringLiteral("reconnection events <b>will be shown</b> in the console."), 4), 2);
    QCOMPARE(p.count(QStringLiteral("<b>Hint: </b></font> This feature can be used to understand why"), 6), 1);
    // The loop leaves the box on, so this click turns it off. The count of 1 also confirms that
    // the resets in the loop wrote nothing.
    reconnects->click();
    QCOMPARE(p.count(QStringLiteral("reconnection events <b>will <u>NOT</u> be shown</b> in the console."), 6), 1);

    // A sort entry is applied and the list returns to its first entry.
    auto *sort = p.find<QComboBox>(QStringLiteral("cbSortPushOutSlots"));
    // Index 2 must exist, or setCurrentIndex(2) would not select an entry and the check for index
    // 0 would prove nothing.
    QVERIFY(sort->count() > 2);
    sort->setCurrentIndex(2);
    QCOMPARE(sort->currentIndex(), 0);
}

void TestRelayPushOutControls::publicCasterAdvice()
{
    RelayPushOutProgram p;
    QVERIFY(p.open());
    // Set before the button is pressed, because the dialog takes its host from this setting when
    // it opens.
    AppSettings::instance()->setMisc(QStringLiteral("publicCasterHost"), QStringLiteral("public.caster.test"));
    // The push-out dialog opens filled in with the public caster; the test
    // reads and closes it.
    QStringList fields;
    // The click below does not return until the dialog is closed, so the dialog has to be read and
    // closed from a timer that runs meanwhile. The timer must therefore be started before the
    // click.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = p.window->findChild<OutputConnectionDialog *>();
        // Not open yet: leave the timer running and look again at the next tick, 20 ms later.
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
            fields << e->text();
        // Closing by reject must create nothing, which the slot count of 0 confirms after the
        // click has returned.
        dialog->reject();
    });
    poll.start(20);
    p.click(QStringLiteral("btKORVIDsetUp"));
    QVERIFY(fields.contains(QStringLiteral("public.caster.test")));
    QVERIFY(fields.contains(QStringLiteral("2101")));
    QCOMPARE(p.registry()->count(StreamSlotRegistry::PushOut), 0);

    // The advice links only to the public caster's own secure address.
    const QVector<ConsoleEntry> entries = p.app->console()->snapshot();
    const auto advice = std::find_if(entries.begin(), entries.end(), [](const ConsoleEntry &e) { return e.type == 11; });
    QVERIFY(advice != entries.end());
    QCOMPARE(advice->level, 4);
    QVERIFY(advice->text.contains(QStringLiteral("<a href=\"https://public.caster.test\"")));
    // All links in the text are counted against those with this address; equal numbers mean that
    // no link leads elsewhere.
    QCOMPARE(advice->text.count(QStringLiteral("href=")), advice->text.count(QStringLiteral("href=\"https://public.caster.test\"")));
    QCOMPARE(AppSettings::instance()->getMisc(QStringLiteral("publicCasterHost")).toString(),
             QStringLiteral("public.caster.test"));
    // AppSettings::instance() is shared, so the test's host name is taken out again.
    AppSettings::instance()->setMisc(QStringLiteral("publicCasterHost"), QString());
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRelayPushOutControls)
#include "tst_relaypushoutcontrols.moc"
