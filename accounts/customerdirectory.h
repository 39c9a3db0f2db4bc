// What the user account store needs of the customer store: a customer's
// names and primary e-mail by id, its summaries and the owner choices of the
// account web form. The customer store implements it.
#pragma once

#include <QString>
#include <QStringList>

struct CustomerContact
{
    QString id;
    QString displayName;  // short name; "none" when empty
    QString fullName;
    QString primaryEmail; // "none" when empty
};

class CustomerDirectory
{
public:
    virtual ~CustomerDirectory() = default;
    // False when no customer has the id ("CA" and digits, "#" ignored);
    // `out` may be null.
    virtual bool findCustomer(const QString &id, CustomerContact *out) const = 0;
    // The short and the full HTML summary of a customer.
    virtual QString ownerSummaryHtml(const QString &id) const = 0;
    virtual QString ownerDetailsHtml(const QString &id) const = 0;
    // The select choices "value/text" of the owner field.
    virtual QStringList customerChoices() const = 0;
};
