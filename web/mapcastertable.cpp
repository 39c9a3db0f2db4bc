// A sourcetable, the caster's own or another caster's, as a map: one marker
// per stream entry with its fields, its coverage circles, and the caster and
// network records as text below the map.
#include "web/mappages.h"

#include "caster/server/theserver.h"
#include "caster/server/websettings.h"
#include "foundation/cpuload.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"
#include "web/mapscript.h"
#include "web/mapsettings.h"
#include "web/reportshtml.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include "foundation/texthelpers.h"

namespace {

// Splits a record at its semicolons and appends single spaces until it has count fields, so
// callers can use f.at(0) to f.at(count - 1) on a truncated record. A record with more fields
// keeps them all.
QStringList paddedFields(const QString &line, int count)
{
    QStringList f = line.split(QLatin1Char(';'));
    while (f.size() < count)
        f << QStringLiteral(" ");
    return f;
}

// A table field shown inside an info window or the page text.
QString coordinate(double value)
{
    // Used for the marker positions and the map centre in the script. The field width of 2 puts a
    // space before a one-character number, which does no harm in script code.
    return QStringLiteral("%1").arg(MapScript::number(value, 9), 2);
}

QString yesNo(const QString &field)
{
    // Anything but "N" counts as yes, in either letter case; that includes an empty field and the
    // space that paddedFields() adds.
    return field.trimmed().toUpper() == QLatin1String("N") ? QStringLiteral("No") : QStringLiteral("Yes");
}

// A number for a script from a settings text; not a number gives the fallback.
QString scriptNumber(const QString &text, const QString &fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? QString::number(v) : fallback;
}

// The template's "%1".."%99" replaced in one pass, so a value holding "%2"
// stays as it is.
QString fillOnce(const QString &text, const QStringList &values)
{
    // Copies the text character by character and appends each value without scanning it again.
    // Chained arg() calls would look for placeholders in values already inserted, and these values
    // come from table records.
    QString out;
    out.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            int n = text.at(i + 1).digitValue();
            int used = 1;
            // A second digit is taken only if the two-digit number has a value. With 18 values
            // "%10" is the tenth; with 8 values it is the first value followed by a "0".
            if (i + 2 < text.size() && text.at(i + 2).isDigit() && n * 10 + text.at(i + 2).digitValue() <= values.size()) {
                n = n * 10 + text.at(i + 2).digitValue();
                used = 2;
            }
            // "%0" and numbers beyond the list fall through and are copied as plain text.
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                // Skips the digits; the loop's own increment steps over the percent sign.
                i += used;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// One stream record reduced to what its marker needs. The name is kept raw and is encoded where it
// is written into the script, whereas info is finished HTML with its table fields already escaped.
// The network flag picks the marker image.
struct Entry
{
    QString name;
    QString info;
    double latitude = 0;
    double longitude = 0;
    bool network = false;
};

// Returns the CAS records as HTML for the text below the map, or a sentence saying there are none.
// Field 0 is the record type and is skipped; fields 1 to 11 follow the two counters, which makes
// the 13 values of the template.
QString casSummary(const QStringList &lines)
{
    if (lines.isEmpty())
        return QStringLiteral("<br><br>No <b>CAS</b> (Caster) records were found in the table.");
    QString s = lines.size() == 1
        ? QStringLiteral("<br><h3>The <b>CAS</b> (Caster) record for this table is:</h3>")
        : QStringLiteral("<br><h3>There are %1 <b>CAS</b> (Caster) record(s) in this table.</h3>").arg(lines.size());
    s += QStringLiteral("This record provides details about OTHER Ntrip Casters.<br>The other Casters may be provding the above "
                        "data streams. <br>More details about the owner / operator may be found in the NET records");
    for (int i = 0; i < lines.size(); ++i) {
        // Twelve fields are required because the template reads up to f.at(11); a change to one
        // must be matched in the other.
        const QStringList f = paddedFields(lines.at(i), 12);
        s += fillOnce(QStringLiteral("<br><br><i>Caster Record %1 of %2</i><br>&nbsp;&nbsp;Host: <b>%3</b><br>&nbsp;&nbsp;Port: "
                            "<b>%4</b><br>&nbsp;&nbsp;Network ID: <b>%5</b><br>&nbsp;&nbsp;Operator / Owner: <b>%6</b><br>"
                            "&nbsp;&nbsp;NMEA Use: <b>%7</b><br>&nbsp;&nbsp;Country: <b>%8</b><br>&nbsp;&nbsp;Lat: <b>%9</b><br>"
                            "&nbsp;&nbsp;Lon: <b>%10</b><br>&nbsp;&nbsp;Fallback Host: <b>%11</b><br>&nbsp;&nbsp;Fallback "
                            "Port: <b>%12</b><br>&nbsp;&nbsp;Misc. Information: <b>%13</b><br>"),
                      {QString::number(i + 1), QString::number(lines.size()), escHtml(f.at(1)), escHtml(f.at(2)), escHtml(f.at(3)),
                       escHtml(f.at(4)), escHtml(f.at(5)), escHtml(f.at(6)), escHtml(f.at(7)), escHtml(f.at(8)), escHtml(f.at(9)), escHtml(f.at(10)),
                       escHtml(f.at(11))});
    }
    return s + QStringLiteral("<br>");
}

// Works like casSummary() for NET records: nine fields, of which 1 to 8 are shown, plus two
// counters give the ten values of the template.
QString netSummary(const QStringList &lines)
{
    if (lines.isEmpty())
        return QStringLiteral("<br><br>No <b>NET</b> (Network) records were found in the table.");
    QString s = lines.size() == 1
        ? QStringLiteral("<br><h3>The <b>NET</b> (Network) record for this table is:</h3>This record provides details about "
                         "the Owner / Operator of <b>THIS</b> Caster.")
        : QStringLiteral("<br><h3>There are %1 <b>NET</b> (Network) records in this table.</h3>One record provides details "
                         "about the Owner / Operator of <b>THIS</b> Caster.<br>Details for other Caster networks are provided "
                         "in the other records. ")
              .arg(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = paddedFields(lines.at(i), 9);
        s += fillOnce(QStringLiteral("<br><br><i>Network Record %1 of %2</i><br>&nbsp;&nbsp;Network ID: <b>%3</b> (nework name used "
                            "above)<br>&nbsp;&nbsp;Operator / Owner: <b>%4</b><br>&nbsp;&nbsp;Authentication: <b>%5</b> (see "
                            "each stream entry for details)<br>&nbsp;&nbsp;Fee: <b>%6</b> (see each stream entry for "
                            "details)<br>&nbsp;&nbsp;Network Information Contact: <b>%7</b><br>&nbsp;&nbsp;Stream Information "
                            "Contact: <b>%8</b><br>&nbsp;&nbsp;Registration Information Contact: <b>%9</b><br>&nbsp;&nbsp;"
                            "Misc. Information: <b>%10</b><br>"),
                      {QString::number(i + 1), QString::number(lines.size()), escHtml(f.at(1)), escHtml(f.at(2)), escHtml(f.at(3)),
                       escHtml(f.at(4)), escHtml(f.at(5)), escHtml(f.at(6)), escHtml(f.at(7)), escHtml(f.at(8))});
    }
    return s + QStringLiteral("<br>");
}

// Puts the text in front of the first occurrence and leaves the placeholder in place, so a second
// call lands after the text of the first. The caller has to remove the placeholder at the end. A
// page without the placeholder stays unchanged.
void insertBefore(QString *page, const QString &placeholder, const QString &text)
{
    const int at = page->indexOf(placeholder);
    if (at >= 0)
        page->insert(at, text);
}

} // namespace

// Fills the template in *page from the raw table text: sorts the records by type, turns STR
// records into entries, works out the view, writes the script and then replaces the placeholders.
// Returns false, with the page untouched, for a null page or an empty table. A table without STR
// records still succeeds, with no markers and the centre at 0, 0.
bool MapPages::buildCasterTableMap(QString *page, const QString &table, const QString &casterName)
{
    if (!page || table.isEmpty())
        return false;
    QStringList strLines, casLines, netLines;
    // Blank lines are dropped, and the carriage return of CR LF line ends is cut so that it does
    // not stick to the last field. Lines of other kinds match none of the prefixes and are
    // ignored.
    for (QString line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1String("STR;")))
            strLines << line;
        else if (line.startsWith(QLatin1String("CAS;")))
            casLines << line;
        else if (line.startsWith(QLatin1String("NET;")))
            netLines << line;
    }

    QList<Entry> entries;
    for (const QString &line : qAsConst(strLines)) {
        // The nineteen fields cover f.at(18), the highest index read below.
        const QStringList f = paddedFields(line, 19);
        Entry e;
        e.name = f.at(1);
        // Text that is not a number becomes 0. If both coordinates end up as 0, the entry is
        // treated as having no position when the markers are written.
        e.latitude = f.at(9).trimmed().toDouble();
        e.longitude = f.at(10).trimmed().toDouble();
        // Only an exact "0" means a single base; the info text below makes the same test, so icon
        // and text agree.
        e.network = f.at(12) != QLatin1String("0");
        // The field order differs from the display order: the country, for example, is field 8 but
        // fills the third placeholder. The message list is escaped before the line breaks are
        // inserted, otherwise the breaks would be shown as text.
        e.info = fillOnce(
            QStringLiteral("MountPt: <b>%1</b><br>City: <b>%2</b><br>Country: <b>%3</b><br> ---<br>Format: <b>%4</b><br>"
                           "Msg List: <b>%5</b><br>Carrier Cnt: <b>%6</b><br>GNSS Types: <b>%7</b><br>Network ID: "
                           "<b>%8</b><br>Lat: <b>%9</b>,  Lon:: <b>%10</b><br> ---<br>NEMA Wanted: <b>%11</b>, Solution "
                           "Type: <b>%12</b><br>Generator: <b>%13</b><br>Compression: <b>%14</b>, Authentication: <b>%15</b>, "
                           "Fee: <b>%16</b><br>Bit Rate: <b>%17</b> bps<br>Misc: <b>%18</b><br>"),
            {escHtml(f.at(1)), escHtml(f.at(2)), escHtml(countryName(f.at(8).trimmed())), escHtml(f.at(3)),
             insertEveryNth(escHtml(f.at(4)), QStringLiteral(","), QStringLiteral("<br>&nbsp;&nbsp;&nbsp;"), 5), escHtml(f.at(5)),
             escHtml(f.at(6)), escHtml(f.at(7)), escHtml(f.at(9)), escHtml(f.at(10)), yesNo(f.at(11)),
             f.at(12) == QLatin1String("0") ? QStringLiteral("Single Base") : QStringLiteral("Network"), escHtml(f.at(13)),
             escHtml(f.at(14)), escHtml(f.at(15)), yesNo(f.at(16)), QLocale().toString(f.at(17).trimmed().toLongLong()),
             escHtml(f.at(18))});
        entries << e;
    }

    MapDrawSettings d;
    m_frame->loadMapDrawSettings(&d);

    // Centre and zoom over every entry as parsed (no position counts as 0, 0).
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        // The first entry sets all four limits, so the initial zeros do not stretch the range of a
        // table that lies far from 0, 0.
        if (i == 0) {
            minLat = maxLat = e.latitude;
            minLon = maxLon = e.longitude;
            continue;
        }
        minLat = qMin(minLat, e.latitude);
        maxLat = qMax(maxLat, e.latitude);
        minLon = qMin(minLon, e.longitude);
        maxLon = qMax(maxLon, e.longitude);
    }
    const double centreLat = (minLat + maxLat) / 2, centreLon = (minLon + maxLon) / 2;
    const double spanLat = std::fabs(maxLat - minLat), spanLon = std::fabs(maxLon - minLon);
    // Despite its name this holds degrees times the earth's circumference in metres; the division
    // by 360 follows in the next step. The larger of the two spans decides.
    const double metres = spanLat > spanLon ? spanLat * 40008000.0
                                            : std::cos(spanLat * 0.8 * 3.1458 / 180.0) * spanLon * 40075160.0;
    // Divides by 360 for metres and by 1000 for kilometres, then drops the fraction. A latitude
    // span of 9 degrees with a smaller longitude span gives 9 * 40008000 / 360 / 1000 = 1000.2, so
    // 1000.
    const int spanKm = int(std::fabs(metres / 360.0 / 1000.0));
    // The page is always the web map service's dialect (drawn by the shim
    // without a key), so its zoom ladder applies.
    const int zoom = mapZoomLevel(centreLat, centreLon, spanKm, false);

    // The circles of one entry, centred on its start point.
    QString circles;
    // The script text is built once and shared by all entries, with $$BASENAME$$ standing for the
    // entry until its marker is written. The arg() calls rely on their order, as each fills the
    // lowest numbers still open: the circle number, the four style values, then the radius.
    for (int i = 0; i < 4; ++i) {
        // A radius of zero or less switches that circle off; the others keep their numbers.
        if (d.radius[size_t(i)] <= 0)
            continue;
        circles += QStringLiteral("const circle%1_$$BASENAME$$  = new google.maps.Circle({ \r  strokeColor: \"%2\", \r  "
                                  "strokeOpacity: 0.8, \r  strokeWeight: %3, \r  fillColor: \"%4\", \r  fillOpacity: %5, \r  "
                                  "map, \r  center: startPoint_$$BASENAME$$ , \r  radius: %6, \r}); \r")
                       .arg(i + 1)
                       .arg(MapScript::colour(d.lineColor[size_t(i)], QStringLiteral("red")),
                            scriptNumber(d.lineWidth[size_t(i)], QStringLiteral("1")),
                            MapScript::colour(d.fillColor[size_t(i)], QStringLiteral("red")),
                            scriptNumber(d.fillOpacity[size_t(i)], QStringLiteral("0.05")))
                       .arg(d.radius[size_t(i)]);
    }

    QString content;
    // Counts the entries without a position so far; each gets a different number for its
    // substitute place.
    int unplaced = 0;
    for (Entry &e : entries) {
        // This is the name of a script constant, not a string, and so goes into the marker code
        // without quotes.
        const QString icon = e.network ? QStringLiteral("nearImage") : QStringLiteral("baseImage");
        // Runs after centre and zoom were computed, so the substitute places do not influence the
        // view. The info window was also built earlier and still shows the coordinates from the
        // table.
        if (e.latitude == 0 && e.longitude == 0) {
            spreadUnknownPosition(&e.latitude, &e.longitude, unplaced);
            ++unplaced;
        }
        // The identifier is the suffix of every script variable of this entry, and it also
        // replaces $$BASENAME$$ so that the circles refer to this entry's start point.
        const QString id = MapScript::markerId(e.name);
        // True for the first entry alone, as content is filled from then on. The image constants
        // must come before the markers that use them, and declaring a const twice in one scope is
        // a script error.
        if (content.isEmpty()) {
            // Marker images from the caster, which also serves a page opened
            // as a local file.
            content = QStringLiteral("const baseImage = \"http://$$IP$$:$$PORT$$/mapfiles/kml/paddle/grn-diamond.png\"; \n\r"
                                     "const nearImage = \"http://$$IP$$:$$PORT$$/mapfiles/kml/paddle/blu-diamond.png\"; \n\r"
                                     "const offlineImage = \"http://$$IP$$:$$PORT$$/mapfiles/kml/paddle/red-diamond.png\"; \n\r"
                                     "const geoIPImage = \"http://$$IP$$:$$PORT$$/mapfiles/kml/pushpin/grn-pushpin_maps.png\"; \n\r"
                                     "var iconBase = \"http://$$IP$$:$$PORT$$/mapfiles/ms/icons/\"; \n\r");
        }
        // All seven texts go in with one arg() call, so a percent sign in a mount point name or
        // info text is not expanded again. The template puts no quotes around %4 and %7, which
        // come from jsString().
        QString entry = QStringLiteral("/* start entry for Base: %5 */ \rvar startPoint_%1 = new google.maps.LatLng(%2, %3); \r"
                                       "var marker_%1 = new google.maps.Marker({ \r    position: startPoint_%1, \r    map, \r"
                                       "    title: %7, \r    icon: %6, \r}); \rconst contentString_%1 = %4; \r"
                                       "const infowindow_%1 = new google.maps.InfoWindow({ \r    content: contentString_%1, \r}); \r"
                                       "marker_%1.addListener(\"click\", () => { \r    infowindow_%1.open({ \r"
                                       "      anchor: marker_%1, \r      map, \r      shouldFocus: false, \r    }); \r}); \r")
                            .arg(id, coordinate(e.latitude), coordinate(e.longitude), MapScript::jsString(e.info),
                                 MapScript::identifierText(e.name), icon, MapScript::jsString(e.name));
        // Only this entry's circles take its identifier.
        entry += QString(circles).replace(QLatin1String("$$BASENAME$$"), MapScript::identifierText(id));
        entry += QStringLiteral("/* end of entry for Base: %1 */ \n\r").arg(MapScript::identifierText(e.name));
        content += entry;
    }

    page->replace(QLatin1String("$$centerLat$$"), coordinate(centreLat));
    page->replace(QLatin1String("$$centerLon$$"), coordinate(centreLon));
    insertBefore(page, QStringLiteral("$$MAP_CONTENT$$"), content);
    // The CAS text goes in first and the NET text second; since both are inserted before the same
    // placeholder, they appear in that order.
    insertBefore(page, QStringLiteral("$$BODYTEXT$$"), casSummary(casLines));
    insertBefore(page, QStringLiteral("$$BODYTEXT$$"), netSummary(netLines));

    // Escaped once here because the name is used in both the title and the heading, which are
    // HTML.
    const QString name = casterName.toHtmlEscaped();
    // Without a server there are no web settings to ask, and the plain road map is used.
    page->replace(QLatin1String("$$MAPTYPE$$"), m_server ? m_server->webSettings().mapViewName() : QStringLiteral("roadmap"));
    page->replace(QLatin1String("$$zoom$$"), QString::number(zoom));
    page->replace(QLatin1String("$$title$$"), QStringLiteral("Caster %1").arg(name));
    page->replace(QLatin1String("$$MAP_TITLE$$"),
                  QStringLiteral("Map of Caster Table at <font color=blue><b>%1</b></font> with %2 stream entries")
                      .arg(name, QLocale().toString(strLines.size())));
    // Has to follow the insertions above, which look for these placeholders. It also clears them
    // when there was nothing to insert.
    page->replace(QLatin1String("$$MAP_CONTENT$$"), QString());
    page->replace(QLatin1String("$$BODYTEXT$$"), QString());
    // The template's own path and last-point values, unused on this map.
    page->replace(QLatin1String("$$lastLat$$"), QStringLiteral("0.00"));
    page->replace(QLatin1String("$$lastLon$$"), QStringLiteral("0.00"));
    page->replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    return true;
}

// Produces the complete page for a table. With an empty table or a null handled pointer it returns
// an empty string and leaves the flag alone, so the caller can tell that nothing was answered.
// Once the flag is set, a failure also yields a page with a message.
QString MapPages::casterTableMapPage(const QString &table, const QString &casterName, bool *handled)
{
    if (table.isEmpty() || !handled)
        return QString();
    *handled = true;
    // Runs before the template is loaded; without a server or map settings the step is skipped.
    if (MapSettings *maps = m_server ? m_server->mapSetupDialog() : nullptr)
        maps->checkMapQuota(0);
    QString error;
    QString page = baseUsersTemplate(&error);
    // An empty template is the sign of failure; the user gets a general message, and the error
    // text is not shown.
    if (page.isEmpty())
        return QStringLiteral("%1 <br>Unable to open or load Google map file template. <br>Possible config err?<br><br>")
                   .arg(m_frame->pageHead(QStringLiteral("Bad Map Load"), true, true))
            + ReportsHtml::pageEnd();
    // The pin addresses still contain $$IP$$ and $$PORT$$ after this call, so the caster address
    // has to be filled in afterwards, not before.
    if (!buildCasterTableMap(&page, table, casterName))
        return QStringLiteral("<h2>Stream Map is not yet active, try again after a few more seconds.</h2>\r\n"
                              "Stream is still in start-up phase.\r\n");
    // Libraries and pins from the first listener: the page is opened as a
    // local file in the system browser.
    return m_frame->fillCasterAddress(page, 0);
}
