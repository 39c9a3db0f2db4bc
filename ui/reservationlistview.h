// The reservations tab's list: one row per push-in reservation, its text the
// store's list text and its tool tip the reservation's use record, sorted
// ascending by text (so rows and record indexes differ; rows are found by
// their cleaned text). Rows follow every change the store reports and are
// rebuilt every two hours, which keeps the day counts of the tool tips
// current. The store's mutex is held only while the texts are copied, never
// while the widget is filled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class PushedInReservations;
class QListWidget;

class ReservationListView : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 7200000;

    ReservationListView(PushedInReservations *store, QListWidget *list, QObject *parent = nullptr);

    // The first row whose cleaned text is the name; -1 when none.
    int findListRow(const QString &name) const;

public slots:
    // The row of that reservation, or every row (re-sorted) when the name
    // matches no reservation or no row.
    void updateListItem(const QString &name);
    void updateToolTips();

private:
    QPointer<PushedInReservations> m_store;
    QPointer<QListWidget> m_list;
    QTimer m_refresh;
};
