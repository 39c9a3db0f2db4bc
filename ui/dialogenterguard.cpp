#include "ui/dialogenterguard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QWizard>

DialogEnterGuard::DialogEnterGuard(QObject *parent) : QObject(parent)
{
}

bool DialogEnterGuard::answersDialog(QPushButton *button, QDialog *dialog)
{
    // A box's answers keep Qt's rule: the box makes its accept button the
    // default, and an answer the operator tabs to takes Enter itself. Its
    // action, help and reset buttons open or change something else, as
    // buttons outside a box do.
    for (QWidget *p = button->parentWidget(); p && p != dialog; p = p->parentWidget()) {
        if (auto *box = qobject_cast<QDialogButtonBox *>(p)) {
            switch (box->buttonRole(button)) {
            case QDialogButtonBox::AcceptRole:
            case QDialogButtonBox::RejectRole:
            case QDialogButtonBox::YesRole:
            case QDialogButtonBox::NoRole:
            case QDialogButtonBox::ApplyRole:
                return true;
            default:
                return false;
            }
        }
    }
    return false;
}

void DialogEnterGuard::apply(QDialog *dialog)
{
    if (!dialog || qobject_cast<QWizard *>(dialog))
        return;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->isDefault() || !b->autoDefault())
            continue;
        if (!answersDialog(b, dialog))
            b->setAutoDefault(false);
    }
}

bool DialogEnterGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Show comes before QDialog picks its first auto-default button.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        if (auto *dialog = qobject_cast<QDialog *>(watched))
            apply(dialog);
    }
    return QObject::eventFilter(watched, event);
}
