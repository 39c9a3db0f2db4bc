// The cross-checks of a reservation against the others, for the report the
// operator gets after saving one: the names of reservations that share an
// owner, name parts, a password or contact details. Built from the store's
// records on demand; it reads, never changes them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class PushedInReservations;
struct PushInReservation;

class ReservationCrossChecks
{
public:
    explicit ReservationCrossChecks(const PushedInReservations &store) : m_store(store) {}

    // Mount point names in list order, the record at exceptIndex left out;
    // text tests ignore case.
    QStringList namesWithOwnerPrefix(const QString &owner, int exceptIndex) const;
    QStringList namesSharingNameParts(const QString &name, int exceptIndex) const;
    QStringList namesWithPasswordLike(const QString &text, const QString &name, int exceptIndex) const;
    // A name whose contact holds the label exactly is marked "##";
    // domainCount: the reservations whose contact has the label's mail domain.
    QStringList namesWithContact(const QString &label, int exceptIndex, int *domainCount = nullptr) const;
    // The owning customer's line (for a customer's realm), then the names
    // whose contact holds the words or one of them.
    QStringList ownerRealmLines(const QString &words, const QString &realm, int exceptIndex) const;
    QStringList namesWithContactContaining(const QString &text, int exceptIndex) const;

private:
    QStringList namesMatching(int exceptIndex, const std::function<bool(const PushInReservation &)> &test) const;

    const PushedInReservations &m_store;
};
