// One customer account (a realm owner): its labelled field groups, the user
// accounts and base stations it owns, its Web API switches and passwords
// and its staff logins. A plain value: copying a customer copies its staff
// list. Every HTML builder escapes the values it inserts.
#pragma once

#include "accounts/staffaccount.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

using FieldMap = QMap<QString, QString>;

class Customer
{
public:
    static const QString kNoCustomer; // "CA000000"

    explicit Customer(const QString &id = kNoCustomer);

    // The labels of the field groups, in their order.
    static const QStringList &nameLabels();
    static const QStringList &addressLabels();
    static const QStringList &contactLabels();
    static const QStringList &billingLabels();
    static const QStringList &miscLabels();

    // Back to a new record; the id is replaced only when given.
    void initRecord(const QString *id = nullptr);

    QString id;
    QString nickname;
    FieldMap names;
    FieldMap address;
    FieldMap contacts;
    FieldMap billing;
    FieldMap misc;
    bool modified = false;
    QString createRev;
    QDateTime createdTime;
    QDateTime lastEditTime;
    bool readOnlyApiEnabled = false;
    bool readWriteApiEnabled = false;
    bool generalCmdsApiEnabled = false;
    int maxUsers = 1; // through the Web API; 0 means no limit
    int maxBases = 0;
    QString readOnlyPassword;
    QString readWritePassword;
    StaffList staff;

    // Users are "name (UAnnnnnn)" entries, bases mount point names; the
    // latest added comes first.
    void addUserAccount(const QString &name, const QString &userId, bool clearFirst);
    void setUsers(const QStringList &entries);
    // Keeps the first word of each item.
    void setBases(const QStringList &items);
    QStringList getUserList() const;
    QStringList getBaseList() const;
    int getUserCount() const { return getUserList().size(); }
    int getBaseCount() const { return getBaseList().size(); }

    QString getId() const { return id; }
    QString getDisplayName() const;
    QString getFullName() const;
    QString getPosition() const { return names.value(QStringLiteral("Position:")).trimmed(); }
    QString getFirmName() const { return names.value(QStringLiteral("Firm's Name:")); }
    QString getFirmDivision() const { return names.value(QStringLiteral("Firm's Division:")); }
    QString getPrimaryEmail() const { return contacts.value(QStringLiteral("Primary eMail:")); }
    QString getPrimaryPhone() const { return contacts.value(QStringLiteral("Primary Phone:")); }
    int getStaffCount() const { return staff.size(); }
    const StaffAccount *getStaffAt(int index) const;
    QStringList getStaffNames() const;
    bool hasAddress() const;
    bool isModified() const;
    // The caster's own change since the file last held the record (`own`
    // against `before`) applied to this record, the file as read again: a
    // value the caster changed takes its value, one it left keeps the
    // file's; staff logins keep the file's entries and add what the caster
    // noted of their use since.
    void takeOwnChange(const Customer &own, const Customer &before);

    QString getAddressHtml(const QString &prefix) const;
    QString getContactsHtml() const;
    QString getContactSummaryHtml() const;
    QString getSummaryHtml() const;

private:
    QStringList m_users;
    QStringList m_bases;
};
