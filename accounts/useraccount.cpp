#include "accounts/useraccount.h"

#include "foundation/admissionvalues.h"


namespace {

QStringList splitEntries(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString afterEquals(const QString &item)
{
    const int eq = item.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : item.mid(eq + 1).trimmed();
}

bool flagText(const QString &value, bool def = false)
{
    return switchValue(value).value_or(def);
}

// A whole number of seconds: the text before any ".", 0 when not a number.
qint64 int64Text(const QString &value)
{
    bool ok = false;
    const qint64 v = value.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
    return ok ? v : 0;
}

double doubleText(const QString &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace

QStringList UserRestriction::allowList() const
{
    return splitEntries(allow);
}

QStringList UserRestriction::preventList() const
{
    return splitEntries(prevent);
}

QStringList UserAccount::restrictionNames()
{
    return {QStringLiteral("byTime"), QStringLiteral("byUse"),   QStringLiteral("byGeo"),
            QStringLiteral("byAgent"), QStringLiteral("byBase"), QStringLiteral("byIP"),
            QStringLiteral("byMac"),  QStringLiteral("byData")};
}

UserRestriction *UserAccount::restriction(int i)
{
    UserRestriction *all[] = {&byTime, &byUse, &byGeo, &byAgent, &byBase, &byIP, &byMac, &byData};
    return i >= 0 && i < 8 ? all[i] : nullptr;
}

const UserRestriction *UserAccount::restriction(int i) const
{
    return const_cast<UserAccount *>(this)->restriction(i);
}

void UserAccount::dropGoneConnections()
{
    for (int i = activeConnections.size() - 1; i >= 0; --i) {
        if (activeConnections.at(i).isNull())
            activeConnections.removeAt(i);
    }
}

int UserAccount::activeCount()
{
    dropGoneConnections();
    return activeConnections.size();
}

namespace AccountDetails {

static const QString *findItem(const QStringList &items, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &item : items) {
        if (item.startsWith(prefix))
            return &item;
    }
    return nullptr;
}

bool detailFlag(const UserRestriction *r, const QString &key, bool def)
{
    if (!r)
        return def;
    const QStringList items = splitEntries(r->details);
    const QString *item = findItem(items, key);
    return item ? flagText(afterEquals(*item), def) : def;
}

qint64 detailInt64(const UserRestriction *r, const QString &key, qint64 def)
{
    if (!r)
        return def;
    const QStringList items = splitEntries(r->details);
    const QString *item = findItem(items, key);
    return item ? int64Text(afterEquals(*item)) : def;
}

void parseGeoDetails(const QString &details, GeoDetails *out)
{
    if (!out || details.isEmpty())
        return;
    const QStringList items = details.split(QLatin1Char(','));
    auto at = [&items](int i) { return i < items.size() ? afterEquals(items.at(i)) : QString(); };
    out->shape = at(0);
    out->latitude = doubleText(at(1));
    out->longitude = doubleText(at(2));
    out->radiusKm = doubleText(at(3));
    out->north = doubleText(at(4));
    out->south = doubleText(at(5));
    out->east = doubleText(at(6));
    out->west = doubleText(at(7));
}

void parseUseDetails(const QString &details, UseTimeDetails *out)
{
    if (!out || details.isEmpty())
        return;
    const QStringList items = details.split(QLatin1Char(','));
    auto at = [&items](int i) { return i < items.size() ? afterEquals(items.at(i)) : QString(); };
    out->purchasedSec = int64Text(at(0));
    out->usedSec = int64Text(at(1));
    out->remainingSec = qMax<qint64>(0, out->purchasedSec - out->usedSec);
    out->autoRandE = flagText(at(2));
    out->emailOnAdd = flagText(at(3));
    out->emailOnPast = flagText(at(4));
    out->emailAt20 = flagText(at(5));
    out->emailAt50 = flagText(at(6));
    out->persistUntilD = flagText(at(7));
}

void parseUseTimes(const UserRestriction *r, qint64 *purchasedSec, qint64 *usedSec)
{
    if (!r)
        return;
    const QStringList items = splitEntries(r->details);
    if (items.size() < 3)
        return;
    if (purchasedSec)
        *purchasedSec = int64Text(afterEquals(items.at(0)));
    if (usedSec)
        *usedSec = int64Text(afterEquals(items.at(1)));
}

} // namespace AccountDetails
