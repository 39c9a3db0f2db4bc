/*
 * Answers questions about stream, account and reservation names: whether a new name may be used,
 * which existing names resemble it, which streams there are, and who holds a name. Live names come
 * from the slot registry or the status slots, reserved ones from the PUSH-In reservations, and
 * either source may be absent. validateNewName combines the smaller checks, running the exact
 * comparison before the looser ones so that the sharpest message wins. Several methods return
 * lists whose entries belong together by position, so their order must be kept. Texts meant for
 * display are HTML, with names escaped where they are put in.
 */
#include "caster/server/namechecks.h"
#include <QHash>
#include "foundation/texthelpers.h"

#include "caster/server/theserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/casterconnection.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/connectionprotection.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/desktopactions.h"
#include "caster/server/serverdisplay.h"
#include "caster/server/statusslots.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamslot.h"
#include "caster/upkeep/statusreports.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/network/casterlisteners.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/server/serverpushinhost.h"
#include "caster/sources/pushedoutbounddata.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/processstream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSslSocket>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QString withArrow(const MountPt *mp, bool arrow)
{
    QString name = mp->displayName(false);
    if (arrow)
        name += QLatin1Char(' ') + mp->directionArrow();
    return name;
}

// Only all three values being exactly zero counts as no position; 0, 0 with a height of 10 is a
// real one.
bool isNoPosition(const LLH &p)
{
    return p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0;
}

// collectMountPtNames compares this text with the reservation list's entries to drop reservations
// that are live. A change of format here, such as the brackets, would stop that pairing.
QString pushInEntry(const StatusSlotInfo &s, bool arrow)
{
    QString entry = s.hasAltName ? QStringLiteral("%1 [as %2]").arg(s.mountPt->name(), s.mountPt->alias())
                                 : s.mountPt->displayName(false);
    if (arrow)
        entry += QLatin1Char(' ') + s.mountPt->directionArrow();
    return entry;
}

} // namespace

// kind picks the form check and its wording: 1 user, 2 base station, 3 PUSH-In reservation; other
// values skip that check. The result is false at the first conflict that rules the name out.
// Similar user names only leave a note, so the result can be true with a title and details that
// the caller still has to show.
bool NameChecks::validateNewName(const QString &name, int kind, bool checkUsers, bool checkBases,
                                bool checkReservations, QString *title, QString *details) const
{
    if (!title || !details)
        return false;
    if (name.isEmpty()) {
        *title = QStringLiteral("No name entered, enter a valid name");
        *details = QStringLiteral("A valid name is required to proceed");
        return false;
    }
    // From here details only grows, so an earlier user name note stays in front of a later error.
    // The title is replaced and shows the last finding.
    title->clear();
    details->clear();
    if (kind >= 1 && kind <= 3) {
        QString reason;
        // Reservations follow the base station setting for a leading digit, as they name base
        // stations too.
        const bool digitOk = kind == 1 ? m_server.settings().allowFirstDigitUsers() : m_server.settings().allowFirstDigitBases();
        if (!checkMountPtName(name, &reason, digitOk)) {
            *title = kind == 1 ? QStringLiteral("ERROR:  This User name is not well formed")
                : kind == 2    ? QStringLiteral("ERROR:  This Base Station name is not well formed")
                               : QStringLiteral("ERROR:  This Push-In Reservation name is not well formed");
            *details = escHtml(reason);
            return false;
        }
    }
    const QString safeJoin = QStringLiteral(",&nbsp;&nbsp;&nbsp;");
    // Escapes each name before joining, so that the markup of the separators survives.
    auto escList = [](const QStringList &l) {
        QStringList out;
        for (const QString &s : l)
            out << s.toHtmlEscaped();
        return out;
    };
    if (checkUsers && m_server.accountStore()) {
        if (m_server.accountStore()->userNameExists(name)) {
            *title = QStringLiteral("ERROR:  This User name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
            return false;
        }
        QStringList equal;
        // The exact name was ruled out above, so what is found here differs in capitalisation.
        // This and the substring search below only advise and do not return.
        m_server.accountStore()->namesEqualIgnoringCase(name, &equal);
        if (!equal.isEmpty()) {
            *title = QStringLiteral("NOTE:  A nearly identical User name is already in use");
            if (equal.size() == 1)
                *details += QStringLiteral("The proposed name differs ONLY in capitalization with this existing User "
                                           "Account name: <b>%1</b><br><br>It is recommended that you do not use "
                                           "this as a name.")
                                .arg(escHtml(equal.first()));
            else
                *details += QStringLiteral("The proposed name differs ONLY in capitalization with these %1 existing "
                                           "User Account names: <b>%2</b><br><br>It is recommended that you do not "
                                           "use this as a name.")
                                .arg(equal.size())
                                .arg(escList(equal).join(safeJoin));
        }
        QStringList containing;
        m_server.accountStore()->namesContaining(name, &containing);
        if (!containing.isEmpty()) {
            *title = QStringLiteral("NOTE:  A nearly identical User name is already in use");
            // Separates this paragraph from an earlier one; with nothing written yet no break is
            // added.
            if (details->size() > 1)
                *details += QStringLiteral("<br><br>");
            if (containing.size() == 1)
                *details += QStringLiteral("The proposed name differs in capitalization and/or is a sub-string with "
                                           "this existing User Account name:<br>&nbsp;<font color=red><b>%1</b></font>"
                                           "<br><br>It is recommended that you <b>do not use this</b> as a name.")
                                .arg(escHtml(containing.first()));
            else
                *details += QStringLiteral("The proposed name differs in capitalization and/or is a sub-string with "
                                           "these %1 existing User Account names:<br><font color=red><b>%2</b></font>"
                                           "<br><br>It is recommended that you <b>do not use this</b> as a name.")
                                .arg(containing.size())
                                .arg(escList(containing).join(QStringLiteral(", ")));
        }
    }
    if (checkBases) {
        if (details->size() > 1)
            *details += QStringLiteral("<br><br>");
        QString kindName, lines;
        // Exact capitalisation first, as an error; the same search ignoring case then gives the
        // milder note. In the other order an exact match would be reported as merely similar.
        if (!isMountPtNameFree(name, false, nullptr, true)) {
            *title = QStringLiteral("ERROR:  This Base Station name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
            return false;
        }
        if (!isMountPtNameFree(name, false, &kindName, false)) {
            *title = QStringLiteral("NOTE:  A very similar Base Station name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The near "
                                       "match is with: %1")
                            .arg(kindName);
            return false;
        }
        // Catches names that contain the new one: with a stream "ABC1", the name "ABC" passes both
        // checks above and is refused here. PUSH-Out streams are searched, reservations are not,
        // as they have their own block below.
        if (!nameUsageText(name, &lines, false, false)) {
            *title = QStringLiteral("NOTE:  This name is very similar to other existing Base Station names");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The nearly "
                                       "matching names are:<br>%1")
                            .arg(lines);
            return false;
        }
    }
    if (checkReservations && m_server.reservations()) {
        if (details->size() > 1)
            *details += QStringLiteral("<br><br>");
        QString exact, similar, containing;
        // A reservation left out keeps its names as much as one in use.
        const QString holder = m_server.reservations()->nameHolder(name);
        // A known holder settles it, and the search through the reservations is then skipped. The
        // text collected in exact is not shown, because it would only repeat the entered name.
        if (!holder.isEmpty() || !reservationNameUsageText(name, &exact, true)) {
            *title = QStringLiteral("ERROR:  This Push-In reservation name is already in use");
            if (!holder.isEmpty())
                *details += QStringLiteral("It is held by %1.<br>").arg(escHtml(holder));
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.");
            return false;
        }
        if (!reservationNameUsageText(name, &similar, false)) {
            *title = QStringLiteral("NOTE:  A very similar Push-In reservation name is already in use");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The near match "
                                       "is with: %1")
                            .arg(similar);
            return false;
        }
        // The last flag adds the reservations to the live streams, so a new reservation is also
        // refused when its name is part of a running stream's name.
        if (!nameUsageText(name, &containing, false, true)) {
            *title = QStringLiteral("NOTE:  This name is very similar to other existing Base Station names");
            *details += QStringLiteral("Please select another name and press <b>Submit</b> again.<br>The nearly "
                                       "matching Reservation names are:<br>%1")
                            .arg(containing);
            return false;
        }
    }
    return true;
}

// Builds an HTML report of reservations that resemble the given one by name, owner, mail, phone
// or, for an admin caller, password. It decides nothing and rejects nothing. Without reservations
// only the heading line is returned.
QString NameChecks::crossCheckReport(int index, const QString &customerId, const QString &mountPtName,
                                    const QString &user, const QString &email, const QString &phone,
                                    const QString &password, bool adminCaller) const
{
    const QString mp = mountPtName.trimmed();
    const QString u = user.trimmed();
    const QString ph = phone.trimmed();
    const QString pw = password.trimmed();
    QString em = email;
    em.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    em = em.trimmed();
    QString out = QStringLiteral("Cross check results for <font color=blue><b>%1</b></font> [User:<b>%2</b>, "
                                 "eMail:<b>%3</b>, Ph:<b>%4</b>, CA#:%5]<br>")
                      .arg(escHtml(mp), escHtml(u), escHtml(em), escHtml(ph), escHtml(customerId));
    if (!m_server.reservations())
        return out;
    // Takes the list by value because it escapes and sorts its own copy. Sorting comes after
    // escaping, so the order is that of the escaped texts.
    auto listText = [](QStringList l) {
        // The realm line comes marked up and escaped from the reservations.
        for (QString &s : l) {
            // The prefix must match the reservations' wording letter for letter, or the markup of
            // that line would be shown as text.
            if (!s.startsWith(QLatin1String("-- The Owning Customer Realm is: ")))
                s = s.toHtmlEscaped();
        }
        std::sort(l.begin(), l.end());
        QString joined = l.join(QStringLiteral(", "));
        // Nine plain names have eight commas and stay on one line; a tenth brings the ninth comma
        // and turns on the breaks. Commas inside an entry count as well.
        if (joined.count(QLatin1Char(',')) > 8)
            joined = insertEveryNth(joined, QStringLiteral(","), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;"), 8);
        return joined;
    };
    const QStringList similar = m_server.reservations()->namesSharingNameParts(mp, index);
    out += similar.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>mountPt</b> names were found.<br>")
                             : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> similar <b>mountPt Names</b> were "
                                              "found:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                   .arg(similar.size())
                                   .arg(listText(similar));
    const QStringList owners = m_server.reservations()->ownerRealmLines(u, customerId, index);
    out += owners.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>Owner / User Names</b> were found.<br>")
                            : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries with similar <b>Owner / "
                                             "User Names</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                  .arg(owners.size())
                                  .arg(listText(owners));
    // CA000000 is what ownerId gives for no owner and for the caster's root account. Such
    // reservations have no customer in common, so they are not listed as owned together.
    const QStringList owned = (customerId.isEmpty() || customerId == QLatin1String("CA000000"))
        ? QStringList()
        : m_server.reservations()->namesWithOwnerPrefix(customerId, index);
    if (!owned.isEmpty())
        out += QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries are also <b>Owned</b> by this customer "
                              "account:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                   .arg(owned.size())
                   .arg(listText(owned));
    int domainCount = 0;
    QStringList mails = m_server.reservations()->namesWithContact(em, index, &domainCount);
    if (mails.isEmpty()) {
        out += QStringLiteral("&nbsp;&nbsp;No similar <b>User eMails</b> were found.<br>");
    } else {
        QString text = listText(mails);
        QStringList parts = text.split(QStringLiteral(", "));
        // An entry "BASE1##" comes out as BASE1 in bold, with the two mark characters cut off.
        for (QString &p : parts) {
            // Entries whose owner text holds the address with the same
            // capitalisation come marked with "##".
            if (p.endsWith(QLatin1String("##")))
                p = QStringLiteral("<b>") + p.left(p.size() - 2) + QStringLiteral("</b>");
        }
        out += QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries using the same <b>User eMail</b> were "
                              "found:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                   .arg(mails.size())
                   .arg(parts.join(QStringLiteral(", ")));
    }
    // Counted apart from the list above, so this line can follow even when no entry with the same
    // address was found.
    if (domainCount > 0)
        out += QStringLiteral("&nbsp;&nbsp;There are <b>%L1</b> other entries with the same email domain.<br>")
                   .arg(domainCount);
    // An empty text is contained in every string, so an empty number is not searched for. The
    // password search below follows the same rule.
    const QStringList phones = ph.isEmpty() ? QStringList() : m_server.reservations()->namesWithContactContaining(ph, index);
    out += phones.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>User Phone</b> numbers were found.<br>")
                            : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries with similar <b>User "
                                             "Phone</b> numbers:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                  .arg(phones.size())
                                  .arg(listText(phones));
    // Probing other owners' passwords by substring is for the operator and
    // admin sessions only; the section names reservations, never passwords.
    if (adminCaller) {
        const QStringList pws = pw.isEmpty() ? QStringList() : m_server.reservations()->namesWithPasswordLike(pw, mp, index);
        out += pws.isEmpty() ? QStringLiteral("&nbsp;&nbsp;No similar <b>Reservation Passwords</b> were found.<br>")
                             : QStringLiteral("&nbsp;&nbsp;The following <b>%L1</b> entries had somewhat similar "
                                              "<b>Passwords</b>:<br>&nbsp;&nbsp;&nbsp;&nbsp;%2<br>")
                                   .arg(pws.size())
                                   .arg(listText(pws));
    }
    return out;
}

// Entries come in the order of the status slots. accountNames walks them the same way, so for the
// same kind and withIdle entry i of both lists is the same stream, as long as the slots don't
// change between the two calls.
QStringList NameChecks::streamNames(int kind, bool arrow, bool withIdle) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_server.statusSlots(), kind, withIdle))
        out << withArrow(s.mountPt, arrow);
    return out;
}

// Gives the raw account texts, which ownerLabels can turn into display labels entry by entry.
QStringList NameChecks::accountNames(int kind, bool withIdle) const
{
    QStringList out;
    for (const StatusSlotInfo &s : slotsOfKind(m_server.statusSlots(), kind, withIdle))
        out << s.mountPt->accountName();
    return out;
}

// This and the seven methods after it only fix the stream kind. A name list and its account list
// match by position when both get the same withIdle.
QStringList NameChecks::relayStreamNames(bool arrow, bool withIdle) const
{
    return streamNames(StatusSlotInfo::Relay, arrow, withIdle);
}

QStringList NameChecks::serialStreamNames(bool arrow, bool withIdle) const
{
    return streamNames(StatusSlotInfo::Serial, arrow, withIdle);
}

QStringList NameChecks::rawTcpStreamNames(bool arrow, bool withIdle) const
{
    return streamNames(StatusSlotInfo::RawTcp, arrow, withIdle);
}

QStringList NameChecks::nearStreamNames(bool arrow, bool withIdle) const
{
    return streamNames(StatusSlotInfo::Near, arrow, withIdle);
}

QStringList NameChecks::serialAccountNames(bool withIdle) const
{
    return accountNames(StatusSlotInfo::Serial, withIdle);
}

QStringList NameChecks::relayAccountNames(bool withIdle) const
{
    return accountNames(StatusSlotInfo::Relay, withIdle);
}

QStringList NameChecks::rawTcpAccountNames(bool withIdle) const
{
    return accountNames(StatusSlotInfo::RawTcp, withIdle);
}

QStringList NameChecks::nearAccountNames(bool withIdle) const
{
    return accountNames(StatusSlotInfo::Near, withIdle);
}

// Appends to three parallel lists: the text to pick, a description and the base number of each
// stream. The lists are not cleared, so they line up only if they had equal lengths before.
// Reservations are added where no live PUSH-In stream shows the same entry.
void NameChecks::collectMountPtNames(QStringList *picks, QStringList *details, QStringList *bases, bool withPushOut,
                                    bool withReservations, bool withNear) const
{
    if (!picks || !details || !bases)
        return;
    // Nothing returns between this and the matching setBusy(false) at the end; an early return
    // added in between would leave the desktop marked busy.
    if (m_server.desktopActions())
        m_server.desktopActions()->setBusy(true);
    struct Triple
    {
        // base holds "name:number" until the end, when only the part after the first colon is
        // handed out.
        QString pick, detail, base;
    };
    QVector<Triple> streams;
    auto baseOf = [](const MountPt *mp) {
        return QStringLiteral("%1:%2").arg(mp->displayName(false), mp->baseNumberText());
    };
    // The stable sort below keeps this order for streams whose entry and base number are both
    // equal.
    const int order[] = {StatusSlotInfo::Serial, StatusSlotInfo::Relay, StatusSlotInfo::PushIn,
                         StatusSlotInfo::PushOut, StatusSlotInfo::RawTcp, StatusSlotInfo::Near};
    QStringList pushInPicks;
    for (int kind : order) {
        if ((kind == StatusSlotInfo::PushOut && !withPushOut) || (kind == StatusSlotInfo::Near && !withNear))
            continue;
        for (const StatusSlotInfo &s : slotsOfKind(m_server.statusSlots(), kind)) {
            Triple t;
            if (kind == StatusSlotInfo::PushIn) {
                // Remembered as well, to find the reservation that this stream is already using.
                t.pick = pushInEntry(s, true);
                pushInPicks << t.pick;
            } else if (kind == StatusSlotInfo::PushOut) {
                // A PUSH-Out stream is listed under the name it has at its target, and the base
                // number below is taken from there too.
                t.pick = s.targetName + QLatin1Char(' ') + s.mountPt->directionArrow();
            } else {
                t.pick = withArrow(s.mountPt, true);
            }
            t.detail = s.summaryLine;
            t.base = kind == StatusSlotInfo::PushOut ? QStringLiteral("%1:%2").arg(s.targetName, s.targetBaseText)
                                                     : baseOf(s.mountPt);
            streams << t;
        }
    }
    if (withReservations && m_server.reservations()) {
        // Entry i of this list is taken to describe reservation i, so nameList has to keep the
        // reservations' order. The loop stops at the shorter of the two counts.
        const QStringList names = m_server.reservations()->nameList(true, true, true);
        QVector<Triple> reserved;
        for (int i = 0; i < names.size() && i < m_server.reservations()->getCount(); ++i) {
            const QString name = m_server.reservations()->reservationAt(i).mountPt;
            Triple t;
            t.pick = names.at(i);
            // Begins with "name:" like the other descriptions; the trimming at the end removes
            // that part again.
            t.detail = QStringLiteral("%1:<nobr><b>%2</b>, is an </nobr><br><nobr>Inactive Push&#8209;In "
                                      "Reservation</nobr>")
                           .arg(escHtml(name), htmlNoBreak(escHtml(name), false));
            t.base = QStringLiteral("%1:%2").arg(name, m_server.reservations()->baseNumberTextAt(i));
            reserved << t;
        }
        // Each live stream takes away one reservation with the same text. The inner loop stops
        // after the removal, as one stream accounts for one reservation and the positions behind
        // it have moved.
        for (const QString &pick : qAsConst(pushInPicks)) {
            for (int i = 0; i < reserved.size(); ++i) {
                if (reserved.at(i).pick == pick) {
                    reserved.remove(i);
                    break;
                }
            }
        }
        streams += reserved;
    }
    // One list of triples sorted together, so that entry i of the three
    // results always describes the same stream.
    std::stable_sort(streams.begin(), streams.end(), [](const Triple &a, const Triple &b) {
        // Ties are settled by the base number compared as text, so "10" comes before "9".
        const int c = a.pick.compare(b.pick, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return a.base.mid(a.base.indexOf(QLatin1Char(':')) + 1) < b.base.mid(b.base.indexOf(QLatin1Char(':')) + 1);
    });
    for (const Triple &t : qAsConst(streams)) {
        picks->append(t.pick);
        // Cuts the description down to its marked-up part: "BASE1:<nobr><b>BASE1</b>, is an ..."
        // becomes "<nobr><b>BASE1</b>, is an ...". A description without that tag stays whole,
        // with its first colon turned into a blank.
        QString detail = t.detail;
        const int colon = detail.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            detail.replace(colon, 1, QLatin1Char(' '));
        const int nobr = detail.indexOf(QLatin1String("<nobr>"));
        if (nobr >= 0)
            detail = detail.mid(nobr).trimmed();
        details->append(detail);
        const int baseColon = t.base.indexOf(QLatin1Char(':'));
        // A base text without a colon is handed out as it is.
        bases->append(baseColon >= 0 ? t.base.mid(baseColon + 1) : t.base);
    }
    if (m_server.desktopActions())
        m_server.desktopActions()->setBusy(false);
}

// Works in two ways. With nearFlag, names must hold exactly one NEAR mount point and the result is
// the pool names it uses. Otherwise names lists the streams to leave out, and the result is the
// other streams within radiusKm. A null position gives an empty list in both cases.
QStringList NameChecks::nearbyBaseNames(const LLH *position, int radiusKm, bool nearFlag, bool includeIdle,
                                       const QStringList &names) const
{
    QStringList out;
    if (!position)
        return out;
    const bool noPosition = isNoPosition(*position);
    // The lookup table below stores pointers into this list, so it must stay alive and unchanged
    // until the method ends.
    const QList<StatusSlotInfo> all = m_server.statusSlots() ? m_server.statusSlots()->statusSlots() : QList<StatusSlotInfo>();
    if (nearFlag) {
        if (names.size() != 1)
            return out;
        for (const StatusSlotInfo &s : all) {
            // The match is on the exact name, and the slot and its mount point must both be of the
            // NEAR kind.
            if (s.kind == StatusSlotInfo::Near && s.mountPt && s.mountPt->name() == names.first()
                && s.mountPt->type() == MountPtType::Near)
                out += s.usedPoolNames;
        }
        return out;
    }
    // Every stream's mount point, kind by kind (serial, relay, PUSH-In, RAW
    // TCP, NEAR; no PUSH-Out): the order in which names are taken.
    QHash<const MountPt *, const StatusSlotInfo *> infoOf;
    for (const StatusSlotInfo &s : all)
        infoOf.insert(s.mountPt.data(), &s);
    for (const MountPt *mp : m_server.reports().allStreamMountPts()) {
        // A mount point without a status entry is skipped, since neither its flow nor its station
        // position is known.
        const StatusSlotInfo *info = infoOf.value(mp);
        if (!info)
            continue;
        const StatusSlotInfo &s = *info;
        const QString display = mp->displayName(false);
        if (display.isEmpty())
            continue;
        if (m_server.casterTable()) {
            // Either of the two lookups is enough; a stream that neither finds is left out.
            // Without a caster table this test is skipped.
            MountPt *entry = m_server.casterTable()->findMountPt(display, true);
            if (!entry)
                entry = m_server.casterTable()->findMountPt(display, false);
            if (!entry)
                continue;
        }
        if (!s.flowing && !includeIdle)
            continue;
        // Applies even when the caller gave no position: a station without coordinates is never
        // offered.
        if (isNoPosition(s.station))
            continue;
        // The second test keeps a name carried by several streams from being listed twice.
        if (names.contains(display) || out.contains(display))
            continue;
        // With no position to measure from, the radius is ignored and each stream that got this
        // far is listed.
        if (noPosition) {
            out << display;
            continue;
        }
        const double metres = vincentyDistance(position->latitude, position->longitude, s.station.latitude,
                                               s.station.longitude);
        // The Vincenty formula may not converge for points on nearly opposite sides of the earth.
        // NaN must not reach the integer conversion below, whose result would be undefined.
        if (std::isnan(metres))
            continue;
        // Whole kilometres, rounded down: 25900 m counts as 25, so a radius of 25 reaches to just
        // under 26 km.
        if (qint64(metres / 1000.0) <= radiusKm)
            out << display;
    }
    return out;
}

// Gives one label per entry, so the result lines up with the input. "CA000123 North Field" becomes
// "Owner: North Field [CA000123]", and "CA12 North Field" becomes "UNASSIGNED [North Field]"
// because its id is not eight characters long.
QStringList NameChecks::ownerLabels(const QStringList &accountNames)
{
    QStringList out;
    for (const QString &entry : accountNames) {
        const int blank = entry.indexOf(QLatin1Char(' '));
        // An entry without a blank still adds an empty label; skipping it would shift the labels
        // after it.
        if (blank < 0) {
            out << QString();
            continue;
        }
        const QString id = entry.left(blank).trimmed();
        const QString name = entry.mid(blank + 1).trimmed();
        if (id.startsWith(QLatin1String("CA")) && id.size() == 8)
            out << QStringLiteral("Owner: %1 [%2]").arg(name, id);
        else if (!name.isEmpty())
            out << QStringLiteral("UNASSIGNED [%1]").arg(name);
        else
            out << QStringLiteral("UNASSIGNED");
    }
    return out;
}

// The kernel's neighbour table instead of a child process: no wait, and the
// permanent and incomplete entries are left out.
QStringList NameChecks::arpNeighbours(QStringList *ips) const
{
    // A table that cannot be opened gives the same empty result as one without neighbours. The MAC
    // addresses are returned, and the matching IP addresses are appended to ips when it is given.
    QFile file(m_arpTablePath);
    QStringList kept;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &raw : lines) {
            const QString line = raw.simplified();
            // Drops the heading line, which does not start with a digit.
            if (line.isEmpty() || !line.at(0).isDigit())
                continue;
            // IP address, HW type, flags, HW address, mask, device
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() < 4)
                continue;
            bool ok = false;
            // The flags are a hexadecimal text: "0x2" is a complete entry and is kept, "0x6" is
            // also permanent and is dropped, and "0x0" is incomplete.
            const uint flags = f.at(2).toUInt(&ok, 16);
            if (!ok || flags == 0 || (flags & 0x04) != 0) // incomplete or ATF_PERM
                continue;
            const QString mac = f.at(3).toUpper().replace(QLatin1Char('-'), QLatin1Char(':'));
            if (mac == QLatin1String("00:00:00:00:00:00"))
                continue;
            kept << f.at(0) + QLatin1Char(' ') + mac;
        }
    }
    std::sort(kept.begin(), kept.end());
    QStringList macs;
    for (const QString &k : qAsConst(kept)) {
        const int blank = k.indexOf(QLatin1Char(' '));
        if (ips)
            ips->append(k.left(blank));
        macs << k.mid(blank + 1);
    }
    return macs;
}

// The ips list should come in empty: the addresses are appended to it, while macs is replaced, and
// the loop below wraps each entry in ips, including one that was already there.
void NameChecks::arpDeviceLists(QStringList *macs, QStringList *ips) const
{
    if (!macs || !ips)
        return;
    *macs = arpNeighbours(ips);
    for (QString &ip : *ips)
        ip = QStringLiteral("From IP: <b>") + padIpText(ip) + QStringLiteral("</b>");
}

namespace {
// The kind names of the name checks, in check order.
struct KindName
{
    StreamSlotRegistry::Kind kind;
    // Picks the mount point to compare: the slot's own, or for true the one at the target.
    // PUSH-Out streams have both names and therefore two rows.
    bool target;
    // isMountPtNameFree reports this text and nameUsageText the next one; they differ only in the
    // first PUSH-Out row.
    const char *freeName;
    const char *usageName;
};
// isMountPtNameFree stops at its first match, so this order decides which kind is reported for a
// name that several streams carry.
const KindName kNameKinds[] = {
    {StreamSlotRegistry::Serial, false, "Serial Stream", "Serial Stream"},
    {StreamSlotRegistry::Relay, false, "Remote-Relay Stream", "Remote-Relay Stream"},
    {StreamSlotRegistry::PushIn, false, "PUSH_In Stream", "PUSH_In Stream"},
    {StreamSlotRegistry::PushOut, false, "PUSH_Out Stream (in)", "PUSH_Out Stream"},
    {StreamSlotRegistry::PushOut, true, "PUSH_Out Stream (out)", "PUSH_Out Stream (out)"},
    {StreamSlotRegistry::RawTcp, false, "RAW TCP/IP Stream", "RAW TCP/IP Stream"},
    {StreamSlotRegistry::Near, false, "NEARest Stream", "NEARest Stream"},
};
} // namespace

// Compares whole names, unlike nameUsageText, which looks for parts of them. A blank name is never
// free. kindText may be null and is written only when the name is taken.
bool NameChecks::isMountPtNameFree(const QString &nameIn, bool skipPushOut, QString *kindText, bool caseSensitive) const
{
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return false;
    StreamSlotRegistry *registry = m_server.slotKeeper().existingSlotRegistry();
    // Without a slot registry there is no stream that could hold the name.
    if (!registry)
        return true;
    for (const KindName &k : kNameKinds) {
        if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
            continue;
        for (StreamSlot *s : registry->list(k.kind)) {
            const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
            if (mp && mp->hasName(name, caseSensitive)) {
                if (kindText)
                    *kindText = QString::fromLatin1(k.freeName);
                return false;
            }
        }
    }
    return true;
}


// Brings the different forms of the house account together: an empty realm, "CAroot" and
// "CA000000" all give "CA000000" and so compare as one owner.
QString NameChecks::ownerId(const QString &realm)
{
    return realm.isEmpty() || realm == QLatin1String("CAroot") ? QStringLiteral("CA000000") : realm;
}

namespace {
// A null mount point carries no name. Capitalisation counts, in contrast to the looser searches
// for similar names.
bool carriesName(const MountPt *mp, const QString &name)
{
    return mp && (mp->name() == name || mp->displayName() == name);
}
} // namespace

// Recognises an incoming connection that one of this caster's own PUSH-Out streams has opened.
// Seen from here, the peer's port is then the local port of that stream's socket. Port numbers are
// unique only within a machine, so the address is checked first.
bool NameChecks::isOwnPushOutConnection(const QString &peerIp, quint16 peerPort) const
{
    // Port 0 is no real port and must not match a stream that has none to report.
    if (peerPort == 0 || !CasterListeners::isThisMachine(peerIp))
        return false;
    StreamSlotRegistry *registry = m_server.slotKeeper().existingSlotRegistry();
    if (!registry)
        return false;
    for (StreamSlot *s : registry->list(StreamSlotRegistry::PushOut)) {
        const auto *out = dynamic_cast<const PushedOutBoundData *>(s);
        if (out && out->localSocketPort() == peerPort)
            return true;
    }
    return false;
}

// Returns the reason as an HTML sentence, or an empty text when nothing speaks against the
// reservation. A blank name also gives an empty text, so the caller has to reject that itself.
QString NameChecks::reservationRefusal(const QString &nameIn, const QString &customer) const
{
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return QString();
    const QString shown = QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
    const StreamSlotRegistry *streams = m_server.slotKeeper().existingSlotRegistry();
    if (streams && streams->hasFixedSlotNamed(name))
        return QStringLiteral("%1 is the name of a relay, serial, raw TCP or NEAR stream of this caster; the name cannot "
                              "be reserved.")
            .arg(shown);
    for (PushedInBoundData *source : m_server.pushInHost().pushInSources()) {
        const MountPt *mp = source ? source->mountPt() : nullptr;
        // A customer may reserve a name it is pushing to itself. Both sides go through ownerId, so
        // a stream with an empty account does not clash with a request from "CAroot".
        if (carriesName(mp, name) && !source->isOwnDsrcCopy() && ownerId(mp->accountName()) != ownerId(customer))
            return QStringLiteral("A base station of another owner is pushing to %1 now; the name cannot be reserved.")
                .arg(shown);
    }
    // Covers the time when the operator's station is not connected and the loop above therefore
    // cannot see it.
    if (const CasterTableManagement *table = m_server.casterTable(); table && table->isMasterPushIn(name))
        return QStringLiteral("%1 is the name of a base station of this caster's operator, away for now; the name cannot "
                              "be reserved.")
            .arg(shown);
    return QString();
}

// Returns an unmarked phrase that starts in lower case, to be set into a longer sentence, or an
// empty text when nothing stands against the name. The checks go from fixed streams over live ones
// to names that are only reserved or kept.
QString NameChecks::dsrcPushInRefusal(const QString &nameIn) const
{
    const QString name = nameIn.trimmed();
    const StreamSlotRegistry *streams = m_server.slotKeeper().existingSlotRegistry();
    if (streams && streams->hasFixedSlotNamed(name))
        return QStringLiteral("it is the name of a relay, serial, raw TCP or NEAR stream of this caster");
    const CasterTableManagement *table = m_server.casterTable();
    // Both table lookups are tried, and the loop below adds sources that are pushing in. Here each
    // source counts, whoever owns it, unlike in reservationRefusal.
    bool live = table && (table->findMountPt(name, false) || table->findMountPt(name, true));
    for (PushedInBoundData *source : m_server.pushInHost().pushInSources())
        live = live || carriesName(source ? source->mountPt() : nullptr, name);
    if (live)
        return QStringLiteral("a stream is live under the name");
    if (const PushedInReservations *reservations = m_server.reservations()) {
        if (reservations->indexOfNameOrAlt(name) >= 0)
            return QStringLiteral("it is the name of a PUSH-In reservation");
        // The reason comes ready-made from the reservations and is passed on unchanged.
        if (const QString held = reservations->leftOutHolds(name); !held.isEmpty())
            return held;
    }
    if (table && table->isMasterPushIn(name))
        return QStringLiteral("the master password keeps it for a base station of this caster's operator, away for now");
    return QString();
}

// Finds the PUSH-Out stream that waits with this mark and returns the registry's slot itself, not
// a copy. An empty mark finds nothing, and the first match wins.
PushedOutBoundData *NameChecks::pushOutWaitingWith(const QByteArray &mark) const
{
    StreamSlotRegistry *registry = mark.isEmpty() ? nullptr : m_server.slotKeeper().existingSlotRegistry();
    if (!registry)
        return nullptr;
    for (StreamSlot *s : registry->list(StreamSlotRegistry::PushOut)) {
        // The registry hands out the general slot type; a slot of another class gives null and is
        // passed over.
        auto *out = dynamic_cast<PushedOutBoundData *>(s);
        if (out && out->waitsWithMark(mark))
            return out;
    }
    return nullptr;
}

// Appends a line for each name that contains the text, ignoring case, and returns true when there
// was none. A null out or an empty text returns false without writing, so false alone does not
// prove that lines were added.
bool NameChecks::nameUsageText(const QString &textIn, QString *out, bool skipPushOut, bool withReservations) const
{
    if (!out || textIn.isEmpty())
        return false;
    const QString text = textIn.trimmed();
    // The caller's text may already hold something, so a find shows as growth and not as a text
    // that is not empty.
    const int before = out->size();
    if (StreamSlotRegistry *registry = m_server.slotKeeper().existingSlotRegistry()) {
        for (const KindName &k : kNameKinds) {
            if (skipPushOut && k.kind == StreamSlotRegistry::PushOut)
                continue;
            for (StreamSlot *s : registry->list(k.kind)) {
                // The target is null for a slot without one, and such a slot is skipped.
                const MountPt *mp = k.target ? s->targetMountPt() : s->slotMountPt();
                QString field;
                if (mp && mp->findNameContaining(text, false, &field))
                    out->append(QStringLiteral("<nobr>&nbsp;&nbsp;%1: <font color=blue><b>%2</b></font></nobr><br>")
                                    .arg(QString::fromLatin1(k.usageName), field.toHtmlEscaped()));
            }
        }
    }
    if (withReservations && m_server.reservations()) {
        for (int i = 0; i < m_server.reservations()->getCount(); ++i) {
            const QString n = m_server.reservations()->reservationAt(i).mountPt;
            if (n.contains(text, Qt::CaseInsensitive))
                out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservations: <font color=blue><b>%1</b>"
                                           "</font></nobr><br>")
                                .arg(n.toHtmlEscaped()));
        }
    }
    return out->size() == before;
}


// Compares whole reservation names and returns true when none matches. With exact, capitalisation
// counts and the first match ends the search; otherwise a line is appended for each match. Only
// the main name is compared, not an alternative one.
bool NameChecks::reservationNameUsageText(const QString &name, QString *out, bool exact) const
{
    if (!out)
        return false;
    // Without reservations no name can be taken, which counts as nothing found.
    if (!m_server.reservations())
        return true;
    bool none = true;
    for (int i = 0; i < m_server.reservations()->getCount(); ++i) {
        const QString n = m_server.reservations()->reservationAt(i).mountPt;
        if (n.compare(name, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
            continue;
        out->append(QStringLiteral("<nobr>&nbsp;&nbsp;Push-In Reservation: <font color=blue><b>%1</b></font></nobr><br>")
                        .arg(n.toHtmlEscaped()));
        none = false;
        if (exact)
            return false;
    }
    return none;
}
