/*
 * Holds the customer records in memory and in one ini file, and answers the look-ups, reports and
 * changes made on them. Opening the file checks each customer group: a usable one becomes a
 * heap-allocated record owned by the list, a damaged one is left out with its values kept for
 * later writes. Changes flag a record as modified and go through saveCustomers, which first merges
 * edits made to the file from outside, then writes the flagged records or the whole set. Trouble
 * with the file sets a hold, a reopen or a full rewrite that the next save acts on.
 */
#include "accounts/customerstore.h"
#include "foundation/recordreader.h"

#include "foundation/admissionvalues.h"
#include "foundation/lastwholecopy.h"
#include "foundation/storedfiles.h"
#include "foundation/storeopening.h"

#include "accounts/accountmailer.h"
#include "accounts/customerhost.h"
#include "accounts/customerscramble.h"
#include "accounts/staffaccount.h"
#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/filewriting.h"
#include "foundation/recipientaddress.h"
#include "foundation/settingssync.h"
#include "foundation/listsetting.h"
#include "foundation/validators.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include "foundation/texthelpers.h"

const QString CustomerStore::kFileName = QStringLiteral("NtripCustomerAccounts.ini");

namespace {
const QFile::Permissions kCustomerFileMode = QFile::ReadOwner | QFile::WriteOwner;
// The id that means no customer. The default record carries it, admin staff are owned by it, and a
// record loaded under it is given a number of its own.
const QString kNone = QStringLiteral("CA000000");

QDateTime now()
{
    return Clock::instance()->nowUtc();
}

QString createRevText()
{
    return QStringLiteral("veskNTRIP Caster %1").arg(QStringLiteral(VESK_RELEASE));
}

// A group that holds a customer: "CA..." or a number of 2 and more (older
// files named their groups by number).
bool isCustomerGroup(const QString &group, bool *outdated)
{
    if (group.startsWith(QLatin1String("CA"))) {
        if (outdated)
            *outdated = false;
        return true;
    }
    // A group "17" counts and is reported as outdated, which makes the loader rewrite the file.
    // "0", "1" and "Misc" are no customers and are passed over.
    bool ok = false;
    const qlonglong n = group.toLongLong(&ok);
    if (outdated)
        *outdated = ok && n > 1;
    return ok && n > 1;
}

// "CA000123" gives 123. Text that is not a number, or one too large for int, gives 0, so it cannot
// raise the highest number that loadCustomers looks for.
int idNumber(const QString &id)
{
    QString t = id;
    t.remove(QStringLiteral("CA"));
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Drops each '#', so the form shown in the choice lists, "#CA000012", matches the stored
// "CA000012". The shorter zero ids become the six-digit one, which lets callers compare with a
// single constant. Blanks are not trimmed here.
QString normaliseId(QString id)
{
    id.remove(QLatin1Char('#'));
    if (id == QLatin1String("CA0000") || id == QLatin1String("CA00000"))
        return kNone;
    return id;
}

// Gives for example "ON,25,YWJj". The reader splits this at the commas and expects exactly three
// parts, so the third must not contain a comma; Base64 text and an empty one meet that.
QString apiText(bool on, int max, const QString &third)
{
    return QStringLiteral("%1,%2,%3").arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")).arg(max).arg(third);
}

// The id of a user entry "name (UAnnnnnn)"; empty when it has none.
QString entryUserId(const QString &entry)
{
    // The last pair of brackets counts, so a name may have brackets of its own: "Lab (north)
    // (UA000012)" gives "UA000012".
    const int open = entry.lastIndexOf(QLatin1Char('('));
    const int close = entry.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return QString();
    return entry.mid(open + 1, close - open - 1).trimmed();
}

// When both entries have an id, only the ids count, so a user still matches after a change of
// name. Otherwise the trimmed texts must be equal: "ann" does not match "ann (UA000012)".
bool sameUserEntry(const QString &a, const QString &b)
{
    const QString ida = entryUserId(a);
    const QString idb = entryUserId(b);
    if (!ida.isEmpty() && !idb.isEmpty())
        return ida == idb;
    return a.trimmed() == b.trimmed();
}

// A value as text. A hand-written value with commas and no quotes reads as
// a list: it is joined back.
QString textValue(const QVariant &v)
{
    return listSettingText(v);
}

// Decoding has to stop at the first error, because the lenient default skips characters outside
// the alphabet and would turn a damaged password into a different one. An empty text passes, as it
// stands for no password.
bool validBase64(const QString &text)
{
    return QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).decodingStatus
        == QByteArray::Base64DecodingStatus::Ok;
}

// Why a customer group cannot be loaded as it stands (the settings object
// inside the group); empty when it can. Loaded, such a record would mean
// something else: no id (and gone at the next full save), a Web API
// password or a staff login read as something other than what was stored.
QString customerDamage(QSettings *s, const QString &group, const QVector<AdmissionDoubt> &doubts)
{
    // The first check that fails gives the reason, and the later ones are not run. A damage mark
    // found in the group comes before everything else, so a marked group stays out until the mark
    // is removed.
    if (const QString mark = RecordReader::damageMark(s); !mark.isEmpty())
        return mark;
    if (const QString unread = unreadKeysDamage(s); !unread.isEmpty())
        return unread;
    // A credential the file does not give with certainty: loaded, it could
    // let in what the operator never set.
    for (const AdmissionDoubt &d : doubts) {
        // The slash belongs to the comparison: without it a doubt about "CA0000123/..." would also
        // hit the group "CA000012". What follows the slash is the key named in the message.
        if (d.key.startsWith(group + QLatin1Char('/')))
            return QStringLiteral("its %1 %2").arg(d.key.mid(group.size() + 1), d.why);
    }
    const QString id = s->value(QStringLiteral("orgKey")).toString();
    if (id.isEmpty() || id == QLatin1String("none"))
        return QStringLiteral("its orgKey is missing");
    // A missing key is no damage, since readCustomer has a default for it. One that is present
    // must be complete, because the reader passes over a value without three parts and the
    // customer would get other rights than the file states.
    for (const char *key : {"allowReportAPI", "allowUserEditAPI", "allowGeneralCmdsAPI"}) {
        if (!s->contains(QLatin1String(key)))
            continue;
        const QStringList parts = textValue(s->value(QLatin1String(key))).split(QLatin1Char(','));
        if (parts.size() != 3)
            return QStringLiteral("its %1 does not hold three parts").arg(QLatin1String(key));
        if (!switchValue(parts.at(0)))
            return QStringLiteral("the switch in its %1 is \"%2\", which is none of true, false, yes, no, on, off, 1, 0")
                .arg(QLatin1String(key), parts.at(0));
        bool number = false;
        parts.at(1).toInt(&number);
        if (!number)
            return QStringLiteral("the number of users in its %1 is not a number").arg(QLatin1String(key));
        // allowGeneralCmdsAPI is written with an empty third part and readCustomer never uses that
        // part, so only the other two are checked for a password.
        if (qstrcmp(key, "allowGeneralCmdsAPI") != 0 && !validBase64(parts.at(2)))
            return QStringLiteral("the password in its %1 is not valid Base64").arg(QLatin1String(key));
    }
    // toInt also fails for a number outside the int range, so such a value is refused here, ahead
    // of the narrowing to int in readCustomer.
    if (s->contains(QStringLiteral("maxBasesAllowed"))) {
        bool number = false;
        s->value(QStringLiteral("maxBasesAllowed")).toString().toInt(&number);
        if (!number)
            return QStringLiteral("its maxBasesAllowed is not a number");
    }
    const QString staff = textValue(s->value(QStringLiteral("staffList")));
    if (!staff.isEmpty()) {
        const QStringList parts = staff.split(QLatin1Char(','));
        // Each staff entry is a Base64 text of its own, joined to the others by commas. One
        // unreadable entry keeps the whole customer out; the message counts entries from 1.
        for (int i = 0; i < parts.size(); ++i) {
            StaffAccount a;
            if (!validBase64(parts.at(i))
                || !staffEntryFromText(QString::fromUtf8(QByteArray::fromBase64(parts.at(i).toLatin1())), &a))
                return QStringLiteral("staff entry #%1 of its staffList cannot be read").arg(i + 1);
        }
    }
    return QString();
}

// Only nickname, names, address and contacts count. A record that has nothing but users, bases,
// staff or billing values is blank too, and acceptEdit ignores it. The nickname is trimmed first
// but the fields are not, so a single space in a field is content.
bool isBlankRecord(const Customer &c)
{
    if (!c.nickname.trimmed().isEmpty())
        return false;
    for (const FieldMap *m : {&c.names, &c.address, &c.contacts}) {
        for (auto it = m->cbegin(); it != m->cend(); ++it) {
            if (!it.value().isEmpty())
                return false;
        }
    }
    return true;
}
} // namespace

// The default record is a member, not an entry of the list, so comparing a pointer with its
// address tells whether a look-up found a real customer.
CustomerStore::CustomerStore(QObject *parent) : QObject(parent), m_default(kNone) {}

// The list owns its records, so pointers handed out by the look-ups must not be used after the
// store is gone.
CustomerStore::~CustomerStore()
{
    qDeleteAll(m_customers);
}

void CustomerStore::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(QStringLiteral("CUST"), QStringLiteral("CUST"), text, false, level, 0);
}

Console *CustomerStore::console() const
{
    return m_console;
}

void CustomerStore::openHelpPage(const QString &path) const
{
    if (m_host)
        m_host->openHelpPage(path);
}

QByteArray CustomerStore::windowGeometry(const QString &key) const
{
    return m_host ? m_host->windowGeometry(key) : QByteArray();
}

void CustomerStore::setWindowGeometry(const QString &key, const QByteArray &geometry) const
{
    if (m_host)
        m_host->setWindowGeometry(key, geometry);
}

QString CustomerStore::fileName() const
{
    return m_settings ? m_settings->fileName() : QString();
}

// The host gets the new number at once, ahead of any write of the customer file. openCustomerFile
// takes such a number as its starting point, so an id that was handed out is not used again when
// the save fails.
void CustomerStore::setCounter(int value)
{
    m_counter = value;
    if (m_host)
        m_host->storeLastCustomerNumber(value);
}

// Counts first and formats afterwards: a counter at 41 gives "CA000042". Above 999999 the id just
// grows longer. The list is not searched for the new id, so the counter must be at or above the
// highest number in use; loadCustomers sees to that.
QString CustomerStore::nextCustomerId()
{
    setCounter(m_counter + 1);
    return QStringLiteral("CA%1").arg(m_counter, 6, 10, QLatin1Char('0'));
}

// For messages that have to reach the operator even without a console, so they go to stderr as
// well. Callers pass plain text: it is escaped here, for the console only.
void CustomerStore::tell(const QString &text)
{
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
    tellOnStderr(text);
}

bool CustomerStore::mayWrite(const QString &what)
{
    // Read before the call below, which may change the hold. The old tag decides afterwards
    // whether the copied file was one that did not parse.
    const QString tag = m_held.tag();
    const auto log = [this](const QString &text, bool isError) {
        this->log((isError ? QStringLiteral("<font color=red><b>ERROR:</b></font> ") : QString()) + escHtml(text), 2);
    };
    // Held refuses the write. Free means nothing stood in its way. Copied means the file on hold
    // now has a copy, so it may be replaced, but the settings and the records no longer match it
    // piece by piece; that is why the next save has to write everything.
    switch (m_held.mayWrite(m_settings->fileName(), what, &m_lastWriteError, log)) {
    case HeldFile::Write::Held:
        return false;
    case HeldFile::Write::Free:
        return true;
    case HeldFile::Write::Copied:
        break;
    }
    // A file that did not parse is replaced by the records on the next save.
    m_damagedCopy = tag == QLatin1String("bad");
    // Groups left out go back in with their mark.
    m_needFullRewrite = true;
    return true;
}

// Used at the start, on a reload and after a damaged file was removed. StoreOpening examines the
// file before QSettings does, and the text, the doubts and the cut key it found are kept for the
// load that follows. False means that QSettings reported an error; the settings object exists even
// then and gives what could be read.
bool CustomerStore::openSettings(const QString &path)
{
    m_held.reset();
    StoreOpening::Store store;
    store.what = QStringLiteral("customer accounts file");
    store.kind = AdmissionFile::Customers;
    store.tellLater = [this](const QString &text) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(text), 2);
    };
    const StoreOpening found = StoreOpening::open(path, store);
    for (const QString &note : found.notes)
        tell(note);
    if (found.held)
        m_held.hold(QStringLiteral("cut"));
    // A file whose last line has no end: its last line is used as read,
    // unless it holds a credential.
    m_cutKey = found.text.cutKey();
    m_doubts = found.doubts;
    m_text = found.text;
    m_settings.reset(new QSettings(path, QSettings::IniFormat));
    // The codec must be set before the first value is read, or non-ASCII text would be decoded by
    // the default rules of the ini format.
    m_settings->setIniCodec("UTF-8");
    // A sync that cannot replace the file as a whole then fails instead of writing into it. The
    // message in syncFile, that the file on disk was left as it was, depends on this.
    m_settings->setAtomicSyncRequired(true);
    LastWholeCopy::watchWrites(m_settings.get());
    // Parse every group now, so that damage is noticed before any write.
    m_settings->allKeys();
    if (m_settings->status() == QSettings::NoError)
        return true;
    const bool formatError = m_settings->status() == QSettings::FormatError;
    const QString copy = QFile::exists(path) ? keepDatedCopy(path, QStringLiteral("bad")) : QString();
    // Only a file with a format error may later be removed and written anew, and only when a copy
    // exists. Without a copy the hold set next blocks writing until mayWrite reports that one was
    // made, and mayWrite then sets this flag from the tag "bad". An access error leads to neither,
    // as it says nothing about the content.
    m_damagedCopy = !copy.isEmpty() && formatError;
    if (copy.isEmpty() && formatError)
        m_held.hold(QStringLiteral("bad"));
    tell(QStringLiteral("The customer accounts file %1 could not be read completely (%2); what could be read is "
                        "loaded. %3")
             .arg(path, formatError ? QStringLiteral("format error") : QStringLiteral("access error"),
                  !copy.isEmpty() ? QStringLiteral("A copy was kept as %1.").arg(copy)
                                  : formatError ? HeldFile::noCopyText() : QStringLiteral("No copy of it could be made.")));
    return false;
}

// Host, console and counter are set before the file is touched, because opening reports through
// the console and loading may raise the counter and pass it to the host. The order of opening,
// loading and keeping the whole copy matters too: the copy is what later changes of the file are
// measured against.
bool CustomerStore::openCustomerFile(CustomerHost *host, Console *console, bool verbose, const QString &folder,
                                     int lastNumber, const QString &adminStaffText)
{
    m_host = host;
    m_console = console;
    m_verbose = verbose;
    m_ownerChoices.clear();
    m_counter = lastNumber;
    const QString path = QDir(folder).filePath(kFileName);
    const bool existed = QFile::exists(path);
    m_loadFailed = !openSettings(path);
    // A missing file is put on disk before loadCustomers runs, since its isWritable test is false
    // for a file that does not exist and the load would count as failed.
    if (!existed) {
        writeMisc();
        syncFile(QStringLiteral("creating the file"));
    }
    const bool loaded = loadCustomers();
    // The file as read is what the caster holds from now on.
    LastWholeCopy::keepWhole(path);
    // Set only after the load. A repair inside loadCustomers may save, and the save calls
    // reloadIfChanged, which has to keep out while the first load is still running.
    m_opened = true;
    refreshCasterAddress();

    // Decided by the text, not by the entries read from it. With an empty text there is no admin
    // staff list, and noteStaffLogin and adminStaffChanged then answer false for it.
    m_hasAdminStaff = !adminStaffText.isEmpty();
    m_adminStaff = staffListFromText(adminStaffText);
    if (!m_adminStaff.isEmpty())
        log(QStringLiteral("Loaded <b>%L1</b> Admin Staff entries.").arg(m_adminStaff.size()), 6);
    // True needs a file that opened without error and can be written. Customers that were left out
    // do not make it false; they are reported one by one while loading.
    return loaded && !m_loadFailed;
}

// The C locale keeps day and month names in English on every system. "Misc" is no customer group,
// so a full rewrite, which removes only those, leaves these keys in place.
void CustomerStore::writeMisc()
{
    m_settings->beginGroup(QStringLiteral("Misc"));
    m_settings->setValue(QStringLiteral("created"),
                         QLocale::c().toString(now(), QStringLiteral("ddd MMMM d yyyy hh:mm:ss ap")));
    m_settings->setValue(QStringLiteral("createRev"), createRevText());
    m_settings->setValue(QStringLiteral("metaA"), QStringLiteral("A quiet fox hid seven jars by the warm kiln."));
    m_settings->setValue(QStringLiteral("metaB"), QStringLiteral("Pale reeds bend low when the tide runs out to sea"));
    m_settings->setValue(QStringLiteral("metaC"), QStringLiteral("Ivo Brent-Lund, Grey Wren Cove, 1907, tin of dry plums"));
    m_settings->endGroup();
}

// Adds the values of one sub-group to the map, so the caller passes a fresh one. The value "---"
// is skipped here and in writeGroupMap, which makes such a field the same as an absent one.
void CustomerStore::readGroupMap(const QString &group, FieldMap *map, bool scrambled)
{
    m_settings->beginGroup(group);
    // All keys, not only the direct ones: a label such as "State/Province:"
    // is stored as a sub-group path.
    for (const QString &key : m_settings->allKeys()) {
        const QVariant v = m_settings->value(key);
        QString value = scrambled ? unscrambleText(v.toString().toLatin1()) : v.toString();
        if (value == QLatin1String("---"))
            continue;
        map->insert(key, value);
    }
    m_settings->endGroup();
}

// Empty values are written plain even in a scrambled group, so an empty field stays recognisable
// in the file and reads back as empty. A scrambled text is Base64, so the Latin-1 conversion loses
// nothing; it differs on each write even if the value did not change.
void CustomerStore::writeGroupMap(const QString &group, const FieldMap &map, bool scrambled)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == QLatin1String("---"))
            continue;
        const QString key = group + QLatin1Char('/') + it.key();
        if (scrambled && !it.value().isEmpty())
            m_settings->setValue(key, QString::fromLatin1(scrambleValue(it.value().toUtf8())));
        else
            m_settings->setValue(key, it.value());
    }
}

// Replaces the list by what the settings object holds. A customer group is checked on its raw
// values by customerDamage, then by the doubts met in readCustomer, and ends in the list or in
// m_leftOut. After that come the staff conflicts, the marks, the counter, the duplicates and, if a
// repair changed something, a full save. True means that the list was replaced, not that each
// group could be used.
bool CustomerStore::loadCustomers()
{
    if (!m_settings) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to find the customer entries in file: %1")
                .arg(escHtml(fileName())),
            2);
        return false;
    }
    // Loading goes on, because the records are of use even if they cannot be saved. The flag set
    // below keeps the repairs at the end from starting a rewrite.
    if (!QFileInfo(m_settings->fileName()).isWritable()) {
        // Read what is there; saves will report their own failures.
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to <b>WRITE</b> to customer entries in file: %1")
                .arg(escHtml(m_settings->fileName())),
            2);
        m_loadFailed = true;
    }
    qDeleteAll(m_customers);
    m_customers.clear();
    m_ownerChoices.clear();
    m_leftOut.clear();
    m_asWritten.clear();
    // Keys no read reaches (a hand-written "[CA003002/]" then "nickname=..."
    // is the key "CA003002//nickname") are read under the names a read
    // reaches once the file is kept in a copy; a file still waiting for a
    // copy is neither changed nor marked, and the groups of such keys are
    // left out.
    const QString strayNote = strayKeysAtOpening(m_settings.get(), &m_held, WithoutCopy::LeaveAsIs);
    if (!strayNote.isEmpty())
        tell(strayNote);
    bool outdated = false;
    bool markLeftOut = false;
    QString damagedCopy;
    for (const QString &group : m_settings->childGroups()) {
        bool numbered = false;
        if (!isCustomerGroup(group, &numbered))
            continue;
        // One group named by number is enough to have the whole file rewritten, which removes the
        // old names and writes each record under its id.
        outdated = outdated || numbered;
        m_settings->beginGroup(group);
        const QString damage = customerDamage(m_settings.get(), group, m_doubts);
        m_settings->endGroup();
        if (!damage.isEmpty()) {
            // The call stands on the left of || on purpose: the other way round it would be
            // skipped once markLeftOut is true, and the later damaged groups would neither be kept
            // nor reported.
            markLeftOut = leaveOutCustomer(group, damage, &damagedCopy, {}) || markLeftOut;
            continue;
        }
        QString doubt;
        QVariantMap repeated;
        Customer *c = readCustomer(group, &doubt, &repeated);
        if (doubt.isEmpty()) {
            // A copy of the record as the file has it, by which reloadIfChanged later tells the
            // caster's changes from those made outside. It is taken before the repairs below, so
            // these count as changes of the caster.
            m_asWritten.insert(c->id, *c);
            m_customers.append(c);
        } else {
            delete c;
            markLeftOut = leaveOutCustomer(group, doubt, &damagedCopy, repeated) || markLeftOut;
        }
    }
    log(QStringLiteral("Loaded <b>%L1</b> Customer Account entries.").arg(m_customers.size()), 6);
    bool rewrite = disableConflictingStaff();

    // A last line without its end gets it, and what was read under other
    // names or marked reaches the file.
    if (!m_loadFailed && !m_held.isHeld()) {
        writeCutLineBack(m_settings.get(), m_cutKey);
        if (markLeftOut || !strayNote.isEmpty() || !m_cutKey.isEmpty())
            syncFile(QStringLiteral("marking the customer groups that cannot be used"));
    }

    // With a stored counter of 40 and a group "CA000052" in the file, the counter becomes 52 and
    // the next customer gets "CA000053". This has to come before repairDuplicates, which hands out
    // new ids.
    int highest = 0;
    for (const Customer *c : qAsConst(m_customers))
        highest = std::max(highest, idNumber(c->id));
    // A new customer never takes the id of one left out.
    for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it)
        highest = std::max(highest, idNumber(it.key()));
    if (highest > m_counter) {
        setCounter(highest);
        log(QStringLiteral("Customer Indexes were updated to be aligned with loaded file (%1).").arg(m_counter), 6);
    }

    if (rewrite)
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Conflicting eMails were found in Customer Account "
                           "entries, the offending entries are disabled."),
            2);
    repairDuplicates(&rewrite);
    if (outdated) {
        rewrite = true;
        log(QStringLiteral("An outdated format in the Customer Account entries has been updated and saved."), 4);
    }
    // A file that could not be read completely is never rewritten from the
    // part that was read: its changed records are written as they change.
    if (rewrite && !m_loadFailed && !m_held.isHeld())
        saveCustomers(true);
    emit customersChanged();
    return true;
}

// Sets a group aside. Its values go to m_leftOut, from where a full rewrite puts them back, and
// the settings get the key "damaged" if the file may be changed. True means that something was set
// here and still needs a sync by the caller. The names of the keys in repeated are relative to the
// group.
bool CustomerStore::leaveOutCustomer(const QString &group, const QString &damage, QString *damagedCopy,
                                     const QVariantMap &repeated)
{
    m_settings->beginGroup(group);
    QVariantMap keys = groupValuesAsRead(m_settings.get());
    m_settings->endGroup();
    // A key it sets more than once goes back with every value.
    QVariantMap held = repeated;
    keepHeldValues(&held, group + QLatin1Char('/'), m_doubts);
    // For a key in both maps the value from held replaces the one read before, so the doubtful or
    // repeated form is what gets written back, not a single value picked from it.
    keys.insert(held);
    // The mark is written only over a file kept as it was.
    const bool marked = keys.contains(QStringLiteral("damaged"));
    // One copy serves all groups of a load: the caller passes the same damagedCopy each time, and
    // once it is filled no further copy is made. If copying fails, the whole file goes on hold and
    // nothing is marked in it, while m_leftOut still receives the group.
    if (!marked && damagedCopy->isEmpty() && !m_held.isHeld()) {
        *damagedCopy = keepDatedCopyOnce(m_settings->fileName(), QStringLiteral("damaged"));
        if (damagedCopy->isEmpty())
            m_held.hold(QStringLiteral("damaged"));
    }
    keys.insert(QStringLiteral("damaged"), damage);
    m_leftOut.insert(group, keys);
    // The hold is asked again here because the failed copy above may just have set it.
    const bool mark = !marked && !m_held.isHeld();
    if (mark) {
        for (auto kv = held.cbegin(); kv != held.cend(); ++kv)
            m_settings->setValue(group + QLatin1Char('/') + kv.key(), kv.value());
        m_settings->setValue(group + QStringLiteral("/damaged"), damage);
    }
    tell(QStringLiteral("The customer group [%1] (%2) of the customer accounts file %3 cannot be used: %4. It is left out "
                        "(its realm, users and staff logins are not loaded) and kept in the file as it was, marked with "
                        "the key \"damaged\"; mend the group and remove that key while the caster is stopped.%5")
             .arg(group, keys.value(QStringLiteral("nickname"), QStringLiteral("no nickname")).toString(),
                  m_settings->fileName(), damage,
                  !damagedCopy->isEmpty() ? QStringLiteral(" The file as it was is kept as %1.").arg(*damagedCopy)
                  : m_held.tag() == QLatin1String("damaged") ? QLatin1Char(' ') + HeldFile::noCopyText()
                                                              : QString()));
    return mark;
}

// Builds a record from one group. The caller owns the result, and has to delete it when doubt
// comes back with text. The record is filled in either case, so doubt must be looked at before it
// is used.
Customer *CustomerStore::readCustomer(const QString &group, QString *doubt, QVariantMap *repeated)
{
    m_settings->beginGroup(group);
    // The record's own values through one typed reader: one that does not
    // read with certainty, whatever its key, leaves the customer out.
    RecordReader read(m_settings.get(), group, m_text);
    QString id = read.text(QStringLiteral("orgKey"), QStringLiteral("none"));
    // An id stored as a bare number gets only the prefix, no zeros: "17" becomes "CA17". That is
    // also the group name writeCustomer will use for it.
    if (!id.startsWith(QLatin1String("CA")))
        id.prepend(QStringLiteral("CA"));
    auto *c = new Customer(id);
    c->nickname = read.text(QStringLiteral("nickname"));
    c->lastEditTime = read.dateTime(QStringLiteral("lastEditTime"), staffNeverDate());
    const qint64 maxBases = read.number(QStringLiteral("maxBasesAllowed"), 0);
    if (doubt)
        *doubt = read.doubt();
    if (repeated)
        *repeated = read.repeatedValues();
    // readGroupMap opens its group by the full path. With this group still open, Qt would join the
    // two and look in "CA000012/CA000012/names".
    m_settings->endGroup();
    readGroupMap(group + QStringLiteral("/names"), &c->names, false);
    readGroupMap(group + QStringLiteral("/address"), &c->address, false);
    readGroupMap(group + QStringLiteral("/contacts"), &c->contacts, false);
    readGroupMap(group + QStringLiteral("/billing"), &c->billing, true);
    readGroupMap(group + QStringLiteral("/misc"), &c->misc, true);
    m_settings->beginGroup(group);
    const auto listOf = [this](const QString &key) {
        QStringList out;
        // Splitting an empty value gives one empty part. Dropping empty parts makes a customer
        // without users have none, not one user with no name.
        for (const QString &part : textValue(m_settings->value(key)).split(QLatin1Char(','))) {
            if (!part.isEmpty())
                out << part;
        }
        return out;
    };
    c->setUsers(listOf(QStringLiteral("users/User Account:")));
    c->setBases(listOf(QStringLiteral("bases/Base Station:")));
    const QStringList ro = textValue(m_settings->value(QStringLiteral("allowReportAPI"), QStringLiteral("OFF,0,"))).split(QLatin1Char(','));
    const QStringList rw = textValue(m_settings->value(QStringLiteral("allowUserEditAPI"), QStringLiteral("OFF,1,"))).split(QLatin1Char(','));
    const QStringList gc = textValue(m_settings->value(QStringLiteral("allowGeneralCmdsAPI"), QStringLiteral("OFF,1,"))).split(QLatin1Char(','));
    // The limit on users comes from allowReportAPI, and from allowUserEditAPI when the first is 0
    // or does not have three parts. "ON,25," with "OFF,1," gives 25; "OFF,0," with "OFF,10," gives
    // 10. With both keys missing, the defaults give 0, then 1.
    int maxUsers = 1;
    if (ro.size() == 3) {
        c->readOnlyApiEnabled = switchValue(ro.at(0)).value_or(false);
        maxUsers = ro.at(1).toInt();
        c->readOnlyPassword = QString::fromUtf8(QByteArray::fromBase64(ro.at(2).toLatin1()));
    }
    if (rw.size() == 3) {
        c->readWriteApiEnabled = switchValue(rw.at(0)).value_or(false);
        if (maxUsers == 0 || ro.size() != 3)
            maxUsers = rw.at(1).toInt();
        c->readWritePassword = QString::fromUtf8(QByteArray::fromBase64(rw.at(2).toLatin1()));
    }
    // Only the switch of this value is used. Its number is not read here, although writeCustomer
    // puts the same limit on users there.
    if (gc.size() == 3)
        c->generalCmdsApiEnabled = switchValue(gc.at(0)).value_or(false);
    c->maxUsers = maxUsers;
    c->maxBases = int(maxBases);
    c->staff = staffListFromText(textValue(m_settings->value(QStringLiteral("staffList"))));
    m_settings->endGroup();
    c->modified = false;
    return c;
}

// Looks for a login email used twice within one customer; different customers are not compared
// with each other. The staff entry that loses is disabled and gets "BAD" before its email, so the
// two differ and, once saved, the next load finds no conflict there. True asks the caller for a
// rewrite.
bool CustomerStore::disableConflictingStaff()
{
    bool conflict = false;
    for (Customer *c : qAsConst(m_customers)) {
        const QString primary = c->getPrimaryEmail();
        if (!primary.isEmpty()) {
            for (StaffAccount &s : c->staff) {
                if (s.email.compare(primary, Qt::CaseInsensitive) != 0)
                    continue;
                s.email.prepend(QStringLiteral("BAD"));
                s.enabled = false;
                s.changed = true;
                conflict = true;
                log(QStringLiteral("<font color=red><b>ERROR:</b></font> Customer Account <b>%1</b>, has a conflict in staff "
                                   "account [<b>%2</b>]<br>&nbsp;&nbsp;&nbsp;Because it reuses the customers master email "
                                   "[<b>%3</b>], this is not allowed, has been <b>disabled</b>.")
                        .arg(escHtml(c->getDisplayName()), escHtml(s.name), escHtml(primary)),
                    4);
            }
        }
        // Each pair is looked at once, with j above i, so the earlier entry keeps its login and
        // the later one is disabled. Two entries that both used the customer's own email have one
        // "BAD" each by now and are still equal, so the later one gets a second.
        for (int i = 0; i < c->staff.size(); ++i) {
            for (int j = 0; j < c->staff.size(); ++j) {
                StaffAccount &a = c->staff[i];
                StaffAccount &b = c->staff[j];
                if (i == j || a.email.compare(b.email, Qt::CaseInsensitive) != 0 || j < i)
                    continue;
                b.email.prepend(QStringLiteral("BAD"));
                b.enabled = false;
                b.changed = true;
                conflict = true;
                log(QStringLiteral("<font color=red><b>ERROR:</b></font> Customer Account <b>%1</b>, has TWO staff accounts "
                                   "[<b>%2, %3</b>]<br>&nbsp;&nbsp;&nbsp;That uses the same email [<b>%4</b>], this is not "
                                   "allowed, has been <b>disabled</b>.")
                        .arg(escHtml(c->getDisplayName()), escHtml(a.name), escHtml(b.name), escHtml(a.email)),
                    4);
            }
        }
    }
    return conflict;
}

// Goes over the list three times: for zero ids, for equal ids and for equal nicknames. The repairs
// are made in memory and flagged; rewrite is only ever set to true here, so a reason to save found
// earlier stays.
void CustomerStore::repairDuplicates(bool *rewrite)
{
    // "CA000000" means no customer: a record stored under it gets an id of
    // its own, once.
    QList<Customer *> changed;
    for (Customer *c : qAsConst(m_customers)) {
        if (normaliseId(c->id.trimmed()) == kNone) {
            c->id = nextCustomerId();
            c->modified = true;
            changed << c;
        }
    }
    // Of two records with one id the earlier gets a fresh id, so the web
    // rules on ids still hold for both.
    for (int i = 0; i < m_customers.size(); ++i) {
        // Each record is compared with those after it and stops at the first match. Of three
        // records with the id "CA000007" the first two get new ids and the last keeps it. Blanks
        // around an id are ignored in the comparison.
        for (int j = i + 1; j < m_customers.size(); ++j) {
            if (m_customers.at(i)->id.trimmed() != m_customers.at(j)->id.trimmed())
                continue;
            m_customers[i]->id = nextCustomerId();
            m_customers[i]->modified = true;
            changed << m_customers.at(i);
            break;
        }
    }
    // One count runs over all nicknames, so each suffix is given once: three records named "Lab"
    // become "Lab-Dupe1", "Lab-Dupe2" and "Lab". Records without a nickname are not duplicates of
    // each other.
    int count = 0;
    for (int i = 0; i < m_customers.size(); ++i) {
        for (int j = i + 1; j < m_customers.size(); ++j) {
            const QString nick = m_customers.at(i)->nickname.trimmed();
            if (nick.isEmpty() || nick != m_customers.at(j)->nickname.trimmed())
                continue;
            ++count;
            m_customers[i]->nickname = QStringLiteral("%1-Dupe%2").arg(nick).arg(count);
            m_customers[i]->modified = true;
            changed << m_customers.at(i);
            break;
        }
    }
    if (changed.isEmpty()) {
        log(QStringLiteral("&nbsp;&nbsp;Checking the Customer Account entries for consistency...    <font color=green><b>"
                           "Passed</b></font>."),
            6);
        return;
    }
    *rewrite = true;
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> Conflicts in the Customer Account names and numbering were "
                       "found.<br>&nbsp;&nbsp;Was this file perhaps edited by hand?  Please contact us to assit in fixing "
                       "this. "),
        2);
    QStringList lines;
    // A record can be in changed twice, once for its id and once for its nickname. Going through
    // the customers instead gives it one line, so the number of lines is the number of accounts.
    for (Customer *c : qAsConst(m_customers)) {
        if (!changed.contains(c))
            continue;
        lines << QStringLiteral("&nbsp;&nbsp;<b>%1</b>, Realm:<font color=blue><b>%2 %3</b></font>, Users:<b>%4</b>, "
                                "Bases:<b>%5</b>, Staff:<b>%6</b><br>")
                     .arg(escHtml(c->id), escHtml(c->getDisplayName()), escHtml(c->getFirmName()))
                     .arg(c->getUserCount())
                     .arg(c->getBaseCount())
                     .arg(c->getStaffCount());
    }
    log(QStringLiteral("<br><br><font color=red><b>Note: THERE IS AN ERROR YOU MUST CORRECT:</b><br></font> Duplicate "
                       "entries in the Customer Accounts were found.<br>Please take the following steps to correct "
                       "this:<br>&nbsp;&nbsp;&nbsp;&nbsp;a) BackUp your data (Menu command: Misc -> Back-Up -> Back-Up "
                       "Now) <br>&nbsp;&nbsp;&nbsp;&nbsp;b) Then Review / Edit the Customer Accounts (Menu command: SetUp "
                       "-> Manage Customer Accounts...)<br>&nbsp;&nbsp;&nbsp;&nbsp;c) Specifically, look over the <b>%1</b> "
                       "below accounts: <br>%2Please feel free to contact us for help with resolving this "
                       "&lt;support@veskntrip.example&gt;  <br>")
            .arg(lines.size())
            .arg(lines.join(QLatin1Char(' '))),
        2);
}

// Puts one record into the settings object; the caller does the checked sync. A record still
// without an id of its own receives one here, so the record itself may change during a save.
void CustomerStore::writeCustomer(Customer *c)
{
    if (normaliseId(c->id) == kNone)
        c->id = nextCustomerId();
    QString group = c->id;
    if (!group.startsWith(QLatin1String("CA")))
        group.prepend(QStringLiteral("CA"));
    // The old group goes first. Otherwise fields that are no longer in the maps, or that now hold
    // "---", would stay in the file and come back at the next load.
    m_settings->remove(group);
    m_settings->beginGroup(group);
    m_settings->setValue(QStringLiteral("orgKey"), c->id);
    m_settings->setValue(QStringLiteral("nickname"), c->nickname);
    // Text an operator can read, as every other stored time; a customer
    // never edited has none (its absence reads back as never).
    if (c->lastEditTime.isValid() && c->lastEditTime != staffNeverDate())
        m_settings->setValue(QStringLiteral("lastEditTime"), AppSettings::dateTimeText(c->lastEditTime));
    m_settings->setValue(QStringLiteral("createRev"), createRevText());
    writeGroupMap(QStringLiteral("names"), c->names, false);
    writeGroupMap(QStringLiteral("address"), c->address, false);
    writeGroupMap(QStringLiteral("contacts"), c->contacts, false);
    writeGroupMap(QStringLiteral("billing"), c->billing, true);
    writeGroupMap(QStringLiteral("misc"), c->misc, true);
    m_settings->setValue(QStringLiteral("users/User Account:"), c->getUserList().join(QLatin1Char(',')));
    m_settings->setValue(QStringLiteral("bases/Base Station:"), c->getBaseList().join(QLatin1Char(',')));
    // The limit on users is repeated in the three API values, and the reader takes it from the
    // first two. Passwords are stored as Base64 of their UTF-8 bytes; that alphabet has no comma,
    // so any password leaves the value with three parts.
    m_settings->setValue(QStringLiteral("allowReportAPI"),
                         apiText(c->readOnlyApiEnabled, c->maxUsers,
                                 QString::fromLatin1(c->readOnlyPassword.toUtf8().toBase64())));
    m_settings->setValue(QStringLiteral("allowUserEditAPI"),
                         apiText(c->readWriteApiEnabled, c->maxUsers,
                                 QString::fromLatin1(c->readWritePassword.toUtf8().toBase64())));
    m_settings->setValue(QStringLiteral("allowGeneralCmdsAPI"), apiText(c->generalCmdsApiEnabled, c->maxUsers, QString()));
    m_settings->setValue(QStringLiteral("maxBasesAllowed"), QString::number(c->maxBases));
    // staffListToText takes a pointer through which it can alter the list. Working on a copy keeps
    // the record as it is until saveCustomers clears the changed flags after a good sync.
    StaffList staff = c->staff;
    m_settings->setValue(QStringLiteral("staffList"), staffListToText(&staff));
    m_settings->endGroup();
    // From now on this is taken as the state of the record in the file, which the next
    // reloadIfChanged compares with.
    m_asWritten.insert(c->id, *c);
}

// On success the last error is cleared; on failure it keeps its text, built from what, which
// therefore has to fit after the word "while".
bool CustomerStore::syncFile(const QString &what)
{
    if (syncSettingsChecked(m_settings.get())) {
        // Set after each good sync, since a file that the sync has just created would otherwise
        // have the mode the system gives to new files.
        QFile::setPermissions(m_settings->fileName(), kCustomerFileMode);
        m_lastWriteError.clear();
        return true;
    }
    m_lastWriteError =
        QStringLiteral("Unable to write the customer accounts file %1 while %2.").arg(m_settings->fileName(), what);
    log(QStringLiteral("<font color=red><b>ERROR:</b></font> ") + escHtml(m_lastWriteError)
            + QStringLiteral(" The file on disk was left as it was."),
        2);
    // The settings object keeps its first error: the next write starts
    // afresh on the file and writes every record again.
    m_reopenSettings = true;
    return false;
}

// The order is fixed: ask whether the file may be written, replace a settings object that can no
// longer be used, take in changes made outside, write, sync. Without fullRewrite only the modified
// records are written. After a failure the records keep their modified flags, so the next call
// tries them again.
bool CustomerStore::saveCustomers(bool fullRewrite)
{
    if (!m_settings) {
        log(QStringLiteral("Error: Customer accounts file not correctly setup, save aborted."), 2);
        return false;
    }
    if (!mayWrite(fullRewrite ? QStringLiteral("rewriting it") : QStringLiteral("saving the changed customers")))
        return false;
    if (m_damagedCopy && m_settings->status() == QSettings::FormatError) {
        // The damaged file was copied aside when it was read, and it cannot
        // be written over in parts: the records go into a new file.
        const QString path = m_settings->fileName();
        // The old object has to go before the file does. QSettings writes pending changes when it
        // is destroyed, and would otherwise put parts of the damaged content back at this path.
        m_settings.reset();
        QFile::remove(path);
        openSettings(path);
        writeMisc();
        m_damagedCopy = false;
        m_needFullRewrite = true;
    }
    if (m_reopenSettings) {
        const QString path = m_settings->fileName();
        m_settings.reset(new QSettings(path, QSettings::IniFormat));
        m_settings->setIniCodec("UTF-8");
        m_settings->setAtomicSyncRequired(true);
        LastWholeCopy::watchWrites(m_settings.get());
        m_reopenSettings = false;
        m_needFullRewrite = true;
    }
    // Has to run before the first value is written: edits made by hand since the last save are
    // merged into the records here, and would be overwritten without this step. It may also
    // replace m_settings and the content of m_customers.
    reloadIfChanged();
    // Looked at only now, because the steps above can set the flag after the caller asked for a
    // save of the changed records alone.
    fullRewrite = fullRewrite || m_needFullRewrite;
    QList<Customer *> written;
    if (fullRewrite) {
        m_asWritten.clear();
        // Removing every customer group is what makes deleted customers, and groups with outdated
        // names, leave the file. A save of the changed records never removes a group that has no
        // record any more.
        for (const QString &group : m_settings->childGroups()) {
            if (isCustomerGroup(group, nullptr))
                m_settings->remove(group);
        }
        // Groups left out at loading stay in the file as they were read.
        for (auto it = m_leftOut.cbegin(); it != m_leftOut.cend(); ++it) {
            m_settings->beginGroup(it.key());
            for (auto kv = it.value().cbegin(); kv != it.value().cend(); ++kv)
                m_settings->setValue(kv.key(), kv.value());
            m_settings->endGroup();
        }
    }
    for (Customer *c : qAsConst(m_customers)) {
        if (fullRewrite || c->isModified()) {
            writeCustomer(c);
            written << c;
        }
    }
    if (!syncFile(fullRewrite ? QStringLiteral("rewriting it") : QStringLiteral("saving the changed customers")))
        return false;
    m_needFullRewrite = false;
    // The flags fall only once the sync has succeeded; cleared earlier, a failed write would make
    // the changes look saved.
    for (Customer *c : qAsConst(written)) {
        c->modified = false;
        for (StaffAccount &s : c->staff)
            s.changed = false;
    }
    return true;
}

// Merges three states of each customer: the file as it is now, the record in memory, and
// m_asWritten, the last state both had in common. Nothing happens before the first load has ended,
// or while the file is still as the caster wrote it. m_reloading stops the call that comes back
// here when the load itself saves a repair.
void CustomerStore::reloadIfChanged()
{
    if (!m_settings || !m_opened || m_reloading)
        return;
    const QString path = m_settings->fileName();
    if (LastWholeCopy::isAsWritten(path))
        return;
    // The records held now stay out of the list while the file is read, so
    // the loader deletes none of them.
    const QList<Customer *> held = m_customers;
    const QHash<QString, Customer> asWritten = m_asWritten;
    m_customers.clear();
    m_reloading = true;
    m_loadFailed = !openSettings(path);
    loadCustomers();
    LastWholeCopy::keepWhole(path);
    m_reloading = false;

    QHash<QString, Customer *> byId;
    for (Customer *c : held)
        byId.insert(c->id, c);
    QList<Customer *> result;
    for (Customer *fresh : qAsConst(m_customers)) {
        Customer *own = byId.take(fresh->id);
        const auto before = asWritten.constFind(fresh->id);
        if (!own && before != asWritten.constEnd()) {
            // Removed by the caster since the file last held it.
            delete fresh;
            continue;
        }
        // Neither held nor known from the last write: a customer that was added to the file from
        // outside, which joins the list as read.
        if (!own) {
            result.append(fresh);
            continue;
        }
        // The version from the file is the starting point, and the caster's changes since the last
        // common state are brought into it. Without a known common state there is nothing to
        // compare with, and the version from the file is used alone.
        if (before != asWritten.constEnd())
            fresh->takeOwnChange(*own, *before);
        // Whoever holds the record for this step keeps a valid one.
        *own = *fresh;
        delete fresh;
        result.append(own);
    }
    for (Customer *c : held) {
        if (result.contains(c))
            continue;
        // The caster had this customer in the file before, and the file now read gives no usable
        // record for it: the group was deleted or is left out as damaged. A held record not found
        // in asWritten was never written, and stays in the list.
        if (asWritten.contains(c->id)) {
            tell(QStringLiteral("The customer %1 [%2] is out of use from now on: the customer accounts file %3 was "
                                "changed while the caster runs and %4.")
                     .arg(c->getDisplayName(), c->id, path,
                          m_leftOut.contains(c->id) ? QStringLiteral("its group there is left out")
                                                    : QStringLiteral("no longer holds it")));
            // Deleted once control is back in the event loop: a caller may
            // hold it for this step.
            QTimer::singleShot(0, this, [c] { delete c; });
            continue;
        }
        // Added by the caster and not written yet.
        result.append(c);
    }
    m_customers = result;
    m_ownerChoices.clear();
    emit customersChanged();
}

// ---------------------------------------------------------------------------
// Look-ups

int CustomerStore::indexOfId(const QString &id) const
{
    for (int i = 0; i < m_customers.size(); ++i) {
        if (m_customers.at(i)->id == id)
            return i;
    }
    return -1;
}

// Accepts ids with '#', such as "#CA000012". The result -1 stands both for a text that is no
// customer id and for an id that no record has.
int CustomerStore::findCustomerIndex(const QString &id) const
{
    const QString key = normaliseId(id);
    if (!key.startsWith(QLatin1String("CA")))
        return -1;
    return indexOfId(key);
}

Customer *CustomerStore::getCustomerAt(int index)
{
    return index >= 0 && index < m_customers.size() ? m_customers.at(index) : nullptr;
}

const Customer *CustomerStore::getCustomerAt(int index) const
{
    return index >= 0 && index < m_customers.size() ? m_customers.at(index) : nullptr;
}

// Here -1 means the caster itself, as in noteStaffLogin, not a failed search. A result of
// findCustomerIndex has to be tested before it is passed on, or an unknown customer would read as
// the caster's admin. An index beyond the list gives an empty text.
QString CustomerStore::getCustomerIdAt(int index) const
{
    if (index == -1)
        return kNone;
    const Customer *c = getCustomerAt(index);
    return c ? c->id : QString();
}

QString CustomerStore::getCustomerDisplayNameAt(int index) const
{
    if (index == -1)
        return QStringLiteral("Caster Admin");
    const Customer *c = getCustomerAt(index);
    return c ? c->getDisplayName() : QString();
}

// There are two kinds of miss: null for a text that is no customer id, and the default record for
// an id that no customer has. Callers that change the result must compare it with the default
// record first, as assignUserToCustomer does.
Customer *CustomerStore::findCustomer(const QString &id)
{
    const QString key = normaliseId(id);
    if (!key.startsWith(QLatin1String("CA")))
        return nullptr;
    const int i = indexOfId(key);
    return i >= 0 ? m_customers.at(i) : &m_default;
}

QString CustomerStore::getOwnerName(const QString &id) const
{
    QString key = id;
    key.remove(QLatin1Char('#'));
    if (key.isEmpty())
        return QStringLiteral("No Owner assigned");
    const Customer *c = getCustomerAt(findCustomerIndex(key));
    return c ? c->getDisplayName() : QStringLiteral("No Customer match found");
}

// A miss gives a phrase for display, not an empty text, so the result has to be checked before it
// is used as a mail address.
QString CustomerStore::getOwnerEmail(const QString &id) const
{
    QString key = id;
    key.remove(QLatin1Char('#'));
    if (key.isEmpty())
        return QStringLiteral("No Owner assigned");
    const Customer *c = getCustomerAt(findCustomerIndex(key));
    return c ? c->getPrimaryEmail() : QStringLiteral("Not_found");
}

QString CustomerStore::getOwnerSummaryHtml(const QString &id) const
{
    QString key = id;
    key.remove(QLatin1Char('#'));
    const Customer *c = getCustomerAt(findCustomerIndex(key));
    if (!c)
        return key == kNone ? QStringLiteral("No Customer has been assigned") : QStringLiteral("No Customer match found");
    return c->getSummaryHtml();
}

// Field values are escaped as they go in, because they are free text put into HTML. The address
// block comes as finished markup and is inserted as it is.
QString CustomerStore::getCustomerContactSummaryHtml(const QString &id) const
{
    const Customer *c = getCustomerAt(findCustomerIndex(id));
    if (!c)
        return QStringLiteral("No Customer match found");
    QString out = QStringLiteral("<nobr>Customer Summary</nobr><br><nobr>&nbsp;&nbsp;&nbsp;Nickname: %1</nobr><br>"
                                 "<nobr>&nbsp;&nbsp;&nbsp;Full Name: <font color=blue><b>%2</b></font></nobr>")
                      .arg(escHtml(c->getDisplayName()), escHtml(c->getFullName()));
    const QString position = c->names.value(QStringLiteral("Position:"));
    if (!position.isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Position: %1 </nobr>").arg(escHtml(position));
    if (!c->getFirmName().isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Firm: <font color=blue><b>%1</b></font> </nobr>").arg(escHtml(c->getFirmName()));
    if (!c->getFirmDivision().isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Division: %1 </nobr>").arg(escHtml(c->getFirmDivision()));
    if (!c->getPrimaryPhone().isEmpty() || !c->getPrimaryEmail().isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Phone: <font color=blue><b>%1</b></font></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;eMail: <font color=blue><b>%2</b></font></nobr>")
                   .arg(escHtml(c->getPrimaryPhone()), escHtml(c->getPrimaryEmail()));
    const QString an = c->contacts.value(QStringLiteral("Alt Contact Name:"));
    const QString ap = c->contacts.value(QStringLiteral("Alt Contact Phone:"));
    const QString ae = c->contacts.value(QStringLiteral("Alt Contact eMail:"));
    // A name alone does not bring up the block. With a phone or an email the three lines are shown
    // together, and one without a value stays empty.
    if (!ap.isEmpty() || !ae.isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Alt Contact: <font color=green><b>%1</b></font></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;Alt Phone: <font color=green><b>%2</b></font></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;Alt eMail: <font color=green><b>%3</b></font></nobr>")
                   .arg(escHtml(an), escHtml(ap), escHtml(ae));
    if (c->hasAddress())
        out += QStringLiteral("<br><nobr>Postal Address </nobr>%1").arg(c->getAddressHtml(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
    return out;
}

QStringList CustomerStore::getOwnerContactHtml(bool idMark, bool name, bool email, bool phone, bool firm,
                                               bool division) const
{
    QStringList out;
    const QString field = QStringLiteral("<br>%1:&nbsp;&nbsp; <font color=blue><b>%2</b></font>");
    for (const Customer *c : m_customers) {
        QString t;
        // A limit of 0 means no limit, so it has to be above 0 for the mark: 25 users of 25 are
        // marked, 3 users of 0 are not.
        if (c->maxUsers > 0 && c->getUserCount() >= c->maxUsers)
            t = QStringLiteral("[Max FULL] ");
        t += escHtml(c->getDisplayName()) + QStringLiteral(" : ") + escHtml(c->id);
        // With the mark the id ends as "CA000012#" and no separator follows, even if further
        // fields do.
        if (idMark)
            t += QLatin1Char('#');
        else if (name || email || phone || firm || division)
            t += QStringLiteral(" : ");
        if (name)
            t += field.arg(QStringLiteral("Name"), escHtml(c->getFullName()));
        if (email)
            t += field.arg(QStringLiteral("eMail"), escHtml(c->getPrimaryEmail()));
        if (phone)
            t += field.arg(QStringLiteral("Phone"), escHtml(c->getPrimaryPhone()));
        if (firm && !c->getFirmName().isEmpty())
            t += field.arg(QStringLiteral("Firm"), escHtml(c->getFirmName()));
        if (division && !c->getFirmDivision().isEmpty())
            t += field.arg(QStringLiteral("Division"), escHtml(c->getFirmDivision()));
        out << t;
    }
    return out;
}

// Gives plain text, not HTML, such as "#CA000012  Lab, [phone] <email> "; the parts in brackets
// are missing when there is no value. The '#' may stay on an id that is passed to the look-ups, as
// they remove it.
QStringList CustomerStore::getCustomerChoiceList() const
{
    QStringList out;
    for (const Customer *c : m_customers) {
        QString t = QStringLiteral("#%1  %2, ").arg(c->id, c->getDisplayName());
        if (!c->getPrimaryPhone().isEmpty())
            t += QStringLiteral("[%1] ").arg(c->getPrimaryPhone());
        if (!c->getPrimaryEmail().isEmpty())
            t += QStringLiteral("<%1> ").arg(c->getPrimaryEmail());
        out << t;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Staff logins

bool CustomerStore::adminStaffChanged() const
{
    if (!m_hasAdminStaff)
        return false;
    for (const StaffAccount &s : m_adminStaff) {
        if (s.changed)
            return true;
    }
    return false;
}

void CustomerStore::setAdminStaffList(const StaffList &list)
{
    m_adminStaff = list;
    m_hasAdminStaff = true;
    // Admin staff belong to no customer, so any owner the given entries carry is replaced before
    // the list is turned into text and stored.
    for (StaffAccount &s : m_adminStaff)
        s.ownerId = kNone;
    if (m_host)
        m_host->storeAdminStaffList(staffListToText(&m_adminStaff));
}

// Logins that noteStaffLogin counts for admin staff stay in memory until this is called or a new
// list is set.
void CustomerStore::saveAdminStaffIfChanged()
{
    if (adminStaffChanged() && m_host)
        m_host->storeAdminStaffList(staffListToText(&m_adminStaff));
}

// Records a login in memory; nothing is written here. Index -1 selects the admin staff and 0 or
// above a customer. An index outside either list, or a missing admin list, gives false and changes
// nothing.
bool CustomerStore::noteStaffLogin(int customerIndex, int staffIndex, const QString &address)
{
    StaffList *list = nullptr;
    if (customerIndex == -1)
        list = m_hasAdminStaff ? &m_adminStaff : nullptr;
    else if (customerIndex >= 0 && customerIndex < m_customers.size())
        list = &m_customers.at(customerIndex)->staff;
    if (!list || staffIndex < 0 || staffIndex >= list->size())
        return false;
    StaffAccount &s = (*list)[staffIndex];
    ++s.useCount;
    s.lastUseTime = now();
    s.lastIp = address;
    s.changed = true;
    // The flag on the staff entry is not enough for a partial save, which goes by the customer's
    // own modified state.
    if (customerIndex >= 0)
        m_customers.at(customerIndex)->modified = true;
    return true;
}

// ---------------------------------------------------------------------------
// Owner choices

void CustomerStore::buildOwnerChoices() const
{
    m_ownerChoices.clear();
    m_ownerChoices << QStringLiteral("CA000000/No Customer assigned as Owner, default  (#CA000000)");
    // The five texts are filled in by one arg call, so a '%' in a nickname is not mistaken for a
    // marker by a later one.
    for (const Customer *c : qAsConst(m_customers))
        m_ownerChoices << QStringLiteral("%1/%2 (%3 %4) %5").arg(c->id, c->nickname, c->getFullName(), c->getFirmName(), c->id);
}

QStringList CustomerStore::getOwnerChoices() const
{
    // The list is built on the first request and kept until a load, an edit or a removal empties
    // it. Once built it has at least the entry for no customer, so an empty list can stand for one
    // not built yet. Code that changes a name shown in it has to clear it.
    if (m_ownerChoices.isEmpty())
        buildOwnerChoices();
    return m_ownerChoices;
}

// ---------------------------------------------------------------------------
// Changes

bool CustomerStore::removeUsersFromCustomers(const QStringList &entries)
{
    // Works in memory only and leaves saving to the caller, so that assignUserToCustomer can
    // remove and add a user with one save. Comparing the sizes keeps customers without a match
    // unflagged. The result is true even if no entry matched.
    for (Customer *c : qAsConst(m_customers)) {
        const QStringList before = c->getUserList();
        QStringList after;
        for (const QString &u : before) {
            bool drop = false;
            for (const QString &e : entries)
                drop = drop || sameUserEntry(u, e);
            if (!drop)
                after << u;
        }
        if (after.size() != before.size()) {
            c->setUsers(after);
            c->modified = true;
        }
    }
    return true;
}

bool CustomerStore::removeUserFromCustomers(const QString &entry)
{
    return removeUsersFromCustomers(QStringList{entry});
}

// Tells whether the reservation belongs to the customer. If its base is in the customer's list,
// the owner text is also written afresh, so that it shows the present nickname, phone and email.
bool CustomerStore::syncReservationOwner(int customerIndex, int reservationIndex)
{
    const Customer *c = getCustomerAt(customerIndex);
    QString baseName, owner;
    if (!c || !m_host || !m_host->reservationOwnerAt(reservationIndex, &baseName, &owner))
        return false;
    if (c->getBaseList().contains(baseName)) {
        QString id = c->id;
        id.replace(QStringLiteral("C#"), QStringLiteral("CA"));
        m_host->setReservationOwner(reservationIndex, QStringLiteral("#%1 %2 [%3] <%4> ")
                                                          .arg(id, c->nickname, c->getPrimaryPhone(), c->getPrimaryEmail()));
        return true;
    }
    // The base is not in the customer's list here and nothing is changed; the answer only says
    // whether the present owner text contains the customer's id.
    return !owner.isEmpty() && owner.contains(c->id);
}

void CustomerStore::refreshCasterAddress()
{
    m_casterName = m_host ? m_host->casterName() : QString();
}

bool CustomerStore::assignUserToCustomer(const QString &customerId, const QString &userName, const QString &userId,
                                         bool clearFirst)
{
    Customer *target = findCustomer(customerId);
    // An id no customer has must not move the user out of its customer;
    // "CA000000" itself means: out of every customer.
    if (!target || (target == &m_default && normaliseId(customerId) != kNone))
        return false;
    // Runs over every customer, the target included, so the user ends up in one list at most and
    // is not entered twice. The entry carries the id, so it is found even if a list has the user
    // under another name.
    removeUserFromCustomers(QStringLiteral("%1 (%2)").arg(userName, userId));
    if (target != &m_default) {
        target->addUserAccount(userName, userId, clearFirst);
        target->modified = true;
    }
    // The result of the save is not passed on: true means that the assignment holds in memory. If
    // the save fails, the records stay flagged for the next one.
    saveCustomers(false);
    emit customersChanged();
    return true;
}

// Takes over an edited or new record, takes its users out of other customers, saves, and then
// informs the host. A known customer is overwritten in place, so pointers to it stay good. False
// means that nothing was changed: the record was blank or its customer is gone.
bool CustomerStore::acceptEdit(const Customer &edited, bool isNew)
{
    if (isBlankRecord(edited)) {
        log(QStringLiteral("<b>Note:</b> This customer account record has no content, <b>was ignored</b>."), 4);
        return false;
    }
    Customer *target = nullptr;
    if (isNew) {
        target = new Customer(edited);
        // A new record may arrive with the id for no customer, or with one already in the list;
        // both get the next free number, so a new record never replaces an existing one.
        if (normaliseId(target->id) == kNone || indexOfId(target->id) >= 0)
            target->id = nextCustomerId();
        m_customers.append(target);
    } else {
        const int index = indexOfId(edited.id);
        if (index < 0) {
            log(QStringLiteral("<b>Note:</b> The customer account <b>%1</b> no longer exists, the edit <b>was ignored</b>.")
                    .arg(escHtml(edited.id)),
                4);
            return false;
        }
        target = m_customers.at(index);
        *target = edited;
    }
    // A new nickname or name shows in the owner choices at once.
    m_ownerChoices.clear();
    target->modified = true;
    target->lastEditTime = now();
    // The users it now lists leave every other customer.
    const QStringList users = target->getUserList();
    QStringList losers;
    for (Customer *other : qAsConst(m_customers)) {
        if (other == target)
            continue;
        const QStringList before = other->getUserList();
        QStringList after;
        for (const QString &u : before) {
            bool taken = false;
            for (const QString &mine : users)
                taken = taken || sameUserEntry(u, mine);
            if (!taken)
                after << u;
        }
        if (after.size() != before.size()) {
            other->setUsers(after);
            other->modified = true;
            losers << other->id;
        }
    }
    // The save may read the file again, yet target can still be used below: reloadIfChanged copies
    // into the records it held and deletes dropped ones only from the event loop.
    saveCustomers(false);
    if (isNew)
        log(QStringLiteral("The new customer account <b>%1</b> has been created.").arg(escHtml(target->nickname)), 4);
    else
        log(QStringLiteral("The customer account <font color=green><b>%1</b></font> has been edited and saved.")
                .arg(escHtml(target->nickname)),
            4);
    if (m_host) {
        // The losers were noted by id and are looked up again, because the save above may have
        // taken one of them out of the list.
        for (const QString &id : qAsConst(losers)) {
            if (const Customer *c = getCustomerAt(indexOfId(id)))
                m_host->syncUserOwners(c->id, c->getUserList());
        }
        m_host->syncUserOwners(target->id, target->getUserList());
        m_host->assignBaseOwners(target->id, target->getDisplayName(), target->getBaseList());
    }
    emit customersChanged();
    return true;
}

// Finds the record first, so the editor receives the stored form of the id even if the caller
// passed one with '#'. Without an editor the answer is false and nothing is logged.
bool CustomerStore::editCustomerById(const QString &id)
{
    const Customer *c = getCustomerAt(findCustomerIndex(id));
    if (!c) {
        log(QStringLiteral("<b>Note:</b> No customer account has the id <b>%1</b>, nothing to edit.").arg(escHtml(id)), 4);
        return false;
    }
    if (!m_editing)
        return false;
    m_editing->editStoredCustomer(c->id);
    return true;
}

bool CustomerStore::removeCustomer(int index)
{
    Customer *c = getCustomerAt(index);
    if (!c)
        return false;
    // Out of the list first, then deleted after the last use: the log line and the calls to the
    // host still need its name, id and bases.
    m_customers.removeAt(index);
    log(QStringLiteral("Deleted the Customer Account: <b>%1</b>").arg(escHtml(c->getDisplayName())), 4);
    if (m_host) {
        m_host->releaseUserOwners(c->id);
        m_host->releaseBaseOwners(c->id, c->getBaseList());
    }
    m_ownerChoices.clear();
    delete c;
    // Has to be a full rewrite, as only that removes the group of the deleted customer. If the
    // file was also changed from outside, m_asWritten still has the id, and by this
    // reloadIfChanged knows not to take the customer back.
    saveCustomers(true);
    emit customersChanged();
    return true;
}

// ---------------------------------------------------------------------------
// Reports

QString CustomerStore::getCustomerTooltip(const QString &id, const QString &prefix, bool nickname, bool name,
                                          bool firm, bool address, bool contact, bool users, bool bases) const
{
    QString key = id;
    key.remove(QLatin1Char('#'));
    if (key == kNone)
        return QString();
    const Customer *c = getCustomerAt(findCustomerIndex(key));
    if (!c)
        return QString();
    QString t;
    if (nickname && !c->getDisplayName().isEmpty())
        t += QStringLiteral("&nbsp;&nbsp;Nickname: <font color=blue><b>%1</b></font></br>").arg(escHtml(c->getDisplayName()));
    if (name && !c->getFullName().isEmpty())
        t += QStringLiteral("&nbsp;&nbsp;Name: %1<br>").arg(escHtml(c->getFullName()));
    if (firm && !c->getFirmName().isEmpty())
        t += QStringLiteral("&nbsp;&nbsp;Firm: %1<br>").arg(escHtml(c->getFirmName()));
    if (address)
        t += QStringLiteral("&nbsp;&nbsp;Address: %1<br>").arg(c->getAddressHtml(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
    if (contact)
        t += QStringLiteral("%1<br>").arg(c->getContactSummaryHtml());
    if (users && !c->getUserList().isEmpty())
        t += QStringLiteral("&nbsp;&nbsp;Users: [%1]<br>").arg(escHtml(c->getUserList().join(QStringLiteral(", "))));
    if (bases && !c->getBaseList().isEmpty())
        t += QStringLiteral("&nbsp;&nbsp;Bases: [%1]<br>").arg(escHtml(c->getBaseList().join(QStringLiteral(", "))));
    // The prefix is added only if some field was written, so an empty result means there is
    // nothing to show and no heading stands alone.
    return t.isEmpty() ? t : prefix + t;
}

QString CustomerStore::getCustomerReportHtml(const Customer &c, bool withUsers, bool withBases, bool withStaff) const
{
    const QString fmt = QStringLiteral("dddd MMMM d yyyy 'at' hh:mm:ss t");
    // One arg call takes nine texts at most, so the number of users, the tenth marker, needs a
    // second call. The L in its marker adds the group separators of the default locale.
    QString t = QStringLiteral("<h1>Summary of Customer Account: <font color=blue><b>%1</b></font> </h1><nobr>Customer</nobr>"
                               "<br><nobr>&nbsp;&nbsp;User&nbsp;Nickname:&nbsp;<font color=blue><b>%2</b></font></nobr><br>"
                               "<nobr>&nbsp;&nbsp;User&nbsp;Full Name:&nbsp;<font color=blue><b>%3</b></font></nobr><br>"
                               "<nobr>&nbsp;&nbsp;Position:&nbsp;<font color=blue><b>%4</b></font></nobr><br>"
                               "<nobr>&nbsp;&nbsp;Firm:&nbsp;<b>%5</b>&nbsp;&nbsp;&nbsp;</nobr><br>"
                               "<nobr>&nbsp;&nbsp;Division:&nbsp;<b>%6</b>&nbsp;&nbsp;&nbsp;</nobr><br><br>"
                               "<nobr>Created On: %7 </nobr><br><nobr>Lasted Edited On: %8 </nobr><br>"
                               "<nobr>[%9 / Has %L10 user accounts] </nobr><br>")
                    .arg(escHtml(c.getDisplayName()), escHtml(c.getDisplayName()), escHtml(c.getFullName()), escHtml(c.getPosition()),
                         escHtml(c.getFirmName()), escHtml(c.getFirmDivision()),
                         QLocale::c().toString(c.createdTime, fmt), QLocale::c().toString(c.lastEditTime, fmt),
                         escHtml(c.id))
                    .arg(c.getUserCount());
    t += QStringLiteral("<h2>Address</h2>%1<br>").arg(c.getAddressHtml(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
    t += QStringLiteral("<h2>Contacts</h2>%1<br>").arg(c.getContactsHtml());
    if (withUsers) {
        const QStringList users = c.getUserList();
        t += QStringLiteral("<h2>User Accounts (%1 present)</h2>").arg(users.size());
        if (users.isEmpty())
            t += QStringLiteral("None.");
        for (const QString &entry : users) {
            // The name is what stands before the first bracket, while entryUserId takes the last
            // pair: "Lab (north) (UA000012)" gives the name "Lab" and the id "UA000012". If the
            // host is missing or returns no block for the user, the warning line is shown instead.
            const QString name = entry.section(QLatin1Char('('), 0, 0).trimmed();
            const QString block = m_host ? m_host->userReportBlock(entryUserId(entry), name) : QString();
            t += block.isEmpty() ? QStringLiteral("<h3><font color=red>Warning:</font>The entry for user <b>%1</b> is missing</h3>")
                                       .arg(escHtml(entry))
                                 : block;
        }
    }
    if (withBases) {
        const QStringList bases = c.getBaseList();
        t += QStringLiteral("<h2>Base Station Reservations (%1 present)</h2>").arg(bases.size());
        if (bases.isEmpty())
            t += QStringLiteral("None.");
        QStringList lines;
        for (const QString &b : bases) {
            QString state = m_host ? m_host->baseStateText(b) : QStringLiteral("Offline");
            // A base carried by a stream links to its base station report.
            QString name = escHtml(b);
            if (!state.startsWith(QLatin1String("Offline")) && m_host) {
                const QString link = m_host->baseReportLink(b);
                if (!link.isEmpty())
                    name = link;
            }
            if (state == QLatin1String("Active Stream"))
                state = QStringLiteral("<font color=green><b>Active Stream</b></font>");
            lines << QStringLiteral("&nbsp;&nbsp;Base Station MountPt: <b>%1</b> &nbsp;&nbsp;&nbsp;(%2)<br>").arg(name, state);
        }
        // The lines start with the same label, so sorting them orders the bases by what follows
        // it: the name, or the markup of the link where there is one.
        lines.sort();
        t += lines.join(QLatin1Char(' '));
    }
    if (withStaff) {
        t += QStringLiteral("<h2>Staff Accounts (%1 present)</h2>").arg(c.staff.size());
        if (c.staff.isEmpty())
            t += QStringLiteral("None.");
        QStringList blocks;
        for (const StaffAccount &s : c.staff)
            blocks << staffDetailsHtml(s);
        blocks.sort();
        t += blocks.join(QLatin1Char(' '));
    }
    return t;
}

QString CustomerStore::showCustomerReport(const Customer &c)
{
    const QString folder = m_host ? m_host->reportPagesPath() : QString();
    // The id becomes part of a file name, so only letters, digits, '_' and '-' are kept. An id
    // with a slash or dots cannot lead out of the report folder: "../CA12" becomes "CA12".
    QString safeId = c.id;
    safeId.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    const QString path = QDir(folder).filePath(QStringLiteral("Customer_%1_Report.html").arg(safeId));
    const QString title = c.getDisplayName();
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                        "<body>%2</body></html>")
                             .arg(escHtml(title), getCustomerReportHtml(c, true, true, true));
    QDir().mkpath(folder);
    QSaveFile file(path);
    // The tests run from left to right and stop at the first failure, so without a folder nothing
    // is opened. The page appears under its name only with commit; a failure before that leaves an
    // earlier report as it was.
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit()) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The report on customer <b>%1</b> could not be written "
                           "to <b>%2</b>.")
                .arg(escHtml(title), escHtml(path)),
            2);
        return QString();
    }
    if (m_host)
        m_host->showPage(title, path);
    return path;
}

bool CustomerStore::emailCustomerReport(const Customer &c, const QString &recipient, bool ccAdmin)
{
    QString text = recipient.trimmed();
    // No recipient means the operator, and the copy to the admin is switched off in that case,
    // whatever the caller asked for.
    if (text.isEmpty()) {
        text = m_host ? m_host->operatorEmail() : QString();
        ccAdmin = false;
    }
    // Angle brackets become blanks and runs of blanks shrink to one, so "Name <address>" reaches
    // the splitter as "Name address", the same as text typed without brackets.
    text.replace(QLatin1Char('<'), QLatin1Char(' '));
    text.replace(QLatin1Char('>'), QLatin1Char(' '));
    QString address, name;
    splitNameAndAddress(text.simplified(), &address, &name);
    if (!isValidEmail(address)) {
        log(QStringLiteral("<b>%1</b> is not a valid address,<br>sending eMail cancelled").arg(escHtml(address)), 6);
        return false;
    }
    AccountMailer *mailer = m_host ? m_host->mailer() : nullptr;
    if (!mailer) {
        log(QStringLiteral("The report on customer <b>%1</b> was not sent: there is no mail service.")
                .arg(escHtml(c.getDisplayName())),
            4);
        return false;
    }
    if (!mailer->sendMail(address, name, QStringLiteral("Customer Account: %1").arg(c.getDisplayName()),
                          getCustomerReportHtml(c, true, true, true), true, ccAdmin)) {
        log(QStringLiteral("The report on customer <b>%1</b> could not be queued.").arg(escHtml(c.getDisplayName())), 4);
        return false;
    }
    // True means that the mailer took the report into its queue, not that it was delivered.
    log(QStringLiteral("Report on Customer <b>%1</b> was queued for <font color=green><b>%2 &lt;%3&gt;</b></font>")
            .arg(escHtml(c.getDisplayName()), escHtml(name), escHtml(address)),
        6);
    return true;
}

// ---------------------------------------------------------------------------
// The user accounts' view

bool CustomerStore::findCustomer(const QString &id, CustomerContact *out) const
{
    // Unlike the overload that returns a pointer, this one never gives the default record: an
    // unknown id is false and out stays untouched. A null out only asks whether the customer
    // exists. Display name and email are "none" when empty, while the full name may be empty.
    const Customer *c = getCustomerAt(findCustomerIndex(id));
    if (!c)
        return false;
    if (out) {
        out->id = c->id;
        out->displayName = c->getDisplayName().isEmpty() ? QStringLiteral("none") : c->getDisplayName();
        out->fullName = c->getFullName();
        out->primaryEmail = c->getPrimaryEmail().isEmpty() ? QStringLiteral("none") : c->getPrimaryEmail();
    }
    return true;
}

// Tells "CA000000", no customer assigned, from an id that no customer has; ownerDetailsHtml gives
// the same text for both.
QString CustomerStore::ownerSummaryHtml(const QString &id) const
{
    return getOwnerSummaryHtml(id);
}

QString CustomerStore::ownerDetailsHtml(const QString &id) const
{
    return getCustomerContactSummaryHtml(id);
}

// This is the kept list that starts with the entry for no customer, not the one from
// getCustomerChoiceList, which has customers only.
QStringList CustomerStore::customerChoices() const
{
    return getOwnerChoices();
}
