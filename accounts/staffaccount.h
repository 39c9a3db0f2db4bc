// A staff login: a web interface login that acts for one owner, a customer
// or the caster administrator, with its own read-only and read-write
// passwords. Each owner keeps an ordered list of them; the list holds the
// accounts by value.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct StaffAccount
{
    bool enabled = false;
    QString ownerId = QStringLiteral("CA000000");
    QString name;
    QString email;
    QString phone;
    bool readWriteEnabled = false;
    QString readWritePassword;
    bool readOnlyEnabled = false;
    QString readOnlyPassword;
    int useCount = 0;
    QDateTime lastUseTime;
    QString lastIp;
    bool changed = false;
    QString createRev;
    QDateTime createdTime;
    QDateTime lastEditTime;
};

using StaffList = QList<StaffAccount>;

// 2000-01-01 00:00 UTC: the time of a staff login that was never used or
// never edited ("Never" in summaries).
QDateTime staffNeverDate();
// Flags off, owner "CA000000", texts empty, count 0, times "never".
void initStaffAccount(StaffAccount *account);

// The stored form of one account: sixteen fields joined by "," (enabled,
// name, e-mail, read-write on, its password in Base64, read-only on, its
// password in Base64, owner id, version, created, edited, last IP, last use,
// use count, changed mark, phone in Base64). Older entries of 14 or 15
// fields load; fewer fail.
QString staffEntryToText(const StaffAccount &account);
bool staffEntryFromText(const QString &text, StaffAccount *out);
// A list as the Base64 texts of its entries joined by ","; clears every
// entry's changed mark. An empty list gives an empty text.
QString staffListToText(StaffList *list);
// The accounts of a stored list that parse, in order.
StaffList staffListFromText(const QString &text);

// HTML blocks of one login. Passwords are never shown, only whether they
// are set; every value is escaped.
QString staffSummaryHtml(const StaffAccount &account, const QString &ownerName);
QString staffDetailsHtml(const StaffAccount &account);
