/*
 * Shows the title and summary of the number in the spin box; setMsgId and the user's edits both
 * end in showName, and the opener reads the number back with getMsgId.
 */
#include "ui/zidefilteraddmsgdialog.h"
#include "ui/zidebinding.h"

#include "ui_zidefilteraddmsgdialog.h"

ZideFilterAddMsgDialog::ZideFilterAddMsgDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::ZideFilterAddMsgDialog)
{
    ui->setupUi(this);
    ui->rBtn_RTCM3x->setChecked(true);
}

ZideFilterAddMsgDialog::~ZideFilterAddMsgDialog()
{
    delete ui;
}

void ZideFilterAddMsgDialog::setMsgStandard(int standard)
{
    Q_UNUSED(standard)
    ui->rBtn_RTCM3x->setChecked(true);
    ui->rBtn_RTCM2x->setChecked(false);
    ui->rBtn_RTCM2x->setEnabled(false);
}

void ZideFilterAddMsgDialog::setMsgId(int msg)
{
    // Blocked so that showName runs once from here, also when the value does not change.
    const QSignalBlocker block(ui->spinBox);
    ui->spinBox->setValue(msg);
    showName(msg);
}

int ZideFilterAddMsgDialog::getMsgId() const
{
    return ui->spinBox->value();
}

void ZideFilterAddMsgDialog::on_spinBox_valueChanged(int msg)
{
    showName(msg);
}

void ZideFilterAddMsgDialog::showName(int msg)
{
    ui->lbMsgName->setText(zideMsgNameText(msg));
    ui->txtMsgSummary->setHtml(zideMsgSummaryText(msg));
}
