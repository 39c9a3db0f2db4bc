/*
 * Keeps one sourcetable STR entry in two forms, the text line and an array of fields, and converts
 * between them only when the other form is asked for. Setting a line marks the fields stale, and
 * the first field read or write then parses it. Setting a field marks the line stale, and
 * toStrLine() joins it again. Const readers do this conversion too, so they write to the record,
 * and threads sharing one need a lock even for reading. The JSON, HTML and short text forms are
 * built on top of these two.
 */
#include "model/strrecord.h"

#include "foundation/labels.h"
#include "foundation/timetexts.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

namespace {

// Keeps a value inside its own field: a ";" would shift every later field when the line is split,
// and a line break would end the line early. "a;b" becomes "a,b".
QString cleanFieldValue(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    value.replace(QLatin1Char(';'), QLatin1Char(','));
    return value;
}

// Empty or non-numeric text gives 0.0, so callers can't tell it from a real zero.
double numberOrZero(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

// The whole text must be an integer in int range: "2" gives 2, while "2.5", "" and an overflowing
// number give 0.
int intOrZero(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

StrRecord::StrRecord()
{
    clearFields();
}

// Touches neither the line nor the two flags.
void StrRecord::clearFields()
{
    for (QString &f : m_fields)
        f.clear();
    m_fields[Type] = QStringLiteral("STR");
}

// Field edits not yet joined into a line are dropped here, since the new text replaces the whole
// entry. Parsing waits until a field is needed.
void StrRecord::setLine(const QString &text)
{
    m_line = stripLineBreaks(text);
    m_lineNewer = true;
    m_fieldsNewer = false;
}

// A line joined here ends in CR LF. One that came in through setLine() is returned as stored,
// without that ending being added.
QString StrRecord::toStrLine() const
{
    if (m_fieldsNewer) {
        QStringList parts;
        parts.reserve(FieldCount);
        for (const QString &f : m_fields)
            parts.append(f);
        m_line = parts.join(QLatin1Char(';')) + QLatin1String("\r\n");
        m_fieldsNewer = false;
    }
    return m_line;
}

// Const because it only brings the cached fields up to date with the line. It must run before
// m_fields is read or changed directly while m_lineNewer is set.
void StrRecord::parseStrLine() const
{
    m_line.remove(QLatin1Char('\r'));
    m_line.remove(QLatin1Char('\n'));
    QStringList items = m_line.split(QLatin1Char(';'));
    for (QString &f : m_fields)
        f.clear();
    m_fields[Type] = QStringLiteral("STR");
    // Pads a short line so the loop below can index every field; the missing ones end up empty.
    while (items.size() < FieldCount)
        items.append(QString());
    for (int i = 0; i < FieldCount; ++i)
        m_fields[i] = items.at(i).trimmed();
    // Surplus items rejoin Misc with their separators, but empty ones are dropped: a tail of
    // "a;;b" is stored as "a;b". A line joined again after an edit can therefore differ from the
    // text that was set.
    for (int i = FieldCount; i < items.size(); ++i) {
        const QString extra = items.at(i).trimmed();
        if (!extra.isEmpty())
            m_fields[Misc] += QLatin1Char(';') + extra;
    }
    m_lineNewer = false;
    m_fieldsNewer = false;
}

QString StrRecord::field(Field f) const
{
    if (m_lineNewer)
        parseStrLine();
    return m_fields[f];
}

void StrRecord::setField(Field f, const QString &value)
{
    // The pending line has to be parsed first. Otherwise the next read would parse it over the new
    // value, and the edit would be lost.
    if (m_lineNewer)
        parseStrLine();
    m_fields[f] = value;
    m_fieldsNewer = true;
}

// Returns a repaired copy; the stored field keeps its original spelling.
QString StrRecord::foldedIdentifier() const
{
    const QString id = field(Identifier);
    QString repaired = id;
    bool latin1Only = true;
    for (QChar c : id) {
        // A character above 0xFF can't come from reading bytes as Latin-1, and toLatin1() could
        // not keep it, so such text skips the repair.
        if (c.unicode() > 0xFF) {
            latin1Only = false;
            break;
        }
    }
    // Text that was UTF-8 but read as Latin-1 ("ZÃ¼rich") turns back into what
    // was meant; text that is not such a misreading is kept as it is.
    if (latin1Only) {
        QByteArray bytes = id.toLatin1();
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        QTextCodec::ConverterState state;
        const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        // Properly read text fails this test: the "ü" of "Zürich" is the single byte FC, which is
        // not valid UTF-8. remainingChars catches a multi-byte sequence cut off at the end. Plain
        // ASCII passes and decodes to itself.
        if (state.invalidChars == 0 && state.remainingChars == 0)
            repaired = decoded;
    }
    return asciiFold(repaired);
}

void StrRecord::setMountpoint(const QString &text)
{
    setField(Mountpoint, asciiFold(cleanFieldValue(text).trimmed()));
}

void StrRecord::setIdentifier(const QString &text)
{
    setField(Identifier, cleanFieldValue(text).trimmed());
}

void StrRecord::setFormat(const QString &text)
{
    setField(Format, cleanFieldValue(text).trimmed());
}

// Outer spaces stay in the field here, though parsing a line made from it trims them.
void StrRecord::setFormatDetails(const QString &text)
{
    setField(FormatDetails, cleanFieldValue(text));
}

void StrRecord::setCarrier(const QString &text)
{
    setField(Carrier, cleanFieldValue(text).trimmed());
}

void StrRecord::setNavSystem(const QString &text)
{
    setField(NavSystem, cleanFieldValue(text));
}

void StrRecord::setCountry(const QString &text)
{
    setField(Country, cleanFieldValue(text).trimmed());
}

void StrRecord::setLatLon(double latitude, double longitude)
{
    if (m_lineNewer)
        parseStrLine();
    m_fields[Latitude] = QString::number(latitude, 'f', 2);
    m_fields[Longitude] = QString::number(longitude, 'f', 2);
    m_fieldsNewer = true;
}

void StrRecord::setNmea(const QString &text)
{
    setField(Nmea, cleanFieldValue(text).trimmed());
}

void StrRecord::setSolution(const QString &text)
{
    setField(Solution, cleanFieldValue(text).trimmed());
}

void StrRecord::setSolutionFlag(bool on)
{
    setField(Solution, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void StrRecord::setGenerator(const QString &text)
{
    setField(Generator, cleanFieldValue(text).trimmed());
}

void StrRecord::setCompression(const QString &text)
{
    setField(Compression, cleanFieldValue(text).trimmed());
}

void StrRecord::setAuthentication(const QString &text)
{
    setField(Authentication, cleanFieldValue(text).trimmed());
}

// Upper case matters because toJson() compares with "Y" exactly. Fields parsed from a line don't
// get this folding.
void StrRecord::setFee(const QString &text)
{
    setField(Fee, cleanFieldValue(text).toUpper().trimmed());
}

void StrRecord::setBitrate(const QString &text)
{
    setField(Bitrate, cleanFieldValue(text));
}

void StrRecord::setMisc(const QString &text)
{
    // Misc is the last field and may hold ";" (items past the 19th join it).
    QString value = text;
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    setField(Misc, value.trimmed());
}

bool StrRecord::hasCarrier() const
{
    return !field(Carrier).isEmpty();
}

// A country containing "XXX" in either case counts as a placeholder, not as a country.
bool StrRecord::isCountrySet() const
{
    const QString c = field(Country);
    return !c.isEmpty() && !c.contains(QLatin1String("XXX"), Qt::CaseInsensitive);
}

// Tells whether toJson() writes a location at all. A 0/0 position with carrier "2" gives false,
// while the same position with carrier "0" or none gives true, and locationJson() then says why
// there is no point. One non-zero coordinate is enough, so places on the equator count.
bool StrRecord::hasLocation() const
{
    const QString lat = field(Latitude);
    const QString lon = field(Longitude);
    if (lat.isEmpty() || lon.isEmpty())
        return false;
    const QString carrier = field(Carrier);
    return numberOrZero(lat) != 0.0 || numberOrZero(lon) != 0.0
        || field(Mountpoint) == QLatin1String("RTCM3EPH")
        || carrier.isEmpty() || carrier == QLatin1String("0");
}

QString StrRecord::ntripStrForm() const
{
    const QString line = toStrLine();
    // Searching from index 5 skips "STR;" and the first character of the mountpoint, so the hit is
    // the ";" after the mountpoint. "STR;ABCD;Town;..." gives index 8 and the result continues
    // with ";Town;...". This relies on a mountpoint of at least one character.
    const int a = line.indexOf(QLatin1Char(';'), 5);
    return QStringLiteral("Ntrip-STR: ") + (a < 0 ? line : line.mid(a));
}

QString StrRecord::strColonForm() const
{
    const QString line = toStrLine();
    const int a = line.indexOf(QLatin1Char(';'), 5);
    // Unlike ntripStrForm(), the separator itself is left out, so the text starts with the
    // identifier.
    return QStringLiteral("STR: ") + (a < 0 ? line : line.mid(a + 1));
}

// Gives exactly one of three keys: a point, "notApplicable" for an ephemeris mountpoint or carrier
// "0", or "notKnown" for the rest, such as an empty carrier.
QJsonObject StrRecord::locationJson() const
{
    const double lat = numberOrZero(field(Latitude));
    const double lon = numberOrZero(field(Longitude));
    QJsonObject loc;
    if (lat != 0.0 || lon != 0.0) {
        QJsonObject point;
        point.insert(QStringLiteral("lat"), lat);
        point.insert(QStringLiteral("lon"), lon);
        loc.insert(QStringLiteral("point"), point);
    } else if (field(Mountpoint).contains(QLatin1String("RTCM3EPH")) || field(Carrier) == QLatin1String("0")) {
        loc.insert(QStringLiteral("notApplicable"), true);
    } else {
        loc.insert(QStringLiteral("notKnown"), true);
    }
    return loc;
}

QJsonObject StrRecord::toJson() const
{
    // The code below reads m_fields directly, past the check in field(), so the line has to be
    // parsed by now.
    if (m_lineNewer)
        parseStrLine();
    const QString *f = m_fields;
    QJsonObject o;
    o.insert(QStringLiteral("mountpoint"), f[Mountpoint]);
    if (!f[Identifier].isEmpty())
        o.insert(QStringLiteral("identifer"), f[Identifier]);
    if (!f[Format].isEmpty() && f[Format] != QLatin1String("AUTO") && f[Format] != QLatin1String("PENDING"))
        o.insert(QStringLiteral("format"), f[Format]);
    // These placeholders name no message types, so the key is left out. The comparison is exact,
    // including case.
    static const QStringList noDetails = {QStringLiteral("PENDING"), QStringLiteral("TBD"), QStringLiteral("RTCM"),
                                          QStringLiteral("RTCM(1)"), QStringLiteral("UNKNOWN")};
    if (!f[FormatDetails].isEmpty() && !noDetails.contains(f[FormatDetails])) {
        QJsonArray details;
        for (const QString &item : f[FormatDetails].split(QLatin1Char(',')))
            details.append(item.trimmed());
        o.insert(QStringLiteral("format-details"), details);
    }
    if (!f[Carrier].isEmpty())
        o.insert(QStringLiteral("carrier"), intOrZero(f[Carrier]));
    if (!f[NavSystem].isEmpty()) {
        // Sourcetables join systems with "+"; lists of our own use "," too.
        QJsonArray systems;
        // "GPS+GLO,GAL" yields three entries; blank items, as from a doubled separator, are
        // skipped.
        for (const QString &item : f[NavSystem].split(QRegularExpression(QStringLiteral("[+,]")))) {
            const QString name = item.trimmed();
            if (!name.isEmpty())
                systems.append(gnssSystemLetter(name));
        }
        o.insert(QStringLiteral("nav-system"), systems);
    }
    if (!f[Network].isEmpty())
        o.insert(QStringLiteral("network"), f[Network]);
    if (isCountrySet())
        o.insert(QStringLiteral("country"), f[Country]);
    if (hasLocation())
        o.insert(QStringLiteral("location"), locationJson());
    // Written even when the field is empty, which reads as false.
    o.insert(QStringLiteral("NMEA"), f[Nmea] == QLatin1String("1"));
    if (!f[Solution].isEmpty())
        o.insert(QStringLiteral("solution"), intOrZero(f[Solution]));
    if (!f[Generator].isEmpty())
        o.insert(QStringLiteral("generator"), f[Generator]);
    // Any scheme other than "N" becomes true, so "B" and "D" look the same to the reader.
    if (!f[Authentication].isEmpty())
        o.insert(QStringLiteral("authentication"), f[Authentication] != QLatin1String("N"));
    if (f[Fee] == QLatin1String("Y"))
        o.insert(QStringLiteral("fee"), true);
    if (!f[Bitrate].isEmpty() && f[Bitrate] != QLatin1String("0"))
        o.insert(QStringLiteral("bitrate"), numberOrZero(f[Bitrate]));
    if (!f[Misc].isEmpty() && !f[Misc].startsWith(QLatin1String("NONE"), Qt::CaseInsensitive))
        o.insert(QStringLiteral("misc"), f[Misc]);
    return o;
}

QString StrRecord::toHtml() const
{
    if (m_lineNewer)
        parseStrLine();
    const QString *f = m_fields;
    // An identifier that only repeats the mountpoint is not shown twice. Field text is escaped
    // before markup is put around it.
    const QString located = (f[Identifier].isEmpty() || f[Identifier] == f[Mountpoint])
        ? QStringLiteral("in&nbsp;")
        : QStringLiteral("<b>") + htmlNoBreak(f[Identifier].toHtmlEscaped(), false) + QStringLiteral("</b>,");
    const QString country = htmlNoBreak(countryName(f[Country], false).toHtmlEscaped(), false);
    const QString format = f[Format].isEmpty() ? QStringLiteral("Not Stated") : f[Format].toHtmlEscaped();
    QString details;
    if (!f[FormatDetails].isEmpty()) {
        QString list = f[FormatDetails];
        list.replace(QLatin1Char(','), QLatin1String(", "));
        details = QStringLiteral("<br>Providing&nbsp;<b>%1</b>&nbsp;Messages: ")
                      .arg(f[FormatDetails].count(QLatin1Char(',')) + 1)
                  + list.toHtmlEscaped();
    }
    return QStringLiteral("<nobr>MountPt:&nbsp;<b>%1</b>&nbsp;<i>details</i></nobr><br><nobr>Located:&nbsp;%2&nbsp;"
                          "<b>%3</b></nobr><br><nobr>Msg&nbsp;Types:&nbsp;<b>%4</b></nobr>%5")
        .arg(htmlNoBreak(f[Mountpoint].toHtmlEscaped(), false), located, country, format, details);
}

// Does nothing for a null target or the record itself. Anything pending in the target is
// overwritten.
void StrRecord::copyTo(StrRecord *target) const
{
    if (!target || target == this)
        return;
    const QString line = toStrLine();
    if (m_lineNewer)
        parseStrLine();
    target->m_line = line;
    for (int i = 0; i < FieldCount; ++i)
        target->m_fields[i] = m_fields[i];
    // Only the target's fields get the folded texts; its line keeps the source's spelling until a
    // field is set and the line is joined again.
    target->m_fields[Identifier] = foldedIdentifier();
    target->m_fields[Network] = asciiFold(m_fields[Network]);
    target->m_lineNewer = false;
    target->m_fieldsNewer = false;
}

// Bytes of text capacity at two per QChar, without the object itself. A buffer that Qt shares
// between records is counted in each of them.
qint64 StrRecord::memoryUsed() const
{
    qint64 chars = m_line.capacity();
    for (const QString &f : m_fields)
        chars += f.capacity();
    return 2 * chars;
}
