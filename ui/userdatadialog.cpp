/*
 * One input dialog for many questions, shaped by setUp() into a text form or a number form.
 * setUp() hides the optional buttons, spin boxes and check box, so setAppendButton(),
 * setSpinBoxes() and setCheckBox() must be called after it. A choice in the text combo is copied
 * into the line edit, and one in the number combo into the spin box, so results are read from
 * those two fields. Slots named after a form object are connected by setupUi().
 */
#include "ui/userdatadialog.h"

#include "foundation/labels.h"
#include "ui_userdatadialog.h"

#include <QListView>
#include <QPushButton>
#include <QRegularExpressionValidator>

// Returned by text() in place of an empty string when the user ticked the box for a blank value,
// so the caller can tell that from an entry merely left empty.
const QString UserDataDialog::kBlankMarker = QStringLiteral("SETasBLANK_LINE$#@!");

// Resource set-up must be called from the global namespace.
static void initConsoleResources()
{
    Q_INIT_RESOURCE(console);
}

UserDataDialog::UserDataDialog(QWidget *parent, bool show) : QDialog(parent), m_ui(new Ui::UserDataDialog)
{
    // Registered before setupUi(), so that any resource path in the form can be resolved.
    initConsoleResources();
    m_ui->setupUi(this);
    m_ui->tbGeneratePW->hide();
    setVisible(show);
}

UserDataDialog::~UserDataDialog()
{
    // The validator is created without a parent, so nothing else deletes it.
    delete m_validator;
    delete m_ui;
}

// Replaces the content of the text combo. Each entry, separators included, makes exactly one row,
// so position i in the three lists and row i in the combo stay the same.
void UserDataDialog::fillCombo(QStringList *items, QStringList *toolTips, QStringList *data, bool uniformSizes)
{
    QComboBox *combo = m_ui->cboText;
    combo->clear();
    combo->setUpdatesEnabled(false);
    auto *view = qobject_cast<QListView *>(combo->view());
    if (view && uniformSizes)
        view->setUniformItemSizes(true);
    // Long lists are laid out 500 rows at a time, so opening the popup does not wait for the whole
    // list.
    if (view && items->size() > 500) {
        view->setLayoutMode(QListView::Batched);
        view->setBatchSize(500);
    }
    // Data is used only if its length matches: 9 values for 10 items are all ignored, since they
    // could belong to the wrong rows.
    const bool useData = data && data->size() == items->size();
    for (int i = 0; i < items->size(); ++i) {
        if (items->at(i) == QLatin1String("===")) {
            combo->insertSeparator(i);
            continue;
        }
        combo->addItem(items->at(i));
        const int index = combo->count() - 1;
        // A tooltip list shorter than the items leaves the rest without one.
        if (toolTips && i < toolTips->size())
            combo->setItemData(index, toolTips->at(i), Qt::ToolTipRole);
        if (useData)
            combo->setItemData(index, data->at(i), Qt::UserRole);
    }
    combo->setUpdatesEnabled(true);
    combo->setMaxVisibleItems(50);
}

// Fills every field first, then hides what the chosen mode does not need, and sizes and shows the
// dialog last. The combos come before the line edit and the spin box because their change handlers
// write into those.
void UserDataDialog::setUp(const UserDataSetup &s)
{
    Ui::UserDataDialog *ui = m_ui;
    setWindowTitle(s.title);
    ui->lbMain->setText(s.prompt);

    if (s.intItems)
        ui->cboInts->addItems(*s.intItems);
    else
        ui->cboInts->hide();

    if (s.comboItems)
        fillCombo(s.comboItems, s.comboToolTips, s.comboData, s.uniformItemSizes);
    else
        ui->cboText->hide();
    ui->cboText->setMaxVisibleItems(50);

    // A starting text missing from the list is added, so that setCurrentText() below finds a row
    // to select. This is skipped once removeStatusBoxes() has cut the link from combo to line
    // edit.
    if (s.comboItems && m_comboFillsText && !s.initialText.isEmpty() && !s.comboItems->contains(s.initialText))
        ui->cboText->addItem(s.initialText);
    // The current number is offered in the list even if it is not one of the usual choices.
    const QString valueText = QString::number(s.spinValue);
    if (s.intItems && !s.intItems->contains(valueText))
        ui->cboInts->addItem(valueText);
    if (s.comboItems && !s.initialText.isEmpty())
        ui->cboText->setCurrentText(s.initialText);

    // The limit is set before the text, so a longer starting text is cut to it.
    ui->textEntry->setMaxLength(s.maxLength);
    ui->lbSub->setText(s.subText);
    ui->lbStatus->setText(s.statusText);
    // Set after the combo was filled, which may have put its first item here; in this order
    // initialText wins.
    ui->textEntry->setText(s.initialText);
    if (!s.placeholder.isEmpty())
        ui->textEntry->setPlaceholderText(s.placeholder);

    if (s.validatorExpression) {
        delete m_validator;
        m_validator = new QRegularExpressionValidator(*s.validatorExpression, nullptr);
        ui->textEntry->setValidator(m_validator);
    }

    // The range comes before the value because the spin box clamps: with its range set to 0 to 99,
    // a value of 150 ends as 99.
    ui->spinBox->setMinimum(s.spinMinimum);
    ui->spinBox->setMaximum(s.spinMaximum);
    ui->spinBox->setValue(s.spinValue);

    // Fields of the other mode are disabled as well as hidden, which keeps them out of reach if
    // they are shown later.
    if (s.textMode) {
        for (QWidget *w : {static_cast<QWidget *>(ui->lb_ValueName2), static_cast<QWidget *>(ui->spinBox),
                           static_cast<QWidget *>(ui->cboInts)}) {
            w->hide();
            w->setEnabled(false);
        }
        ui->textEntry->setFocus();
    } else {
        ui->lb_ValueName1->hide();
        ui->textEntry->hide();
        // A text combo that has items stays visible beside the number, but the loop below disables
        // it.
        if (ui->cboText->count() == 0)
            ui->cboText->hide();
        for (QWidget *w : {static_cast<QWidget *>(ui->lb_ValueName1), static_cast<QWidget *>(ui->textEntry),
                           static_cast<QWidget *>(ui->tbGeneratePW), static_cast<QWidget *>(ui->cboText)})
            w->setEnabled(false);
    }

    ui->chkBox_SetBlank->setVisible(s.showSetBlank);
    ui->chkBox_SetBlank->setEnabled(s.showSetBlank);
    ui->chkBox_UserBox->hide();
    ui->chkBox_UserBox->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->button1, ui->button2, ui->button3, ui->button4, ui->button5,
                                                      ui->progressBar, ui->tbInfo, ui->lb_Appended, ui->lb_spinA,
                                                      ui->spinBoxA, ui->lb_spinB, ui->spinBoxB, ui->lb_spinC,
                                                      ui->spinBoxC, ui->lb_spinD, ui->spinBoxD})
        w->hide();

    adjustSize();
    if (s.startHidden) {
        hide();
    } else {
        show();
        ui->textEntry->setFocus();
        // Puts the cursor behind the starting text without selecting it, so typing adds to the
        // text and does not replace it.
        ui->textEntry->end(false);
    }
    // The hidden line edit still receives the combo's choice and remains the field that text()
    // reads.
    if (s.selectOnly) {
        ui->textEntry->hide();
        ui->lb_ValueName1->setText(QStringLiteral("Select:"));
    }
}

// Takes the line edit, or the combo's text if that is empty, which is then written into the line
// edit too. The blank marker is returned only if both are empty and the box is ticked. Trimming
// comes last, so an entry of spaces gives an empty string and not the marker.
QString UserDataDialog::text(bool foldToAscii)
{
    if (m_ui->textEntry->text().isEmpty())
        m_ui->textEntry->setText(m_ui->cboText->currentText());
    QString value = m_ui->textEntry->text();
    if (value.isEmpty() && m_ui->chkBox_SetBlank->isChecked())
        return kBlankMarker;
    if (foldToAscii)
        value = asciiFold(value);
    return value.trimmed();
}

int UserDataDialog::spinBoxValue() const { return m_ui->spinBox->value(); }
QString UserDataDialog::spinBoxText() const { return QString::number(m_ui->spinBox->value()); }
int UserDataDialog::spinBoxAValue() const { return m_ui->spinBoxA->value(); }
int UserDataDialog::spinBoxBValue() const { return m_ui->spinBoxB->value(); }
QString UserDataDialog::currentText() const { return m_ui->cboText->currentText(); }
QVariant UserDataDialog::currentData() const { return m_ui->cboText->currentData(Qt::UserRole); }
bool UserDataDialog::isSetBlankChecked() const { return m_ui->chkBox_SetBlank->isChecked(); }

bool UserDataDialog::selectByData(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The search goes by the visible text, whole and case sensitive, not by the data of the rows.
    // If nothing matches, the selection stays as it was.
    const int index = m_ui->cboText->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    m_ui->cboText->setCurrentIndex(index);
    return true;
}

void UserDataDialog::setComboItems(QStringList *items, QStringList *toolTips, QStringList *data, bool uniformSizes)
{
    if (!items)
        return;
    // An empty first row lets the user choose nothing. It goes into all the lists alike to keep
    // them aligned, and it changes the caller's own lists: passing the same list again would add a
    // second empty row.
    for (QStringList *list : {items, toolTips, data}) {
        if (list)
            list->prepend(QString());
    }
    fillCombo(items, toolTips, data, uniformSizes);
}

void UserDataDialog::setPasswordMode(bool showGenerator, int generatedLength, int minimumLength)
{
    m_ui->tbGeneratePW->setVisible(showGenerator);
    // The lengths and the flag are set before clear(), whose textChanged signal already runs
    // checkPassword().
    m_generatedLength = generatedLength;
    m_minimumLength = minimumLength;
    m_passwordCheck = true;
    m_ui->textEntry->clear();
    // Needed because clear() sends no signal when the line was already empty, and OK would then
    // keep its old state.
    checkPassword();
}

void UserDataDialog::setAppendButton(bool on, const QString &text, const QString &toolTip)
{
    m_appendMode = on;
    m_ui->button1->setVisible(on);
    m_ui->lb_Appended->setVisible(on);
    m_ui->button1->setText(text);
    m_ui->button1->setToolTip(toolTip);
    if (on)
        connect(m_ui->button1, &QPushButton::clicked, this, &UserDataDialog::on_Btn1_Append_clicked,
                Qt::UniqueConnection);
}

void UserDataDialog::setSpinBoxes(const UserDataSpinBox &a, const UserDataSpinBox &b, const UserDataSpinBox &c,
                                  const UserDataSpinBox &d)
{
    // The same index picks the setup, label and box that belong together, so the three arrays must
    // keep one order.
    const UserDataSpinBox *setups[] = {&a, &b, &c, &d};
    QLabel *labels[] = {m_ui->lb_spinA, m_ui->lb_spinB, m_ui->lb_spinC, m_ui->lb_spinD};
    QSpinBox *boxes[] = {m_ui->spinBoxA, m_ui->spinBoxB, m_ui->spinBoxC, m_ui->spinBoxD};
    for (int i = 0; i < 4; ++i) {
        const UserDataSpinBox &s = *setups[i];
        boxes[i]->setVisible(s.visible);
        labels[i]->setVisible(s.visible);
        labels[i]->setText(s.label);
        labels[i]->setToolTip(s.toolTip);
        boxes[i]->setToolTip(s.toolTip);
        // Range first, so a value outside the old range is kept as given.
        boxes[i]->setMinimum(s.minimum);
        boxes[i]->setMaximum(s.maximum);
        boxes[i]->setValue(s.value);
    }
}

void UserDataDialog::setStatusText(const QString &text)
{
    m_ui->lbStatus->setText(text);
    // Paints at once, so the message appears even if the caller goes on working without returning
    // to the event loop.
    m_ui->lbStatus->repaint();
    adjustSize();
}

void UserDataDialog::setTextToolTips(const QString &lineToolTip, const QString &checkBoxToolTip, int minimumWidth)
{
    m_ui->textEntry->setMinimumWidth(minimumWidth);
    m_ui->textEntry->setToolTip(lineToolTip);
    m_ui->lb_ValueName1->setToolTip(lineToolTip);
    m_ui->chkBox_UserBox->setToolTip(checkBoxToolTip);
}

void UserDataDialog::setCheckBox(bool visible, const QString &text, const QString &toolTip, bool checked,
                                 bool enabled)
{
    m_ui->chkBox_UserBox->setVisible(visible);
    m_ui->chkBox_UserBox->setText(text);
    m_ui->chkBox_UserBox->setToolTip(toolTip);
    m_ui->chkBox_UserBox->setChecked(checked);
    m_ui->chkBox_UserBox->setEnabled(enabled);
}

void UserDataDialog::setChecked(bool checked)
{
    m_ui->chkBox_UserBox->setChecked(checked);
}

void UserDataDialog::setMainLabel(const QString &text, const QString &toolTip)
{
    m_ui->lbMain->setText(text);
    m_ui->lbMain->setToolTip(toolTip);
}

void UserDataDialog::setText(const QString &text)
{
    m_ui->textEntry->setText(text);
}

// Takes both check boxes out of the row but keeps the objects, so their accessors stay valid. It
// also stops the combo from filling the line edit; text() still falls back to the combo when the
// line is empty.
void UserDataDialog::removeStatusBoxes()
{
    QLayout *row = m_ui->status_chkBlankLayout;
    for (QWidget *w : {static_cast<QWidget *>(m_ui->chkBox_UserBox), static_cast<QWidget *>(m_ui->chkBox_SetBlank)}) {
        row->removeWidget(w);
        w->hide();
    }
    removeStatusSpacer();
    m_comboFillsText = false;
}

void UserDataDialog::removeStatusSpacer()
{
    QLayout *row = m_ui->status_chkBlankLayout;
    for (int i = 0; i < row->count(); ++i) {
        if (QSpacerItem *spacer = row->itemAt(i)->spacerItem()) {
            // removeItem() hands the spacer to the caller, hence the delete. The loop ends here
            // because the row's indexes have just shifted, so one call removes one spacer.
            row->removeItem(spacer);
            delete spacer;
            return;
        }
    }
}

QLineEdit *UserDataDialog::lineEdit() const { return m_ui->textEntry; }
QComboBox *UserDataDialog::comboBox() const { return m_ui->cboText; }
QComboBox *UserDataDialog::intComboBox() const { return m_ui->cboInts; }
QSpinBox *UserDataDialog::spinBox() const { return m_ui->spinBox; }
QLabel *UserDataDialog::valueName1() const { return m_ui->lb_ValueName1; }
QLabel *UserDataDialog::valueName2() const { return m_ui->lb_ValueName2; }
QLabel *UserDataDialog::statusLabel() const { return m_ui->lbStatus; }
QCheckBox *UserDataDialog::userCheckBox() const { return m_ui->chkBox_UserBox; }
QCheckBox *UserDataDialog::setBlankCheckBox() const { return m_ui->chkBox_SetBlank; }
QLabel *UserDataDialog::appendedLabel() const { return m_ui->lb_Appended; }
QToolButton *UserDataDialog::infoButton() const { return m_ui->tbInfo; }
QToolButton *UserDataDialog::generateButton() const { return m_ui->tbGeneratePW; }
QProgressBar *UserDataDialog::progressBar() const { return m_ui->progressBar; }
QPushButton *UserDataDialog::okButton() const { return m_ui->buttonBox->button(QDialogButtonBox::Ok); }

// Buttons count from 1 to 5; any other number gives null.
QPushButton *UserDataDialog::button(int n) const
{
    switch (n) {
    case 1: return m_ui->button1;
    case 2: return m_ui->button2;
    case 3: return m_ui->button3;
    case 4: return m_ui->button4;
    case 5: return m_ui->button5;
    default: return nullptr;
    }
}

void UserDataDialog::on_cboText_currentTextChanged(const QString &text)
{
    if (m_comboFillsText)
        m_ui->textEntry->setText(text);
}

void UserDataDialog::on_cboInts_currentTextChanged(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text that is no number counts as 0, and the spin box then clamps it: with a minimum of 5 it
    // shows 5.
    m_ui->spinBox->setValue(ok ? value : 0);
}

void UserDataDialog::on_chkBox_SetBlank_clicked(bool checked)
{
    if (checked) {
        m_ui->textEntry->clear();
        // Written after clear(), since in password mode that call runs checkPassword(), which sets
        // the same label.
        m_ui->lbStatus->setText(QStringLiteral("Value will be set as 'empty'"));
    } else {
        m_ui->lbStatus->setText(QStringLiteral("Enter suitable value text."));
    }
}

void UserDataDialog::on_tbGeneratePW_clicked()
{
    // Setting the text triggers the length check as typing does, so a generated password also
    // enables or disables OK.
    m_ui->textEntry->setText(randomPassword(m_generatedLength));
}

void UserDataDialog::on_textEntry_textChanged(const QString &)
{
    checkPassword();
}

// Lets OK be pressed only from the minimum length on: with a minimum of 8, seven characters
// disable it and eight enable it. Does nothing until setPasswordMode() has been called.
void UserDataDialog::checkPassword()
{
    if (!m_passwordCheck)
        return;
    const QString text = m_ui->textEntry->text();
    QPushButton *ok = okButton();
    if (text.size() < m_minimumLength) {
        m_ui->lbStatus->show();
        if (ok)
            ok->setEnabled(false);
        m_ui->lbStatus->setText(text.isEmpty() ? QStringLiteral("Enter a password to use.")
                                               : QStringLiteral("Password is too short!"));
    } else {
        m_ui->lbStatus->setText(QString());
        if (ok)
            ok->setEnabled(true);
    }
}

// The label itself stores the list, as text joined by commas, and is split again at each click.
// Duplicates are tested before the limit and without regard to case: with "A,B" on the list, "b"
// is refused as present and "C" is added as the third and last item.
void UserDataDialog::on_Btn1_Append_clicked()
{
    QStringList list = m_ui->lb_Appended->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString item = m_ui->textEntry->text().trimmed();
    if (item.isEmpty()) {
        m_ui->lbStatus->setText(QStringLiteral("<nobr>Select an item from the combo to be appended.</nobr>"));
    } else if (list.contains(item, Qt::CaseInsensitive)) {
        m_ui->lbStatus->setText(QStringLiteral("<nobr>Ignored, this item is allready on the list.</nobr>"));
    } else if (list.size() < 3) {
        list << item;
        m_ui->lb_Appended->setText(list.join(QLatin1Char(',')));
        // The label shows markup, so the user's text is escaped to appear as typed.
        m_ui->lbStatus->setText(QStringLiteral("<nobr>Added: ") + item.toHtmlEscaped() + QStringLiteral("</nobr>"));
    } else {
        m_ui->lbStatus->setText(QStringLiteral("<nobr>Ignored, you can add up to three items to the list.</nobr>"));
    }
}

// Returns false on cancel and leaves both outputs untouched. On success both pointers are written
// without a test, so they must be valid; a blank entry arrives as an empty string.
bool askReportRecipient(QWidget *parent, const QString &title, QString *recipient, bool *ccAdmin)
{
    UserDataDialog dlg(parent);
    UserDataSetup s;
    s.title = title;
    s.prompt = QStringLiteral("Send the report to:");
    s.subText = QStringLiteral("Name <address>, or leave blank for the operator's address");
    s.maxLength = 120;
    dlg.setUp(s);
    // Must follow setUp(), which hides and disables this box.
    dlg.setCheckBox(true, QStringLiteral("Copy to the caster administrator"), QString(), false, true);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *recipient = dlg.text();
    *ccAdmin = dlg.userCheckBox() && dlg.userCheckBox()->isChecked();
    return true;
}
