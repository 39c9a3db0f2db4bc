/*
 * Builds a small form with two choices, each a radio button paired with a spin box, and keeps one
 * pair enabled at a time. The constructor builds the form, loads the caller's values and only then
 * connects the handlers, so loading sets off none of them. After that a click switches the pair,
 * and editing one box puts the other back to its neutral value, 100 % or 0 m. The getters read the
 * widgets directly; no separate result is stored.
 */
#include "ui/weightoffsetdialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

WeightOffsetDialog::WeightOffsetDialog(QWidget *parent, const QString &stationName, int row, double percent,
                                       double offset, bool percentMode)
    : QDialog(parent)
{
    Q_UNUSED(row);
    buildForm();
    m_percent->setValue(percent);
    m_offset->setValue(offset);
    setWindowTitle(QStringLiteral("Base: %1").arg(stationName));
    choosePercentage(percentMode);
    // Read back from the boxes, not copied from the arguments: an opening percent of 250 is held
    // at 200 by the range, and 200 is then what Restore Defaults brings back.
    m_openedPercent = m_percent->value();
    m_openedOffset = m_offset->value();
    // clicked does not fire on setChecked(), so choosePercentage() can set both buttons without
    // re-entering these slots.
    connect(m_rbPercentage, &QRadioButton::clicked, this, &WeightOffsetDialog::on_rb_Percentage_clicked);
    connect(m_rbOffset, &QRadioButton::clicked, this, &WeightOffsetDialog::on_rb_Offset_clicked);
    connect(m_percent, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &WeightOffsetDialog::on_dSB_Percent_valueChanged);
    connect(m_offset, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &WeightOffsetDialog::on_dSB_Offset_valueChanged);
    connect(m_buttons, &QDialogButtonBox::clicked, this, &WeightOffsetDialog::on_buttonBox_clicked);
}

void WeightOffsetDialog::buildForm()
{
    setObjectName(QStringLiteral("WeightOffsetDialog"));
    auto *group = new QGroupBox(QStringLiteral("Weight or Offset to be used on this Base Station"), this);
    group->setObjectName(QStringLiteral("gbEnableWeightOffset"));
    m_rbPercentage = new QRadioButton(QStringLiteral("Percentage"), group);
    m_rbPercentage->setObjectName(QStringLiteral("rb_Percentage"));
    // The two choices exclude each other by hand.
    m_rbPercentage->setAutoExclusive(false);
    m_percent = new QDoubleSpinBox(group);
    m_percent->setObjectName(QStringLiteral("dSB_Percent"));
    m_percent->setDecimals(0);
    m_percent->setRange(50, 200);
    m_percent->setValue(100);
    m_percent->setSuffix(QStringLiteral(" %"));
    m_rbOffset = new QRadioButton(QStringLiteral("Offset"), group);
    m_rbOffset->setObjectName(QStringLiteral("rb_Offset"));
    m_rbOffset->setAutoExclusive(false);
    m_offset = new QDoubleSpinBox(group);
    m_offset->setObjectName(QStringLiteral("dSB_Offset"));
    m_offset->setDecimals(0);
    m_offset->setRange(0, 30000);
    m_offset->setSingleStep(100);
    m_offset->setValue(0);
    m_offset->setSuffix(QStringLiteral(" m"));
    auto *line = new QFrame(group);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *grid = new QGridLayout(group);
    grid->addWidget(m_rbPercentage, 0, 0);
    grid->addWidget(m_percent, 0, 1);
    grid->addWidget(line, 1, 0, 1, 2);
    grid->addWidget(m_rbOffset, 2, 0);
    grid->addWidget(m_offset, 2, 1);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset
                                         | QDialogButtonBox::RestoreDefaults,
                                     this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    // Ok and Cancel raise these two signals. Reset and Restore Defaults have other roles, so they
    // leave the dialog open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_buttons);
}

void WeightOffsetDialog::choosePercentage(bool on)
{
    m_rbPercentage->setChecked(on);
    m_rbOffset->setChecked(!on);
    m_percent->setEnabled(on);
    m_offset->setEnabled(!on);
}

bool WeightOffsetDialog::isPercentage() const
{
    return m_rbPercentage->isChecked();
}

double WeightOffsetDialog::weight() const
{
    // The box's range of 50 to 200 gives 0.5 to 2.0, and 150 % returns 1.5. The mode is not
    // considered here; isPercentage() tells which value applies.
    return m_percent->value() / 100.0;
}

double WeightOffsetDialog::offset() const
{
    return m_offset->value();
}

// Without auto-exclusion a click on the checked button unchecks it. The slot therefore ignores the
// new state and sets both buttons again, so one stays chosen.
void WeightOffsetDialog::on_rb_Percentage_clicked(bool)
{
    choosePercentage(true);
}

void WeightOffsetDialog::on_rb_Offset_clicked(bool)
{
    choosePercentage(false);
}

// Only the value being typed counts: editing one clears the other.
void WeightOffsetDialog::on_dSB_Percent_valueChanged(double)
{
    // Setting the offset fires the other handler, but its own radio button is off then, so the two
    // do not chase each other.
    if (m_rbPercentage->isChecked() && m_percent->hasFocus())
        m_offset->setValue(0);
}

void WeightOffsetDialog::on_dSB_Offset_valueChanged(double)
{
    if (m_rbOffset->isChecked() && m_offset->hasFocus())
        m_percent->setValue(100);
}

// By role, not by the button's text, which follows the language.
void WeightOffsetDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    switch (m_buttons->standardButton(button)) {
    // Neither case touches the radio buttons: the values change, the chosen kind stays.
    case QDialogButtonBox::Reset:
        m_percent->setValue(100);
        m_offset->setValue(0);
        break;
    case QDialogButtonBox::RestoreDefaults:
        m_percent->setValue(m_openedPercent);
        m_offset->setValue(m_openedOffset);
        break;
    default:
        break;
    }
}
