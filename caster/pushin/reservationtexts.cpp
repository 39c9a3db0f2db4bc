/*
 * Turns reservation records into display text: plain strings for lists, HTML for the tool tip and
 * the log listing. Each call reads the records anew from the store, so the text shows their state
 * at that moment and nothing has to be refreshed here. Names and addresses are escaped where they
 * go into HTML, and passwords are replaced by a fixed mask.
 */
#include "caster/pushin/reservationtexts.h"

#include "caster/pushin/pushedinreservations.h"
#include "foundation/clock.h"
#include "foundation/texthelpers.h"
#include "foundation/timetexts.h"

#include <QLocale>

namespace {
// Day lines stop above this, so the never-used time (200 years back) shows none.
constexpr qint64 kMaxShownDays = 14999;
} // namespace

QString ReservationTexts::listItemText(const QString &name) const
{
    const int i = m_store.indexOfMountPt(name);
    if (i < 0)
        return name;
    // A hidden, unconnected BASE1 with 12 uses reads "BASE1 [H](12)". A connected one gets the
    // check mark in front and its session count, as an ordinal, before the use count.
    const PushInReservation r = m_store.reservationAt(i);
    const QString mark = r.hidden ? QStringLiteral("[H]") : QString();
    if (r.connected) {
        return QStringLiteral("%1%2 %3 (%4/%L5)")
            .arg(QString(QChar(0x2713)), name, mark, ordinalText(r.sessionCount))
            .arg(r.useCount);
    }
    return QStringLiteral("%1 %2(%L3)").arg(name, mark).arg(r.useCount);
}

QStringList ReservationTexts::nameList(bool withArrow, bool includeAlt, bool joinAlt) const
{
    const QString arrow = QStringLiteral(" ") + QChar(0x2190);
    QStringList out;
    for (int i = 0; i < m_store.getCount(); ++i) {
        const PushInReservation r = m_store.reservationAt(i);
        const QString tail = withArrow ? arrow : QString();
        // An alternative name equal to the mount point name counts as none, or the same name would
        // show twice.
        if (includeAlt && !r.altMountPt.isEmpty() && r.altMountPt != r.mountPt) {
            if (joinAlt) {
                out.append(r.mountPt + QStringLiteral(" [as %1]").arg(r.altMountPt) + tail);
            } else {
                // Here one reservation takes two entries, so a position in this list is no longer
                // an index into the store.
                out.append(r.mountPt + tail);
                out.append(r.altMountPt + tail);
            }
        } else {
            out.append(r.mountPt + tail);
        }
    }
    return out;
}

QStringList ReservationTexts::ownerList() const
{
    // One entry for each reservation, with empty and repeated owners kept, so positions match the
    // store's indexes. The marks are removed from a copy of the record.
    QStringList out;
    for (int i = 0; i < m_store.getCount(); ++i)
        out.append(m_store.reservationAt(i).contact.remove(QLatin1Char('#')));
    return out;
}

QString ReservationTexts::toolTip(const QString &name) const
{
    const int i = m_store.indexOfMountPt(name);
    if (i < 0)
        return QString();
    const PushInReservation r = m_store.reservationAt(i);
    const QLocale c = QLocale::c();
    // The sentinel is a valid date that stands for "never", so validity alone does not prove a
    // recorded use.
    const bool recorded = r.lastUsed.isValid() && r.lastUsed != m_store.sentinelTime();
    const QString when = recorded ? QStringLiteral("%1 (local)").arg(c.toString(
                                        r.lastUsed.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss ap")))
                                  : QStringLiteral("Not Recorded");
    // The -1 for an unrecorded time falls below the lower limit of 3 and so suppresses the day
    // line. Both ends of the range are included: 2 days show nothing, 3 days do.
    const qint64 days = recorded ? r.lastUsed.daysTo(Clock::instance()->nowUtc()) : -1;
    const bool showDays = days >= 3 && days <= kMaxShownDays;
    const QString mp = escHtml(r.mountPt);
    QString tip;
    // Both counts must be zero: a record used in an earlier run has no sessions since start but
    // still has its use count, and takes the other branch.
    if (r.sessionCount == 0 && r.useCount == 0) {
        // Until its first use, the time of last use is when it was made.
        tip = QStringLiteral("<nobr>Reservation: <b>%1</b></nobr><br><nobr>Reservation Created: %2 </nobr><br><nobr>Has "
                             "<font color=blue><b>never connected</b></font>.</nobr>")
                  .arg(mp, when);
        if (showDays)
            tip += QStringLiteral("<br><nobr>Reservation Made <b>%L1</b> days ago<nobr>").arg(days);
    } else {
        // This piece brings its own line break, so a missing address leaves no blank line in the
        // tip.
        const QString from = r.lastUsedIP.isEmpty()
                                 ? QString()
                                 : QStringLiteral("<nobr>Connected From: %1 </nobr><br>").arg(escHtml(r.lastUsedIP));
        tip = QStringLiteral("<nobr>Reservation: <b>%1</b></nobr><br><nobr>Last Connected: %2 </nobr><br>%3<nobr>"
                             "Connections: %L4 times, %L5 connections ever</nobr>")
                  .arg(mp, when, from)
                  .arg(r.sessionCount)
                  .arg(r.useCount);
        if (showDays)
            tip += QStringLiteral("<br><nobr>Last Used <b>%L1</b> days ago<nobr>").arg(days);
    }
    // The requirements follow either form of the tip, and each line starts with its own break
    // because text always stands before it.
    if (r.useRev2)
        tip += QStringLiteral("<br>Requires NTRIP <b>Rev2</b>");
    if (r.useSSL)
        tip += QStringLiteral("<br>Requires <b>SSL</b> use");
    if (r.hidden)
        tip += QStringLiteral("<br>Is a <b>Hidden</b> Caster Entry");
    return tip;
}

QString ReservationTexts::listing() const
{
    auto yn = [](bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); };
    const QLocale c = QLocale::c();
    QString out;
    for (int i = 0; i < m_store.getCount(); ++i) {
        // The first arg() call below takes nine strings, the most its multi-string form accepts,
        // and fills %1 to %9; the second fills %10 and %11.
        const PushInReservation r = m_store.reservationAt(i);
        // The main window logs this whatever the verbose switch says: no
        // password is ever shown.
        out += QStringLiteral("Index:%1, MountPt:<b>%2</b>, Password:<b>%3</b>, Log:<b>%4</b>, Parse:<b>%5</b>, "
                              "Hidden:<b>%6</b>, SingleIP:<b>%7</b>, IP:<b>%8</b>, Used:<b>%9 / %10 at %11(local)</b><br>")
                   .arg(QString::number(i), escHtml(r.mountPt), QStringLiteral("****"), yn(r.logging), yn(r.parsing),
                        yn(r.hidden), yn(r.oneIp), escHtml(r.ipAddress), QString::number(r.sessionCount))
                   .arg(QString::number(r.useCount),
                        c.toString(r.lastUsed.toLocalTime(), QStringLiteral("ddd MMMM d yyyy h:m:s ap")));
    }
    // The heading is added last, and only when a record was listed, so an empty store gives an
    // empty text and not a lone heading.
    if (!out.isEmpty())
        out.prepend(QStringLiteral("Current PUSH-In Reservation List (Master: <b>%1</b>)&nbsp; <br>").arg(QStringLiteral("****")));
    return out;
}
