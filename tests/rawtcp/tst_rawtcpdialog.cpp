// The dialog that creates a raw TCP slot, offscreen against a real server:
// the proposed port, the name and port checks and what they do to Save, and
// Save itself (a slot that listens is listed and saved; a port that cannot
// be opened keeps the dialog open and creates nothing).
#include "common/testkit.h"
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/sources/rawtcpserver.h"
#include "caster/server/serverstores.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "ui/rawtcpsettingsdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

using namespace inbound;

namespace {

// Each test builds its own Rig, a server with a console, and binds a RawTcpSettingsDialog to that
// server with initNewSlot. Slots and reservations that the checks must find are added before that
// call. The tests then fill the dialog's own widgets and read back its messages and Save button
// or, after accept(), the slot registry and the settings. Tests that call accept() first install
// the Errors box, which collects the reported texts. The settings belong to the whole process, not
// to a Rig, so they outlive a single test.
RawTcpServer *addSlot(Rig &rig, const QString &name, int port)
{
    auto *slot = new RawTcpServer;
    // Only the name and the port are given. Nothing here starts the slot, so the port is one it is
    // set to, not one it holds; a test that needs a listening slot calls startServer itself.
    slot->loadValues(&rig.console, false, rig.server.data(), 0, 5, QString(),
                     {{QStringLiteral("name"), name}, {QStringLiteral("port"), port}});
    rig.server->slotKeeper().addRawTcpServer(slot);
    return slot;
}

// Collects what the dialog reports, one string for each error with title and text joined by a bar,
// as in "Error!|Mount point name cannot be empty.".
struct Errors
{
    QStringList texts;
    RawTcpSettingsDialog::ErrorBox box()
    {
        // The function keeps a pointer to this object, so an Errors must outlive the dialog that
        // uses its box. The tests declare it before the dialog, which is therefore destroyed
        // first.
        return [this](QWidget *, const QString &title, const QString &text) { texts << title + QLatin1Char('|') + text; };
    }
};

void typePort(RawTcpSettingsDialog &d, int port)
{
    d.portEdit()->setText(QString::number(port));
    // QLineEdit does not emit editingFinished when its text is set from code, so the handler that
    // checks the port is called by hand.
    d.onPortFinishedEditing();
}

// Below the kernel's range for outgoing connections (see freePort()).
quint16 freeIpv4Port()
{
    return freePort();
}

} // namespace

class TestRawTcpDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void proposedPort_data();
    void proposedPort();
    void nameChecks();
    void portChecks();
    void saveWithoutNameStaysOpen();
    void saveCreatesListeningSlotAndStoresIt();
    void unusablePortKeepsDialogOpenAndCreatesNothing();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestRawTcpDialog::initTestCase()
{
    setUpProgram(m_home, m_data);
}

void TestRawTcpDialog::proposedPort_data()
{
    QTest::addColumn<QList<int>>("slotPorts");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("no slot") << QList<int>() << QStringLiteral("3000");
    // The higher port is added first, so the result cannot rest on the slots being listed in port
    // order.
    QTest::newRow("3000 and 3001") << QList<int>({3001, 3000}) << QStringLiteral("3002");
    // The proposal is the first unused port from 3000 upwards, not the highest used port plus one:
    // with 3001 alone taken it stays at 3000.
    QTest::newRow("3001 alone") << QList<int>({3001}) << QStringLiteral("3000");
}

void TestRawTcpDialog::proposedPort()
{
    QFETCH(QList<int>, slotPorts);
    QFETCH(QString, proposed);
    Rig rig;
    for (int port : slotPorts)
        addSlot(rig, QStringLiteral("R%1").arg(port), port);
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.initNewSlot(rig.server.data(), &rig.console, false);
    QCOMPARE(d.portEdit()->text(), proposed);
    QVERIFY(!d.pfatButton()->isEnabled());
}

void TestRawTcpDialog::nameChecks()
{
    Rig rig;
    addSlot(rig, QStringLiteral("USED"), 3000);
    rig.server->stores().openReservations();
    PushInReservation r;
    r.mountPt = QStringLiteral("RESERVED");
    r.password = QStringLiteral("pw");
    rig.server->reservations()->addReservation(r);
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.initNewSlot(rig.server.data(), &rig.console, false);

    // While typing, an empty name gets the same message as a taken one. The separate text about an
    // empty name comes from accept(), see saveWithoutNameStaysOpen.
    struct Case
    {
        const char *name;
        const char *message; // a part of it; empty: no message
    } cases[] = {
        {"", "already used by another connection."},
        {"USED", "already used by another connection."},
        {"RESERVED", "(a <b>Push-In</b> reservation)"},
        {"used", ""}, // names are compared exactly
        {"FRESH", ""},
    };
    for (const Case &c : cases) {
        // QLineEdit signals a change only when the text really differs. Going through "x" makes
        // each case a change, even the first one, where the field may already be empty.
        d.nameEdit()->setText(QStringLiteral("x"));
        d.nameEdit()->setText(QLatin1String(c.name));
        const QString message = d.nameMessage()->text();
        // An empty expected message stands for a name that is accepted: no text is shown and Save
        // is enabled.
        if (*c.message) {
            QVERIFY2(message.contains(QLatin1String(c.message)), c.name);
            QVERIFY2(!d.saveButton()->isEnabled(), c.name);
        } else {
            QVERIFY2(message.isEmpty(), c.name);
            QVERIFY2(d.saveButton()->isEnabled(), c.name);
        }
    }
}

void TestRawTcpDialog::portChecks()
{
    Rig rig;
    QVERIFY(rig.start(3));
    const int listenerPort = rig.port(3);
    RawTcpServer *raw = addSlot(rig, QStringLiteral("LIVE"), 0);
    // Port 0 lets the system choose a free port, so the number to type later is read back with
    // serverPort().
    QVERIFY(raw->startServer(QStringLiteral("127.0.0.1"), 0));
    RawTcpServer *offline = addSlot(rig, QStringLiteral("OFF"), freeIpv4Port());
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.initNewSlot(rig.server.data(), &rig.console, false);
    // An empty name alone keeps Save disabled. With a valid name in place, the state of Save below
    // depends on the port only.
    d.nameEdit()->setText(QStringLiteral("NEWONE"));

    typePort(d, listenerPort);
    QVERIFY(d.portMessage()->text().contains(QStringLiteral("VESK")));
    QVERIFY(!d.saveButton()->isEnabled());
    typePort(d, raw->serverPort());
    QVERIFY(d.portMessage()->text().contains(QStringLiteral("another RAW TCP/IP connection")));
    QVERIFY(!d.saveButton()->isEnabled());
    // A caution disables Save as an error does, with the advice.
    typePort(d, 22);
    QVERIFY(d.portMessage()->text().startsWith(QStringLiteral("<b>CAUTION: </b>also used by ")));
    QVERIFY(!d.portMessage()->toolTip().isEmpty());
    QVERIFY(!d.saveButton()->isEnabled());
    // A port an offline slot is configured to is free.
    typePort(d, offline->getPort());
    // This step comes last because the port before it left a message, a tool tip and a disabled
    // Save, and a free port has to clear all three.
    QVERIFY(d.portMessage()->text().isEmpty());
    QVERIFY(d.portMessage()->toolTip().isEmpty());
    QVERIFY(d.saveButton()->isEnabled());
}

void TestRawTcpDialog::saveWithoutNameStaysOpen()
{
    Rig rig;
    Errors errors;
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.setErrorBox(errors.box());
    d.initNewSlot(rig.server.data(), &rig.console, false);
    // accept() is called directly, since Save is disabled while the name is empty and a click on
    // it would do nothing.
    d.accept();
    QCOMPARE(errors.texts, QStringList({QStringLiteral("Error!|Mount point name cannot be empty.")}));
    // Rejected is also the result a QDialog has before it is closed, so this shows that accept()
    // did not complete.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::RawTcp), 0);
}

void TestRawTcpDialog::saveCreatesListeningSlotAndStoresIt()
{
    Rig rig;
    // The settings are shared by all tests of the process. Old entries are removed so that the
    // values read at index 0 below can only come from this save.
    AppSettings::instance()->remove(QStringLiteral("RawTcp"));
    Errors errors;
    // The table's descriptive host text: the slot listens on every address.
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.setErrorBox(errors.box());
    d.initNewSlot(rig.server.data(), &rig.console, false);
    const quint16 port = freeIpv4Port();
    typePort(d, port);
    d.nameEdit()->setText(QStringLiteral("NEWRAW"));
    d.parseBox()->setChecked(false);
    d.ipGroup()->setChecked(true);
    // This is the one peer address the slot admits, stored as remoteHost. It does not affect the
    // address the slot listens on, which stays AnyIPv4.
    d.ipEdit()->setText(QStringLiteral("127.0.0.1"));
    d.accept();
    QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    RawTcpServer *slot = d.createdSlot();
    QVERIFY(slot);
    // The Rig starts without slots, so the new one must be at index 0. The cast gives both sides
    // the pointer type QCOMPARE needs.
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->at(StreamSlotRegistry::RawTcp, 0), static_cast<StreamSlot *>(slot));
    QVERIFY(slot->isListening());
    QCOMPARE(slot->serverAddress(), QHostAddress(QHostAddress::AnyIPv4));
    QCOMPARE(slot->getDisplayName(), QStringLiteral("NEWRAW"));
    QVERIFY(slot->isSingleIP());
    QVERIFY(!slot->isParsing());
    AppSettings *s = AppSettings::instance();
    QCOMPARE(s->getRawTcp(QStringLiteral("0/name")).toString(), QStringLiteral("NEWRAW"));
    QCOMPARE(s->getRawTcp(QStringLiteral("0/port")).toInt(), int(port));
    // With this flag stored, the slot listens again at the next start-up, as TestRawTcpProgram
    // checks.
    QVERIFY(s->getRawTcp(QStringLiteral("0/started")).toBool());
    QCOMPARE(s->getRawTcp(QStringLiteral("0/remoteHost")).toString(), QStringLiteral("127.0.0.1"));
}

void TestRawTcpDialog::unusablePortKeepsDialogOpenAndCreatesNothing()
{
    Rig rig;
    // Another program holds the port: the server cannot know it.
    QTcpServer holder;
    // The holder binds the same wildcard address a new slot listens on, so the two collide on the
    // port.
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    Errors errors;
    RawTcpSettingsDialog d(QStringLiteral("This machine"));
    d.setErrorBox(errors.box());
    d.initNewSlot(rig.server.data(), &rig.console, false);
    typePort(d, holder.serverPort());
    d.nameEdit()->setText(QStringLiteral("BLOCKED"));
    // The port check finds nothing wrong here, so the failure can only show when accept() tries to
    // open the port.
    QVERIFY(d.saveButton()->isEnabled());
    d.accept();
    QCOMPARE(errors.texts.size(), 1);
    QVERIFY(errors.texts.first().startsWith(QStringLiteral("Error!|")));
    QVERIFY(errors.texts.first().contains(QString::number(holder.serverPort())));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.createdSlot());
    // The registry is checked as well as createdSlot(), since a slot left in the list after a
    // failed start would still count as created.
    QCOMPARE(rig.server->slotKeeper().slotRegistry()->count(StreamSlotRegistry::RawTcp), 0);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestRawTcpDialog)
#include "tst_rawtcpdialog.moc"
