/*
 * Builds two HTML pages from which a session picks a user or a base station to view. The request
 * parameters say what to search for and which sections to include; candidates from the live
 * connections, accounts, source table, stream slots and reservations are then filtered into lists
 * of table rows. Each row passes WebCommandAccess::mayTouch before it is added, and edit and
 * delete buttons also need write access. The lists are complete before their headings are written,
 * because the headings quote the counts. Reports supplies the links, the page head and the server,
 * through which the stores are reached.
 */
#include "web/selectionpages.h"

#include "accounts/customerstore.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "caster/connection/aclient.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/connection/clientregistry.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "web/reports.h"
#include "web/reportshtml.h"

#include <QLocale>
#include "foundation/texthelpers.h"

namespace {

// Reads a request switch by its first letter after trimming, in either case: " yes" and "Y" are
// on, while "no", "1" and an absent parameter, which reads as empty, are off.
bool selectionSwitchOn(const QString &value)
{
    return value.trimmed().toUpper().startsWith(QLatin1String("Y"));
}

// Finished HTML that is appended without escaping, and only for sessions that are not operator
// sessions, since only their view is limited to an owner.
const QString kNoMatchNote =
    QStringLiteral("<br><font color=green><b>Note: </b></font>It may be that there are no matches that your account is "
                   "authorized to view.<br>Base Stations can be added to your account by the Caster operator.<br>");

} // namespace

// The pointers are kept, not owned. Both page methods use the reports and the client directly, so
// these must be set and stay alive until the page is built.
SelectionPages::SelectionPages(Reports *reports, aClient *client, const WebRequester &who)
    : m_reports(reports), m_client(client), m_who(who)
{
}

QString SelectionPages::param(const char *key) const
{
    return m_client ? m_client->requestParams().getRequestParam(QLatin1String(key)) : QString();
}

// An empty search accepts every name in either mode. Otherwise an exact match is case-sensitive
// and a loose one is a substring test that ignores case: "base1" finds "BASE12" when loose, but
// nothing except "base1" when exact.
bool SelectionPages::matches(const QString &candidate, const QString &search, bool loose) const
{
    return search.isEmpty() || (loose && candidate.contains(search, Qt::CaseInsensitive)) || candidate == search;
}

// Tells a session with a limited view whose entries it is seeing; an operator session gets an
// empty string, so callers can append the result without a test. With no customer store the owner
// name is blank and the realm still shows.
QString SelectionPages::ownerLine() const
{
    if (m_who.operatorSession)
        return QString();
    TheServer *server = m_reports->server();
    CustomerStore *customers = server ? server->stores().customers() : nullptr;
    return QStringLiteral("Displaying <b>ONLY</b> the entries owned by or accessible to: <font color=green><b>%1</b></font> "
                          "(%2)<br><br>")
        .arg(escHtml(customers ? customers->getOwnerName(m_who.realm) : QString()), escHtml(m_who.realm));
}

// Lists connected rovers first and then, on request, the registered accounts that are not
// connected. The second part relies on names gathered in the first, so the order of the two loops
// matters.
QString SelectionPages::userSelectPage()
{
    TheServer *server = m_reports->server();
    UserAccountStore *store = server ? server->accountStore() : nullptr;
    const QString search = param("userName").trimmed();
    const bool loose = param("loose").startsWith(QLatin1Char('Y'));
    const int listener = m_client->listenerIndex();
    const ReportLinks &links = m_reports->links();
    const bool https = m_reports->isRequestSecure(m_client);
    QStringList rows;
    QStringList connectedNames;
    // The count names the connected users searched, so it never falls short
    // of the matches: the rovers of every listener this session may see.
    int searched = 0;
    for (const QPointer<CasterConnection> &entry : server->clients().list()) {
        auto *c = qobject_cast<aClient *>(entry.data());
        // A connection that has gone leaves a null pointer in the list, and the cast turns that
        // into a null too. The client asking for the page is left out, as are connections already
        // told to disconnect; none of these enter the count.
        if (!c || c == m_client || c->role() != aClient::Role::Rover || c->isDisconnectRequested())
            continue;
        // The search and the display use this text, which may be a label, while account lookups
        // below use userName(), the key the account store knows.
        const QString user = c->mountPt().userOrLabel();
        const QString owner = store ? store->getOwnerOfUser(c->mountPt().userName()) : QString();
        // An entry without an owner is checked under the realm CA000000, so the access check gets
        // a non-empty owner. The same substitution is made for each kind of entry on both pages
        // and has to stay consistent.
        if (!WebCommandAccess::mayTouch(m_who, owner.isEmpty() ? QStringLiteral("CA000000") : owner, false))
            continue;
        ++searched;
        if (!matches(user, search, loose))
            continue;
        // Keeps the account name rather than the displayed text, because the account loop below
        // compares it with account names to avoid listing someone twice.
        connectedNames << c->mountPt().userName();
        const QString base = c->mountPt().displayName();
        QString buttons;
        // A rover may be connected under a name that has no stored account; there is then nothing
        // to edit or delete, and the buttons stay empty.
        if (m_who.readWrite && store && store->findUserIndex(c->mountPt().userName()) >= 0)
            buttons = QStringLiteral("<td>&nbsp;%1&nbsp;%2&nbsp;</td>")
                          .arg(UserAccountPages::editAccountButton(*store, c->mountPt().userName(), true, false, m_who.token, listener),
                               UserAccountPages::deleteAccountButton(*store, c->mountPt().userName(), m_who.token, listener));
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td><td>Sent&nbsp;<b>%L3</b>&nbsp;NMEA&nbsp;sentences</td>%4</tr>")
                    .arg(links.createUserRptPostButton(user, base, user, c->mountPt().ipAddress(), c->mountPt().port(),
                                                       QString(), m_who.token, https, true, listener, -1),
                         escHtml(base), localNumber(c->nmeaCount()), buttons);
    }
    // Whole HTML rows are compared, so the markup in front of the name takes part in the order.
    // The sort must come before the rows are joined.
    rows.sort(Qt::CaseInsensitive);
    QString page = m_reports->reportsHtml()->pageHead(QStringLiteral("Select an Active User"), true, true) + ownerLine();
    // With five visible users and two matches this reads "Of the 5 current connected users, the 2
    // entries". The search text is filled in last because each chained arg call scans the string
    // again: a typed "%2" inserted earlier would be taken for a place marker.
    page += (loose ? QStringLiteral("Of the <b>%L1</b> current connected users, the <b>%2</b> entries below matched the "
                                    "sub-string <b>[%3]</b>.<br>")
                   : QStringLiteral("Of the <b>%L1</b> current connected users, the <b>%2</b> below entries EXACTLY matching "
                                    "[<b>%3</b>] were found.<br>"))
                .arg(searched)
                .arg(rows.size())
                .arg(escHtml(search));
    // The arg call applies to the table heading alone; the rows are appended afterwards, so a
    // percent sign in a user name is not read as a place marker.
    if (!rows.isEmpty())
        page += QStringLiteral("<h3>Please Select which User to view</h3><br><table id=btbl><tr><th "
                               "style=width:120px>&nbsp;User&nbsp;Name&nbsp;</th>    <th "
                               "style=width:120px>&nbsp;Base&nbsp;Station&nbsp;</th>    <th "
                               "style=width:120px>&nbsp;Details&nbsp;</th>%1</tr>")
                  .arg(m_who.readWrite ? QStringLiteral("    <th>&nbsp;Account&nbsp;</th>") : QString())
            + rows.join(QLatin1Char(' ')) + QStringLiteral("</table><br>");
    else
        page += QStringLiteral("<h3>Connected Users</h3>There were <font color=red><b>no matching entries</b></font> found in "
                               "the connected users.<br>Please enter a different string to match against.<br>")
            + (m_who.operatorSession ? QString() : kNoMatchNote);
    if (!selectionSwitchOn(param("doUserAccounts")) || !store)
        return page;
    page += QStringLiteral("<h3>Unconnected Registered Users</h3>") + ownerLine()
        + QStringLiteral("Looking for <b>%1</b> match to [<b>%2</b>] in the <b>%L3</b> registered user accounts.<br>")
              .arg(loose ? QStringLiteral("a Loose") : QStringLiteral("an EXACT"), escHtml(search))
              .arg(store->getUserCount());
    QStringList accounts;
    // The parts in single quotes are literal HTML. The time, in 24-hour form such as 14:07:09,
    // stands on the first line, with weekday, month, day and year below it. Formatting with the C
    // locale keeps the names English whatever the machine's settings.
    const QString fmt = QStringLiteral("hh:mm:ss'<br>'ddd'&nbsp;'MMM'&nbsp;'dd'&nbsp;'yyyy");
    for (const UserAccount *a : store->accounts()) {
        // An account is listed only if the session may see it, it has no active connection, it was
        // not shown in the table above and its name matches. The cheap null test has to stay
        // first, since the rest read the account.
        if (!a || !WebCommandAccess::mayTouch(m_who, a->owner.isEmpty() ? QStringLiteral("CA000000") : a->owner, false)
            || !a->activeConnections.isEmpty() || connectedNames.contains(a->name) || !matches(a->name, search, loose))
            continue;
        const QString view = UserAccountPages::editAccountButton(*store, a->name, m_who.readWrite, false, m_who.token, listener);
        const QString actions = m_who.readWrite
            ? QStringLiteral("<nobr>%1&nbsp;%2</nobr>").arg(view, UserAccountPages::deleteAccountButton(*store, a->name, m_who.token, listener))
            : view;
        // An account with no last mount point counts as unused: its last use reads "Never" and the
        // stored time is not formatted. An invalid creation time shows as dashes.
        accounts << QStringLiteral("<tr><td>%1</td><td>%2</td><td>%L3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                        .arg(escHtml(a->name), escHtml(a->lastMountPt))
                        .arg(a->connectionsLifetime)
                        .arg(a->createTime.isValid() ? QLocale::c().toString(a->createTime.toLocalTime(), fmt) : QStringLiteral("- -"),
                             a->lastMountPt.isEmpty() ? QStringLiteral("Never") : QLocale::c().toString(a->lastUse.toLocalTime(), fmt),
                             actions);
    }
    accounts.sort(Qt::CaseInsensitive);
    if (accounts.isEmpty())
        return page + QStringLiteral("<br>There were <font color=red><b>no matching entries</b></font> found in the registered "
                                     "user accounts.<br>");
    return page
        + QStringLiteral("<br>There are <b>%L1</b> matching registered (unconnected) user accounts as follows:<br>").arg(accounts.size())
        + QStringLiteral("<table id=btbl><tr><th style=width:120px>&nbsp;User&nbsp;Name&nbsp;</th>    <th "
                         "style=width:120px>&nbsp;Last&nbsp;Base<br>&nbsp;Used&nbsp;</th>    <th "
                         "style=width:80px>&nbsp;Prior&nbsp;<br>Connections&nbsp;</th>    <th "
                         "style=width:120px>&nbsp;Create&nbsp;Time&nbsp;<br>&nbsp;(Local&nbsp;Time&nbsp;Zone)&nbsp;</th>    <th "
                         "style=width:120px>&nbsp;Last&nbsp;Use&nbsp;<br>&nbsp;(Local&nbsp;Time&nbsp;Zone)&nbsp;</th>    "
                         "<th>&nbsp;Account&nbsp;</th></tr>")
        + accounts.join(QLatin1Char(' ')) + QStringLiteral("</table><br>");
}

// Collects base station rows in two passes, first the source table and then slots whose stream is
// not running, and merges them in one sorted table. PUSH-Out streams and push-in reservations
// follow as separate sections, each only when its switch is on.
QString SelectionPages::baseSelectPage()
{
    TheServer *server = m_reports->server();
    const QString search = param("baseName").trimmed();
    const bool loose = selectionSwitchOn(param("loose"));
    const ReportLinks &links = m_reports->links();
    const bool https = m_reports->isRequestSecure(m_client);
    const int listener = m_client->listenerIndex();
    // Holds the mount point types asked for, as decimal text. With none of the four switches on it
    // stays empty and the source table loop adds no rows.
    QStringList kinds;
    if (selectionSwitchOn(param("doRR")))
        kinds << QString::number(MountPtType::Relay);
    if (selectionSwitchOn(param("doSer")))
        kinds << QString::number(MountPtType::Serial);
    if (selectionSwitchOn(param("doRaw")))
        kinds << QString::number(MountPtType::RawTcp);
    if (selectionSwitchOn(param("doPIn")))
        kinds << QString::number(MountPtType::PushIn);
    QStringList rows;
    CasterTableManagement *table = server ? server->casterTable() : nullptr;
    StreamSlotRegistry *registry = server ? server->slotKeeper().slotRegistry() : nullptr;
    for (const MountPt *mp : table ? table->mountPtList() : QList<MountPt *>()) {
        if (!mp || !kinds.contains(QString::number(mp->type())))
            continue;
        const QString owner = mp->accountName().isEmpty() ? QStringLiteral("CA000000") : mp->accountName();
        if (!WebCommandAccess::mayTouch(m_who, owner, false))
            continue;
        // The running stream's own state and clients; a listed entry whose
        // processor is gone is a slot without a stream (see below).
        auto *ps = registry ? dynamic_cast<ProcessStream *>(registry->findProcessStream(mp)) : nullptr;
        if (!ps) {
            // Decided before the name match, so a push-in entry without a processor is listed
            // whatever the search text. The other kinds are passed over here because the idle slot
            // loop below reports them; adding them here could show a station twice.
            if (mp->type() == MountPtType::PushIn)
                rows << QStringLiteral("<tr><td>%1</td><td><font color=red>No Connection</font></td><td>Current:&nbsp;<b></b>&nbsp;"
                                       "</td><td></td></tr>")
                            .arg(escHtml(mp->displayName()));
            continue;
        }
        if (!matches(mp->displayName(), search, loose))
            continue;
        // The Plot button appears only while the stream is active; otherwise the map cell is left
        // empty.
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td><td>Current:&nbsp;<b>%3</b>&nbsp;</td><td>%4</td></tr>")
                    .arg(links.createBaseRptPostButton(mp->displayName(), mp->displayName(), m_who.token, https, true, listener, -1),
                         htmlNoBreak(escHtml(ps->getStatusText()), false), htmlNoBreak(escHtml(ps->report().getClientsText()), false),
                         ps->isActive() ? links.createBaseUsersPostForm(mp->displayName(), QStringLiteral("Plot"), true,
                                                                        m_who.token, https, listener, -1)
                                        : QString());
    }
    // Slots the caller may see whose stream is not running: relay and
    // serial slots always (so an owner finds a station that is down), a raw
    // TCP slot when its name matches.
    const struct
    {
        // Each entry pairs a slot kind with the request switch that enables it. The state text
        // goes into the row unescaped, so it has to be finished HTML.
        StreamSlotRegistry::Kind kind;
        const char *on;
        bool byName;
        const char *state;
    } idle[] = {{StreamSlotRegistry::Relay, "doRR", false, "<font color=red>Is Offline</font>"},
                {StreamSlotRegistry::Serial, "doSer", false, "<font color=red>Is Offline</font>"},
                {StreamSlotRegistry::RawTcp, "doRaw", true, "<font color=red>No Connection</font>"}};
    for (const auto &k : idle) {
        if (!registry || !selectionSwitchOn(param(k.on)))
            continue;
        for (StreamSlot *slot : registry->list(k.kind)) {
            MountPt *mp = slot ? slot->slotMountPt() : nullptr;
            // A slot with a running stream belongs to the first pass; skipping it here keeps the
            // two passes from overlapping.
            if (!mp || slot->processStream())
                continue;
            const QString owner = mp->accountName().isEmpty() ? QStringLiteral("CA000000") : mp->accountName();
            // The name is tested only for kinds marked byName. An exact search for "ABC" therefore
            // still lists an idle relay slot called "XYZ", but not an idle raw TCP slot of that
            // name.
            if (!WebCommandAccess::mayTouch(m_who, owner, false) || (k.byName && !matches(mp->displayName(), search, loose)))
                continue;
            rows << QStringLiteral("<tr><td>%1</td><td>%2</td><td></td><td></td></tr>")
                        .arg(escHtml(mp->displayName()), QLatin1String(k.state));
        }
    }
    rows.sort(Qt::CaseInsensitive);
    QString page = m_reports->reportsHtml()->pageHead(QStringLiteral("Showing Matching Base Stations"), true, true)
        + QStringLiteral("<h2>Select which Base Station to view</h2><br>") + ownerLine();
    // Loose is tested first, so an empty search with loose on still gets the substring wording,
    // with empty brackets. Only an exact search with no text reaches the short form, which gives
    // the number of rows alone.
    if (loose)
        page += QStringLiteral("Of the <b>%L1</b> current connected Base Stations, the <b>%2</b> entries below matched the "
                               "sub-string <b>[%3]</b>.<br>")
                    .arg(registry ? registry->slotsInUse() : 0)
                    .arg(rows.size())
                    .arg(escHtml(search));
    else if (search.isEmpty())
        page += QStringLiteral("There are <b>%L1</b> current connected Base Stations.<br><br>").arg(rows.size());
    else
        page += QStringLiteral("Of the <b>%L1</b> current connected Base Stations, the <b>%2</b> below entries EXACTLY "
                               "matching ['<b>%3</b>'] were found.<br>")
                    .arg(registry ? registry->slotsInUse() : 0)
                    .arg(rows.size())
                    .arg(escHtml(search));
    if (rows.isEmpty())
        page += QStringLiteral("<br>There were <font color=red><b>no matching entries</b></font> found in the connected "
                               "(active) Bases Stations.<br>Please enter a different string to match against.<br>")
            + (m_who.operatorSession ? QString() : kNoMatchNote);
    else
        page += QStringLiteral("<table id=btbl><tr><th style=width:120px>&nbsp;Base&nbsp;Station&nbsp;Name&nbsp;</th>    <th "
                               "style=width:120px>&nbsp;Up/Dwn&nbsp;Time&nbsp;</th>    <th "
                               "style=width:120px>&nbsp;Connections&nbsp;</th>    <th "
                               "style=width:60px>&nbsp;Map&nbsp;</th></tr>")
            + rows.join(QLatin1Char(' ')) + QStringLiteral("</table><br>");

    // PUSH-Out streams, named by the mount point they send to; a slot that
    // is not sending is listed whatever the search text, so an owner sees
    // it is down.
    QStringList pushOuts;
    // With no registry or the switch off, the loop runs over an empty vector, and the section
    // disappears below.
    for (StreamSlot *slot : (registry && selectionSwitchOn(param("doPOut"))) ? registry->list(StreamSlotRegistry::PushOut)
                                                                      : QVector<StreamSlot *>()) {
        MountPt *own = slot ? slot->slotMountPt() : nullptr;
        if (!own)
            continue;
        // Access follows the owner of the slot's own mount point, not the target's, although a
        // running stream is shown under the target's name.
        const QString owner = own->accountName().isEmpty() ? QStringLiteral("CA000000") : own->accountName();
        if (!WebCommandAccess::mayTouch(m_who, owner, false))
            continue;
        auto *ps = dynamic_cast<ProcessStream *>(slot->processStream());
        MountPt *target = slot->targetMountPt();
        // A sending slot needs a processor and a named target, and it must match the search by
        // that target name. If any of the three is lacking, the slot falls to the other branch,
        // which shows its own mount point name and makes no name test.
        if (ps && target && !target->displayName().isEmpty()) {
            if (!matches(target->displayName(), search, loose))
                continue;
            pushOuts << QStringLiteral("<tr><td>%1</td><td>%2</td><td>&nbsp;%3&nbsp;</td></tr>")
                            .arg(links.createBaseRptPostButton(target->displayName(), target->displayName(), m_who.token, https,
                                                               true, listener, -1),
                                 escHtml(ps->getStatusText()),
                                 escHtml(unpadIpText(target->ipAddress()) + QLatin1Char(':') + QString::number(target->port())));
        } else {
            pushOuts << QStringLiteral("<tr><td>%1</td><td><font color=red>No Connection</font></td><td>&nbsp;&nbsp;</td></tr>")
                            .arg(escHtml(own->displayName()));
        }
    }
    pushOuts.sort(Qt::CaseInsensitive);
    // Built before the reservations are handled because each return below appends it, which keeps
    // it last on the page. It is empty, heading included, when no slot qualified.
    const QString pushOutSection = pushOuts.isEmpty()
        ? QString()
        : QStringLiteral("<hr><h2>The following PUSH_Out Streams exist</h2><br><table id=btbl><tr><th "
                         "style=width:120px>&nbsp;MountPt&nbsp;</th>    <th style=width:120px>&nbsp;Up/Dwn&nbsp;</th>    <th "
                         "style=width:120px>&nbsp;Sent&nbsp;To&nbsp;</th></tr>")
            + pushOuts.join(QLatin1Char(' ')) + QStringLiteral("</table><br>");

    PushedInReservations *list = server ? server->reservations() : nullptr;
    if (!selectionSwitchOn(param("doPInR")))
        return page + pushOutSection;
    QStringList reservations;
    const bool secure = m_reports->isRequestSecure(m_client);
    // A reservation that the customer's base stations name becomes its own
    // as it is listed.
    CustomerStore *customers = server ? server->stores().customers() : nullptr;
    // Stays -1 for a session that is not a customer or whose realm is not found, and then no
    // reservation changes owner through this listing.
    const int customerIndex = customers && m_who.isCustomer() ? customers->findCustomerIndex(m_who.realm) : -1;
    for (int i = 0; list && i < list->getCount(); ++i) {
        // Must run before the owner is read below: a reservation claimed by this call would
        // otherwise be checked under its previous owner and could be missing from the page.
        // Building the list can therefore change stored ownership.
        if (customerIndex >= 0)
            customers->syncReservationOwner(customerIndex, i);
        const PushInReservation r = list->reservationAt(i);
        QString owner = list->ownerRealmAt(i);
        if (owner.isEmpty())
            owner = QStringLiteral("CA000000");
        // Entries without a mount point name are dropped, as the buttons identify a reservation by
        // that name.
        if (r.mountPt.isEmpty() || !WebCommandAccess::mayTouch(m_who, owner, false) || !matches(r.mountPt, search, loose))
            continue;
        // The store's own buttons, leading back to the listener that took
        // this request.
        const QString buttons = m_who.readWrite
            ? QStringLiteral("<td><nobr>%1&nbsp;%2</nobr></td>")
                  .arg(list->getEditReservationBtn(r.mountPt, true, m_who.token, secure, listener, -1),
                       list->getDeleteReservationBtn(r.mountPt, m_who.token, secure, listener, -1))
            : QStringLiteral("<td><nobr>%1</nobr></td>")
                  .arg(list->getEditReservationBtn(r.mountPt, false, m_who.token, secure, listener, -1));
        // The counts cell shows sessionCount before the slash and useCount after it. The last use
        // is in local time on a 12-hour clock, so 18:05:09 appears as 06:05:09 pm; an invalid time
        // leaves the cell blank.
        reservations << QStringLiteral("<tr><td>%1</td><td>%L2/%L3</td><td>%4</td>%5</tr>")
                            .arg(escHtml(r.mountPt))
                            .arg(r.sessionCount)
                            .arg(r.useCount)
                            .arg(htmlNoBreak(QLocale::c().toString(r.lastUsed.toLocalTime(), QStringLiteral("ddd MMMM d yyyy hh:mm:ss ap")), false),
                                 buttons);
    }
    reservations.sort(Qt::CaseInsensitive);
    if (reservations.isEmpty())
        return page
            + QStringLiteral("<br>There were <font color=red><b>no matching Push-In reservation entries</b></font> found.<br>"
                             "Please enter a different string to match against.<br>")
            + (m_who.operatorSession ? QString() : kNoMatchNote) + pushOutSection;
    // The heading invites editing only when the session can write. The number quoted is that of
    // the rows listed, after the access and name filters, not the size of the reservation store.
    return page
        + (m_who.readWrite ? QStringLiteral("<hr><h2>Please Select which Push-In Reservation to edit</h2><br>")
                           : QStringLiteral("<hr><h2>The following Push-In Reservations exist</h2><br>"))
        + QStringLiteral("There are <b>%L1</b> reservations that match.").arg(reservations.size())
        + QStringLiteral("<table id=btbl><tr><th style=width:120px>&nbsp;Reservation&nbsp;Name&nbsp;</th>    <th "
                         "style=width:80px>&nbsp;Connection<br>Counts&nbsp;</th>    <th "
                         "style=width:120px>&nbsp;Last&nbsp;Use&nbsp;</th></tr>")
        + reservations.join(QLatin1Char(' ')) + QStringLiteral("</table><br>") + pushOutSection;
}
