/*
 * Turns stored relay connections into records and the saved ones back into settings. A
 * connection's address and login travel as one text, user:[password]@host:port/mount, which
 * parseDetailText splits and detailText builds; its other values are separate keys. Both
 * readConnectionDetails overloads parse that text first and apply slot values only if it was good.
 * RelayCasterManagement fills its list on construction, passing slot index -1 so that it reads the
 * remaining keys from its own group. Groups that fail its checks stay out of the list, and saving
 * writes just what the list holds.
 */
#include "caster/sources/relaycastermanagement.h"

#include "foundation/admissionvalues.h"
#include "caster/slots/slotsettings.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/settingssync.h"
#include "foundation/labels.h"
#include "model/mountpt.h"

#include <QTextCodec>

namespace {
const QString kConfigGroup = QStringLiteral("RelayCasterConfig");

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Stricter than hasControl: the space itself (0x20) counts, and isSpace adds blanks beyond ASCII,
// such as the no-break space U+00A0.
bool hasControlOrBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace())
            return true;
    }
    return false;
}

// The decoded password bytes as UTF-8 when they are valid UTF-8, else as the
// Latin-1 bytes older files hold.
QString passwordFromBytes(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // Both counts matter: a sequence cut off at the end is not invalid but remaining. The single
    // byte E9 opens a longer UTF-8 sequence, so it fails here and is read as the Latin-1 letter é.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

// Missing numbers become 0 and missing texts empty, as an invalid QVariant converts that way;
// defaults have to be in the map already. A switch that reads neither true nor false is off.
void applySlotValues(const QVariantMap &v, CasterConnectionDetails *r)
{
    auto b = [&](const char *k) { return switchValue(v.value(QLatin1String(k))).value_or(false); };
    auto i = [&](const char *k) { return v.value(QLatin1String(k)).toInt(); };
    auto d = [&](const char *k) { return v.value(QLatin1String(k)).toDouble(); };
    auto s = [&](const char *k) { return v.value(QLatin1String(k)).toString(); };
    r->parsing = b("parsing");
    r->zide_SendDuringUDecode = b("zide_SendDuringUDecode");
    r->logging = b("logging");
    r->loggingPt = i("loggingPt");
    r->extraTime = i("extraTime");
    r->hidden = b("hidden");
    r->useSSL = b("useSSL");
    r->useRev2 = b("useRev2");
    r->sendNMEA = b("sendNMEA");
    r->latitude = d("latitude");
    r->longitude = d("longitude");
    r->height = d("height");
    r->NMEArate = i("NMEArate");
    r->description = s("description");
    r->vanityName = s("vanityName");
    r->useManCasterEntry = b("useManCasterEntry");
    r->manCasterEntry = asciiFold(s("manCasterEntry"));
    // A switch whose list or text came out empty is turned off, here and for the zide values
    // below, so an active flag implies something to act on.
    if (r->manCasterEntry.isEmpty())
        r->useManCasterEntry = false;
    r->zide_FilterActive = b("zide_FilterActive");
    r->zide_Filter = parseIntList(s("zide_Filter"));
    if (r->zide_Filter.isEmpty())
        r->zide_FilterActive = false;
    r->zide_ForceEmptyMT1230 = b("zide_ForceEmptyMT1230");
    r->zide_AddActive = b("zide_AddActive");
    // The separator is the whole ",<br>", so a plain comma stays within an entry. Empty pieces are
    // dropped: "a,<br>,<br>b" gives two entries, a and b.
    r->zide_Add = s("zide_Add").split(QStringLiteral(",<br>"), Qt::SkipEmptyParts);
    if (r->zide_Add.isEmpty())
        r->zide_AddActive = false;
    r->zide_TransActive = b("zide_TransActive");
    r->zide_Trans = s("zide_Trans").split(QStringLiteral(",<br>"), Qt::SkipEmptyParts);
    if (r->zide_Trans.isEmpty())
        r->zide_TransActive = false;
}

// Returns false for a null record or a text that does not parse. In the latter case the record has
// its new name, but its address, login and other values are untouched.
bool storeParts(const QString &configurationName, const QString &detailText, CasterConnectionDetails *record,
                bool clearFirst)
{
    if (!record)
        return false;
    record->configurationName = configurationName;
    const DetailTextParts p = parseDetailText(detailText);
    if (!p.ok)
        return false;
    // The reset waits until the text has parsed, so a bad text does not wipe a record, and it
    // comes before the parts are stored, which it would otherwise clear.
    if (clearFirst)
        resetConnectionDetails(record);
    record->mountPt = p.mountPt;
    record->host = p.host;
    record->port = p.port;
    // A text without a login leaves the user and password as they are; with clearFirst that means
    // as the reset left them.
    if (p.hasCredentials) {
        record->user = p.user;
        record->password = p.password;
    }
    return true;
}
} // namespace

// Tells a stored but unreadable value from one that is absent: an invalid QVariant is no doubt,
// merely a key that was never set.
bool tlsSwitchInDoubt(const QVariant &stored)
{
    return stored.isValid() && !switchValue(stored).has_value();
}

// Works from the last '@' outward. In "u:p@h:2101/M" the marks are 3 for '@', 5 for the port's
// colon and 10 for the slash. Callers must check ok first, since a rejected text may return with
// some parts already filled.
DetailTextParts parseDetailText(const QString &text)
{
    DetailTextParts p;
    const QString line = text.section(QLatin1Char(';'), 0, 0).trimmed();
    // The last '@' is taken so that a user or a plain password may hold one; the host cannot.
    const int hostMark = line.lastIndexOf(QLatin1Char('@'));
    if (hostMark < 0)
        return p;
    const int portMark = line.indexOf(QLatin1Char(':'), hostMark);
    if (portMark < 0)
        return p;
    const int mountMark = line.indexOf(QLatin1Char('/'), portMark);
    if (mountMark < 0)
        return p;
    p.mountPt = line.mid(mountMark + 1);
    p.host = line.mid(hostMark + 1, portMark - hostMark - 1);
    const QString portText = line.mid(portMark + 1, mountMark - portMark - 1);
    if (hasControlOrBlank(p.host) || hasControlOrBlank(portText) || hasControlOrBlank(p.mountPt))
        return p;
    bool ok = false;
    const int port = portText.toInt(&ok);
    // A port that is no number or out of range, such as 70000, becomes 0 without failing the
    // parse; callers judge the 0 themselves.
    p.port = ok && port >= 1 && port <= 65535 ? quint16(port) : 0;

    const int colon = line.indexOf(QLatin1Char(':'));
    // In a text without a login the first colon is the port's, behind the '@', and an empty user
    // (colon at 0) counts as no login either.
    if (colon > 0 && colon < hostMark) {
        p.user = line.left(colon);
        p.password = line.mid(colon + 1, hostMark - colon - 1);
        // Brackets mark Base64, the form detailText writes. Any other password is taken literally,
        // so a plain one that itself begins with '[' and ends with ']' would be decoded too.
        if (p.password.startsWith(QLatin1Char('[')) && p.password.endsWith(QLatin1Char(']'))) {
            QString coded = p.password;
            coded.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            p.password = passwordFromBytes(QByteArray::fromBase64(coded.toLatin1()));
        }
        // Blanks are allowed in a login, unlike in the host, port and mount point, but control
        // characters reject the whole text.
        if (hasControl(p.user) || hasControl(p.password))
            return p;
        p.hasCredentials = true;
    }
    p.ok = true;
    return p;
}

void readConnectionDetails(int slotIndex, const QString &configurationName, const QString &detailText,
                           CasterConnectionDetails *record, bool clearFirst)
{
    // storeParts stands first because it must run for a negative index as well: such a caller
    // wants the text's parts and no slot values.
    if (!storeParts(configurationName, detailText, record, clearFirst) || slotIndex < 0)
        return;
    AppSettings *s = AppSettings::instance();
    QVariantMap values;
    // Each key is read as "index/key", for slot 3 "3/useSSL", with the key table's own default for
    // one that is not stored.
    for (const SlotSettings::Key &k : SlotSettings::keys(MountPtType::Relay, slotIndex))
        values.insert(QLatin1String(k.key),
                      s->getRelay(QString::number(slotIndex) + QLatin1Char('/') + QLatin1String(k.key), k.value));
    applySlotValues(values, record);
}

// For values already at hand, without reading the settings. The record's configuration name
// becomes empty, as none is passed in.
void readConnectionDetails(const QVariantMap &slotValues, const QString &detailText, CasterConnectionDetails *record,
                           bool clearFirst)
{
    if (storeParts(QString(), detailText, record, clearFirst))
        applySlotValues(slotValues, record);
}

// ---------------------------------------------------------------------------

RelayCasterManagement::RelayCasterManagement(QObject *parent, Console *console) : QObject(parent), m_console(console)
{
    loadConfigurations();
}

// The password goes out as Base64 of its UTF-8 bytes, so an '@', ':' or ';' in it cannot upset
// parseDetailText. A '/' from the Base64 alphabet does no harm, as the mount point's slash is
// sought after the host.
QString RelayCasterManagement::detailText(const CasterConnectionDetails &r)
{
    return r.user + QStringLiteral(":[") + QString::fromLatin1(r.password.toUtf8().toBase64()) + QStringLiteral("]@")
        + r.host + QLatin1Char(':') + QString::number(r.port) + QLatin1Char('/') + r.mountPt;
}

// The comparison is exact and case-sensitive: "Relay" is reserved, "relay" is not.
bool RelayCasterManagement::isReservedName(const QString &name)
{
    static const QStringList reserved = {
        QStringLiteral("AVLsettings"), QStringLiteral("BrowserWindow"), QStringLiteral("Caster-Client"),
        QStringLiteral("Log"),         QStringLiteral("Mainwindow"),    QStringLiteral("Misc"),
        QStringLiteral("Nearest"),     QStringLiteral("Pushed-Out"),    QStringLiteral("RawTCP"),
        QStringLiteral("Relay"),       QStringLiteral("RelayCasterConfig")};
    return reserved.contains(name);
}

void RelayCasterManagement::loadConfigurations()
{
    AppSettings *s = AppSettings::instance();
    s->beginGroup(kConfigGroup);
    const QStringList names = s->childGroups();
    // The group is closed before the values are read: the settings object is shared, and an open
    // group would prefix the keys used after it.
    s->endGroup();
    for (const QString &name : names) {
        auto get = [&](const char *key, const QVariant &def) {
            return s->getRelayCasterConfig(name + QLatin1Char('/') + QLatin1String(key), def);
        };
        // An empty or missing value leaves the field as readConnectionDetails left it, instead of
        // blanking it.
        auto keep = [&](const char *key, QString *field) {
            const QString v = get(key, QString()).toString();
            if (!v.isEmpty())
                *field = v;
        };
        CasterConnectionDetails r;
        readConnectionDetails(-1, name, get("mountPtDetail", QString()).toString(), &r, true);
        // The one switch that defaults to on, both when missing and when unreadable.
        r.parsing = switchValue(get("parsing", true)).value_or(true);
        r.logging = switchValue(get("logging", false)).value_or(false);
        r.hidden = switchValue(get("hidden", false)).value_or(false);
        r.useSSL = switchValue(get("useSSL", false)).value_or(false);
        r.useRev2 = switchValue(get("useRev2", false)).value_or(false);
        r.sendNMEA = switchValue(get("sendNMEA", false)).value_or(false);
        r.NMEArate = get("NMEArate", 0).toInt();
        r.loggingPt = get("loggingPt", 1).toInt();
        r.extraTime = get("extraTime", 0).toInt();
        r.latitude = get("latitude", 0.0).toDouble();
        r.longitude = get("longitude", 0.0).toDouble();
        r.height = get("height", 0.0).toDouble();
        keep("remainder", &r.remainder);
        keep("configuration", &r.configurationName);
        keep("description", &r.description);
        keep("vanityName", &r.vanityName);
        keep("city", &r.city);
        r.useManCasterEntry = switchValue(get("useManCasterEntry", false)).value_or(false);
        r.manCasterEntry = asciiFold(get("manCasterEntry", QString()).toString());
        if (r.manCasterEntry.isEmpty())
            r.useManCasterEntry = false;

        // The lower limit of 10 also catches the 0 that parseDetailText gives for an unusable
        // port.
        const bool valid = !r.host.isEmpty() && !r.mountPt.isEmpty() && r.port >= 10;
        // Read again with an invalid default, because the value_or(false) above hides the
        // difference between a missing switch, which is acceptable, and an unreadable one.
        const bool tlsDoubt = tlsSwitchInDoubt(get("useSSL", QVariant()));
        if (isReservedName(name) || !valid || tlsDoubt) {
            // Kept in the file: a misplaced group may belong to something else.
            if (m_console)
                m_console->addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                    QStringLiteral("The saved relay configuration <b>%1</b> was skipped (%2).")
                                        .arg(name.toHtmlEscaped(),
                                             isReservedName(name) ? QStringLiteral("a reserved name")
                                             : !valid ? QStringLiteral("no host, mount point or port")
                                                      : QStringLiteral("its useSSL reads neither true nor false; a relay made "
                                                                       "from it would send its credentials in clear")),
                                    false, 4, 0);
            continue;
        }
        configurations.append(r);
    }
}

// Clearing comes first since loading appends, and would otherwise double the list. Changes not yet
// saved are lost, and references to former elements no longer hold.
QList<CasterConnectionDetails> &RelayCasterManagement::reloadConfigurations()
{
    configurations.clear();
    loadConfigurations();
    return configurations;
}

// Writes keys but removes none, so groups skipped on loading survive, and a record taken off the
// list keeps its stored group. The result is that of the final sync, not of single writes.
bool RelayCasterManagement::saveConfigurations()
{
    AppSettings *s = AppSettings::instance();
    for (const CasterConnectionDetails &r : qAsConst(configurations)) {
        auto put = [&](const char *key, const QVariant &value) {
            s->setRelayCasterConfig(r.configurationName + QLatin1Char('/') + QLatin1String(key), value);
        };
        put("mountPtDetail", detailText(r));
        put("parsing", r.parsing);
        put("logging", r.logging);
        put("loggingPt", r.loggingPt);
        put("extraTime", QString::number(r.extraTime));
        put("hidden", r.hidden);
        put("sendNMEA", r.sendNMEA);
        put("NMEArate", r.NMEArate);
        put("latitude", r.latitude);
        put("longitude", r.longitude);
        put("height", r.height);
        put("description", r.description);
        put("vanityName", r.vanityName);
        put("useSSL", r.useSSL);
        put("useRev2", r.useRev2);
        // Stored as on only together with an entry, the same rule that loading applies.
        put("useManCasterEntry", r.useManCasterEntry && !r.manCasterEntry.isEmpty());
        put("manCasterEntry", r.manCasterEntry);
    }
    return syncSettingsChecked(s);
}
