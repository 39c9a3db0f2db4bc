// Enter in a dialog presses only what the dialog means it to: its button
// box's accept button, or a button it marked as its default. Qt otherwise
// makes the first push button in the focus chain the default when a dialog
// is shown, so Enter, in a text field or anywhere else, could press "IP
// mapping", "Edit Staff" or a box's "Edit Users" action and open another
// dialog. Installed on the application once a window exists; every dialog
// shown later passes it.
#pragma once

#include <QObject>

class QDialog;
class QPushButton;

class DialogEnterGuard : public QObject
{
    Q_OBJECT
public:
    explicit DialogEnterGuard(QObject *parent = nullptr);

    // Takes auto-default from every push button of `dialog` that is not one
    // of a button box's answers (accept, reject, yes, no, apply), unless it
    // is the dialog's marked default. Wizards keep their own Next/Finish rule.
    static void apply(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool answersDialog(QPushButton *button, QDialog *dialog);
};
