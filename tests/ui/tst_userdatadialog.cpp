// The value-entry dialog offscreen: text and number set-ups, long choice
// lists, the Set-Blank marker, password checks and generation, the append
// list, the spin boxes, and reading the result on finished() without a
// nested event loop.
#include "ui/userdatadialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

// Base set-up that the tests adjust field by field before setUp(). With startHidden set, the
// dialog itself is never shown, so tests ask isVisibleTo(&d), which tells whether a child would
// appear once its dialog does; isVisible() would be false for every child.
UserDataSetup textSetup()
{
    UserDataSetup s;
    s.title = QStringLiteral("Rename");
    s.prompt = QStringLiteral("New name");
    s.subText = QStringLiteral("sub");
    s.statusText = QStringLiteral("status");
    s.textMode = true;
    s.maxLength = 20;
    s.startHidden = true;
    return s;
}

} // namespace

// Each test builds its own dialogs on the stack, so no state passes from one test to the next and
// they can run in any order.
class TestUserDataDialog : public QObject
{
    Q_OBJECT

private slots:
    void textModeOffersOnlyTheLine();
    void numberModeOffersTheNumber();
    void longChoiceLists();
    void setComboItemsPutsAnEmptyChoiceFirst();
    void blankMarker();
    void emptyLineTakesTheComboChoice();
    void passwordMode();
    void appendCollectsUpToThree();
    void spinBoxesTakeRangeBeforeValue();
    void validatorAndFolding();
    void readOnFinishedWithoutNestedLoop();
};

void TestUserDataDialog::textModeOffersOnlyTheLine()
{
    UserDataDialog d(nullptr, false);
    UserDataSetup s = textSetup();
    s.initialText = QStringLiteral("Base1");
    s.placeholder = QStringLiteral("type");
    s.startHidden = false;
    d.setUp(s);
    QVERIFY(d.isVisible());
    QCOMPARE(d.windowTitle(), QStringLiteral("Rename"));
    QVERIFY(d.lineEdit()->isVisibleTo(&d));
    QCOMPARE(d.lineEdit()->text(), QStringLiteral("Base1"));
    QCOMPARE(d.lineEdit()->maxLength(), 20);
    QCOMPARE(d.lineEdit()->placeholderText(), QStringLiteral("type"));
    // The cursor stands behind the last of the five characters of "Base1", ready for more typing.
    QCOMPARE(d.lineEdit()->cursorPosition(), 5);
    for (QWidget *w : std::initializer_list<QWidget *>{d.comboBox(), d.spinBox(), d.intComboBox(), d.valueName2(),
                                                      d.setBlankCheckBox(), d.userCheckBox(), d.button(1),
                                                      d.infoButton(), d.generateButton(), d.progressBar()})
        QVERIFY(!w->isVisibleTo(&d));
    // Hidden is not enough: the unused number box is disabled as well.
    QVERIFY(!d.spinBox()->isEnabled());
    QVERIFY(!d.infoButton()->icon().isNull());
    QCOMPARE(d.text(), QStringLiteral("Base1"));
}

void TestUserDataDialog::numberModeOffersTheNumber()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    s.textMode = false;
    QStringList ints{QStringLiteral("1"), QStringLiteral("5")};
    // The set-up holds a pointer, not a copy, so the list has to live at least until setUp() has
    // read it.
    s.intItems = &ints;
    s.spinMinimum = 1;
    s.spinMaximum = 10;
    s.spinValue = 7;
    d.setUp(s);
    QVERIFY(!d.lineEdit()->isVisibleTo(&d));
    QVERIFY(!d.comboBox()->isVisibleTo(&d));
    QVERIFY(d.spinBox()->isVisibleTo(&d));
    QCOMPARE(d.spinBoxValue(), 7);
    QCOMPARE(d.spinBoxText(), QStringLiteral("7"));
    // The starting value 7 is not among 1 and 5, so it is added as a third choice at index 2.
    QCOMPARE(d.intComboBox()->count(), 3);
    QCOMPARE(d.intComboBox()->itemText(2), QStringLiteral("7"));
    // Picking from the number list drives the spin box: index 1 is "5", which lies within the
    // range 1 to 10.
    d.intComboBox()->setCurrentIndex(1);
    QCOMPARE(d.spinBoxValue(), 5);

    UserDataDialog empty;
    QStringList none;
    // With an empty number list the dialog must still stay in number mode and not fall back to the
    // text line or the text choices.
    s.intItems = &none;
    empty.setUp(s);
    QVERIFY(!empty.lineEdit()->isVisibleTo(&empty));
    QVERIFY(!empty.comboBox()->isVisibleTo(&empty));
}

void TestUserDataDialog::longChoiceLists()
{
    QStringList items, tips, data;
    for (int i = 0; i < 600; ++i) {
        // Rows 99, 199 and so on up to 599 become separators. They still occupy rows, so the count
        // stays 600 and row i keeps matching entry i of the data and tips.
        items << (i % 100 == 99 ? QStringLiteral("===") : QStringLiteral("item%1").arg(i));
        data << QStringLiteral("d%1").arg(i);
    }
    // Only ten tips for 600 rows: a shorter tip list is allowed, and rows past its end, such as
    // 11, get no tooltip at all.
    for (int i = 0; i < 10; ++i)
        tips << QStringLiteral("tip%1").arg(i);
    UserDataDialog d;
    UserDataSetup s = textSetup();
    s.comboItems = &items;
    s.comboToolTips = &tips;
    s.comboData = &data;
    s.uniformItemSizes = true;
    s.initialText = QStringLiteral("item7");
    d.setUp(s);
    QComboBox *combo = d.comboBox();
    QCOMPARE(combo->count(), 600);
    QCOMPARE(combo->maxVisibleItems(), 50);
    auto *view = qobject_cast<QListView *>(combo->view());
    QVERIFY(view);
    // Batched layout lays out 500 rows at a time, so these 600 rows take two passes and the list
    // can open before all of them are placed.
    QCOMPARE(view->layoutMode(), QListView::Batched);
    QCOMPARE(view->batchSize(), 500);
    QVERIFY(view->uniformItemSizes());
    // "===" is a separator, not a choice.
    QCOMPARE(combo->itemData(99, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
    // The separator row carries no text, so neither a search nor a starting text can land on it.
    QVERIFY(combo->findText(QStringLiteral("===")) < 0);
    QCOMPARE(combo->itemData(5, Qt::ToolTipRole).toString(), QStringLiteral("tip5"));
    QVERIFY(!combo->itemData(11, Qt::ToolTipRole).isValid());
    // The starting text also selects its row, which is why the current data is that of row 7.
    QCOMPARE(d.currentText(), QStringLiteral("item7"));
    QCOMPARE(d.currentData().toString(), QStringLiteral("d7"));
    // The string matched here is the row's text, as the data of row 598 is "d598". A match also
    // fills the line; a different case or a null string matches nothing.
    QVERIFY(d.selectByData(QStringLiteral("item598")));
    QCOMPARE(d.lineEdit()->text(), QStringLiteral("item598"));
    QVERIFY(!d.selectByData(QStringLiteral("ITEM598")));
    QVERIFY(!d.selectByData(QString()));

    // A starting text that is no choice becomes one.
    UserDataDialog other;
    QStringList few{QStringLiteral("a"), QStringLiteral("b")};
    s.comboItems = &few;
    // The set-up is reused and still points at the long list's tips and data, which would not
    // belong to the two new choices.
    s.comboToolTips = nullptr;
    s.comboData = nullptr;
    s.initialText = QStringLiteral("c");
    other.setUp(s);
    QCOMPARE(other.comboBox()->count(), 3);
    QCOMPARE(other.currentText(), QStringLiteral("c"));
}

void TestUserDataDialog::setComboItemsPutsAnEmptyChoiceFirst()
{
    UserDataDialog d;
    d.setUp(textSetup());
    QStringList items{QStringLiteral("x"), QStringLiteral("y")};
    QStringList tips{QStringLiteral("tx")};
    // The caller's own lists are changed: both get an empty first entry, so "tx" moves to row 1
    // together with "x".
    d.setComboItems(&items, &tips, nullptr, false);
    QCOMPARE(items, (QStringList{QString(), QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(tips, (QStringList{QString(), QStringLiteral("tx")}));
    QCOMPARE(d.comboBox()->count(), 3);
    QCOMPARE(d.comboBox()->itemText(0), QString());
    QCOMPARE(d.comboBox()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("tx"));
    // A null item list leaves the existing three choices alone.
    d.setComboItems(nullptr, &tips, nullptr, false);
    QCOMPARE(d.comboBox()->count(), 3);
}

void TestUserDataDialog::blankMarker()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    s.showSetBlank = true;
    s.initialText = QStringLiteral("old");
    d.setUp(s);
    QVERIFY(d.setBlankCheckBox()->isVisibleTo(&d) && d.setBlankCheckBox()->isEnabled());
    d.setBlankCheckBox()->click();
    QVERIFY(d.lineEdit()->text().isEmpty());
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("Value will be set as 'empty'"));
    // An empty string could also mean that nothing was entered, so a value blanked on purpose
    // comes back as this marker, which callers must compare exactly.
    QCOMPARE(d.text(), QStringLiteral("SETasBLANK_LINE$#@!"));
    d.setText(QStringLiteral("  kept  "));
    // Text put in the line afterwards wins over the marker and is returned without its outer
    // spaces.
    QCOMPARE(d.text(), QStringLiteral("kept"));
    d.setBlankCheckBox()->click();
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("Enter suitable value text."));
}

void TestUserDataDialog::emptyLineTakesTheComboChoice()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    QStringList items{QStringLiteral("ABC"), QStringLiteral("DEF")};
    s.comboItems = &items;
    d.setUp(s);
    // Keeps the choice from being copied into the line, so the line stays empty until the value is
    // read.
    d.setComboFillsText(false);
    d.lineEdit()->clear();
    QCOMPARE(d.currentText(), QStringLiteral("ABC"));
    QCOMPARE(d.text(), QStringLiteral("ABC"));
    // Reading has a side effect: the choice that stood in for the empty line is now written into
    // it.
    QCOMPARE(d.lineEdit()->text(), QStringLiteral("ABC"));
}

void TestUserDataDialog::passwordMode()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    s.initialText = QStringLiteral("stored-secret");
    d.setUp(s);
    // Called after setUp(), as it clears the starting text placed there. 10 is the length of a
    // generated password, 4 the least length accepted: "abc" is refused, "abcd" passes.
    d.setPasswordMode(true, 10, 4);
    // The stored password is never shown.
    QVERIFY(d.lineEdit()->text().isEmpty());
    QVERIFY(d.generateButton()->isVisibleTo(&d));
    QVERIFY(!d.okButton()->isEnabled());
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("Enter a password to use."));
    QTest::keyClicks(d.lineEdit(), QStringLiteral("abc"));
    QVERIFY(!d.okButton()->isEnabled());
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("Password is too short!"));
    QTest::keyClicks(d.lineEdit(), QStringLiteral("d"));
    QVERIFY(d.okButton()->isEnabled());
    QVERIFY(d.statusLabel()->text().isEmpty());
    d.generateButton()->click();
    QCOMPARE(d.lineEdit()->text().size(), 10);
    QVERIFY(d.okButton()->isEnabled());
    const QString first = d.lineEdit()->text();
    d.generateButton()->click();
    // A generator that restarted from the same state on each click would give the same password
    // twice.
    QVERIFY(d.lineEdit()->text() != first);
}

void TestUserDataDialog::appendCollectsUpToThree()
{
    UserDataDialog d;
    d.setUp(textSetup());
    d.setAppendButton(true, QStringLiteral("Add"), QStringLiteral("Adds it"));
    // Were the button connected twice, one click would run the append twice, and the second run
    // would report RTCM as already listed instead of added.
    d.setAppendButton(true, QStringLiteral("Add"), QStringLiteral("Adds it")); // connected once
    QVERIFY(d.button(1)->isVisibleTo(&d) && d.appendedLabel()->isVisibleTo(&d));
    QCOMPARE(d.button(1)->text(), QStringLiteral("Add"));
    // Steps and status texts pair up by index. "rtcm" is refused because duplicates are found
    // regardless of case; RTCM, <b> and CMR fill the three places, so NMEA is turned away.
    const QStringList steps{"", "RTCM", "rtcm", "<b>", "CMR", "NMEA"};
    const QStringList status{"<nobr>Select an item from the combo to be appended.</nobr>",
                             "<nobr>Added: RTCM</nobr>",
                             "<nobr>Ignored, this item is allready on the list.</nobr>",
                             "<nobr>Added: &lt;b&gt;</nobr>",
                             "<nobr>Added: CMR</nobr>",
                             "<nobr>Ignored, you can add up to three items to the list.</nobr>"};
    for (int i = 0; i < steps.size(); ++i) {
        d.setText(steps.at(i));
        d.button(1)->click();
        QCOMPARE(d.statusLabel()->text(), status.at(i));
    }
    // The list keeps the raw "<b>"; only the status text, which is rich text, has it escaped.
    QCOMPARE(d.appendedLabel()->text(), QStringLiteral("RTCM,<b>,CMR"));
}

void TestUserDataDialog::spinBoxesTakeRangeBeforeValue()
{
    UserDataDialog d;
    d.setUp(textSetup());
    // A spin box clamps a value to its current range, 0 to 99 by default. Set before the range,
    // 2101 would end as 1024 and -5 as -1, so the range has to go in first.
    UserDataSpinBox a{true, "Port", "tcp port", 2101, 1024, 65535};
    UserDataSpinBox b{true, "Rate", "seconds", -5, -10, -1};
    UserDataSpinBox hidden;
    d.setSpinBoxes(a, b, hidden, hidden);
    QCOMPARE(d.spinBoxAValue(), 2101);
    QCOMPARE(d.spinBoxBValue(), -5);
}

void TestUserDataDialog::validatorAndFolding()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    QRegularExpression upper(QStringLiteral("[A-Z]*"));
    s.validatorExpression = &upper;
    d.setUp(s);
    // Typed key by key because a validator checks only user input, not setText(). The "b" is
    // refused on its own and the rest goes through.
    QTest::keyClicks(d.lineEdit(), QStringLiteral("AbC"));
    QCOMPARE(d.lineEdit()->text(), QStringLiteral("AC"));

    UserDataDialog fold;
    UserDataSetup t = textSetup();
    t.initialText = QStringLiteral(" Zürich ");
    fold.setUp(t);
    // Folding turns the accented letter into its plain one; the outer spaces go in either case.
    QCOMPARE(fold.text(true), QStringLiteral("Zurich"));
    QCOMPARE(fold.text(false), QStringLiteral("Zürich"));
}

void TestUserDataDialog::readOnFinishedWithoutNestedLoop()
{
    UserDataDialog d;
    UserDataSetup s = textSetup();
    s.initialText = QStringLiteral("value");
    d.setUp(s);
    QString result;
    // Neither Accepted (1) nor Rejected (0), so the later check proves that the handler ran.
    int code = -1;
    connect(&d, &QDialog::finished, &d, [&](int r) {
        code = r;
        result = d.text();
    });
    // Unlike exec(), open() returns at once. The click then emits finished() directly, so code and
    // result are set before click() returns, and text() must still be readable at that point.
    d.open();
    QVERIFY(d.isVisible());
    d.okButton()->click();
    QCOMPARE(code, int(QDialog::Accepted));
    QCOMPARE(result, QStringLiteral("value"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestUserDataDialog)
#include "tst_userdatadialog.moc"
