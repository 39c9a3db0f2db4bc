// The PUSH-Out dialog on a caster core in the test process: the Rev2/TLS
// coupling, the port default, the completeness rule of the plain variant,
// the DSRC proposals, the RSU list rules, and OK for a new slot (listed,
// saved, connecting) and an edited one (reconnecting to its new host).
#include "support/dialogsupport.h"
#include "support/relayrig.h"

#include "caster/sources/pushedoutbounddata.h"
#include "common/testkit.h"
#include "foundation/settingssync.h"
#include "ui/outputconnectiondialog.h"
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace relaytest;

namespace {
// Answers the next RSU entry question with the text (or cancels it).
void enterRsu(const QString &text, bool accept = true)
{
    // The lambda runs after this function has returned, when the dialog opens, so it captures the
    // text and the flag by value. Callers arm it before the click that opens the question, once
    // per question.
    whenOpen<UserDataDialog>([text, accept](UserDataDialog *d) {
        d->lineEdit()->setText(text);
        accept ? d->accept() : d->reject();
    });
}

// Reads the texts in row order, so a comparison with a string list checks order and duplicates as
// well as content.
QStringList items(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Asks the slot registry afresh on each call, so a list taken before an OK does not show what that
// OK made. The static cast has no run-time check: it relies on the registry's PushOut kind holding
// PushedOutBoundData objects and nothing else.
QList<PushedOutBoundData *> pushOuts(Rig &rig)
{
    QList<PushedOutBoundData *> out;
    for (StreamSlot *s : rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::PushOut))
        out << static_cast<PushedOutBoundData *>(s->slotObject());
    return out;
}
} // namespace

// Each test function makes its own Rig, so slots and console lines do not carry over between
// tests. The program settings are shared by all of them, which is why init() clears the push-out
// records. The dialogs are driven through their child widgets, found by object name, and through
// accept() and reject().
class TestOutputConnectionDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    void init()
    {
        // The tests read records by fixed index, such as Pushed-Out/0/port. A record left by the
        // test before would be found there and could let a check pass that should fail.
        AppSettings::instance()->remove(QStringLiteral("Pushed-Out"));
        syncSettingsChecked(AppSettings::instance());
    }
    void rev2TlsCoupling();
    void incompletePlainDialogCreatesNothing();
    void dsrcProposals();
    void rsuEntries_data();
    void rsuEntries();
    void rsuLimitKeepsEdit();
    void okOnNewSlot();
    void okOnEditedSlotReconnects();
    void dsrcBackIntoThisCaster();
    void servedNameBackIntoThisCaster_data();
    void servedNameBackIntoThisCaster();

private:
    // The directories are removed when these members are destroyed, so as members of the test
    // object they last through all its tests.
    QTemporaryDir m_home, m_data;
};

// Ticking TLS ticks Rev2 with it, and unticking Rev2 takes TLS away again, so TLS without Rev2 is
// not reachable by these clicks. The user field follows Rev2. click() is used because it acts as
// the operator's click does, signals included.
void TestOutputConnectionDialog::rev2TlsCoupling()
{
    Rig rig;
    // The second argument is the slot to edit, null for a new one. The third picks the DSRC
    // variant, as the window titles checked in these tests show.
    OutputConnectionDialog d(nullptr, nullptr, false);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    d.show();
    auto *rev2 = child<QCheckBox>(&d, "rev2CheckBox");
    auto *ssl = child<QCheckBox>(&d, "sslCheckBox");
    QLineEdit *user = edit(&d, "userEdit");
    QVERIFY(!user->isEnabled());
    ssl->click();
    QVERIFY(rev2->isChecked() && user->isEnabled());
    rev2->click();
    QVERIFY(!rev2->isChecked() && !ssl->isChecked() && !user->isEnabled());
    // With this echo mode the password is readable while it is being typed and masked otherwise.
    QCOMPARE(edit(&d, "passwordEdit")->echoMode(), QLineEdit::PasswordEchoOnEdit);
    QCOMPARE(d.windowTitle(), QStringLiteral("Add Pushed-out Slot"));
}

void TestOutputConnectionDialog::incompletePlainDialogCreatesNothing()
{
    Rig rig;
    // The relay has to exist before setUpSlot(), which preselects its stream and proposes the
    // stream's name as the mount point. The relay itself is not started here.
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});
    OutputConnectionDialog d(nullptr, nullptr, false);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    QVERIFY(d.selectedStreamText().startsWith(QStringLiteral("SRC")));
    QCOMPARE(edit(&d, "mountPtEdit")->text(), QStringLiteral("SRC"));
    edit(&d, "hostEdit")->clear();
    // OK with no remote host: the operator is told which field is empty,
    // and the dialog stays open for it with nothing made.
    QString title, text;
    // Armed before accept(), which opens the box and goes on after it is answered. Title and text
    // are filled in through the pointers at that moment, so both strings must still exist then.
    answerBox(QMessageBox::Ok, &title, &text);
    // Shown first, or the later check that the dialog is still visible after the failed OK would
    // mean nothing.
    d.show();
    d.accept();
    QCOMPARE(title, QStringLiteral("PUSH-Out Stream Incomplete"));
    // The port was left alone too but must not be named as missing: OK fills in its default before
    // it judges what is empty.
    QVERIFY2(text.contains(QLatin1String("Remote Host")) && !text.contains(QLatin1String("Remote Port"))
                 && text.contains(QLatin1String("Nothing was added")),
             qPrintable(text));
    QVERIFY(d.isVisible());
    d.reject();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(pushOuts(rig).isEmpty());
    // The port got its default all the same: 2101, and 2102 with TLS.
    QCOMPARE(edit(&d, "portEdit")->text(), QStringLiteral("2101"));
    // A fresh dialog is needed, as the first one's port field already holds 2101.
    OutputConnectionDialog t(nullptr, nullptr, false);
    t.setUpSlot(rig.server.data(), &rig.console, false);
    child<QCheckBox>(&t, "sslCheckBox")->setChecked(true);
    answerBox(QMessageBox::Ok);
    t.accept();
    QCOMPARE(edit(&t, "portEdit")->text(), QStringLiteral("2102"));
    QVERIFY(pushOuts(rig).isEmpty());
}

void TestOutputConnectionDialog::dsrcProposals()
{
    Rig rig;
    rig.server->settings().setPushInPassword(QStringLiteral("masterpw"), false);
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    rig.server->listeners().listenerEntry(0).localPort = QStringLiteral("2199");
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});
    OutputConnectionDialog d(nullptr, nullptr, true);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    QCOMPARE(d.windowTitle(), QStringLiteral("Add DSRC Stream Pushed-out Service"));
    // The proposed name is the source stream's name with "-dsrc" added, so SRC gives SRC-dsrc and
    // does not collide with the stream it is made from.
    QCOMPARE(edit(&d, "mountPtEdit")->text(), QStringLiteral("SRC-dsrc"));
    QCOMPARE(edit(&d, "hostEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(edit(&d, "portEdit")->text(), QStringLiteral("2199"));
    QCOMPARE(edit(&d, "passwordEdit")->text(), QStringLiteral("masterpw"));
    QVERIFY(!child<QCheckBox>(&d, "rev2CheckBox")->isChecked());
    QVERIFY(child<QGroupBox>(&d, "rsuGroup")->isChecked());
}

void TestOutputConnectionDialog::rsuEntries_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("listed");
    QTest::newRow("padded") << "10.1.22.3:5000" << "010.001.022.003:5000";
    QTest::newRow("no colon") << "10.1.22.3" << "";
    QTest::newRow("host name") << "rsu.example:5000" << "";
    // Port 0 and port 70000 lie on either side of the valid range of 1 to 65535.
    QTest::newRow("port 0") << "10.1.2.3:0" << "";
    QTest::newRow("port 70000") << "10.1.2.3:70000" << "";
}

void TestOutputConnectionDialog::rsuEntries()
{
    QFETCH(QString, typed);
    QFETCH(QString, listed);
    Rig rig;
    OutputConnectionDialog d(nullptr, nullptr, true);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    auto *list = child<QListWidget>(&d, "rsuList");
    enterRsu(typed);
    d.onAddClicked();
    if (listed.isEmpty()) {
        QCOMPARE(list->count(), 0);
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("Incorrect host IP and/or port for remote UDP")), 1);
        return;
    }
    // The same target a second time, with the answer armed again for the second question.
    // Duplicates are kept: the list and rsuTargets() both give two equal entries.
    enterRsu(typed);
    d.onAddClicked();
    QCOMPARE(items(list), QStringList({listed, listed}));
    QCOMPARE(d.rsuTargets(), QStringList({listed, listed}));
}

void TestOutputConnectionDialog::rsuLimitKeepsEdit()
{
    Rig rig;
    OutputConnectionDialog d(nullptr, nullptr, true);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    auto *list = child<QListWidget>(&d, "rsuList");
    for (int i = 0; i < OutputConnectionDialog::kMaxRsuTargets; ++i)
        list->addItem(QStringLiteral("010.000.000.%1:5000").arg(i, 3, 10, QLatin1Char('0')));
    d.onAddClicked(); // no question is asked
    // The plain number fixes the limit, so changing kMaxRsuTargets makes this test fail and has to
    // be done on purpose.
    QCOMPARE(list->count(), 32);
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("Limit Reached")), 1);
    // An edit replaces the text of the current row and adds none, so it must still work on a full
    // list. The new text is padded like an added one.
    list->setCurrentRow(3);
    enterRsu(QStringLiteral("192.168.1.9:6000"));
    d.onEditClicked();
    QCOMPARE(list->item(3)->text(), QStringLiteral("192.168.001.009:6000"));
    QCOMPARE(list->count(), 32);
}

void TestOutputConnectionDialog::okOnNewSlot()
{
    // Declared before the rig, so it is destroyed after it and outlives the slots that connect to
    // it. It keeps the connection open after its reply, so the new slot is not dropped at once.
    RemoteCaster remote("ICY 200 OK\r\n\r\n");
    remote.setCloseAfterReply(false);
    Rig rig;
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});
    OutputConnectionDialog d(nullptr, nullptr, true);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d, "portEdit")->setText(QString::number(remote.port()));
    edit(&d, "mountPtEdit")->setText(QStringLiteral("OUT1"));
    child<QListWidget>(&d, "rsuList")->addItem(QStringLiteral("127.0.0.1:5000"));
    child<QCheckBox>(&d, "padCheckBox")->setChecked(false);
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QList<PushedOutBoundData *> outs = pushOuts(rig);
    QCOMPARE(outs.size(), 1);
    QCOMPARE(outs.first()->getTargetName(), QStringLiteral("OUT1"));
    QVERIFY(outs.first()->isDsrcType());
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/targetMountPt")).toString(), QStringLiteral("OUT1"));
    // The pick shows the stream with its direction arrow; the name alone is saved.
    QVERIFY(d.selectedStreamText().startsWith(QStringLiteral("SRC ")));
    QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/sourceMountPt")).toString(), QStringLiteral("SRC"));
    QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/udpList")).toString(), QStringLiteral("127.000.000.001:5000"));
    QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/padRTCM2Msgs")).toBool(), false);
    QCOMPARE(s->value(QStringLiteral("Pushed-Out/0/isDSRCtype")).toBool(), true);

    // A second one made here is numbered on from the first, in the label the
    // tables and the console show as well as in its own record.
    OutputConnectionDialog d2(nullptr, nullptr, false);
    d2.setUpSlot(rig.server.data(), &rig.console, false);
    edit(&d2, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d2, "portEdit")->setText(QString::number(remote.port()));
    edit(&d2, "mountPtEdit")->setText(QStringLiteral("OUT2"));
    d2.accept();
    const QList<PushedOutBoundData *> two = pushOuts(rig);
    QCOMPARE(two.size(), 2);
    QVERIFY2(two.at(0)->getTargetMountPt().slotLabel() != two.at(1)->getTargetMountPt().slotLabel(),
             qPrintable(two.at(1)->getTargetMountPt().slotLabel()));
    // A slot holds its index in two places, the target mount point and its own mount point record.
    // Both have to carry the new number, or labels and records would name different slots.
    for (PushedOutBoundData *out : two)
        QCOMPARE(out->getTargetMountPt().slotIndex(), out->slotMountPt()->slotIndex());
}

void TestOutputConnectionDialog::okOnEditedSlotReconnects()
{
    RemoteCaster first("ICY 200 OK\r\n\r\n"), second("ICY 200 OK\r\n\r\n");
    first.setCloseAfterReply(false);
    second.setCloseAfterReply(false);
    Rig rig;
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});
    OutputConnectionDialog d(nullptr, nullptr, false);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d, "portEdit")->setText(QString::number(first.port()));
    d.accept();
    QCOMPARE(pushOuts(rig).size(), 1);
    PushedOutBoundData *slot = pushOuts(rig).first();
    // A plain push-out made without RSU targets must not have its UDP side running.
    QVERIFY(!slot->isUdpActive());

    // Given the slot, the dialog edits that object in place. The pointer taken before stays valid,
    // the number of push-outs stays 1, and the new port must show both in the settings record and
    // in the slot's target.
    OutputConnectionDialog e(nullptr, slot, false);
    e.setUpSlot(rig.server.data(), &rig.console, false);
    QCOMPARE(edit(&e, "portEdit")->text(), QString::number(first.port()));
    QVERIFY(e.selectedStreamText().startsWith(QStringLiteral("SRC")));
    edit(&e, "portEdit")->setText(QString::number(second.port()));
    e.accept();
    QCOMPARE(e.result(), int(QDialog::Accepted));
    QCOMPARE(pushOuts(rig).size(), 1);
    QCOMPARE(AppSettings::instance()->value(QStringLiteral("Pushed-Out/0/port")).toInt(), int(second.port()));
    QCOMPARE(int(slot->getTargetMountPt().port()), int(second.port()));
}

void TestOutputConnectionDialog::dsrcBackIntoThisCaster()
{
    Rig rig;
    rig.server->settings().setPushInPassword(QStringLiteral("masterpw"), false);
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("127.0.0.1");
    // Port 0 lets the system pick a free port. The listener is started before the dialog is set
    // up, so that the proposal can carry the port really bound, which is compared with
    // listeningPort(0) further down.
    rig.server->listeners().listenerEntry(0).localPort = QStringLiteral("0");
    QVERIFY(rig.server->listeners().ServerStartUp(0));
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});

    // Enter in a proposed field starts nothing: OK takes a click.
    OutputConnectionDialog d(nullptr, nullptr, true);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    d.show();
    // Focus and key events need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(edit(&d, "hostEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(edit(&d, "mountPtEdit")->text(), QStringLiteral("SRC-dsrc"));
    edit(&d, "mountPtEdit")->setFocus();
    // Return and the keypad's Enter are different keys in Qt, and a QDialog presses its default
    // button on either. Both are tried, and neither may act as OK here.
    QTest::keyClick(edit(&d, "mountPtEdit"), Qt::Key_Return);
    QTest::keyClick(edit(&d, "hostEdit"), Qt::Key_Enter);
    QVERIFY(d.isVisible());
    QVERIFY(pushOuts(rig).isEmpty());
    // The proposal is this caster, and a DSRC stream may go there (the
    // caster gives it a name nobody owns): made and started, not held back.
    // A plain PUSH-Out to the same target is refused, nothing made.
    OutputConnectionDialog plain(nullptr, nullptr, false);
    plain.setUpSlot(rig.server.data(), &rig.console, false);
    // Host and port are copied from the DSRC proposal, so both dialogs aim at the same target and
    // differ in their kind. The plain one is tried first, while there is no push-out yet, so the
    // empty list proves that its refusal made nothing.
    edit(&plain, "hostEdit")->setText(edit(&d, "hostEdit")->text());
    edit(&plain, "portEdit")->setText(edit(&d, "portEdit")->text());
    plain.show();
    QString title, text;
    answerBox(QMessageBox::Ok, &title, &text);
    plain.accept();
    QCOMPARE(title, QStringLiteral("PUSH-Out Stream Refused"));
    QVERIFY2(text.contains(QLatin1String("Nothing was added")), qPrintable(text));
    QVERIFY(pushOuts(rig).isEmpty());
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(pushOuts(rig).size(), 1);
    PushedOutBoundData *dsrc = pushOuts(rig).first();
    QVERIFY(dsrc->isDsrcType());
    QCOMPARE(dsrc->getTargetName(), QStringLiteral("SRC-dsrc"));
    QCOMPARE(int(dsrc->getTargetMountPt().port()), int(rig.server->listeners().listeningPort(0)));
    QVERIFY(!dsrc->isHeldBack());
    QCOMPARE(consoleCount(&rig.console, QStringLiteral("was <b>not started</b>")), 0);
}

// A PUSH-Out into this caster is refused however the host is written, under
// a name it serves (here a relay's) or a free one: made in the dialog,
// edited there, or read from the settings and started.
void TestOutputConnectionDialog::servedNameBackIntoThisCaster_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("how");
    // The first IPv4 address of this machine that is not loopback. It stays empty on a machine
    // without one, and the loop below then skips it.
    QString own;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            own = a.toString();
            break;
        }
    }
    const QStringList hosts {QStringLiteral("localhost"), QStringLiteral("127.0.0.2"), QStringLiteral("LocalHost."),
                             QStringLiteral("0.0.0.0"), QStringLiteral("::1"), QHostInfo::localHostName(), own};
    for (const QString &host : hosts) {
        if (host.isEmpty())
            continue;
        // Each host is tried in all three ways, so seven non-empty hosts give 21 rows, with names
        // such as "::1, edited".
        for (const char *how : {"new", "edited", "started"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(host, QLatin1String(how)))) << host << QString::fromLatin1(how);
    }
}

void TestOutputConnectionDialog::servedNameBackIntoThisCaster()
{
    QFETCH(QString, host);
    QFETCH(QString, how);
    // Stands for a caster that is not this one: the edited slot first points to it, and the last
    // step of the test sends the refused dialog there.
    RemoteCaster remote("ICY 200 OK\r\n\r\n");
    remote.setCloseAfterReply(false);
    Rig rig;
    // Bound to every address, so that each spelling of this machine reaches
    // it (a listener bound to 127.0.0.1 is not reached at 127.0.0.2).
    rig.server->listeners().listenerEntry(0).localIP = QStringLiteral("0.0.0.0");
    rig.server->listeners().listenerEntry(0).localPort = QStringLiteral("0");
    QVERIFY(rig.server->listeners().ServerStartUp(0));
    const QString port = QString::number(rig.server->listeners().listeningPort(0));
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/MP"), {{QStringLiteral("vanityName"), QStringLiteral("SRC")}});

    if (how == QLatin1String("started")) {
        // As the settings file gives it: made by the slot factory and started.
        QVariantMap values;
        // Every key gets its default first and the few that matter are then overwritten, so the
        // factory receives a complete record, as from a settings file.
        for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::PushOut, 0))
            values.insert(QLatin1String(k.key), k.value);
        values.insert(QStringLiteral("sourceMountPt"), QStringLiteral("SRC"));
        values.insert(QStringLiteral("targetMountPt"), QStringLiteral("SRC"));
        values.insert(QStringLiteral("host"), host);
        values.insert(QStringLiteral("port"), port.toUInt());
        StreamSlot *made = rig.server->slotFactory()->createSlot(MountPtType::PushOut, 0, 0, values);
        // The result is null both when the factory made nothing and when it made another kind of
        // slot, so the one check after it covers both.
        auto *slot = made ? qobject_cast<PushedOutBoundData *>(made->slotObject()) : nullptr;
        QVERIFY(slot);
        rig.server->slotKeeper().addPushOutStream(slot);
        slot->establishConnection(false, 9, false, 1);
        // Held back means at rest: the slot is idle and no retry timer runs, so it does not try
        // again by itself. The console says so once.
        QVERIFY(slot->isHeldBack());
        QCOMPARE(slot->connectionState(), int(StreamSlot::Idle));
        QVERIFY(!slot->isRetryTimerActive());
        QCOMPARE(consoleCount(&rig.console, QStringLiteral("was <b>not started</b>")), 1);
        return;
    }
    PushedOutBoundData *existing = nullptr;
    // The slot to edit is first made through the dialog with a permitted target, the remote
    // caster, so there is a good state that the refusal must leave alone.
    if (how == QLatin1String("edited")) {
        OutputConnectionDialog d(nullptr, nullptr, false);
        d.setUpSlot(rig.server.data(), &rig.console, false);
        edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
        edit(&d, "portEdit")->setText(QString::number(remote.port()));
        edit(&d, "mountPtEdit")->setText(QStringLiteral("OUT1"));
        d.accept();
        QCOMPARE(pushOuts(rig).size(), 1);
        existing = pushOuts(rig).first();
    }
    OutputConnectionDialog d(nullptr, existing, false);
    d.setUpSlot(rig.server.data(), &rig.console, false);
    QCOMPARE(d.windowTitle(), existing ? QStringLiteral("Edit Pushed-out Slot") : QStringLiteral("Add Pushed-out Slot"));
    // The edited slot takes SRC, a name this caster serves, and the new one a free name. Both are
    // refused, so it is the target that counts and not whether the name is taken.
    const QString name = existing ? QStringLiteral("SRC") : QStringLiteral("FREE1");
    edit(&d, "hostEdit")->setText(host);
    edit(&d, "portEdit")->setText(port);
    edit(&d, "mountPtEdit")->setText(name);
    d.show();
    QString title, text;
    answerBox(QMessageBox::Ok, &title, &text);
    d.accept();
    QCOMPARE(title, QStringLiteral("PUSH-Out Stream Refused"));
    QVERIFY2(text.contains(name) && text.contains(existing ? QLatin1String("Nothing was changed") : QLatin1String("Nothing was added")),
             qPrintable(text));
    QVERIFY(d.isVisible());
    QCOMPARE(pushOuts(rig).size(), existing ? 1 : 0);
    // A refused edit must not be half applied: the slot keeps its old name and its old port
    // although the dialog's fields hold new ones.
    if (existing) {
        QCOMPARE(existing->getTargetName(), QStringLiteral("OUT1"));
        QCOMPARE(int(existing->getTargetMountPt().port()), int(remote.port()));
    }
    // Another port of the same host is not this caster.
    edit(&d, "portEdit")->setText(QString::number(remote.port()));
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

#include "common/testmain.h"
// Widgets need a full GUI application object, so this test does not use the guiless main of the
// tests that have no windows.
VESK_TEST_MAIN(TestOutputConnectionDialog)
#include "tst_outputconnectiondialog.moc"
