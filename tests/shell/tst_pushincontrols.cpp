// The Pushed-In Streams page of the main window, offscreen on a program
// opened in a temporary data folder: the status report with and without
// live push-ins (NTRIP servers on 127.0.0.1), the switches, the reservation
// dialogs and what follows them, the set-up notes, the report and sort
// lists, and the reservation list filter.
#include "support/programfixture.h"
#include "caster/network/casterlisteners.h"
#include "caster/server/desktopactions.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/registrationmailer.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotkeeper.h"
#include "caster/upkeep/stationupkeep.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "common/recordingdesktop.h"
#include "common/testkit.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "ui/editpushinsettings.h"
#include "ui/mainwindow.h"
#include "ui/reservationsettingsdialog.h"
#include "ui/streamtables.h"
#include "ui/userdatadialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QValidator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// A manual clock that also tells when it is read: the console stamps each
// entry with it, so a test sees what held when an entry was written.
class WatchedClock : public ManualClock
{
public:
    // Called at each reading of the clock; left empty, nothing happens. It must not read the same
    // clock itself, since that would call it again without end.
    std::function<void()> onRead;
    QDateTime nowUtc() const override
    {
        // Calling an empty std::function throws, so it is tested first.
        if (onRead)
            onRead();
        return ManualClock::nowUtc();
    }
};

// Keeps the registration mails instead of sending them.
class MailRecorder : public RegistrationMailer
{
public:
    // In the order of arrival; a case checks the size to see that a step queued no further mail.
    QList<RegistrationMail> mails;
    bool sendRegistrationMail(const RegistrationMail &mail) override
    {
        mails << mail;
        // Reports success, so the caller goes on as it would after a mail was accepted.
        return true;
    }
};


const QString kPassword = QStringLiteral("PW");

// What the caster entry editor gives for a station named `name`.
QString entryLine(const QString &name)
{
    // Just the station name varies: entryLine("AAA1") begins "STR;AAA1;City;" and the remaining
    // fields are the same for each station.
    return QStringLiteral("STR;%1;City;RTCM 3.2;1004(1);2;GPS;VESK;CHE;47.00;8.00;0;0;kNTRIP;none;B;N;0;none").arg(name);
}

// One program with its window, plus the sockets that play the NTRIP servers. Call open() first,
// then listen() if push-ins are needed, then push(). Folder, clock and program are new for each
// case, but the process-wide settings and the reservation file carry over from earlier cases.
struct PushInProgram
{
    QTemporaryDir tmp;
    WatchedClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;
    // Title and text of each question the window asked, joined with "|", in order. The replacement
    // prompt fills it and gives back `answer`, so no message box blocks the case.
    QStringList asked;
    bool answer = true;
    quint16 port = 0;
    // Owned here and kept until the end: deleting a socket closes its connection, and with it the
    // pushed stream.
    QList<QTcpSocket *> pushers;

    // The clock and the settings file have to be in place before CasterApp is built. The prompt is
    // replaced before app->open(), so a question at opening would already be answered.
    bool open()
    {
        Clock::setInstance(&clock);
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        {
            QSettings s(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
            programfixture::startNothing(&s);
        }
        app.reset(new CasterApp(programfixture::options(data, &clock)));
        window.reset(new MainWindow(app.get()));
        window->setStopPrompt([this](QWidget *, const QString &title, const QString &html) {
            asked << title + QLatin1Char('|') + html;
            return answer;
        });
        return app->open();
    }
    ~PushInProgram()
    {
        // The push connections end first, while the program is still there; then the window, which
        // points to the program, then the program. The global clock pointer is cleared before the
        // clock member dies.
        qDeleteAll(pushers);
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    // Searches the window's children at all depths and gives null if the name or the type doesn't
    // fit. Several callers use the result unchecked, so a renamed widget shows up as a crash.
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    TheServer *server() const { return app->server(); }
    PushedInReservations *store() const { return server()->reservations(); }
    Console *console() const { return app->console(); }

    // Caster 1 listening on 127.0.0.1, taking push-ins with the master password.
    bool listen()
    {
        // Address and port are set before the listener starts. The port is kept for push() and for
        // the check of the map's address.
        port = freePort();
        app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
        app->listeners()[0].localPort = QString::number(port);
        window->startStopCaster(0, false);
        // The switch is kept in the process-wide settings between cases.
        if (!find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->isChecked())
            find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->click();
        // The server settings and the reservation store each hold the master password, so both get
        // the value that push() sends.
        server()->settings().setPushInPassword(kPassword, true);
        store()->setMasterPassword(kPassword);
        return server()->isCasterListening(0);
    }
    // An NTRIP 1 server pushing `name`; the caster's first answer line.
    QByteArray push(const QString &name, const QByteArray &str = QByteArray())
    {
        auto *s = new QTcpSocket;
        // Listed before connecting, so the destructor also frees a socket whose connection failed.
        pushers << s;
        s->connectToHost(QHostAddress::LocalHost, port);
        // The caster runs in this same thread's program, but the system completes the connection
        // for a listening port by itself, so this blocking wait doesn't need the caster to act.
        if (!s->waitForConnected(5000))
            return QByteArray();
        // An NTRIP 1 request. For PUSHA it reads "SOURCE PW /PUSHA", the agent line, the optional
        // STR line, and an empty line that ends the header.
        QByteArray request = "SOURCE " + kPassword.toLatin1() + " /" + name.toLatin1() + "\r\nSource-Agent: NTRIP test\r\n";
        if (!str.isEmpty())
            request += "STR: " + str + "\r\n";
        s->write(request + "\r\n");
        QByteArray reply;
        // The reply, or whatever came before the caster closed: the caller
        // checks it.
        (void)QTest::qWaitFor(
            [&]() {
                // The waiting has to run the event loop, since the caster answers from this very
                // process. A refused server whose connection is closed ends the wait at once
                // instead of after five seconds.
                reply += s->readAll();
                return reply.contains('\n') || s->state() != QAbstractSocket::ConnectedState;
            },
            5000);
        return reply;
    }
    int pushInCount() const { return server()->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn); }

    // Console texts in their order; level -1 takes every level.
    QStringList texts(int level = -1) const
    {
        QStringList out;
        for (const ConsoleEntry &e : console()->snapshot()) {
            if (level < 0 || e.level == level)
                out << e.text;
        }
        return out;
    }
    // Counts entries, not occurrences: an entry that holds the fragment twice counts once.
    int count(const QString &fragment, int level = -1) const
    {
        int n = 0;
        for (const QString &t : texts(level))
            n += t.contains(fragment) ? 1 : 0;
        return n;
    }
    // One string of all entries, for checks that something such as a password appears nowhere.
    QString transcript() const { return texts().join(QLatin1Char('\n')); }

    // The store's file outlives a program in this process: a case that
    // counts lines starts from an empty store.
    void clearReservations()
    {
        while (store()->getCount() > 0)
            store()->removeAt(0);
        // Sent by hand once the loop is done, so that the page's list follows the emptied store.
        emit store()->listChanged(QString());
    }
    void addReservations(const QStringList &names)
    {
        for (const QString &n : names) {
            PushInReservation r;
            r.mountPt = n;
            // The password derives from the name: AAA1 gets "secret-AAA1".
            r.password = QStringLiteral("secret-") + n;
            r.casterEntry = entryLine(n);
            store()->addReservation(r);
        }
        emit store()->listChanged(QString());
    }
    QListWidget *list() const { return find<QListWidget>(QStringLiteral("lstWidget_Reservations")); }
    // The filter hides lines without removing them, so list()->count() remains the total and
    // hidden lines have to be skipped here.
    QStringList shownLines() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) {
            if (!list()->item(i)->isHidden())
                out << list()->item(i)->text();
        }
        return out;
    }
    void selectLine(const QString &name)
    {
        // MatchContains finds the name anywhere in the line and ignores case. The first hit is
        // taken, so a name contained in another line could select the wrong one.
        const QList<QListWidgetItem *> hits = list()->findItems(name, Qt::MatchContains);
        QVERIFY(!hits.isEmpty());
        list()->setCurrentItem(hits.first());
    }
    // The open reservation dialog; its error boxes become test failures.
    ReservationSettingsDialog *reservationDialog() const
    {
        // A closed dialog can remain a child of the window until it is deleted, so just a visible
        // one counts. Null means none is open, which cases use to wait for the closing.
        for (auto *d : window->findChildren<ReservationSettingsDialog *>()) {
            if (d->isVisible()) {
                d->setErrorBox([](QWidget *, const QString &title, const QString &text) {
                    QFAIL(qPrintable(title + QLatin1Char(' ') + text));
                });
                return d;
            }
        }
        return nullptr;
    }
    // Clicks the filter button and answers its question with `text` (accept)
    // or cancels it (null text).
    void filter(const QString *text)
    {
        auto *button = find<QPushButton>(QStringLiteral("btFilter"));
        button->click();
        // The button toggles. If the click has switched a filter off, no question follows and
        // there is nothing to answer.
        if (!button->isChecked())
            return;
        UserDataDialog *d = nullptr;
        for (auto *c : window->findChildren<UserDataDialog *>()) {
            if (c->isVisible())
                d = c;
        }
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Filter PUSH_In list..."));
        // A null pointer cancels, whereas a pointer to an empty string accepts an empty text; the
        // two lead to different results.
        if (!text) {
            d->reject();
            return;
        }
        d->lineEdit()->setText(*text);
        d->accept();
    }
};

// Runs `act` on the next modal dialog of type T once it shows.
template <typename T>
void onModal(const std::function<void(T *)> &act)
{
    // Has to be set up before the click that opens the dialog, because that click doesn't return
    // until the dialog closes. The timer deletes itself once a modal dialog of type T has shown.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before act(), so an event loop run within it can't trigger the same action
            // again.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(20);
}

// %1 takes the number of active streams. With 0 the report goes on with kNoneLines and a closing
// line that depends on the Allow switch.
const QString kHead = QStringLiteral("<br>--- &nbsp;&nbsp; <b><u>PUSH-In</u></b> Server Stream <font "
                                     "color=blue><b>Status</b></font> Report (%1 active streams)");
const QString kNoneLines = QStringLiteral(
    "<br>&nbsp;   There are <b>no</b> PUSHed-In caster connections active at this time. <br>&nbsp;&nbsp;    Pushed "
    "in caster connections are traditional NTRIP Servers sending data <i>into</i> your caster. <br>&nbsp;&nbsp;    "
    "These connections all use the password you have set with the <b>Set Up...</b> button. ");
} // namespace

// Qt Test runs the slots in the order given here, and a slot with a _data partner once for each
// row of it. Because settings and reservations outlast a case, a case sets the switches it depends
// on, empties the store, or compares with the state it found.
class TestPushInControls : public QObject
{
    Q_OBJECT
private slots:
    void statusReportWithoutPushIns_data();
    void statusReportWithoutPushIns();
    void statusReportAndSetUpWithLivePushIns();
    void operatorDisconnectNamesTheStream();
    void switchesActInOrder_data();
    void switchesActInOrder();
    void addedReservationMailAndCrossCheck();
    void reservationGoneWhileDialogOpen();
    void removeAndReportGoThroughTheStore();
    void sortAndPlotEntries();
    void filterHidesLines();
    void filterCancelEmptyAndNoReservations();
};

void TestPushInControls::statusReportWithoutPushIns_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("last");
    QTest::newRow("allowed") << true
                             << QStringLiteral("<br>&nbsp;&nbsp;    At present you <b>do allow</b> these connections to "
                                               "occur (uncheck 'Allow Connections' to disallow them). ");
    QTest::newRow("not allowed") << false
                                 << QStringLiteral("<br>&nbsp;&nbsp;    At present you <b>do not allow</b> these "
                                                   "connections to occur (check 'Allow Connections' to allow them). ");
}

void TestPushInControls::statusReportWithoutPushIns()
{
    QFETCH(bool, allowed);
    QFETCH(QString, last);
    PushInProgram p;
    QVERIFY(p.open());
    auto *allow = p.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"));
    // The switch may stand either way after an earlier case, so it is clicked just when it differs
    // from the row.
    if (allow->isChecked() != allowed)
        allow->click();
    auto *reports = p.find<QComboBox>(QStringLiteral("cbPushInReports"));
    const QString expected = kHead.arg(0) + kNoneLines + last;
    // Chosen twice, it reports twice; the list is back at its title each time.
    for (int i = 1; i <= 2; ++i) {
        reports->setCurrentIndex(2);
        // Going back to the title is what makes a second choice work: a combo box sends no change
        // signal when the index it already has is set again.
        QCOMPARE(reports->currentText(), QStringLiteral(" Select a Report..."));
        QCOMPARE(p.count(expected, 4), i);
    }
    // Counted over all levels, to show that no further report was written at another one.
    QCOMPARE(p.count(kHead.arg(0)), 2);
}

void TestPushInControls::statusReportAndSetUpWithLivePushIns()
{
    PushInProgram p;
    QVERIFY(p.open());
    QVERIFY(p.listen());
    // Three NTRIP servers push in; one sends a caster entry with markup in it.
    QCOMPARE(p.push(QStringLiteral("PUSHA")), QByteArray("ICY 200 OK\r\n"));
    // The markup stands in two fields of the entry, the first and the one after the two zeros, so
    // the report is tested in both places.
    QCOMPARE(p.push(QStringLiteral("PUSHB"), "<script>x;RTCM 3.2;1005(10);2;GPS;NET;USA;40.00;-105.00;0;0;"
                                             "<script>x;none;N;N;0;none"),
             QByteArray("ICY 200 OK\r\n"));
    QCOMPARE(p.push(QStringLiteral("PUSHC")), QByteArray("ICY 200 OK\r\n"));
    // The reply can arrive before the slots are registered, so the count is awaited.
    QVERIFY(QTest::qWaitFor([&]() { return p.pushInCount() == 3; }, 5000));

    p.find<QComboBox>(QStringLiteral("cbPushInReports"))->setCurrentIndex(2);
    const QStringList reports = p.texts(4).filter(kHead.arg(3));
    QCOMPARE(reports.size(), 1);
    const QString report = reports.first();
    QVERIFY(report.startsWith(kHead.arg(3)));
    // One heading and one "In:" line for each of the three streams.
    QCOMPARE(report.count(QStringLiteral("<br>PUSHed-In NTRIP Server Stream: &nbsp; <b>#")), 3);
    QCOMPARE(report.count(QStringLiteral("<br>&nbsp;&nbsp;&nbsp; In: ")), 3);
    for (const char *name : {"PUSHA", "PUSHB", "PUSHC"})
        QVERIFY2(report.contains(QLatin1String(name)), name);
    QVERIFY(!report.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // The sentence about allowing connections belongs to the report without streams.
    QVERIFY(!report.contains(QStringLiteral("do allow")));

    // The set-up dialog: the new password reaches the store, the notes name
    // the three live streams, and the hint lines come only once.
    for (int round = 1; round <= 2; ++round) {
        // Prepared before the button is clicked, since the click runs the modal dialog to its end.
        onModal<EditPUSHinSettings>([](EditPUSHinSettings *d) {
            d->passwordEdit()->setText(QStringLiteral("NewMaster9"));
            d->buttonBox()->button(QDialogButtonBox::Ok)->click();
        });
        p.find<QPushButton>(QStringLiteral("btPushedCastersSettings"))->click();
        QCOMPARE(p.count(QStringLiteral("New PUSHED-In Password value and settings accepted...     Be sure and "
                                        "inform data senders of changes."),
                         4),
                 round);
        // Stays at 1 in the second round, while the two entries around it are counted once more
        // each time.
        QCOMPARE(p.count(QStringLiteral("This new value will be used by all new PUSH_In connections."), 6), 1);
        QCOMPARE(p.count(QStringLiteral("Note that the <b>3</b> existing PUSH_In connections are <b>not</b> affected "
                                        "by this."),
                         4),
                 round);
    }
    QCOMPARE(p.store()->masterPassword(), QStringLiteral("NewMaster9"));
    QCOMPARE(p.server()->settings().pushInMasterPassword(), QStringLiteral("NewMaster9"));
    // Changing the password writes several entries, and none may contain it.
    QVERIFY(!p.transcript().contains(QStringLiteral("NewMaster9")));
    // The old password no longer admits a newcomer.
    QVERIFY(!p.push(QStringLiteral("PUSHD")).startsWith("ICY 200 OK"));
}

void TestPushInControls::operatorDisconnectNamesTheStream()
{
    PushInProgram p;
    QVERIFY(p.open());
    QVERIFY(p.listen());
    QCOMPARE(p.push(QStringLiteral("ENDME1")), QByteArray("ICY 200 OK\r\n"));
    // The local port of this end is the remote port the caster sees, so it identifies the
    // connection in the entries checked below.
    const quint16 serverPort = p.pushers.last()->localPort();
    QVERIFY(QTest::qWaitFor([&]() { return p.pushInCount() == 1; }, 5000));

    // The operator selects the stream's column and picks Disconnect from its menu.
    auto *table = p.find<PushedInStreamTable>(QStringLiteral("pushedInStreamTableWidget"));
    QVERIFY(table);
    QVERIFY(QTest::qWaitFor(
        [&]() {
            // Refreshed by hand in the loop, until the one stream has its column and the top cell
            // holds text.
            table->updateTable();
            return table->columnCount() == 1 && table->item(0, 0) && !table->item(0, 0)->text().isEmpty();
        },
        5000));
    table->setCurrentCell(0, 0);
    table->selectColumn(0);
    // Sent in place of a right click; the menu is then fetched from the table.
    emit table->customContextMenuRequested(QPoint());
    QMenu *menu = table->contextMenu();
    QVERIFY(menu && menu->isVisible());
    QAction *disconnect = nullptr;
    for (QAction *a : menu->actions())
        disconnect = a->text() == QLatin1String("Disconnect") ? a : disconnect;
    QVERIFY(disconnect);
    // Closed by hand, because trigger() runs the action without closing an open menu.
    menu->hide();
    disconnect->trigger();

    // The removal names who pushed what, though the stream's own record is
    // cleared as it stops.
    const QString removed = QStringLiteral("was <font color=blue><b>Removed</b></font>");
    // The caster's sweep ends the marked connection as its clock runs.
    QVERIFY2(QTest::qWaitFor(
                 [&]() {
                     // The manual clock moves by these steps, 300 ms at each poll. Without them
                     // the caster's sweep would see no time pass and the marked stream would stay.
                     p.clock.advanceMs(300);
                     return p.pushInCount() == 0 && p.count(removed) == 1;
                 },
                 10000),
             qPrintable(p.transcript()));
    // value(0) gives an empty text if no entry fits, so the next check fails with a message
    // instead of reading past the list.
    const QString line = p.texts(6).filter(removed).value(0);
    QVERIFY2(line.contains(QStringLiteral("PUSH-In Server stream <b>ENDME1</b>")), qPrintable(line));
    const QRegularExpression from(QStringLiteral("socket disconnected: 127\\.0*\\.0*\\.0*1:%1/ENDME1 ").arg(serverPort));
    QVERIFY2(from.match(line).hasMatch(), qPrintable(line));
    // The connections log's line of the removal is written too.
    const QStringList gone = p.texts(2).filter(QStringLiteral("Removed PUSH-In stream <b>ENDME1</b>"));
    QCOMPARE(gone.size(), 1);
    QVERIFY2(gone.first().contains(QStringLiteral(":%1,").arg(serverPort)), qPrintable(gone.first()));
}

void TestPushInControls::switchesActInOrder_data()
{
    // Each row holds the check box, its settings key and the console texts for on and off. Empty
    // texts mean that the switch writes no entry.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("onText");
    QTest::addColumn<QString>("offText");
    QTest::newRow("allow") << QStringLiteral("ckbxAutoStartPushedIn") << QStringLiteral("allowPUSHinConnections")
                           << QStringLiteral("Pushed-In NTRIP Caster streams can be <b>connected</b>.")
                           << QStringLiteral("Pushed-In NTRIP Caster streams now cannot <b><u>not</u> be automatically "
                                             "connected</b> (PUSH streams are disabled).");
    QTest::newRow("parse") << QStringLiteral("ckbxStartPushedInAsParsed") << QStringLiteral("parsePUSHinConnections")
                           << QStringLiteral("All new PUSHed-In NTRIP Caster streams (without reservations) will be "
                                             "<b>Parsed</b>.")
                           << QStringLiteral("All new PUSHed-In NTRIP Caster streams (without reservations) will "
                                             "<b><u>not</u> Parsed</b> (RAW data will be streamed).");
    QTest::newRow("log") << QStringLiteral("ckbxStartPushedInAsLog") << QStringLiteral("startAsLogging") << QString()
                         << QString();
}

void TestPushInControls::switchesActInOrder()
{
    QFETCH(QString, box);
    QFETCH(QString, key);
    QFETCH(QString, onText);
    QFETCH(QString, offText);
    PushInProgram p;
    QVERIFY(p.open());
    QVERIFY(p.listen());
    ServerSettings &ss = p.server()->settings();
    // The log switch has no server value to compare here, so its row gets a constant true; the row
    // leaves the loop before that result is checked.
    auto serverSwitch = [&]() {
        if (key == QLatin1String("allowPUSHinConnections"))
            return ss.allowPUSHinConnections();
        if (key == QLatin1String("parsePUSHinConnections"))
            return ss.parsePUSHinConnections();
        return true;
    };
    auto stored = [&]() { return AppSettings::instance()->getPushed(key, QVariant()).toBool(); };
    auto *check = p.find<QCheckBox>(box);
    // Two rounds test both directions, whichever way the switch stood at the start.
    for (int round = 0; round < 2; ++round) {
        const bool target = !check->isChecked();
        const int entries = p.texts().size();
        // What held when the first entry of the click was stamped.
        int reads = 0;
        // Both start with the opposite of the wanted value, so the check also fails if the clock
        // was not read at all.
        bool serverAtEntry = !target;
        bool storedAtEntry = !target;
        // Just the first reading counts: it belongs to the first entry written by the click, and
        // later ones must not overwrite what held then.
        p.clock.onRead = [&]() {
            if (reads++ == 0) {
                serverAtEntry = serverSwitch();
                storedAtEntry = stored();
            }
        };
        check->click();
        // The callback refers to variables of this round, so it is removed before they go out of
        // scope.
        p.clock.onRead = nullptr;
        QCOMPARE(stored(), target);
        if (onText.isEmpty()) {
            // The log switch is only a setting: no entry.
            QCOMPARE(p.texts().size(), entries);
            continue;
        }
        QCOMPARE(serverSwitch(), target);
        QCOMPARE(p.texts().size(), entries + 1);
        QCOMPARE(p.texts().last(), target ? onText : offText);
        QCOMPARE(p.console()->snapshot().last().level, 6);
        // The order a maintainer has to keep: server and settings change first, and the console
        // entry comes after them.
        QCOMPARE(serverAtEntry, target);
        QCOMPARE(storedAtEntry, target);
    }
    // The master switch decides at once whether a server may push in.
    if (key == QLatin1String("allowPUSHinConnections")) {
        auto *allow = p.find<QCheckBox>(box);
        if (allow->isChecked())
            allow->click();
        // The same server request is refused with the switch off and accepted after one click,
        // with no restart of the listener.
        QVERIFY(!p.push(QStringLiteral("OFFPUSH")).startsWith("ICY 200 OK"));
        allow->click();
        QCOMPARE(p.push(QStringLiteral("ONPUSH")), QByteArray("ICY 200 OK\r\n"));
    }
}

void TestPushInControls::addedReservationMailAndCrossCheck()
{
    PushInProgram p;
    QVERIFY(p.open());
    MailRecorder mailer;
    // The server keeps a pointer to this local object, which dies before the program does; hence
    // the reset to null at the end of the case.
    p.server()->stations().setRegistrationMailer(&mailer);
    p.find<QCheckBox>(QStringLiteral("ckbxStartPushedInAsLog"))->setChecked(true);

    // The SetUp menu's entry shows the page and opens a new reservation.
    emit p.window->setupMenu()->aboutToShow();
    QAction *entry = nullptr;
    for (QAction *a : p.window->setupMenu()->actions())
        entry = a->text() == QLatin1String("Add a PUSH-In Stream") ? a : entry;
    QVERIFY(entry && entry->isEnabled());
    entry->trigger();
    QCOMPARE(p.find<QTabWidget>(QStringLiteral("tabWidget"))->tabText(
                 p.find<QTabWidget>(QStringLiteral("tabWidget"))->currentIndex()),
             QStringLiteral("Pushed-In\nStreams"));
    ReservationSettingsDialog *d = p.reservationDialog();
    QVERIFY(d);
    // Modal, yet trigger() has already returned: the dialog doesn't run its own event loop, so the
    // case can go on here without a timer.
    QVERIFY(d->isModal());
    // A new reservation takes the page's log switch.
    QVERIFY(d->loggingBox()->isChecked());
    d->mountPtEdit()->setText(QStringLiteral("MAILED1"));
    d->setEntryLine(entryLine(QStringLiteral("MAILED1")));
    d->passwordEdit()->setText(QStringLiteral("Pa55word"));
    // The parts are a number, a name, an organisation in square brackets and a mail address in
    // angle brackets. The markup in the name has to come out escaped in the entry below.
    d->setOwnerText(QStringLiteral("#CA123 Ann<i> [Acme] <ann@example.org>"));
    d->accept();
    QTRY_VERIFY(!p.reservationDialog());
    QVERIFY(p.store()->indexOfMountPt(QStringLiteral("MAILED1")) >= 0);
    QCOMPARE(mailer.mails.size(), 1);
    QCOMPARE(mailer.mails.first().mountPt, QStringLiteral("MAILED1"));
    QCOMPARE(p.count(QStringLiteral("Added a PUSH-In reservation for: <font color=blue><b>MAILED1</b></font> "
                                    "Confirmation eMail queued for: <font color=green><b>Ann&lt;i&gt; [Acme]  "
                                    "&lt;ann@example.org&gt;</b></font> "),
                     2),
             1);
    QCOMPARE(p.count(QStringLiteral("Cross check results for"), 2), 1);
    QVERIFY(!p.transcript().contains(QStringLiteral("Pa55word")));
    QVERIFY(!p.transcript().contains(QStringLiteral("Ann<i>")));
    // Closing the dialog has also stored its size and position under this key.
    QVERIFY(!p.server()->settings().geometry(QStringLiteral("pushResrvGeometry")).isEmpty());

    // Without the mail box: the short entry, the owner from its label (no
    // angle brackets) in the cross-check, no mail.
    p.find<QPushButton>(QStringLiteral("btAdd"))->click();
    d = p.reservationDialog();
    QVERIFY(d);
    // The box is found by its label among the dialog's check boxes.
    for (QCheckBox *c : d->findChildren<QCheckBox *>()) {
        if (c->text() == QLatin1String("Email"))
            c->setChecked(false);
    }
    QVERIFY(!d->sendEmail());
    d->mountPtEdit()->setText(QStringLiteral("QUIET1"));
    d->setEntryLine(entryLine(QStringLiteral("QUIET1")));
    d->setOwnerText(QStringLiteral("#CA124 Bob <bob@example.org>"));
    d->accept();
    QTRY_VERIFY(!p.reservationDialog());
    // Still the one mail of the first reservation.
    QCOMPARE(mailer.mails.size(), 1);
    QCOMPARE(p.count(QStringLiteral("Added a PUSH-In reservation for: <font color=blue><b>QUIET1</b></font> "), 2), 1);
    QCOMPARE(p.count(QStringLiteral("QUIET1</b></font> Confirmation")), 0);
    const QStringList checks = p.texts(2).filter(QStringLiteral("Cross check results for"));
    QCOMPARE(checks.size(), 2);
    // "#CA124 Bob" is taken apart: the number loses its "#", the name and the address land in
    // their own fields, and the phone stays empty because the text has none.
    QVERIFY2(checks.last().contains(QStringLiteral("[User:<b>Bob</b>, eMail:<b>bob@example.org</b>, Ph:<b></b>, "
                                                   "CA#:CA124]")),
             qPrintable(checks.last()));
    p.server()->stations().setRegistrationMailer(nullptr);
}

void TestPushInControls::reservationGoneWhileDialogOpen()
{
    PushInProgram p;
    QVERIFY(p.open());
    MailRecorder mailer;
    p.server()->stations().setRegistrationMailer(&mailer);
    p.addReservations({QStringLiteral("AAA1"), QStringLiteral("GONE1")});
    p.selectLine(QStringLiteral("GONE1"));
    p.list()->actions().at(1)->trigger(); // "Edit..."
    ReservationSettingsDialog *d = p.reservationDialog();
    QVERIFY(d);
    QCOMPARE(d->mountPtEdit()->text(), QStringLiteral("GONE1"));
    // Another party (the web interface, say) removes the reservation just as
    // the dialog saves it.
    QObject::connect(p.store(), &PushedInReservations::listChanged, p.store(),
                     [&p]() { p.store()->removeReservation(QStringLiteral("GONE1")); });
    // Accepting saves the reservation, the store announces the change, and the handler above
    // removes it before the follow-up steps look for it. They must then stop at the notice,
    // without mail, "Edited" entry or cross-check.
    d->accept();
    QTRY_VERIFY(!p.reservationDialog());
    QCOMPARE(p.count(QStringLiteral("The PUSH-In reservation for: <b>GONE1</b> is no longer stored"), 4), 1);
    QVERIFY(mailer.mails.isEmpty());
    QCOMPARE(p.count(QStringLiteral("Edited the PUSH-In reservation")), 0);
    QCOMPARE(p.count(QStringLiteral("Cross check results for")), 0);
    p.server()->stations().setRegistrationMailer(nullptr);
}

void TestPushInControls::removeAndReportGoThroughTheStore()
{
    PushInProgram p;
    QVERIFY(p.open());
    p.addReservations({QStringLiteral("KEEP1"), QStringLiteral("DROP1")});
    // The list's actions are addressed by position: 1 is Edit, 2 Remove and 3 Report. A new action
    // placed before them would shift these numbers.
    QList<QAction *> actions = p.list()->actions();
    // Nothing selected: nothing asked, nothing removed.
    p.list()->setCurrentItem(nullptr);
    actions.at(2)->trigger();
    QVERIFY(p.asked.isEmpty());
    p.selectLine(QStringLiteral("DROP1"));
    actions.at(3)->trigger(); // "Report"
    QVERIFY(p.count(QStringLiteral("DROP1")) > 0);
    p.answer = false;
    actions.at(2)->trigger(); // "Remove", answered No
    // The question was asked, but with No the reservation has to stay; the second attempt with Yes
    // removes DROP1 and leaves KEEP1 alone.
    QCOMPARE(p.asked.size(), 1);
    QVERIFY(p.store()->indexOfMountPt(QStringLiteral("DROP1")) >= 0);
    p.answer = true;
    actions.at(2)->trigger();
    QCOMPARE(p.asked.size(), 2);
    QCOMPARE(p.store()->indexOfMountPt(QStringLiteral("DROP1")), -1);
    QVERIFY(p.store()->indexOfMountPt(QStringLiteral("KEEP1")) >= 0);
}

void TestPushInControls::sortAndPlotEntries()
{
    PushInProgram p;
    QVERIFY(p.open());
    QVERIFY(p.listen());
    QCOMPARE(p.push(QStringLiteral("ZED1")), QByteArray("ICY 200 OK\r\n"));
    QCOMPARE(p.push(QStringLiteral("ALP1")), QByteArray("ICY 200 OK\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return p.pushInCount() == 2; }, 5000));
    auto order = [&p]() {
        QStringList names;
        for (StreamSlot *s : p.server()->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushIn))
            names << s->slotMountPt()->displayName();
        return names;
    };
    // Before sorting, the registry lists the streams in the order they pushed in, which is
    // deliberately not alphabetical.
    QCOMPARE(order(), (QStringList{"ZED1", "ALP1"}));
    // Set to something other than 1, so the check for 1 below shows that the choice from the list
    // was stored.
    p.server()->settings().setAutosortPUSHinOrder(3);
    auto *sort = p.find<QComboBox>(QStringLiteral("cbSortPushInSlots"));
    sort->setCurrentIndex(1); // "Sort by Name"
    QCOMPARE(sort->currentIndex(), 0);
    QCOMPARE(order(), (QStringList{"ALP1", "ZED1"}));
    QCOMPARE(p.server()->settings().autosortPUSHinOrder(), 1);
    QCOMPARE(p.count(QStringLiteral("Sorted the 2 Push_In Slot items")), 1);

    auto *reports = p.find<QComboBox>(QStringLiteral("cbPushInReports"));
    reports->setCurrentIndex(4); // "List MountPts"
    QCOMPARE(p.count(QStringLiteral("All <b>2</b> current mount points, listed by the connection type:"), 2), 1);

    // The map opens in the desktop browser on listener 0's own address,
    // with no session token; with the web interface off it is not opened.
    RecordingDesktop desktop;
    p.app->setDesktopActions(&desktop);
    // With the web interface off, the map entry must open nothing and leave one note in the
    // console.
    p.server()->webSettings().setWebApiState(false);
    reports->setCurrentIndex(6);
    QVERIFY(desktop.opened.isEmpty());
    QCOMPARE(p.count(QStringLiteral("switched off; nothing was opened."), 4), 1);
    p.server()->webSettings().setWebApiState(true);
    // Each row pairs an entry of the list with the two query values its address has to carry.
    const struct {
        int index;
        const char *all;
        const char *recent;
    } plots[] = {{6, "No", "No"}, {7, "No", "Yes"}, {8, "Yes", "Yes"}};
    for (const auto &plot : plots) {
        // Emptied in each round, so that the size check concerns this entry alone.
        desktop.opened.clear();
        reports->setCurrentIndex(plot.index);
        QCOMPARE(reports->currentIndex(), 0);
        QCOMPARE(desktop.opened.size(), 1);
        const QUrl url = desktop.opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), int(p.port));
        QCOMPARE(url.path(), QStringLiteral("/VESK::PUSH_IN_RESERVATIONS"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("showAllBases")), QLatin1String(plot.all));
        QCOMPARE(query.queryItemValue(QStringLiteral("showRecent")), QLatin1String(plot.recent));
        QVERIFY(!query.hasQueryItem(QStringLiteral("tk")));
    }
    // The recorder is a local object that dies before the program, so the program must let go of
    // it here.
    p.app->setDesktopActions(nullptr);
}

void TestPushInControls::filterHidesLines()
{
    PushInProgram p;
    QVERIFY(p.open());
    p.clearReservations();
    p.addReservations({QStringLiteral("ABC1"), QStringLiteral("cab"), QStringLiteral("XYZ")});
    QCOMPARE(p.list()->count(), 3);
    auto *button = p.find<QPushButton>(QStringLiteral("btFilter"));
    auto *allow = p.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"));
    const bool allowed = allow->isChecked();
    const QString ab = QStringLiteral("ab");
    p.filter(&ab);
    // "ab" fits ABC1 and cab, since case doesn't matter, but not XYZ: two lines shown, one of
    // three hidden.
    QCOMPARE(p.shownLines().size(), 2);
    QVERIFY(p.shownLines().filter(QStringLiteral("ABC1")).size() == 1);
    QVERIFY(p.shownLines().filter(QStringLiteral("cab")).size() == 1);
    QVERIFY(p.shownLines().filter(QStringLiteral("XYZ")).isEmpty());
    QVERIFY(button->isChecked());
    // The check mark before the label tells that a filter is in force; it goes away with the
    // filter.
    QCOMPARE(button->text(), QString(QChar(0x2713)) + QStringLiteral(" Filter"));
    QCOMPARE(p.window->reservationFilterText(), ab);
    QCOMPARE(p.count(QStringLiteral("Filtering Displayed Reservation list to matches with ['ab'],  2 entries shown "
                                    "(hiding 1 of 3 entries)."),
                     4),
             1);
    // The switch box is only borrowed during the walk; its handler never ran.
    QCOMPARE(allow->isChecked(), allowed);
    QCOMPARE(p.count(QStringLiteral("Pushed-In NTRIP Caster streams")), 0);
    // The status refresh shows that a filter is in force.
    p.window->refreshStatusLabels();
    const QString summary = p.find<QLabel>(QStringLiteral("lbReservedSummay"))->text();
    // The 3 is the number of stored reservations, including the hidden line.
    QVERIFY2(summary.startsWith(QStringLiteral("Reserved MountPts (0/3)")), qPrintable(summary));
    QVERIFY(summary.contains(QStringLiteral("only matches for <b>'ab'</b> are shown")));

    // Off: every line again, the first one current.
    button->click();
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Filter"));
    QCOMPARE(p.shownLines().size(), 3);
    QCOMPARE(p.list()->currentRow(), 0);
    QVERIFY(p.window->reservationFilterText().isEmpty());
    QCOMPARE(p.count(QStringLiteral("Filtering Reservations is now disabled, all 3 entries shown."), 4), 1);
    p.window->refreshStatusLabels();
    QVERIFY(!p.find<QLabel>(QStringLiteral("lbReservedSummay"))->text().contains(QStringLiteral("Filtered")));

    // A text no line holds hides them all and says so.
    const QString none = QStringLiteral("qq");
    p.filter(&none);
    QVERIFY(p.shownLines().isEmpty());
    // The label changes with the filter itself; refreshStatusLabels() isn't called here.
    QCOMPARE(p.find<QLabel>(QStringLiteral("lbReservedSummay"))->text(),
             QStringLiteral("Note: All <b>3</b> entries hidden by current<br><b>Filter</b> choice of: <b>'qq'</b>"));

    // The field takes no blank, dot, colon or other punctuation.
    button->click();
    // The click before this one just lifts the "qq" filter; this second one asks for a new text.
    button->click();
    UserDataDialog *d = nullptr;
    for (auto *c : p.window->findChildren<UserDataDialog *>())
        d = c->isVisible() ? c : d;
    QVERIFY(d);
    QCOMPARE(d->lineEdit()->maxLength(), 40);
    for (const char *bad : {"a b", "a.b", "a:b", "a/b", "a<b", "a[b"}) {
        QString text = QLatin1String(bad);
        int pos = 0;
        QVERIFY2(d->lineEdit()->validator()->validate(text, pos) == QValidator::Invalid, bad);
    }
    for (const char *good : {"ab", "A-b_9"}) {
        QString text = QLatin1String(good);
        int pos = 0;
        QVERIFY2(d->lineEdit()->validator()->validate(text, pos) == QValidator::Acceptable, good);
    }
    // The question is still open and has to be closed before the program is taken down.
    d->reject();
}

void TestPushInControls::filterCancelEmptyAndNoReservations()
{
    PushInProgram p;
    QVERIFY(p.open());
    auto *button = p.find<QPushButton>(QStringLiteral("btFilter"));
    auto *label = p.find<QLabel>(QStringLiteral("lbReservedSummay"));
    p.clearReservations();
    QCOMPARE(p.list()->count(), 0);
    // No reservations: the note, and an entry with all counts 0.
    const QString any = QStringLiteral("abc");
    p.filter(&any);
    QCOMPARE(label->text(), QStringLiteral("Note: No reservations yet created."));
    QCOMPARE(p.count(QStringLiteral("matches with ['abc'],  0 entries shown (hiding 0 of 0 entries)."), 4), 1);
    // Switches the accepted filter off, so that the next filter() call gets a question and not a
    // toggle.
    button->click();

    p.addReservations({QStringLiteral("ONE1"), QStringLiteral("TWO2")});
    // Cancel: the button is no longer checked and nothing else changes.
    const QString before = label->text();
    p.filter(nullptr);
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Filter"));
    // Cancelling must leave the summary as it was, so it is compared with the text from just
    // before.
    QCOMPARE(label->text(), before);
    QCOMPARE(p.shownLines().size(), 2);
    QCOMPARE(p.count(QStringLiteral("Filering the displayed PUSH_In reservations was cancelled."), 6), 1);

    // An empty text: checked, no filter, every line shown.
    const QString empty;
    p.filter(&empty);
    // The button stays checked after an empty text, but its label carries no check mark: the
    // checked state alone doesn't mean that lines are hidden.
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Filter"));
    QCOMPARE(p.shownLines().size(), 2);
    QVERIFY(p.window->reservationFilterText().isEmpty());
    QCOMPARE(p.count(QStringLiteral("Filtering Reservations is now disabled, all 2 entries shown."), 4), 1);
}

#include "common/testmain.h"
// As the Q_OBJECT class is defined in this source file, the moc output is included after it.
VESK_TEST_MAIN(TestPushInControls)
#include "tst_pushincontrols.moc"
