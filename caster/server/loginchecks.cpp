/*
 * Matches web logins against the operator's settings and the web login directory. Two index
 * conventions tie the methods together: a customer index of -1 stands for the operator, 0 and up
 * for a directory entry and -2 for no match, while a staff index of -1 is the primary login, 0 and
 * up a staff entry and -2 no match. checkAdminWebLogin finds the staff index itself through
 * findLoginIndex; checkCustomerWebLogin expects both indexes from its caller. The indexes are
 * positions in lists fetched again by each call, so they hold only while the directory keeps its
 * order.
 */
#include "caster/server/loginchecks.h"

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
#include "caster/server/weblogindirectory.h"
#include "caster/server/serverstreams.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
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

// An empty stored password means none is set and matches nothing, not even an empty entry. The
// comparison is exact, including capitalisation.
bool passwordMatches(const QString &stored, const QString &given)
{
    return !stored.isEmpty() && stored == given;
}

} // namespace

// Looks at primary addresses only; a staff member's address is not found here. On false *index
// keeps its old value, so the caller must test the result first.
bool LoginChecks::findCustomerByEmail(const QString &email, int *index) const
{
    if (email.isEmpty() || !index)
        return false;
    // The operator comes before the customers, so an address used by both resolves to -1. The
    // empty check above keeps an unset admin address from matching.
    if (email.compare(m_server.webSettings().adminEmail(), Qt::CaseInsensitive) == 0) {
        *index = -1;
        return true;
    }
    if (!m_server.webLogins())
        return false;
    for (int i = 0; i < m_server.webLogins()->customerCount(); ++i) {
        WebCustomerLogin c;
        if (m_server.webLogins()->customerAt(i, &c) && c.primaryEmail.compare(email, Qt::CaseInsensitive) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

// An empty realm counts as the operator's. -2 means unknown and makes findLoginIndex fail at once.
int LoginChecks::realmIndex(const QString &realm) const
{
    if (realm.isEmpty())
        return -1;
    // Customer names are tried before the reserved words, so a customer whose display name is
    // "Admin" gets its own index and not -1.
    if (m_server.webLogins()) {
        for (int i = 0; i < m_server.webLogins()->customerCount(); ++i) {
            WebCustomerLogin c;
            if (m_server.webLogins()->customerAt(i, &c) && c.displayName.compare(realm, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    for (const char *reserved : {"admin", "administrator", "caster admin"}) {
        if (realm.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return -1;
    }
    return -2;
}

// Finds who an address belongs to within one realm, without looking at passwords or at whether the
// login is active. A failed search sets *staffIndex to -2, but the early return for an unknown
// realm leaves it untouched.
bool LoginChecks::findLoginIndex(const QString &email, int customerIndex, int *staffIndex) const
{
    if (customerIndex == -2 || !staffIndex)
        return false;
    if (customerIndex == -1) {
        // The second test matters when no admin address is configured: an empty address would
        // otherwise equal it.
        if (email.compare(m_server.webSettings().adminEmail(), Qt::CaseInsensitive) == 0 && !m_server.webSettings().adminEmail().isEmpty()) {
            *staffIndex = -1;
            return true;
        }
        const QList<WebStaffLogin> staff = m_server.webLogins() ? m_server.webLogins()->adminStaffList() : QList<WebStaffLogin>();
        for (int i = 0; i < staff.size(); ++i) {
            // Blank staff entries are skipped but still count, so i stays the position in the full
            // list.
            if (!staff.at(i).isEmpty() && staff.at(i).loginEmail.compare(email, Qt::CaseInsensitive) == 0) {
                *staffIndex = i;
                return true;
            }
        }
        *staffIndex = -2;
        return false;
    }
    WebCustomerLogin c;
    if (!m_server.webLogins() || !m_server.webLogins()->customerAt(customerIndex, &c)) {
        *staffIndex = -2;
        return false;
    }
    if (c.primaryEmail.compare(email, Qt::CaseInsensitive) == 0) {
        *staffIndex = -1;
        return true;
    }
    for (int i = 0; i < c.staff.size(); ++i) {
        if (!c.staff.at(i).isEmpty() && c.staff.at(i).loginEmail.compare(email, Qt::CaseInsensitive) == 0) {
            *staffIndex = i;
            return true;
        }
    }
    *staffIndex = -2;
    return false;
}

// Accepts the operator, admin staff, customers and customer staff. The passwords and switches of
// the matching login are gathered first and compared once at the end. *readOnly and *reports mean
// something only when the result is true.
bool LoginChecks::checkAdminWebLogin(const QString &email, const QString &password, int customerIndex,
                                   int *staffIndex, bool *readOnly, bool *reports) const
{
    if (email.isEmpty() || password.isEmpty() || !staffIndex || !readOnly || !reports)
        return false;
    *readOnly = false;
    *reports = false;
    if (!m_server.webSettings().webApiState())
        return false;
    if (!findLoginIndex(email, customerIndex, staffIndex))
        return false;
    QString rw, ro;
    // The operator's primary login has no on/off switches and no report setting, so these defaults
    // stand for it.
    bool rwAllowed = true, roAllowed = true, customerReports = true;
    if (customerIndex == -1) {
        if (*staffIndex == -1) {
            rw = m_server.webSettings().adminRWPassword();
            ro = m_server.webSettings().adminROPassword();
        } else {
            const QList<WebStaffLogin> staff = m_server.webLogins() ? m_server.webLogins()->adminStaffList() : QList<WebStaffLogin>();
            // The list is fetched a second time after findLoginIndex, so the index is checked
            // against its size before use.
            if (*staffIndex >= staff.size() || !m_server.webSettings().allowAdminStaffUse())
                return false;
            const WebStaffLogin &s = staff.at(*staffIndex);
            if (s.isEmpty() || !s.active)
                return false;
            // Copied out because the list that s refers to ends with this block.
            rw = s.rwPassword;
            ro = s.roPassword;
            rwAllowed = s.rwOn;
            roAllowed = s.roOn;
        }
    } else {
        WebCustomerLogin c;
        if (!m_server.webSettings().allowCustUse() || !m_server.webLogins() || !m_server.webLogins()->customerAt(customerIndex, &c))
            return false;
        customerReports = c.reports;
        if (*staffIndex == -1) {
            rw = c.rwPassword;
            ro = c.roPassword;
            rwAllowed = c.rwOn;
            roAllowed = c.roOn;
        } else {
            if (*staffIndex >= c.staff.size())
                return false;
            const WebStaffLogin &s = c.staff.at(*staffIndex);
            if (s.isEmpty() || !s.active)
                return false;
            rw = s.rwPassword;
            ro = s.roPassword;
            // A customer's switch also governs its staff: with the customer's rwOn off, a staff
            // member's own rwOn has no effect.
            rwAllowed = c.rwOn && s.rwOn;
            roAllowed = c.roOn && s.roOn;
        }
    }
    // Read-write is tried first, so when both passwords are the same the login gets write access.
    // checkCustomerWebLogin tries them the other way round.
    if (rwAllowed && passwordMatches(rw, password)) {
        *readOnly = false;
        *reports = customerReports;
        return true;
    }
    if (roAllowed && passwordMatches(ro, password)) {
        *readOnly = true;
        *reports = customerReports;
        return true;
    }
    return false;
}

// Serves customers only; an operator index of -1 is refused. *reports is filled before the
// password is compared, so it counts only when the result is true.
bool LoginChecks::checkCustomerWebLogin(const QString &email, const QString &password, int customerIndex,
                                      int staffIndex, bool *readOnly, bool *reports) const
{
    if (email.isEmpty() || password.isEmpty() || !readOnly || !reports)
        return false;
    *readOnly = true;
    *reports = false;
    if (!m_server.webSettings().webApiState() || !m_server.webSettings().allowCustUse())
        return false;
    WebCustomerLogin c;
    if (customerIndex < 0 || !m_server.webLogins() || !m_server.webLogins()->customerAt(customerIndex, &c))
        return false;
    if (staffIndex == -1) {
        if (c.primaryEmail.compare(email, Qt::CaseInsensitive) != 0)
            return false;
        *reports = c.reports;
        // Read-only is tried first, so when both passwords are the same the login is read-only.
        if (c.roOn && passwordMatches(c.roPassword, password)) {
            *readOnly = true;
            return true;
        }
        if (c.rwOn && passwordMatches(c.rwPassword, password)) {
            *readOnly = false;
            return true;
        }
        return false;
    }
    // Also turns away the -2 that findLoginIndex leaves for no match.
    if (c.staff.isEmpty() || staffIndex < 0 || staffIndex >= c.staff.size())
        return false;
    const WebStaffLogin &s = c.staff.at(staffIndex);
    // The address is compared again because the index comes from the caller and could point at
    // another person's entry.
    if (s.loginEmail.compare(email, Qt::CaseInsensitive) != 0 || !s.active)
        return false;
    *reports = c.reports;
    if (c.roOn && s.roOn && passwordMatches(s.roPassword, password)) {
        *readOnly = true;
        return true;
    }
    if (c.rwOn && s.rwOn && passwordMatches(s.rwPassword, password)) {
        *readOnly = false;
        return true;
    }
    return false;
}
