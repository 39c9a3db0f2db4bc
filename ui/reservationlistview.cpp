/*
 * Mirrors the push-in store into a list widget: a change signal names a reservation, and either
 * its one row is rewritten or all rows are refilled from a snapshot. Both the signal and the
 * refresh timer end in updateListItem, which first brings the row count level with the store.
 * Store and widget are held by guarded pointers, so either may be destroyed first, and an update
 * then does nothing.
 */
#include "ui/reservationlistview.h"

#include "caster/pushin/pushedinreservations.h"

#include <QListWidget>
#include <QVector>

ReservationListView::ReservationListView(PushedInReservations *store, QListWidget *list, QObject *parent)
    : QObject(parent), m_store(store), m_list(list)
{
    if (list)
        list->setSortingEnabled(true);
    if (store)
        connect(store, &PushedInReservations::listChanged, this, &ReservationListView::updateListItem);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &ReservationListView::updateToolTips);
    m_refresh.start();
}

int ReservationListView::findListRow(const QString &name) const
{
    if (!m_list)
        return -1;
    for (int row = 0; row < m_list->count(); ++row) {
        if (PushedInReservations::nameFromListText(m_list->item(row)->text()) == name)
            return row;
    }
    return -1;
}

void ReservationListView::updateToolTips()
{
    updateListItem(QString());
}

void ReservationListView::updateListItem(const QString &name)
{
    PushedInReservations *store = m_store.data();
    QListWidget *list = m_list.data();
    if (!store || !list)
        return;
    const int n = store->getCount();
    const int idx = store->indexOfMountPt(PushedInReservations::nameFromListText(name));
    while (list->count() < n)
        list->addItem(QStringLiteral("unused"));
    // takeItem gives up ownership, so the item has to be deleted here.
    while (list->count() > n)
        delete list->takeItem(0);

    const int row = findListRow(name);
    if (idx >= 0 && row >= 0) {
        // The item, not the row: a new text re-sorts the list at once.
        const QString mp = store->reservationAt(idx).mountPt;
        QListWidgetItem *item = list->item(row);
        item->setToolTip(store->reservationToolTip(mp));
        item->setText(store->listItemText(mp));
        return;
    }
    // Every row: the texts are copied under the store's lock, the widget is
    // filled after it is released.
    QVector<QPair<QString, QString>> rows;
    store->lock();
    rows.reserve(store->getCount());
    for (int i = 0; i < store->getCount(); ++i) {
        const QString mp = store->reservationAt(i).mountPt;
        rows.append({store->listItemText(mp), store->reservationToolTip(mp)});
    }
    store->unlock();
    // With sorting on, each setText could move its item: row 0 might jump to row 2, and the next
    // index would then skip one row and overwrite another.
    list->setSortingEnabled(false);
    for (int i = 0; i < rows.size() && i < list->count(); ++i) {
        list->item(i)->setText(rows.at(i).first);
        list->item(i)->setToolTip(rows.at(i).second);
    }
    list->setSortingEnabled(true);
    list->sortItems(Qt::AscendingOrder);
}
