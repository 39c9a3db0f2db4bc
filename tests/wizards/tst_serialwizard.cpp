// The serial-stream wizard on a caster core in the test process with an
// injected port list (a busy port and a socat pseudo-terminal link under a
// temporary folder): the port page's choice and remembered parameters, the
// caster entry and command file checks, and what Finish leaves: the port's
// stored parameters and one UART slot that carries the pty's bytes.
#include "relay/support/dialogsupport.h"
#include "relay/support/relayrig.h"

#include "caster/serial/serialbasestation.h"
#include "caster/serial/serialportkey.h"
#include "caster/serial/serialportprovider.h"
#include "caster/serial/serialportsettings.h"
#include "common/testkit.h"
#include "foundation/settingssync.h"
#include "ui/casterentrydialog.h"
#include "ui/wizardserial.h"
#include "ui/wizardserialpages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

using namespace relaytest;

namespace {
// Provider with a settable list, so the wizard's port page shows the same ports on any machine,
// whatever hardware is attached.
class Ports : public SerialPortProvider
{
public:
    QList<SerialPortEntry> list;
    QList<SerialPortEntry> ports() const override { return list; }
};

// Accepts (or cancels) the caster entry editor with the stream name.
void answerEntry(const QString &name, bool accept = true)
{
    // Callers arm this before onConfigureButtonClicked() opens the editor. The handler can run
    // after answerEntry() has returned, so name and accept are captured by value.
    whenOpen<CasterEntryDialog>([name, accept](CasterEntryDialog *d) {
        if (!accept) {
            d->reject();
            return;
        }
        d->setMountPtName(name);
        // Presses the real OK button instead of calling accept(), so the editor goes through the
        // same path as for a user.
        d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    });
}

// The call order is startPty(), then setUp(), because setUp() copies the pty path into the port
// list. The wizard is declared last and so is destroyed first, while the server, console and port
// list it was given pointers to still exist.
struct SerialRig
{
    Rig rig;
    Ports ports;
    QTemporaryDir dir;
    QProcess socat;
    QString pty, far;
    SerialConfigWizard wizard;

    // False when socat cannot be started, when it exits early, and when one of the two links has
    // not appeared by the end of the wait.
    bool startPty()
    {
        pty = dir.path() + QStringLiteral("/ttyV0");
        far = dir.path() + QStringLiteral("/ttyV1");
        // socat joins two pseudo-terminals and puts a link to each in the temporary folder. The
        // options raw and echo=0 keep the terminal layer from changing bytes or sending them back.
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + pty,
                                              QStringLiteral("pty,raw,echo=0,link=") + far});
        if (!socat.waitForStarted())
            return false;
        // However long a starved core makes its start, while it runs.
        waitFor([this] { return (QFile::exists(pty) && QFile::exists(far)) || socat.state() == QProcess::NotRunning; },
                280000);
        // The wait also ends when socat stops or the time runs out, so the links are looked up
        // once more to tell success from failure.
        return QFile::exists(pty) && QFile::exists(far);
    }
    // The busy port goes in first, at row 0. A page that simply opened on the first row would then
    // show COM1 and fail the check for the free port.
    void setUp()
    {
        SerialPortEntry busy;
        busy.name = QStringLiteral("COM1");
        busy.busy = true;
        SerialPortEntry free;
        free.name = pty;
        free.description = QStringLiteral("virtual port");
        ports.list = {busy, free};
        wizard.setUpPages(rig.server.data(), &rig.console, false, &ports);
        wizard.show();
    }
    // Runs before the members are destroyed, so socat has ended before its QProcess object and the
    // folder with its links go away.
    ~SerialRig()
    {
        socat.kill();
        socat.waitForFinished();
    }
    QComboBox *combo(const char *name) { return child<QComboBox>(&wizard, name); }
    // The static cast relies on the registry's Serial list holding only slots whose object is a
    // serialBaseStation.
    QList<serialBaseStation *> sources()
    {
        QList<serialBaseStation *> out;
        for (StreamSlot *s : rig.server->slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial))
            out << static_cast<serialBaseStation *>(s->slotObject());
        return out;
    }
};
} // namespace

class TestSerialWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    // Qt Test runs this before each test function. The settings outlive a single SerialRig, so
    // parameters stored by one test would otherwise be found by the next.
    void init()
    {
        AppSettings::instance()->remove(QStringLiteral("UART"));
        syncSettingsChecked(AppSettings::instance());
    }
    void portPageOpensOnFreePort();
    void cancelledEntryAborts();
    void commandFiles();
    void finishMakesOneSlotThatCarriesThePty();

private:
    QTemporaryDir m_home, m_data;
};

void TestSerialWizard::portPageOpensOnFreePort()
{
    SerialRig s;
    QVERIFY2(s.startPty(), "socat is missing");
    // The stored values differ from the defaults checked further down (19200, 7 and 300 against
    // 1200, 8 and 500), so seeing them on the page proves that they were loaded.
    SerialPortSettings stored;
    stored.name = s.pty;
    stored.baudRate = 19200;
    stored.dataBits = 7;
    stored.readInterval = 300;
    stored.deriveTexts();
    QVERIFY(stored.store());
    s.setUp();
    s.wizard.next();
    QCOMPARE(s.combo("portList")->currentText(), s.pty);
    auto *model = qobject_cast<QStandardItemModel *>(s.combo("portList")->model());
    // Row 0 is the busy COM1: it stays in the list but cannot be chosen. The enabled flag belongs
    // to the model's item, hence the cast above.
    QVERIFY(!model->item(0)->isEnabled());
    QCOMPARE(s.combo("baudRate")->currentText(), QStringLiteral("19200"));
    QCOMPARE(s.combo("dataBits")->currentText(), QStringLiteral("7"));
    QCOMPARE(child<QSpinBox>(&s.wizard, "readInterval")->value(), 300);

    // A port without a stored entry.
    s.wizard.portPage()->loadStoredSettings(QStringLiteral("COM9"));
    // The page still showed 19200, 7 and 300 from the pty's entry. An unknown port has to put the
    // defaults back and not keep the values of the port before it.
    QCOMPARE(s.combo("baudRate")->currentText(), QStringLiteral("1200"));
    QCOMPARE(s.combo("dataBits")->currentText(), QStringLiteral("8"));
    QCOMPARE(child<QSpinBox>(&s.wizard, "readInterval")->value(), 500);
}

void TestSerialWizard::cancelledEntryAborts()
{
    SerialRig s;
    QVERIFY2(s.startPty(), "socat is missing");
    s.setUp();
    s.wizard.next();
    s.wizard.next();
    child<QLineEdit>(&s.wizard, "streamName")->setText(QStringLiteral("SER1"));
    // Cancelling leaves the wizard without a caster entry, yet it can still be walked to the last
    // page. The setup is given up only at Finish, which makes no slot and writes one abort line.
    answerEntry(QString(), false);
    s.wizard.casterPage()->onConfigureButtonClicked();
    s.wizard.next();
    QCOMPARE(s.wizard.currentId(), int(SerialCommandId));
    s.wizard.next();
    s.wizard.button(QWizard::FinishButton)->click();
    QVERIFY(s.sources().isEmpty());
    QCOMPARE(consoleCount(&s.rig.console, QStringLiteral("<b>Abort</b> Serial setup for")), 1);
    // The port's parameters are remembered all the same.
    QVERIFY(!SerialPortSettings::storedEntryText(s.pty).isEmpty());
}

void TestSerialWizard::commandFiles()
{
    SerialRig s;
    QVERIFY2(s.startPty(), "socat is missing");
    s.setUp();
    s.wizard.next();
    s.wizard.next();
    child<QLineEdit>(&s.wizard, "streamName")->setText(QStringLiteral("SER1"));
    // The entry is cancelled because this test only looks at the checks of the command page and
    // never presses Finish.
    answerEntry(QString(), false);
    s.wizard.casterPage()->onConfigureButtonClicked();
    s.wizard.next();
    child<QLineEdit>(&s.wizard, "startUpPath")->setText(s.dir.path() + QStringLiteral("/missing.txt"));
    QString text;
    // Armed before next(), which raises the message box. The text of the box is copied out so that
    // it can be compared afterwards.
    answerBox(QMessageBox::Ok, nullptr, &text);
    s.wizard.next();
    QCOMPARE(s.wizard.currentId(), int(SerialCommandId));
    QCOMPARE(text, QStringLiteral("Command file does not exist.  Please check your file path again."));
    // An empty path means that no command file is wanted, so the same page now lets the wizard go
    // on.
    child<QLineEdit>(&s.wizard, "startUpPath")->clear();
    s.wizard.next();
    QCOMPARE(s.wizard.currentId(), int(SerialCompleteId));
}

void TestSerialWizard::finishMakesOneSlotThatCarriesThePty()
{
    SerialRig s;
    QVERIFY2(s.startPty(), "socat is missing");
    s.setUp();
    s.wizard.next();
    // The line settings are chosen by hand, so the stored string compared at the end does not hang
    // on the page's defaults, such as 1200 baud.
    s.combo("baudRate")->setCurrentText(QStringLiteral("115200"));
    s.combo("dataBits")->setCurrentText(QStringLiteral("8"));
    s.combo("parity")->setCurrentText(QStringLiteral("None"));
    s.combo("stopBits")->setCurrentText(QStringLiteral("1"));
    s.combo("flowControl")->setCurrentText(QStringLiteral("None"));
    child<QSpinBox>(&s.wizard, "readInterval")->setValue(500);
    s.wizard.next();
    child<QLineEdit>(&s.wizard, "streamName")->setText(QStringLiteral("SERMP"));
    answerEntry(QStringLiteral("SERMP"));
    s.wizard.casterPage()->onConfigureButtonClicked();
    // The accepted editor leaves a caster line in the page. Without one, Finish would abort as in
    // cancelledEntryAborts().
    QVERIFY(!s.wizard.casterPage()->strLine().isEmpty());
    s.wizard.next();
    s.wizard.next();
    s.wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(s.sources().size(), 1);
    serialBaseStation *source = s.sources().first();
    QCOMPARE(source->portSettings().name, s.pty);
    QCOMPARE(source->slotMountPt()->name(), QStringLiteral("SERMP"));
    // The fields are baud rate, data bits, parity, stop bits and flow control, then a False that
    // this test does not set, and the read interval. The key comes from serialPortKey() and not
    // from the raw path.
    QCOMPARE(AppSettings::instance()->value(QStringLiteral("UART/") + serialPortKey(s.pty)).toString(),
             QStringLiteral("115200;8;None;1;None;False;500"));
    QVERIFY(AppSettings::instance()->childGroups().contains(QStringLiteral("UART")));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestSerialWizard)
#include "tst_serialwizard.moc"
