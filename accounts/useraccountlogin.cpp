// Login, credential, NEAR base and geo fence checks of the user accounts.
#include "accounts/useraccountlogin.h"

#include "accounts/useraccountstore.h"

#include "foundation/clock.h"
#include "foundation/iptextpadding.h"
#include "foundation/netaddress.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QLocale>

#include <cmath>

namespace {

// A login name equal to one of these can stand for a built-in account. There is no store record
// behind such a login, so judgeLogin leaves its index at -1 and none of the per-account rules
// apply to it.
const char *const kBuiltInNames[] = {"PLXQboard9087", "GHJKwatcher8675", "BDFGsrv8709"};

const QString kMasked = QStringLiteral("****");

} // namespace

// The comparison is exact, case included. It looks at the name alone and ignores the specialUser
// option, which the callers test first.
bool UserAccountLogin::isBuiltInName(const QString &name) const
{
    for (const char *n : kBuiltInNames) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

// An empty specialUserPassword matches nobody, so a built-in name cannot log in with an empty
// password while the option's password is unset. The specialUser switch itself is left to the
// callers.
bool UserAccountLogin::isBuiltInAccount(const QString &name, const QString &password) const
{
    return isBuiltInName(name) && !m_store.options().specialUserPassword.isEmpty()
        && password == m_store.options().specialUserPassword;
}

// Answers for name and password alone: the limit, the disabled flag and the restriction lists are
// not consulted, so true here does not mean that checkUserLogin would pass.
bool UserAccountLogin::checkCredentials(const QString &name, const QString &password) const
{
    if (name.isEmpty())
        return false;
    // A built-in name whose password does not match is not turned away here; it falls through to
    // the ordinary accounts below.
    if (m_store.options().specialUser && isBuiltInAccount(name, password))
        return true;
    // The scan does not stop at the first account of that name. If two entries shared a name, the
    // password of either would be accepted.
    for (const UserAccount *a : m_store.accounts()) {
        // An empty password is no credential.
        if (a->name == name && !a->password.isEmpty() && a->password == password)
            return true;
    }
    return false;
}

// An empty or unknown name gives false, since there is no account whose password could be wrong.
// False therefore does not mean that the credentials are good; checkCredentials answers that.
bool UserAccountLogin::isWrongPassword(const QString &name, const QString &password) const
{
    if (name.isEmpty())
        return false;
    // With the option on, a built-in name is measured against the built-in password only, and a
    // store account of the same name is not looked at.
    if (m_store.options().specialUser && isBuiltInName(name))
        return !isBuiltInAccount(name, password);
    const UserAccount *a = m_store.getUserAt(m_store.findUserIndexByLabel(name));
    return a && (a->password.isEmpty() || a->password != password);
}

// An entry matches when the agent text begins with it: "NTRIP Rover" covers "NTRIP Rover/2.0" but
// not "My NTRIP Rover". An empty entry matches every agent, and an empty list matches none, which
// is why the allow check in judgeLogin tests for an empty list first.
bool UserAccountLogin::matchesAgentPrefix(const QString &agent, const QStringList &entries, bool caseSensitive)
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString &e : entries) {
        if (agent.startsWith(e, cs))
            return true;
    }
    return false;
}

// The account must not be null. Only the latest refusal is kept, as each call overwrites the text
// and time before it.
void UserAccountLogin::recordRefusal(UserAccount *account, const QString &analysis, const QDateTime &when)
{
    account->lastErrMsg = analysis;
    account->lastErrTime = when;
}

QString UserAccountLogin::refusalText(Refusal refusal)
{
    // The switch names every value and has no default, so a compiler that warns about unhandled
    // enum values will point here when a new Refusal is added.
    switch (refusal) {
    case Refusal::Disabled:
        return QStringLiteral("its account is <b>disabled</b>");
    case Refusal::EndTime:
        return QStringLiteral("its account's <b>end time</b> has passed");
    case Refusal::UseTime:
        return QStringLiteral("its account has <b>no use time left</b>");
    case Refusal::BaseList:
        return QStringLiteral("refused by its account's <b>base list</b>");
    case Refusal::AgentList:
        return QStringLiteral("refused by its account's <b>agent list</b>");
    case Refusal::IpList:
        return QStringLiteral("refused by its account's <b>address list</b>");
    case Refusal::MacList:
        return QStringLiteral("refused by its account's <b>MAC address list</b>");
    case Refusal::None:
    case Refusal::Credentials:
    case Refusal::Limit:
        break;
    }
    return QString();
}

// Applies what judgeLogin found, in a fixed order: first the caller's outputs, then the client,
// then the account. The judgement itself changes nothing, so wouldServe can share it; any new side
// effect of a login belongs here and not in judgeLogin.
bool UserAccountLogin::checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index,
                                      Refusal *refusal)
{
    // On these two early returns the outputs keep whatever the caller put in them, so they must be
    // initialised beforehand.
    if (!client || !analysis || !index)
        return false;
    if (client->userName().isEmpty())
        return false;
    const LoginVerdict v = judgeLogin(*client, agent);
    *analysis = v.analysis;
    if (refusal)
        *refusal = v.refusal;
    // For a built-in pair the caller's index stays as it was; for an unknown name it becomes -1.
    if (!v.builtIn)
        *index = v.index;
    // Keeping the address on the client lets a later check use it without reading the kernel table
    // again.
    if (!v.macFound.isEmpty())
        client->setMacAddress(v.macFound);
    // With index -1 there is no account to mark. That covers both a built-in pair, which passes,
    // and an unknown name, which does not, so the verdict's own answer is returned.
    UserAccount *a = m_store.getUserAt(v.index);
    if (!a)
        return v.pass;
    // This happens for a refused login too, as long as the password was right and the limit was
    // not reached: a client of a disabled account still carries that account's owner and key.
    if (v.bindsAccount) {
        client->setAccountName(a->owner);
        client->setAccountKey(a->id);
    }
    // The mark is rewritten only when the end-time rule was actually judged. A login stopped
    // earlier, by a wrong password for example, or an account with the rule off, leaves the old
    // mark standing.
    if (v.timeDisabled != LoginVerdict::EndTimeMark::Unchanged)
        a->timeDisabled = v.timeDisabled == LoginVerdict::EndTimeMark::Set;
    if (!v.pass)
        recordRefusal(a, v.analysis, v.when);
    return v.pass;
}

// served() also asks for a store index, so a built-in pair gives false here although
// checkUserLogin passes it.
bool UserAccountLogin::wouldServe(const MountPt &client, const QString &agent) const
{
    return judgeLogin(client, agent).served();
}

// Runs the checks from the cheapest claim to the most specific: credentials, connection limit,
// disabled flag, end time, use time, base, agent, IP, MAC. The first one that fails ends the run,
// so analysis and refusal describe that one only. Each stage sets v.refusal before testing, and
// pass stays false until the end; a new stage must do the same and return as soon as it has
// written an analysis.
UserAccountLogin::LoginVerdict UserAccountLogin::judgeLogin(const MountPt &client, const QString &agent) const
{
    LoginVerdict v;
    const QString name = client.userName();
    const QString password = client.password();
    // One reading of the clock serves the whole judgement, so the end-time test and the time
    // stored with a refusal agree.
    const QDateTime now = Clock::instance()->nowUtc().toLocalTime();
    v.when = now;
    // An empty name comes back with pass false but refusal None and no analysis, because
    // Credentials is set only below. Callers must go by pass, not by refusal.
    if (name.isEmpty())
        return v;
    QString *analysis = &v.analysis;
    // Whatever turns the login away below, unless said otherwise.
    v.refusal = Refusal::Credentials;

    // Tested before the store look-up, so a matching built-in pair wins over a store account of
    // the same name.
    if (m_store.options().specialUser && isBuiltInAccount(name, password)) {
        v.builtIn = true;
        v.pass = true;
        v.refusal = Refusal::None;
        return v;
    }

    v.index = m_store.findUserIndexByLabel(name);
    if (v.index < 0) {
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; <font color=red><b>Unknown user.</b></font> (There is no user "
                                   "account with this name)");
        // Offers the first account whose name contains the given one, ignoring case. "rover" finds
        // "Rover", but also "BaseRover12", so the hint can name a longer name and not just a
        // different capitalization.
        QString hintName;
        for (const UserAccount *a : qAsConst(m_store.accounts())) {
            if (a->name.contains(name, Qt::CaseInsensitive)) {
                hintName = a->name;
                break;
            }
        }
        if (!hintName.isEmpty())
            *analysis += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; Possible capitalization mismatch with user: [%1].")
                             .arg(hintName.toHtmlEscaped());
        return v;
    }
    UserAccount *a = m_store.getUserAt(v.index);

    // An account without a password lets nobody in, not even one who sends
    // its name with an empty password.
    if (a->password.isEmpty()) {
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Existing user entry, but <font color=red><b>the account has no "
                                   "password</b></font>, so nobody may log in by it until one is set.");
        return v;
    }
    if (password != a->password) {
        // Neither password is ever shown: the analysis reaches logs and the
        // account's stored last error.
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Existing user entry, but incorrect password used <br>&nbsp;&nbsp;&nbsp; "
                                   "Provided [<font color=red><b>%1</b></font>], Expected  [<font color=green><b>%2</b></font>] "
                                   "(good user, bad password)")
                        .arg(kMasked, kMasked);
        // Catches the right password typed in the wrong case or with extra characters: for a
        // stored "Abc1", both "abc1" and "xABC1 " bring the hint, while the shorter "Abc" does
        // not.
        if (!a->password.isEmpty() && password.contains(a->password, Qt::CaseInsensitive))
            *analysis += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; Check for a capitalization error or a sub-string mismatch.");
        return v;
    }

    const int active = a->activeCount();
    // The count must be below the limit before this client is let in. With a limit of 2, one
    // active connection lets the next in and two refuse it; a limit of 0 refuses everyone.
    if (active >= a->connectionLimit) {
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Too many connections at once. <br>&nbsp;&nbsp;&nbsp; This account "
                                   "currently has <b>%L1</b> active connections, and is only allowed <b>%L2</b> at once")
                        .arg(active)
                        .arg(a->connectionLimit);
        v.refusal = Refusal::Limit;
        return v;
    }

    // Set after the limit check and before the account's own rules, so a client over the limit is
    // not bound to the account, while one refused by any later rule is.
    v.bindsAccount = true;

    if (a->disabled) {
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Correct user and password, but this account is <font "
                                   "color=red><b>Disabled</b></font> and may not connect.");
        v.refusal = Refusal::Disabled;
        return v;
    }

    v.refusal = Refusal::EndTime;
    if (a->byTime.mode > 0) {
        const bool endSet = AccountDetails::detailInt64(&a->byTime, QStringLiteral("EndTimeMsec"), 0) > 0;
        // Positive once the end time lies behind now: an end time of 12:00:00 judged at 12:00:05
        // gives 5000. At the very millisecond of the end time it is 0 and the login still goes on.
        const qint64 pastMs = a->endTime.msecsTo(now);
        // A rule that is switched on without a stored end time refuses the login; it is not read
        // as "no end".
        if (!endSet) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Correct user and password, <br>&nbsp;&nbsp;&nbsp; But this account "
                                       "is <font color=red><b>no longer allowed to connect</b></font> (an end time "
                                       "restriction is active, but no end time is set).");
            v.timeDisabled = LoginVerdict::EndTimeMark::Set;
            return v;
        }
        if (pastMs > 0) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Correct user and password, <br>&nbsp;&nbsp;&nbsp; But this account "
                                       "is <font color=red><b>no longer allowed to connect</b></font> (past valid end "
                                       "time).<br>&nbsp;&nbsp;&nbsp; Last valid connection time was: %1, (<b>%2</b> ago)")
                            .arg(QLocale::c().toString(a->endTime, QStringLiteral("ddd MMMM d yy 'at' hh:mm:ss a")),
                                 durationText(pastMs, false, true));
            v.timeDisabled = LoginVerdict::EndTimeMark::Set;
            return v;
        }
        // Takes back an earlier mark once the end time has been moved into the future.
        v.timeDisabled = LoginVerdict::EndTimeMark::Cleared;
    }

    v.refusal = Refusal::UseTime;
    // Only a remainder of exactly 0 refuses, and only while the use-time rule is on.
    if (a->byUse.mode > 0 && a->connectedSecRemaining == 0) {
        *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; Correct user and password, but this account is use time restricted. "
                                   "<font color=red><b>No Connection Time Remains</b></font> so not allowed to connect.");
        return v;
    }

    v.refusal = Refusal::BaseList;
    // Mode bit 2 turns on the allow list and bit 4 the prevent list. With mode 6 both hold and
    // prevent has the last word: allow A and B, prevent B, and only A passes. An empty allow list
    // restricts nothing here, unlike in nearBaseRefusal.
    if (a->byBase.mode > 0) {
        const QString base = client.displayName();
        const QStringList allow = a->byBase.allowList();
        if ((a->byBase.mode & 2) && !allow.isEmpty() && !allow.contains(base)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The Base Station [<font color=red><b>%1</b></font>] is <font "
                                       "color=red><b>NOT</b></font> on the list which this user may connect to.")
                            .arg(base.toHtmlEscaped());
        } else if ((a->byBase.mode & 4) && a->byBase.preventList().contains(base)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The Base Station [<font color=red><b>%1</b></font>] is on the list "
                                       "which this user may <font color=red><b>NOT</b></font> connect to.")
                            .arg(base.toHtmlEscaped());
        }
        // Every earlier stage returned as soon as it wrote a text, so a text present at this point
        // comes from this stage and means refusal.
        if (!analysis->isEmpty())
            return v;
    }

    v.refusal = Refusal::AgentList;
    if (a->byAgent.mode > 0) {
        // Case counts unless the account's details say otherwise. The flag applies to the allow
        // and the prevent list alike.
        const bool cs = AccountDetails::detailFlag(&a->byAgent, QStringLiteral("UseCaseSens"), true);
        const QStringList allow = a->byAgent.allowList();
        if ((a->byAgent.mode & 2) && !allow.isEmpty() && !matchesAgentPrefix(agent, allow, cs)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The NTRIP Agent [<font color=red><b>%1</b></font>] is <font "
                                       "color=red><b>NOT</b></font> on the list which this user may connect using. "
                                       "Prohibited Software used.")
                            .arg(agent.toHtmlEscaped());
        } else if ((a->byAgent.mode & 4) && matchesAgentPrefix(agent, a->byAgent.preventList(), cs)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The NTRIP Agent [<font color=red><b>%1</b></font>] is on the list "
                                       "which this user may <font color=red><b>NOT</b></font> connect using.")
                            .arg(agent.toHtmlEscaped());
        }
        if (!analysis->isEmpty())
            return v;
    }

    v.refusal = Refusal::IpList;
    const QString ip = client.ipAddress();
    // Unlike the base and agent rules, no mode bits are looked at: any mode above 0 puts both
    // lists in force, and an empty allow list restricts nothing.
    if (a->byIP.mode > 0) {
        // The connection's address is zero-padded; an entry written plain by
        // hand names the same address, and a fence that passed over it would
        // let in the address it keeps out.
        const auto padded = [](const QStringList &entries) {
            QStringList out;
            for (const QString &e : entries)
                out << padIpText(e);
            return out;
        };
        const QStringList allow = padded(a->byIP.allowList());
        if (!allow.isEmpty() && !allow.contains(ip)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The IP Address [<font color=red><b>%1</b></font>] is <font "
                                       "color=red><b>NOT</b></font> on the list which this user may connect with.")
                            .arg(ip.toHtmlEscaped());
        } else if (padded(a->byIP.preventList()).contains(ip)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The IP Address [<font color=red><b>%1</b></font>] is on the list "
                                       "which this user may <font color=red><b>NOT</b></font> connect with.")
                            .arg(ip.toHtmlEscaped());
        }
        if (!analysis->isEmpty())
            return v;
    }

    // Upper case on both paths, since the lists are searched by exact text.
    QString mac = client.macAddress().toUpper();
    if (mac.isEmpty()) {
        // The kernel's table is read directly: no process and no wait.
        mac = arpMacAddress(unpadIpText(ip), m_arpFile).toUpper();
        // The client is const here, so the address found travels in the verdict and checkUserLogin
        // stores it. It may be empty when the table has no entry for the client.
        v.macFound = mac;
    }
    if (mac.isEmpty()) {
        v.pass = true;
        v.refusal = Refusal::None;
        return v;
    }
    // Reached only with a known MAC address, so the lists below are never compared with an empty
    // text.
    v.refusal = Refusal::MacList;

    if (a->byMac.mode > 0) {
        const QStringList allow = a->byMac.allowList();
        if (!allow.isEmpty() && !allow.contains(mac)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The MAC Address [<font color=red><b>%1</b></font>] is <font "
                                       "color=red><b>NOT</b></font> on the list which this user may connect with.")
                            .arg(mac.toHtmlEscaped());
        } else if (a->byMac.preventList().contains(mac)) {
            *analysis = QStringLiteral("&nbsp;&nbsp;&nbsp; The MAC Address [<font color=red><b>%1</b></font>] is on the list "
                                       "which this user may <font color=red><b>NOT</b></font> connect with.")
                            .arg(mac.toHtmlEscaped());
        }
        if (!analysis->isEmpty())
            return v;
    }
    v.pass = true;
    v.refusal = Refusal::None;
    return v;
}

// With the detail absent the flag counts as true and the lists hold. A null account or a mode of 0
// gives true, so a caller that got false may use the account without a null check, as
// nearBaseRefusal does.
bool UserAccountLogin::nearPassThrough(const UserAccount *account)
{
    // The base lists hold for a NEAR mount point's choice unless the
    // operator asked for pass-through ("NoNearPassThrough=0").
    return !account || account->byBase.mode <= 0
        || !AccountDetails::detailFlag(&account->byBase, QStringLiteral("NoNearPassThrough"), true);
}

QString UserAccountLogin::nearBaseRefusal(const MountPt &client, const QString &base) const
{
    // The look-up goes by userOrLabel, where the login check uses userName. checkNearBaseAllowed
    // must use the same key, or the refusal would be recorded on a different account.
    const UserAccount *a = m_store.getUserAt(m_store.findUserIndexByLabel(client.userOrLabel()));
    if (nearPassThrough(a))
        return QString();
    const QStringList allow = a->byBase.allowList();
    if (a->byBase.mode & 2) {
        // Here an empty allow list refuses every base, whereas judgeLogin lets an empty one pass.
        if (allow.isEmpty())
            return QStringLiteral("&nbsp;&nbsp;&nbsp; The Base Station [<font color=red><b>%1</b></font>] is <font "
                                  "color=red><b>NOT</b></font> on the <b>[EMPTY]</b> list which this user may connect to.")
                .arg(base.toHtmlEscaped());
        if (!allow.contains(base))
            return QStringLiteral("&nbsp;&nbsp;&nbsp; The Base Station [<font color=red><b>%1</b></font>] is <font "
                                  "color=red><b>NOT</b></font> on the list which this user may connect to.")
                .arg(base.toHtmlEscaped());
    }
    if ((a->byBase.mode & 4) && a->byBase.preventList().contains(base))
        return QStringLiteral("&nbsp;&nbsp;&nbsp; The Base Station [<font color=red><b>%1</b></font>] is on the list which "
                              "this user may <font color=red><b>NOT</b></font> connect to.")
            .arg(base.toHtmlEscaped());
    return QString();
}

// Judges the client's current displayName, so it has to be called after the chosen base has been
// put on the client. A missing argument counts as allowed.
bool UserAccountLogin::checkNearBaseAllowed(MountPt *client, QString *message)
{
    if (!client || !message)
        return true;
    const QString text = nearBaseRefusal(*client, client->displayName());
    if (text.isEmpty())
        return true;
    *message = text;
    // The account cannot be null here: nearBaseRefusal gives a text only after finding an account
    // by this same label.
    recordRefusal(m_store.getUserAt(m_store.findUserIndexByLabel(client->userOrLabel())), text,
                  Clock::instance()->nowUtc().toLocalTime());
    return false;
}

// ---------------------------------------------------------------- geo fence

bool UserAccountLogin::checkGeoFence(const UserAccount *a, const LLH &p, QString *reason) const
{
    // Allowing anonymous users switches the fence off for every account.
    if (m_store.isAnonymousAllowed())
        return false;
    // True means "reject", so each missing precondition answers false. An account that is being
    // edited is not fenced until the edit is over.
    if (!a || a->beingEdited || !reason || !a->geoActive)
        return false;
    // All three values must be exactly zero. A position at latitude 0 and longitude 0 with a
    // height of 12 counts as real and is judged.
    const bool noFix = p.latitude == 0.0 && p.longitude == 0.0 && p.height == 0.0;
    if (a->geoIsRect) {
        // A corner at 0/0 counts as not set up. This comes before the noFix test, so an unfinished
        // fence rejects even a rover that has no position yet.
        if ((a->geoNorthWest.latitude == 0.0 && a->geoNorthWest.longitude == 0.0)
            || (a->geoSouthEast.latitude == 0.0 && a->geoSouthEast.longitude == 0.0)) {
            *reason = QStringLiteral("User Geo Restriction active, but rect details not setup, reject connection.");
            return true;
        }
        if (noFix)
            return false;
        bool reject = false;
        // Appends to the reason, so a rover beyond two sides gets two lines. With a north-west
        // corner at latitude 50 and a south-east corner at longitude 10, a position of 50.25/10.5
        // reports North by 0.2500 and East by 0.5000. Text already in the caller's string is kept
        // in front.
        auto add = [&](const char *side, double by) {
            if (!reason->isEmpty())
                *reason += QStringLiteral("<br>");
            *reason += QStringLiteral("&nbsp;&nbsp;User beyond Geo Restriction, too far <b>%1</b>, (by %2 deg), reject connection.")
                           .arg(QLatin1String(side), QString::number(std::fabs(by), 'f', 4));
            reject = true;
        };
        // The comparisons are strict, so a position exactly on an edge is inside.
        if (p.latitude > a->geoNorthWest.latitude)
            add("North", p.latitude - a->geoNorthWest.latitude);
        if (p.latitude < a->geoSouthEast.latitude)
            add("South", p.latitude - a->geoSouthEast.latitude);
        if (p.longitude > a->geoSouthEast.longitude)
            add("East", p.longitude - a->geoSouthEast.longitude);
        if (p.longitude < a->geoNorthWest.longitude)
            add("West", p.longitude - a->geoNorthWest.longitude);
        return reject;
    }
    // The height field of geoCircle holds the radius. A centre at 0/0 with a radius above zero is
    // a valid circle; only all three zeros mean that it was not set up.
    if (a->geoCircle.latitude == 0.0 && a->geoCircle.longitude == 0.0 && a->geoCircle.height == 0.0) {
        *reason = QStringLiteral("User Geo Restriction active, but circle details not setup, reject connection.");
        return true;
    }
    // A rover without a fix yet reports all zeros; it is judged on its first
    // real position.
    if (noFix)
        return false;
    const double distance = vincentyDistance(p.latitude, p.longitude, a->geoCircle.latitude, a->geoCircle.longitude);
    // A rover exactly on the circle is inside, and so is one whose distance is not a number, since
    // that comparison is false. With a radius of 5000 and a distance of 5200, the reason gives the
    // excess of 200 and the radius.
    if (!(distance > a->geoCircle.height))
        return false;
    *reason = QStringLiteral("&nbsp;&nbsp;User is beyond Geo Restriction, (%1 outside of allowed circle of %2).")
                  .arg(distanceText(distance - a->geoCircle.height, 2, false, false),
                       distanceText(a->geoCircle.height, 2, false, false));
    return true;
}

// The same exact test as noFix in checkGeoFence; the two must stay alike for "no position yet" to
// mean one thing.
bool UserAccountLogin::isZeroLLH(const LLH &llh)
{
    return llh.latitude == 0.0 && llh.longitude == 0.0 && llh.height == 0.0;
}
