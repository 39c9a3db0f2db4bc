// The relay table dialog on a caster core in the test process: its opening
// state, the coupled TLS/port/Rev2 fields, the saved configurations in the
// settings file, the record it fills, OK for a new and an edited slot
// against a remote caster on 127.0.0.1, and the remote mount point lookup
// through the program's caster table reader.
#include "support/dialogsupport.h"
#include "support/relayrig.h"

#include "caster/sourcetable/castertablereader.h"
#include "caster/sources/relaycastermanagement.h"
#include "common/testkit.h"
#include "foundation/settingssync.h"
#include "ui/relaytabledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace relaytest;

namespace {
QCheckBox *box(QObject *d, const char *name)
{
    return child<QCheckBox>(d, name);
}

// Removes a whole settings group and syncs straight away, so a dialog or relay core made
// afterwards starts from a file without it.
void clearGroup(const QString &group)
{
    AppSettings *s = AppSettings::instance();
    s->remove(group);
    syncSettingsChecked(s);
}

// Reads the settings file as raw text, so a test can check what was written and not what a
// settings object holds in memory. The sync comes first because pending values may not be in the
// file yet.
QString settingsBytes()
{
    AppSettings::instance()->sync();
    return QString::fromUtf8(readAll(AppSettings::instance()->fileName()));
}

// Stores one saved configuration in the form user:[base64 password]@host:port/mountpoint. With
// name "beta", host "h1" and port 2101, the key RelayCasterConfig/beta/mountPtDetail becomes
// u:[cHc=]@h1:2101/MP. The one ssl flag sets both TLS and Rev2, and the port is stored as given,
// so a TLS record can carry 2101.
void writeConfig(const QString &name, const QString &host, int port, bool ssl)
{
    AppSettings *s = AppSettings::instance();
    const QString p = QStringLiteral("RelayCasterConfig/") + name + QLatin1Char('/');
    s->setValue(p + QStringLiteral("mountPtDetail"),
                QStringLiteral("u:[%1]@%2:%3/MP").arg(QString::fromLatin1(QByteArray("pw").toBase64()), host).arg(port));
    s->setValue(p + QStringLiteral("useSSL"), ssl);
    s->setValue(p + QStringLiteral("useRev2"), ssl);
    syncSettingsChecked(s);
}
} // namespace

// Qt Test runs the private slots. Each test builds its own Rig and dialog, and most call the
// dialog's handlers directly in place of user clicks. What the tests share is the settings, which
// init() clears of the groups they write.
class TestRelayTableDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }
    // Runs before each test function and before each data row, so configurations, relay slots and
    // known casters saved by one do not show up in the next.
    void init()
    {
        clearGroup(QStringLiteral("RelayCasterConfig"));
        clearGroup(QStringLiteral("Relay"));
        clearGroup(QStringLiteral("KnownCasters"));
    }
    void openingState();
    void tlsPortCoupling_data();
    void tlsPortCoupling();
    void decimalCommaBecomesPoint();
    void savedConfigurations();
    void fillConnectionDetails_data();
    void fillConnectionDetails();
    void okOnNewStreamStartsOneRelay();
    void okOnEditedSlotKeepsItsPlace();
    void editedSlotGoneMeanwhile();
    void knownCasterHidesPasswordAndFetches();
    void mountPointsFromTestTable();
    void mountPointsFromStr2str();
    void pendingPollsGiveUp();
    void emptyHostRefused();

private:
    // Members, not locals of initTestCase(), because QTemporaryDir deletes its directory when
    // destroyed and these must last through all the tests.
    QTemporaryDir m_home, m_data;
};

void TestRelayTableDialog::openingState()
{
    // Written before the rig and the dialog exist, in the order beta, Alpha. The list checked
    // below has Alpha first, so the order of writing is not what the user sees.
    writeConfig(QStringLiteral("beta"), QStringLiteral("h1"), 2101, false);
    writeConfig(QStringLiteral("Alpha"), QStringLiteral("h2"), 2101, false);
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    QCOMPARE(d.windowTitle(), QStringLiteral("Add New Caster Stream"));
    QVERIFY(box(&d, "parseCheckBox")->isChecked());
    // The object name doubles as the failure message; without it a failing loop would not tell
    // which box was wrong.
    for (const char *name : {"loggingCheckBox", "chkBx_HideInCasterTable", "chkBxUseSSL", "chkBxUseR2",
                             "sendGGACheckBox", "slowDataCheckBox", "chkBxUseManualCasterEntry"})
        QVERIFY2(!box(&d, name)->isChecked(), name);
    // The position fields stay disabled while sendGGACheckBox is off. The interval list does not
    // follow that rule and is enabled from the start.
    for (const char *name : {"latitudeEdit", "longitudeEdit", "heightEdit"})
        QVERIFY2(!edit(&d, name)->isEnabled(), name);
    QVERIFY(child<QComboBox>(&d, "nmeaIntervalComboBox")->isEnabled());
    for (const char *name : {"cancelButton", "mapButton", "tableButton"})
        QVERIFY2(!child<QPushButton>(&d, name)->isEnabled(), name);
    auto *configs = child<QComboBox>(&d, "configurationComboBox");
    // Nothing is selected although the list has entries, the first being a single space. Opening
    // the dialog therefore loads no saved configuration.
    QCOMPARE(configs->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < configs->count(); ++i)
        items << configs->itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral(" "), QStringLiteral("Alpha"), QStringLiteral("beta")}));
    QCOMPARE(edit(&d, "passwordEdit")->echoMode(), QLineEdit::PasswordEchoOnEdit);

    // The constructor alone sets the title, as initNewEntry() is not called here. The slot index
    // counts from 0 and the title from 1, so index 2 reads "Slot #3".
    RelayTableDialog e(false, 2, QStringLiteral("XYZ"));
    QCOMPARE(e.windowTitle(), QStringLiteral("Edit Caster Entry for Slot #3: XYZ"));
}

// The first three columns are the starting port, the starting TLS state and the user's action:
// "leave" finishes editing the port, "click" toggles the TLS box. The last three are the expected
// TLS, Rev2 and port.
void TestRelayTableDialog::tlsPortCoupling_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("tlsBefore");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("rev2");
    QTest::addColumn<QString>("portAfter");
    QTest::newRow("443 typed") << "443" << false << "leave" << true << true << "443";
    // Turning TLS off takes 443 back to 2101 but leaves Rev2 ticked: the coupling switches Rev2 on
    // together with TLS, never off in these rows.
    QTest::newRow("TLS off on 443") << "443" << true << "click" << false << true << "2101";
    QTest::newRow("TLS on at 2101") << "2101" << false << "click" << true << true << "443";
    QTest::newRow("TLS on, empty") << "" << false << "click" << true << true << "443";
    // Only an empty port or the plain default 2101 is replaced by 443. A port the user chose, such
    // as 8443, survives the click, and typing it does not switch TLS on as 443 does.
    QTest::newRow("TLS on at 8443") << "8443" << false << "click" << true << true << "8443";
    QTest::newRow("8443 typed") << "8443" << false << "leave" << false << false << "8443";
}

void TestRelayTableDialog::tlsPortCoupling()
{
    QFETCH(QString, port);
    QFETCH(bool, tlsBefore);
    QFETCH(QString, action);
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    d.show();
    QCheckBox *tls = box(&d, "chkBxUseSSL");
    // Done before the port is set, so whatever ticking the boxes does to the port field is
    // overwritten by the row's own value.
    if (tlsBefore) {
        tls->setChecked(true);
        box(&d, "chkBxUseR2")->setChecked(true);
    }
    QLineEdit *portEdit = edit(&d, "portEdit");
    portEdit->setText(port);
    // setText() does not emit editingFinished, which normally comes from Return or loss of focus,
    // so the signal is invoked by hand. click() toggles the box and emits clicked as a user's
    // click would.
    if (action == QLatin1String("leave"))
        QMetaObject::invokeMethod(portEdit, "editingFinished");
    else
        tls->click();
    // QTEST compares with the column of that name in the current row.
    QTEST(tls->isChecked(), "tls");
    QTEST(box(&d, "chkBxUseR2")->isChecked(), "rev2");
    QTEST(portEdit->text(), "portAfter");
}

void TestRelayTableDialog::decimalCommaBecomesPoint()
{
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    // Enables the position fields, which start disabled; a disabled line edit ignores key presses
    // and the texts would stay empty.
    box(&d, "sendGGACheckBox")->click();
    // Typed key by key, because setText() bypasses an input validator and is not what a user does.
    // The comma has to be a point as soon as it is in the field: "12,5" reads "12.5".
    QTest::keyClicks(edit(&d, "latitudeEdit"), QStringLiteral("12,5"));
    QTest::keyClicks(edit(&d, "longitudeEdit"), QStringLiteral("-3,25"));
    QCOMPARE(edit(&d, "latitudeEdit")->text(), QStringLiteral("12.5"));
    QCOMPARE(edit(&d, "longitudeEdit")->text(), QStringLiteral("-3.25"));
}

// One dialog goes through load, save, overwrite, refusal and removal. Each step builds on the
// fields and the selection left by the one before, so the order matters.
void TestRelayTableDialog::savedConfigurations()
{
    writeConfig(QStringLiteral("Keep"), QStringLiteral("keep.example"), 2101, false);
    // Stored with TLS on and port 2101, a pair that the port coupling has to correct on loading.
    writeConfig(QStringLiteral("Secure"), QStringLiteral("tls.example"), 2101, true);
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    auto *configs = child<QComboBox>(&d, "configurationComboBox");
    QLineEdit *name = edit(&d, "configurationEdit");

    // Loading a TLS configuration into a plain dialog: 2101 becomes 443.
    configs->setCurrentText(QStringLiteral("Secure"));
    QCOMPARE(edit(&d, "hostEdit")->text(), QStringLiteral("tls.example"));
    QVERIFY(box(&d, "chkBxUseSSL")->isChecked());
    QCOMPARE(edit(&d, "portEdit")->text(), QStringLiteral("443"));
    QVERIFY(consoleCount(&rig.console, QStringLiteral("secure socket")) > 0);

    // Save under a new name: added and selected.
    name->setText(QStringLiteral("Fresh"));
    edit(&d, "hostEdit")->setText(QStringLiteral("fresh.example"));
    d.onSaveConfigButtonClicked();
    QCOMPARE(configs->currentText(), QStringLiteral("Fresh"));
    QVERIFY(settingsBytes().contains(QStringLiteral("[RelayCasterConfig]")) || settingsBytes().contains("Fresh"));
    // A second management object takes its list from the settings, so finding "Fresh" there shows
    // that the save went beyond the dialog's own combo box.
    RelayCasterManagement reread;
    QStringList names;
    for (const CasterConnectionDetails &r : reread.configurations)
        names << r.configurationName;
    QVERIFY(names.contains(QStringLiteral("Fresh")));

    // The loaded name asks to overwrite: No writes nothing, Yes writes.
    edit(&d, "hostEdit")->setText(QStringLiteral("changed.example"));
    QString title;
    // The answer is arranged before the save, because the message box opens and has to be closed
    // inside that call. The box's title is handed back through the pointer.
    answerBox(QMessageBox::No, &title);
    d.onSaveConfigButtonClicked();
    QCOMPARE(title, QStringLiteral("Overwrite Configuration"));
    QVERIFY(!settingsBytes().contains(QStringLiteral("changed.example")));
    // Entered again so that the Yes case does not depend on what the refused save left in the
    // field.
    edit(&d, "hostEdit")->setText(QStringLiteral("changed.example"));
    answerBox(QMessageBox::Yes);
    d.onSaveConfigButtonClicked();
    QVERIFY(settingsBytes().contains(QStringLiteral("changed.example")));

    // Another saved name, and an empty one.
    name->setText(QStringLiteral("Keep"));
    answerBox(QMessageBox::Ok, &title);
    d.onSaveConfigButtonClicked();
    QCOMPARE(title, QStringLiteral("Duplicated Title"));
    name->clear();
    answerBox(QMessageBox::Ok, &title);
    d.onSaveConfigButtonClicked();
    QCOMPARE(title, QStringLiteral("Invalid Title"));

    // Remove deletes that group only; the others' lines stay as they were.
    const QString before = settingsBytes();
    // Picks one configuration's lines out of the file. In the INI format QSettings writes a nested
    // key as Keep\mountPtDetail=..., so the prefix with its backslash matches that configuration
    // and not another whose name merely begins the same way.
    auto section = [](const QString &all, const QString &key) {
        QStringList out;
        for (const QString &l : all.split(QLatin1Char('\n')))
            if (l.startsWith(key))
                out << l;
        return out;
    };
    // Selecting loads the entry and puts its name in the edit field, which makes it the one that
    // Remove deletes.
    configs->setCurrentText(QStringLiteral("Fresh"));
    QCOMPARE(name->text(), QStringLiteral("Fresh"));
    d.onRemoveButtonClicked();
    const QString after = settingsBytes();
    QVERIFY(section(after, QStringLiteral("Fresh\\")).isEmpty());
    // Guards the comparison that follows: two empty lists would be equal too and prove nothing.
    QVERIFY(!section(before, QStringLiteral("Keep\\")).isEmpty());
    QCOMPARE(section(after, QStringLiteral("Keep\\")), section(before, QStringLiteral("Keep\\")));
    QCOMPARE(section(after, QStringLiteral("Secure\\")), section(before, QStringLiteral("Secure\\")));
    QCOMPARE(configs->findText(QStringLiteral("Fresh")), -1);
}

// slowItem and interval are combo box indexes; extraTime and rate are the expected results in
// milliseconds. Interval index 1 is 5 s and gives 5000, index 4 is 60 s and gives 60000.
void TestRelayTableDialog::fillConnectionDetails_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<int>("slowItem");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("extraTime");
    QTest::addColumn<int>("rate");
    QTest::newRow("Slow 30, 5 s") << true << 1 << 1 << false << 30000 << 5000;
    // The slow list stands on item 3 but its box is off, so the extra time must be 0. "Once" is
    // stored as rate 0.
    QTest::newRow("Slow off, Once") << false << 3 << 0 << false << 0 << 0;
    QTest::newRow("Slow 120, 120 s, manual") << true << 4 << 5 << true << 120000 << 120000;
    QTest::newRow("60 s") << false << 0 << 4 << false << 0 << 60000;
}

void TestRelayTableDialog::fillConnectionDetails()
{
    QFETCH(bool, slow);
    QFETCH(int, slowItem);
    QFETCH(int, interval);
    QFETCH(bool, manual);
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    edit(&d, "hostEdit")->setText(QStringLiteral("remote.example"));
    edit(&d, "portEdit")->setText(QStringLiteral("2102"));
    child<QComboBox>(&d, "mpComboBox")->setEditText(QStringLiteral("MP1"));
    // The position fields are disabled here, since GGA sending is off, yet their contents still go
    // into the record. Text that is no number, like the "x" for the height, becomes 0.0.
    edit(&d, "latitudeEdit")->setText(QStringLiteral("45.5"));
    edit(&d, "heightEdit")->setText(QStringLiteral("x"));
    box(&d, "slowDataCheckBox")->setChecked(slow);
    child<QComboBox>(&d, "slowCbBox")->setCurrentIndex(slowItem);
    child<QComboBox>(&d, "nmeaIntervalComboBox")->setCurrentIndex(interval);
    box(&d, "chkBxUseManualCasterEntry")->setChecked(manual);
    CasterConnectionDetails r;
    // The record starts with filter values already in it, to show that filling resets them and
    // does not just leave what the caller passed in.
    r.zide_FilterActive = true;
    r.zide_Add << QStringLiteral("X");
    d.fillConnectionDetails(&r);
    QCOMPARE(r.host, QStringLiteral("remote.example"));
    QCOMPARE(int(r.port), 2102);
    QCOMPARE(r.mountPt, QStringLiteral("MP1"));
    QCOMPARE(r.latitude, 45.5);
    QCOMPARE(r.height, 0.0);
    QTEST(r.extraTime, "extraTime");
    QTEST(r.NMEArate, "rate");
    QCOMPARE(r.useManCasterEntry, manual);
    QCOMPARE(r.loggingPt, 1);
    QVERIFY(!r.zide_FilterActive && r.zide_Add.isEmpty());
    QVERIFY(r.zide_SendDuringUDecode);
}

// Follows a new stream from the filled dialog to the request at the remote caster and to the
// settings, then checks that a blank mount point makes no relay.
void TestRelayTableDialog::okOnNewStreamStartsOneRelay()
{
    RemoteCaster remote("ICY 200 OK\r\n\r\n");
    // The connection stays open after the reply. If the caster closed it, a relay connecting again
    // could raise the connection count that is checked below.
    remote.setCloseAfterReply(false);
    Rig rig;
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false);
    edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d, "portEdit")->setText(QString::number(remote.port()));
    edit(&d, "userEdit")->setText(QStringLiteral("u1"));
    edit(&d, "passwordEdit")->setText(QStringLiteral("p1"));
    child<QComboBox>(&d, "mpComboBox")->setEditText(QStringLiteral("REMOTE"));
    edit(&d, "vanityNameEdit")->setText(QStringLiteral("LOCALNAME"));
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(rig.relays().size(), 1);
    QVERIFY(waitFor([&] { return remote.requests.size() >= 1; }, 5000));
    // Gives a second, unwanted connection time to appear; checking right after the first request
    // would miss it.
    QTest::qWait(300);
    QCOMPARE(remote.connections, 1);
    QCOMPARE(remote.requests.size(), 1);
    QVERIFY(remote.requests.first().startsWith("GET /REMOTE "));
    relayBaseStation *relay = rig.relays().first();
    QCOMPARE(relay->slotMountPt()->displayName(), QStringLiteral("LOCALNAME"));
    QVERIFY(relay->slotMountPt()->baseNumber() > 0);
    // The first relay is saved as slot 0, in the same text form that detailText() makes from its
    // details. It keeps the remote mount point REMOTE, not the local display name.
    const QString detail = AppSettings::instance()->value(QStringLiteral("Relay/0/mountPtDetail")).toString();
    QCOMPARE(detail, RelayCasterManagement::detailText(relay->connectionDetails()));
    QVERIFY(detail.endsWith(QStringLiteral("@127.0.0.1:%1/REMOTE").arg(remote.port())));

    // An empty mount point closes silently; nothing more is made.
    RelayTableDialog e(true, 0, QString());
    e.initNewEntry(rig.server.data(), &rig.console, false);
    edit(&e, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    // Two spaces count as an empty mount point.
    child<QComboBox>(&e, "mpComboBox")->setEditText(QStringLiteral("  "));
    e.accept();
    QCOMPARE(e.result(), int(QDialog::Rejected));
    QCOMPARE(rig.relays().size(), 1);
}

// Editing replaces the relay object. The edited slot is the middle one of three, so a replacement
// appended at the end or put in front would be noticed.
void TestRelayTableDialog::okOnEditedSlotKeepsItsPlace()
{
    Rig rig;
    const QString detail = QStringLiteral("u:[cA==]@127.0.0.1:9/MP");
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/FIRST"), {{QStringLiteral("vanityName"), QStringLiteral("ONE")}});
    relayBaseStation *target = rig.makeRelay(detail, {{QStringLiteral("vanityName"), QStringLiteral("TWO")}});
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/LAST"), {{QStringLiteral("vanityName"), QStringLiteral("THREE")}});
    MountPt *old = target->slotMountPt();
    // The alias, base number, account name and filter are set on the running slot, not in the
    // dialog. The replacement can have them only if OK carries them over from the old slot.
    old->setAlias(QStringLiteral("ALIAS2"));
    old->setBaseNumber(4242);
    old->setAccountName(QStringLiteral("CA004242"));
    target->getProcessStream()->zide().setZideFilterActive(true);
    target->getProcessStream()->zide().setZideFilterText(QStringLiteral("1004,1012"));
    // A QPointer turns null when its object is deleted, so the end of the old relay can be seen
    // without touching it.
    QPointer<relayBaseStation> gone(target);
    // Read back before OK, while the old relay is sure to exist, and compared in the form the
    // filter itself returns, not the text passed in.
    const QString filterText = target->getProcessStream()->zide().getZideFilterText();

    // The stream table names a slot by its display name: the alias here.
    RelayTableDialog d(false, 1, QStringLiteral("ALIAS2"));
    d.initNewEntry(rig.server.data(), &rig.console, false);
    QCOMPARE(edit(&d, "hostEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QComboBox>(&d, "mpComboBox")->currentText(), QStringLiteral("MP"));
    // The vanity name field keeps TWO although the slot is displayed as ALIAS2; the two names are
    // separate and the alias wins for display.
    QCOMPARE(edit(&d, "vanityNameEdit")->text(), QStringLiteral("TWO"));
    // The one edit made. Port 10 in place of 9 tells the new relay from the old one, both in the
    // list and in the saved record.
    edit(&d, "portEdit")->setText(QStringLiteral("10"));
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QList<relayBaseStation *> relays = rig.relays();
    QCOMPARE(relays.size(), 3);
    QVERIFY(relays.at(1) != target);
    QCOMPARE(relays.at(0)->slotMountPt()->vName(), QStringLiteral("ONE"));
    QCOMPARE(relays.at(2)->slotMountPt()->vName(), QStringLiteral("THREE"));
    const MountPt *mp = relays.at(1)->slotMountPt();
    QCOMPARE(int(mp->port()), 10);
    QCOMPARE(mp->alias(), QStringLiteral("ALIAS2"));
    QCOMPARE(mp->baseNumber(), 4242);
    QCOMPARE(mp->accountName(), QStringLiteral("CA004242"));
    QVERIFY(relays.at(1)->getProcessStream()->zide().isZideFilterActive());
    QCOMPARE(relays.at(1)->getProcessStream()->zide().getZideFilterText(), filterText);
    // The old relay need not be gone when accept() returns, so its deletion is waited for, up to 2
    // s.
    QVERIFY(waitFor([&] { return gone.isNull(); }, 2000));
    QVERIFY(AppSettings::instance()->value(QStringLiteral("Relay/1/mountPtDetail")).toString().contains(":10/MP"));
}

// The slot disappears between opening the dialog and pressing OK. Index 1 is then past the end of
// the list and no slot is called TWO.
void TestRelayTableDialog::editedSlotGoneMeanwhile()
{
    Rig rig;
    rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/A"), {{QStringLiteral("vanityName"), QStringLiteral("ONE")}});
    relayBaseStation *two =
        rig.makeRelay(QStringLiteral("u:[cA==]@127.0.0.1:9/B"), {{QStringLiteral("vanityName"), QStringLiteral("TWO")}});
    RelayTableDialog d(false, 1, QStringLiteral("TWO"));
    d.initNewEntry(rig.server.data(), &rig.console, false);
    delete two;
    relayBaseStation *one = rig.relays().first();
    QString title;
    answerBox(QMessageBox::Ok, &title);
    d.accept();
    QCOMPARE(title, QStringLiteral("Error!"));
    // Comparing pointers shows that the remaining relay is the same object: it was neither
    // replaced by the edit nor joined by a new one.
    QCOMPARE(rig.relays(), QList<relayBaseStation *>({one}));
}

void TestRelayTableDialog::knownCasterHidesPasswordAndFetches()
{
    RemoteCaster remote(RemoteCaster::tableReply("STR;K1;x;RTCM 3;;;;;;;;;;;;;;;\r\n"));
    // A known caster is stored under its host name as user:password@host:port/. It has to be there
    // before the dialog builds its caster list.
    AppSettings::instance()->setGroupValue(QStringLiteral("KnownCasters"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("kuser:s3cret@127.0.0.1:%1/").arg(remote.port()));
    syncSettingsChecked(AppSettings::instance());
    Rig rig;
    // Declared before the dialog, which is given its address: locals are destroyed in reverse
    // order, so the reader outlives the dialog.
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    auto *casters = child<QComboBox>(&d, "casterComboBox");
    QCOMPARE(casters->count(), 1);
    QVERIFY(!casters->itemText(0).contains(QStringLiteral("s3cret")));
    // Selecting the entry is enough to start the fetch; no button is pressed. It fills in host,
    // user and password, and exactly one table request reaches the caster.
    casters->setCurrentIndex(0);
    QCOMPARE(edit(&d, "hostEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(edit(&d, "passwordEdit")->text(), QStringLiteral("s3cret"));
    QCOMPARE(edit(&d, "userEdit")->text(), QStringLiteral("kuser"));
    QVERIFY(child<QLabel>(&d, "getMpLabel")->text().contains(QStringLiteral("Pending reply...")));
    QVERIFY(waitFor([&] { return remote.requests.size() == 1; }, 5000));
}

void TestRelayTableDialog::mountPointsFromTestTable()
{
    // The table is sent as bravo, Alpha, charlie and expected as Alpha, bravo, charlie, so the
    // dialog has to sort what it receives.
    RemoteCaster remote(RemoteCaster::tableReply("STR;bravo;B;RTCM 3;;;;;;;;;;;;;;;\r\n"
                                                 "STR;Alpha;A;RTCM 3;;;;;;;;;;;;;;;\r\n"
                                                 "STR;charlie;C;RTCM 3;;;;;;;;;;;;;;;\r\n"));
    Rig rig;
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d, "portEdit")->setText(QString::number(remote.port()));
    // The same handler starts a lookup and polls it. The first call sends the request; once the
    // reader holds a table for this host and port, the next call takes the mount points from it.
    d.onGetMpButtonClicked();
    QVERIFY(waitFor([&] { return reader.tableIndexFor(QStringLiteral("127.0.0.1"), remote.port()) >= 0; }, 5000));
    d.onGetMpButtonClicked(); // the poll
    auto *mps = child<QComboBox>(&d, "mpComboBox");
    QCOMPARE(mps->count(), 3);
    const QStringList want{QStringLiteral("Alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(mps->itemText(i), want.at(i));
        // Each item carries its own tooltip with the mount point name in bold, so sorting must
        // keep tooltip and name together.
        QVERIFY2(mps->itemData(i, Qt::ToolTipRole).toString().contains(QStringLiteral("<b>") + want.at(i)),
                 qPrintable(mps->itemData(i, Qt::ToolTipRole).toString()));
    }
    QVERIFY(child<QLabel>(&d, "getMpLabel")->text().contains(QStringLiteral("(3 entries)")));
    QVERIFY(child<QPushButton>(&d, "mapButton")->isEnabled());
    QVERIFY(child<QPushButton>(&d, "tableButton")->isEnabled());
    QVERIFY(!child<QPushButton>(&d, "cancelButton")->isEnabled());
    // overrideCursor() returns null when no override is set; the busy cursor shown during the
    // lookup has been taken back.
    QVERIFY(!QApplication::overrideCursor());
}

// Runs the lookup against a real caster program in place of the test caster. One port takes the
// input stream, to which nothing is sent, and the other serves the mount point MNT.
void TestRelayTableDialog::mountPointsFromStr2str()
{
    const quint16 in = freePort(), out = freePort();
    QProcess str2str;
    str2str.start(QStringLiteral("str2str"), {QStringLiteral("-in"), QStringLiteral("tcpsvr://:%1").arg(in),
                                              QStringLiteral("-out"), QStringLiteral("ntripc://:%1/MNT").arg(out)});
    QVERIFY2(str2str.waitForStarted(), "str2str is missing");
    // However long a starved core makes its start, while it runs.
    waitFor([&] { return canConnect(out) || str2str.state() == QProcess::NotRunning; }, 240000);
    QVERIFY(canConnect(out));
    Rig rig;
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&d, "portEdit")->setText(QString::number(out));
    d.onGetMpButtonClicked();
    auto *mps = child<QComboBox>(&d, "mpComboBox");
    // The condition does the polling itself, but only after the reader has the table. Each call
    // made while the reply is pending uses up one of the dialog's limited polls, and this loop
    // could exhaust them before a slow reply arrives.
    QVERIFY(waitFor([&] {
        if (reader.tableIndexFor(QStringLiteral("127.0.0.1"), out) < 0)
            return false;
        d.onGetMpButtonClicked();
        return mps->count() > 0;
    }, 8000));
    QCOMPARE(mps->itemText(0), QStringLiteral("MNT"));
    // Waits for the end as well, so the process is not left to the QProcess destructor. If an
    // earlier check fails, that destructor kills it.
    str2str.kill();
    str2str.waitForFinished();
}

// A caster with an empty reply keeps the lookup pending, which leads through each way a lookup can
// end without a table: giving up, Cancel, and closing the dialog.
void TestRelayTableDialog::pendingPollsGiveUp()
{
    RemoteCaster silent(QByteArray(), false);
    Rig rig;
    // Lives outside the inner block so that both dialogs use the same reader, and the second meets
    // whatever the first left behind.
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    reader.init(0, &rig.console);
    {
        RelayTableDialog d(true, 0, QString());
        d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
        edit(&d, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
        edit(&d, "portEdit")->setText(QString::number(silent.port()));
        QLabel *label = child<QLabel>(&d, "getMpLabel");
        d.onGetMpButtonClicked();
        QCOMPARE(label->text(), QStringLiteral("<font color=blue><b>Pending reply...</b></font>"));
        QVERIFY(QApplication::overrideCursor());
        QVERIFY(child<QPushButton>(&d, "cancelButton")->isEnabled());
        // The first call started the lookup; these six are polls, and each adds one " ..." to the
        // label. After poll 2 it reads "Pending reply... ... ...".
        for (int poll = 1; poll <= 6; ++poll) {
            d.onGetMpButtonClicked();
            QCOMPARE(label->text(), QStringLiteral("<font color=blue><b>Pending reply...%1</b></font>")
                                        .arg(QStringLiteral(" ...").repeated(poll)));
        }
        // The seventh poll gives up: the label turns to the failure text, the three buttons are
        // disabled and the cursor is restored.
        d.onGetMpButtonClicked();
        QCOMPARE(label->text(),
                 QStringLiteral("<font color=Coral><b>Failed to retreieve mount point list. Please retry.</b></font>"));
        for (const char *name : {"cancelButton", "mapButton", "tableButton"})
            QVERIFY2(!child<QPushButton>(&d, name)->isEnabled(), name);
        QVERIFY(!QApplication::overrideCursor());

        // Cancel while pending.
        d.onGetMpButtonClicked();
        QVERIFY(QApplication::overrideCursor());
        d.on_cancelButton_clicked();
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(label->text().contains(QStringLiteral("<b>Cancelled</b>")));

        // One start and one poll, then the block ends with the lookup pending. The override cursor
        // belongs to the whole application, so if the dialog's destruction did not restore it, it
        // would stay for all windows.
        d.onGetMpButtonClicked();
        d.onGetMpButtonClicked();
        QVERIFY(QApplication::overrideCursor());
    } // closed while pending
    QVERIFY(!QApplication::overrideCursor());
    RelayTableDialog next(true, 0, QString());
    next.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    edit(&next, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    edit(&next, "portEdit")->setText(QString::number(silent.port()));
    // Same caster and same reader, yet the label has no extra dots: the poll count belongs to the
    // dialog and starts afresh.
    next.onGetMpButtonClicked();
    QCOMPARE(child<QLabel>(&next, "getMpLabel")->text(),
             QStringLiteral("<font color=blue><b>Pending reply...</b></font>"));
    next.reject();
    QVERIFY(!QApplication::overrideCursor());
}

// With no host there is nothing to ask, so the lookup ends in the same call, without a busy
// cursor. The empty port is still filled in with 2101.
void TestRelayTableDialog::emptyHostRefused()
{
    Rig rig;
    CasterTableReader reader(AppSettings::instance(), &rig.clock);
    RelayTableDialog d(true, 0, QString());
    d.initNewEntry(rig.server.data(), &rig.console, false, &reader);
    d.onGetMpButtonClicked();
    QCOMPARE(edit(&d, "portEdit")->text(), QStringLiteral("2101"));
    QVERIFY(child<QLabel>(&d, "getMpLabel")->text().endsWith(QStringLiteral("Please retry..</b></font>")));
    QVERIFY(child<QPushButton>(&d, "cancelButton")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

#include "common/testmain.h"
// Supplies main() for the test class. The .moc file is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
VESK_TEST_MAIN(TestRelayTableDialog)
#include "tst_relaytabledialog.moc"
