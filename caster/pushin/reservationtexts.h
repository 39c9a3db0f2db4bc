// The texts the reservations are shown in: a reservation's list item and
// tool tip, the name and owner lists, and the listing the main window logs.
// Built from the store's records on demand; it reads, never changes them.
#pragma once

#include <QString>
#include <QStringList>

class PushedInReservations;

class ReservationTexts
{
public:
    explicit ReservationTexts(const PushedInReservations &store) : m_store(store) {}

    // The list item of the reservation of mount point `name` (check mark,
    // "[H]", the counts); the name itself when none has it.
    QString listItemText(const QString &name) const;
    // The mount point names in list order, each with " <-" when asked; an
    // alternative name joined as " [as ALT]" or listed on its own line.
    QStringList nameList(bool withArrow, bool includeAlt, bool joinAlt) const;
    // The owners in list order, without the label's "#" marks.
    QStringList ownerList() const;
    // HTML tool tip of one reservation (use record, day counts on the
    // injected clock, requirements); empty for an unknown name. A
    // reservation never used shows when it was made.
    QString toolTip(const QString &name) const;
    // One line per reservation headed by the master password; every
    // password shows as "****". Empty for an empty store.
    QString listing() const;

private:
    const PushedInReservations &m_store;
};
