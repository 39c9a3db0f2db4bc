/*
 * Copies customer and staff records from the customer store into the plain login records of the
 * web login checks. Nothing is cached, so each call reads the store's present state. m_store turns
 * null when the store is deleted, and the answers are then zero, false or an empty list.
 */
#include "caster/server/customerweblogins.h"

#include "accounts/customerstore.h"

namespace {
WebStaffLogin toLogin(const StaffAccount &s)
{
    WebStaffLogin l;
    l.active = s.enabled;
    l.name = s.name;
    l.loginEmail = s.email;
    l.rwOn = s.readWriteEnabled;
    l.rwPassword = s.readWritePassword;
    l.roOn = s.readOnlyEnabled;
    l.roPassword = s.readOnlyPassword;
    return l;
}
} // namespace

CustomerWebLogins::CustomerWebLogins(CustomerStore *store) : m_store(store) {}

int CustomerWebLogins::customerCount() const
{
    return m_store ? m_store->customerCount() : 0;
}

bool CustomerWebLogins::customerAt(int index, WebCustomerLogin *out) const
{
    const Customer *c = m_store ? m_store->getCustomerAt(index) : nullptr;
    // On failure the caller's record is left untouched.
    if (!c || !out)
        return false;
    out->id = c->id;
    out->displayName = c->getDisplayName();
    out->primaryEmail = c->getPrimaryEmail();
    out->roOn = c->readOnlyApiEnabled;
    out->rwOn = c->readWriteApiEnabled;
    out->reports = c->generalCmdsApiEnabled;
    out->roPassword = c->readOnlyPassword;
    out->rwPassword = c->readWritePassword;
    // The caller may reuse one record for several customers; without clearing, the staff of the
    // previous one would be able to log in under this one.
    out->staff.clear();
    for (const StaffAccount &s : c->staff)
        out->staff << toLogin(s);
    return true;
}

QList<WebStaffLogin> CustomerWebLogins::adminStaffList() const
{
    QList<WebStaffLogin> out;
    if (m_store) {
        for (const StaffAccount &s : m_store->adminStaffList())
            out << toLogin(s);
    }
    return out;
}
