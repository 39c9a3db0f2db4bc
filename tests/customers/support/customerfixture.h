// The caster around the customer store in tests: web login settings to
// set, the owner calls the store makes, a mail queue and a report folder.
#pragma once

#include "accounts/accountmailer.h"
#include "accounts/customerhost.h"
#include "accounts/customerstore.h"
#include "foundation/console.h"

#include <QHash>
#include <QStringList>

// Stands in for the program around a CustomerStore: calls made through CustomerHost are noted in
// public fields that a test reads, and the answers come from fields the test sets beforehand. Mail
// takes the same road, since mailer() hands out the embedded CustomerMailer, whose sent list keeps
// each message. The two helpers at the end give console text to search and staff logins to feed
// in.
struct CustomerMail
{
    QString address, name, subject, body;
    bool cc = false;
};

class CustomerMailer : public AccountMailer
{
public:
    QList<CustomerMail> sent;
    bool sendMail(const QString &address, const QString &name, const QString &subject, const QString &body, bool html,
                  bool ccAdmin) override
    {
        Q_UNUSED(html)
        sent.append({address, name, subject, body, ccAdmin});
        return true;
    }
};

class TestCustomerHost : public CustomerHost
{
public:
    bool webApi = true, custUse = true;
    QHash<QString, QStringList> userOwners; // customer id -> the entries last synced
    // Ids in call order with repeats kept, unlike userOwners, where a later sync of the same id
    // replaces the earlier one.
    QStringList releasedUsers, releasedBases;
    QStringList assignedBases;
    QString pagesPath;
    QStringList shownPages;
    CustomerMailer mail;
    bool withMailer = true;
    int lastNumber = 0;
    QString adminStaffText;
    QHash<QString, QString> userBlocks; // user id -> report block

    bool webApiEnabled() const override { return webApi; }
    bool customerUseAllowed() const override { return custUse; }
    void syncUserOwners(const QString &id, const QStringList &entries) override { userOwners.insert(id, entries); }
    void releaseUserOwners(const QString &id) override { releasedUsers << id; }
    void assignBaseOwners(const QString &id, const QString &, const QStringList &bases) override
    {
        // One string per call: CA000001 with the bases A and B becomes CA000001:A|B. The second
        // argument is dropped.
        assignedBases << id + QLatin1Char(':') + bases.join(QLatin1Char('|'));
    }
    void releaseBaseOwners(const QString &id, const QStringList &) override { releasedBases << id; }
    QString userReportBlock(const QString &userId, const QString &) const override { return userBlocks.value(userId); }
    QHash<QString, QString> baseStates; // mount name -> state; "Offline" when absent
    QString baseStateText(const QString &name) const override
    {
        return baseStates.value(name, QStringLiteral("Offline"));
    }
    QString baseReportLink(const QString &name) const override
    {
        // Both %1 marks take the name, once in the link target and once as the link text.
        return QStringLiteral("<a href=\"http://caster.example/VESK::BaseRpt?%1\">%1</a>").arg(name);
    }
    QString reportPagesPath() const override { return pagesPath; }
    bool showPage(const QString &, const QString &fileName) override
    {
        shownPages << fileName;
        return true;
    }
    // Null plays a host without mail; otherwise the pointer is to a member and is valid as long as
    // this host.
    AccountMailer *mailer() override { return withMailer ? &mail : nullptr; }
    QString operatorEmail() const override { return QStringLiteral("operator@caster.example"); }
    void storeLastCustomerNumber(int number) override { lastNumber = number; }
    void storeAdminStaffList(const QString &text) override { adminStaffText = text; }
};

inline QString transcript(const Console &console)
{
    QStringList lines;
    for (const ConsoleEntry &e : console.snapshot())
        lines << e.text;
    return lines.join(QLatin1Char('\n'));
}

// A staff login with both accesses granted.
inline StaffAccount makeStaff(const QString &name, const QString &email, const QString &rw, const QString &ro)
{
    StaffAccount s;
    initStaffAccount(&s);
    s.enabled = true;
    s.name = name;
    s.email = email;
    // An empty password leaves its access off, so an empty ro gives a login that is read-write
    // only.
    s.readWriteEnabled = !rw.isEmpty();
    s.readWritePassword = rw;
    s.readOnlyEnabled = !ro.isEmpty();
    s.readOnlyPassword = ro;
    return s;
}
