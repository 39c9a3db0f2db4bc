// The user account store: the list of accounts, its options and queries,
// and the calls the caster and the window make, handed to the part that
// does the work.
#include "accounts/useraccountstore.h"

#include "accounts/accountmailer.h"
#include "accounts/accountsserver.h"
#include "accounts/accountsession.h"
#include "accounts/accountsview.h"
#include "accounts/useraccountaccounting.h"
#include "accounts/useraccountfile.h"
#include "accounts/useraccountimport.h"
#include "accounts/useraccountlogin.h"
#include "accounts/useraccountpages.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/listsetting.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QTimer>

namespace {

QDateTime storeNowUtc()
{
    return Clock::instance()->nowUtc();
}

QDateTime storeNowLocal()
{
    return Clock::instance()->nowUtc().toLocalTime();
}

bool isCredentialPlaceholder(const MountPt *mp)
{
    return mp->userName() == QLatin1String("Empty") && mp->password() == QLatin1String("none");
}

} // namespace

UserAccountStore::UserAccountStore(QObject *parent)
    : QObject(parent)
    , m_file(new UserAccountFile(*this))
    , m_login(new UserAccountLogin(*this))
    , m_accounting(new UserAccountAccounting(*this))
    , m_editing(new UserAccountEditing(*this))
    , m_import(new UserAccountImport(*this))
{
    m_accounts.reserve(500);
}

// Stores the id counter, since nextUserId() only advances it in memory. Retired accounts whose
// timer has not run yet are deleted here as well; that timer is bound to this object and does not
// fire once it is gone.
UserAccountStore::~UserAccountStore()
{
    setLastUserNumber(m_lastUAnum);
    qDeleteAll(m_accounts);
    m_accounts.clear();
    qDeleteAll(m_retired);
    m_retired.clear();
}

// Stands for a time that was never set. It is a valid QDateTime, so isValid() does not tell it
// apart from a real one.
QDateTime UserAccountStore::baseTime()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// The text is markup, so callers escape names beforehand. Without a console the entry is dropped
// silently.
void UserAccountStore::log(int level, const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_owner, m_owner, text, false, level, 0);
}

// Reports in two steps. At once it logs whether the mail was queued, and that is all the return
// value says; the mailer's later answer is logged and handed to answered. Without a mailer nothing
// is queued and answered is not called.
bool UserAccountStore::mailReported(const QString &email, const QString &name, const QString &subject,
                                    const QString &body, int level, const MailReport &report,
                                    std::function<void(bool)> answered)
{
    // The answer may come after this call has returned, when the store may be gone. The guarded
    // pointer is then null, and both the log entry and answered are skipped. The report is
    // captured by value for the same reason.
    QPointer<UserAccountStore> self(this);
    const auto outcome = [self, level, report, answered](bool ok, const QString &why) {
        if (!self)
            return;
        self->log(level, ok ? report.sent : report.refused(why.toHtmlEscaped()));
        if (answered)
            answered(ok);
    };
    AccountMailer *mailer = m_server ? m_server->mailer() : nullptr;
    const bool queued = mailer && mailer->sendMailReported(email, name, subject, body, true, true, outcome);
    log(level, queued ? report.queued : report.notQueued);
    return queued;
}

void UserAccountStore::setLastUserNumber(int number)
{
    m_lastUAnum = number;
    AppSettings::instance()->setMisc(QStringLiteral("lastUAnum"), m_lastUAnum);
}

// Takes over an account that leaves the list and deletes it when control is back in the event
// loop, so code further up the call stack can still finish with its pointer. Handing in the same
// account twice would delete it twice.
void UserAccountStore::retire(UserAccount *account)
{
    if (!account)
        return;
    m_retired.append(account);
    // Only the first entry starts the timer; the rest join its batch. Clearing 300 accounts starts
    // one timer, which deletes all 300 and empties the list, so the next account retired starts a
    // timer again.
    if (m_retired.size() == 1) {
        QTimer::singleShot(0, this, [this]() {
            qDeleteAll(m_retired);
            m_retired.clear();
        });
    }
}

// ------------------------------------------------------------------ start-up

bool UserAccountStore::init(AccountsServer *server, Console *console, const QString &folder,
                            const QString &fileName, const QString &oldFileName)
{
    m_server = server;
    m_console = console;
    m_lastUAnum = AppSettings::instance()->getMisc(QStringLiteral("lastUAnum"), 1000).toInt();
    loadOptions();
    return m_file->init(folder, fileName, oldFileName);
}

// ------------------------------------------------------------------ records

void UserAccountStore::resetAccount(UserAccount *a, bool newId)
{
    if (!a)
        return;
    // Assigning a fresh record below wipes every field, so what is to survive is taken out before:
    // the create revision, and the id unless a new one is asked for.
    const QString keepRev = a->createRev;
    const QString id = newId ? nextUserId() : a->id;
    *a = UserAccount();
    a->id = id;
    a->createRev = keepRev;
    a->createTime = storeNowLocal();
    a->lastEditTime = a->createTime;
    a->lastUse = baseTime();
    a->lastErrTime = baseTime();
    a->endTime = baseTime();
}

// Counts up first and then pads to six digits: 1000 becomes 1001 and gives UA001001. A number
// above 999999 is not cut but makes the id longer. The counter stays in memory until
// setLastUserNumber() stores it.
QString UserAccountStore::nextUserId()
{
    ++m_lastUAnum;
    return QStringLiteral("UA%1").arg(m_lastUAnum, 6, 10, QLatin1Char('0'));
}

// Keeps the remaining seconds together with the UTC second at which they were worked out. 7200
// bought and 3000 used gives 4200; more used than bought gives 0, not a negative rest.
void UserAccountStore::stampUseRemaining(UserAccount *a)
{
    if (!a)
        return;
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&a->byUse, &purchased, &used);
    a->connectedSecRemaining = qMax<qint64>(0, purchased - used);
    a->remainingStampUtc = storeNowUtc().toSecsSinceEpoch();
    a->changed = true;
}

// Retiring before the clear works because retire() only queues the accounts. Their groups in the
// file are not touched here.
void UserAccountStore::clearAllUsers()
{
    for (UserAccount *a : qAsConst(m_accounts))
        retire(a);
    m_accounts.clear();
}

// Takes the account out of the list and has the file part remove its group. An account without an
// id has no group to name, so it leaves the list only. Later accounts move down by one, which
// makes indexes held elsewhere stale.
void UserAccountStore::removeAccountAt(int index)
{
    if (index < 0 || index >= m_accounts.size())
        return;
    UserAccount *a = m_accounts.takeAt(index);
    if (!a->id.isEmpty())
        m_file->removeUserGroup(a->id);
    retire(a);
}

// Unlike removeAccountAt(), this does not ask the file part to remove the account's group.
void UserAccountStore::leaveOutAccountAt(int index)
{
    if (index >= 0 && index < m_accounts.size())
        retire(m_accounts.takeAt(index));
}

void UserAccountStore::removeAccountByName(const QString &name)
{
    const int i = findUserIndex(name);
    if (i >= 0)
        removeAccountAt(i);
}

void UserAccountStore::markChanged(int index)
{
    if (UserAccount *a = getUserAt(index))
        a->changed = true;
}

// Takes ownership of the account. It stays in the list and in use even when the save fails, so
// false for a non-null account does not hand it back, and the caller must not delete it.
bool UserAccountStore::addUserAccount(UserAccount *account)
{
    if (!account)
        return false;
    m_accounts.append(account);
    const bool saved = saveEdit(true);
    saveOptions();
    if (saved)
        log(4, QStringLiteral("The user account <b>%1</b> has been added.").arg(account->name.toHtmlEscaped()));
    else
        log(2, unsavedAccountText(account->name));
    return saved;
}

// The save is tried in any case. A failure still counts as success when no file name is set, since
// there is then no file the edit could be missing from.
bool UserAccountStore::saveEdit(bool full)
{
    return saveUserFile(full) || userFileName().isEmpty();
}

QString UserAccountStore::unsavedAccountText(const QString &name) const
{
    const QString why = lastWriteError();
    return QStringLiteral("<font color=red><b>ERROR:</b></font> The user account <b>%1</b> is in use for now, but it "
                          "is not in the user accounts file: %2 It is lost at the next start unless a later save "
                          "succeeds.")
        .arg(name.toHtmlEscaped(),
             why.isEmpty() ? QStringLiteral("the file could not be written.") : why.toHtmlEscaped());
}

bool UserAccountStore::autoCreateUserAccount(MountPt *client)
{
    if (!client || client->userName().isEmpty() || userNameExists(client->userName()))
        return false;
    // A connection without credentials of its own never makes an account.
    if (client->password().isEmpty() || isCredentialPlaceholder(client))
        return false;
    auto *a = new UserAccount;
    // Has to come first, because it wipes the record and anything set before would be lost. It
    // also draws the new id. The create revision is the one value it carries over, so that is set
    // below.
    resetAccount(a, true);
    a->name = client->userName();
    a->password = client->password();
    a->storedPassword = toBase64Text(a->password);
    a->connectionLimit = 5;
    a->createRev = QStringLiteral(VESK_RELEASE);
    a->createTime = a->lastEditTime = storeNowLocal();
    a->lastMountPt.clear();
    a->lastUse = baseTime();
    a->emailList = defaultEmailFlags();
    m_accounts.append(a);
    // Only the new group is written: the rest of the file is as it was.
    m_file->addUserGroup(a);
    saveOptions();
    log(4, QStringLiteral("The user account <b>%1</b> has been auto-created.").arg(a->name.toHtmlEscaped()));
    return true;
}

// ---------------------------------------------------------------- the file

bool UserAccountStore::loadUserFile()
{
    return m_file->loadUserFile();
}

bool UserAccountStore::saveUserFile(bool full)
{
    return m_file->saveUserFile(full);
}

QString UserAccountStore::userFileName() const
{
    return m_file->fileName();
}

QString UserAccountStore::lastWriteError() const
{
    return m_file->lastWriteError();
}

void UserAccountStore::updateUserDetails()
{
    m_file->updateUserDetails();
}

bool UserAccountStore::saveAtShutdown()
{
    // A connection the closing caster ends is not booked by its own end, so
    // what it used is booked here, before the file is written.
    for (UserAccount *a : qAsConst(m_accounts)) {
        // A copy, because removeConnection() may take entries out of the account's own list while
        // this loop runs. Each entry is tested, since a session may be gone already.
        const QVector<AccountSessionRef> clients = a->activeConnections;
        for (const AccountSessionRef &client : clients) {
            if (client)
                removeConnection(client.data());
        }
    }
    const bool saved = saveUserFile(true);
    saveOptions();
    return saved;
}

// ------------------------------------------------------------------ options

void UserAccountStore::loadOptions(AppSettings *settings)
{
    AppSettings *s = settings ? settings : AppSettings::instance();
    UserAccountOptions d;
    // The switches that decide who gets in are read the one way such values
    // are read: never opening on a text that is no switch.
    const auto admission = [s](const QString &key, bool absent) { return settingsSwitch(key, s->value(key), absent); };
    m_options.anonymousUser = admission(QStringLiteral("Misc/anonymousUser"), d.anonymousUser);
    // Kept as read, so the save writes back the value in force; it counts
    // only while anonymous rovers are let in (isEmailRequiredForAnonymous).
    m_options.anonymousUserNeedsEmail = admission(QStringLiteral("Misc/anonymousUserNeedsEmail"), d.anonymousUserNeedsEmail);
    m_options.specialUser = admission(QStringLiteral("Misc/specialUser"), d.specialUser);
    m_options.specialUserPassword = s->getMisc(QStringLiteral("specialUserPassword"), d.specialUserPassword).toString();
    m_options.emOnUsrChanges = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("emOnUsrChanges"), d.emOnUsrChanges);
    m_options.emInvoiceReminder = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("emInvoiceReminder"), d.emInvoiceReminder);
    m_options.emReminders = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("emReminders"), d.emReminders);
    m_options.em1month = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("em1month"), d.em1month);
    m_options.em1week = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("em1week"), d.em1week);
    m_options.em1day = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("em1day"), d.em1day);
    m_options.emCCadmin = s->getSwitch(QStringLiteral("Misc"), QStringLiteral("emCCadmin"), d.emCCadmin);
    m_options.defaultUseTime = s->getMisc(QStringLiteral("defaultUseTime"), d.defaultUseTime).toString();
    m_options.defaultUseTimeSec = s->getMisc(QStringLiteral("defaultUseTimeSec"), d.defaultUseTimeSec).toLongLong();
    m_options.userRptPre = listSettingText(s->getMisc(QStringLiteral("userRptPre")));
    // An empty text is replaced by the standard one, so clearing it in the settings brings the
    // standard text back, and the next saveOptions() writes that out. The closing text below works
    // the same way.
    if (m_options.userRptPre.isEmpty())
        m_options.userRptPre = QStringLiteral("The below report summarizes various details about your User Account on our NTRIP Caster.<br>");
    m_options.userRptPost = listSettingText(s->getMisc(QStringLiteral("userRptPost")));
    if (m_options.userRptPost.isEmpty())
        m_options.userRptPost = QStringLiteral("<br>For any issues with setup or use, please contact us at the above eMail or by phone.<br>");
}

void UserAccountStore::saveOptions()
{
    AppSettings *s = AppSettings::instance();
    s->setMisc(QStringLiteral("anonymousUser"), m_options.anonymousUser);
    s->setMisc(QStringLiteral("anonymousUserNeedsEmail"), m_options.anonymousUserNeedsEmail);
    s->setMisc(QStringLiteral("specialUser"), m_options.specialUser);
    s->setMisc(QStringLiteral("emOnUsrChanges"), m_options.emOnUsrChanges);
    s->setMisc(QStringLiteral("emInvoiceReminder"), m_options.emInvoiceReminder);
    s->setMisc(QStringLiteral("emReminders"), m_options.emReminders);
    s->setMisc(QStringLiteral("em1month"), m_options.em1month);
    s->setMisc(QStringLiteral("em1week"), m_options.em1week);
    s->setMisc(QStringLiteral("em1day"), m_options.em1day);
    s->setMisc(QStringLiteral("emCCadmin"), m_options.emCCadmin);
    s->setMisc(QStringLiteral("userRptPre"), m_options.userRptPre);
    s->setMisc(QStringLiteral("userRptPost"), m_options.userRptPost);
    s->setMisc(QStringLiteral("defaultUseTime"), m_options.defaultUseTime);
    s->setMisc(QStringLiteral("defaultUseTimeSec"), m_options.defaultUseTimeSec);
    // The built-in password is a setting of its own; it is written once so
    // the operator finds it, and never changed here.
    if (!s->getMisc(QStringLiteral("specialUserPassword")).isValid())
        s->setMisc(QStringLiteral("specialUserPassword"), m_options.specialUserPassword);
}

// Moves one flag from N to Y and tells whether it did. A list with "1D=N" gives true on the first
// call and holds "1D=Y" afterwards, so a second call gives false and does not mark the account
// changed. An index out of range arrives as a null account and gives false.
static bool markSent(UserAccount *a, const QString &from, const QString &to)
{
    if (!a || !a->emailList.contains(from))
        return false;
    a->emailList.replace(from, to);
    a->changed = true;
    return true;
}

bool UserAccountStore::markOneDaySent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1D=N"), QStringLiteral("1D=Y"));
}

bool UserAccountStore::markOneWeekSent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1W=N"), QStringLiteral("1W=Y"));
}

bool UserAccountStore::markOneMonthSent(int index)
{
    return markSent(getUserAt(index), QStringLiteral("1M=N"), QStringLiteral("1M=Y"));
}

// ------------------------------------------------------------------ queries

bool UserAccountStore::isTablePaused() const
{
    return m_view && m_view->isTablePaused();
}

void UserAccountStore::setTablePaused(bool on)
{
    if (m_view)
        m_view->setTablePaused(on);
}

void UserAccountStore::populateTable()
{
    if (m_view)
        m_view->populateTable();
}

void UserAccountStore::setTimeDisabledAt(int index, bool value)
{
    if (UserAccount *a = getUserAt(index))
        a->timeDisabled = value;
}

// Brings the owners in line with a customer's list in two passes: the entries are first resolved
// to accounts, then every account in the store is compared with the result. Entries that match no
// account are passed over.
void UserAccountStore::syncOwnersFromCustomer(const QString &customerId, const QStringList &userEntries)
{
    // With an empty id the second pass would take every unlisted account with an empty owner for
    // this customer's and set it to CA000000.
    if (customerId.isEmpty())
        return;
    QList<UserAccount *> owned;
    for (const QString &entry : userEntries) {
        // "name (UAnnnnnn)": the id holds when the account was renamed since;
        // an entry without an id is matched by its name.
        const int open = entry.lastIndexOf(QLatin1Char('('));
        // The last brackets are used, so earlier ones inside a name do not hide the id: "Rover
        // (east) (UA001001)" yields UA001001.
        const int close = entry.lastIndexOf(QLatin1Char(')'));
        UserAccount *a = nullptr;
        if (open >= 0 && close > open)
            a = findUserById(entry.mid(open + 1, close - open - 1).trimmed());
        if (!a)
            a = getUserAt(findUserIndexByLabel(entry.section(QLatin1Char('('), 0, 0).trimmed()));
        if (a)
            owned << a;
    }
    for (UserAccount *a : qAsConst(m_accounts)) {
        // Three cases, for customer CA000123: a listed account gets CA000123, whoever owned it
        // before; an unlisted one that still has CA000123 is released to CA000000; any other keeps
        // its owner. Only a real difference sets the changed flag.
        const QString owner = owned.contains(a) ? customerId
                            : a->owner == customerId ? QStringLiteral("CA000000") : a->owner;
        if (owner != a->owner) {
            a->owner = owner;
            a->changed = true;
        }
    }
}

// Compares exactly, case included, and returns the first match. The -1 for not found can go
// straight into getUserAt(), which answers null.
int UserAccountStore::findUserIndex(const QString &name) const
{
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i)->name == name)
            return i;
    }
    return -1;
}

// Tells who already holds a name, as plain unescaped text, or gives an empty string when it is
// free. exceptId names the account whose own hold on the name does not count; when it is empty,
// any holder counts.
QString UserAccountStore::nameHolder(const QString &name, const QString &exceptId) const
{
    bool itsOwn = false;
    for (const UserAccount *a : m_accounts) {
        if (a->name != name)
            continue;
        if (exceptId.isEmpty() || a->id != exceptId)
            return QStringLiteral("the account %1 (%2)").arg(a->name, a->id);
        // The walk goes on, because a second account could hold the same name, and that one has to
        // be reported.
        itsOwn = true;
    }
    // Its own name already: a later account of that name was left out.
    const QString group = m_file && !itsOwn ? m_file->leftOutHolder(name) : QString();
    if (!group.isEmpty())
        return QStringLiteral("the account [%1] of the user accounts file, which is left out until it is deleted or mended")
            .arg(group);
    return QString();
}

int UserAccountStore::findUserIndexByLabel(const QString &label) const
{
    QString name = label;
    // A label can carry the non-breaking hyphen U+2011 where the name has a plain one; it is
    // turned back before the exact comparison.
    name.replace(QChar(0x2011), QLatin1Char('-'));
    return findUserIndex(name);
}

int UserAccountStore::findUserIndexById(const QString &id) const
{
    if (id.isEmpty() || id == QLatin1String("UA000000"))
        return -1;
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i)->id == id)
            return i;
    }
    return -1;
}

UserAccount *UserAccountStore::findUserById(const QString &id) const
{
    return getUserAt(findUserIndexById(id));
}

int UserAccountStore::indexOfAccount(const UserAccount *account) const
{
    if (!account)
        return -1;
    for (int i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts.at(i) == account)
            return i;
    }
    return -1;
}

// The bounds check that the index-based functions here lean on: a -1 from a search becomes null,
// and they answer with an empty value or false.
UserAccount *UserAccountStore::getUserAt(int index) const
{
    return index >= 0 && index < m_accounts.size() ? m_accounts.at(index) : nullptr;
}

QString UserAccountStore::getUserNameAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->name : QString();
}

QString UserAccountStore::getUserIdAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->id : QString();
}

QString UserAccountStore::getOwnerAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->owner : QString();
}

QString UserAccountStore::getOwnerOfUser(const QString &name) const
{
    return getOwnerAt(findUserIndex(name));
}

// The result runs parallel to names: a name without an account adds an empty string, so the
// positions still match.
QStringList UserAccountStore::ownersOfUsers(const QStringList &names) const
{
    QStringList owners;
    for (const QString &n : names)
        owners.append(getOwnerOfUser(n));
    return owners;
}

QStringList UserAccountStore::getUserNames() const
{
    QStringList names;
    for (const UserAccount *a : m_accounts)
        names.append(a->name);
    return names;
}

// True means that no name matched, not that one did. Matches are added to out without clearing it
// first, and out may be null when only the answer counts.
bool UserAccountStore::namesEqualIgnoringCase(const QString &text, QStringList *out) const
{
    bool none = true;
    for (const UserAccount *a : m_accounts) {
        if (a->name.compare(text, Qt::CaseInsensitive) == 0) {
            if (out)
                out->append(a->name);
            none = false;
        }
    }
    return none;
}

// Returns true when nothing matched, as above. An empty text is contained in every name, so it
// lists all accounts.
bool UserAccountStore::namesContaining(const QString &text, QStringList *out) const
{
    bool none = true;
    for (const UserAccount *a : m_accounts) {
        if (a->name.contains(text, Qt::CaseInsensitive)) {
            if (out)
                out->append(a->name);
            none = false;
        }
    }
    return none;
}

QDateTime UserAccountStore::endTimeAt(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a ? a->endTime : QDateTime();
}

bool UserAccountStore::hasEndTimeRestriction(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && a->byTime.mode > 0;
}

bool UserAccountStore::hasUseTimeRestriction(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && a->byUse.mode == 1;
}

// True when "1D=N" is not in the list: after markOneDaySent() has made it "1D=Y", but also when
// the flag is missing altogether. The week and month versions work alike.
bool UserAccountStore::remindsOneDay(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1D=N"));
}

bool UserAccountStore::remindsOneWeek(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1W=N"));
}

bool UserAccountStore::remindsOneMonth(int index) const
{
    const UserAccount *a = getUserAt(index);
    return a && !a->emailList.contains(QLatin1String("1M=N"));
}

// For an existing account this is false only while all three flags stand at N. With "1D=N", "1W=N"
// and "1M=Y" the first test does not return, and the last line gives true.
bool UserAccountStore::remindsAny(int index) const
{
    const UserAccount *a = getUserAt(index);
    if (!a)
        return false;
    if (!a->emailList.contains(QLatin1String("1D=N")))
        return true;
    return !(a->emailList.contains(QLatin1String("1W=N")) && a->emailList.contains(QLatin1String("1M=N")));
}

void UserAccountStore::releaseOwner(const QString &customerId)
{
    for (UserAccount *a : qAsConst(m_accounts)) {
        if (a->owner == customerId) {
            a->owner = QStringLiteral("CA000000");
            a->changed = true;
        }
    }
}

// Lists the connections one by one up to maxShown; beyond that only their number is given, so with
// maxShown 5, six connections read "6 Bases".
QString UserAccountStore::activeMountPointsText(UserAccount *account, const QString &separator, int maxShown) const
{
    if (!account)
        return QString();
    const int count = account->activeCount();
    if (count == 0)
        return QString();
    if (count > maxShown)
        return QStringLiteral("%L1 Bases").arg(count);
    QStringList items;
    for (int i = 0; i < account->activeConnections.size(); ++i) {
        const AccountSession *c = account->activeConnections.at(i);
        // Sessions that are gone or about to be disconnected are passed over, but i keeps
        // counting. The number after "i=" is therefore the place in activeConnections, not in the
        // sorted text.
        if (!c || c->isDisconnectRequested())
            continue;
        items.append(QStringLiteral("<nobr>%1&nbsp;[i=%2&nbsp;#%3&nbsp;frm:&nbsp;%4]</nobr>")
                         .arg(c->mountPt().displayName().toHtmlEscaped())
                         .arg(i)
                         .arg(c->mountPt().slotLabel(), c->mountPt().ipPortText(false).toHtmlEscaped()));
    }
    items.sort(Qt::CaseSensitive);
    return items.join(separator);
}

// Purchased and used are parsed anew from the restriction, while the time left is the stored
// connectedSecRemaining. After a change to the restriction the account needs stampUseRemaining()
// for the three to agree.
QString UserAccountStore::useTimeCellText(const UserAccount *account) const
{
    if (!account || account->byUse.mode != 1)
        return QString();
    qint64 purchased = 0, used = 0;
    AccountDetails::parseUseTimes(&account->byUse, &purchased, &used);
    const QString none = QStringLiteral("<font color=red><b>NONE</b></font>");
    return QStringLiteral("<nobr>Allowed connection times:</nobr><br><nobr>&nbsp;&nbsp;Purchased: <b>%1</b></nobr> %2<br>"
                          "<nobr>&nbsp;&nbsp;Time Used: <b>%3</b></nobr> %4<br><nobr>&nbsp;&nbsp;Time Left: <b>%5</b> %6</nobr>")
        .arg(durationText(purchased * 1000, false, true), purchased <= 0 ? none : QString(),
             durationText(used * 1000, false, true), used <= 0 ? QStringLiteral("<b>NONE</b>") : QString(),
             durationText(account->connectedSecRemaining * 1000, false, true),
             account->connectedSecRemaining <= 0 ? none : QString());
}

int UserAccountStore::connectedUserCount() const
{
    return m_accounting->connectedAccountCount();
}

// ----------------------------------------------------- handed to the parts

bool UserAccountStore::checkUserLogin(MountPt *client, const QString &agent, QString *analysis, int *index)
{
    return m_login->checkUserLogin(client, agent, analysis, index);
}

bool UserAccountStore::isWrongPassword(const QString &name, const QString &password) const
{
    return m_login->isWrongPassword(name, password);
}

bool UserAccountStore::checkNearBaseAllowed(MountPt *client, QString *message)
{
    return m_login->checkNearBaseAllowed(client, message);
}

bool UserAccountStore::checkGeoFence(const UserAccount *account, const LLH &position, QString *reason) const
{
    return m_login->checkGeoFence(account, position, reason);
}

int UserAccountStore::addConnection(AccountSession *client)
{
    return m_accounting->addConnection(client);
}

int UserAccountStore::removeConnection(AccountSession *client)
{
    // The flag is raised only when the removal gave 0 or more and the session reports its account
    // as released. saveEndedBookings() picks it up later, so connections that end close together
    // can share one write.
    const int left = m_accounting->removeConnection(client);
    if (left >= 0 && client && client->isAccountReleased())
        m_bookingsPending = true;
    return left;
}

void UserAccountStore::saveEndedBookings(qint64 nowMs)
{
    // While busy, or within the gap tested below, the function returns with the flag still raised,
    // so a later call does the work.
    if (!m_bookingsPending || m_busy)
        return;
    // A negative m_lastBookingsSaveMs lets the save through at once. After one at nowMs 50000, the
    // next has to wait until 50000 plus kBookingsSaveGapMs.
    if (m_lastBookingsSaveMs >= 0 && nowMs - m_lastBookingsSaveMs < kBookingsSaveGapMs)
        return;
    // Cleared before the update, so a booking that arrives during it raises the flag again instead
    // of being wiped.
    m_bookingsPending = false;
    m_lastBookingsSaveMs = nowMs;
    updateUserDetails();
}

bool UserAccountStore::checkUseTime(UserAccount *account, AccountSession *client, bool final)
{
    return m_accounting->checkUseTime(account, client, final);
}

int UserAccountStore::totalActiveConnections() const
{
    return m_accounting->totalActiveConnections();
}

int UserAccountStore::activeCountAt(int index) const
{
    return m_accounting->activeCountAt(index);
}

qint64 UserAccountStore::activeConnectedSeconds64(UserAccount *account) const
{
    return m_accounting->activeConnectedSeconds64(account);
}

QString UserAccountStore::userSummaryHtml(UserAccount *account, const QString *preText, bool connectionDetails,
                                          bool ownerSection, bool ownerFull, bool history, bool compact,
                                          const QString *postText) const
{
    return UserAccountPages::userSummaryHtml(*this, account, preText, connectionDetails, ownerSection, ownerFull,
                                             history, compact, postText);
}

QString UserAccountStore::getUserSummaryHtml(int index, const QString *preText, bool connectionDetails,
                                             bool ownerSection, bool ownerFull, bool history, bool compact,
                                             const QString *postText) const
{
    // An index out of range turns into a null account, for which the page function returns an
    // empty string without even the pre and post texts.
    return userSummaryHtml(getUserAt(index), preText, connectionDetails, ownerSection, ownerFull, history, compact,
                           postText);
}
