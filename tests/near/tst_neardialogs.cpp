// The NEAR dialogs offscreen on a real caster core: the settings dialog's
// name and region checks, resets, pool type rule and what OK writes; the
// station list dialog's list reading and writing, pick list, additions,
// weights and offsets, live rows and Cancel; the weight and offset dialog.
#include "support/nearrig.h"

#include "caster/server/serversettings.h"
#include "foundation/appsettings.h"
#include "ui/nearaddstreamdialog.h"
#include "ui/nearsettingsdialog.h"
#include "ui/userdatadialog.h"
#include "ui/weightoffsetdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace nearrig;

namespace {

// The reason in the refusal box the dialog shows; empty when none is shown.
QString refusalShown(QWidget *dialog)
{
    // The box is looked up by its object name among the dialog's children, so it must be open and
    // parented to the dialog when the check returns. The dialog does not block on it, which is why
    // the test can read the box after the edit.
    auto *box = dialog->findChild<QMessageBox *>(QStringLiteral("nameRefusal"));
    if (!box)
        return QString();
    const QString text = box->text();
    // Closing and deleting the box here means a later call cannot find this one again and report
    // an old refusal for a name that passed.
    box->done(0);
    delete box;
    return text;
}

// Puts text in a field and runs the dialog's check on it. QLineEdit::setText does not emit
// editingFinished, which normally comes from Return or loss of focus, so the signal is emitted by
// hand; without it the text would change and no check would run.
void typeAndFinish(QLineEdit *field, const QString &text)
{
    field->setText(text);
    emit field->editingFinished();
}

} // namespace

// Each test that needs a caster builds its own Rig, so streams and console entries do not leak
// between tests. The AppSettings instance and the two folders are shared by the whole run, so a
// test that depends on a stored setting has to write it itself.
class TestNearDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mountPtNames_data();
    void mountPtNames();
    void nameOnlyDifferingInCaseIsRefusedWhilePublished();
    void regionNames_data();
    void regionNames();
    void resetsAndRanges();
    void poolTypeRule();
    void okWritesListSwitchAndHidden();
    void stationListTextReadAndWritten();
    void pickListAndAdditions();
    void adjustCellOpensWeightDialog();
    void emptiedListSwitchesListOff();
    void liveRowsAndCancel();
    void weightDialog();
    void weightDialogButtonsByRole();

private:
    // Held as members so that the folders outlive every test; QTemporaryDir removes its folder
    // when it is destroyed.
    QTemporaryDir m_home, m_data;
};

// Points the program at temporary folders before anything reads them. The environment and the data
// folder are set before AppSettings::instance() is asked for, so the settings do not come from the
// real user's home. The fixed English locale keeps number texts the same on every machine.
void TestNearDialogs::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QVERIFY(DataFolder::establish(m_data.path()));
    QVERIFY(QDir().mkpath(m_data.path() + QStringLiteral("/VESKlogs")));
    QVERIFY(AppSettings::instance());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Each row gives a name, the first-digit setting and the exact refusal text; an empty reason means
// the name is accepted. The enforced lengths are wider than the 4~12 the messages speak of: 24
// characters pass and 25 do not, 2 pass and 1 does not.
void TestNearDialogs::mountPtNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("firstDigitAllowed");
    QTest::addColumn<QString>("reason");
    const QString chars = QStringLiteral("MountPt must contain only: A~Z,a~z,0~9,_-");
    QTest::newRow("25 long") << QString(25, QLatin1Char('A')) << false
                             << "<b>Long</b>, MountPts are generally only 4~12 chars in length";
    QTest::newRow("24 pass") << QString(24, QLatin1Char('A')) << false << QString();
    // The texts are compared whole, markup and spacing included, so the double space before 4~12
    // has to stay as long as the dialog shows it.
    QTest::newRow("one short") << "A" << false << "<b>Short</b>, MountPts are generally  4~12 chars in length";
    QTest::newRow("two pass") << "AB" << false << QString();
    QTest::newRow("two words") << "TWO WORDS" << false << "MountPts must be a single word";
    QTest::newRow("blank") << "   " << false << "The MountPt string requires non-blank text";
    QTest::newRow("comma") << "A,B" << false << chars;
    QTest::newRow("full stop") << "A.B" << false << chars;
    QTest::newRow("parenthesis") << "A(B" << false << chars;
    QTest::newRow("plus") << "A+B" << false << chars;
    QTest::newRow("markup") << "A<b>" << false << chars;
    QTest::newRow("underscore") << "A_B" << false << QString();
    QTest::newRow("hyphen") << "A-B" << false << QString();
    QTest::newRow("first digit") << "1ABC" << false << "MountPt must start with a char";
    QTest::newRow("first digit allowed") << "1ABC" << true << QString();
    // This row depends on the base called TAKEN that mountPtNames() creates before it opens the
    // dialog.
    QTest::newRow("taken") << "TAKEN" << false << "<b>Dupe</b> That MountPt name is already in use. ";
}

// Runs one row through a dialog of its own: type the name, read the refusal, then check the field
// and the OK button. The last step returns to the stream's own name, which must be accepted
// although the stream already bears it.
void TestNearDialogs::mountPtNames()
{
    QFETCH(QString, name);
    QFETCH(bool, firstDigitAllowed);
    QFETCH(QString, reason);
    Rig rig;
    rig.base(QStringLiteral("TAKEN"), 0);
    // Written on every row, false as well as true, because the setting outlives the row that made
    // it. The server works from what it has read, so readSettings() has to follow before the
    // dialog checks a name.
    AppSettings::instance()->setMisc(QStringLiteral("allowFirstDigit-Bases"), firstDigitAllowed);
    rig.server->settings().readSettings();
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    // The dialog edits a copy and not the live stream, as the table's edit action does; the copy
    // is on the stack, declared before the dialog so that it is destroyed after it.
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    typeAndFinish(dlg.mountPtEdit(), name);
    QCOMPARE(refusalShown(&dlg), reason);
    // A refused name gives the field back the stream's name and holds OK.
    QCOMPARE(dlg.mountPtEdit()->text(), reason.isEmpty() ? name : QStringLiteral("NEARMP"));
    QCOMPARE(dlg.okButton()->isEnabled(), reason.isEmpty());
    // Back to the stream's own name: OK again.
    typeAndFinish(dlg.mountPtEdit(), QStringLiteral("NEARMP"));
    QVERIFY(dlg.okButton()->isEnabled());
}

// With BASE published in the caster's table, typing base is refused although the stream being
// edited is the one that holds BASE. An exact match with the own name is accepted, a change of
// case alone is not.
void TestNearDialogs::nameOnlyDifferingInCaseIsRefusedWhilePublished()
{
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("BASE"));
    // Publishing is the precondition of this case: the name has to be in the caster's table for
    // the comparison to find it. The check on the result stops the test here if the table did not
    // take the name.
    QVERIFY(rig.table->AddUniqueMountPt(&live->mountPt()));
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    typeAndFinish(dlg.mountPtEdit(), QStringLiteral("base"));
    QCOMPARE(refusalShown(&dlg), QStringLiteral("Is VERY similar to another, differing only in case"));
    QCOMPARE(dlg.mountPtEdit()->text(), QStringLiteral("BASE"));
}

// Region names follow looser rules than mount points: a comma is allowed and an empty field is
// accepted, while a single letter, a leading digit, a full stop or a plus sign is refused.
void TestNearDialogs::regionNames_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("reason");
    QTest::newRow("comma passes") << "North,East" << QString();
    QTest::newRow("full stop") << "St.Gallen" << "City names must contain only: A~Z,a~z,0~9,_-,";
    QTest::newRow("plus") << "A+B" << "City names must contain only: A~Z,a~z,0~9,_-,";
    QTest::newRow("first digit") << "9Region" << "City name must start with a char";
    QTest::newRow("one letter") << "Z" << "<b>Short</b>, City names are generally at least 2 chars in length";
    QTest::newRow("empty passes") << "" << QString();
}

void TestNearDialogs::regionNames()
{
    QFETCH(QString, region);
    QFETCH(QString, reason);
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    // The region is set on the live stream before the copy is made, so a refused entry has a known
    // value to fall back to. For example, 9Region is refused and the field shows Zurich again.
    live->setRegionStr(QStringLiteral("Zurich"));
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    typeAndFinish(dlg.regionEdit(), region);
    QCOMPARE(refusalShown(&dlg), reason);
    QCOMPARE(dlg.regionEdit()->text(), reason.isEmpty() ? region : QStringLiteral("Zurich"));
    QCOMPARE(dlg.okButton()->isEnabled(), reason.isEmpty());
}

// Follows values from the store through the dialog and back. The stream holds distances in metres
// and the dialog shows kilometres: a stored 400000 m appears as 250 km, the box's upper end, and
// OK writes 250000 m. A GPS minimum of 0 likewise becomes 1.
void TestNearDialogs::resetsAndRanges()
{
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    QVariantMap stored;
    stored.insert(QStringLiteral("name"), QStringLiteral("NEARMP"));
    stored.insert(QStringLiteral("maxBaseLine"), 400000.0);
    stored.insert(QStringLiteral("hystersis"), 7000.0);
    stored.insert(QStringLiteral("maxSpan"), 50000.0);
    stored.insert(QStringLiteral("minGPS"), 0);
    stored.insert(QStringLiteral("contentTypes"), 2);
    live->applyStoredValues(stored);
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    QCOMPARE(dlg.maxBaseLineBox()->value(), 250.0);
    QCOMPARE(dlg.minGpsBox()->value(), 1);
    QCOMPARE(dlg.contentFlags(), 2);
    dlg.accept();
    QCOMPARE(copy.getMaxBaseLine(), 250000.0);
    QCOMPARE(copy.getMinGPS(), 1);
    // Values within range must survive an OK that did not touch them, so that merely opening and
    // confirming the dialog does not shift them.
    QCOMPARE(copy.getHysteresis(), 7000.0);
    QCOMPARE(copy.getMaxSpan(), 50000.0);

    // The resets give the NEAR core's defaults.
    NearSettingsDialog again(rig.server.data());
    again.setUp(&copy, &rig.console, false);
    // The dialog acts on pressed and not on clicked, so the signal is emitted directly. The reset
    // only fills the boxes; the copy keeps its values until accept().
    emit again.resetDistancesButton()->pressed();
    QCOMPARE(again.maxBaseLineBox()->value(), 60.0);
    QCOMPARE(again.hysteresisBox()->value(), 2.0);
    QCOMPARE(again.maxSpanBox()->value(), 999);
    emit again.resetContentsButton()->pressed();
    // 81 is 64 + 16 + 1, three content flags set. poolTypeRule() gets the same number from GPS,
    // observables and L2 together.
    QCOMPARE(again.contentFlags(), 81);
    QCOMPARE(QList<int>({again.minGpsBox()->value(), again.minGloBox()->value(), again.minGalBox()->value(),
                         again.minCompassBox()->value()}),
             QList<int>({6, 3, 3, 3}));
    QVERIFY(again.sendEcefBox()->isChecked());
    again.accept();
    // After OK the copy holds the defaults in its own units: 60 km becomes 60000 m and 2 km
    // becomes 2000 m.
    QCOMPARE(copy.getContentTypes(), 81);
    QCOMPARE(copy.getMaxBaseLine(), 60000.0);
    QCOMPARE(copy.getHysteresis(), 2000.0);
}

// Choosing a pool type that carries no selectable content clears and locks the content group, and
// returning to RTCM 3 brings back the stream's own flags. The rule runs on a change of the combo
// box, not on opening, so a stored combination is not altered by looking at it.
void TestNearDialogs::poolTypeRule()
{
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    // CMR is stored together with content flags and send-ECEF, a combination the rule would clear
    // if it ran on opening; this is what makes the checks after setUp() meaningful.
    live->setPoolType(NearCmr);
    live->setContentTypes(NearGps | NearObservables | NearL2);
    live->setUseParse(true);
    live->setSendECEFmsg(true);
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    // Opening runs no rule: a CMR stream shows as it is stored.
    QCOMPARE(dlg.poolTypeCombo()->currentIndex(), int(NearCmr));
    // The combo index is used as the pool type's number, so the items must stay in the order of
    // the enumeration. A type added or removed changes this count.
    QCOMPARE(dlg.poolTypeCombo()->count(), 19);
    QVERIFY(dlg.contentGroup()->isEnabled());
    QVERIFY(dlg.contentGroup()->isChecked());
    QVERIFY(dlg.contentBox(NearGps)->isChecked());
    QVERIFY(dlg.sendEcefBox()->isChecked());

    // setCurrentIndex() emits the change signal just as a user's choice does, and the rule runs
    // before the call returns, so its effects can be checked at once.
    dlg.poolTypeCombo()->setCurrentIndex(NearCmrPlus);
    QVERIFY(!dlg.sendEcefBox()->isChecked());
    QVERIFY(!dlg.contentGroup()->isChecked());
    QVERIFY(!dlg.contentGroup()->isEnabled());
    QVERIFY(!dlg.contentBox(NearGps)->isChecked());
    QCOMPARE(dlg.contentFlags(), 0);

    // Back on RTCM 3 the stream's content returns; send-ECEF stays off.
    dlg.poolTypeCombo()->setCurrentIndex(NearRtcm3);
    QVERIFY(dlg.contentGroup()->isEnabled());
    QVERIFY(dlg.contentGroup()->isChecked());
    QCOMPARE(dlg.contentFlags(), 81);
    QVERIFY(dlg.contentBox(NearL2)->isChecked());
    QVERIFY(!dlg.sendEcefBox()->isChecked());
}

// OK writes the list switch and the hidden flag to the copy. The station list is empty here, so
// although its group is checked, the copy ends with the switch off: a list in use needs at least
// one station.
void TestNearDialogs::okWritesListSwitchAndHidden()
{
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    QVERIFY(!dlg.hideBox()->isChecked());
    dlg.stationListGroup()->setChecked(true);
    dlg.hideBox()->setChecked(true);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!copy.getUseStationList());
    QVERIFY(copy.mountPt().isHidden());

    // A hidden stream opens with the box checked.
    NearSettingsDialog again(rig.server.data());
    again.setUp(&copy, &rig.console, false);
    QVERIFY(again.hideBox()->isChecked());
}

// Reads a list with uneven entries and writes it back in one form. A(150%) gives weight 1.5,
// B(12m) gives offset 12 with weight 1, and a bare C gives weight 1. D(300%) is held at 200%, and
// E(20% without its closing bracket gives weight 1.
void TestNearDialogs::stationListTextReadAndWritten()
{
    Rig rig;
    rig.near(QStringLiteral("NEARMP"));
    near_AddStreamDialog dlg;
    dlg.setUp(rig.server.data(), QStringLiteral("NEARMP"), true, QStringLiteral("A(150%),B(12m),C,D(300%),E(20%"));
    QCOMPARE(dlg.names(), QStringList({"A", "B", "C", "D", "E"}));
    QCOMPARE(dlg.weights(), QVector<double>({1.5, 1, 1, 2, 1}));
    QCOMPARE(dlg.offsets(), QVector<double>({0, 12, 0, 0, 0}));
    // Every entry is written with exactly one adjustment and a trailing separator. An offset other
    // than zero is written in metres, otherwise the weight in percent, so the bare C comes back as
    // C(100%).
    QCOMPARE(dlg.listText(QStringLiteral(",")), QStringLiteral("A(150%),B(12m),C(100%),D(200%),E(100%),"));
    QVERIFY(dlg.isListUsed());
    // Typed in the stream, the same text reads the same.
    Nearest n;
    n.setStationList(QStringLiteral("A(150%),B(12m),C,D(300%),E(20%"));
    QCOMPARE(n.stationListText(QStringLiteral(",")), dlg.listText(QStringLiteral(",")));

    // Without a server or a NEAR name nothing is set up.
    near_AddStreamDialog idle;
    idle.setUp(nullptr, QStringLiteral("NEARMP"), true, QStringLiteral("A,B"));
    // The given text names two stations, yet the list stays empty and the combo box does not even
    // get its blank item, so setUp() stops before it does anything.
    QCOMPARE(idle.stationCount(), 0);
    QCOMPARE(idle.streamCombo()->count(), 0);
}

// Covers the two ways to add a station, by the pick list and by typing a name. Both go into the
// same list, and the order of adding is the order of the names.
void TestNearDialogs::pickListAndAdditions()
{
    Rig rig;
    rig.base(QStringLiteral("RTCMB"));
    rig.base(QStringLiteral("SILENT"), 0);
    // NEARMP is published so that it sits in the caster's table while the pick list is built; its
    // absence from the items shows that the stream is not offered to its own pool.
    rig.table->AddUniqueMountPt(&rig.near(QStringLiteral("NEARMP"))->mountPt());
    near_AddStreamDialog dlg;
    dlg.setUp(rig.server.data(), QStringLiteral("NEARMP"), false, QString());
    // Only streams that could serve a pool, behind one blank item.
    QStringList items;
    for (int i = 0; i < dlg.streamCombo()->count(); ++i)
        items << dlg.streamCombo()->itemText(i);
    QCOMPARE(items, QStringList({" ", "RTCMB"}));

    // Choosing the blank item adds nothing, and choosing RTCMB twice leaves one entry.
    dlg.on_cbBoxStreams_activated(QStringLiteral(" "));
    QCOMPARE(dlg.stationCount(), 0);
    dlg.on_cbBoxStreams_activated(QStringLiteral("RTCMB"));
    dlg.on_cbBoxStreams_activated(QStringLiteral("RTCMB"));
    QCOMPARE(dlg.names(), QStringList({"RTCMB"}));

    // "Add Station...": case-sensitive, a second of a name is reported.
    for (const QString &name : {QStringLiteral("base"), QStringLiteral("BASE"), QStringLiteral("base")}) {
        // The entry dialog opens without blocking, so it can be found as a child, filled and
        // accepted in turn. It is deleted in each round, otherwise findChild() could return the
        // previous one.
        dlg.on_pBtAdd_clicked();
        auto *entry = dlg.findChild<UserDataDialog *>(QStringLiteral("stationNameEntry"));
        QVERIFY(entry);
        entry->lineEdit()->setText(name);
        entry->accept();
        delete entry;
    }
    // base and BASE are two stations, so both stay in the list. The third entry repeats base and
    // is the one reported, hence exactly one message below.
    QCOMPARE(dlg.names(), QStringList({"RTCMB", "base", "BASE"}));
    QCOMPARE(rig.entriesContaining(QStringLiteral("The mountPt string [<b>base</b>] is already in the list, ignored."), 4),
             1);
    // The entry refuses what could break a name.
    dlg.on_pBtAdd_clicked();
    auto *entry = dlg.findChild<UserDataDialog *>(QStringLiteral("stationNameEntry"));
    QVERIFY(entry && entry->lineEdit()->validator());
    // validate() takes both arguments by reference, so they need variables. Invalid, rather than
    // Intermediate, means the line edit rejects the bracket as it is typed; a bracket in a name
    // would be read as the start of a weight or offset.
    QString bad = QStringLiteral("A(B");
    int pos = 0;
    QCOMPARE(entry->lineEdit()->validator()->validate(bad, pos), QValidator::Invalid);
    delete entry;
}

// Column 2 holds a station's adjustment, and a click on it opens the weight dialog in the mode
// that matches the cell: percentage for 150 %, offset for 250 m. Accepting writes the result back
// to the same row.
void TestNearDialogs::adjustCellOpensWeightDialog()
{
    Rig rig;
    rig.near(QStringLiteral("NEARMP"));
    near_AddStreamDialog dlg;
    dlg.setUp(rig.server.data(), QStringLiteral("NEARMP"), true, QStringLiteral("A(150%),B,"));
    QCOMPARE(dlg.table()->item(0, 2)->text(), QStringLiteral("150 %"));
    dlg.on_cellClicked(0, 2);
    auto *weight = dlg.findChild<WeightOffsetDialog *>();
    QVERIFY(weight);
    QVERIFY(weight->isPercentage());
    QCOMPARE(weight->percentBox()->value(), 150.0);
    QCOMPARE(weight->windowTitle(), QStringLiteral("Base: A"));
    weight->offsetButton()->click();
    weight->offsetBox()->setValue(250);
    weight->accept();
    delete weight;
    QCOMPARE(dlg.table()->item(0, 2)->text(), QStringLiteral("250 m"));
    // Changing to an offset drops the weight: 1.5 goes back to 1 when 250 m is accepted, so a row
    // carries one adjustment at a time.
    QCOMPARE(dlg.weights().first(), 1.0);
    QCOMPARE(dlg.offsets().first(), 250.0);
    // The offset cell opens in offset mode.
    dlg.on_cellClicked(0, 2);
    weight = dlg.findChild<WeightOffsetDialog *>();
    QVERIFY(weight && !weight->isPercentage());
    QCOMPARE(weight->offsetBox()->value(), 250.0);
    // This second dialog is deleted without being accepted, so the list text below still shows the
    // 250 m from the first.
    delete weight;
    QCOMPARE(dlg.listText(QStringLiteral(",")), QStringLiteral("A(250m),B(100%),"));
}

// Empties the list through the dialog opened from the settings dialog. Saving an empty list turns
// the use of the list off, unchecks the group and reports it once on the console.
void TestNearDialogs::emptiedListSwitchesListOff()
{
    Rig rig;
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    live->setStationList(QStringLiteral("A(150%),B(12m)"));
    live->setUseStationList(true);
    Nearest copy(*live, nullptr);
    NearSettingsDialog dlg(rig.server.data());
    dlg.setUp(&copy, &rig.console, false);
    QCOMPARE(dlg.stationListLabel()->text(), QStringLiteral("A(150%), B(12m), "));
    QVERIFY(dlg.stationListGroup()->isChecked());
    emit dlg.editListButton()->pressed();
    auto *list = dlg.findChild<near_AddStreamDialog *>(QStringLiteral("stationListDialog"));
    QVERIFY(list);
    QVERIFY(list->isListUsed());
    list->on_pBtRemoveAll_clicked();
    list->on_btSave_clicked();
    QCOMPARE(list->result(), int(QDialog::Accepted));
    // Saving the list changes the copy at once, before the settings dialog's own OK. The accept()
    // further down then must not switch the list on again.
    QVERIFY(!dlg.stationListGroup()->isChecked());
    QCOMPARE(copy.stationCount(), 0);
    QVERIFY(!copy.getUseStationList());
    QCOMPARE(rig.entriesContaining(QStringLiteral("no stations were added to the list, so control was reset."), 4), 1);
    dlg.accept();
    QVERIFY(!copy.getUseStationList());
    QCOMPARE(copy.stationCount(), 0);
    // The live stream has not changed.
    QCOMPARE(live->stationCount(), 2);
}

// Each row shows the present state of its base: column 0 a tick for a member of the used pool,
// column 1 the name, column 4 the message types and column 5 the number of decoded messages. GONE
// has no base behind it and shows the offline text and 0.
void TestNearDialogs::liveRowsAndCancel()
{
    Rig rig;
    StreamedBase *base = rig.base(QStringLiteral("RTCMB"));
    Nearest *live = rig.near(QStringLiteral("NEARMP"));
    live->addToUsedPool(QStringLiteral("RTCMB"));
    near_AddStreamDialog dlg;
    dlg.setUp(rig.server.data(), QStringLiteral("NEARMP"), true, QStringLiteral("GONE,RTCMB(120%),"));
    QTableWidget *t = dlg.table();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("GONE"));
    QCOMPARE(t->item(0, 4)->text(), QStringLiteral("Base Station is Offline, no messages."));
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral("0"));
    QCOMPARE(t->item(0, 0)->text(), QString());
    QCOMPARE(t->item(1, 0)->text(), QString(QChar(0x2713)));
    QCOMPARE(t->item(1, 5)->text(), QStringLiteral("%L1").arg(base->stream->getMsgsDecoded()));
    // Makes sure the online row really has a count; with 0 it could not be told apart from the
    // offline row in that column.
    QVERIFY(base->stream->getMsgsDecoded() > 0);
    QVERIFY(t->item(1, 4)->text().contains(QLatin1String("1004")));
    QVERIFY(dlg.statusLabel()->text().contains(QLatin1String("The listed Base Stations will form the NEAR pool")));

    // Cancel hands back the list it was given.
    dlg.on_cbBoxStreams_activated(QStringLiteral("OTHER"));
    dlg.on_pBtRemoveAll_clicked();
    dlg.on_cbBoxStreams_activated(QStringLiteral("NEW"));
    dlg.on_btCancel_clicked();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // An addition, a full clear and another addition are all undone: names, order and the 120%
    // weight are again those handed to setUp().
    QCOMPARE(dlg.names(), QStringList({"GONE", "RTCMB"}));
    QCOMPARE(dlg.weights(), QVector<double>({1, 1.2}));
}

// The first block covers the limits and the two restoring buttons, the second the change from an
// offset to a percentage. Restore Defaults returns to the values the dialog opened with, after
// limiting: 300 opens as 200 and comes back as 200. Reset goes to the neutral 100 % and 0 m.
void TestNearDialogs::weightDialog()
{
    {
        WeightOffsetDialog dlg(nullptr, QStringLiteral("A"), 0, 300, 0, true);
        QCOMPARE(dlg.percentBox()->value(), 200.0);
        QVERIFY(dlg.percentBox()->isEnabled() && !dlg.offsetBox()->isEnabled());
        dlg.percentBox()->setValue(80);
        dlg.buttonBox()->button(QDialogButtonBox::RestoreDefaults)->click();
        QCOMPARE(dlg.percentBox()->value(), 200.0);
        dlg.buttonBox()->button(QDialogButtonBox::Reset)->click();
        QCOMPARE(dlg.percentBox()->value(), 100.0);
        QCOMPARE(dlg.offsetBox()->value(), 0.0);
    }
    {
        // Typing a percentage clears the offset: one adjustment only.
        WeightOffsetDialog dlg(nullptr, QStringLiteral("B"), 0, 100, 250, false);
        QVERIFY(!dlg.isPercentage());
        QVERIFY(dlg.offsetBox()->isEnabled() && !dlg.percentBox()->isEnabled());
        // Key presses need a widget with focus, and focus needs an active window, so the dialog is
        // shown and waited for before anything is typed.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.percentageButton()->click();
        QVERIFY(dlg.isPercentage() && !dlg.offsetButton()->isChecked());
        dlg.percentBox()->setFocus();
        QTRY_VERIFY(dlg.percentBox()->hasFocus());
        // With the old text selected, the typed 150 replaces it; otherwise the digits would be
        // added to what is there.
        dlg.percentBox()->selectAll();
        QTest::keyClicks(dlg.percentBox(), QStringLiteral("150"));
        QCOMPARE(dlg.percentBox()->value(), 150.0);
        QCOMPARE(dlg.offset(), 0.0);
        dlg.buttonBox()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The box holds percent and weight() gives a factor, so 150 becomes 1.5.
        QCOMPARE(dlg.weight(), 1.5);
    }
}

void TestNearDialogs::weightDialogButtonsByRole()
{
    // The buttons' texts follow the language; their roles do not.
    WeightOffsetDialog dlg(nullptr, QStringLiteral("A"), 0, 150, 0, true);
    QPushButton *reset = dlg.buttonBox()->button(QDialogButtonBox::Reset);
    QPushButton *restore = dlg.buttonBox()->button(QDialogButtonBox::RestoreDefaults);
    // The texts are replaced by German ones before the clicks. A handler that compared button
    // texts would no longer recognise them; one that asks for the role still resets to 100 and
    // restores 150.
    reset->setText(QStringLiteral("Zur\u00fccksetzen"));
    restore->setText(QStringLiteral("Standardwerte wiederherstellen"));
    reset->click();
    QCOMPARE(dlg.percentBox()->value(), 100.0);
    restore->click();
    QCOMPARE(dlg.percentBox()->value(), 150.0);
}

#include "common/testmain.h"
// The test class is declared in this source file, so its moc output has to be included here, after
// the class, for the slots to be found and run.
VESK_TEST_MAIN(TestNearDialogs)
#include "tst_neardialogs.moc"
