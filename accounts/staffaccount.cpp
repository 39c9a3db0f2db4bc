#include "accounts/staffaccount.h"

#include "foundation/iptextpadding.h"

#include <QLocale>
#include <QStringList>

namespace {
QString tf(bool on)
{
    return on ? QStringLiteral("T") : QStringLiteral("F");
}

QString toB64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString fromB64(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QDateTime fromSeconds(const QString &text)
{
    bool ok = false;
    const qint64 s = text.trimmed().toLongLong(&ok);
    return QDateTime::fromSecsSinceEpoch(ok ? s : 0, Qt::UTC);
}

QString yesOrDisabled(bool on)
{
    return on ? QStringLiteral("<font color=green>Yes</font>") : QStringLiteral("<font color=red>Disabled</font>");
}

QString passwordMark(const QString &password)
{
    return password.isEmpty() ? QStringLiteral("(none)") : QStringLiteral("****");
}
} // namespace

QDateTime staffNeverDate()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
}

void initStaffAccount(StaffAccount *account)
{
    if (!account)
        return;
    *account = StaffAccount();
    account->lastUseTime = staffNeverDate();
    account->createdTime = staffNeverDate();
    account->lastEditTime = staffNeverDate();
}

QString staffEntryToText(const StaffAccount &a)
{
    const QStringList fields{tf(a.enabled),
                             a.name,
                             a.email,
                             tf(a.readWriteEnabled),
                             toB64(a.readWritePassword),
                             tf(a.readOnlyEnabled),
                             toB64(a.readOnlyPassword),
                             a.ownerId,
                             a.createRev,
                             QString::number(a.createdTime.toSecsSinceEpoch()),
                             QString::number(a.lastEditTime.toSecsSinceEpoch()),
                             a.lastIp,
                             QString::number(a.lastUseTime.toSecsSinceEpoch()),
                             QString::number(a.useCount),
                             QStringLiteral("F"),
                             toB64(a.phone)};
    return fields.join(QLatin1Char(','));
}

bool staffEntryFromText(const QString &text, StaffAccount *out)
{
    QStringList f = text.split(QLatin1Char(','));
    if (f.size() < 14 || !out)
        return false;
    while (f.size() < 16)
        f << QString();
    StaffAccount a;
    initStaffAccount(&a);
    a.enabled = f.at(0) == QLatin1String("T");
    a.name = f.at(1);
    a.email = f.at(2);
    a.readWriteEnabled = f.at(3) == QLatin1String("T");
    a.readWritePassword = fromB64(f.at(4));
    a.readOnlyEnabled = f.at(5) == QLatin1String("T");
    a.readOnlyPassword = fromB64(f.at(6));
    a.ownerId = f.at(7);
    a.createRev = f.at(8);
    a.createdTime = fromSeconds(f.at(9));
    a.lastEditTime = fromSeconds(f.at(10));
    a.lastIp = f.at(11);
    a.lastUseTime = fromSeconds(f.at(12));
    a.useCount = f.at(13).trimmed().toInt();
    a.changed = f.at(14) == QLatin1String("T");
    a.phone = fromB64(f.at(15));
    *out = a;
    return true;
}

QString staffListToText(StaffList *list)
{
    if (!list)
        return QString();
    QStringList parts;
    for (StaffAccount &a : *list) {
        a.changed = false;
        parts << toB64(staffEntryToText(a));
    }
    return parts.join(QLatin1Char(','));
}

StaffList staffListFromText(const QString &text)
{
    StaffList out;
    if (text.isEmpty())
        return out;
    for (const QString &part : text.split(QLatin1Char(','))) {
        StaffAccount a;
        if (staffEntryFromText(fromB64(part), &a))
            out << a;
    }
    return out;
}

QString staffSummaryHtml(const StaffAccount &a, const QString &ownerName)
{
    return QStringLiteral("<nobr>Staff: <b>%1</b></nobr><br><nobr>Email: %2</nobr><br><nobr>Phone: %3</nobr><br>"
                          "<nobr>Owned by: <b>%4</b></nobr><br><nobr>Last Connection: %5 (used %L6 times)</nobr><br>"
                          "<nobr>Connected from the IP: %7</nobr>")
        .arg(a.name.toHtmlEscaped(), a.email.toHtmlEscaped(), a.phone.toHtmlEscaped(), ownerName.toHtmlEscaped(),
             QLocale::c().toString(a.lastUseTime.toLocalTime(), QStringLiteral("ddd MMMM d yyyy 'at' h:m:s ap")))
        .arg(a.useCount)
        .arg(a.lastIp.toHtmlEscaped());
}

QString staffDetailsHtml(const StaffAccount &a)
{
    const QString last = a.lastUseTime == staffNeverDate() || !a.lastUseTime.isValid()
        ? QStringLiteral("Never")
        : QLocale::c().toString(a.lastUseTime, QStringLiteral("ddd MMMM dd yyyy 'at' h:m:s ap"));
    return QStringLiteral("<nobr>Staffer Name: <font color=blue><b>%1</b></font></nobr><br>"
                          "<nobr>&nbsp;&nbsp;eMail: <font color=blue><b>&lt;%2&gt;</b></font></nobr><br>"
                          "<nobr>&nbsp;&nbsp;Contact: <b>%3</b></nobr><br>"
                          "<nobr>&nbsp;&nbsp;Last Usage: <b>%4</b> From the IP: %5</nobr><br>"
                          "<nobr>&nbsp;&nbsp;Is Enabled for use: <b>%6</b></nobr><br>"
                          "<nobr>&nbsp;&nbsp;Is <i>Read-Write</i> Enabled: <b>%7</b> Pw: <b>%8</b></nobr><br>"
                          "<nobr>&nbsp;&nbsp;Is <i>Read-Only</i> Enabled: <b>%9</b> Pw: <b>%10</b></nobr><br><br>")
        .arg(a.name.toHtmlEscaped(), a.email.toHtmlEscaped(), a.phone.toHtmlEscaped(), last,
             padIpText(a.lastIp).toHtmlEscaped(), yesOrDisabled(a.enabled), yesOrDisabled(a.readWriteEnabled),
             passwordMark(a.readWritePassword), yesOrDisabled(a.readOnlyEnabled))
        .arg(passwordMark(a.readOnlyPassword));
}
