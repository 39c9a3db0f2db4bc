// Asks for one RTCM 3 message number (1 to 4095, defined or not) that the
// filter dialog should list.
#pragma once

#include <QDialog>

namespace Ui {
class ZideFilterAddMsgDialog;
}

class ZideFilterAddMsgDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ZideFilterAddMsgDialog(QWidget *parent = nullptr);
    ~ZideFilterAddMsgDialog() override;

    // Only RTCM 3 numbers are offered, whatever the standard asked for.
    void setMsgStandard(int standard);
    void setMsgId(int msg);
    int getMsgId() const;

private slots:
    void on_spinBox_valueChanged(int msg);

private:
    void showName(int msg);

    Ui::ZideFilterAddMsgDialog *ui;
};
