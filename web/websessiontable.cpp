/*
 * Issues web session tokens and decides on each request whether a token still counts. getNonce
 * checks a login and getAdminNonce fills in a built-in identity; both end in issue, which stores
 * the entry and returns its token. Later requests go through refresh and verify, which match token
 * and address and have recheck repeat the login, so the rights stored in the entry are brought up
 * to date before isReadWrite and the other queries read them. Those queries only look the token
 * up, so refresh has to come first. Methods that add or remove entries also publish the token list
 * again.
 */
#include "web/websessiontable.h"

#include "accounts/customerstore.h"
#include "caster/connection/aclient.h"
#include "caster/server/serverstores.h"
#include "foundation/netaddress.h"
#include "caster/server/loginchecks.h"
#include "caster/server/weblogindirectory.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/livesecrets.h"
#include "foundation/timetexts.h"

#include <algorithm>

// The ".invalid" ending is reserved and never resolves, so these names cannot belong to a real
// mailbox.
const QString WebSessionTable::kBuiltInAdminEmail = QStringLiteral("admin@builtin.invalid");
const QString WebSessionTable::kBuiltInUserEmail = QStringLiteral("user@builtin.invalid");

namespace {

const QString kSessionOwner = QStringLiteral("cmdN");

bool sameSecret(const QString &a, const QString &b)
{
    // Constant-time over the longer text, so the time taken tells nothing
    // about how much of a guess was right.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    const int n = std::max(x.size(), y.size());
    // Starting from the length difference makes texts of unequal length fail even where the
    // padding zeros match: lengths 2 and 3 give 1, and later steps can only set more bits.
    unsigned diff = unsigned(x.size() ^ y.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? uchar(x.at(i)) : 0;
        const unsigned char cy = i < y.size() ? uchar(y.at(i)) : 0;
        diff |= unsigned(cx ^ cy);
    }
    return diff == 0;
}

// The address a built-in session is bound to: the listener's local address,
// loopback for a listener on all interfaces, as the operator's windows connect.
QString localBindAddress(const QString &address)
{
    if (address.isEmpty() || address == QLatin1String("0.0.0.0") || address == QLatin1String("::")
        || address.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    return address;
}

} // namespace

void WebSessionTable::setup(TheServer *server)
{
    if (!server)
        return;
    m_server = server;
    m_console = server->console();
    m_clock = server->clock();
    // The flag is copied, so a later change on the server shows here only after another setup.
    m_verbose = server->isVerbose();
}

void WebSessionTable::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(kSessionOwner, kSessionOwner, text, false, level, 0);
}

qint64 WebSessionTable::nowMs() const
{
    // Before setup has run, or without a server, the shared clock instance serves.
    Clock *c = m_clock ? m_clock : Clock::instance();
    return c->monotonicMs();
}

QDateTime WebSessionTable::nowUtc() const
{
    Clock *c = m_clock ? m_clock : Clock::instance();
    return c->nowUtc();
}

// Completes the caller's entry with times, token and address. The address is stored padded because
// verify and removeDuplicateKeys compare it as padded text. The token list is published before the
// token is returned, so the masker has it before a client can send it.
QString WebSessionTable::issue(Entry e, const QString &address, int customerIndex, int staffIndex)
{
    Q_UNUSED(customerIndex)
    e.staffIndex = staffIndex;
    e.created = e.lastUsed = nowUtc();
    e.lastUsedMs = nowMs();
    e.useCount = 1;
    e.nonce = randomPassword(kTokenLength);
    e.sourceIp = padIpText(address);
    m_entries.append(e);
    publishTokens();
    if (m_verbose)
        log(QStringLiteral("#New Nonce created for %1 %2 <b>%3</b>, is: [<b>%4</b>] RO:%5")
                .arg(e.userName.toHtmlEscaped(), e.displayName.toHtmlEscaped(), e.email.toHtmlEscaped(),
                     QStringLiteral("****"), e.readOnly ? QStringLiteral("Yes") : QStringLiteral("No")),
            4);
    return e.nonce;
}

bool WebSessionTable::getNonce(aClient *client, const QString &email, const QString &password, int customerIndex,
                               int staffIndex, bool readOnly, bool reportsAllowed, bool adminRealm, QString *token,
                               QString *name, QString *message)
{
    QString dummy;
    if (!message)
        message = &dummy;
    if (m_verbose)
        log(QStringLiteral("In cmdNonce::getNonce()"), 4);
    if (!client || !token || !m_server) {
        *message = QStringLiteral("Unable to create a session for the passed Customer Account.");
        return false;
    }
    // The credentials decide; a failed attempt leaves every session alone.
    bool ro = true, reports = false;
    // The admin check reports which staff login matched. It must be the one the caller resolved,
    // or the session would be tied to another person's record.
    int staff = staffIndex;
    bool ok = false;
    if (customerIndex == -1)
        ok = m_server->loginChecks().checkAdminWebLogin(email, password, -1, &staff, &ro, &reports) && staff == staffIndex;
    else
        ok = m_server->loginChecks().checkCustomerWebLogin(email, password, customerIndex, staffIndex, &ro, &reports);
    if (!ok) {
        *message = QStringLiteral("No such Customer Account entry found, or details not valid.");
        return false;
    }
    const QString address = client->mountPt().ipAddress();
    // Runs only after the credentials passed, and before the new entry is added, which it would
    // otherwise remove as well. A repeated login from the same address thus replaces the earlier
    // session.
    removeDuplicateKeys(email, address);
    // A staff login's use is kept with its record.
    if (staffIndex >= 0) {
        if (CustomerStore *store = m_server->stores().customers())
            store->noteStaffLogin(customerIndex, staffIndex, unpadIpText(address));
    }

    Entry e;
    QString shown;
    if (customerIndex == -1) {
        shown = QStringLiteral("Owner/Operator");
        e.userName = QStringLiteral("Root");
        // This key marks the operator's realm: isAdminSession compares it, and recheck chooses the
        // admin login check by it.
        e.ownerKey = QStringLiteral("CA000000");
    } else {
        WebCustomerLogin c;
        WebLoginDirectory *logins = m_server->webLogins();
        if (logins && logins->customerAt(customerIndex, &c)) {
            shown = c.displayName;
            e.ownerKey = c.id;
        }
        e.userName = shown;
    }
    if (staffIndex >= 0) {
        // The staff member's name; a record without one shows its login.
        QString staffName;
        if (WebLoginDirectory *logins = m_server->webLogins()) {
            QList<WebStaffLogin> staffList;
            WebCustomerLogin c;
            if (customerIndex == -1)
                staffList = logins->adminStaffList();
            else if (logins->customerAt(customerIndex, &c))
                staffList = c.staff;
            // value() gives an empty record for an index outside the list, so the label falls back
            // to the email instead of failing.
            staffName = staffList.value(staffIndex).name.trimmed();
        }
        shown += QStringLiteral(" [Staffer: %1]").arg(staffName.isEmpty() ? email : staffName);
    }
    e.displayName = shown;
    e.email = email;
    // The password is kept because recheck repeats the login with it on later requests.
    e.password = password;
    e.readOnly = ro;
    e.reportsAllowed = customerIndex == -1 ? true : reports;
    e.adminRealm = adminRealm;
    // The passed readOnly and reportsAllowed decide nothing; the rights come from the login check
    // above.
    Q_UNUSED(readOnly)
    Q_UNUSED(reportsAllowed)
    *token = issue(e, address, customerIndex, staffIndex);
    if (name)
        *name = shown;
    if (customerIndex == -1)
        *message = ro ? QStringLiteral("Good; Read-ONLY Admin access granted.")
                      : QStringLiteral("Good; Read-Write Admin access granted.");
    else
        *message = ro ? QStringLiteral("Good; Read-ONLY Customer Account access granted.")
                      : QStringLiteral("Good; Read-Write Customer Account access granted.");
    return true;
}

bool WebSessionTable::getAdminNonce(int listener, QString *token, bool readOnly, bool allowAlways)
{
    if (!token)
        return false;
    if (m_verbose)
        log(QStringLiteral("In cmdNonce::getAdminNonce()"), 4);
    // With allowAlways the web interface switch is not consulted, and a missing server is no
    // obstacle either.
    if (!allowAlways && (!m_server || !m_server->webSettings().webApiState()))
        return false;
    Entry e;
    e.email = kBuiltInAdminEmail;
    e.password = m_server ? m_server->webSettings().builtInWebAdminPassword() : QString();
    e.userName = e.displayName = QStringLiteral("admin");
    // This key is no customer id and not the operator's, so isAdminSession is false for this
    // session although adminRealm is set. isAdminNonce and ownerOfNonce therefore ask
    // isBuiltInSession as well.
    e.ownerKey = QStringLiteral("na");
    e.readOnly = readOnly;
    e.reportsAllowed = e.adminRealm = true;
    e.builtIn = e.builtInAdmin = true;
    // A negative listener number means the first listener. Without a server the address is empty
    // and becomes loopback.
    const QString address = localBindAddress(m_server ? m_server->casterAddress(listener < 0 ? 0 : listener, 0) : QString());
    *token = issue(e, address, -1, -1);
    if (m_verbose)
        log(list(), 2);
    return true;
}

bool WebSessionTable::isValidNonce(const QString &token)
{
    if (token.size() != kTokenLength)
        return false;
    // Purging first keeps a session past its idle life from being reported as valid.
    purge();
    return find(token) != nullptr;
}

bool WebSessionTable::refresh(aClient *client, const QString &token)
{
    const bool ok = verify(client, token);
    // A request without a token leaves the connection unmarked, so an anonymous caller is not
    // recorded as one whose token was refused.
    if (client && !token.isEmpty())
        client->noteWebToken(ok);
    return ok;
}

bool WebSessionTable::verify(aClient *client, const QString &token)
{
    if (!client || token.size() != kTokenLength)
        return false;
    // Must come before the loop, since it can remove entries from the list that the loop holds
    // references into.
    purge();
    const QString address = padIpText(client->mountPt().ipAddress());
    for (Entry &e : m_entries) {
        if (e.sourceIp != address || e.nonce != token)
            continue;
        // Built-in sessions skip both this TLS rule and the recheck below, having no stored login
        // to repeat.
        if (!e.builtIn && m_server && m_server->webSettings().requireSecure()
            && !m_server->listeners().isCasterSecure(client->listenerIndex()))
            return false;
        // Rights are those of the login now: a login removed, switched off
        // or changed since the session began ends it.
        if (!e.builtIn && !recheck(&e))
            return false;
        // Only a request that passed every test renews the idle life; a refused one leaves the
        // times as they were.
        ++e.useCount;
        e.lastUsed = nowUtc();
        e.lastUsedMs = nowMs();
        client->mountPt().setAccountName(e.ownerKey);
        return true;
    }
    return false;
}

// Const for the table, but it writes the fresh rights into the entry it is given, and only on
// success. After a failure the entry keeps its old values, so callers must heed the result.
bool WebSessionTable::recheck(Entry *e) const
{
    if (!m_server)
        return false;
    bool ro = true, reports = false;
    if (e->ownerKey == QLatin1String("CA000000")) {
        int staff = -1;
        if (!m_server->loginChecks().checkAdminWebLogin(e->email, e->password, -1, &staff, &ro, &reports)
            || staff != e->staffIndex)
            return false;
        reports = true;
    } else {
        WebLoginDirectory *logins = m_server->webLogins();
        int index = -1;
        WebCustomerLogin c;
        // The customer is found again by id because the entry does not store its position in the
        // login list. The loop stops at the first match; without a directory the index stays -1
        // and the check fails.
        for (int i = 0; logins && i < logins->customerCount() && index < 0; ++i) {
            if (logins->customerAt(i, &c) && c.id == e->ownerKey)
                index = i;
        }
        if (index < 0
            || !m_server->loginChecks().checkCustomerWebLogin(e->email, e->password, index, e->staffIndex, &ro, &reports))
            return false;
    }
    e->readOnly = ro;
    e->reportsAllowed = reports;
    return true;
}

const WebSessionTable::Entry *WebSessionTable::find(const QString &token) const
{
    if (token.isEmpty())
        return nullptr;
    // The pointer leads into m_entries and holds only until the list changes, so it must not be
    // kept across purge, issue or a removal. Neither age nor address is tested here.
    for (const Entry &e : m_entries) {
        if (e.nonce == token)
            return &e;
    }
    return nullptr;
}

bool WebSessionTable::isReadWrite(const QString &token) const
{
    const Entry *e = find(token);
    // An unknown token has no entry and so no rights; the yes-or-no queries below answer false in
    // the same way.
    return e && !e->readOnly;
}

bool WebSessionTable::allowsReports(const QString &token) const
{
    const Entry *e = find(token);
    return e && e->reportsAllowed;
}

bool WebSessionTable::isAdminSession(const QString &token) const
{
    const Entry *e = find(token);
    return e && e->adminRealm && (e->ownerKey == QLatin1String("CAroot") || e->ownerKey == QLatin1String("CA000000"));
}

bool WebSessionTable::isBuiltInSession(const QString &token) const
{
    const Entry *e = find(token);
    return e && e->builtIn;
}

bool WebSessionTable::isBuiltInAdminSession(const QString &token) const
{
    const Entry *e = find(token);
    return e && e->builtInAdmin;
}

QString WebSessionTable::realmOf(const QString &token) const
{
    const Entry *e = find(token);
    // Gives "na" for a built-in admin session; ownerOfNonce turns that into the operator's id.
    return e ? e->ownerKey : QStringLiteral("none");
}

QString WebSessionTable::displayNameOf(const QString &token) const
{
    const Entry *e = find(token);
    return e ? e->displayName : QStringLiteral("none");
}

QString WebSessionTable::sessionAddressOf(const QString &token) const
{
    const Entry *e = find(token);
    return e ? e->sourceIp : QStringLiteral("none");
}

bool WebSessionTable::holdsOperatorLogin(const QString &address)
{
    purge();
    const QString padded = padIpText(address);
    for (Entry &e : m_entries) {
        if (e.builtIn || !e.adminRealm || e.sourceIp != padded)
            continue;
        if (e.ownerKey != QLatin1String("CAroot") && e.ownerKey != QLatin1String("CA000000"))
            continue;
        // The recheck refreshes the stored rights but not the time of last use, so asking here
        // does not prolong the session.
        if (recheck(&e))
            return true;
    }
    return false;
}

bool WebSessionTable::passwordMatches(const QString &token, const QString &password) const
{
    const Entry *e = find(token);
    return e && sameSecret(e->password, password);
}

QString WebSessionTable::list() const
{
    if (m_verbose && m_console)
        log(QStringLiteral("In cmdNonce::list()"), 4);
    QString out = QStringLiteral("There are <b>%1</b> nonce entries as follows:<br>").arg(m_entries.size());
    if (m_entries.isEmpty())
        return out + QStringLiteral("&nbsp;&nbsp;No entries present.");
    QStringList lines;
    const qint64 now = nowMs();
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        // The index is padded to three digits so that the text sort below keeps table order: "002"
        // comes before "010", where "2" would come after "10".
        lines << QStringLiteral("%1, User:%2 / %3 /%4, [%5], From:%6 Type:%7 Used %8 times, last use: %9 ago<br>")
                     .arg(i, 3, 10, QLatin1Char('0'))
                     .arg(e.displayName.toHtmlEscaped(), e.userName.toHtmlEscaped(), e.email.toHtmlEscaped(),
                          QStringLiteral("****"), e.sourceIp, e.readOnly ? QStringLiteral("R") : QStringLiteral("A"))
                     .arg(e.useCount)
                     .arg(durationText(now - e.lastUsedMs, false, false));
    }
    lines.sort(Qt::CaseSensitive);
    return out + lines.join(QLatin1Char(' '));
}

int WebSessionTable::purge()
{
    if (m_verbose) {
        log(QStringLiteral("In cmdNonce::purge()"), 4);
        // list() does not purge, so this call cannot lead back here.
        log(list(), 4);
    }
    const qint64 now = nowMs();
    int removed = 0;
    for (int i = 0; i < m_entries.size();) {
        const Entry &e = m_entries.at(i);
        // An entry idle for exactly 600000 ms stays; one at 600001 ms goes. The monotonic clock
        // keeps a change of the system time from ending or prolonging sessions.
        if (now - e.lastUsedMs > kIdleLifeMs) {
            if (m_verbose)
                log(QStringLiteral("Nonce for %1, from %2 was <b>PURGED</b> (%3)")
                        .arg(e.userName.toHtmlEscaped(), e.sourceIp, QStringLiteral("****")),
                    4);
            // The message above reads e, so it has to come before the removal. The index stays put
            // because the next entry moves into this place.
            m_entries.removeAt(i);
            ++removed;
        } else {
            ++i;
        }
    }
    if (removed > 0)
        publishTokens();
    return removed;
}

void WebSessionTable::removeDuplicateKeys(const QString &email, const QString &address)
{
    const QString padded = padIpText(address);
    for (int i = 0; i < m_entries.size();) {
        const Entry &e = m_entries.at(i);
        if (e.email.compare(email, Qt::CaseInsensitive) == 0 && e.sourceIp == padded) {
            m_entries.removeAt(i);
            // The counter runs for the life of the table and is never reset: the first four
            // removals are logged, and from the fifth on they are silent.
            if (++m_duplicateRemovals <= 4)
                log(QStringLiteral("Duplicate API Key for user email %1, at %2 removed.").arg(email.toHtmlEscaped(), address.toHtmlEscaped()),
                    6);
        } else {
            ++i;
        }
    }
    publishTokens();
}

void WebSessionTable::clearAll()
{
    m_entries.clear();
    // Publishes an empty list, so the masker is told that these tokens are gone.
    publishTokens();
}

void WebSessionTable::removeAllButBuiltinAdmin()
{
    for (int i = 0; i < m_entries.size();) {
        // The index advances only past entries that stay, since a removal pulls the next one into
        // place.
        if (m_entries.at(i).builtInAdmin)
            ++i;
        else
            m_entries.removeAt(i);
    }
    publishTokens();
}

WebSessionTable::~WebSessionTable()
{
    // The tokens are published under this table's address, so they are withdrawn before that
    // address can belong to another object.
    LiveSecrets::withdraw(this);
}

void WebSessionTable::publishTokens() const
{
    // Builds the whole list from m_entries each time, so any new code that adds or removes an
    // entry must call this afterwards.
    QStringList tokens;
    tokens.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        tokens.append(e.nonce);
    LiveSecrets::publish(this, tokens);
}
