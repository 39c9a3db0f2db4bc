/*
 * Finds the reservations that resemble a given one by owner, name parts, password or contact. Each
 * check walks the store's records afresh, most of them through one shared loop that takes the test
 * as a function, and returns mount point names in store order for each text searched. Because an
 * empty text is contained in every string, the checks turn empty input away before they search.
 */
#include "caster/pushin/reservationcrosschecks.h"

#include "caster/pushin/pushedinreservations.h"
#include "foundation/texthelpers.h"

namespace {
bool containsCi(const QString &haystack, const QString &needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}
} // namespace

QStringList ReservationCrossChecks::namesMatching(int exceptIndex,
                                                const std::function<bool(const PushInReservation &)> &test) const
{
    // An exceptIndex that no record has, such as -1, leaves none out.
    QStringList out;
    for (int i = 0; i < m_store.getCount(); ++i) {
        const PushInReservation r = m_store.reservationAt(i);
        if (i != exceptIndex && test(r))
            out.append(r.mountPt);
    }
    return out;
}

QStringList ReservationCrossChecks::namesWithOwnerPrefix(const QString &owner, int exceptIndex) const
{
    // The no-owner label is shared by unrelated records, so a match on it would say nothing.
    if (owner.isEmpty() || owner == PushedInReservations::kNoOwner)
        return {};
    return namesMatching(exceptIndex, [&](const PushInReservation &r) {
        return r.contact.startsWith(owner, Qt::CaseInsensitive);
    });
}

QStringList ReservationCrossChecks::namesSharingNameParts(const QString &name, int exceptIndex) const
{
    // The whole name is tried first, then its pieces: "AB-CD_EF" also gives "AB", "CD_EF", "AB-CD"
    // and "EF". A reservation is listed once for each piece it matches.
    QStringList parts{name};
    if (name.contains(QLatin1Char('-')))
        parts += name.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (name.contains(QLatin1Char('_')))
        parts += name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString &part : qAsConst(parts)) {
        // A single character would match nearly every name.
        if (part.size() < 2)
            continue;
        out += namesMatching(exceptIndex, [&](const PushInReservation &r) {
            const bool inName = containsCi(r.mountPt, part);
            // The alternative name counts only when the mount point name lacks the part. Every
            // part comes from `name`, so a record of exactly that name is never listed, not even
            // for its alternative name.
            return (inName && r.mountPt != name) || (!inName && containsCi(r.altMountPt, part));
        });
    }
    return out;
}

QStringList ReservationCrossChecks::namesWithPasswordLike(const QString &text, const QString &name,
                                                        int exceptIndex) const
{
    if (text.isEmpty())
        return {};
    return namesMatching(exceptIndex, [&](const PushInReservation &r) {
        return containsCi(r.password, text) && r.mountPt != name;
    });
}

QStringList ReservationCrossChecks::namesWithContact(const QString &label, int exceptIndex, int *domainCount) const
{
    if (label.isEmpty() || label == PushedInReservations::kNoOwner)
        return {};
    QStringList out;
    for (int i = 0; i < m_store.getCount(); ++i) {
        const PushInReservation r = m_store.reservationAt(i);
        if (i == exceptIndex || !containsCi(r.contact, label))
            continue;
        // The search above ignores case, this one does not: for the label "Ann", "Ann Lee" is
        // marked and "ann lee" is listed plain.
        out.append(r.contact.contains(label) ? r.mountPt + QStringLiteral("##") : r.mountPt);
    }
    const int at = label.indexOf(QLatin1Char('@'));
    // Without an "@" in the label, or after the early return above, the caller's count is left
    // untouched, so it must be set beforehand.
    if (domainCount && at >= 0) {
        const QString domain = label.mid(at).trimmed();
        int n = 0;
        for (int i = 0; i < m_store.getCount(); ++i) {
            if (i == exceptIndex)
                continue;
            const QString c = m_store.reservationAt(i).contact;
            const int a = c.indexOf(QLatin1Char('@'));
            if (a < 0)
                continue;
            int end = c.indexOf(QLatin1Char(' '), a);
            if (end < 0)
                end = c.indexOf(QLatin1Char('>'), a);
            const QString part = end < 0 ? c.mid(a) : c.mid(a, end - a);
            if (containsCi(part, domain))
                ++n;
        }
        *domainCount = n;
    }
    return out;
}

QStringList ReservationCrossChecks::ownerRealmLines(const QString &words, const QString &realm, int exceptIndex) const
{
    QStringList out;
    if (!realm.isEmpty() && realm != PushedInReservations::kNoOwner) {
        const QString owner = m_store.customerDisplayName(realm);
        out.append(QStringLiteral("-- The Owning Customer Realm is: <b>%1</b>").arg(escHtml(owner)));
    }
    QStringList probes{words};
    probes += words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList names;
    // Each probe is a copy because its dots are removed: "J. Doe" searches for "J Doe" and "Doe",
    // while "J" is too short.
    for (QString probe : qAsConst(probes)) {
        probe.remove(QLatin1Char('.'));
        if (probe.trimmed().size() < 2)
            continue;
        for (const QString &n : namesWithContactContaining(probe, exceptIndex)) {
            // Phrase and words often hit the same record; the first hit keeps its place, so
            // matches of the whole phrase come first.
            if (!names.contains(n))
                names.append(n);
        }
    }
    return out + names;
}

QStringList ReservationCrossChecks::namesWithContactContaining(const QString &text, int exceptIndex) const
{
    if (text.isEmpty())
        return {};
    return namesMatching(exceptIndex, [&](const PushInReservation &r) { return containsCi(r.contact, text); });
}
