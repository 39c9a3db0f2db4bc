/*
 * Keeps one customer record whose field groups are maps keyed by label text. The label lists
 * supply the keys when a record is reset, and the getters look values up by the same literal text,
 * colon included, so a label changed in one place has to change in the others. The getters turn
 * the maps into names and HTML fragments, the larger fragments built on the smaller ones. A
 * separate path merges three states of a record, so that one read again from the file takes over
 * what the caster changed meanwhile.
 */
#include "accounts/customer.h"

#include <QCoreApplication>
#include "foundation/texthelpers.h"

const QString Customer::kNoCustomer = QStringLiteral("CA000000");

namespace {
// Gives every label a key with an empty value, so a reset group holds its full set of keys. The
// map sorts by key, so the order for display has to come from the label list.
FieldMap emptyGroup(const QStringList &labels)
{
    FieldMap m;
    for (const QString &l : labels)
        m.insert(l, QString());
    return m;
}

} // namespace

// Built once at the first call and kept until the program ends, so the returned reference stays
// valid. The "---" entry is a label like the others here and gets its own empty key in the names
// map.
const QStringList &Customer::nameLabels()
{
    static const QStringList l{QStringLiteral("Nickname:"),     QStringLiteral("Title:"),
                               QStringLiteral("First Name:"),   QStringLiteral("Middle Name:"),
                               QStringLiteral("Last Name:"),    QStringLiteral("Post-nominal:"),
                               QStringLiteral("Position:"),     QStringLiteral("---"),
                               QStringLiteral("Firm's Name:"),  QStringLiteral("Firm's Division:")};
    return l;
}

const QStringList &Customer::addressLabels()
{
    static const QStringList l{QStringLiteral("Addr 1:"),  QStringLiteral("Addr 2:"),   QStringLiteral("City:"),
                               QStringLiteral("State/Province:"), QStringLiteral("Country:"), QStringLiteral("ISO Code:"),
                               QStringLiteral("Postal Code:"), QStringLiteral("Time Zone:")};
    return l;
}

const QStringList &Customer::contactLabels()
{
    static const QStringList l{QStringLiteral("Primary Phone:"),    QStringLiteral("Primary eMail:"),
                               QStringLiteral("Pager Number:"),     QStringLiteral("Secondary Phone:"),
                               QStringLiteral("Secondary eMail:"),  QStringLiteral("Alt Contact Name:"),
                               QStringLiteral("Alt Contact Phone:"), QStringLiteral("Alt Contact eMail:")};
    return l;
}

const QStringList &Customer::billingLabels()
{
    static const QStringList l{QStringLiteral("Current State:"), QStringLiteral("Next Invoice:"),
                               QStringLiteral("Next Details:"),  QStringLiteral("Last Invoice:"),
                               QStringLiteral("Last Details:"),  QStringLiteral("Other Details:")};
    return l;
}

const QStringList &Customer::miscLabels()
{
    // The lambda runs once and yields "Note #1:" to "Note #10:". In the sorted map "Note #10:"
    // comes before "Note #1:", because '0' sorts before ':'.
    static const QStringList l = [] {
        QStringList out;
        for (int i = 1; i <= 10; ++i)
            out << QStringLiteral("Note #%1:").arg(i);
        return out;
    }();
    return l;
}

Customer::Customer(const QString &newId)
{
    initRecord(&newId);
}

// With a null pointer the id stays and everything else is reset, so an existing customer can be
// blanked without losing its identity. The constructor passes its argument's address and so sets
// both.
void Customer::initRecord(const QString *newId)
{
    if (newId)
        id = *newId;
    nickname.clear();
    names = emptyGroup(nameLabels());
    address = emptyGroup(addressLabels());
    contacts = emptyGroup(contactLabels());
    billing = emptyGroup(billingLabels());
    misc = emptyGroup(miscLabels());
    m_users.clear();
    m_bases.clear();
    modified = false;
    createRev = QStringLiteral(VESK_RELEASE);
    createdTime = staffNeverDate();
    lastEditTime = staffNeverDate();
    readOnlyApiEnabled = false;
    readWriteApiEnabled = false;
    generalCmdsApiEnabled = false;
    maxUsers = 1;
    maxBases = 0;
    readOnlyPassword.clear();
    readWritePassword.clear();
    staff.clear();
}

// Both values are put in by one arg call, so a "%1" inside a user name is not replaced again.
// "anna" with "UA000001" is stored as "anna (UA000001)". An entry already in the list is not
// looked for and would appear twice.
void Customer::addUserAccount(const QString &name, const QString &userId, bool clearFirst)
{
    if (clearFirst)
        m_users.clear();
    m_users.prepend(QStringLiteral("%1 (%2)").arg(name, userId));
}

void Customer::setUsers(const QStringList &entries)
{
    m_users = entries;
}

void Customer::setBases(const QStringList &items)
{
    m_bases.clear();
    // Trimming has to come before the cut: the first field of " BASE1 (x)" would be empty, while
    // the trimmed text gives "BASE1". A blank item is stored as an empty string and left out again
    // by getBaseList.
    for (const QString &item : items)
        m_bases << item.trimmed().section(QLatin1Char(' '), 0, 0);
}

namespace {
// Blank entries are dropped on reading, not on storing, so the user and base counts, which use
// these lists, leave them out while the stored lists stay as they were set.
QStringList nonEmptyTrimmed(const QStringList &list)
{
    QStringList out;
    for (const QString &s : list) {
        const QString t = s.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}
} // namespace

QStringList Customer::getUserList() const
{
    return nonEmptyTrimmed(m_users);
}

QStringList Customer::getBaseList() const
{
    return nonEmptyTrimmed(m_bases);
}

QString Customer::getDisplayName() const
{
    if (!nickname.isEmpty())
        return nickname.trimmed();
    QString t = QStringLiteral("%1 %2").arg(names.value(QStringLiteral("First Name:")),
                                            names.value(QStringLiteral("Last Name:")));
    // The length includes the joining space: with both names empty the text is one space, and "A
    // B" has three characters, so the firm's name is added to both. "Anna" without a last name
    // gives five characters and stands alone.
    if (t.size() < 4)
        t += QStringLiteral(" %1").arg(getFirmName());
    return t.trimmed();
}

// Only the ends are trimmed. An empty middle name leaves two spaces between first and last name,
// which HTML shows as one.
QString Customer::getFullName() const
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(names.value(QStringLiteral("Title:")), names.value(QStringLiteral("First Name:")),
             names.value(QStringLiteral("Middle Name:")), names.value(QStringLiteral("Last Name:")),
             names.value(QStringLiteral("Post-nominal:")))
        .trimmed();
}

// The pointer leads into the staff list itself, so it must not be kept across a change of that
// list. An index outside the list gives null.
const StaffAccount *Customer::getStaffAt(int index) const
{
    return index >= 0 && index < staff.size() ? &staff.at(index) : nullptr;
}

QStringList Customer::getStaffNames() const
{
    QStringList out;
    for (const StaffAccount &s : staff)
        out << s.name;
    return out;
}

bool Customer::hasAddress() const
{
    return !address.value(QStringLiteral("Addr 1:")).isEmpty() && !address.value(QStringLiteral("City:")).isEmpty();
}

// Staff logins carry their own changed flags, so clearing the record's flag alone does not make
// this false while one of theirs is still set.
bool Customer::isModified() const
{
    if (modified)
        return true;
    for (const StaffAccount &s : staff) {
        if (s.changed)
            return true;
    }
    return false;
}

// The prefix is inserted unescaped because callers pass markup such as "&nbsp;"; text from a user
// must not go there. The result starts with a line break, so it can be appended directly to a
// heading. Except for the second address line, rows appear even when their value is empty.
QString Customer::getAddressHtml(const QString &prefix) const
{
    const QString line = QStringLiteral("<br><nobr>%1%2: %3</nobr>");
    QString out = line.arg(prefix, QStringLiteral("Addr"), escHtml(address.value(QStringLiteral("Addr 1:"))));
    if (!address.value(QStringLiteral("Addr 2:")).isEmpty())
        out += line.arg(prefix, QStringLiteral("Addr"), escHtml(address.value(QStringLiteral("Addr 2:"))));
    out += line.arg(prefix, QStringLiteral("City"), escHtml(address.value(QStringLiteral("City:"))));
    out += line.arg(prefix, QStringLiteral("State/Province"), escHtml(address.value(QStringLiteral("State/Province:"))));
    out += line.arg(prefix, QStringLiteral("Country"), escHtml(address.value(QStringLiteral("Country:"))));
    out += line.arg(prefix, QStringLiteral("Postal Code"), escHtml(address.value(QStringLiteral("Postal Code:"))));
    return out;
}

QString Customer::getContactSummaryHtml() const
{
    QString out = QStringLiteral("<nobr>Contact Information</nobr><br><nobr>Primary</nobr><br>"
                                 "<nobr>&nbsp;&nbsp;&nbsp;Phone: <font color=blue><b>%1</b></font></nobr><br>"
                                 "<nobr>&nbsp;&nbsp;&nbsp;eMail: <font color=blue><b>%2</b></font></nobr>")
                      .arg(escHtml(getPrimaryPhone()), escHtml(getPrimaryEmail()));
    const QString pager = contacts.value(QStringLiteral("Pager Number:"));
    if (!pager.isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Pager: <b>%1</b></nobr>").arg(escHtml(pager));
    return out;
}

QString Customer::getContactsHtml() const
{
    QString out = getContactSummaryHtml();
    const QString p2 = contacts.value(QStringLiteral("Secondary Phone:"));
    const QString e2 = contacts.value(QStringLiteral("Secondary eMail:"));
    // One filled value is enough to show the block, so the other line may then be blank.
    if (!p2.isEmpty() || !e2.isEmpty())
        out += QStringLiteral("<br><nobr>Secondary</nobr><br><nobr>&nbsp;&nbsp;&nbsp;Phone: <b>%1</b></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;eMail: <b>%2</b></nobr>")
                   .arg(escHtml(p2), escHtml(e2));
    const QString an = contacts.value(QStringLiteral("Alt Contact Name:"));
    const QString ap = contacts.value(QStringLiteral("Alt Contact Phone:"));
    const QString ae = contacts.value(QStringLiteral("Alt Contact eMail:"));
    if (!an.isEmpty() || !ap.isEmpty() || !ae.isEmpty())
        out += QStringLiteral("<br><nobr>Alternative Contact</nobr><br><nobr>&nbsp;&nbsp;&nbsp;Name: <b>%1</b></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;Phone: <b>%2</b></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;eMail: <b>%3</b></nobr>")
                   .arg(escHtml(an), escHtml(ap), escHtml(ae));
    return out;
}

// The nickname shown here comes from the names map, whereas getDisplayName uses the separate
// nickname member; setting one does not change the other.
QString Customer::getSummaryHtml() const
{
    QString out = QStringLiteral("<nobr>Customer Summary</nobr><br><nobr>&nbsp;&nbsp;&nbsp;Nickname: %1</nobr><br>"
                                 "<nobr>&nbsp;&nbsp;&nbsp;Full Name: <font color=blue><b>%2</b></font></nobr>")
                      .arg(escHtml(names.value(QStringLiteral("Nickname:"))), escHtml(getFullName()));
    const QString position = names.value(QStringLiteral("Position:"));
    if (!position.isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Position: %1 </nobr>").arg(escHtml(position));
    if (!getFirmName().isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Firm: <font color=blue><b>%1</b></font> </nobr>").arg(escHtml(getFirmName()));
    if (!getFirmDivision().isEmpty())
        out += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;Division: %1 </nobr>").arg(escHtml(getFirmDivision()));
    if (!getPrimaryPhone().isEmpty() || !getPrimaryEmail().isEmpty())
        out += QStringLiteral("<br><nobr>Preferred Contact</nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;Phone: <font color=blue><b>%1</b></font></nobr><br>"
                              "<nobr>&nbsp;&nbsp;&nbsp;eMail: <font color=blue><b>%2</b></font></nobr>")
                   .arg(escHtml(getPrimaryPhone()), escHtml(getPrimaryEmail()));
    // The address block is already escaped HTML, so it must not be escaped a second time here.
    if (hasAddress())
        out += QStringLiteral("<br><nobr>Postal Address </nobr>%1").arg(getAddressHtml(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
    return out;
}

namespace {

// Three-way choice for one field: with 1 before and 5 in the file, an own value still at 1 leaves
// the 5, while an own value of 3 replaces it. When both sides changed the field, the caster's
// value wins.
template<typename T>
void takeOwn(Customer *fresh, const Customer &own, const Customer &before, T Customer::*field)
{
    if (!(own.*field == before.*field))
        fresh->*field = own.*field;
}

// A staff login as the file and its editors hold it, without what its use
// changes.
QString staffEditText(StaffAccount account)
{
    // The account is passed by value, so these resets do not touch the caller's entry. Two logins
    // that differ only in their use, say 3 uses against 7, then give the same text.
    account.useCount = 0;
    account.lastUseTime = QDateTime();
    account.lastIp.clear();
    account.changed = false;
    return staffEntryToText(account);
}

// The texts keep the list's order, so moving, adding or removing a login counts as an edit too.
QStringList staffEditTexts(const StaffList &list)
{
    QStringList texts;
    for (const StaffAccount &s : list)
        texts << staffEditText(s);
    return texts;
}

// Takes the list by reference because the returned pointer leads into it. Names are compared with
// case, and the first match wins.
const StaffAccount *staffNamed(const StaffList &list, const QString &name)
{
    for (const StaffAccount &s : list) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

} // namespace

// The id is not merged, so all three records have to be of the same customer. A field added to the
// class needs a line here as well, or the caster's change to it is lost in the merge.
void Customer::takeOwnChange(const Customer &own, const Customer &before)
{
    for (QString Customer::*text : {&Customer::nickname, &Customer::createRev, &Customer::readOnlyPassword,
                                    &Customer::readWritePassword})
        takeOwn(this, own, before, text);
    // A map is compared and taken as a whole: if the caster changed only the city, its entire
    // address group replaces the file's.
    for (FieldMap Customer::*map : {&Customer::names, &Customer::address, &Customer::contacts, &Customer::billing,
                                    &Customer::misc})
        takeOwn(this, own, before, map);
    for (bool Customer::*flag : {&Customer::readOnlyApiEnabled, &Customer::readWriteApiEnabled,
                                 &Customer::generalCmdsApiEnabled})
        takeOwn(this, own, before, flag);
    for (int Customer::*number : {&Customer::maxUsers, &Customer::maxBases})
        takeOwn(this, own, before, number);
    takeOwn(this, own, before, &Customer::createdTime);
    takeOwn(this, own, before, &Customer::lastEditTime);
    if (own.m_users != before.m_users)
        m_users = own.m_users;
    if (own.m_bases != before.m_bases)
        m_bases = own.m_bases;
    if (staffEditTexts(own.staff) != staffEditTexts(before.staff)) {
        // The caster edited its staff logins: its list is in force.
        staff = own.staff;
    } else {
        for (StaffAccount &s : staff) {
            const StaffAccount *o = staffNamed(own.staff, s.name);
            const StaffAccount *b = staffNamed(before.staff, s.name);
            // A login missing from either of the caster's two states has no difference to add, so
            // the file's entry stays as read.
            if (!o || !b)
                continue;
            // Adds only the uses since the last common state: 12 in the file, 10 before and 13 now
            // give 15. Assigning the caster's count would drop the two uses noted in the file.
            s.useCount += o->useCount - b->useCount;
            // Time and address describe the same use, so they are taken together.
            if (o->lastUseTime != b->lastUseTime) {
                s.lastUseTime = o->lastUseTime;
                s.lastIp = o->lastIp;
            }
            s.changed = s.changed || o->changed;
        }
    }
    // Once set on either side, the flag stays set, so a change still to be written is not
    // forgotten by the merge.
    modified = modified || own.modified;
}
