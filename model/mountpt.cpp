/*
 * Holds what one caster connection is: type, slot and label, names, address and login, two
 * positions, and two STR entries, a working one and a published one. The label is derived from
 * type and slot index, so setType, setSlotIndex and setIdentity rebuild it. The STR setters write
 * the working entry and, on request, the published one too; syncStrEntries copies a whole entry
 * either way. A position that is zero in all three values stands for no position. The text methods
 * build labels, connection strings and HTML from these fields.
 */
#include "model/mountpt.h"

#include "foundation/credentialmask.h"
#include "foundation/encoding.h"
#include "foundation/iptextpadding.h"
#include "foundation/labels.h"
#include "foundation/netaddress.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

const QChar kDegree(0x00B0);

// A name put into an STR line must not break the line or shift its fields.
QString mountStrSafe(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    // A name "A;B" written as it is would count as two fields and push the latitude from field 9
    // to field 10; as "A,B" it stays one field.
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    return text;
}

QString mountFixed(double value, int width, int decimals)
{
    // The width is a minimum, filled with blanks on the left: 5.5 with width 11 and 8 decimals
    // gives " 5.50000000". The decimal sign is a point whatever the system's locale.
    return QStringLiteral("%1").arg(value, width, 'f', decimals);
}

bool nameTextPasses(const QString &text)
{
    if (text.isEmpty() || text.size() > 100 || MountPt::hasUnsafeNameChar(text))
        return false;
    // The two reserved words are refused in any case and only as the whole name: "vesk" fails,
    // "VESK1" passes.
    const QString upper = text.toUpper();
    if (upper == QLatin1String("VESK") || upper == QLatin1String("KNTRIP"))
        return false;
    // Several of these are separators elsewhere: ";" parts the STR fields, and "@", ":" and "/"
    // are where parseConnectionText splits. A name holding one could not be read back from such a
    // text.
    static const QString forbidden = QStringLiteral("#,.\\/;@:!&?");
    for (QChar c : text) {
        if (c.isSpace() || forbidden.contains(c) || c.unicode() >= 128)
            return false;
    }
    return true;
}

} // namespace

MountPt::MountPt(QObject *parent)
    : QObject(parent)
{
}

MountPt::~MountPt() = default;

// ---------------------------------------------------------------- identity

void MountPt::reset(bool full)
{
    // A partial reset keeps type and slot index, so the connection stays in its slot. Neither form
    // touches the instance, the base number or the two STR entries.
    if (full) {
        m_type = MountPtType::Unknown;
        m_slotIndex = -1;
    }
    m_name.clear();
    m_vName.clear();
    m_alias.clear();
    m_user.clear();
    m_password.clear();
    m_ipAddress.clear();
    m_macAddress.clear();
    m_serialPortName.clear();
    // The usual NTRIP port, not zero, so a connection that is reset and given only a host still
    // has a port to use.
    m_port = 2101;
    m_consoleFiltered = false;
    m_hidden = false;
    m_secure = false;
    m_rev2 = false;
    m_derived = false;
    m_accountName.clear();
    m_accountKey.clear();
    for (MountPtPosition *b : {&m_position1, &m_position2}) {
        b->position = LLH();
        b->reservedValue = 0;
        b->reservedInt = 0;
    }
}

// Copies source into target, or into this object when target is null; a null source or a copy onto
// itself does nothing. With keep set, identifier, country, solution and misc of the old published
// entry fill the gaps where the copied published entry has none.
void MountPt::copyFrom(const MountPt *source, MountPt *target, bool keep)
{
    MountPt *t = target ? target : this;
    if (!source || source == t)
        return;
    QString keptIdentifier, keptCountry, keptSolution, keptMisc;
    if (keep) {
        // Read before the copy, because copying the STR entries below overwrites the texts that
        // are to be kept.
        keptIdentifier = t->m_published->foldedIdentifier().trimmed();
        keptCountry = t->m_published->country().trimmed();
        keptSolution = t->m_published->solution();
        keptMisc = t->m_published->misc().trimmed();
    }
    t->m_slotIndex = source->m_slotIndex;
    t->m_instance = source->m_instance;
    t->m_label = source->m_label;
    t->m_type = source->m_type;
    t->m_ipAddress = source->m_ipAddress;
    t->m_macAddress = source->m_macAddress;
    t->m_port = source->m_port;
    t->m_serialPortName = source->m_serialPortName;
    t->m_name = source->m_name;
    t->m_vName = source->m_vName;
    t->m_alias = source->m_alias;
    t->m_user = source->m_user;
    t->m_password = source->m_password;
    source->m_working.copyTo(t->m_working);
    source->m_published.copyTo(t->m_published);
    t->m_consoleFiltered = source->m_consoleFiltered;
    t->m_hidden = source->m_hidden;
    t->m_secure = source->m_secure;
    t->m_rev2 = source->m_rev2;
    t->m_derived = source->m_derived;
    t->m_position1 = source->m_position1;
    t->m_position2 = source->m_position2;
    t->m_autoFill = source->m_autoFill;
    t->m_accountKey = source->m_accountKey;
    t->m_accountName = source->m_accountName;
    t->m_baseNumber = source->m_baseNumber;
    if (!keep)
        return;
    if (!keptIdentifier.isEmpty() && t->m_published->identifier().isEmpty())
        t->setStrIdentifier(keptIdentifier, true);
    if (!keptCountry.isEmpty() && t->m_published->country().isEmpty())
        t->setStrCountry(keptCountry, true);
    // Not a kept value: the NMEA field is set from the type just copied, "1" for a Near connection
    // and "0" for the others, in both entries.
    t->setStrNmea(t->m_type == MountPtType::Near, true);
    if (!keptSolution.isEmpty() && t->m_published->solution().isEmpty())
        t->setStrSolution(keptSolution, true);
    if (!keptMisc.isEmpty() && t->m_published->misc().isEmpty()) {
        t->m_published->setMisc(keptMisc);
        t->m_working->setMisc(keptMisc);
    }
}

// A copy that leaves the target's own auto-fill setting alone and stores the MAC address in upper
// case. No STR text of the target survives, since copyFrom runs with keep off.
void MountPt::assignFrom(const MountPt *source, MountPt *target)
{
    MountPt *t = target ? target : this;
    if (!source || source == t)
        return;
    // Saved first because copyFrom takes over the source's flag; it is put back at the end.
    const bool autoFill = t->m_autoFill;
    copyFrom(source, t, false);
    t->m_macAddress = source->m_macAddress.toUpper();
    t->m_autoFill = autoFill;
}

// Compares other with target, or with this object when target is null. Port, slot with label, and
// alias count only when their flags are set. Positions, the account, the base number and the
// published STR entry are not compared, so two connections that differ only there still match.
bool MountPt::matches(const MountPt *other, const MountPt *target, bool slotAndLabel, bool port, bool alias) const
{
    const MountPt *t = target ? target : this;
    if (!other)
        return false;
    if (port && other->m_port != t->m_port)
        return false;
    if (slotAndLabel && (other->m_slotIndex != t->m_slotIndex || other->m_label != t->m_label))
        return false;
    if (alias && other->m_alias != t->m_alias) {
        // The second argument hides the login, so the debug line shows "xx:xx@" before the host
        // instead of user and password.
        qDebug().noquote() << "DEBUG: Alias mountPt match failed for"
                           << other->connectionText(false, true, false, false) << " and "
                           << t->connectionText(false, true, false, false);
        return false;
    }
    if (other->m_type != t->m_type || other->m_instance != t->m_instance || other->m_derived != t->m_derived)
        return false;
    if (other->m_ipAddress != t->m_ipAddress || other->m_macAddress != t->m_macAddress
        || other->m_serialPortName != t->m_serialPortName || other->m_name != t->m_name
        || other->m_vName != t->m_vName)
        return false;
    if (other->m_user != t->m_user || other->m_password != t->m_password)
        return false;
    // Compared as whole lines, so one differing field anywhere in the working entry is enough to
    // fail.
    if (other->m_working->toStrLine() != t->m_working->toStrLine())
        return false;
    return other->m_consoleFiltered == t->m_consoleFiltered && other->m_secure == t->m_secure
        && other->m_rev2 == t->m_rev2 && other->m_hidden == t->m_hidden;
}

// A narrower test than matches: type, address, names and login. Port, slot, instance, flags and
// STR entries may differ. Names and addresses are compared as exact text, with case.
bool MountPt::isSameIdentity(const MountPt *other, const MountPt *target) const
{
    const MountPt *t = target ? target : this;
    if (!other)
        return false;
    return other->m_type == t->m_type && other->m_ipAddress == t->m_ipAddress
        && other->m_macAddress == t->m_macAddress && other->m_name == t->m_name
        && other->m_vName == t->m_vName && other->m_alias == t->m_alias && other->m_user == t->m_user
        && other->m_password == t->m_password;
}

bool MountPt::isSameConnection(const MountPt *other) const
{
    if (!other)
        return false;
    // parseConnectionText and setIdentity store the address as given, while setIpAddress stores it
    // padded. Padding both sides here lets the two forms of one address compare equal. The type,
    // the alias and the slot play no part.
    return padIpText(other->m_ipAddress) == padIpText(m_ipAddress) && other->m_port == m_port
        && other->m_macAddress == m_macAddress && other->m_name == m_name && other->m_user == m_user
        && other->m_password == m_password;
}

void MountPt::setIdentity(int type, int slotIndex, int baseNumber, int instance, const QString &ip, quint16 port,
                          const QString &mac, const QString &name, const QString &vName, const QString &alias,
                          const QString &user, const QString &password, const QString &serialPortName, bool hidden)
{
    m_type = type;
    m_slotIndex = slotIndex;
    m_baseNumber = baseNumber;
    m_instance = instance;
    m_ipAddress = ip;
    m_port = port;
    m_macAddress = mac;
    m_name = name.trimmed();
    m_vName = vName.trimmed();
    m_alias = alias.trimmed();
    m_user = user.trimmed();
    m_password = password.trimmed();
    m_serialPortName = serialPortName;
    m_hidden = hidden;
    // Comes after type and slot index are stored, as the label is built from both.
    m_label = labelFor(m_type, m_slotIndex);
    m_consoleFiltered = false;
    m_derived = false;
}

// Reads "user:password@host:port/name", or a Basic login text in place of "user:password". On any
// failure it returns false before the first field is changed, so the old connection stays whole.
// On success the type becomes Unknown and VName and alias are emptied, even without resetFirst.
bool MountPt::parseConnectionText(const QString &text, bool resetFirst)
{
    const int a = text.indexOf(QLatin1Char('@'));
    if (a < 0)
        return false;
    const int b = text.indexOf(QLatin1Char(':'), a);
    if (b < 0)
        return false;
    const int c = text.indexOf(QLatin1Char('/'), b);
    if (c < 0)
        return false;
    const QString host = text.mid(a + 1, b - a - 1);
    const QString name = text.mid(c + 1);
    bool ok = false;
    const int port = text.mid(b + 1, c - b - 1).toInt(&ok);
    // A connection without a host, a name or a usable port can reach nothing.
    if (host.trimmed().isEmpty() || name.trimmed().isEmpty() || !ok || port < 1 || port > 65535)
        return false;
    if (resetFirst)
        reset(false);
    m_type = MountPtType::Unknown;
    m_label = labelFor(m_type, m_slotIndex);
    m_name = name;
    m_vName.clear();
    m_alias.clear();
    m_ipAddress = host;
    m_port = quint16(port);
    // The first ":" of the whole text tells the login forms apart. Before the "@" it parts user
    // and password; after it, the ":" is the port's, and what stands left of the "@" is decoded as
    // a Basic login. With nothing before the "@" the login is not touched.
    const int u = text.indexOf(QLatin1Char(':'));
    if (u > 0 && u < a) {
        m_user = text.left(u);
        m_password = text.mid(u + 1, a - u - 1);
    } else if (u > a && a > 0) {
        decodeBasicAuth(text.left(a).toLatin1(), &m_user, &m_password, false, false);
    }
    return true;
}

// Does nothing unless the connection is a client or already a push-in.
void MountPt::becomePushIn(int slotIndex)
{
    if (m_type != MountPtType::Client && m_type != MountPtType::PushIn)
        return;
    m_type = MountPtType::PushIn;
    // The old label is saved in the serial port name before the new one replaces it: a connection
    // labelled "C004" keeps "C004" there. Swapping these steps would save the new label instead.
    m_serialPortName = m_label;
    m_slotIndex = slotIndex;
    m_label = labelFor(MountPtType::PushIn, slotIndex);
}

// ------------------------------------------------------------------- names

void MountPt::setName(const QString &text)
{
    m_name = firstWord(text).trimmed();
}

void MountPt::setVName(const QString &text)
{
    m_vName = firstWord(text).trimmed();
}

void MountPt::setAlias(const QString &text)
{
    m_alias = firstWord(text).trimmed();
}

QString MountPt::displayName(bool withInstance) const
{
    const QString &base = shownName();
    if (!withInstance || m_instance <= 0)
        return base;
    // Instances count from 0 but are shown from 1, and the first one shows no number: instance 1
    // of "BASE" gives "BASE [2]", or "BASE [2s]" when secure. The "s" thus appears only together
    // with a number.
    return QStringLiteral("%1 [%2%3]").arg(base, QString::number(m_instance + 1),
                                           m_secure ? QStringLiteral("s") : QString());
}

// True when the text equals any of the three names. An empty text matches as soon as one of them
// is empty, so callers that look up a name should rule that out first.
bool MountPt::hasName(const QString &text, bool exact) const
{
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return m_name.compare(text, cs) == 0 || m_alias.compare(text, cs) == 0 || m_vName.compare(text, cs) == 0;
}

// Tries name, alias and VName in that order and stores the first that contains the text. When
// nothing is found, out keeps its old value. An empty text is contained in any string and so
// yields the name.
bool MountPt::findNameContaining(const QString &text, bool caseSensitive, QString *out) const
{
    if (!out)
        return false;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString *n : {&m_name, &m_alias, &m_vName}) {
        if (n->contains(text, cs)) {
            *out = *n;
            return true;
        }
    }
    return false;
}

bool MountPt::isValidName() const
{
    // The alias is optional and may be empty; the name may not.
    return nameTextPasses(m_name) && (m_alias.isEmpty() || nameTextPasses(m_alias));
}

bool MountPt::isValidNameText(const QString &text)
{
    return nameTextPasses(text);
}

bool MountPt::hasUnsafeNameChar(const QString &text)
{
    // Control characters could break a line or a header, and the brackets and quotes would act as
    // markup where a name is put into HTML.
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('"') || c == QLatin1Char('\''))
            return true;
    }
    return false;
}

void MountPt::setType(int type)
{
    m_type = type;
    m_label = labelFor(m_type, m_slotIndex);
}

void MountPt::setSlotIndex(int index)
{
    m_slotIndex = index;
    m_label = labelFor(m_type, m_slotIndex);
}

QString MountPt::labelFor(int type, int index)
{
    // The index of a letter is the type's number; a type outside 0 to 9 gets "?" as well.
    static const char *const letters[] = {"?", "R", "I", "O", "T", "S", "N", "TT", "C", "?"};
    // Written at its size: every connection keeps one, and a label joined
    // from two strings keeps the spare room of the join.
    char text[24];
    // The index is padded to three places and grows past them when needed: type 8 with index 4
    // gives "C004", index 1000 gives "C1000", and an unset slot of -1 gives "-01" after the
    // letter. snprintf returns the length it wanted, so the result is capped to what the buffer
    // can hold.
    const int n = std::snprintf(text, sizeof text, "%s%03d", type >= 0 && type <= 9 ? letters[type] : "?", index);
    return QString::fromLatin1(text, std::min(n, int(sizeof text) - 1));
}

bool MountPt::isWebCommand() const
{
    return m_name.startsWith(QLatin1String("VESK::")) || m_name.startsWith(QLatin1String("?VESK::"));
}

QString MountPt::webCommandName() const
{
    const int c = m_name.indexOf(QLatin1String("VESK::"));
    if (c < 0)
        return QString();
    // The command starts after the six characters of "VESK::" and runs to the next "?", else to
    // the next blank, else to the end: "?VESK::status?x=1" gives "status". A "?" wins even when a
    // blank comes earlier, so "VESK::a b?c" gives "a b".
    int d = m_name.indexOf(QLatin1Char('?'), c + 6);
    if (d < 0)
        d = m_name.indexOf(QLatin1Char(' '), c + 6);
    // One past the end is harmless, as mid() stops at the end of the string.
    if (d < 0)
        d = m_name.size() + 1;
    return m_name.mid(c + 6, d - c - 6).trimmed();
}

// ---------------------------------------------------------- network, account

void MountPt::setIpAddress(const QString &text)
{
    m_ipAddress = padIpText(text);
}

quint32 MountPt::ipv4Number() const
{
    if (m_ipv4Number == 0)
        m_ipv4Number = ipTextToInt(m_ipAddress);
    return m_ipv4Number;
}

void MountPt::setAccountName(const QString &text)
{
    m_accountName = text;
    m_accountName.remove(QLatin1Char('#'));
}

// --------------------------------------------------------------- positions

void MountPt::setPosition(bool first, double latitude, double longitude, double height, double reservedValue)
{
    MountPtPosition &b = block(first);
    b.position = makeLLH(latitude, longitude, height);
    b.reservedValue = reservedValue;
    b.reservedInt = 0;
}

void MountPt::setLatitude(double value, bool first)
{
    block(first).position.latitude = value;
}

void MountPt::setLongitude(double value, bool first)
{
    block(first).position.longitude = value;
}

void MountPt::setHeight(double value, bool first)
{
    block(first).position.height = value;
}

bool MountPt::hasPosition(bool first) const
{
    // A single value other than zero is enough, so a height alone counts as a position.
    return !isZeroPosition(block(first).position);
}

void MountPt::copyPosition(bool fromFirst, bool toFirst)
{
    // Taken by value, so the values are complete before the target is written, even if both flags
    // name the same block.
    const MountPtPosition from = block(fromFirst);
    MountPtPosition &to = block(toFirst);
    to.position = from.position;
    to.reservedValue = from.reservedValue;
    to.reservedInt = from.reservedInt;
}

void MountPt::setPositionFromGga(const QString &gga, bool first)
{
    if (gga.isEmpty())
        return;
    // The zeros stand for no position if the parser leaves a value unset. An empty sentence, by
    // contrast, returned above and left the old position in place.
    double lat = 0, lon = 0, h = 0;
    parseGgaLLH(gga, &lat, &lon, &h);
    LLH &p = block(first).position;
    p = makeLLH(lat, lon, h);
}

// Fills the first position from an STR entry. Each coordinate is taken on its own, with 0 for an
// unreadable one, and the number is stored as written; strPosition instead drops both when one
// fails and normalises the range. An STR entry has no height, so it becomes 0.
void MountPt::setPositionFromStr(bool published)
{
    bool okLat = false, okLon = false;
    const double lat = entry(published).latitude().toDouble(&okLat);
    const double lon = entry(published).longitude().toDouble(&okLon);
    m_position1.position = makeLLH(okLat ? lat : 0, okLon ? lon : 0, 0);
    m_position1.reservedValue = 0;
    m_position1.reservedInt = 0;
}

bool MountPt::isZeroPosition(const LLH &llh)
{
    // An exact test is right here, as the zero is one that was assigned and not the result of a
    // calculation. A point at 0/0 with a height of 5 is not zero.
    return llh.latitude == 0.0 && llh.longitude == 0.0 && llh.height == 0.0;
}

LLH MountPt::makeLLH(double latitude, double longitude, double height)
{
    LLH l;
    l.latitude = latitude;
    l.longitude = longitude;
    l.height = height;
    return l;
}

// Zero is returned both for equal places and when either position is missing, so test hasPosition
// first where the two must be told apart. The heights do not enter the distance.
double MountPt::distanceBetween(const MountPtPosition &a, const MountPtPosition &b)
{
    if (isZeroPosition(a.position) || isZeroPosition(b.position))
        return 0;
    return vincentyDistance(a.position.latitude, a.position.longitude, b.position.latitude, b.position.longitude);
}

bool MountPt::isLongitudeOutOfRange(double value)
{
    // Both usual ways of counting are accepted, -180 to 180 and 0 to 360; the limits themselves
    // are in range.
    return value > 360 || value < -360;
}

qint64 MountPt::memoryUsed() const
{
    qint64 chars = 0;
    // Counts the room reserved, not the length in use, and QString needs two bytes per character.
    // The plain members of the object are not included.
    for (const QString *s : {&m_name, &m_vName, &m_alias, &m_label, &m_user, &m_password, &m_ipAddress,
                             &m_macAddress, &m_serialPortName, &m_accountName, &m_accountKey})
        chars += s->capacity();
    return 2 * chars + m_working.memoryUsed() + m_published.memoryUsed();
}

// ------------------------------------------------------------- text forms

QString MountPt::hostText() const
{
    return m_type == MountPtType::Serial ? m_serialPortName : m_ipAddress;
}

QString MountPt::hostPortNameText() const
{
    // A serial connection has no port, so its place stays empty and the separators remain:
    // "COM3:/BASE". All three values go into one arg() call, which keeps a "%2" inside a name from
    // being replaced.
    return QStringLiteral("%1:%2/%3")
        .arg(hostText(), m_type == MountPtType::Serial ? QString() : QString::number(m_port), displayName());
}

QString MountPt::hostNameText(bool spaced) const
{
    return (spaced ? QStringLiteral("%1 : %2") : QStringLiteral("%1:%2")).arg(hostText(), displayName());
}

QString MountPt::ipPortText(bool spaced) const
{
    return (spaced ? QStringLiteral("%1 : %2") : QStringLiteral("%1:%2")).arg(m_ipAddress, QString::number(m_port));
}

QString MountPt::portText() const
{
    return QString::number(m_port);
}

// With hideCredentials, user and password are "xx", or both blank when blankOrCoded is set.
// Without it they are shown, and blankOrCoded turns the password into base64 in brackets: "abc"
// gives "[YWJj]". That form still carries the password; hideCredentials is the flag that leaves it
// out.
QString MountPt::connectionText(bool spaced, bool hideCredentials, bool useAlias, bool blankOrCoded) const
{
    QString user, password;
    if (hideCredentials) {
        if (!blankOrCoded)
            user = password = QStringLiteral("xx");
    } else {
        user = m_user;
        password = blankOrCoded ? QStringLiteral("[%1]").arg(QString::fromLatin1(m_password.toLatin1().toBase64()))
                                : m_password;
    }
    const QString tmpl = spaced ? QStringLiteral("%1 : %2 @ %3: %4 / %5") : QStringLiteral("%1:%2@%3:%4/%5");
    return tmpl.arg(user, password, hostText(), QString::number(m_port), useAlias ? m_alias : m_name);
}

QString MountPt::ipReportLink() const
{
    return ipEntryLink(m_ipAddress);
}

QString MountPt::slotLabel() const
{
    // Counted from 1 as in displayName: instance 1 of "R003" is shown as "R003-2", the first
    // instance as plain "R003".
    if (m_instance > 0)
        return QStringLiteral("%1-%2").arg(m_label, QString::number(m_instance + 1));
    return m_label;
}

QString MountPt::userOrLabel() const
{
    return m_user.isEmpty() ? m_label : m_user;
}

QString MountPt::instanceText() const
{
    // Prints the stored number itself, without the shift by one that slotLabel applies.
    return m_instance != 0 ? QStringLiteral("[%1]").arg(m_instance) : QString();
}

QString MountPt::namesText() const
{
    return QStringLiteral("N:%1, A:%2, V:%3 ").arg(m_name, m_alias, m_vName);
}

QString MountPt::typeNameOf(int type)
{
    static const char *const names[] = {"Unkown", "Relay", "PUSH-In", "PUSH-Out", "RAW Tcp/IP",
                                        "Serial", "NEAR", "Caster", "Client", "Customer"};
    // Guards the table: a number outside it gives an empty text, not a read past the end.
    if (type < 0 || type > 9)
        return QString();
    return QLatin1String(names[type]);
}

QString MountPt::directionArrow() const
{
    switch (m_type) {
    case MountPtType::Relay: return QString(QChar(0x2191));
    case MountPtType::PushIn: return QString(QChar(0x2190));
    case MountPtType::PushOut: return QString(QChar(0x2192));
    case MountPtType::RawTcp: return QString(QChar(0x21E0));
    case MountPtType::Serial: return QString(QChar(0x21E3));
    case MountPtType::Near: return QString(QChar(0x21F0));
    default: return QString();
    }
}

void MountPt::labelAndArrowName(QString *label, QString *name) const
{
    // Either pointer may be null when the caller wants only the other text.
    if (label)
        *label = slotLabel();
    if (name)
        *name = displayName() + directionArrow();
}

QString MountPt::baseNumberText() const
{
    // Nine digits with leading zeros, so 42 becomes "000000042" and texts up to that length sort
    // like their numbers.
    return QStringLiteral("%1").arg(m_baseNumber, 9, 10, QLatin1Char('0'));
}

QString MountPt::latLongText(const LLH &llh)
{
    // Tested before the range, so a missing position reads "None"; a latitude of 95 reads
    // "Invalid".
    if (isZeroPosition(llh))
        return QStringLiteral("None");
    if (llh.latitude > 90 || llh.latitude < -90 || isLongitudeOutOfRange(llh.longitude))
        return QStringLiteral("Invalid");
    return QStringLiteral("Lat:%1, Long:%2").arg(mountFixed(llh.latitude, 1, 4), mountFixed(llh.longitude, 1, 4));
}

QString MountPt::llhHtml(const LLH &llh, bool longForm)
{
    if (longForm) {
        if (isZeroPosition(llh))
            return QStringLiteral("No Lat, Long, or Height is present.");
        // Eight decimals of a degree of latitude are about a millimetre on the ground; the four of
        // the short form are about eleven metres.
        return QStringLiteral("Lat: <b>%1</b>%2, Long: <b>%3</b>%4, Height: <b>%5</b>m")
            .arg(mountFixed(llh.latitude, 11, 8), kDegree, mountFixed(llh.longitude, 13, 8), kDegree, mountFixed(llh.height, 7, 3));
    }
    if (isZeroPosition(llh))
        return QStringLiteral("No LLH is present.");
    return QStringLiteral("Lat: <b>%1</b>, Long: <b>%2</b>, Height: <b>%3</b>m")
        .arg(mountFixed(llh.latitude, 1, 4), mountFixed(llh.longitude, 1, 4), mountFixed(llh.height, 1, 2));
}

QString MountPt::positionText(bool first, int style) const
{
    const LLH &p = block(first).position;
    return positionSummaryText(p.latitude, p.longitude, p.height, style);
}

// ------------------------------------------------------------ STR accessors

QString MountPt::strLine(bool published, bool cut) const
{
    const QString line = entry(published).toStrLine();
    if (!cut)
        return line;
    // Eighteen separators close the fields from "STR" up to the bitrate. With fewer there is
    // nothing to cut.
    const int n = line.count(QLatin1Char(';'));
    if (n < 18)
        return line;
    int p = line.lastIndexOf(QLatin1Char(';'));
    // Already in the cut form: the eighteenth separator is followed by the line break alone.
    if (n == 18 && p + 3 == line.size())
        return line;
    // Steps back from the last separator to the eighteenth. A line ending in ";0;none;" has 19, so
    // one step reaches the one before "none", and the result ends in ";0;" and the line break.
    // Misc and whatever follows it are dropped.
    for (int i = 0; i < n - 18; ++i)
        p = line.lastIndexOf(QLatin1Char(';'), p - 1);
    return line.left(p) + QStringLiteral(";\r\n");
}

LLH MountPt::strPosition(bool published) const
{
    bool okLat = false, okLon = false;
    const double lat = entry(published).latitude().toDouble(&okLat);
    const double lon = entry(published).longitude().toDouble(&okLon);
    // Half a position is no use, so one unreadable coordinate gives the zero position, which the
    // other methods read as none.
    if (!okLat || !okLon)
        return LLH();
    return makeLLH(foldLatitude(lat), wrapLongitude(lon), 0);
}

bool MountPt::isFormatDetailsPending(bool published) const
{
    // Upper case makes the test independent of how the placeholder was typed. The whole text must
    // match: "RTCM" is pending, while a real message list such as "1005(10),1077(1)" is not.
    const QString d = entry(published).formatDetails().toUpper();
    return d.isEmpty() || d == QLatin1String("PENDING") || d == QLatin1String("TBD") || d == QLatin1String("RTCM")
        || d == QLatin1String("RTCM(1)") || d == QLatin1String("UNKNOWN");
}

void MountPt::setStrLine(const QString &text, bool published)
{
    QString line = stripLineBreaks(text);
    const QString name = mountStrSafe(displayName());
    // A line that comes without a mount point gets this connection's name; one that has its own
    // keeps it.
    if (line.startsWith(QLatin1String("STR;;")) && !name.isEmpty())
        line.replace(QLatin1String("STR;;"), QStringLiteral("STR;") + name + QLatin1Char(';'));
    if (line.isEmpty())
        line = QStringLiteral("STR;%1;%2;%3;;;;VESK;%4;0.00;0.00;0;0;veskNTRIP;none;N;N;0;none;\r\n")
                   .arg(name, QString(), QString(), QStringLiteral("XXX"));
    entry(published).setLine(line);
}

// The one path by which the single-field setters reach the entries. The working entry is written
// in either case, so asking for the published one alone is not possible here. The setter may run
// twice and must give the same result each time.
template <typename Setter>
void MountPt::writeStr(bool both, Setter set)
{
    set(m_working.get());
    if (both)
        set(m_published.get());
}

void MountPt::setStrMountpoint(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setMountpoint(text); });
}

void MountPt::setStrIdentifier(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setIdentifier(text); });
}

void MountPt::setStrFormat(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setFormat(text); });
}

void MountPt::setStrFormatDetails(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setFormatDetails(text); });
}

void MountPt::setStrCarrier(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setCarrier(text); });
}

void MountPt::setStrNavSystem(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setNavSystem(text); });
}

void MountPt::setStrCountry(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setCountry(text); });
}

void MountPt::setStrCompression(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setCompression(text); });
}

void MountPt::setStrSolution(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setSolution(text); });
}

void MountPt::setStrBitrate(const QString &text, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setBitrate(text); });
}

void MountPt::setStrLatLon(double latitude, double longitude, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setLatLon(latitude, longitude); });
}

void MountPt::setStrLatLonFromPosition(bool both)
{
    setStrLatLon(m_position1.position.latitude, m_position1.position.longitude, both);
}

void MountPt::setStrFee(bool fee, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setFee(fee ? QStringLiteral("Y") : QStringLiteral("N")); });
}

void MountPt::setStrAuthentication(bool required, bool both)
{
    // "B" is the sourcetable's letter for Basic authentication, "N" for none.
    writeStr(both, [&](StrRecord &r) { r.setAuthentication(required ? QStringLiteral("B") : QStringLiteral("N")); });
}

void MountPt::setStrNmea(bool nmea, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setNmea(nmea ? QStringLiteral("1") : QStringLiteral("0")); });
}

void MountPt::setStrSolutionFlag(bool on, bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setSolutionFlag(on); });
}

void MountPt::setStrGenerator(bool both)
{
    writeStr(both, [&](StrRecord &r) { r.setGenerator(QStringLiteral("VESK")); });
}

void MountPt::setStrMountpointFromAlias()
{
    // Without an alias the mount point stays as it is. The published entry is not touched until
    // syncStrEntries copies it over.
    if (!m_alias.isEmpty())
        m_working->setMountpoint(m_alias);
}

void MountPt::fillStrAccessDefaults(bool published)
{
    // All five tests are made on one entry before anything is written, and their results then
    // decide for both. With published set, a field that is empty there is therefore also reset to
    // its default in the working entry, whatever that held.
    const StrRecord &tested = entry(published);
    const bool noSolution = tested.solution().isEmpty();
    const bool noCompression = tested.compression().isEmpty();
    const bool noAuthentication = tested.authentication().isEmpty();
    const bool noFee = tested.fee().isEmpty();
    const bool noBitrate = tested.bitrate().isEmpty();
    writeStr(published, [&](StrRecord &r) {
        if (noSolution)
            r.setSolution(QStringLiteral("0"));
        if (noCompression)
            r.setCompression(QStringLiteral("none"));
        if (noAuthentication)
            r.setAuthentication(QStringLiteral("N"));
        if (noFee)
            r.setFee(QStringLiteral("N"));
        if (noBitrate)
            r.setBitrate(QStringLiteral("0"));
    });
}

void MountPt::syncStrEntries(bool toPublished)
{
    // Replaces the whole target entry, so edits made only there are lost; choose the direction
    // with care.
    if (toPublished)
        m_working.copyTo(m_published);
    else
        m_published.copyTo(m_working);
}

// ------------------------------------------------------ line and list tests

bool MountPt::hasFullStrLine(const QString &text) const
{
    // An empty text means this connection's own working entry, not an empty line.
    const QString line = text.isEmpty() ? m_working->toStrLine() : text;
    // More than 17 pieces means fields 0 to 17 are there, that is up to the bitrate; misc may be
    // absent.
    return line.split(QLatin1Char(';')).size() > 17;
}

bool MountPt::isZeroPositionLine(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QStringList items = text.split(QLatin1Char(';'));
    // Too short to be an entry that can be trusted to hold both coordinates, so it is reported as
    // not zero. False therefore does not prove that the line has a position.
    if (items.size() <= 14)
        return false;
    bool okLat = false, okLon = false;
    const double lat = items.at(9).toDouble(&okLat);
    const double lon = items.at(10).toDouble(&okLon);
    if (!okLat || !okLon)
        return false;
    return foldLatitude(lat) == 0.0 && wrapLongitude(lon) == 0.0;
}

// Returns 0 for an empty, short or unreadable line, the same as for a coordinate that really is 0.
// Only the coordinate asked for needs to be readable.
double MountPt::latOrLonFromStrLine(bool latitude, const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QStringList items = text.split(QLatin1Char(';'));
    if (items.size() <= 14)
        return 0;
    bool ok = false;
    const double v = items.at(latitude ? 9 : 10).toDouble(&ok);
    if (!ok)
        return 0;
    return latitude ? foldLatitude(v) : wrapLongitude(v);
}

// Names the RTCM 3 version from the message numbers seen, testing the newest version first so that
// one newer message outweighs the older ones beside it. For example, 1004, 1005 and 1077 give
// "RTCM 3.2" because of 1077.
QString MountPt::rtcm3VersionText(const QString &format, const QList<int> &messages)
{
    if (!format.isEmpty()) {
        // A given format is returned as it is, except a bare "RTCM 3", which is made more exact
        // when there are messages to judge by. A list holding just 0 counts as having none.
        const bool refine = format == QLatin1String("RTCM 3") && !messages.isEmpty()
            && !(messages.size() == 1 && messages.first() == 0);
        if (!refine)
            return format;
    }
    // The guard is needed because max_element on an empty list returns its end, which must not be
    // read.
    const int m = messages.isEmpty() ? 0 : *std::max_element(messages.begin(), messages.end());
    auto any = [&](auto pred) { return std::any_of(messages.begin(), messages.end(), pred); };
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // With no message above 100 there is nothing to judge by, and the newest version is the
    // answer; an empty format with an empty list ends here.
    if (m <= 100 || any([&](int v) { return in(v, 1101, 1107) || v == 1042 || v == 1046; }))
        return QStringLiteral("RTCM 3.3");
    if (any([&](int v) {
            return in(v, 1071, 1077) || in(v, 1081, 1087) || in(v, 1091, 1097) || in(v, 1121, 1127)
                || in(v, 1111, 1117) || v == 1044 || v == 1045 || v == 1230;
        }))
        return QStringLiteral("RTCM 3.2");
    // Numbers above 4000 are the range for makers' own messages, so 1004 with 4072 gives "RTCM
    // 3.1". A list such as 1004 and 1006 passes all tests and ends as "RTCM 3.0".
    if (m > 4000 || any([&](int v) {
            return in(v, 1014, 1017) || in(v, 1022, 1027) || in(v, 1029, 1031) || in(v, 1034, 1035)
                || in(v, 1037, 1039) || in(v, 1057, 1068);
        }))
        return QStringLiteral("RTCM 3.1");
    return QStringLiteral("RTCM 3.0");
}

QString MountPt::shownPassword() const
{
    return maskedSecret(m_password);
}
