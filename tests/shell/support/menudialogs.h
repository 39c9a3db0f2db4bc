// Opening the main window's dialogs as an operator does, through a menu
// entry, a button or a list's context action, and finding the dialog that
// came up, for the tests that answer or inspect them while they run.
#pragma once

#include "windowrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace menudialogs {

// "Menu > Submenu > Entry"; menus filled when they open are filled first.
inline QAction *menuEntry(const windowrig::WindowRig &rig, const QString &path)
{
    const QStringList parts = path.split(QStringLiteral(" > "));
    QMenu *menu = rig.menu(parts.first());
    QAction *action = nullptr;
    for (int i = 1; menu && i < parts.size(); ++i) {
        emit menu->aboutToShow();
        action = windowrig::WindowRig::entry(menu, parts[i]);
        menu = action ? action->menu() : nullptr;
    }
    return action;
}

// `path`: a menu entry, "button:<object name>" or "action:<object name>" (a
// context action of a list). False when there is nothing enabled to use.
inline bool open(const windowrig::WindowRig &rig, const QString &path)
{
    if (path.startsWith(QLatin1String("button:"))) {
        auto *button = rig.find<QAbstractButton>(path.mid(7));
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
    QAction *action = path.startsWith(QLatin1String("action:")) ? rig.window->findChild<QAction *>(path.mid(7))
                                                                  : menuEntry(rig, path);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// The dialog running now: the modal one, else a shown one that is not a
// question box and not in `except`.
inline QDialog *shownDialog(const QList<QWidget *> &except = {})
{
    if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        return qobject_cast<QMessageBox *>(modal) ? nullptr : modal;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w) && w->isVisible() && !qobject_cast<QMessageBox *>(w) && !except.contains(w))
            return static_cast<QDialog *>(w);
    }
    return nullptr;
}

} // namespace menudialogs
