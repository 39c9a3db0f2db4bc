// The push-in settings dialog against a real server and reservation store:
// what it shows, the seven keys Accept writes, the one master password the
// server and the store then check pushing servers against, and Cancel.
#include "inbound/support/inboundrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "ui/editpushinsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

using namespace inbound;

namespace {
// No test here adds a reservation for NORES, so the answer depends on the password passed in, as
// checked by the store itself and not by the dialog.
bool admitsUnreserved(Rig &rig, const QString &password)
{
    return rig.server->reservations()->matchPushIn(QString(), password, QStringLiteral("NORES"),
                                                   QStringLiteral("127.0.0.1"), false, 0, nullptr);
}

// Names within the Pushed group: Accept must write all of them, including those of untouched
// fields, and Cancel none.
const char *const kKeys[] = {"password", "warnOnFailed", "showPUSHinConnections", "allowPUSHinConnections",
                             "parsePUSHinConnections", "autosortPUSHinConnections", "autosortPUSHinOrder"};
} // namespace

class TestPushInSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void absentKeyShowsBuiltInPassword();
    void acceptWritesSevenKeysAndOnePassword();
    void emptyPasswordAdmitsNoUnreservedServer();
    void cancelWritesNothing();
    void generateMakesEightCharacters();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void TestPushInSettingsDialog::initTestCase()
{
    setUpProgram(m_home, m_data);
}

void TestPushInSettingsDialog::init()
{
    // The settings object is shared by all tests. Without clearing the group, keys written by an
    // accepted dialog would still be there when the Cancel test looks for their absence.
    AppSettings::instance()->remove(QStringLiteral("Pushed"));
}

void TestPushInSettingsDialog::absentKeyShowsBuiltInPassword()
{
    Rig rig;
    EditPUSHinSettings d(rig.server.data());
    // With a null argument the call yields the built-in password, which later tests use as the one
    // that must no longer be admitted.
    QCOMPARE(d.passwordEdit()->text(), PushedInReservations::masterPasswordSetting(nullptr));
    QVERIFY(d.passwordEdit()->text() != QStringLiteral("wizgul"));
    QVERIFY(d.warnBox()->isChecked());
}

void TestPushInSettingsDialog::acceptWritesSevenKeysAndOnePassword()
{
    Rig rig;
    // Opened before the dialog is accepted, so that there is a store to receive the new password.
    rig.server->stores().openReservations();
    EditPUSHinSettings d(rig.server.data());
    d.passwordEdit()->setText(QStringLiteral("Fresh9pw"));
    d.warnBox()->setChecked(false);
    d.showBox()->setChecked(false);
    // The dialog is never shown or executed; click() runs the connected slots directly, so the
    // result can be read on the next line.
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.isSaved());
    AppSettings *s = AppSettings::instance();
    for (const char *key : kKeys)
        QVERIFY2(s->contains(QStringLiteral("Pushed/") + QLatin1String(key)), key);
    QCOMPARE(s->getPushed(QStringLiteral("password")).toString(), QStringLiteral("Fresh9pw"));
    QCOMPARE(s->getPushed(QStringLiteral("warnOnFailed")).toBool(), false);
    QCOMPARE(s->getPushed(QStringLiteral("autosortPUSHinOrder")).toInt(), rig.server->settings().autosortPUSHinOrder());
    QCOMPARE(rig.server->settings().pushInMasterPassword(), QStringLiteral("Fresh9pw"));
    QVERIFY(!rig.server->settings().warnOnFailedPushIn());
    QVERIFY(!rig.server->settings().showPUSHinConnections());
    // The password is held in three places: the saved settings, the server's settings and the
    // store. All must agree, as the store is what decides on a pushing server.
    QCOMPARE(rig.server->reservations()->masterPassword(), QStringLiteral("Fresh9pw"));
    QVERIFY(admitsUnreserved(rig, QStringLiteral("Fresh9pw")));
    QVERIFY(!admitsUnreserved(rig, PushedInReservations::masterPasswordSetting(nullptr)));
}

void TestPushInSettingsDialog::emptyPasswordAdmitsNoUnreservedServer()
{
    Rig rig;
    rig.server->stores().openReservations();
    EditPUSHinSettings d(rig.server.data());
    d.passwordEdit()->clear();
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    // The default "x" tells a saved empty password from a missing key, which would return "x".
    QCOMPARE(AppSettings::instance()->getPushed(QStringLiteral("password"), QStringLiteral("x")).toString(), QString());
    // An empty password offered against an empty master password is equal to it, yet must not be
    // let in. Nor may the built-in password step in for the empty one.
    QVERIFY(!admitsUnreserved(rig, QString()));
    QVERIFY(!admitsUnreserved(rig, PushedInReservations::masterPasswordSetting(nullptr)));
}

void TestPushInSettingsDialog::cancelWritesNothing()
{
    Rig rig;
    rig.server->stores().openReservations();
    // This sets the password on the server and in the store without writing the key, so the check
    // for absent keys below still holds.
    rig.server->settings().setPushInPassword(QStringLiteral("Kept1pw"), true);
    EditPUSHinSettings d(rig.server.data());
    d.passwordEdit()->setText(QStringLiteral("Other2pw"));
    d.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    for (const char *key : kKeys)
        QVERIFY2(!AppSettings::instance()->contains(QStringLiteral("Pushed/") + QLatin1String(key)), key);
    QCOMPARE(rig.server->settings().pushInMasterPassword(), QStringLiteral("Kept1pw"));
    QCOMPARE(rig.server->reservations()->masterPassword(), QStringLiteral("Kept1pw"));
}

void TestPushInSettingsDialog::generateMakesEightCharacters()
{
    Rig rig;
    EditPUSHinSettings d(rig.server.data());
    const QString before = d.passwordEdit()->text();
    // The button is looked up by its object name, which therefore has to stay btGeneratePW in the
    // dialog.
    d.findChild<QPushButton *>(QStringLiteral("btGeneratePW"))->click();
    QCOMPARE(d.passwordEdit()->text().size(), 8);
    QVERIFY(d.passwordEdit()->text() != before);
}

#include "common/testmain.h"
// The dialog's widgets need a full application object, so the guiless main of the socket tests
// would not do.
VESK_TEST_MAIN(TestPushInSettingsDialog)
#include "tst_pushinsettingsdialog.moc"
