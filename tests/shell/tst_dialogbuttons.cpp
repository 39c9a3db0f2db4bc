// Every dialog the main window opens from its menus, its caster panels and
// the context menus of its stream tables and reservation list (the first
// page of each wizard included) ends on its buttons: OK (or Enter, the
// default) accepts it, Cancel rejects it and stores nothing, and the window
// is usable again afterwards. The dialogs are opened as an operator opens
// them, through the menu entries, buttons and context menu entries, and
// answered while they run.
#include "support/menudialogs.h"
#include "accounts/useraccount.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnectiondetails.h"
#include "caster/server/castersettings.h"
#include "caster/network/casterlisteners.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/serial/serialbasestation.h"
#include "caster/server/servercounters.h"
#include "caster/server/serverstores.h"
#include "caster/server/serversettings.h"
#include "caster/slots/slotfactory.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/encoding.h"
#include "model/mountpt.h"
#include "near/support/stationfeed.h"
#include "streams/processstream.h"
#include "ui/relaydialogslot.h"
#include "ui/streamtables.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using windowrig::WindowRig;

namespace {

// Field: Enter in the dialog's first text field, as an operator ends a
// typed value, or, in a dialog without one, Enter where the focus stands
// when it opens; it may press the dialog's accept button, or nothing, but
// never another button (no other dialog opens).
enum class Answer { Ok, Cancel, Enter, Close, Field };

// What happened to the first dialog that ran.
struct Outcome
{
    QString dialogClass;
    int result = -1;
    QString problem;
    // Field: the dialog was still open after Enter (and was then closed).
    bool stayedOpen = false;
    // Field: Enter closed the dialog without accepting it.
    bool closedByEnter = false;
};

// The first text field an operator can type in, in focus order.
QWidget *firstTextField(QDialog *dialog)
{
    QWidget *w = dialog;
    while ((w = w->nextInFocusChain()) && w != dialog) {
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->window() == dialog)
                return edit;
        }
    }
    return nullptr;
}

// Enter in the first text field of `dialog`, else in the widget that has
// the focus as it opened; whatever else comes up meanwhile is noted (a box
// the dialog's own accept raises is only answered).
void enterInField(QDialog *dialog, Outcome *out, QObject *scope, const QList<QWidget *> &except)
{
    QWidget *field = firstTextField(dialog);
    if (field)
        field->setFocus(Qt::OtherFocusReason);
    else
        field = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    auto *watch = new QTimer(scope);
    QObject::connect(watch, &QTimer::timeout, scope, [dialog, out, except]() {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *other = qobject_cast<QDialog *>(w);
            if (!other || other == dialog || !other->isVisible() || except.contains(other))
                continue;
            if (!qobject_cast<QMessageBox *>(other))
                out->problem += QStringLiteral(" Enter opened %1").arg(QLatin1String(other->metaObject()->className()));
            other->reject();
        }
    });
    watch->start(50);
    QTest::keyClick(field, Qt::Key_Return);
    watch->stop();
    if (dialog->isVisible()) {
        out->stayedOpen = true;
        dialog->reject();
    } else if (dialog->result() != QDialog::Accepted) {
        out->closedByEnter = true;
    }
}

QAbstractButton *buttonFor(QDialog *dialog, Answer answer)
{
    if (answer == Answer::Close) {
        for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
            if (QAbstractButton *b = box->button(QDialogButtonBox::Close))
                return b;
        }
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String("Close") && b->isVisible())
                return b;
        }
        return nullptr;
    }
    const QDialogButtonBox::StandardButton standard = answer == Answer::Cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok;
    for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
        if (QAbstractButton *b = box->button(standard))
            return b;
        for (QAbstractButton *b : box->buttons()) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(b);
            if (answer == Answer::Cancel ? role == QDialogButtonBox::RejectRole : role == QDialogButtonBox::AcceptRole)
                return b;
        }
    }
    const QStringList texts = answer == Answer::Cancel ? QStringList{"Cancel", "&Cancel"} : QStringList{"OK", "Ok", "&OK", "&Ok", "Save", "Apply"};
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (texts.contains(b->text()) && b->isVisible())
            return b;
    }
    return nullptr;
}

// Answers the first dialog (not a question box) that comes up, as the
// operator would, and notes how it ended.
// `scope` ends with the row, and every hook into the dialogs with it.
void answerNextDialog(Answer answer, Outcome *out, QObject *scope, const QList<QWidget *> &except)
{
    auto *poll = new QTimer(scope);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, out, scope, except]() {
        QDialog *dialog = menudialogs::shownDialog(except);
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        out->dialogClass = QLatin1String(dialog->metaObject()->className());
        QObject::connect(dialog, &QDialog::finished, scope, [out](int result) { out->result = result; });
        if (answer == Answer::Enter) {
            QTest::keyClick(dialog, Qt::Key_Return);
        } else if (answer == Answer::Field) {
            enterInField(dialog, out, scope, except);
            return;
        } else if (QAbstractButton *b = buttonFor(dialog, answer)) {
            b->click();
        } else {
            out->problem = QStringLiteral("no button for answer %1").arg(int(answer));
            dialog->reject();
        }
        if (dialog->isVisible()) {
            out->problem += QStringLiteral(" stayed open");
            dialog->reject();
        }
    });
    poll->start(20);
}

// What a dialog could have stored: every setting (but window geometry,
// which a dialog keeps however it ends, and two counters), the stream slots
// of each kind, the reservations and the user accounts.
QStringList storedState(const WindowRig &rig)
{
    QStringList state;
    QSettings *settings = AppSettings::instance();
    for (const QString &key : settings->allKeys()) {
        // The run-time history grows with every full save, which the IP
        // mapping buttons make however their dialog ends; a new customer
        // takes its id as its editor opens, so a cancelled one leaves a gap.
        if (!key.contains(QLatin1String("eometry")) && !key.startsWith(QLatin1String("Misc/lastRunTime"))
            && key != QLatin1String("Misc/lastCAnum"))
            state << key + QLatin1Char('=') + settings->value(key).toString();
    }
    StreamSlotRegistry *registry = rig.server()->slotKeeper().slotRegistry();
    for (int kind : {StreamSlotRegistry::Relay, StreamSlotRegistry::Serial, StreamSlotRegistry::PushIn,
                     StreamSlotRegistry::PushOut, StreamSlotRegistry::Near, StreamSlotRegistry::RawTcp})
        state << QStringLiteral("slots %1: %2").arg(kind).arg(registry->count(StreamSlotRegistry::Kind(kind)));
    PushedInReservations *store = rig.server()->reservations();
    for (int i = 0; i < store->getCount(); ++i)
        state << QStringLiteral("reservation ") + store->reservationAt(i).mountPt;
    UserAccountStore *users = rig.server()->stores().userAccounts();
    for (int i = 0; i < users->getUserCount(); ++i)
        state << QStringLiteral("user ") + users->getUserAt(i)->name;
    return state;
}

} // namespace

class TestDialogButtons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void endsOnItsButtons_data();
    void endsOnItsButtons();
    void cleanupTestCase();

private:
    WindowRig m_rig;
    QTcpSocket m_pusher;
};

void TestDialogButtons::initTestCase()
{
    QVERIFY(m_rig.open({}, false));
    m_rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));

    // One stream of each kind, none started, for the tables' menus.
    TheServer *server = m_rig.server();
    CasterConnectionDetails relay;
    relay.host = QStringLiteral("127.0.0.1");
    relay.port = 9;
    relay.mountPt = QStringLiteral("RELAYED1");
    relayBaseStation *relaySlot = RelayDialogSlot::makeSlot(server, relay, 0);
    QVERIFY(relaySlot);
    server->slotKeeper().addRelayStation(relaySlot);

    CasterSettings serial;
    serial.text1 = QStringLiteral("/dev/ttyVESKnone");
    serial.text2 = QStringLiteral("SERIAL1;Town;RTCM 3.2;1004(1);2;GPS;VESK;CHE;47.00;8.00;0;0;kNTRIP;none;B;N;0;none");
    auto *serialSlot = new serialBaseStation(serial);
    serialSlot->Init(m_rig.console(), false, server, nullptr, 9, windowrig::store().dir.filePath(QStringLiteral("data/")), 0, 0,
                     QStringLiteral("CA000000"));
    server->slotKeeper().addSerialStation(serialSlot);

    auto *raw = new RawTcpServer;
    raw->loadValues(m_rig.console(), false, server, server->counters().nextRawTcpSlotNumber(), 0,
                    QStringLiteral("CA000000"), {{QStringLiteral("name"), QStringLiteral("RAW1")},
                                                 {QStringLiteral("port"), windowrig::freePort()}});
    server->slotKeeper().addRawTcpServer(raw);

    QVariantMap out;
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::PushOut, 0))
        out.insert(QLatin1String(k.key), k.value);
    out.insert(QStringLiteral("sourceMountPt"), QStringLiteral("RELAYED1"));
    out.insert(QStringLiteral("targetMountPt"), QStringLiteral("OUT1"));
    out.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    out.insert(QStringLiteral("port"), 9);
    StreamSlot *outSlot = server->slotFactory()->createSlot(MountPtType::PushOut, 0, 0, out);
    QVERIFY(outSlot);
    QVERIFY(server->slotKeeper().addPushOutStream(outSlot));

    m_rig.find<QPushButton>(QStringLiteral("buttonAddNearest"))->click();

    PushInReservation reserved;
    reserved.mountPt = QStringLiteral("RESERVED1");
    reserved.password = QStringLiteral("Reserved-pw1");
    reserved.casterEntry = QStringLiteral("STR;RESERVED1;Town;RTCM 3.2;1004(1);2;GPS;VESK;CHE;47.00;8.00;0;0;kNTRIP;none;B;N;0;none");
    server->reservations()->addReservation(reserved);
    QVERIFY(server->reservations()->indexOfMountPt(QStringLiteral("RESERVED1")) >= 0);
    emit server->reservations()->listChanged(QString());

    UserAccountStore *users = server->stores().userAccounts();
    auto *user = new UserAccount;
    users->resetAccount(user, true);
    user->name = QStringLiteral("rover1");
    user->password = QStringLiteral("Rover-pw1");
    user->storedPassword = toBase64Text(user->password);
    users->addUserAccount(user);

    // An NTRIP server pushes a stream in with the master password.
    const quint16 port = windowrig::freePort();
    m_rig.app->listeners()[0].localIP = QStringLiteral("127.0.0.1");
    m_rig.app->listeners()[0].localPort = QString::number(port);
    m_rig.window->startStopCaster(0, false);
    QVERIFY(server->isCasterListening(0));
    if (!m_rig.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->isChecked())
        m_rig.find<QCheckBox>(QStringLiteral("ckbxAutoStartPushedIn"))->click();
    server->settings().setPushInPassword(QStringLiteral("Master-pw1"), true);
    server->reservations()->setMasterPassword(QStringLiteral("Master-pw1"));
    m_pusher.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(m_pusher.waitForConnected(5000));
    m_pusher.write("SOURCE Master-pw1 /PUSHED1\r\nSource-Agent: NTRIP test\r\n\r\n");
    QVERIFY(QTest::qWaitFor([server]() {
        return server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::PushIn) == 1;
    }, 10000));
    // It sends a base station's RTCM 3 until the caster has found out what
    // it sends and parses it, as the ZIDE dialogs need.
    StationFeed feed(1234, 47.0, 8.0);
    StreamSlot *pushed = server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::PushIn, 0);
    int second = 0;
    QVERIFY(QTest::qWaitFor([&]() {
        const auto *stream = dynamic_cast<ProcessStream *>(pushed->processStream());
        if (stream && !stream->isInAnalysis() && stream->isRtcm3() && stream->isParsing())
            return true;
        m_pusher.write(feed.second(second++));
        return false;
    }, 15000));

    for (const char *name : {"relayStreamTableWidget", "serialStreamTableWidget", "tppipTableWidget",
                             "pushedOutStreamTableWidget", "pushedInStreamTableWidget", "nearestTableWidget"}) {
        auto *table = m_rig.find<StreamTable>(QLatin1String(name));
        QVERIFY2(table, name);
        QVERIFY2(QTest::qWaitFor([table]() {
            table->updateTable();
            return table->columnCount() == 1 && table->item(0, 0) && !table->item(0, 0)->text().isEmpty();
        }, 5000), name);
    }
}

void TestDialogButtons::cleanupTestCase()
{
    m_rig.window->hide();
}

void TestDialogButtons::endsOnItsButtons_data()
{
    QTest::addColumn<QString>("path"); // see menudialogs::open; " | " joins a window and an entry in it
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("okAdds"); // the kind of stream slot OK makes, or -1
    // Its only answer is Close: Enter may close it (it keeps what is set as
    // it is set); every other dialog Enter may only accept.
    QTest::addColumn<bool>("closeOnly");
    // The answers each dialog offers. Dialogs that keep what is set as it
    // is set have Close only; an entry dialog whose OK waits for a valid
    // entry is answered with Cancel here (its own tests fill it in).
    const struct {
        const char *path;
        const char *dialogClass;
        const char *answers;
        int okAdds = -1;
    } dialogs[] = {
        {"Edit > Preferences...", "PreferenceDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > General Setup Values...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > Show Blocked IP entries...", "ipBanUsersDialog", "Close"},
        {"SetUp > IP Ban/Block Settings > Block an IP...", "IpEntryDialog", "Cancel"},
        {"SetUp > IP Ban/Block Settings > Block a MountPt...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > IP Ban/Block Settings > Block a User Email...", "IPbanSettingsDialog", "OK Cancel"},
        {"SetUp > Map Display Settings...", "MapSetupDialog", "Close"},
        {"Misc > Data File Settings...", "LogSettingsDialog", "OK Cancel"},
        // Its two buttons each start something (a file chooser, a deletion):
        // Enter presses neither.
        {"Misc > Data File Management...", "LogFilesDialog", ""},
        {"Misc > Auto Report Settings...", "emailSysReportsDialog", "Close"},
        {"Misc > eMail Settings...", "emailSetUpDialog", "Cancel"},
        {"Misc > Back-Up > Back-Up Settings...", "BackupSettings", "OK Cancel"},
        {"Misc > Caster Table Filtering...", "CasterFilteringDialog", "OK Cancel"},
        {"Misc > DSRC Encodings...", "OutputConnectionDialog", "OK Cancel", StreamSlotRegistry::PushOut},
        // Each caster panel's IP map button; Enter was once dead here.
        {"button:btCasterIPmaps1", "IPmappingDialog", "OK Cancel Enter"},
        {"button:btCasterIPmaps4", "IPmappingDialog", "OK Cancel Enter"},
        // New streams: the wizards end on their first page.
        {"SetUp > Add a Serial Stream", "SerialConfigWizard", "Cancel"},
        {"SetUp > Add a Relayed Stream", "RelayedConfigWizard", "Cancel"},
        {"SetUp > Add a PUSH-In Stream", "ReservationSettingsDialog", "Cancel"},
        {"SetUp > Add a PUSH-Out Stream", "OutputConnectionDialog", "Cancel"},
        {"SetUp > Add a Raw TCP/IP Stream", "RawTcpSettingsDialog", "Cancel"},
        // The stream tables' menus with no stream selected.
        {"context:relayStreamTableWidget > Add new Relay stream...", "RelayedConfigWizard", "Cancel"},
        {"context:serialStreamTableWidget > Add new Serial stream...", "SerialConfigWizard", "Cancel"},
        {"context:tppipTableWidget > Add a new RAW TCP/IP stream...", "RawTcpSettingsDialog", "Cancel"},
        {"context:pushedOutStreamTableWidget > Add new Push-Out stream...", "OutputConnectionDialog", "Cancel"},
        // ... and with a stream selected.
        {"context:relayStreamTableWidget:0 > Edit", "RelayTableDialog", "OK Cancel"},
        {"context:serialStreamTableWidget:0 > Edit Caster Entry", "CasterEntryDialog", "OK Cancel"},
        // Apply with no port to pick (none on a test machine) ends it as
        // Cancel does; its own tests pick one.
        {"context:serialStreamTableWidget:0 > Serial port configuration", "SerialSettingsDialog", "Cancel"},
        {"context:serialStreamTableWidget:0 > Serial commands...", "SerialCommandsDialog", "OK Cancel"},
        {"context:tppipTableWidget:0 > Edit", "CasterEntryDialog", "OK Cancel"},
        {"context:pushedOutStreamTableWidget:0 > Edit", "OutputConnectionDialog", "OK Cancel"},
        {"context:nearestTableWidget:0 > Edit", "NearSettingsDialog", "OK Cancel"},
        {"context:pushedInStreamTableWidget:0 > Create Reservation", "ReservationSettingsDialog", "Cancel"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > View Settings", "ZideMainDialog", "Close"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > Filter...", "ZideFilterDialog", "OK Cancel"},
        // Save at once: no conflict is there to confirm.
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > Add...", "ZideAddStreamDialog", "OK Cancel"},
        {"context:pushedInStreamTableWidget:0 > P. F. A. T. > Translate...", "ZideTransMainDialog", "OK"},
        // The reservation list's menu.
        {"button:btPushedCastersSettings", "EditPUSHinSettings", "OK Cancel"},
        {"context:lstWidget_Reservations:0 > Add...", "ReservationSettingsDialog", "Cancel"},
        {"context:lstWidget_Reservations:0 > Edit...", "ReservationSettingsDialog", "OK Cancel"},
        {"context:lstWidget_Reservations:0 > Edit... | button:ReservationSettingsDialog/Configure", "CasterEntryDialog",
         "OK Cancel"},
        {"context:lstWidget_Reservations:0 > Edit... | button:ReservationSettingsDialog/Contact...", "UserDataDialog",
         "OK Cancel"},
        {"context:lstWidget_Reservations:0 > Edit... | button:ReservationSettingsDialog/Add Note", "UserDataDialog",
         "OK Cancel"},
        // Users: the list of those connected, and the accounts window with
        // the account editor from its menu (a new account's OK waits for
        // its entries).
        {"SetUp > Display Current Users...", "UsersListDialog", "Close"},
        {"SetUp > Add a User...", "EditOneUser_Account", "Cancel"},
        {"SetUp > Manage User Accounts... | context:UsersEditDialog/tableWidget:0 > Edit", "EditOneUser_Account",
         "OK Cancel"},
        {"SetUp > Manage User Accounts... | context:UsersEditDialog/tableWidget:0 > Add", "EditOneUser_Account",
         "Cancel"},
        {"SetUp > Manage User Accounts...", "UsersEditDialog", "Close"},
        {"SetUp > Add a Customer...", "EditOneCustomer_Account", "Cancel"},
        {"SetUp > Manage Customer Accounts...", "CustomerListDialog", "OK"},
    };
    const QHash<QString, Answer> byName = {
        {"OK", Answer::Ok}, {"Cancel", Answer::Cancel}, {"Enter", Answer::Enter}, {"Close", Answer::Close},
        {"Field", Answer::Field}};
    for (const auto &d : dialogs) {
        // Every dialog: Enter in its first text field, or where its focus
        // stands, as well, first (the relay's Edit is not offered again right
        // after its Cancel row).
        QStringList answers = QString::fromLatin1(d.answers).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        answers.prepend(QStringLiteral("Field"));
        for (const QString &a : qAsConst(answers))
            QTest::addRow("%s: %s", d.path, qPrintable(a))
                << QString::fromLatin1(d.path) << QString::fromLatin1(d.dialogClass) << int(byName.value(a)) << d.okAdds
                << (qstrcmp(d.answers, "Close") == 0);
    }
}

void TestDialogButtons::endsOnItsButtons()
{
    QFETCH(QString, path);
    QFETCH(QString, dialogClass);
    QFETCH(int, answer);
    QFETCH(int, okAdds);
    QFETCH(bool, closeOnly);
    Answer given = Answer(answer);

    // A window opened on the way to the dialog is not the one answered.
    QStringList steps = path.split(QStringLiteral(" | "));
    const QString last = steps.takeLast();
    for (const QString &step : steps)
        QVERIFY2(menudialogs::open(m_rig, step), qPrintable(step));
    const QPointer<QDialog> onTheWay = steps.isEmpty() ? nullptr : menudialogs::shownDialog();
    const QList<QWidget *> opened = onTheWay ? QList<QWidget *>{onTheWay.data()} : QList<QWidget *>();
    // It closes as the operator leaves it, whatever the row found.
    const auto leave = qScopeGuard([&onTheWay]() {
        if (onTheWay && onTheWay->isVisible())
            onTheWay->reject();
    });

    Outcome out;
    QObject scope;
    answerNextDialog(given, &out, &scope, opened);
    // A question that follows the answer (a note, a restart) is declined,
    // so no row can hang on a box nobody answers.
    auto *questions = new QTimer(&scope);
    connect(questions, &QTimer::timeout, &scope, [&out]() {
        if (out.result < 0)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    questions->start(50);
    const QStringList before = storedState(m_rig);
    QVERIFY2(menudialogs::open(m_rig, last), qPrintable(last));
    QVERIFY2(QTest::qWaitFor([&] { return out.result >= 0; }, 15000), qPrintable(out.dialogClass + out.problem));
    QCOMPARE(out.dialogClass, dialogClass);
    QVERIFY2(out.problem.isEmpty(), qPrintable(out.problem));
    if (out.closedByEnter) {
        QVERIFY2(closeOnly, "Enter rejected the dialog");
        given = Answer::Close;
    }
    // Enter that pressed nothing leaves the dialog to Cancel.
    const bool cancelled = given == Answer::Cancel || (given == Answer::Field && out.stayedOpen);
    if (cancelled) {
        QCOMPARE(out.result, int(QDialog::Rejected));
        const QStringList after = storedState(m_rig);
        QStringList changed;
        for (const QString &line : after)
            if (!before.contains(line))
                changed << line;
        QVERIFY2(after == before, qPrintable(QStringLiteral("stored on Cancel: ") + changed.join(QStringLiteral("; "))));
    } else if (given != Answer::Close) {
        QCOMPARE(out.result, int(QDialog::Accepted));
    }
    // OK makes the slot it is meant to make; otherwise an accepted dialog
    // keeps the streams as they are, none added, none lost.
    if (!cancelled) {
        const QStringList after = storedState(m_rig).filter(QRegularExpression(QStringLiteral("^slots ")));
        QStringList expected = before.filter(QRegularExpression(QStringLiteral("^slots ")));
        const bool accepted = given == Answer::Ok || given == Answer::Field;
        for (QString &line : expected) {
            const QStringList parts = line.mid(6).split(QStringLiteral(": "));
            if (accepted && parts.first().toInt() == okAdds)
                line = QStringLiteral("slots %1: %2").arg(okAdds).arg(parts.last().toInt() + 1);
        }
        QCOMPARE(after, expected);
    }
    // Nothing modal is left behind but the window opened on the way.
    QVERIFY(QTest::qWaitFor([&onTheWay] {
        QWidget *modal = QApplication::activeModalWidget();
        return !modal || modal == onTheWay;
    }, 5000));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestDialogButtons)
#include "tst_dialogbuttons.moc"
