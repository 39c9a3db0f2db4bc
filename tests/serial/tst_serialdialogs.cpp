// The two serial dialogs, offscreen: the port settings dialog on an injected
// port list with its per-port entries in the "UART" group, and the command
// files dialog: loading, editing, saving as UTF-8 and asking on OK.
#include "caster/server/desktopactions.h"
#include "caster/serial/serialcommandfiles.h"
#include "caster/serial/serialportkey.h"
#include "caster/serial/serialportprovider.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "model/mountpt.h"
#include "support/consoletexts.h"
#include "support/replydevice.h"
#include "ui/serialcommandsdialog.h"
#include "ui/serialsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

namespace {
// Hands a dialog exactly the ports a test puts in list, so no real hardware is looked at. Each
// test declares it before the dialog that takes its address, so it outlives that dialog.
class Ports : public SerialPortProvider
{
public:
    QList<SerialPortEntry> list;
    QList<SerialPortEntry> ports() const override { return list; }
};

// The vendor identifier is kept as text because the dialog's label shows it unchanged, as in
// "Vendor Identifier: 1546". Fields not set here keep the defaults of SerialPortEntry.
SerialPortEntry port(const QString &name, bool busy = false)
{
    SerialPortEntry e;
    e.name = name;
    e.description = QStringLiteral("USB serial ") + name;
    e.vendorId = QStringLiteral("1546");
    e.busy = busy;
    return e;
}

// Looks the entry up through the same serialPortKey() the program uses, so a test can pass the
// plain port name. A missing entry comes back as an empty string and fails the comparison.
QString stored(const QString &name)
{
    return AppSettings::instance()->value(QStringLiteral("UART/") + serialPortKey(name)).toString();
}

// Records the questions and answers Yes.
class AskingDialog : public SerialCommandsDialog
{
public:
    using SerialCommandsDialog::SerialCommandsDialog;
    // Kept in the order of asking, which okAsksForEachEditedTab() checks along with the number.
    QStringList asked;

protected:
    // Answering without a window lets the click on OK return with nobody there to press a button.
    bool confirmSave(const QString &text) override
    {
        asked << text;
        return true;
    }
};

// Counts the busy cursor's calls.
class Desktop : public DesktopActions
{
public:
    // Keeps each call's value, not just the last state, so a cursor switched on twice or released
    // twice shows up in the comparison.
    QList<bool> busy;
    void setBusy(bool on) override { busy << on; }
    bool openUrl(const QUrl &) override { return false; }
};

} // namespace

// Each test builds its own dialog, but the settings object and the temporary folders are shared.
// cleanup() empties the UART group after each test; files in m_files stay, so tests that write
// there use file names of their own.
class TestSerialDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void noPortsRejectsAndStoresNothing();
    void busyPortCannotBeChosen();
    void customBaudIsStoredFirst();
    void storedEntriesAreReadAndKept();
    void pathPortIsStoredEncoded();
    void commandFileEditAndSave();
    void failedSaveKeepsTheEdits();
    void badLoadIsNeverSent();
    void okAsksForEachEditedTab();
    void oneSendAtATimeAndTheBusyCursor();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
    QTemporaryDir m_files;
};

// Qt's standard paths on Linux follow these variables, so they are redirected before the first
// test asks for the settings. Otherwise a run could read or change the configuration of the user
// who starts it.
void TestSerialDialogs::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
}

// Runs after each test function, also after a failed one, so entries stored by one test cannot
// fill the next test's dialog. Removing a group name takes the keys and sub-groups below it along.
void TestSerialDialogs::cleanup()
{
    AppSettings::instance()->remove(QStringLiteral("UART"));
}

void TestSerialDialogs::noPortsRejectsAndStoresNothing()
{
    Ports ports;
    SerialSettingsDialog d(&ports);
    QVERIFY(d.findChild<QLabel *>("descriptionLabel")->text().contains(QStringLiteral("NO PORTS WERE FOUND")));
    d.findChild<QPushButton *>("applyButton")->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // Inside the group allKeys() lists the keys below UART, those in sub-groups included. The
    // group has to be closed again because the settings object is shared and an open group would
    // prefix later keys.
    AppSettings::instance()->beginGroup(QStringLiteral("UART"));
    QVERIFY(AppSettings::instance()->allKeys().isEmpty());
    AppSettings::instance()->endGroup();
}

// A busy port stays visible, so the box still counts two rows, but its row is disabled and
// selectPort() refuses it. The free port next to it is chosen normally and fills the labels.
void TestSerialDialogs::busyPortCannotBeChosen()
{
    Ports ports;
    ports.list = {port(QStringLiteral("ttyUSB0"), true), port(QStringLiteral("ttyUSB1"))};
    SerialSettingsDialog d(&ports);
    auto *box = d.findChild<QComboBox *>("serialPortInfoListBox");
    QCOMPARE(box->count(), 2);
    // The cast relies on the box having a QStandardItemModel, which is QComboBox's default and
    // allows a single row to be disabled.
    QVERIFY(!qobject_cast<QStandardItemModel *>(box->model())->item(0)->isEnabled());
    d.selectPort(QStringLiteral("ttyUSB0"));
    // Minus one means no row at all: the refused name does not fall back to the first entry.
    QCOMPARE(box->currentIndex(), -1);
    d.selectPort(QStringLiteral("ttyUSB1"));
    QCOMPARE(box->currentText(), QStringLiteral("ttyUSB1"));
    QCOMPARE(d.findChild<QLabel *>("vidLabel")->text(), QStringLiteral("Vendor Identifier: 1546"));
}

// Follows a typed baud rate from the box into currentSettings() and the stored text. That text
// holds the rate first, then data bits, parity, stop bits, flow control, local echo and the
// interval.
void TestSerialDialogs::customBaudIsStoredFirst()
{
    Ports ports;
    ports.list = {port(QStringLiteral("ttyACM0"))};
    SerialSettingsDialog d(&ports);
    d.selectPort(QStringLiteral("ttyACM0"));
    auto *baud = d.findChild<QComboBox *>("baudRateBox");
    baud->setCurrentIndex(baud->findText(QStringLiteral("Custom")));
    QVERIFY(baud->isEditable());
    QVERIFY(baud->currentText().isEmpty());
    // The text is typed key by key because setting it directly would bypass a line edit's input
    // check. The x is dropped, so 25x0000 ends up as 250000.
    QTest::keyClicks(baud->lineEdit(), QStringLiteral("25x0000"));
    QCOMPARE(baud->currentText(), QStringLiteral("250000"));
    d.findChild<QComboBox *>("parityBox")->setCurrentText(QStringLiteral("Even"));
    d.findChild<QPushButton *>("applyButton")->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.currentSettings().baudRate, 250000);
    // The settings hold the number QSerialPort uses for even parity, while the stored entry below
    // holds the word Even.
    QCOMPARE(d.currentSettings().parity, 2);
    QCOMPARE(stored(QStringLiteral("ttyACM0")), QStringLiteral("250000;8;Even;1;None;False;500"));
}

// Two port entries and one slot key share the UART group. The first dialog is only looked at, the
// second is applied, and just the applied port's entry may change.
void TestSerialDialogs::storedEntriesAreReadAndKept()
{
    AppSettings *s = AppSettings::instance();
    // Only six fields, with no interval at the end. The dialog shows 500 for it, and applying
    // writes the entry back with ;500 added.
    s->setValue(QStringLiteral("UART/COM3"), QStringLiteral("19200;7;Odd;2;RTS/CTS;True"));
    // An interval of 20 lies below what the spin box accepts and is shown as 50. The stored text
    // must still say 20 at the end, since COM4 is never applied.
    s->setValue(QStringLiteral("UART/COM4"), QStringLiteral("4800;8;None;1;None;False;20"));
    s->setValue(QStringLiteral("UART/1/serialSettings"), QStringLiteral("kept"));
    Ports ports;
    ports.list = {port(QStringLiteral("COM3")), port(QStringLiteral("COM4"))};
    {
        SerialSettingsDialog d(&ports);
        d.selectPort(QStringLiteral("COM4"));
        QCOMPARE(d.findChild<QSpinBox *>("serialIntervalSpinBox")->value(), 50);
        d.selectPort(QStringLiteral("COM3"));
        QCOMPARE(d.findChild<QComboBox *>("baudRateBox")->currentText(), QStringLiteral("19200"));
        QCOMPARE(d.findChild<QComboBox *>("stopBitsBox")->currentText(), QStringLiteral("2"));
        QVERIFY(d.findChild<QCheckBox *>("localEchoCheckBox")->isChecked());
        // COM4 was shown before with 50, so 500 here means that a missing field goes back to the
        // default and does not inherit the previous port's value.
        QCOMPARE(d.findChild<QSpinBox *>("serialIntervalSpinBox")->value(), 500);
    }
    // Only COM3 is plugged in now: applying it keeps COM4's entry and the slots.
    ports.list = {port(QStringLiteral("COM3"))};
    SerialSettingsDialog d(&ports);
    d.selectPort(QStringLiteral("COM3"));
    d.findChild<QPushButton *>("applyButton")->click();
    QCOMPARE(stored(QStringLiteral("COM3")), QStringLiteral("19200;7;Odd;2;RTS/CTS;True;500"));
    QCOMPARE(stored(QStringLiteral("COM4")), QStringLiteral("4800;8;None;1;None;False;20"));
    QCOMPARE(s->value(QStringLiteral("UART/1/serialSettings")).toString(), QStringLiteral("kept"));
}

// A path holds slashes, which the settings would read as nested groups. The test applies such a
// port, checks the key it got, and reads it back in a second dialog.
void TestSerialDialogs::pathPortIsStoredEncoded()
{
    // A by-id link: not in the library's list, but a device that exists.
    const QString byId = m_files.filePath(QStringLiteral("usb-u-blox_GNSS_receiver-if00"));
    // An empty plain file is enough, because the dialog only has to find that the path exists; the
    // port is not opened here.
    QFile link(byId);
    QVERIFY(link.open(QIODevice::WriteOnly));
    link.close();
    Ports ports;
    {
        SerialSettingsDialog d(&ports);
        d.selectPort(QStringLiteral("/dev/does-not-exist"));
        // A path outside the list is taken only if it exists, so this one leaves the box without a
        // choice.
        QCOMPARE(d.findChild<QComboBox *>("serialPortInfoListBox")->currentIndex(), -1);
        d.selectPort(byId);
        d.findChild<QComboBox *>("baudRateBox")->setCurrentText(QStringLiteral("115200"));
        d.findChild<QPushButton *>("applyButton")->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    AppSettings *s = AppSettings::instance();
    s->beginGroup(QStringLiteral("UART"));
    // An unencoded path would show up here as a child group. Instead there is exactly one plain
    // key directly under UART.
    QVERIFY(s->childGroups().isEmpty());
    QCOMPARE(s->childKeys(), QStringList{serialPortKey(byId)});
    s->endGroup();
    SerialSettingsDialog again(&ports);
    again.selectPort(byId);
    QCOMPARE(again.findChild<QComboBox *>("baudRateBox")->currentText(), QStringLiteral("115200"));
}

// Walks the set-up tab through its states: loaded text is read-only with Save off, ticking the box
// allows edits, an edit turns Save on, and a successful save turns it off again.
void TestSerialDialogs::commandFileEditAndSave()
{
    const QString path = m_files.filePath(QStringLiteral("setup.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The euro sign and the omega do not exist in Latin-1, so reading or writing the file in that
    // encoding would lose them.
    f.write(QStringLiteral("### DEVICE:TEXT ###\n$JSAVE naïve € Ω\n").toUtf8());
    f.close();
    Console console;
    MountPt mp;
    ReplyDevice port;
    // Closed before the file is loaded, so that the dialog finds no open port to send to.
    port.close();
    SerialCommandFiles files;
    files.bind(false, &console, &mp, &port);
    SerialCommandsDialog d(&files);
    auto *text = d.findChild<QPlainTextEdit *>("textSetUp");
    auto *save = d.findChild<QPushButton *>("SaveSetUpEdits");
    QVERIFY(d.loadCommandFile(path, true));
    QVERIFY(text->toPlainText().contains(QStringLiteral("€ Ω")));
    QCOMPARE(d.setUpPathText(), path);
    QVERIFY(text->isReadOnly());
    QVERIFY(!save->isEnabled());
    // Loaded on a closed port: nothing to send.
    QVERIFY(!d.findChild<QPushButton *>("SendSetUpBtn")->isEnabled());
    d.findChild<QCheckBox *>("chkBoxAllowSetUpEdits")->click();
    QVERIFY(!text->isReadOnly());
    // The loaded text ends with a line break, so inserting at the end puts the new letter on a
    // line of its own.
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(QStringLiteral("ß\n"));
    QVERIFY(save->isEnabled());
    save->click();
    QVERIFY(!save->isEnabled());
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    // The whole file is compared, which also shows that the device header line is saved along with
    // the commands.
    QCOMPARE(QString::fromUtf8(back.readAll()), QStringLiteral("### DEVICE:TEXT ###\n$JSAVE naïve € Ω\nß\n"));
    QVERIFY(consoleTexts(console).join('\n').contains(QStringLiteral("setup command file: <b>setup.txt</b>")));

    // Loaded on an open port: Send is enabled.
    QVERIFY(port.open(QIODevice::ReadWrite));
    // Loaded once more because the first load met a closed port.
    QVERIFY(d.loadCommandFile(path, true));
    QVERIFY(d.findChild<QPushButton *>("SendSetUpBtn")->isEnabled());
}

// After a save that cannot be written, the button stays enabled and the text stays in the editor,
// so the user can correct the path and try again. The console must get an error line as well.
void TestSerialDialogs::failedSaveKeepsTheEdits()
{
    Console console;
    MountPt mp;
    SerialCommandFiles files;
    files.bind(false, &console, &mp, nullptr);
    const QString path = m_files.filePath(QStringLiteral("down.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("### DEVICE:TEXT ###\nbye\n");
    f.close();
    SerialCommandsDialog d(&files);
    QVERIFY(d.loadCommandFile(path, false));
    d.findChild<QCheckBox *>("chkBoxAllowTearDownEdits")->click();
    auto *text = d.findChild<QPlainTextEdit *>("textTearDown");
    // After loading, the cursor stands at the start, so the typed letter becomes the first
    // character, which is what startsWith() looks for below.
    QTest::keyClicks(text, QStringLiteral("x"));
    // The folder goes away: the save cannot be written.
    d.findChild<QLineEdit *>("tearDownFilePath")->setText(m_files.filePath(QStringLiteral("gone/down.txt")));
    auto *save = d.findChild<QPushButton *>("SaveTearDownEditsBtn");
    save->click();
    QVERIFY(save->isEnabled());
    QVERIFY(text->toPlainText().startsWith(QLatin1Char('x')));
    bool reported = false;
    // Other lines may be in the console too, so every entry is looked at, and level and text must
    // match in the same one.
    for (const ConsoleEntry &e : console.snapshot())
        reported = reported || (e.level == 4 && e.text.contains(QStringLiteral("Unable to save")));
    QVERIFY(reported);
}

// A missing file leaves a marker text in the editor. The test checks that this marker reaches the
// device by no route: the button is off and both send calls refuse.
void TestSerialDialogs::badLoadIsNeverSent()
{
    Console console;
    MountPt mp;
    ReplyDevice port;
    SerialCommandFiles files;
    files.bind(false, &console, &mp, &port);
    SerialCommandsDialog d(&files);
    QVERIFY(!d.loadCommandFile(m_files.filePath(QStringLiteral("missing.txt")), true));
    QVERIFY(d.findChild<QPlainTextEdit *>("textSetUp")->toPlainText().startsWith(QStringLiteral("##BAD_FILE_LOAD##")));
    QVERIFY(!d.findChild<QPushButton *>("SendSetUpBtn")->isEnabled());
    // Called on the files object directly, past the disabled button, so the refusal must come from
    // there and not just from the dialog.
    QVERIFY(!files.sendCommands(true, QStringLiteral("Sending device setup sequences"), true));
    QVERIFY(!files.sendDeviceSequence(true, true));
    QCOMPARE(port.writes, 0);
    // This refusal is silent, unlike the one for a second send in
    // oneSendAtATimeAndTheBusyCursor().
    QVERIFY(console.snapshot().isEmpty());
}

// Both tabs are changed and OK is clicked, which must ask one question per tab and then close the
// dialog as accepted. The question names the file without its folder.
void TestSerialDialogs::okAsksForEachEditedTab()
{
    SerialCommandFiles files;
    AskingDialog d(&files);
    d.findChild<QLineEdit *>("setUpFilePath")->setText(m_files.filePath(QStringLiteral("a/up.txt")));
    d.findChild<QLineEdit *>("tearDownFilePath")->setText(m_files.filePath(QStringLiteral("b/down.txt")));
    // Clearing counts as a change too.
    d.findChild<QPlainTextEdit *>("textTearDown")->setPlainText(QStringLiteral("x"));
    // Changed after the shutdown tab but asked about first: the questions follow the order of the
    // tabs, not of the edits.
    d.findChild<QPlainTextEdit *>("textSetUp")->setPlainText(QStringLiteral("y"));
    d.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.asked.size(), 2);
    QVERIFY(d.asked.at(0).contains(QStringLiteral("<b>up.txt</b><br><br>in the Serial Commands SetUp tab?")));
    QVERIFY(d.asked.at(1).contains(QStringLiteral("<b>down.txt</b><br><br>in the Serial Commands Shutdown tab?")));
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// Checks that each way a send can end, by finishing, by an abort or with its owner's destruction,
// releases the busy cursor exactly once.
void TestSerialDialogs::oneSendAtATimeAndTheBusyCursor()
{
    Console console;
    MountPt mp;
    ReplyDevice port;
    // Console, port and desktop are declared outside the inner block because the files object
    // still needs the desktop while it is being destroyed.
    Desktop desktop;
    QByteArray text = "### DEVICE:TEXT ###\n";
    for (int i = 0; i < 5; ++i)
        text += "$JASC,GPGGA," + QByteArray::number(i) + "\n";
    {
        SerialCommandFiles files;
        files.bind(false, &console, &mp, &port);
        files.setDesktop(&desktop);
        files.setText(true, QString::fromLatin1(text));
        // Set up before the send starts, so the signal cannot be missed.
        QSignalSpy done(&files, &SerialCommandFiles::sendFinished);
        QVERIFY(files.sendDeviceSequence(true, false));
        QVERIFY(files.isSending());
        QCOMPARE(desktop.busy, QList<bool>{true});
        // A second send while one runs is refused with a console line.
        QVERIFY(!files.sendCommands(true, QStringLiteral("Sending device setup sequences"), false));
        QVERIFY(consoleTexts(console).join('\n').contains(QStringLiteral("the new one was <b>NOT</b> sent")));
        QVERIFY(done.wait(5000));
        QCOMPARE(desktop.busy, (QList<bool>{true, false}));
        // Five commands give five writes: the header line is not sent, and the refused second send
        // added nothing.
        QCOMPARE(port.writes, 5);
        QVERIFY(consoleTexts(console).join('\n').contains(QStringLiteral("Sent: 5 Msgs")));

        // An abort and the end of the files both give the cursor back.
        QVERIFY(files.sendDeviceSequence(true, false));
        files.abortSend();
        QCOMPARE(desktop.busy, (QList<bool>{true, false, true, false}));
        QVERIFY(files.sendDeviceSequence(true, false));
    }
    // The last send was still running when the block ended, so the third false comes from the
    // destruction of the files object.
    QCOMPARE(desktop.busy, (QList<bool>{true, false, true, false, true, false}));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestSerialDialogs)
#include "tst_serialdialogs.moc"
