/*
 * Holds the table of stored values that decide who may log in, push or be served, and finds the
 * ones whose value in a file cannot be relied on. admissionValues() builds that table once; the
 * lookups match a key against its patterns, in which a "*" part stands for one record name.
 * admissionDoubts() runs the lines of a parsed file through the same patterns and returns an
 * AdmissionDoubt for each value that is contradictory, misspelled, malformed or lost to a cut.
 * closingValueOf(), heldValue() and keepHeldValues() then turn a doubt into the value to use, and
 * closingValueText() into a sentence for the operator. Doubts and cached lookups point into the
 * static table, so its entries must not move once it is built.
 */
#include "foundation/admissionvalues.h"

#include "foundation/listsetting.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// These three texts become closingMeans for the patterns of the record files, so they must read on
// after the words "is in force, so" in closingValueText().
const QString kLeftOutAccount = QStringLiteral("the account is left out, its user cannot log in");
const QString kLeftOutReservation =
    QStringLiteral("the reservation is left out, nothing pushes by it and its names are closed to the master password");
const QString kLeftOutCustomer =
    QStringLiteral("the customer is left out, neither it nor its staff can log in to the web pages");

// Empty parts are dropped, so "/Misc//adminEmail" and "Misc/adminEmail" give the same two parts.
// Every pattern match below depends on this for its part counts.
QStringList keyParts(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Does the key `key` (stray slashes dropped) belong to `pattern`?
bool patternNames(const QString &pattern, const QString &key)
{
    const QStringList p = keyParts(pattern);
    const QStringList k = keyParts(key);
    if (p.size() != k.size())
        return false;
    for (int i = 0; i < p.size(); ++i) {
        if (p.at(i) != QLatin1String("*") && p.at(i) != k.at(i))
            return false;
    }
    return true;
}

// Does the key `key` (stray slashes dropped) belong to `pattern` but for the
// case of a part? Then the key as the pattern spells it, with the "*" parts
// the key gives.
bool patternNamesInOtherCase(const QString &pattern, const QString &key, QString *spelled)
{
    // An exact match passes here as well, so a caller that wants only the misspelled keys has to
    // try patternNames() first. The output is written only on success.
    const QStringList p = keyParts(pattern);
    QStringList k = keyParts(key);
    if (p.size() != k.size())
        return false;
    for (int i = 0; i < p.size(); ++i) {
        if (p.at(i) == QLatin1String("*"))
            continue;
        if (p.at(i).compare(k.at(i), Qt::CaseInsensitive) != 0)
            return false;
        k[i] = p.at(i);
    }
    *spelled = k.join(QLatin1Char('/'));
    return true;
}

bool isList(const AdmissionValue &v)
{
    return v.kind == AdmissionValue::Kind::BanList || v.kind == AdmissionValue::Kind::ExemptList;
}

// The written start of a key or group name that a cut ended: its whole
// parts, and the part it was cut in (empty after a slash).
struct WrittenStart
{
    // For a name cut as "Misc/admin" this holds "Misc" and partial holds "admin"; for "Misc/"
    // partial is empty, as the next part had not been begun.
    QStringList whole;
    QString partial;
};

WrittenStart writtenStart(const QString &name, bool endsWhole)
{
    // endsWhole says that the last part is known to be complete, as in a group line whose bracket
    // was closed. Otherwise the last part may have gone on, and it moves to partial unless a slash
    // ended it.
    WrittenStart start;
    start.whole = keyParts(name);
    if (!endsWhole && !name.endsWith(QLatin1Char('/')) && !start.whole.isEmpty())
        start.partial = start.whole.takeLast();
    return start;
}

// Could a key of `pattern` have been written on from `start`? Then the key
// it names, as far as the start gives its "*" parts.
bool mayContinue(const QString &pattern, const WrittenStart &start, QString *key)
{
    // A start with more parts than the pattern cannot belong to it; this check also keeps the
    // index of the partial part below the pattern's size. An empty start passes for every pattern,
    // since any key could have followed.
    const QStringList p = keyParts(pattern);
    if (start.whole.size() + (start.partial.isEmpty() ? 0 : 1) > p.size())
        return false;
    QStringList named = p;
    for (int i = 0; i < start.whole.size(); ++i) {
        if (p.at(i) == QLatin1String("*"))
            named[i] = start.whole.at(i);
        else if (p.at(i) != start.whole.at(i))
            return false;
    }
    // A partial part fits a fixed part that begins with it: "7/pass" can become "7/password" but
    // not "7/name". At a "*" any beginning fits, and the resulting key keeps the "*", because the
    // record's full name is unknown.
    const int at = start.whole.size();
    if (!start.partial.isEmpty() && p.at(at) != QLatin1String("*") && !p.at(at).startsWith(start.partial))
        return false;
    *key = named.join(QLatin1Char('/'));
    return true;
}

// A value the reader split at its commas is joined again with ", ", so the text may differ from
// the file's in the spacing around the commas.
QString valueText(const QVariant &value)
{
    return value.type() == QVariant::StringList ? value.toStringList().join(QStringLiteral(", ")) : value.toString();
}

// What a line means, to tell lines that set a key alike from lines that do not.
QString meaning(const AdmissionValue &v, const QVariant &value)
{
    // A list means its items, in any order and spacing.
    if (isList(v)) {
        // Items a, b, a and items b, a both come out as "a,b", so two such lines do not count as a
        // contradiction.
        QStringList items = listSettingItems(value);
        items.removeDuplicates();
        items.sort();
        return items.join(QLatin1Char(','));
    }
    const QString text = valueText(value).trimmed();
    // "yes" and "1" both mean "true" here. A text that is no switch value falls through and is
    // compared as it stands, so it still differs from a readable one.
    if (v.kind == AdmissionValue::Kind::Switch) {
        if (const std::optional<bool> on = switchValue(value))
            return *on ? QStringLiteral("true") : QStringLiteral("false");
    }
    return text;
}

// The mask has a fixed length, so messages built with it show neither the password nor how long it
// is. The staff lists and API entries have the Password kind in the table and are masked as well.
QString shown(const AdmissionValue &v, const QVariant &value)
{
    return v.kind == AdmissionValue::Kind::Password ? QStringLiteral("****") : valueText(value);
}

bool isEmptyText(const QVariant &value)
{
    return valueText(value).trimmed().isEmpty();
}

} // namespace

QString builtInMasterPassword()
{
    return QStringLiteral("mplkdz908172hsvbn#");
}

// The static is initialised on the first call, which C++ makes safe against concurrent first
// calls, and is const afterwards. Callers may therefore keep pointers to its entries for the life
// of the program.
const QVector<AdmissionValue> &admissionValues()
{
    using K = AdmissionValue::Kind;
    // For a settings value, closing is what takes force when the stored value is in doubt, and
    // means tells the operator its effect. It is the restrictive side, which for a switch may be
    // true or false: anonymousUser closes to false, requireSecure to true.
    const auto settings = [](const char *key, K kind, const QVariant &closing, const char *means) {
        return AdmissionValue{AdmissionFile::Settings, QLatin1String(key), kind, closing, QLatin1String(means)};
    };
    // The record helpers leave closing invalid, because a doubt about one value leaves out the
    // whole record instead of replacing that value.
    const auto account = [](const char *key, K kind) {
        return AdmissionValue{AdmissionFile::Accounts, QStringLiteral("*/") + QLatin1String(key), kind, QVariant(),
                              kLeftOutAccount};
    };
    const auto reservation = [](const char *key, K kind) {
        return AdmissionValue{AdmissionFile::Reservations, QStringLiteral("PushedInReservations/*/") + QLatin1String(key),
                              kind, QVariant(), kLeftOutReservation};
    };
    const auto customer = [](const char *key, K kind) {
        return AdmissionValue{AdmissionFile::Customers, QStringLiteral("*/") + QLatin1String(key), kind, QVariant(),
                              kLeftOutCustomer};
    };
    static const QVector<AdmissionValue> values = [&] {
    QVector<AdmissionValue> list = {
        settings("Misc/anonymousUser", K::Switch, false, "rovers need an account"),
        settings("Misc/anonymousUserNeedsEmail", K::Switch, true,
                 "a rover without an account must give an e-mail address as its user name"),
        settings("Misc/specialUser", K::Switch, false, "the built-in service account names are unknown users"),
        settings("Pushed/allowPUSHinConnections", K::Switch, false, "no base station may push in"),
        settings("Pushed/password", K::Password, QString(), "only reservations push"),
        settings("Pushed/masterPushNames", K::BanList, QVariant(),
                 "every name any of them keeps stays the operator's, closed to customers' reservations"),
        settings("Misc/webApiState", K::Switch, false, "the web interface gives no session"),
        settings("Misc/requireSecure", K::Switch, true, "web logins work only over a TLS listener"),
        settings("Misc/allowCustUse", K::Switch, false, "customers and their staff cannot log in to the web interface"),
        settings("Misc/allowAdminStaffUse", K::Switch, false,
                 "the administrator's staff cannot log in to the web interface"),
        settings("Misc/adminEmail", K::Text, QString(), "no administrator logs in to the web pages"),
        settings("Misc/adminRWPassword", K::Password, QString(), "no administrator logs in to the web pages by it"),
        settings("Misc/adminPassword", K::Password, QString(), "no administrator logs in to the web pages by it"),
        settings("Misc/adminROPassword", K::Password, QString(), "no administrator logs in to the web pages by it"),
        settings("Misc/adminStaffList", K::Password, QString(), "no administrator's staff logs in to the web pages"),
        settings("IPbanSettings/enableBanLogic", K::Switch, true,
                 "the bans, blocked names and connection rules are in force"),
        settings("IPbanSettings/enableBanByName", K::Switch, true, "blocked mount point names are refused"),
        settings("IPbanSettings/enableBanByEmail", K::Switch, true, "blocked e-mail names are refused"),
        settings("IPbanSettings/enableBanByUserAgent", K::Switch, true, "blocked agents are refused"),
        settings("IPbanSettings/permBannedIPs", K::BanList, QVariant(), "every address any of them bans stays banned"),
        settings("IPbanSettings/tempBannedIPs", K::BanList, QVariant(), "every address any of them bans stays banned"),
        settings("IPbanSettings/pushInBanNames", K::BanList, QVariant(), "every name any of them blocks stays blocked"),
        settings("IPbanSettings/emailBanNames", K::BanList, QVariant(), "every e-mail name any of them blocks stays blocked"),
        settings("IPbanSettings/userAgentsBanNames", K::BanList, QVariant(),
                 "every agent any of them blocks stays blocked"),
        settings("IPbanSettings/exemptIPs", K::ExemptList, QString(), "no address is spared the bans"),
        settings("IPbanSettings/exemptAgents", K::ExemptList, QString(), "no agent is spared the bans"),
        settings("IPbanSettings/monitorAgents", K::ExemptList, QString(), "no agent is trusted as the caster's monitor"),
        AdmissionValue{AdmissionFile::Settings, QStringLiteral("AVLsettings/AccessStyle"), K::Text,
                       QStringLiteral("Password in Html Header"), QStringLiteral("an AVL subscriber must send the password"),
                       {QString(), QStringLiteral("Open Access (no Password)"), QStringLiteral("Password in Html Header")}},
        settings("AVLsettings/Password", K::Password, QString(), "no AVL subscriber is served under password access"),
        account("name", K::Text),
        account("password", K::Password),
        account("disabled", K::Switch),
        account("disTRestrict", K::Switch),
        account("connectionLimit", K::Number),
        reservation("mountPt", K::Text),
        reservation("altMountPt", K::Text),
        reservation("userName", K::Text),
        reservation("password", K::Password),
        reservation("ipAddress", K::Text),
        reservation("oneIp", K::Switch),
        reservation("useSSL", K::Switch),
        reservation("useRev2", K::Switch),
        customer("allowReportAPI", K::Password),
        customer("allowUserEditAPI", K::Password),
        customer("allowGeneralCmdsAPI", K::Password),
        customer("staffList", K::Password),
        // Its login name: a staff entry that shares it is disabled while
        // the customer holds it.
        customer("contacts/Primary eMail:", K::Text),
    };
    // A raw TCP slot's guard: with singleIP on, only the peer at remoteHost
    // may be its source. Closed, the slot takes a source only from that
    // address, and none when the address is not given with certainty.
    list << settings("RawTcp/*/singleIP", K::Switch, true, "the slot takes a source only from its remoteHost address")
         << settings("RawTcp/*/remoteHost", K::Text, QString(), "the slot takes no source while singleIP is on");
    // Every restriction group of an account: its mode says whether it
    // applies, its lists and details what it lets in.
    for (const char *group : {"byTime", "byUse", "byGeo", "byAgent", "byBase", "byIP", "byMac", "byData"}) {
        const QString at = QLatin1String(group) + QLatin1Char('/');
        // The temporary byte array lives until the end of this statement, and account() copies the
        // characters into a QString before that, so no pointer to it outlives the call.
        list << account((at + QStringLiteral("mode")).toLatin1().constData(), K::Number);
        for (const char *key : {"allow", "prevent", "details"})
            list << account((at + QLatin1String(key)).toLatin1().constData(), K::Text);
    }
    return list;
    }();
    return values;
}

// Gives the prefix of the record a key lies in, slash included, or an empty string when it lies in
// none. "PushedInReservations/Base7/mountPt" in the reservations file gives
// "PushedInReservations/Base7/".
QString admissionRecordOf(AdmissionFile file, const QString &key)
{
    // Asked for every key of a file at each reading: kept per thread.
    thread_local QHash<QString, QString> known[4];
    // The enumerator is used as the index, so its values must stay within 0 to 3; a further
    // AdmissionFile needs a larger array here and in admissionValueOf().
    QHash<QString, QString> &cache = known[int(file)];
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    // The keys come from files and have no bound of their own, so the cache starts over when it
    // has grown past this size. The lookup that missed is not used again, so clearing does not
    // leave it dangling.
    if (cache.size() > 100000)
        cache.clear();
    const QStringList parts = keyParts(key);
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file != file)
            continue;
        const QStringList pattern = keyParts(v.key);
        const int star = pattern.indexOf(QStringLiteral("*"));
        // The key must go on after the record's name: "7/name" lies in record "7/", but "7" alone
        // does not. What follows the name is not compared, so keys that decide no admission also
        // find their record.
        if (star < 0 || parts.size() <= star + 1)
            continue;
        bool same = true;
        for (int i = 0; i < star; ++i)
            same = same && pattern.at(i) == parts.at(i);
        if (same)
            return *cache.insert(key, parts.mid(0, star + 1).join(QLatin1Char('/')) + QLatin1Char('/'));
    }
    return *cache.insert(key, QString());
}

// Gives the same answer as asking whether admissionValueOf() is non-null, but scans the table at
// each call instead of keeping the result.
bool decidesAdmission(AdmissionFile file, const QString &key)
{
    const QString name = reachableSettingsKey(key);
    return std::any_of(admissionValues().cbegin(), admissionValues().cend(),
                       [&](const AdmissionValue &v) { return v.file == file && patternNames(v.key, name); });
}

const AdmissionValue *admissionValueOf(AdmissionFile file, const QString &key)
{
    // Asked for every key of a file at each reading: kept per thread.
    thread_local QHash<QString, const AdmissionValue *> known[4];
    QHash<QString, const AdmissionValue *> &cache = known[int(file)];
    // Misses are kept too, as nullptr, so an ordinary key costs one scan of the table per thread.
    // The cache is keyed by the name as given, while the match uses the name a read reaches.
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    if (cache.size() > 100000)
        cache.clear();
    const QString name = reachableSettingsKey(key);
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file == file && patternNames(v.key, name))
            return *cache.insert(key, &v);
    }
    return *cache.insert(key, nullptr);
}

// An empty value, or a text outside these two lists, gives nullopt rather than false, so the
// caller can tell "off" from "unreadable". Case and outer spaces do not matter: " Yes " is on.
std::optional<bool> switchValue(const QVariant &stored)
{
    if (stored.type() == QVariant::Bool)
        return stored.toBool();
    const QString text = valueText(stored).trimmed().toLower();
    for (const char *on : {"true", "yes", "on", "1"}) {
        if (text == QLatin1String(on))
            return true;
    }
    for (const char *off : {"false", "no", "off", "0"}) {
        if (text == QLatin1String(off))
            return false;
    }
    return std::nullopt;
}

// Three cases: a missing value gives the caller's default, a readable one gives itself, and an
// unreadable one gives the table's closing side. With "maybe" stored, Misc/requireSecure reads as
// true and Misc/anonymousUser as false.
bool settingsSwitch(const QString &key, const QVariant &stored, bool absent)
{
    if (!stored.isValid())
        return absent;
    if (const std::optional<bool> on = switchValue(stored))
        return *on;
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file == AdmissionFile::Settings && v.key == key)
            return v.closing.toBool();
    }
    return false;
}

// Works in three passes: it judges each key the file sets, then, if the file ends part-way, adds
// the keys the cut name may have been and the keys the cut may have removed. The later passes skip
// a key already in doubt, so a key gets one doubt, with the reason found first.
QVector<AdmissionDoubt> admissionDoubts(const IniFileText &text, AdmissionFile file)
{
    QVector<const AdmissionValue *> values;
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file == file)
            values.append(&v);
    }
    const auto valueOf = [&values](const QString &key) -> const AdmissionValue * {
        for (const AdmissionValue *v : qAsConst(values)) {
            if (patternNames(v->key, key))
                return v;
        }
        return nullptr;
    };

    // A key that is one of them but for its case: under the spelling the
    // caster reads.
    const auto spelledOf = [&values](const QString &key, QString *spelled) -> const AdmissionValue * {
        for (const AdmissionValue *v : qAsConst(values)) {
            if (patternNamesInOtherCase(v->key, key, spelled))
                return v;
        }
        return nullptr;
    };

    // Every line that sets an admission value, under the name a read
    // reaches for its key; apart, those that give it in another case.
    QStringList order;
    // Both hashes are keyed by the spelling the caster reads, so exact and misspelled lines of one
    // value are judged together. The hashes have no order of their own; the list above keeps the
    // keys, and so the doubts, in file order.
    QHash<QString, QVector<IniValueLine>> linesOf;
    QHash<QString, QVector<IniValueLine>> otherCaseLinesOf;
    for (const IniValueLine &line : text.values) {
        QString key = reachableSettingsKey(line.key);
        const bool exact = valueOf(key) != nullptr;
        QString spelled;
        if (!exact && !spelledOf(key, &spelled))
            continue;
        if (!exact) {
            // The line keeps the key as it was written, so that the message can quote the wrong
            // spelling next to the right one.
            otherCaseLinesOf[spelled].append(IniValueLine{key, line.value, line.cut});
            key = spelled;
        } else {
            linesOf[key].append(line);
        }
        if (!order.contains(key))
            order.append(key);
    }
    QVector<AdmissionDoubt> doubts;
    const auto known = [&doubts](const QString &key) { return doubtOf(doubts, key) != nullptr; };
    for (const QString &key : qAsConst(order)) {
        // Cannot be null: a key enters the order list either because a pattern matched it or in
        // the spelling a pattern gave it.
        const AdmissionValue *v = valueOf(key);
        const QVector<IniValueLine> lines = linesOf.value(key);
        const QVector<IniValueLine> otherCase = otherCaseLinesOf.value(key);
        QStringList different;
        QStringList texts;
        QVariantList held;
        for (const IniValueLine &line : lines) {
            // The three lists grow together, one entry per distinct meaning. Lines "yes", "true"
            // and "off" leave held with "yes" and "off", so more than one entry in held marks a
            // contradiction, which heldValue() and keepHeldValues() test for.
            if (!different.contains(meaning(*v, line.value))) {
                different.append(meaning(*v, line.value));
                texts.append(QStringLiteral("\"%1\"").arg(shown(*v, line.value)));
                held.append(line.value);
            }
        }
        QVariantList heldInOtherCase;
        QStringList spellings;
        const IniValueLine *cutLine = nullptr;
        for (const IniValueLine &line : otherCase) {
            heldInOtherCase.append(line.value);
            if (!spellings.contains(line.key))
                spellings.append(line.key);
        }
        // The cut may be in a line of either spelling, so both groups are searched. The pointer
        // refers to the two local vectors and is valid only within this round of the loop.
        for (const QVector<IniValueLine> *group : {&lines, &otherCase}) {
            for (const IniValueLine &line : *group) {
                if (line.cut)
                    cutLine = &line;
            }
        }
        // There may be no exactly spelled line at all. Such a key has an entry in spellings, so
        // one of the first two branches below takes it before any later branch calls lines.last().
        const QString lastText = lines.isEmpty() ? QString() : valueText(lines.last().value);
        QString why;
        // The first matching reason is the one reported, so the order matters: a cut line comes
        // first because its value may be incomplete, and comparing or parsing it would give a
        // misleading reason.
        if (cutLine) {
            why = QStringLiteral("is \"%1\" on the line the file ends in without its line end, where a write may "
                                 "have stopped")
                      .arg(shown(*v, cutLine->value));
        } else if (!spellings.isEmpty()) {
            why = QStringLiteral("is written in another case (%1), which the caster does not read as %2")
                      .arg(spellings.join(QStringLiteral(", ")), key);
        } else if (different.size() > 1) {
            // The number counts every line that sets the key, not the distinct values: "true",
            // "yes" and "false" are reported as set 3 times with two values.
            why = QStringLiteral("is set %1 times with different values (%2)")
                      .arg(lines.size())
                      .arg(v->kind == AdmissionValue::Kind::Password ? QStringLiteral("not shown")
                                                                      : texts.join(QStringLiteral(", ")));
        } else if (v->kind == AdmissionValue::Kind::Switch && !switchValue(lines.last().value)) {
            why = QStringLiteral("is \"%1\", which is not true or false").arg(lastText);
        } else if (v->kind == AdmissionValue::Kind::Number) {
            // Only a whole decimal number passes: " 5 " does, while "5.0" and an empty text are in
            // doubt.
            bool number = false;
            lastText.trimmed().toLongLong(&number);
            if (!number)
                why = QStringLiteral("is \"%1\", which is not a number").arg(lastText);
        } else if (file == AdmissionFile::Settings
                   && (v->kind == AdmissionValue::Kind::Text || v->kind == AdmissionValue::Kind::Password)
                   && lines.last().value.type() == QVariant::StringList) {
            // An unquoted text with commas: the reader splits it, and the
            // program would read no text at all.
            why = QStringLiteral("is a list (\"%1\") where one text belongs").arg(shown(*v, lines.last().value));
        } else if (!v->choices.isEmpty() && !v->choices.contains(lastText.trimmed())) {
            // An empty choice is accepted as a value but left out of the message, where it would
            // show as a pair of empty quotes.
            QStringList quoted;
            for (const QString &choice : v->choices) {
                if (!choice.isEmpty())
                    quoted << QStringLiteral("\"%1\"").arg(choice);
            }
            // Passing both texts to one arg() call fills the places in a single pass, so a "%2"
            // inside the file's value is not taken for a place to fill.
            why = QStringLiteral("is \"%1\", which is none of %2").arg(lastText, quoted.join(QStringLiteral(", ")));
        }
        if (!why.isEmpty())
            doubts.append({key, why, v, held, heldInOtherCase});
    }
    // In a file that ends properly a missing key is simply not set, which is no doubt. Only a cut
    // end makes absence uncertain.
    if (!text.endsCut)
        return doubts;

    // A key or group cut before its value: every admission value it may
    // have been.
    const IniCutLine &cut = text.cutLine;
    if (cut.kind == IniCutLine::Kind::KeyName || cut.kind == IniCutLine::Kind::Group) {
        const bool group = cut.kind == IniCutLine::Kind::Group;
        // "[7]" names record 7 for certain, but "[7" may have been the start of "[71]". In the
        // second case the doubts carry the pattern's "*" in place of the record's name.
        const WrittenStart start = writtenStart(cut.name, group && cut.closed);
        const QString why = group ? QStringLiteral("is cut before its value: the file ends in the group line \"[%1%2\"")
                                        .arg(cut.name, cut.closed ? QStringLiteral("]") : QString())
                                  : QStringLiteral("is cut before its value: the file ends part-way through the key "
                                                   "name \"%1\"")
                                        .arg(cut.name);
        // No value was read for these keys, so both held lists stay empty.
        for (const AdmissionValue *v : qAsConst(values)) {
            QString key;
            if (mayContinue(v->key, start, &key) && !known(key))
                doubts.append({key, why, v, {}, {}});
        }
    }

    // What the cut took: the file is written whole and in order, so a value
    // it does not hold may have stood after the cut. In the settings file
    // that is any admission value it lacks; in a file of records, those the
    // record the file ends in lacks after the cut line's key (the records
    // before it are whole).
    const QString taken = QStringLiteral("is not in the file, which ends part-way through a line: the cut may have "
                                         "taken it");
    const QStringList cutParts = keyParts(reachableSettingsKey(cut.name));
    for (const AdmissionValue *v : qAsConst(values)) {
        const QStringList pattern = keyParts(v->key);
        // Without a "*" this is -1, which leaves the record empty and makes the key below the
        // whole pattern. Such a settings value skips the record checks and is in doubt whenever
        // the file lacks it.
        const int star = pattern.lastIndexOf(QStringLiteral("*"));
        QStringList record = pattern.mid(0, star + 1);
        if (star >= 0) {
            // The record the cut line belongs to, when it is one of this kind.
            if (cut.kind == IniCutLine::Kind::None || cutParts.size() <= star)
                continue;
            bool same = true;
            for (int i = 0; i <= star; ++i) {
                if (pattern.at(i) == QLatin1String("*"))
                    record[i] = cutParts.at(i);
                else
                    same = same && pattern.at(i) == cutParts.at(i);
            }
            const QString prefix = record.join(QLatin1Char('/')) + QLatin1Char('/');
            // A group that holds no admission value is none of these
            // records (the accounts file's "Misc").
            if (!same || std::none_of(order.cbegin(), order.cend(), [&prefix](const QString &k) { return k.startsWith(prefix); }))
                continue;
            // The writer writes a record's keys in order: the cut took
            // those after the line it stopped in, not one that sorts before
            // it (a record written by hand may lack that one).
            const QString below = cutParts.mid(star + 1).join(QLatin1Char('/'));
            // With the cut in "7/connectionLimit", "disabled" sorts after it and may have been
            // lost, while "byIP/mode" sorts before it and was simply not there. After a cut group
            // line such as "[7" the rest is empty, so no key is skipped.
            if (pattern.mid(star + 1).join(QLatin1Char('/')) < below)
                continue;
        }
        const QString key = (record + pattern.mid(star + 1)).join(QLatin1Char('/'));
        // A key given only in another case is missing from linesOf, but the first pass has already
        // raised a doubt for it, so it is not reported a second time as taken.
        if (!linesOf.contains(key) && !known(key))
            doubts.append({key, taken, v, {}, {}});
    }
    return doubts;
}

// The result points into the given vector, so it is invalid once that vector is changed or
// destroyed.
const AdmissionDoubt *doubtOf(const QVector<AdmissionDoubt> &doubts, const QString &key)
{
    for (const AdmissionDoubt &d : doubts) {
        if (d.key == key)
            return &d;
    }
    return nullptr;
}

// With fewer than two distinct values there is no contradiction and the value the reader chose
// stands. Otherwise all of them are returned as a list: limits 2 and 5 give "2", "5" instead of
// whichever line the reader took.
QVariant heldValue(const AdmissionDoubt &doubt, const QVariant &asRead)
{
    if (doubt.held.size() < 2)
        return asRead;
    QStringList texts;
    for (const QVariant &value : doubt.held)
        texts << valueText(value);
    return texts;
}

void keepHeldValues(QVariantMap *keys, const QString &group, const QVector<AdmissionDoubt> &doubts)
{
    for (const AdmissionDoubt &d : doubts) {
        // The group must end in its slash: "7/" turns "7/password" into "password", while a bare
        // "7" would also match the keys of record "71". Since held has at least two entries here,
        // the empty second argument of heldValue() is never returned.
        if (d.held.size() > 1 && d.key.startsWith(group))
            keys->insert(d.key.mid(group.size()), heldValue(d, QVariant()));
    }
}

QStringList recordAdmissionKeys(AdmissionFile file, bool switchesOnly)
{
    QStringList keys;
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file != file || (switchesOnly && v.kind != AdmissionValue::Kind::Switch))
            continue;
        const QStringList parts = keyParts(v.key);
        keys << parts.mid(parts.lastIndexOf(QStringLiteral("*")) + 1).join(QLatin1Char('/'));
    }
    return keys;
}

// Needs a doubt whose value pointer is set. The invalid closing of a record value reads as "false"
// for a switch and "none" for the other kinds, and the record's own text then says that it is left
// out.
QString closingValueText(const AdmissionDoubt &doubt)
{
    const AdmissionValue &v = *doubt.value;
    QString closing;
    if (v.kind == AdmissionValue::Kind::Switch)
        closing = v.closing.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (v.kind == AdmissionValue::Kind::BanList)
        closing = QStringLiteral("every item it is given anywhere in the file");
    else
        closing = v.closing.toString().isEmpty() ? QStringLiteral("none") : v.closing.toString();
    return QStringLiteral("%1 %2: %3 is in force, so %4").arg(doubt.key, doubt.why, closing, v.closingMeans);
}

QVariant closingValueOf(const AdmissionDoubt &doubt, const QVariant &current)
{
    // Exempt lists take this path as well and close to empty: a doubt may widen whom the bans hit,
    // but must not spare anyone.
    if (doubt.value->kind != AdmissionValue::Kind::BanList)
        return doubt.value->closing;
    // Every item any line gave, and those the store holds: a ban that one
    // of them holds is never dropped for a doubt about the others.
    QStringList items;
    // Lines giving a,b and b,c with d in the store yield "a,b,c,d". Although held has one entry
    // per distinct meaning, no item is lost, since lines of equal meaning have the same items.
    for (const QVariantList *values : {&doubt.held, &doubt.heldInOtherCase}) {
        for (const QVariant &value : *values)
            items += listSettingItems(value);
    }
    items += listSettingItems(current);
    items.removeDuplicates();
    return items.join(QLatin1Char(','));
}

// Builds one sentence from two independent halves, the rovers' access and the master password's
// state. Each half takes the first case that applies.
QString admissionLine(const AdmissionInForce &f)
{
    QString rovers;
    if (!f.anonymousUser)
        rovers = QStringLiteral("rovers need an account");
    else if (f.anonymousUserNeedsEmail)
        rovers = QStringLiteral("rovers need no account, only an e-mail address as user name (Misc/anonymousUser=true)");
    else
        rovers = QStringLiteral("rovers need no account, any rover is served (Misc/anonymousUser=true)");
    // The order of these cases carries meaning. Closed push-in overrides whatever the password is,
    // and a refused password has been written back empty, so it must be tested before the empty
    // case or the reason for the refusal would be lost. The refusal text follows the key's name
    // directly and so has to read like the why texts of admissionDoubts(), such as "is set 2
    // times".
    QString master;
    if (!f.pushInAllowed)
        master = QStringLiteral("no base station may push in (Pushed/allowPUSHinConnections=false), so no master "
                                "password is in force");
    else if (!f.masterRefusedBecause.isEmpty())
        master = QStringLiteral("no master password is in force (the settings file's Pushed/password %1, so it was "
                                "refused and written back empty), so only reservations push")
                     .arg(f.masterRefusedBecause);
    else if (!f.masterClosedBecause.isEmpty())
        master = QStringLiteral("the master password lets nothing in for this run (%1), so only reservations push")
                     .arg(f.masterClosedBecause);
    else if (f.masterPassword.isEmpty())
        master = QStringLiteral("no master password is in force (Pushed/password is empty), so only reservations push");
    else if (f.masterIsBuiltIn)
        master = QStringLiteral("the built-in master password is in force: anyone may push to a name without a "
                                "reservation with it (set your own Pushed/password)");
    else
        master = QStringLiteral("the built-in master password is not in force: a name without a reservation takes "
                                "your own Pushed/password");
    return QStringLiteral("Who gets in: %1; %2.").arg(rovers, master);
}
