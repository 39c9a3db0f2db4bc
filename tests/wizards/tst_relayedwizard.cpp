// The relayed-stream wizard driven through its pages on a caster core in
// the test process, with a small remote caster on 127.0.0.1: the start
// choices, the mount point fetch and its retries, the saved configurations
// and the name proposal, and what Finish and Cancel leave behind.
#include "relay/support/dialogsupport.h"
#include "relay/support/relayrig.h"

#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaycastermanagement.h"
#include "common/testkit.h"
#include "foundation/settingssync.h"
#include "ui/wizardrelayed.h"
#include "ui/wizardrelayedpages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace relaytest;

namespace {
// Removes the group with everything under it and syncs at once, so that the next test starts from
// the stored state.
void clearGroup(const QString &group)
{
    AppSettings::instance()->remove(group);
    syncSettingsChecked(AppSettings::instance());
}

// Stores one complete configuration the way the program does, through RelayCasterManagement. A
// failed QVERIFY returns only from this helper; the calling test is marked as failed but runs on.
void saveConfig(const QString &name, const QString &mount, int rate)
{
    CasterConnectionDetails r;
    r.configurationName = name;
    r.host = QStringLiteral("saved.example");
    r.port = 2103;
    r.mountPt = mount;
    r.user = QStringLiteral("su");
    r.password = QStringLiteral("sp");
    r.sendNMEA = true;
    r.NMEArate = rate;
    r.latitude = 12.5;
    r.vanityName = QStringLiteral("VAN");
    RelayCasterManagement m;
    m.addConfiguration(r);
    QVERIFY(m.saveConfigurations());
}

// The member order matters: the reader uses the rig's clock and console, and the wizard uses the
// rig's server and the reader. Built in this order and destroyed in reverse, none of them outlives
// what it points to.
struct WizardRig
{
    Rig rig;
    CasterTableReader reader {AppSettings::instance(), &rig.clock};
    RelayedConfigWizard wizard;
    WizardRig()
    {
        // The reader is initialised before the pages receive it.
        reader.init(0, &rig.console);
        wizard.setUpPages(rig.server.data(), &rig.console, false, &reader);
        wizard.show();
    }
    // The widgets are found by object name, so renaming one in the wizard breaks the tests that
    // use it.
    QLineEdit *edit(const char *name) { return child<QLineEdit>(&wizard, name); }
    QComboBox *combo(const char *name) { return child<QComboBox>(&wizard, name); }
    QCheckBox *check(const char *name) { return child<QCheckBox>(&wizard, name); }
    QString status() { return child<QLabel>(&wizard, "casterStatus")->text(); }
};
} // namespace

// Each test drives its own wizard as a user would, page by page with next() and then Finish or
// Cancel, and checks the widgets, the relay slots and the stored settings. The settings are shared
// by all tests, which is why init() clears them.
class TestRelayedWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    // Qt Test calls this before every test function, so no saved configuration, relay slot or
    // known caster of one test reaches the next.
    void init()
    {
        clearGroup(QStringLiteral("RelayCasterConfig"));
        clearGroup(QStringLiteral("Relay"));
        clearGroup(QStringLiteral("KnownCasters"));
    }
    void fromScratch();
    void fromKnownCaster();
    void pendingRetriesThenFailure();
    void failureAtOnceAndCancel();
    void savedConfigurations();
    void nameProposalAndOverwrite();
    void finishCreatesOneSlot();
    void cancelCreatesNothing();
    void secureConnectSpeaksTlsFromTheStart();

private:
    QTemporaryDir m_home, m_data;
};

void TestRelayedWizard::fromScratch()
{
    WizardRig w;
    // No start choice is made here, so this also shows that starting from scratch is the preset.
    w.wizard.next();
    QCOMPARE(w.wizard.currentId(), int(RelayedCasterId));
    QVERIFY(w.edit("casterHost")->text().isEmpty());
    QVERIFY(w.edit("casterPort")->text().isEmpty());
    // Next stays disabled while host, port and mount point are empty and opens once all three are
    // filled.
    QVERIFY(!w.wizard.button(QWizard::NextButton)->isEnabled());
    QCOMPARE(w.edit("casterPassword")->echoMode(), QLineEdit::Password);
    w.edit("casterHost")->setText(QStringLiteral("remote.example"));
    w.edit("casterPort")->setText(QStringLiteral("2101"));
    // Typed into the box, since no mount point list has been fetched to choose from.
    w.combo("casterMountPoint")->setEditText(QStringLiteral("MP"));
    QVERIFY(w.wizard.button(QWizard::NextButton)->isEnabled());
    w.wizard.next();
    QVERIFY(w.check("parseRtcm")->isChecked());
    QVERIFY(w.check("enableLogging")->isChecked());
    QVERIFY(!w.check("sendGga")->isChecked());
    // These five fields follow the sendGga box, and the vanity name is one of them. Other tests
    // have to tick the box before they use that field.
    const QList<QWidget *> gga{w.combo("ggaInterval"), w.edit("ggaLatitude"), w.edit("ggaLongitude"),
                               w.edit("ggaHeight"), w.edit("vanityName")};
    for (QWidget *g : gga)
        QVERIFY(!g->isEnabled());
    w.check("sendGga")->click();
    for (QWidget *g : gga)
        QVERIFY(g->isEnabled());
}

void TestRelayedWizard::fromKnownCaster()
{
    RemoteCaster remote(RemoteCaster::tableReply("STR;KMP;x;RTCM 3;;;;;;;;;;;;;;;\r\n"));
    // The stored form is user:password@host:port/, which the page must take apart again: "ku" and
    // "kp" before the '@', address and port after it. It is written before the wizard is built, so
    // that the start page can offer it.
    AppSettings::instance()->setGroupValue(QStringLiteral("KnownCasters"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("ku:kp@127.0.0.1:%1/").arg(remote.port()));
    syncSettingsChecked(AppSettings::instance());
    WizardRig w;
    child<QRadioButton>(&w.wizard, "introKnownCaster")->setChecked(true);
    QCOMPARE(w.combo("introKnownCasters")->count(), 1);
    w.wizard.next();
    QCOMPARE(w.edit("casterHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.edit("casterPort")->text(), QString::number(remote.port()));
    QCOMPARE(w.edit("casterUser")->text(), QStringLiteral("ku"));
    QCOMPARE(w.edit("casterPassword")->text(), QStringLiteral("kp"));
    // The fetch starts with the page itself here; the test does not press the mount point button.
    QVERIFY(w.status().contains(QStringLiteral("Pending reply...")));
    QVERIFY(waitFor([&] { return w.combo("casterMountPoint")->count() == 1; }, 10000));
    QCOMPARE(w.combo("casterMountPoint")->itemText(0), QStringLiteral("KMP"));
    QVERIFY(w.status().contains(QStringLiteral("(1 entries)")));
    // The busy cursor belongs to the whole application, so one left behind would stay after the
    // wizard has closed.
    QVERIFY(!QApplication::overrideCursor());
}

void TestRelayedWizard::pendingRetriesThenFailure()
{
    // This remote sends no table, so the fetch can only run out of tries.
    RemoteCaster silent(QByteArray(), false);
    WizardRig w;
    // Shortens the wait between two looks at the reply to 50 ms; the four timer steps then take
    // about 200 ms.
    w.wizard.casterPage()->setRetryInterval(50);
    w.wizard.next();
    w.edit("casterHost")->setText(QStringLiteral("127.0.0.1"));
    w.edit("casterPort")->setText(QString::number(silent.port()));
    // Each state is recorded where it is set: after the click, then after every ask the retry timer makes
    // (the page's own slot runs first, as it was connected first), however late the machine runs the timer.
    QStringList seen;
    auto *label = child<QLabel>(&w.wizard, "casterStatus");
    auto *retry = child<QTimer>(w.wizard.casterPage(), "retryTimer");
    // The label is the context object, so the connection ends with it.
    QObject::connect(retry, &QTimer::timeout, label, [&] { seen << label->text(); });
    w.wizard.casterPage()->onMountPtButtonClicked();
    seen << label->text();
    QVERIFY(QApplication::overrideCursor());
    QVERIFY(waitFor([&] { return label->text().contains(QStringLiteral("Failed")); }, 10000));
    const QStringList want{
        QStringLiteral("<font color=blue><b>Pending reply...</b></font>"),
        QStringLiteral("<font color=blue><b>Pending reply... ...</b></font>"),
        QStringLiteral("<font color=blue><b>Pending reply... ... ...</b></font>"),
        QStringLiteral("<font color=blue><b>Pending reply... ... ... ...</b></font>"),
        QStringLiteral("<font color=Coral><b>Failed to retreieve mount point list. Please retry.</b></font>")};
    // The click gives the first text and four timer steps give the others: three add dots and the
    // fourth reports the failure. Comparing the whole list also catches a step too many or too
    // few.
    QCOMPARE(seen, want);
    QVERIFY(!QApplication::overrideCursor());
}

void TestRelayedWizard::failureAtOnceAndCancel()
{
    RemoteCaster silent(QByteArray(), false);
    {
        WizardRig w;
        w.wizard.next();
        // Only the port is given. A missing host fails at once, without a pending state, and so
        // does port 0 below.
        w.edit("casterPort")->setText(QStringLiteral("2101"));
        w.wizard.casterPage()->onMountPtButtonClicked();
        QVERIFY(w.status().contains(QStringLiteral("Failed")));
        w.edit("casterHost")->setText(QStringLiteral("127.0.0.1"));
        w.edit("casterPort")->setText(QStringLiteral("0"));
        w.wizard.casterPage()->onMountPtButtonClicked();
        QVERIFY(w.status().contains(QStringLiteral("Failed")));
        QVERIFY(!QApplication::overrideCursor());

        w.edit("casterPort")->setText(QString::number(silent.port()));
        w.wizard.casterPage()->onMountPtButtonClicked();
        QVERIFY(QApplication::overrideCursor());
        // Cancelling during a pending fetch has to restore the cursor itself, as no reply or
        // timeout will follow to do it.
        w.wizard.reject();
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(w.rig.relays().isEmpty());
    }
    // Checked again after the wizard is destroyed, in case its end touches the cursor once more.
    QVERIFY(!QApplication::overrideCursor());
}

void TestRelayedWizard::savedConfigurations()
{
    {
        // None saved: choosing a saved configuration fills nothing.
        WizardRig w;
        child<QRadioButton>(&w.wizard, "introConfiguration")->setChecked(true);
        w.wizard.next();
        QVERIFY(w.edit("casterHost")->text().isEmpty());
        QVERIFY(w.combo("casterMountPoint")->currentText().isEmpty());
    }
    // Saved before the second wizard is built, so that its start page lists the configuration.
    saveConfig(QStringLiteral("Slow"), QStringLiteral("SMP"), 15000);
    WizardRig w;
    child<QRadioButton>(&w.wizard, "introConfiguration")->setChecked(true);
    QCOMPARE(w.combo("introConfigurations")->currentText(), QStringLiteral("Slow"));
    w.wizard.next();
    QCOMPARE(w.edit("casterHost")->text(), QStringLiteral("saved.example"));
    QCOMPARE(w.edit("casterPort")->text(), QStringLiteral("2103"));
    QCOMPARE(w.combo("casterMountPoint")->currentText(), QStringLiteral("SMP"));
    w.wizard.next();
    // The saved rate of 15000 shows as the first entry of the interval box.
    QCOMPARE(w.combo("ggaInterval")->currentIndex(), 0);
    QVERIFY(w.check("sendGga")->isChecked());
    // The stored sendNMEA flag must also enable the dependent fields, not just tick the box.
    QVERIFY(w.edit("ggaLatitude")->isEnabled());
    QCOMPARE(w.edit("ggaLatitude")->text(), QStringLiteral("12.5"));
    QCOMPARE(w.edit("vanityName")->text(), QStringLiteral("VAN"));
}

void TestRelayedWizard::nameProposalAndOverwrite()
{
    // Both saved names stand in the way of the proposal made from the mount point MP.
    saveConfig(QStringLiteral("MP_config"), QStringLiteral("MP"), 0);
    saveConfig(QStringLiteral("MP_config1"), QStringLiteral("MP"), 0);
    WizardRig w;
    w.wizard.next();
    w.edit("casterHost")->setText(QStringLiteral("remote.example"));
    w.edit("casterPort")->setText(QStringLiteral("2101"));
    w.combo("casterMountPoint")->setEditText(QStringLiteral("MP"));
    w.wizard.next();
    w.wizard.next();
    QCOMPARE(w.wizard.currentId(), int(RelayedCompleteId));
    QLineEdit *name = w.edit("configurationName");
    // Each try appends its number to the name tried before: "MP_config" is taken, "MP_config1" is
    // taken too, and adding 2 to that gives "MP_config12".
    QCOMPARE(name->text(), QStringLiteral("MP_config12"));
    // A name that would nest settings groups cannot be typed.
    name->clear();
    // Sent as key presses, because setText() does not pass through the checks that apply to
    // typing.
    QTest::keyClicks(name, QStringLiteral("a/b\\c"));
    QCOMPARE(name->text(), QStringLiteral("abc"));

    name->setText(QStringLiteral("MP_config"));
    QString title;
    // Set up before the click, since the message box blocks inside click() until it is answered.
    answerBox(QMessageBox::No, &title);
    w.wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(title, QStringLiteral("Overwrite Configuration"));
    // Answering No leaves the wizard open on its last page with no slot made, so the user can
    // choose another name.
    QVERIFY(w.wizard.isVisible());
    QCOMPARE(w.wizard.currentId(), int(RelayedCompleteId));
    QVERIFY(w.rig.relays().isEmpty());
}

void TestRelayedWizard::finishCreatesOneSlot()
{
    RemoteCaster remote("ICY 200 OK\r\n\r\n");
    // The connection stays open after the reply, so the relay has no reason to connect again and
    // the request count can stay at one.
    remote.setCloseAfterReply(false);
    WizardRig w;
    w.wizard.next();
    w.edit("casterHost")->setText(QStringLiteral("127.0.0.1"));
    w.edit("casterPort")->setText(QString::number(remote.port()));
    w.edit("casterUser")->setText(QStringLiteral("u"));
    w.edit("casterPassword")->setText(QStringLiteral("p"));
    w.combo("casterMountPoint")->setEditText(QStringLiteral("RMP"));
    w.wizard.next();
    // The vanity name field is disabled until this box is ticked.
    w.check("sendGga")->click();
    w.edit("vanityName")->setText(QStringLiteral("NEWNAME"));
    w.wizard.next();
    w.check("saveConfiguration")->setChecked(true);
    // Saving is ticked but the name is empty: Finish still creates the relay slot, and no
    // configuration is stored, as checked below.
    w.edit("configurationName")->clear();
    w.wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(w.wizard.result(), int(QDialog::Accepted));
    QCOMPARE(w.rig.relays().size(), 1);
    relayBaseStation *relay = w.rig.relays().first();
    QCOMPARE(relay->slotMountPt()->displayName(), QStringLiteral("NEWNAME"));
    QVERIFY(!relay->slotMountPt()->isSecure());
    // The first slot is stored under index 0, and its mount point detail ends with the remote
    // mount point.
    QVERIFY(AppSettings::instance()->value(QStringLiteral("Relay/0/mountPtDetail")).toString().endsWith(
        QStringLiteral("/RMP")));
    RelayCasterManagement saved;
    QVERIFY(saved.configurations.isEmpty());
    // The request goes out only when the event loop runs, after Finish has returned.
    QVERIFY(waitFor([&] { return remote.requests.size() == 1; }, 5000));
    QVERIFY(remote.requests.first().startsWith("GET /RMP "));
}

void TestRelayedWizard::cancelCreatesNothing()
{
    WizardRig w;
    w.wizard.next();
    w.edit("casterHost")->setText(QStringLiteral("127.0.0.1"));
    w.edit("casterPort")->setText(QStringLiteral("2101"));
    w.combo("casterMountPoint")->setEditText(QStringLiteral("RMP"));
    w.check("casterSecure")->setChecked(true);
    w.wizard.next();
    w.wizard.next();
    // Even with saving ticked on the last page, Cancel must store neither a configuration nor a
    // slot.
    w.check("saveConfiguration")->setChecked(true);
    w.wizard.button(QWizard::CancelButton)->click();
    QVERIFY(w.rig.relays().isEmpty());
    QVERIFY(RelayCasterManagement().configurations.isEmpty());
    // Looks at the stored settings as well, since a slot could be missing in memory and still come
    // back from there at the next start.
    QVERIFY(!AppSettings::instance()->childGroups().contains(QStringLiteral("Relay")));
}

void TestRelayedWizard::secureConnectSpeaksTlsFromTheStart()
{
    // The remote end records the first bytes each connection sends.
    QTcpServer remote;
    QVERIFY(remote.listen(QHostAddress::LocalHost, 0));
    QByteArray first;
    QObject::connect(&remote, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = remote.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, &first] {
            // Keeps only the opening bytes, as these tell whether the connection began with TLS or
            // with plain text.
            if (first.isEmpty())
                first = s->readAll();
        });
    });
    WizardRig w;
    w.wizard.next();
    w.edit("casterHost")->setText(QStringLiteral("127.0.0.1"));
    w.edit("casterPort")->setText(QString::number(remote.serverPort()));
    w.combo("casterMountPoint")->setEditText(QStringLiteral("SMP"));
    w.check("casterSecure")->setChecked(true);
    w.wizard.next();
    w.wizard.next();
    w.check("saveConfiguration")->setChecked(true);
    // A name is given this time, so Finish stores a configuration besides creating the slot.
    w.edit("configurationName")->setText(QStringLiteral("TLSCONF"));
    w.wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(w.rig.relays().size(), 1);
    QVERIFY(w.rig.relays().first()->slotMountPt()->isSecure());
    // This remote never answers the handshake, so the test waits for the first bytes and not for a
    // working stream.
    QVERIFY(waitFor([&] { return !first.isEmpty(); }, 5000));
    // A TLS handshake record, never a request in clear.
    QCOMPARE(int(quint8(first.at(0))), 0x16);
    QVERIFY(!first.contains("GET "));
    // The secure flag is kept in two places, with the slot and with the saved configuration, and
    // both must have it.
    QVERIFY(AppSettings::instance()->value(QStringLiteral("Relay/0/useSSL")).toBool());
    QVERIFY(AppSettings::instance()->value(QStringLiteral("RelayCasterConfig/TLSCONF/useSSL")).toBool());
}

#include "common/testmain.h"
// The wizard is made of widgets, so this test needs the main function with a full application and
// not the one without a GUI.
VESK_TEST_MAIN(TestRelayedWizard)
#include "tst_relayedwizard.moc"
