#include "ui/dialogenterguard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QWizard>

DialogEnterGuard::DialogEnterGuard(QObject *parent) : QObject(parent)
{
}

void DialogEnterGuard::apply(QDialog *dialog)
{
    if (!dialog || qobject_cast<QWizard *>(dialog))
        return;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->isDefault() || !b->autoDefault())
            continue;
        // A button in a box of the dialog itself keeps Qt's rule: the box
        // makes its accept button the default.
        bool inBox = false;
        for (QWidget *p = b->parentWidget(); p && p != dialog; p = p->parentWidget())
            inBox = inBox || qobject_cast<QDialogButtonBox *>(p);
        if (!inBox)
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
