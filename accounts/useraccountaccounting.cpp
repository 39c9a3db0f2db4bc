// Connection accounting and use-time booking of the user accounts.
#include "accounts/useraccountaccounting.h"

#include "accounts/accountmailer.h"
#include "accounts/accountsession.h"
#include "accounts/accountsserver.h"
#include "accounts/customerdirectory.h"
#include "accounts/useraccountlogin.h"
#include "accounts/useraccountpages.h"
#include "accounts/useraccountstore.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "model/mountpt.h"

namespace {

QDateTime nowLocal()
{
    return Clock::instance()->nowUtc().toLocalTime();
}

// The mails of one mark of an account are spaced by at least this much.
constexpr qint64 kMailSpacingSec = 21600;

// A use-time mail the server refused is tried again after this much.
constexpr qint64 kMailRetrySec = 600;

bool isRetryDue(const UserAccount::UseMailState &state)
{
    return !state.onItsWay && state.retryAt.isValid() && state.retryAt <= Clock::instance()->nowUtc();
}

// The mark the account's mail is due for with the time it has left: the last
// one reached among those whose mail is switched on. The marks go in order:
// while a later mark holds, an earlier one is never mailed. -1 for none.
int dueMark(const UseTimeDetails &d)
{
    const double percentLeft = d.purchasedSec > 0 ? double(d.remainingSec) / double(d.purchasedSec) * 100.0 : 0.0;
    if (d.remainingSec <= 0 && d.emailOnPast)
        return UserAccount::MarkNoTime;
    if (percentLeft <= 20.0 && d.emailAt20)
        return UserAccount::Mark20;
    if (percentLeft <= 50.0 && d.emailAt50)
        return UserAccount::Mark50;
    return -1;
}

} // namespace

// ---------------------------------------------------------------- counting

bool UserAccountAccounting::isConnectionCounted(const UserAccount *account, const AccountSession *client) const
{
    if (!account || !client)
        return false;
    for (const AccountSessionRef &p : account->activeConnections) {
        if (p.data() == client)
            return true;
    }
    return false;
}

int UserAccountAccounting::addConnection(AccountSession *client)
{
    if (!client)
        return -3;
    const QString name = client->mountPt().userName();
    if (m_store.options().specialUser && m_store.login().isBuiltInName(name))
        return 0;
    UserAccount *a = m_store.getUserAt(m_store.findUserIndex(name));
    if (!a)
        return m_store.autoCreateUsers() ? 0 : -1;
    // On an open caster nobody checked the password: a client counts at an
    // account only with that account's own password.
    if (a->password.isEmpty() || client->mountPt().password() != a->password)
        return 0;
    if (a->activeCount() >= a->connectionLimit)
        return -2;
    // A repeated request counts the connection again, but not as a new one.
    QStringList &countedAt = client->accountBooking().countedAt;
    if (!countedAt.contains(a->name)) {
        countedAt.append(a->name);
        a->connectionsLifetime += 1;
    }
    a->lastUse = nowLocal();
    a->lastMountPt = client->mountPt().displayName();
    a->changed = true;
    a->activeConnections.append(client);
    client->setAccountReleased(false);
    return a->activeConnections.size();
}

int UserAccountAccounting::removeConnection(AccountSession *client)
{
    if (!client)
        return -3;
    const QString name = client->mountPt().userName();
    // The connection is looked for where it was counted, whatever its user
    // name reads now.
    for (UserAccount *a : qAsConst(m_store.accounts())) {
        const int at = [a, client]() {
            for (int i = 0; i < a->activeConnections.size(); ++i) {
                if (a->activeConnections.at(i).data() == client)
                    return i;
            }
            return -1;
        }();
        if (at < 0)
            continue;
        // Only what is new since the connection's last booking: a repeated
        // request releases a connection that goes on.
        AccountBooking &booked = client->accountBooking();
        const qint64 seconds = client->getConnectedMsecs() / 1000;
        a->bytesIn += client->bytesIn() - booked.bytesIn;
        a->bytesOut += client->bytesOut() - booked.bytesOut;
        a->nmeaCnt += client->nmeaCount() - booked.nmeaCount;
        a->connectedSec += seconds - booked.seconds;
        booked.bytesIn = client->bytesIn();
        booked.bytesOut = client->bytesOut();
        booked.nmeaCount = client->nmeaCount();
        booked.seconds = seconds;
        a->changed = true;
        a->lastUse = nowLocal();
        if (a->byUse.mode == 1)
            bookUseTime(a, client, true);
        a->activeConnections.removeAt(at);
        client->setAccountReleased(true);
        return a->activeCount();
    }

    if (name.isEmpty() || (m_store.options().specialUser && m_store.login().isBuiltInName(name)))
        return 0;
    UserAccount *a = m_store.getUserAt(m_store.findUserIndex(name));
    if (!a)
        return m_store.autoCreateUsers() ? 0 : -1;
    if (client->isRegisteredUser() && !client->isAccountReleased() && m_store.server()) {
        m_store.server()->writeConnectionsLog(
            QStringLiteral("<font color=red>Odd Minor Error</font><br>Was able to match the user: <b>%1</b> <br>But is NO "
                           "active Client entry found to remove, possible half disconnect event.\r\n")
                .arg(client->mountPt().connectionText(false, true, false, false)));
    }
    return a->activeCount();
}

qint64 UserAccountAccounting::liveBytesIn(UserAccount *a) const
{
    if (!a)
        return 0;
    qint64 sum = a->bytesIn;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections))
        sum += c ? c->bytesIn() - c->accountBooking().bytesIn : 0;
    return sum;
}

qint64 UserAccountAccounting::liveBytesOut(UserAccount *a) const
{
    if (!a)
        return 0;
    qint64 sum = a->bytesOut;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections))
        sum += c ? c->bytesOut() - c->accountBooking().bytesOut : 0;
    return sum;
}

qint64 UserAccountAccounting::liveNmeaCount(UserAccount *a) const
{
    if (!a)
        return 0;
    qint64 sum = a->nmeaCnt;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections))
        sum += c ? c->nmeaCount() - c->accountBooking().nmeaCount : 0;
    return sum;
}

qint64 UserAccountAccounting::activeConnectedSeconds(UserAccount *a) const
{
    if (!a)
        return 0;
    qint64 sum = 0;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections)) {
        const qint64 s = c ? c->getConnectedMsecs() / 1000 : 0;
        if (s > 0)
            sum += s;
    }
    return sum;
}

qint64 UserAccountAccounting::liveConnectedSeconds(UserAccount *a) const
{
    if (!a)
        return 0;
    // The stored total already holds what repeated requests booked.
    qint64 sum = a->connectedSec;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections)) {
        const qint64 s = c ? c->getConnectedMsecs() / 1000 - c->accountBooking().seconds : 0;
        if (s > 0)
            sum += s;
    }
    return sum;
}

qint64 UserAccountAccounting::activeConnectedSeconds64(UserAccount *a) const
{
    if (!a)
        return 0;
    qint64 sum = 0;
    for (const AccountSessionRef &c : qAsConst(a->activeConnections))
        sum += c ? c->getConnectedMsecs() / 1000 : 0;
    return sum;
}

int UserAccountAccounting::totalActiveConnections() const
{
    int sum = 0;
    for (UserAccount *a : m_store.accounts())
        sum += a->activeCount();
    return sum;
}

int UserAccountAccounting::connectedAccountCount() const
{
    int n = 0;
    for (UserAccount *a : m_store.accounts())
        n += a->activeCount() > 0 ? 1 : 0;
    return n;
}

int UserAccountAccounting::activeCountAt(int index) const
{
    UserAccount *a = m_store.getUserAt(index);
    return a ? a->activeCount() : -1;
}

QList<int> UserAccountAccounting::inactiveAccountIndexes() const
{
    QList<int> list;
    for (int i = 0; i < m_store.accounts().size(); ++i) {
        if (m_store.accounts().at(i)->activeCount() == 0)
            list.append(i);
    }
    return list;
}

QStringList UserAccountAccounting::activeMountPointNames(int index) const
{
    QStringList names;
    UserAccount *a = m_store.getUserAt(index);
    if (!a)
        return names;
    a->dropGoneConnections();
    for (const AccountSessionRef &c : qAsConst(a->activeConnections))
        names.append(c->mountPt().displayName());
    return names;
}

QString UserAccountAccounting::connectedUsersReport(int displayThreshold) const
{
    const int connected = connectedAccountCount();
    const int total = totalActiveConnections();
    QString text = QStringLiteral("<p><br>The following <b>Registered</b> users (there are %L1 registered users with %L2 "
                                  "active connections) are connected at this time:")
                       .arg(connected)
                       .arg(total);
    for (UserAccount *a : m_store.accounts()) {
        const int n = a->activeCount();
        if (n > 0)
            text += QStringLiteral("%1%2%3 &nbsp;&nbsp; with %4 %5")
                        .arg(QStringLiteral("<br>&nbsp;&nbsp;   User: <font color=blue><b>"), a->name.toHtmlEscaped(),
                             QStringLiteral("</b></font>"), QString::number(n), QStringLiteral("connections."));
    }
    if (connected == 0 && displayThreshold > 4)
        text = QStringLiteral("<br>There are <font color=blue><b>ZERO</b></font> registered users connected at this time. %1")
                   .arg(m_store.isAnonymousAllowed() ? QStringLiteral("Caster is <b>OPEN</b> (unregistered users allowed).") : QString());
    if (!m_store.accounts().isEmpty()) {
        text += QStringLiteral("<br>There are <b>%1</b> users in the Table of Registered Users (comprising %2 active connections).")
                    .arg(m_store.accounts().size())
                    .arg(total);
    } else {
        text += QStringLiteral("<br>At this time you have not added any registered users to the table.");
        text += QStringLiteral("<br>You can edit users in the 'Registered Users' Dialog box, <br> &nbsp; press the '<b>Edit "
                               "Users...</b>' button in the 'Casters-Clients' tab. ");
    }
    if (m_store.isAnonymousAllowed()) {
        text += QStringLiteral("<br>This caster is set to <u>allow anonymous user access</u>. So all new connections "
                               "(registered or not) are not tracked.\n");
        text += QStringLiteral("<br>In the 'Edit Users' Dialog box, you can uncheck 'Allow Anonymous Access' to disable this setting. \n");
        if (m_store.isEmailRequiredForAnonymous())
            text += QStringLiteral("<br>And each anonymous user <b>must</b> provide a valid looking eMail as thier user account name.\n");
    }
    return text;
}

// ---------------------------------------------------------------- use time

void UserAccountAccounting::setUseTimeValues(UserAccount *a, qint64 purchased, qint64 used)
{
    if (!a || a->beingEdited)
        return;
    QStringList items = a->byUse.details.split(QLatin1Char(','), Qt::SkipEmptyParts);
    while (items.size() < 2)
        items.append(QString());
    items[0] = QStringLiteral("timeP=%1").arg(purchased);
    items[1] = QStringLiteral("timeU=%1").arg(used);
    a->byUse.details = items.join(QLatin1Char(','));
    a->changed = true;
    a->connectedSecRemaining = qMax<qint64>(0, purchased - used);
}

bool UserAccountAccounting::checkUseTime(UserAccount *account, AccountSession *client, bool final)
{
    // Only a connection counted at this account spends its time, and only
    // an account with the use-time restriction has time to spend.
    if (!account || account->byUse.mode != 1 || !isConnectionCounted(account, client))
        return false;
    return bookUseTime(account, client, final);
}

void UserAccountAccounting::bookPendingUseTime(UserAccount *a)
{
    if (!a || a->beingEdited || a->pendingUseSec <= 0)
        return;
    const qint64 seconds = a->pendingUseSec;
    a->pendingUseSec = 0;
    if (a->byUse.mode != 1)
        return;
    UseTimeDetails d;
    AccountDetails::parseUseDetails(a->byUse.details, &d);
    setUseTimeValues(a, d.purchasedSec, qMax<qint64>(0, d.usedSec + seconds));
    a->remainingStampUtc = Clock::instance()->nowUtc().toSecsSinceEpoch();
}

bool UserAccountAccounting::bookUseTime(UserAccount *a, AccountSession *client, bool final)
{
    if (!a || !client)
        return false;
    const qint64 nowMs = Clock::instance()->nowUtc().toMSecsSinceEpoch();
    qint64 elapsed = nowMs - client->connectedAtMsecs();
    if (a->beingEdited) {
        m_store.log(6, QStringLiteral("Updating the Time Use Restrictions for <b>%1</b> is disabled while this account is being edited.")
                           .arg(client->mountPt().displayName().toHtmlEscaped()));
        if (final && elapsed >= 1000) {
            // Held for the end of the edit, so the editor's values do not
            // overwrite the booking.
            a->pendingUseSec += elapsed / 1000;
            client->setConnectedAtMsecs(client->connectedAtMsecs() + (elapsed / 1000) * 1000);
        }
        return false;
    }
    // A periodic call books a stretch only once it is longer than 30 s; a
    // shorter one keeps its start, so the time adds up to a later booking.
    if (!final && elapsed <= 30000)
        return false;
    const qint64 seconds = elapsed / 1000;
    if (seconds <= 0)
        return false;

    UseTimeDetails d;
    AccountDetails::parseUseDetails(a->byUse.details, &d);
    const qint64 newUsed = qMax<qint64>(0, d.usedSec + seconds);
    const qint64 newLeft = d.remainingSec - seconds;
    double percentLeft = d.purchasedSec > 0 ? double(d.purchasedSec - newUsed) / double(d.purchasedSec) * 100.0 : 0.0;
    percentLeft = qBound(0.0, percentLeft, 100.0);
    const double percentUsed = 100.0 - percentLeft;

    setUseTimeValues(a, d.purchasedSec, newUsed);
    a->remainingStampUtc = nowMs / 1000;
    client->setConnectedAtMsecs(client->connectedAtMsecs() + seconds * 1000);

    const QString user = client->mountPt().userName().toHtmlEscaped();
    const QString leftText = durationText(qMax<qint64>(0, newLeft) * 1000, false, true);
    if (newLeft <= 18000)
        m_store.log(6, QStringLiteral("Client <font color=blue><b>%1</b> [%2]</font>  Has <b>%3</b> left in its allowed connection "
                                      "time (%4% used, %5% left).")
                           .arg(user, client->mountPt().ipPortText(false).toHtmlEscaped(), leftText,
                                QString::number(percentUsed, 'f', 2), QString::number(percentLeft, 'f', 2)));

    bool dropped = false;
    if (newLeft <= 0 && client->useTimeExpired() == 0) {
        if (d.autoRandE) {
            setUseTimeValues(a, d.purchasedSec + m_store.options().defaultUseTimeSec, d.purchasedSec);
            m_store.log(4, QStringLiteral("<font color=red><b>NOTE:</b></font> Client <font color=blue><b>%1</b></font> Has used all "
                                          "it's allocated time up,<br>So an automatic <font color=red><b>ADDITIONAL TIME</b></font> of "
                                          "<font color=green><b>%2</b></font> has been addded to the connection time.")
                               .arg(user, durationText(m_store.options().defaultUseTimeSec * 1000, false, true)));
            client->setUseTimeEndNotice(1);
        } else {
            client->setUseTimeExpired(1);
            if (!d.persistUntilD) {
                client->setDisconnect(true, QStringLiteral("defered kill, time restriction"));
                dropped = true;
            }
            m_store.log(4, QStringLiteral("<font color=red><b>ALERT:</b></font> Client <font color=blue><b>%1</b></font> Has <font "
                                          "color=red><b>NO TIME</b></font> in allowed connection time, %2")
                               .arg(user, dropped ? QStringLiteral("will disconnect.") : QStringLiteral("but <b>NOT</b> disconnected.")));
        }
    } else {
        const QString alert = QStringLiteral("ALERT:</b></font> Client <font color=blue><b>%1</b> [up %2]</font> Has used over "
                                             "<b>%3%</b> of it's allowed connection time (%2 remains).")
                                  .arg(user, leftText, QString::number(percentUsed, 'f', 1));
        if (percentLeft <= 20.0 && d.emailAt20 && client->useTimeNotice20() == 0) {
            client->setUseTimeNotice20(1);
            m_store.log(4, QStringLiteral("<font color=red><b>") + alert);
        } else if (percentLeft <= 50.0 && d.emailAt50 && client->useTimeNotice50() == 0) {
            client->setUseTimeNotice50(1);
            m_store.log(4, QStringLiteral("<font color=blue><b>") + alert);
        }
    }

    if (m_store.server() && m_store.server()->mailer()) {
        // A connection that reached a mark asks for the account's mail; which
        // mark it is, and whether it goes, the account's time left and its
        // mail state decide, whichever of its connections asks.
        bool reached = false;
        if (d.emailOnPast && client->useTimeExpired() == 1) {
            client->setUseTimeExpired(2);
            reached = true;
        }
        if (client->useTimeNotice20() == 1) {
            client->setUseTimeNotice20(2);
            reached = true;
        }
        if (client->useTimeNotice50() == 1) {
            client->setUseTimeNotice50(2);
            reached = true;
        }
        UseTimeDetails now;
        AccountDetails::parseUseDetails(a->byUse.details, &now);
        const int mark = dueMark(now);
        // A mail the server refused goes again with a later booking of any
        // of the account's connections, not with the next one to reach it.
        if (mark >= 0 && (reached || isRetryDue(a->useMail[mark])))
            sendUseMail(a, client, mark, percentUsed, dropped);
        if (d.autoRandE && client->useTimeEndNotice() == 1) {
            client->setUseTimeEndNotice(2);
            sendTopUpMail(a, client);
        }
    }
    a->changed = true;
    return dropped;
}

void UserAccountAccounting::sendOwnerUseMail(UserAccount *a, AccountSession *client, int kind, double percentUsed, bool dropped)
{
    AccountsServer *server = m_store.server();
    const QString user = client->mountPt().userName().toHtmlEscaped();
    const QString pct = QString::number(percentUsed, 'f', 2);
    CustomerDirectory *customers = server->customers();
    CustomerContact owner;
    if (!customers || !customers->findCustomer(a->owner, &owner)) {
        // By mark: 50 %, 20 %, no time left.
        static const char *const notes[] = {
            "<font color=red><b>Used Time is now %1% for, User Account <font color=blue><b>%2</b> [No Customer "
            "Assigned]</font> (no email sent).</b></font>",
            "<font color=red><b>Use Time is now %1% for, User Account <font color=blue><b>%2</b> [No Customer "
            "Assigned]</font> (no email sent).</b></font>",
            "<font color=red><b>No Usage Time Remains for, User Account <font color=blue><b>%2</b> [No Customer "
            "Assigned]</font> (no email sent).</b></font>"};
        QString note = QString::fromLatin1(notes[kind]);
        if (kind == UserAccount::MarkNoTime)
            note = note.arg(QString(), user);
        else
            note = note.arg(pct, user);
        m_store.log(6, note);
        return;
    }
    QString name = owner.displayName;
    QString email = owner.primaryEmail;
    if (name.isEmpty() || email.isEmpty() || name == QLatin1String("none") || email == QLatin1String("none")) {
        name = server->operatorName();
        email = server->operatorEmail();
    }
    if (!isValidEmail(email)) {
        const QString what = kind == UserAccount::MarkNoTime ? QStringLiteral("Use Time exceeded")
            : kind == UserAccount::Mark20                   ? QStringLiteral("Used is now %1%").arg(pct)
                                                            : QStringLiteral("Used Time is now %1%").arg(pct);
        m_store.log(6, QStringLiteral("<font color=red><b>NOTE:</b></font> Unable able to send <b>%1</b><br>email for User Account: "
                                      "<b>%2</b> to Customer: <b>%3</b>, no valid email to use.")
                           .arg(what, a->name.toHtmlEscaped(), name.toHtmlEscaped()));
        return;
    }
    const int listener = client->mountPt().instance();
    const QString dropText = dropped ? QStringLiteral("The user connection was just dropped.")
                                     : QStringLiteral("The current user connection is still active.");
    const int active = a->activeCount();
    const QString activeText = active > 1 ? QStringLiteral("(user has %L2 active connections)").arg(active) : QString();
    const QString summary = UserAccountPages::userSummaryHtml(m_store, a, nullptr, true, true, false, true, false, nullptr);
    QString subject, body;
    if (kind == UserAccount::MarkNoTime) {
        subject = QStringLiteral("Connection Time exceeded for User: %1").arg(a->name);
        body = QStringLiteral("Dear %1:<br><br>This is an automated report from the NTRIP Caster <b>%2</b> <br>which is located "
                              "at %3 : %4<br><br>The User Acount: <b>%5</b> may not connect again,<br>because this user has no "
                              "more allowed usage time.<br>%6<br>This connection (%7) came from the IP: %8   %9<br>More time "
                              "must first be added to the account before connections can occur.<br>See the section 'Usage "
                              "Time Restrictions' below for further details.<br><br>%10<br>")
                   .arg(name.toHtmlEscaped(), server->casterName(listener).toHtmlEscaped(),
                        server->casterHost(listener).toHtmlEscaped(),
                        server->casterAddressText(listener).toHtmlEscaped(), a->name.toHtmlEscaped(), dropText,
                        client->mountPt().slotLabel(), client->mountPt().ipPortText(false).toHtmlEscaped(), activeText)
                   .arg(summary);
    } else {
        subject = QStringLiteral("User: %1 has Used %2% of Connection Time").arg(a->name, pct);
        body = QStringLiteral("Dear %1:<br><br>This is an automated report from the NTRIP Caster <b>%2</b> <br>which is located "
                              "at %3 : %4<br><br>Please note:<br>The User Acount: <b>%5</b> has just consumed <b>%6%</b> of "
                              "its allowed Connection Time.<br>%7<br>This connection (%8) came from the IP: %9   %10<br>When "
                              "this time has been consumed, then more time must first be added to the account before "
                              "connections can occur.<br>See the section 'Usage Time Restrictions' below for further "
                              "details.<br><br>%11<br>")
                   .arg(name.toHtmlEscaped(), server->casterName(listener).toHtmlEscaped(),
                        server->casterHost(listener).toHtmlEscaped(),
                        server->casterAddressText(listener).toHtmlEscaped(), a->name.toHtmlEscaped(), pct, dropText,
                        client->mountPt().slotLabel(), client->mountPt().ipPortText(false).toHtmlEscaped())
                   .arg(activeText, summary);
    }
    // One mail per mark, whichever connection reached it: the mark is taken
    // while its mail is on its way, the spacing counts from the server's
    // acceptance (kept in the accounts file, so a restart does not send it
    // again), and a refused mail waits before it is tried again.
    a->useMail[kind].onItsWay = true;
    QPointer<UserAccountStore> store(&m_store);
    const QString id = a->id;
    const auto answered = [store, id, kind](bool accepted) {
        UserAccount *account = store ? store->findUserById(id) : nullptr;
        if (!account)
            return;
        UserAccount::UseMailState &state = account->useMail[kind];
        const QDateTime at = Clock::instance()->nowUtc();
        state.onItsWay = false;
        state.retryAt = accepted ? QDateTime() : at.addSecs(kMailRetrySec);
        if (!accepted)
            return;
        state.acceptedAt = at;
        account->changed = true;
        // Written now: a restart, even a hard one, keeps the spacing.
        if (!store->isBusy())
            store->saveUserFile(false);
    };
    if (!mailWithOutcome(email, name, subject, body, answered))
        answered(false);
}

bool UserAccountAccounting::mailWithOutcome(const QString &email, const QString &name, const QString &subject,
                                            const QString &body, std::function<void(bool)> answered)
{
    const QString to = QStringLiteral("<font color=green><b>%1 &lt;%2&gt;</b></font>, Subject: %3")
                           .arg(name.toHtmlEscaped(), email.toHtmlEscaped(), subject.toHtmlEscaped());
    UserAccountStore::MailReport report;
    report.queued = QStringLiteral("Email queued for %1").arg(to);
    report.notQueued = QStringLiteral("<font color=red><b>Error!</b></font> Email could not be queued for %1").arg(to);
    report.sent = QStringLiteral("Email sent to %1").arg(to);
    report.refused = [to](const QString &why) {
        return QStringLiteral("<font color=red><b>Error!</b></font> Email could not be sent (%1) to %2").arg(why, to);
    };
    return m_store.mailReported(email, name, subject, body, 4, report, std::move(answered));
}

void UserAccountAccounting::sendUseMail(UserAccount *a, AccountSession *client, int mark, double percentUsed, bool dropped)
{
    const UserAccount::UseMailState &state = a->useMail[mark];
    const QDateTime now = Clock::instance()->nowUtc();
    if (state.onItsWay || (state.retryAt.isValid() && now < state.retryAt)
        || (state.acceptedAt.isValid() && state.acceptedAt.secsTo(now) <= kMailSpacingSec))
        return;
    if (mark != UserAccount::MarkNoTime)
        m_store.log(6, QStringLiteral("<font color=red><b>Note:</b></font> Send eMail, Client <font color=blue><b>%1</b> [User: "
                                      "%2]</font> alerting that less than %3% of Use-Time remains")
                           .arg(client->mountPt().userName().toHtmlEscaped(), a->name.toHtmlEscaped(),
                                mark == UserAccount::Mark20 ? QStringLiteral("20") : QStringLiteral("50")));
    sendOwnerUseMail(a, client, mark, percentUsed, dropped);
}

void UserAccountAccounting::sendTopUpMail(UserAccount *a, AccountSession *client)
{
    AccountsServer *server = m_store.server();
    const QString name = server->operatorName();
    const QString email = server->operatorEmail();
    if (!isValidEmail(email)) {
        m_store.log(6, QStringLiteral("<font color=red><b>NOTE:</b></font> Unable able to send <b>Added Auto Time</b><br>email for "
                                      "User Account: <b>%1</b> to Customer: <b>%2</b>, no valid system email to use.")
                           .arg(a->name.toHtmlEscaped(), email.toHtmlEscaped()));
        return;
    }
    CustomerContact owner;
    CustomerDirectory *customers = server->customers();
    if (!customers || !customers->findCustomer(a->owner, &owner))
        owner = CustomerContact();
    const int listener = client->mountPt().instance();
    const QString subject = QStringLiteral("Auto Use-Time Added for: %1 ").arg(a->id);
    const QString body =
        QStringLiteral("Dear %1:<br><br>This is an automated report from the NTRIP Caster <b>%2</b> <br>which is located at "
                       "%3 : %4<br><br>Please note there was an Auto-Add Use Time Event:<br>The User Acount: <b>%5</b> has "
                       "just had <font color=green><b>%6</b></font> added to its allowed Connection Time.<br>This account is "
                       "owned by %7  ( %8 ).<br>See the section 'Usage Time Restrictions' below for further "
                       "details.<br><br>%9<br>")
            .arg(name.toHtmlEscaped(), server->casterName(listener).toHtmlEscaped(),
                 server->casterHost(listener).toHtmlEscaped(), server->casterAddressText(listener).toHtmlEscaped(),
                 a->id, durationText(m_store.options().defaultUseTimeSec * 1000, false, false), owner.displayName.toHtmlEscaped(),
                 owner.primaryEmail.toHtmlEscaped(), UserAccountPages::userSummaryHtml(m_store, a, nullptr, true, true, false, true, false, nullptr));
    mailWithOutcome(email, name, subject, body);
}

