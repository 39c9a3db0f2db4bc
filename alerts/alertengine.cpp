/*
 * Failures reported by the caster are merged per connection into two in-memory lists, one for
 * clients and one for push-in bases. Each failure passes through collect, isMailDue and
 * sendFailureMail, and a mail the SMTP server refuses comes back later through mailFailed, which
 * rewinds the event so that the next failure can mail again. The two IP ban handlers bypass these
 * lists and mail at once. All of these paths share findRecipient, which turns a user name or a
 * reservation into a mailbox. Neighbours and the settings store have to be set before init,
 * because init loads the settings, and the failure and ban handlers do nothing until it has run.
 */
#include "alerts/alertengine.h"

#include "accounts/customerdirectory.h"
#include "accounts/useraccountstore.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstores.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/credentialmask.h"
#include "foundation/netaddress.h"
#include "foundation/validators.h"
#include "mail/mailclient.h"
#include "mail/templatefill.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include "foundation/texthelpers.h"

namespace {
// A transcript as the mail shows it: masked once more, lines indented.
QString indented(const QString &transcript)
{
    // Only the exact lower-case break tag is matched, so the first line of the transcript stays
    // unindented and each following one is moved in by three spaces.
    QString t = maskCredentials(transcript);
    t.replace(QStringLiteral("<br>"), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"));
    return t;
}
} // namespace

AlertEngine::AlertEngine(QObject *parent) : QObject(parent)
{
    // Stands for "no mail yet" in lastMailTime: a real date 200 years back keeps secsTo()
    // arithmetic valid where a null QDateTime would not. It comes from the process-wide clock,
    // since setClock cannot have been called yet.
    m_never = Clock::instance()->nowUtc().addYears(-200);
    // Only a starting capacity; collect lets each list grow to kMaxEvents.
    m_pushInEvents.reserve(100);
    m_clientEvents.reserve(100);
}

AlertEngine::~AlertEngine() = default;

// A clock given by setClock wins over the process-wide one, so event expiry and mail periods can
// run on a substitute time.
Clock *AlertEngine::clock() const
{
    return m_clock ? m_clock : Clock::instance();
}

QDateTime AlertEngine::now() const
{
    return clock()->nowUtc();
}

void AlertEngine::setServer(TheServer *server)
{
    m_server = server;
    // The console is fetched once, here, so the server needs to have it by this call; passing null
    // detaches both.
    m_console = server ? server->console() : nullptr;
}

// The owner and tag label the console entries written by log. Setting m_active opens the handlers,
// and a store set after this call is not read until loadSettings runs again.
void AlertEngine::init(const QString &consoleOwner, const QString &consoleTag)
{
    m_owner = consoleOwner;
    m_tag = consoleTag;
    m_active = true;
    loadSettings();
}

void AlertEngine::loadSettings()
{
    m_settings.load(m_store ? m_store : AppSettings::instance(), m_never);
}

bool AlertEngine::saveSettings()
{
    return m_settings.save(m_store ? m_store : AppSettings::instance());
}

// The text goes to the console as markup, so callers escape names and addresses before they get
// here. Without a console the entry is dropped.
void AlertEngine::log(int level, const QString &html)
{
    if (m_console)
        m_console->addEntry(m_owner, m_tag, html, false, level, 0);
}

// Only answers whether the report is switched on. Within this class onBadClientConnection does not
// test chk[12]; it tests m_active and, through isMailDue, groupServers.
bool AlertEngine::isPushInReportOn() const
{
    return m_active && m_settings.groupServers && m_settings.chk[12];
}

bool AlertEngine::isBaseOfflineReportOn() const
{
    return m_active && m_settings.groupServers && m_settings.chk[11];
}

// The operator name replaces "Prime" before the empty test, so "Prime" with an empty operator name
// still ends as "Caster".
QString AlertEngine::casterLabel() const
{
    QString label;
    if (m_server) {
        label = m_server->listeners().casterName(0);
        if (label == QLatin1String("Prime"))
            label = m_server->settings().operatorName();
    }
    return label.isEmpty() ? QStringLiteral("Caster") : label;
}

// Both outputs are cleared first and filled only on success, so a caller may ignore the result and
// test the address instead. ClientKind goes from user name to owner id to customer and ignores the
// index; PushInKind reads the reservation's contact.
bool AlertEngine::findRecipient(Kind kind, const MountPt &mp, int index, QString *name, QString *address)
{
    name->clear();
    address->clear();
    // The user name came from outside: it names an account, never a mailbox.
    const QString key = mp.userName().trimmed();
    if (kind == ClientKind) {
        QString owner;
        if (!key.isEmpty()) {
            // A lookup set by setOwnerLookup replaces the account store entirely: when it returns
            // an empty owner, the store is not asked as a second source.
            if (m_ownerOf)
                owner = m_ownerOf(key).trimmed();
            else if (m_server && m_server->stores().userAccounts())
                owner = m_server->stores().userAccounts()->getOwnerOfUser(key).trimmed();
        }
        if (owner.isEmpty())
            return false;
        // Accounts whose owner id ends this way belong to the caster itself, so no customer is
        // told. The note is written on each lookup: once when the event is created and again when
        // a mail falls due.
        if (owner.endsWith(QLatin1String("CA000000"))) {
            log(6, QStringLiteral("The failed connections of user <b>%1</b> are not mailed to an owner: the account "
                                  "belongs to the caster (CA000000).")
                       .arg(escHtml(key)));
            return false;
        }
        CustomerDirectory *customers = m_customers ? m_customers : (m_server ? m_server->customerDirectory() : nullptr);
        CustomerContact c;
        // An owner id without a customer record, or one with an unusable address, counts as no
        // recipient; sendFailureMail then turns to the admin, while onIpBanEvent sends nothing.
        if (!customers || !customers->findCustomer(owner, &c) || !isValidEmail(c.primaryEmail))
            return false;
        *address = c.primaryEmail;
        *name = c.fullName;
        return true;
    }
    PushedInReservations *res = m_server ? m_server->reservations() : nullptr;
    if (!res)
        return false;
    // An index of zero or more is used as given, and a negative one asks for a lookup by mount
    // point name or alternative name. The range check below covers both a failed lookup and an
    // index past the end.
    const int i = index >= 0 ? index : res->indexOfNameOrAlt(mp.name());
    if (i < 0 || i >= res->getCount())
        return false;
    // The contact's last word, without its angle brackets.
    const QStringList words = res->reservationAt(i).contact.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For a three-word contact with the address last, the address loses its brackets and the first
    // two words become the name. A contact of one word gives an empty name, which sendFailureMail
    // replaces with the address.
    QString contact = words.isEmpty() ? QString() : words.last();
    contact.remove(QLatin1Char('<'));
    contact.remove(QLatin1Char('>'));
    if (!isValidEmail(contact))
        return false;
    *address = contact;
    // The words before the address are the contact's name.
    *name = QStringList(words.mid(0, words.size() - 1)).join(QLatin1Char(' ')).trimmed();
    return true;
}

// Drops events with no failure within kEventLifetimeSecs. Age is taken from lastTime, so a
// connection that keeps failing never expires. Survivors keep their addresses because the list
// holds unique_ptrs, but a pointer to a dropped event is dead.
void AlertEngine::purge(EventList &list)
{
    // 28800 seconds are 8 hours: at 12:00 an event last seen at 03:59:59 goes, while one last seen
    // at exactly 04:00:00 stays.
    const QDateTime cutoff = now().addSecs(-kEventLifetimeSecs);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<AlertEvent> &e) { return e->lastTime < cutoff; }),
               list.end());
}

// Finds or creates the event for this connection and returns a pointer the list still owns, good
// until the event is purged or evicted. Purging comes first, so a connection that returns after
// its event has expired starts again at a count of 1.
AlertEvent *AlertEngine::collect(EventList &list, Kind kind, const MountPt &mp, const QString &transcript, int index)
{
    purge(list);
    for (auto &e : list) {
        const MountPt &m = *e->mountPt;
        // All three values have to match. mailFailed finds its event by the same test, so a change
        // to the key here has to be made there too.
        if (m.ipAddress() == mp.ipAddress() && m.name() == mp.name() && m.userName() == mp.userName()) {
            ++e->count;
            e->lastTime = now();
            // The newest connection data and transcript overwrite the previous ones, so the mail
            // shows the last attempt while count and firstTime cover the whole run.
            e->mountPt->copyFrom(&mp);
            e->transcript = transcript;
            return e.get();
        }
    }
    // A repeated event keeps its place in the list, so the front is the one first seen, whatever
    // its last failure time.
    if (int(list.size()) >= kMaxEvents)
        list.erase(list.begin()); // the oldest
    auto e = std::make_unique<AlertEvent>();
    e->count = 1;
    e->firstTime = e->lastTime = now();
    // With countAtLastMail still at its initial value, this marks an event that has not been
    // mailed.
    e->lastMailTime = m_never;
    e->mountPt = std::make_unique<MountPt>();
    e->mountPt->copyFrom(&mp);
    e->transcript = transcript;
    QString name;
    // Recorded once, at creation, and left empty when there is no recipient. sendFailureMail looks
    // the recipient up again, so a contact changed in the meantime is used for the mail.
    findRecipient(kind, mp, index, &name, &e->recipientAddress);
    list.push_back(std::move(e));
    return list.back().get();
}

// Decides whether this failure triggers a mail and, if so, records it as mailed. It changes the
// event, so call it once per failure and copy the old state beforehand. With thresholds of 5
// entries and 3600 seconds, the fifth failure is due at once; the tenth, 600 seconds later, is
// not, and the next mail waits for a failure at least 3600 seconds after the first mail.
bool AlertEngine::isMailDue(Kind kind, bool near, AlertEvent *e)
{
    int entries = m_settings.usersEntriesThreshold;
    int seconds = m_settings.usersSecondsThreshold;
    if (kind == PushInKind) {
        entries = m_settings.piEntriesThreshold;
        seconds = m_settings.piSecondsThreshold;
    } else if (near) {
        entries = m_settings.nearEntriesThreshold;
        seconds = m_settings.nearSecondsThreshold;
    }
    // Counts failures since the last mail, not since the event began.
    if (e->count - e->countAtLastMail < entries)
        return false;
    const qint64 elapsed = e->lastMailTime.secsTo(e->lastTime);
    // The period applies only between mails; the first one needs just the entry count. Elapsed
    // time runs from the failure that triggered the last mail to the current one.
    if (e->countAtLastMail >= 1 && seconds - elapsed > 0)
        return false;
    // The current failure becomes the new base for both thresholds. The handlers save the previous
    // values so that mailFailed can restore them.
    e->lastMailTime = e->lastTime;
    e->countAtLastMail = e->count;
    // Counts mails made due, including those held back because the group is off; mailFailed does
    // not lower it.
    ++m_connectionMails;
    if (kind == ClientKind && near)
        ++m_nearMails;
    // A burst while the group is off still advances the mail state.
    return kind == PushInKind ? m_settings.groupServers : m_settings.groupClients;
}

// Credentials are masked before the analysis is stored, so the event list never holds the raw
// text. The index passed to collect is -1 because a client's recipient is found by user name.
void AlertEngine::onClientDisconnected(const MountPt *client, const QString &analysis, int accountIndex, bool near)
{
    if (!client || !m_active)
        return;
    AlertEvent *e = collect(m_clientEvents, ClientKind, *client, maskCredentials(analysis), -1);
    // This copy has to be taken after collect, which may have created the event, and before
    // isMailDue overwrites both fields.
    AlertEvent before;
    before.countAtLastMail = e->countAtLastMail;
    before.lastMailTime = e->lastMailTime;
    // isMailDue stands first, so the mail state and the counters move on even when no mail client
    // is set.
    if (!isMailDue(ClientKind, near, e) || !m_mail)
        return;
    sendFailureMail(ClientKind, near, *client, *e, accountIndex, before);
}

// Push-in counterpart of onClientDisconnected: the same steps on the other list, with the
// reservation index handed on so that collect and the mail read the same contact.
void AlertEngine::onBadClientConnection(const MountPt &peer, const QString &report, int reservationIndex)
{
    if (!m_active)
        return;
    AlertEvent *e = collect(m_pushInEvents, PushInKind, peer, maskCredentials(report), reservationIndex);
    AlertEvent before;
    before.countAtLastMail = e->countAtLastMail;
    before.lastMailTime = e->lastMailTime;
    if (!isMailDue(PushInKind, false, e) || !m_mail)
        return;
    sendFailureMail(PushInKind, false, peer, *e, reservationIndex, before);
}

// Runs when the SMTP answer arrives, possibly much later, so it searches by key instead of holding
// a pointer; if the event has expired or been evicted, nothing happens. Example: a first mail due
// at count 5 is refused, countAtLastMail returns to 0, and the sixth failure is due at once, as 6
// - 0 reaches 5 and no period applies.
void AlertEngine::mailFailed(Kind kind, const MountPt &mp, int countAtLastMail, const QDateTime &lastMailTime)
{
    EventList &list = kind == PushInKind ? m_pushInEvents : m_clientEvents;
    for (auto &e : list) {
        const MountPt &m = *e->mountPt;
        if (m.ipAddress() == mp.ipAddress() && m.name() == mp.name() && m.userName() == mp.userName()) {
            e->countAtLastMail = countAtLastMail;
            e->lastMailTime = lastMailTime;
            return;
        }
    }
}

// Builds subject, body and console texts for one due failure and hands the mail over. m_mail must
// be set, which both callers check. The event is read only during the call; the later SMTP answer
// works on copies.
void AlertEngine::sendFailureMail(Kind kind, bool near, const MountPt &mp, const AlertEvent &event, int index,
                                  const AlertEvent &before)
{
    QString name, address;
    findRecipient(kind, mp, kind == PushInKind ? index : -1, &name, &address);
    const QString label = casterLabel();
    const QString hostPort = m_server ? m_server->listeners().casterHostPort(0) : QString();
    const QString operatorName = m_server ? m_server->settings().operatorName() : QString();
    const bool valid = isValidEmail(address);
    // The greeting shows the address the mail really goes to, so it falls back to the admin's
    // together with the recipient below.
    const QString shownAddress = valid ? address : (m_mail ? m_mail->defaultCCAddr() : QString());
    // Without a recipient of its own the mail goes to the caster's admin, and
    // greets them.
    QString shownName = valid ? name : (m_mail ? m_mail->defaultCCName() : QString());
    // A contact given as a bare address is greeted by that address.
    if (valid && shownName.trimmed().isEmpty())
        shownName = address;
    if (shownName.trimmed().isEmpty())
        shownName = QStringLiteral("Caster admin");
    // A mail reader opens no caster-internal link: the address as text, and
    // a transcript block that is no second document body.
    const QString ipText = escHtml(unpadIpText(mp.ipAddress()));
    // An empty or blank transcript gets a placeholder, so the log section of the mail is never
    // bare.
    QString transcript = event.transcript.trimmed().isEmpty() ? QStringLiteral("(none recorded)")
                                                               : indented(event.transcript);
    // The lazy group stops at the first closing tag, so of several links in one transcript each
    // keeps its own text. Being static, the pattern is built only once.
    static const QRegularExpression viewerLink(QStringLiteral("<a href=s-REPORT:[^>]*>(.*?)</a>"),
                                               QRegularExpression::CaseInsensitiveOption);
    transcript.replace(viewerLink, QStringLiteral("\\1"));
    QString subject;
    QString body;
    bool copy = false;
    if (kind == ClientKind) {
        QString base = mp.name();
        // A connection without a known mount point carries this marker as its name; the virtual
        // name, or else the alias, is shown in its place.
        if (base.contains(QLatin1String("UNKNOWN_MT_PNT")))
            base = mp.vName().isEmpty() ? mp.alias() : mp.vName();
        const QString user = mp.userName();
        // Non-client types are named by their base alone. A client is named by user and base, and
        // without a user name both labels vanish and only the display name remains. The
        // multi-argument arg() fills all places in one pass, so a percent sign in a name is not
        // expanded again.
        if (mp.type() != MountPtType::Client && !base.isEmpty())
            subject = QStringLiteral("Connection problems, Base: '%1' on NTRIP Caster %2").arg(base, label);
        else
            subject = QStringLiteral("Connection problems, %1%2 %3%4 on NTRIP Caster %5")
                          .arg(user.isEmpty() ? QString() : QStringLiteral("User: "), user,
                               user.isEmpty() ? QString() : QStringLiteral(" Base: "), mp.displayName(), label);
        // The values stand in the order of the place numbers, %1 to %11, so a value added in the
        // middle shifts all later ones. Names are escaped in the list; ipText already is, and the
        // transcript goes in as markup because its line breaks have to work.
        body = fillTemplate(
            QStringLiteral("Dear <b>%1</b> &nbsp; &lt;%2&gt;<br><br>At this time the User Account <font color=blue><b>%3"
                           "</b></font> is trying to connect %4 Base Station <font color=blue><b>%5</b></font> <br>but "
                           "is having problems on the VESK NTRIP Caster located at <b>%6</b> (%7). <br><br>You have been "
                           "sent this automated email in the hope that the below details will allow you <br>to correct "
                           "the problem. Below is the log entry from the last connection. <br>This has now occurred "
                           "<b>%8</b> times in the recent past, which triggered this email to you. <br>The IP address "
                           "from which this connection came was: <font color=blue><b>%9</b></font><br>You may need to "
                           "consult your last reservation eMail to confirm that the credentials are correct. <br><br><i>"
                           "<b>Connection Transcript Log:</b><br></i><div>%10</div><br><br>Please correct this as soon "
                           "as possible to avoid having your IP address blocked by the Caster. <br>Regards, The Support "
                           "team %11<br>"),
            {escHtml(shownName), escHtml(shownAddress), user.isEmpty() ? QStringLiteral("[no user]") : escHtml(user),
             mp.type() == MountPtType::Client ? QStringLiteral("to") : QString(), escHtml(base), escHtml(hostPort), escHtml(label),
             QLocale().toString(event.count), ipText, transcript, escHtml(operatorName)});
        // NEAR failures have a copy flag of their own.
        copy = near ? m_settings.nearCCadmin : m_settings.usersCCadmin;
    } else {
        subject = QStringLiteral("Connection problems, '%1' on NTRIP Caster %2").arg(mp.name(), label);
        // Has its own numbering, %1 to %9, without the user and the connecting word of the client
        // text.
        body = fillTemplate(
            QStringLiteral("Dear <b>%1</b> &nbsp; &lt;%2&gt;<br><br>At this moment your GNSS Base Station <font "
                           "color=blue><b>%3</b></font> is having problems as it tries to connect <br>to the VESK NTRIP "
                           "Caster located at <font color=blue><b>%4</b></font> (%5). <br><br>You have been sent this "
                           "automated email in the hope that the below details will allow you <br>to correct the "
                           "problem. Below is the log entry from the last connection. <br>This has now occurred <b>%6</b> "
                           "times in the recent past, which triggered this email to you. <br>The IP address from which "
                           "this connection came was: <font color=blue><b>%7</b></font><br>You may need to consult your "
                           "last reservation eMail to confirm that the credentials are correct. <br> <br><i><b>Connection "
                           "Transcript Log:</b><br></i><div>%8</div><br> <br>Please correct this as soon as possible to "
                           "avoid having your IP address blocked by the Caster. <br>Regards, The Support team %9<br>"),
            {escHtml(shownName), escHtml(shownAddress), escHtml(mp.name()), escHtml(hostPort), escHtml(label), QString::number(event.count),
             ipText, transcript, escHtml(operatorName)});
        copy = m_settings.piCCadmin;
    }
    // "Sent" once the SMTP server took the mail; one it does not take is
    // mailed again at the next failure of the same connection.
    QString sentText, failedText, who;
    if (valid) {
        // Uses the name as found, not the greeting fallback, so the console entry may show an
        // address without a name.
        who = QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                  .arg(escHtml(name), escHtml(address), copy ? QStringLiteral("[CC to Caster admin]") : QString());
        if (kind == ClientKind) {
            sentText = QStringLiteral("An eMail regarding the failed User connection attempts was %1: ");
            failedText = QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The failed User connection "
                                        "attempts email could not be sent%1 to: ");
        } else {
            sentText = QStringLiteral("An eMail regarding the failed Push-In connection attempts: was %1: ");
            failedText = QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The failed Push-In "
                                        "connection attempts email could not be sent%1 to: ");
        }
    } else {
        // No usable owner or contact: the admin becomes the recipient, and the copy is turned off
        // because it would go to the same person.
        address = m_mail->defaultCCAddr();
        name = m_mail->defaultCCName();
        copy = false;
        who = QStringLiteral("Caster admin");
        sentText = QStringLiteral("An eMail regarding the failed connection attempts: was %1: ");
        failedText = QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The failed connection "
                                    "attempts email could not be sent%1 to: ");
    }
    // The caller's MountPt may be gone when the SMTP answer arrives, so the callback keeps its own
    // copy, which mailFailed needs for the key.
    auto shared = std::make_shared<MountPt>();
    shared->copyFrom(&mp);
    // Becomes null when the engine is destroyed, so a late answer is dropped instead of reaching a
    // dead object.
    QPointer<AlertEngine> self(this);
    const int prevCount = before.countAtLastMail;
    const QDateTime prevTime = before.lastMailTime;
    // A mail is logged in two steps: "queued for" when the client takes it, then "sent to" or an
    // error once the server has answered.
    const bool queued = m_mail->sendMailReported(
        address, name, subject, body, true, copy,
        [self, kind, shared, prevCount, prevTime, sentText, failedText, who](bool accepted, const QString &why) {
            if (!self)
                return;
            if (accepted) {
                // The recipient text is appended after arg(), so a place marker inside a
                // customer's name is not filled in.
                self->log(4, sentText.arg(QStringLiteral("sent to")) + who);
                return;
            }
            self->log(4, failedText.arg(QStringLiteral(" (%1)").arg(escHtml(why))) + who);
            // Puts back the values from before the mail was due, which cancels what isMailDue
            // recorded.
            self->mailFailed(kind, *shared, prevCount, prevTime);
        });
    if (queued) {
        log(4, sentText.arg(QStringLiteral("queued for")) + who);
    } else {
        log(4, failedText.arg(QString()) + who);
    }
}

// Purges first, so expired events are not counted; that is why it is not const.
int AlertEngine::clientEventCount()
{
    purge(m_clientEvents);
    return int(m_clientEvents.size());
}

int AlertEngine::pushInEventCount()
{
    purge(m_pushInEvents);
    return int(m_pushInEvents.size());
}

// Returns the live list, not a copy: a later failure or purge can change it, so don't keep the
// reference or its pointers.
const std::vector<std::unique_ptr<AlertEvent>> &AlertEngine::pushInEvents()
{
    purge(m_pushInEvents);
    return m_pushInEvents;
}

bool AlertEngine::isClientReportOn() const
{
    return m_active && m_settings.groupClients && m_settings.chk[8];
}

// Returns true only when a mail was queued. Unlike a failed connection, a ban without a known
// owner is not passed on to the admin.
bool AlertEngine::onIpBanEvent(const BanRecord &ban)
{
    if (!m_active)
        return false;
    // The banned connection's user name names an account, never a mailbox:
    // only the customer owning the account is told.
    MountPt mp;
    // A carrier for findRecipient, which for ClientKind reads only the user name.
    mp.setIdentity(MountPtType::Client, 0, 0, 0, ban.ip, 0, QString(), ban.mountPt, QString(), QString(), ban.userName,
                   QString(), QString(), false);
    QString name, address;
    // findRecipient would reject an empty name too; testing it here lets the console give the
    // actual reason.
    if (ban.userName.trimmed().isEmpty()) {
        // No user name was sent: no account, so no owner to tell.
        log(6, QStringLiteral("<font color=blue><b>Note:</b></font> The banned address %1 sent no user name, so no "
                              "account's owner is sent an alert eMail.")
                   .arg(ban.ip.toHtmlEscaped()));
        return false;
    }
    if (!findRecipient(ClientKind, mp, -1, &name, &address)) {
        log(6, QStringLiteral("<font color=blue><b>Note:</b></font><br>The NTRIP Client Account <b>%1</b> is not yet "
                              "assigned to a Customer Account,<br>Unable to send an alert eMail to Customer / Owner until "
                              "this is done. ")
                   .arg(ban.userName.toHtmlEscaped()));
        return false;
    }
    if (!m_mail)
        return false;
    const QString label = casterLabel();
    const QString operatorEmail = m_server ? m_server->settings().operatorEmail() : QString();
    // The C locale keeps day and month names in English whatever the machine's language; the times
    // themselves are converted to local time.
    const QLocale c = QLocale::c();
    const QString subject = QStringLiteral("%1 IP Ban issued for for %2").arg(label, ban.userName);
    // Two templates are joined, each with place numbers starting at %1, so a value added to one
    // does not renumber the other.
    const QString body = fillTemplate(
        QStringLiteral("<br>Dear %1:<br><br>Regarding your NTRIP Client User Account <b>%2</b><br>This is an automatic "
                       "report from the <b>%3</b> NTRIP Caster machine <b>%4</b><br><br><font color=red><b>WARNING:</b>"
                       "</font><br>Issued at %5<br><br>"),
        {escHtml(address), escHtml(ban.userName), escHtml(label),
         escHtml(m_server ? m_server->listeners().publicAddressText(0) : QString()),
         c.toString(now().toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm:ss t"))})
        + fillTemplate(
            QStringLiteral("Mutiple recent connection attempts to <b>%1</b> were not sucessful.<br>Your IP [%2] has been "
                           "temporarily BANNED from further connections<br>&nbsp;&nbsp;&nbsp;Until: %3<br><br>Here is a "
                           "summary report of the reason:<br><br>&nbsp;&nbsp;&nbsp;%4<br><br>---<br>Here is some addtional "
                           "information about connections from your IP which may be of help:<br>%5<br><br>Please correct "
                           "this problem before connecting further.<br>If you need to contact the NTRIP Caster operator [ "
                           "eMail: &lt;%6&gt; ], please copy this email.<br><br>"),
            {escHtml(ban.mountPt), escHtml(ban.ip), c.toString(ban.endsUtc.toLocalTime(), QStringLiteral("ddd MMMM d 'at' hh:mm:ss ap t")),
             maskCredentials(ban.reason), maskCredentials(ban.useReport), escHtml(operatorEmail)});
    // When the account owner is the operator, the copy would be a second mail to the same mailbox.
    // The comparison ignores case; without a server the operator address is empty and cannot
    // match.
    bool copy = m_settings.userBanCCadmin;
    if (address.compare(operatorEmail, Qt::CaseInsensitive) == 0)
        copy = false;
    // No callback is given, so the result tells only whether the mail was queued, and the log says
    // no more than that.
    const bool sent = m_mail->sendMail(address, QString(), subject, body, true, copy);
    const QString note = copy ? QStringLiteral("[CC to Caster admin]") : QString();
    log(4, sent ? QStringLiteral("An eMail with the <font color=red><b>Client IP Ban Report</b></font> for <b>%1</b> was "
                                 "queued for: <font color=green><b>%2  &lt;%3&gt;</b></font> %4")
                      .arg(escHtml(ban.mountPt), QString(), escHtml(address), note)
                : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The Client IP Ban Report "
                                 "could not be sent to: <font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                      .arg(QString(), escHtml(address), note));
    return sent;
}

// Here true also covers "nothing to send": no mail client, or no contact while admin copies are
// off. False means the engine is inactive or the mail was not queued.
bool AlertEngine::onBaseIpBanEvent(const BanRecord &ban)
{
    if (!m_active)
        return false;
    MountPt mp;
    mp.setIdentity(MountPtType::PushIn, 0, 0, 0, ban.ip, 0, QString(), ban.mountPt, QString(), QString(), ban.userName,
                   QString(), QString(), false);
    QString name, address;
    // The index -1 makes findRecipient look the reservation up by the banned mount point's name.
    // The result is not tested here; isValidEmail below decides who gets the mail.
    findRecipient(PushInKind, mp, -1, &name, &address);
    if (!m_mail)
        return true;
    const QString label = casterLabel();
    const QLocale c = QLocale::c();
    const QString subject = QStringLiteral("IP just banned, MountPt: '%1' on NTRIP Caster %2").arg(ban.mountPt, label);
    const QString body = fillTemplate(
        QStringLiteral("<br>Dear <b>%1</b> &nbsp; &lt;%2&gt;<br><br>There is a new Banned IP Event Report associated with "
                       "your Base Station account.<br> used on the VESK NTRIP Caster located at <b>%3</b> (%4). "
                       "<br><br>&nbsp;&nbsp;&nbsp;The IP was: <font color=blue><b>[%5]</b></font>,<br>&nbsp;&nbsp;&nbsp;"
                       "The last MountPt involved was: <b>%6</b>, (this is your reservation)<br>&nbsp;&nbsp;&nbsp;This "
                       "ban will expire at: <font color=blue><b>%7</b></font><br><br>The Last Error Report follows: "
                       "<pre>%8</pre><br><br>The above was the event that triggered the ban, the below is a summary of "
                       "how this IP has been used<br>%9<br><br>While the IP is banned, it will not be serviced.<br><br>"
                       "<font color=blue><b>Note:</b></font> Please correct the problem before reconnecting to the "
                       "Caster.<br><br>Regards, The Support team %10<br>"),
        {escHtml(name), escHtml(address), escHtml(m_server ? m_server->listeners().casterHostPort(0) : QString()), escHtml(label),
         escHtml(ban.ip), escHtml(ban.mountPt), c.toString(ban.endsUtc.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' hh:mm AP t")),
         maskCredentials(ban.reason), maskCredentials(ban.useReport),
         escHtml(m_server ? m_server->settings().operatorName() : QString())});
    // piBanCCadmin has two roles: with a valid contact it adds a copy to the admin, and without
    // one it decides whether the admin is mailed at all.
    if (isValidEmail(address)) {
        const bool copy = m_settings.piBanCCadmin;
        const bool sent = m_mail->sendMail(address, name, subject, body, true, copy);
        const QString who = QStringLiteral("<font color=green><b>%1  &lt;%2&gt;</b></font> %3")
                                .arg(escHtml(name), escHtml(address), copy ? QStringLiteral("[CC to Caster admin]") : QString());
        log(4, sent ? QStringLiteral("An eMail regarding the Push-In banned IP was queued for: ") + who
                    : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The Push-In banned IP email "
                                     "could not be sent to: ")
                          + who);
        return sent;
    }
    if (!m_settings.piBanCCadmin)
        return true;
    // The last argument stays false because the admin is already the recipient.
    const bool sent = m_mail->sendMail(m_mail->defaultCCAddr(), m_mail->defaultCCName(), subject, body, true, false);
    log(4, sent ? QStringLiteral("An eMail regarding the banned IP was queued for: Caster admin")
                : QStringLiteral("<font color=red><b>Error!</b></font> eMail Failed! The banned IP email could not "
                                 "be sent to: Caster admin"));
    return sent;
}
