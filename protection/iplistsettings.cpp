// The IP lists' settings: the stored bans and exemptions, the blocked and
// exempt name lists, loaded and saved.
#include "protection/iplist.h"

#include "foundation/appsettings.h"
#include "foundation/settingssync.h"
#include "foundation/listsetting.h"
#include "foundation/netaddress.h"
#include "model/mountpt.h"
#include "protection/ipbanitems.h"
#include "protection/ipgeolookup.h"
#include "protection/ipkey.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include "foundation/texthelpers.h"

// ---- settings and stored lists --------------------------------------------------

namespace {

// Empty parts are dropped, but an item of blanks only survives: "a,,b" gives two items, "a, ,b"
// gives three. Nothing is trimmed here, so a caller that cares about blanks has to trim each item
// itself.
QStringList splitIpList(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A list setting as the settings file holds it: written by the program it is
// one quoted text; typed in by hand without quotes, the settings reader
// already split it at its commas.
QStringList splitIpList(const QVariant &value)
{
    return splitIpList(listSettingText(value));
}

// Exact, case-sensitive comparison that keeps the first of equal items, so the order of the list
// holds. Items that differ only by blanks count as different unless they were trimmed before.
void dedupe(QStringList *list)
{
    list->removeDuplicates();
}

// An item's address (and range end) as the lists take it; false, with the
// reason, for an address that is none or a range that ends before it starts.
bool checkItemRange(const QString &first, const QString &last, QString *why)
{
    // Both ends go through ipKeyOf, so the check works on parsed addresses and not on the
    // spelling. The reason is written only when the result is false; on success *why keeps what it
    // had.
    const IpKey a = ipKeyOf(first);
    if (!a.isValid()) {
        *why = QStringLiteral("invalid address");
        return false;
    }
    // An empty end and the text "0" both mean a single address, which may then be of any kind
    // ipKeyOf accepts.
    if (last.isEmpty() || last == QLatin1String("0"))
        return true;
    const IpKey b = ipKeyOf(last);
    // Ranges are held and compared as IPv4 numbers, so an item with an end needs IPv4 on both
    // sides.
    if (!a.isV4() || !b.isV4()) {
        *why = QStringLiteral("invalid range end");
        return false;
    }
    if (b.v4 < a.v4) {
        *why = QStringLiteral("range ends before it starts");
        return false;
    }
    return true;
}

} // namespace

// With bansOnly the settings, name lists and exemptions stay as they are and just the bans are
// read; with permanentOnly the temporary bans are left out. The bans are added to those already in
// m_bans, which is not emptied here. A bad item costs only itself: it is skipped and the load goes
// on, so the result is true in every case.
bool IPlist::loadBannedIPdetails(bool bansOnly, bool permanentOnly)
{
    AppSettings *s = m_settings;
    // The item is text from the settings file and goes into a log that takes markup, hence the
    // escaping.
    const auto skipped = [this](const QString &key, const QString &item, const QString &why) {
        log(QStringLiteral("IP lists: skipped the %1 item \"%2\": %3.").arg(key, escHtml(item), why), 4);
    };
    if (!bansOnly) {
        const auto readInt = [s](const char *key, int def) {
            return s->getIPbanSettings(QLatin1String(key), def).toInt();
        };
        const auto readBool = [s](const char *key, bool def) {
            return s->getSwitch(QStringLiteral("IPbanSettings"), QLatin1String(key), def);
        };
        IpBanConfig &c = m_cfg;
        // A freshly built configuration supplies the default for each key, so the defaults are
        // kept in one place, the IpBanConfig type, and not repeated here.
        const IpBanConfig d;
        c.enableBanLogic = readBool("enableBanLogic", d.enableBanLogic);
        c.firstTripCnt = readInt("firstTripCnt", d.firstTripCnt);
        c.secondTripCnt = readInt("secondTripCnt", d.secondTripCnt);
        c.banPeriod = readInt("banPeriod", d.banPeriod);
        c.forgivePeriod = readInt("forgivePeriod", d.forgivePeriod);
        c.pushInMult = readInt("pushInMult", d.pushInMult);
        c.doShortChecks = readBool("doShortChecks", d.doShortChecks);
        c.minKBin = readInt("minKBin", d.minKBin);
        c.minSecCon = readInt("minSecCon", d.minSecCon);
        c.enableRepeatChecks = readBool("enableRepeatChecks", d.enableRepeatChecks);
        c.repeatCnt = readInt("repeatCnt", d.repeatCnt);
        c.repeatMult = readInt("repeatMult", d.repeatMult);
        c.enableConnectionPerMinute = readBool("enableConnectionPerMinute", d.enableConnectionPerMinute);
        c.ConnectionPerMinuteRate = readInt("ConnectionPerMinuteRate", d.ConnectionPerMinuteRate);
        c.enableConnectionPerIP = readBool("enableConnectionPerIP", d.enableConnectionPerIP);
        c.ConnectionPerIP = readInt("ConnectionPerIP", d.ConnectionPerIP);
        c.enableBaseBandwidthLimit = readBool("enableBaseBandwidthLimit", d.enableBaseBandwidthLimit);
        c.BaseBandwidthLimitRate = readInt("BaseBandwidthLimitRate", d.BaseBandwidthLimitRate);
        c.countCasterRequests = readBool("countCasterRequests", d.countCasterRequests);
        c.enableQuickSandBoxLogic = readBool("enableQuickSandBoxLogic", d.enableQuickSandBoxLogic);
        c.qbBanPeriod = readInt("qbBanPeriod", d.qbBanPeriod);
        c.enableSandBoxLogic = readBool("enableSandBoxLogic", d.enableSandBoxLogic);
        c.enableBanByName = readBool("enableBanByName", d.enableBanByName);
        c.enableBanByEmail = readBool("enableBanByEmail", d.enableBanByEmail);
        c.enableBanByUserAgent = readBool("enableBanByUserAgent", d.enableBanByUserAgent);
        c.showBANevents = readBool("showBANevents", d.showBANevents);
        c.showUNBANevents = readBool("showUNBANevents", d.showUNBANevents);
        c.showCasterRequests = readBool("showCasterRequests", d.showCasterRequests);

        m_monitorAgents = splitIpList(s->getIPbanSettings(QStringLiteral("monitorAgents"),
                                                        defaultMonitorAgents().join(QLatin1Char(','))));
        // Trimming comes first because it turns a blank item into an empty one, which removeAll
        // then drops, and because it makes "a" and " a" equal for the dedupe that follows.
        for (QString &a : m_monitorAgents)
            a = a.trimmed();
        m_monitorAgents.removeAll(QString());
        dedupe(&m_monitorAgents);
        m_geoLookupUrl = s->getIPbanSettings(QStringLiteral("geoLookupUrl"), QStringLiteral(VESK_IP_SERVICE_URL))
                             .toString()
                             .trimmed();
        m_geoLookup->setUrl(m_geoLookupUrl);

        addBlockedMountNames(splitIpList(s->getIPbanSettings(QStringLiteral("pushInBanNames"))));
        // The reserved names are added whatever the setting says, so deleting them from the
        // settings file does not unblock them. The plain append may repeat names that were saved
        // earlier; the dedupe clears that up.
        m_blockedNames += reservedMountNames();
        dedupe(&m_blockedNames);
        dedupe(&m_blockedPatterns);

        // The reset must come before the stored items are added: it puts the defaults back and
        // empties the patterns, so it would wipe out the stored items if it ran after them.
        resetBlockedEmails();
        addBlockedEmails(splitIpList(s->getIPbanSettings(QStringLiteral("emailBanNames"))));
        dedupe(&m_blockedEmails);
        dedupe(&m_blockedEmailPatterns);

        // Typed in by hand the items may have blanks after their commas.
        for (const QString &agent : splitIpList(s->getIPbanSettings(QStringLiteral("userAgentsBanNames")))) {
            if (!agent.trimmed().isEmpty())
                m_blockedAgents << agent.trimmed();
        }
        dedupe(&m_blockedAgents);

        // Older saves merged the monitor prefixes into the operator's list;
        // they are a setting of their own now.
        QStringList exemptAgents = splitIpList(s->getIPbanSettings(QStringLiteral("exemptAgents")));
        // Both the built-in prefixes and the ones configured now are filtered out, so
        // m_monitorAgents has to be read before this point.
        const QStringList monitors = defaultMonitorAgents() + m_monitorAgents;
        exemptAgents.erase(std::remove_if(exemptAgents.begin(), exemptAgents.end(),
                                          [&monitors](const QString &a) { return monitors.contains(a); }),
                           exemptAgents.end());
        dedupe(&exemptAgents);
        m_exemptAgents = exemptAgents;

        // Exemptions are replaced, not merged: addExemptIP only appends, so without this a second
        // load would hold each one twice.
        m_exempt.clear();
        QStringList items = splitIpList(s->getIPbanSettings(QStringLiteral("exemptIPs")));
        items.removeDuplicates();
        for (const QString &raw : items) {
            // Each item in its own form: "first~last#note#" as the program
            // writes it, or an address or wildcard as typed in.
            const QString item = raw.trimmed();
            const bool current = item.contains(QLatin1Char('#')) || item.contains(QLatin1Char('~'));
            const IpBanItems::Item it = current ? IpBanItems::parseAddressItem(item) : IpBanItems::parseWildcard(item);
            QString why;
            // The order matters: addExemptIP runs only for an item that passed the range check. If
            // it is the one to refuse, no reason was filled in and the log says "not added".
            if (!checkItemRange(it.first, it.last, &why) || !addExemptIP(it.first, it.last))
                skipped(QStringLiteral("exemptIPs"), item, why.isEmpty() ? QStringLiteral("not added") : why);
        }

        // A trip count below 2 falls back to 10 and is not raised to 2, so a stored 0 or 1 gives
        // 10 while a stored 2 stays.
        if (c.firstTripCnt < 2)
            c.firstTripCnt = 10;
        if (c.secondTripCnt < 2)
            c.secondTripCnt = 10;
        if (c.banPeriod < 10)
            c.banPeriod = 10;
        if (c.forgivePeriod < 1)
            c.forgivePeriod = 1;
        // This has to follow the correction of firstTripCnt. With a stored firstTripCnt of 1 and
        // repeatCnt of 5, the first becomes 10, 5 is below that, and repeatCnt becomes 20.
        if (c.repeatCnt < c.firstTripCnt)
            c.repeatCnt = 2 * c.firstTripCnt;
    }

    // The switch is off only while the bans are restored. Any way out added between here and the
    // line that sets it back must restore it too, or the next save would store it as off.
    const bool showBans = m_cfg.showBANevents;
    m_cfg.showBANevents = false;
    // The bans a start restores are in force in this run, so they count as
    // issued in it, each once: re-reading the permanent ones later (a reset of
    // the ban list) issues none.
    const qint64 issuedBefore = m_bansIssued;
    const int heldBefore = m_bans.size();

    for (const QString &raw : splitIpList(s->getIPbanSettings(QStringLiteral("permBannedIPs")))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const bool currentForm = item.contains(QLatin1Char('~')) || item.contains(QLatin1Char('#'));
        IpBanItems::Item it = currentForm ? IpBanItems::parseAddressItem(item) : IpBanItems::parseWildcard(item);
        // An item typed in by hand has no field for a mount name, so it gets a fixed one; an item
        // in the program's form brings its own.
        if (!currentForm)
            it.mountName = QStringLiteral("perm");
        QString why;
        if (!checkItemRange(it.first, it.last, &why)) {
            skipped(QStringLiteral("permBannedIPs"), item, why);
            continue;
        }
        banIP(it.first, it.last, it.mountName, QString(), it.note, false, false, true, true, true, 0);
    }

    if (!permanentOnly) {
        const qint64 now = nowUtcSecs();
        // The ban items have no place for the sandbox mark, so the addresses
        // whose ban is a sandbox are a list of their own: without it, a
        // restart would turn a sandbox into a ban that refuses every client.
        QSet<QString> sandboxes;
        for (const QString &raw : splitIpList(s->getIPbanSettings(QStringLiteral("sandboxedIPs")))) {
            // The set holds the normalised key text, not the spelling in the file, so the lookup
            // further down still matches when the two lists write the same address differently.
            const IpKey key = ipKeyOf(raw.trimmed());
            if (key.isValid())
                sandboxes.insert(key.text);
        }
        for (const QString &raw : splitIpList(s->getIPbanSettings(QStringLiteral("tempBannedIPs")))) {
            const QString item = raw.trimmed();
            IpBanItems::Item it;
            if (!IpBanItems::parseTempItem(item, &it))
                continue;
            // A ban that ends in this very second counts as over. Expired items are not taken into
            // m_bans by this loop, and since a save writes the list from m_bans, they are not
            // carried on from here.
            if (it.untilUtc <= now)
                continue;
            QString why;
            if (!checkItemRange(it.first, it.last, &why)) {
                skipped(QStringLiteral("tempBannedIPs"), item, why);
                continue;
            }
            // The end is stored as UTC seconds and shown in local time. The C locale keeps the day
            // and month names in English whatever the system's language is.
            const QString end = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(it.untilUtc).toLocalTime(),
                                                      QStringLiteral("ddd MMMM d  h:m:s ap"));
            if (!it.last.isEmpty())
                log(QStringLiteral("Reloading Temp Ban IP:%1 to %2 will expire at: %3, Note:%4")
                        .arg(escHtml(it.first), escHtml(it.last), end, escHtml(it.note)),
                    4);
            else
                log(QStringLiteral("Reloading Temp Ban IP:%1 will expire at: %2, Note:%3")
                        .arg(escHtml(it.first), end, escHtml(it.note)),
                    4);
            // Only a single address can get its sandbox mark back, which matches the save: it
            // lists no ranges among the sandboxed addresses.
            addTempBan(it.first, it.last, it.untilUtc, it.note, it.mountName,
                       it.last.isEmpty() && sandboxes.contains(ipKeyOf(it.first).text));
        }
    }
    m_cfg.showBANevents = showBans;
    // Whatever the calls above did to the counter is overwritten. With 5 issued before and the
    // list growing from 2 to 9 bans, a full load gives 12, a bansOnly load leaves 5. The qMax
    // keeps a list that got shorter from lowering the count.
    m_bansIssued = issuedBefore + (bansOnly ? 0 : qMax(0, m_bans.size() - heldBefore));

    m_banEventLines.clear();
    MountPt banned;
    banned.setName(kPermAgent);
    // The loop runs over a copy, so a change to m_bans during addConnect cannot invalidate it. Qt
    // containers share their data until one is changed, so the copy costs little. One MountPt
    // serves all rounds, with just its address replaced.
    for (const BannedIpEntry &b : QVector<BannedIpEntry>(m_bans)) {
        banned.setIpAddress(ipKeyDisplay(ipKeyOf(b.ipText)));
        addConnect(&banned, kPermAgent, false, true);
    }
    return true;
}

// Writes the state held in memory back under the keys the load reads, then syncs. The values are
// set one by one before the sync, so false tells that the sync failed, not that the settings
// object is unchanged.
bool IPlist::saveBannedIPdetails()
{
    AppSettings *s = m_settings;
    if (m_verbose)
        log(QStringLiteral("IPlist::savePermBannedList()"), 4);
    const IpBanConfig &c = m_cfg;
    const auto put = [s](const char *key, const QVariant &v) { s->setIPbanSettings(QLatin1String(key), v); };
    // The lists go back in the form the operator wrote them (quoted or not).
    const auto putList = [s](const char *key, const QStringList &items, const QString &separator) {
        const QString k = QLatin1String(key);
        s->setIPbanSettings(k, listSettingValue(items, s->getIPbanSettings(k), separator));
    };
    put("firstTripCnt", c.firstTripCnt);
    put("secondTripCnt", c.secondTripCnt);
    put("banPeriod", c.banPeriod);
    put("qbBanPeriod", c.qbBanPeriod);
    put("forgivePeriod", c.forgivePeriod);
    put("enableBanLogic", c.enableBanLogic);
    put("enableSandBoxLogic", c.enableSandBoxLogic);
    put("enableQuickSandBoxLogic", c.enableQuickSandBoxLogic);
    put("countCasterRequests", c.countCasterRequests);
    put("showCasterRequests", c.showCasterRequests);
    put("showBANevents", c.showBANevents);
    put("showUNBANevents", c.showUNBANevents);
    put("pushInMult", c.pushInMult);
    put("minKBin", c.minKBin);
    put("minSecCon", c.minSecCon);
    put("doShortChecks", c.doShortChecks);
    put("enableConnectionPerMinute", c.enableConnectionPerMinute);
    put("enableConnectionPerIP", c.enableConnectionPerIP);
    put("enableBaseBandwidthLimit", c.enableBaseBandwidthLimit);
    put("ConnectionPerMinuteRate", c.ConnectionPerMinuteRate);
    put("ConnectionPerIP", c.ConnectionPerIP);
    put("BaseBandwidthLimitRate", c.BaseBandwidthLimitRate);

    QStringList patterns;
    // Mount name patterns are held without their star. It has to be put back here, or the next
    // load would take "live*" for the plain name "live". The email patterns below keep their star
    // in memory and need no such step.
    for (const QString &p : m_blockedPatterns)
        patterns << p + QLatin1Char('*');
    putList("pushInBanNames", m_blockedNames + patterns, QStringLiteral(","));
    putList("emailBanNames", m_blockedEmails + m_blockedEmailPatterns, QStringLiteral(","));
    put("repeatCnt", c.repeatCnt);
    put("repeatMult", c.repeatMult);
    put("enableRepeatChecks", c.enableRepeatChecks);
    put("enableBanByName", c.enableBanByName);
    put("enableBanByEmail", c.enableBanByEmail);
    putList("exemptAgents", m_exemptAgents, QStringLiteral(","));
    putList("monitorAgents", m_monitorAgents, QStringLiteral(","));
    put("enableBanByUserAgent", c.enableBanByUserAgent);
    putList("userAgentsBanNames", m_blockedAgents, QStringLiteral(","));

    QStringList exempt;
    // A lastIp other than 0 marks a range, whose ends are written from the numbers. A single
    // address is written from its text, which also serves addresses that are not IPv4. The end "0"
    // is read back as no end by checkItemRange.
    for (const BannedIpEntry &e : m_exempt)
        exempt << IpBanItems::formatItem(e.lastIp ? ipIntToText(e.firstIp) : e.ipText,
                                         e.lastIp ? ipIntToText(e.lastIp) : QStringLiteral("0"), false, 0, e.note,
                                         e.mountName);
    putList("exemptIPs", exempt, QStringLiteral(","));

    QStringList perm;
    QStringList temp;
    QStringList sandboxes;
    for (const BannedIpEntry &b : m_bans) {
        // For a range the text is built from firstIp and lastIp, so both ends come from the same
        // numbers.
        const QString first = b.lastIp ? ipIntToText(b.firstIp) : b.ipText;
        const QString last = b.lastIp ? ipIntToText(b.lastIp) : QString();
        if (b.permanent) {
            perm << IpBanItems::formatItem(first, last, false, 0, b.note, b.mountName);
        } else {
            temp << IpBanItems::formatItem(first, last, true, b.untilUtc, b.note, b.mountName);
            if (b.sandboxed && !b.lastIp)
                sandboxes << first;
        }
    }
    perm.sort(Qt::CaseSensitive);
    temp.sort(Qt::CaseSensitive);
    sandboxes.sort(Qt::CaseSensitive);
    // The blank after the comma is harmless because the load trims each item of these three lists.
    putList("permBannedIPs", perm, QStringLiteral(", "));
    putList("tempBannedIPs", temp, QStringLiteral(", "));
    putList("sandboxedIPs", sandboxes, QStringLiteral(", "));

    if (!syncSettingsChecked(s)) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> The IP ban lists could not be saved to %1.")
                .arg(escHtml(s->fileName())),
            2);
        return false;
    }
    return true;
}

// Takes the list as given. Monitor prefixes in it are not filtered out here, as they are when the
// settings are loaded.
void IPlist::setExemptAgents(const QStringList &agents)
{
    m_exemptAgents = agents;
}

// Replaces the exemptions with items of the form "first" or "first~last", the latter with an
// optional bracketed part. An item that addExemptIP refuses is logged there and left out; the
// others are still taken.
void IPlist::setExemptIPs(const QStringList &items)
{
    m_exempt.clear();
    for (const QString &item : items) {
        const int tilde = item.indexOf(QLatin1Char('~'));
        if (tilde < 0) {
            addExemptIP(item.trimmed(), QString());
            continue;
        }
        QString last = item.mid(tilde + 1);
        const int bracket = last.indexOf(QLatin1String(" ["));
        if (bracket >= 0)
            last = last.left(bracket);
        addExemptIP(item.left(tilde).trimmed(), last.trimmed());
    }
}

// Appends one exemption, or logs and returns false for a bad address or range. It does not look
// for an equal entry, so a caller has to remove duplicates first.
bool IPlist::addExemptIP(const QString &first, const QString &last)
{
    const IpKey a = ipKeyOf(first);
    QString why;
    if (!a.isValid() || !checkItemRange(first, last, &why)) {
        log(QStringLiteral("The text \"%1\" is no valid address; not exempted.").arg(escHtml(first)), 4);
        return false;
    }
    BannedIpEntry e;
    e.ipText = a.text;
    e.firstIp = a.v4;
    e.lastIp = (last.isEmpty() || last == QLatin1String("0")) ? 0 : ipKeyOf(last).v4;
    if (e.lastIp == e.firstIp)
        e.lastIp = 0;
    e.note = QStringLiteral("Exempt");
    m_exempt.append(e);
    return true;
}

// A star anywhere makes an item a pattern, and it stays in the stored text. An item that differs
// only in case from one already held is not added, so the first spelling wins.
void IPlist::addBlockedEmails(const QStringList &items)
{
    for (const QString &item : items) {
        QStringList &list = item.contains(QLatin1Char('*')) ? m_blockedEmailPatterns : m_blockedEmails;
        if (!list.contains(item, Qt::CaseInsensitive))
            list << item;
    }
}

void IPlist::addBlockedMountNames(const QStringList &items)
{
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        // Only a star at the end makes a pattern: "live*" is kept as "live", while "li*ve" goes to
        // the plain names as it stands. A lone "*" leaves nothing before the star and adds
        // nothing. Both comparisons are case-sensitive.
        if (item.endsWith(QLatin1Char('*'))) {
            const QString p = item.left(item.size() - 1);
            if (!p.isEmpty() && !m_blockedPatterns.contains(p))
                m_blockedPatterns << p;
        } else if (!m_blockedNames.contains(item)) {
            m_blockedNames << item;
        }
    }
}

// The reserved names go as well; mergeReservedMountNames() brings them back.
void IPlist::clearBlockedMountNames()
{
    m_blockedNames.clear();
    m_blockedPatterns.clear();
}

// Going through addBlockedMountNames means names already held are not added again, so repeated
// calls do no harm.
void IPlist::mergeReservedMountNames()
{
    addBlockedMountNames(reservedMountNames());
}

void IPlist::resetBlockedEmails()
{
    m_blockedEmails = defaultBlockedEmails();
    m_blockedEmailPatterns.clear();
}

// Turns the text of an entry into the form the lists use: normalised text, firstIp, and lastIp,
// which is 0 for a single address. The entry is written only once the text has been accepted, so
// on false it is unchanged.
bool IPlist::fillBanRange(BannedIpEntry *entry) const
{
    const QString t = entry->ipText.trimmed();
    const IpKey k = ipKeyOf(t);
    if (k.isValid()) {
        entry->ipText = k.text;
        entry->firstIp = k.v4;
        entry->lastIp = 0;
        return true;
    }
    // A text that is no address may still be a wildcard, but only with the star as its last part.
    if (!t.endsWith(QLatin1String(".*")))
        return false;
    const IpBanItems::Item w = IpBanItems::parseWildcard(t);
    const IpKey a = ipKeyOf(w.first);
    const IpKey b = ipKeyOf(w.last);
    if (!a.isV4() || !b.isV4())
        return false;
    // The text becomes the first address of the range, so the wildcard as typed is gone and lastIp
    // alone tells that this is a range.
    entry->ipText = a.text;
    entry->firstIp = a.v4;
    entry->lastIp = b.v4;
    return true;
}

// Thins the usage list in steps, each harsher than the last. With a cap of 1000, t is 100: if the
// first step removes 40 entries, all browser entries go; if more than 100 entries are then left,
// the idle ones go too. Positions in m_usage held from before the call are no longer valid.
void IPlist::trimUsageEntries()
{
    const int t = m_usageCap / 10;
    const auto removeWhere = [this](const std::function<bool(const IpUsageEntry &)> &pred) {
        const int before = m_usage.size();
        m_usage.erase(std::remove_if(m_usage.begin(), m_usage.end(), pred), m_usage.end());
        return before - m_usage.size();
    };
    // The mildest step takes browser entries with a single connection and nothing bad counted
    // against them, so little of use is lost.
    const int removed = removeWhere(
        [](const IpUsageEntry &e) { return isBrowserAgent(e.agent) && e.badCount == 0 && e.connectionCount == 1; });
    if (removed < t)
        removeWhere([](const IpUsageEntry &e) { return isBrowserAgent(e.agent); });
    if (m_usage.size() > t)
        removeWhere([](const IpUsageEntry &e) { return e.activeCount == 0; });
    // The cap holds even when the entries left are all active: with 1030 left and a cap of 1000,
    // the first 30 in the list are dropped, whatever their state.
    if (m_usage.size() > m_usageCap)
        m_usage.erase(m_usage.begin(), m_usage.begin() + (m_usage.size() - m_usageCap));
}
