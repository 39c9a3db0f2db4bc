// Opening the main window's dialogs as an operator does, through a menu
// entry, a button or a list's context action, and finding the dialog that
// came up, for the tests that answer or inspect them while they run.
#pragma once

#include "windowrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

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

// A widget of the window by object name; "<class>/<name>" looks in the
// window's (or dialog's) widget of that class only, for names that recur,
// and there takes a button by its text too.
template <typename T>
T *widgetAt(const windowrig::WindowRig &rig, const QString &where)
{
    const int slash = where.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return rig.find<T>(where);
    const QString name = where.mid(slash + 1);
    for (QWidget *w : rig.window->findChildren<QWidget *>()) {
        if (QLatin1String(w->metaObject()->className()) != where.left(slash))
            continue;
        if (T *named = w->findChild<T *>(name))
            return named;
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text() == name && qobject_cast<T *>(b))
                return qobject_cast<T *>(b);
        return nullptr;
    }
    return nullptr;
}

// The entry at "context:<list or table>[:<index>] > Entry[ > Entry]": the
// entry of the context menu the operator gets with that row (list) or
// column (table; a row where the table selects rows) selected, or with
// nothing selected when no index is given. A table's menu is asked for as a
// right click asks for it and put away again, as a click on its entry does.
inline QAction *contextEntry(const windowrig::WindowRig &rig, const QString &path)
{
    QStringList parts = path.mid(8).split(QStringLiteral(" > "));
    const QStringList where = parts.takeFirst().split(QLatin1Char(':'));
    const int index = where.size() > 1 ? where.at(1).toInt() : -1;
    QList<QAction *> entries;
    QMenu *popup = nullptr;
    if (auto *list = widgetAt<QListWidget>(rig, where.first())) {
        list->setCurrentRow(index);
        entries = list->actions();
    } else if (auto *table = widgetAt<QTableWidget>(rig, where.first())) {
        table->clearSelection();
        if (index < 0) {
            table->setCurrentCell(-1, -1);
        } else if (table->selectionBehavior() == QAbstractItemView::SelectRows) {
            table->selectRow(index);
        } else {
            table->setCurrentCell(0, index);
            table->selectColumn(index);
        }
        emit table->customContextMenuRequested(QPoint());
        popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        entries = popup ? popup->actions() : QList<QAction *>();
    }
    QAction *action = nullptr;
    for (const QString &text : parts) {
        action = nullptr;
        for (QAction *a : entries)
            action = !a->isSeparator() && a->text() == text ? a : action;
        entries = action && action->menu() ? action->menu()->actions() : QList<QAction *>();
    }
    if (popup)
        popup->hide();
    return action;
}

// `path`: a menu entry, "button:<object name>" (see widgetAt), "action:<object name>" (a
// context action of a list) or a "context:" entry (contextEntry). False when
// there is nothing enabled to use.
inline bool open(const windowrig::WindowRig &rig, const QString &path)
{
    if (path.startsWith(QLatin1String("button:"))) {
        auto *button = widgetAt<QAbstractButton>(rig, path.mid(7));
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
    QAction *action = path.startsWith(QLatin1String("action:"))  ? rig.window->findChild<QAction *>(path.mid(7))
        : path.startsWith(QLatin1String("context:")) ? contextEntry(rig, path)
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
