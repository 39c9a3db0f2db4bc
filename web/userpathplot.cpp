/*
 * Fills the user map template for one rover by replacing the $$ marks in the caller's page text.
 * Kept GGA sentences are parsed into points; with a theme above 0, buildPathColors first puts a
 * value and a colour for the readable ones into m_pathPoints, then plotUserPath cuts that list
 * into polylines and empties it. A rover can instead be placed by its address. Without a rover the
 * template gets example points and the plot methods return false. The theme buttons post the
 * request again with another theme number, which leads back to the same plotting.
 */
#include "web/reportshtml.h"

#include "caster/connection/aclient.h"
#include "caster/server/theserver.h"
#include "foundation/credentialmask.h"
#include "foundation/positions.h"
#include "model/mountpt.h"
#include "model/mountptposition.h"
#include "protection/iplist.h"
#include "web/mapscript.h"
#include "web/reportlinks.h"
#include "web/reportschartcolor.h"
#include "web/userpages.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>

#include <cmath>

namespace {

// Indexes here count from 0, unlike those of field(): 2 and 3 hold the latitude and its
// hemisphere, 4 and 5 the longitude and its hemisphere, 9 the height. p may be partly written when
// the result is false, so its values count only after true.
bool parseGga(const QString &sentence, ReportsHtml::GgaPoint *p)
{
    const QStringList f = sentence.split(QLatin1Char(','));
    // Testing the end of the word accepts $GPGGA and $GNGGA alike. Ten fields are the least that
    // make index 9 exist, and a sentence with an empty latitude or longitude is no point.
    if (f.size() < 10 || !f.at(0).endsWith(QLatin1String("GGA")) || f.at(2).isEmpty() || f.at(4).isEmpty())
        return false;
    // Whatever does not contain N is passed on as south, and below whatever does not contain E as
    // west; the letter's case does not matter.
    p->latitude = nmeaDegMinToDegrees(f.at(2), !f.at(3).contains(QLatin1Char('N'), Qt::CaseInsensitive));
    p->longitude = nmeaDegMinToDegrees(f.at(4), !f.at(5).contains(QLatin1Char('E'), Qt::CaseInsensitive));
    // An empty or unreadable height becomes 0 and does not reject the point.
    p->height = f.at(9).toDouble();
    // Infinite or NaN coordinates must not reach the script text or the distance calculation.
    return std::isfinite(p->latitude) && std::isfinite(p->longitude);
}

QString field(const QString &sentence, int number)
{
    // Fields count from 1, the sentence word being field 1.
    return sentence.section(QLatin1Char(','), number - 1, number - 1);
}

// Takes the GGA quality number. A quality field that is empty or unreadable arrives as 0 and is
// drawn red; numbers above 5 are drawn black.
QString fixStateColor(int quality)
{
    switch (quality) {
    case 0: return QStringLiteral("#FF0000");
    case 1: return QStringLiteral("#0000FF");
    case 2: return QStringLiteral("#0044AA");
    case 3: return QStringLiteral("#888888");
    case 4: return QStringLiteral("#00AA00");
    case 5: return QStringLiteral("#CCCC66");
    default: return QStringLiteral("#000000");
    }
}

// The number makes the script's constants unique on the page: run 2 declares pathCoordinates2 and
// path2. Two runs with the same number would declare one const twice, which is a script error.
QString runScript(int number, const QString &color, const QString &points)
{
    // The points go in by replace after both arg calls, so their text is never searched for %
    // markers.
    return QStringLiteral("    const pathCoordinates%1 = [ \r\n    $$PATH$$ \r\n    ]; \r\n    const path%1 = new "
                          "google.maps.Polyline({ \r\n      path: pathCoordinates%1, \r\n      geodesic: true, \r\n      "
                          "strokeColor: %2, \r\n      strokeOpacity: 1.0, \r\n      strokeWeight: 5, \r\n    }); \r\n    "
                          "path%1.setMap(map); \r\n")
        .arg(number)
        .arg(QLatin1Char('"') + color + QLatin1Char('"'))
        .replace(QLatin1String("$$PATH$$"), points);
}

} // namespace

// The trailing comma lets callers join points by plain appending; a script array accepts it after
// the last element too.
QString ReportsHtml::pathPointText(double latitude, double longitude)
{
    return QStringLiteral("{ lat: %1, lng: %2 },").arg(MapScript::number(latitude, 9), MapScript::number(longitude, 9));
}

// Returns false for a missing rover, an index outside the history or a sentence without a usable
// position, so callers may loop over a count without checking it against the history.
bool ReportsHtml::ggaPoint(aClient *rover, int index, GgaPoint *point)
{
    if (!rover || !point)
        return false;
    const QStringList &kept = rover->tracking().ggaHistory();
    if (index < 0 || index >= kept.size() || !parseGga(kept.at(index), point))
        return false;
    GgaPoint first;
    point->movement = 0;
    // Movement is the distance from the oldest index, 0, and not from the preceding point. It
    // stays 0 for index 0 itself and when sentence 0 cannot be parsed.
    if (index > 0 && parseGga(kept.at(0), &first)) {
        const double d = vincentyDistance(first.latitude, first.longitude, point->latitude, point->longitude);
        point->movement = std::isfinite(d) ? d : 0.0;
    }
    return true;
}

// Leaves one entry in m_pathPoints for each readable sentence below count. All four output
// pointers are required; if one is null the call returns before touching the list.
void ReportsHtml::buildPathColors(int theme, int count, aClient *rover, QString *legendScript, QString *legendTitle,
                                   double *maximum, double *minimum)
{
    if (!rover || !legendScript || !legendTitle || !maximum || !minimum)
        return;
    m_pathPoints.clear();
    const QStringList &kept = rover->tracking().ggaHistory();
    double last = 0;
    for (int i = 0; i < count; ++i) {
        GgaPoint p;
        // Skipped sentences leave gaps, so an entry's place in m_pathPoints can differ from its
        // index: with sentence 1 unreadable, entry 1 has index 2.
        if (!ggaPoint(rover, i, &p))
            continue;
        const QString sentence = kept.at(i);
        double value = 0;
        // The numbers match those of plotThemeButtons. field() counts from 1, so 7 is the quality,
        // 8 the satellite count, 9 the DOP and 14 the corrections age. A theme not listed gives
        // each point the value 0.
        switch (theme) {
        case 1: value = p.height; break;
        case 2: value = field(sentence, 7).toInt(); break;
        case 3: value = field(sentence, 9).toDouble(); break;
        case 4: value = field(sentence, 8).toInt(); break;
        case 5: value = p.movement; break;
        case 7: value = field(sentence, 14).toDouble(); break;
        default: break;
        }
        if (i == 0) {
            *maximum = value;
            *minimum = value;
        } else {
            *maximum = qMax(*maximum, value);
            *minimum = qMin(*minimum, value);
        }
        last = value;
        m_pathPoints.append({i, value, QString()});
    }
    ColorScale scale;
    ReportsChartColor::clearScale(&scale);
    ReportsChartColor own(m_server);
    const ReportsChartColor *chart = m_chartColor ? m_chartColor : &own;
    // The legend has to come first because it receives the scale that colorForValue reads below,
    // and it needs the range of the whole path.
    chart->legendScript(legendScript, legendTitle, theme, *maximum, *minimum, last, &scale);
    // Fix states are separate categories, so theme 2 takes fixed colours instead of a place on the
    // scale.
    for (PathPoint &p : m_pathPoints)
        p.color = theme == 2 ? fixStateColor(int(p.value)) : ReportsChartColor::colorForValue(p.value, &scale);
}

// Fills the same marks as a real plot, so no placeholder is left in the page when there is no
// rover.
void ReportsHtml::fillExamplePath(QString *page, const QString &points) const
{
    TheServer *server = m_server;
    page->replace(QLatin1String("$$title$$"), QStringLiteral("Fake_User"));
    page->replace(QLatin1String("$$zoom$$"), QStringLiteral("17"));
    page->replace(QLatin1String("$$centerLat$$"), QStringLiteral("37.772"));
    page->replace(QLatin1String("$$centerLon$$"), QStringLiteral("-122.214"));
    page->replace(QLatin1String("$$lastLat$$"), QStringLiteral("37.772"));
    page->replace(QLatin1String("$$lastLon$$"), QStringLiteral("-122.214"));
    page->replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    page->replace(QLatin1String("$$pathSet$$"), points);
    page->replace(QLatin1String("$$polySets$$"), QString());
    // Each point opens with one brace, so the count comes from the text itself: the 20 random and
    // 9 fixed points of plotUserPath show as 29.
    page->replace(QLatin1String("$$NMEA_CNT$$"), QStringLiteral("%L1").arg(points.count(QLatin1Char('{'))));
    page->replace(QLatin1String("$$USER_NAME$$"), QStringLiteral("Example Path Data"));
    page->replace(QLatin1String("$$lastPtText$$"), MapScript::jsString(QStringLiteral("Example Path Data")));
    page->replace(QLatin1String("$$lastPtTip$$"), MapScript::jsString(QString()));
    page->replace(QLatin1String("$$BODYTEXT$$"), QString());
    page->replace(QLatin1String("$$MAPTYPE$$"), server ? server->webSettings().mapViewName() : QStringLiteral("roadmap"));
}

// Changes page in place. False means that page was null or that it now holds example data; true
// means a real rover was drawn, even if none of its sentences was readable.
bool ReportsHtml::plotUserPath(QString *page, aClient *requester, aClient *rover, bool justMap, int theme)
{
    if (!page)
        return false;
    const QString buttons = plotThemeButtons(requester, QStringLiteral("Plot&nbsp;Themes:"));
    if (!rover) {
        QString points;
        QRandomGenerator *random = QRandomGenerator::global();
        // bounded(0.002) gives 0 up to just below 0.002, so taking off 0.001 scatters the points
        // within 0.001 degree on either side of the centre.
        for (int i = 0; i < 20; ++i)
            points.prepend(pathPointText(37.772 + random->bounded(0.002) - 0.001, -122.214 + random->bounded(0.002) - 0.001));
        static const double fixed[][2] = {{37.772, -122.214},  {37.77202, -122.21402}, {37.77202, -122.21412},
                                          {37.77222, -122.21469}, {37.77242, -122.21422}, {37.77282, -122.21482},
                                          {21.291, -157.821},  {-18.142, 178.431},     {-27.467, 153.027}};
        for (const auto &f : fixed)
            points += pathPointText(f[0], f[1]);
        fillExamplePath(page, points);
        return false;
    }

    const int count = rover->tracking().getNmeaCount();
    QString firstRun, firstColor, polySets, legendScript, legendTitle;
    // Without a theme the readable points form one red line, and the extra polylines and the
    // legend stay empty.
    if (theme < 1) {
        for (int i = 0; i < count; ++i) {
            GgaPoint p;
            if (ggaPoint(rover, i, &p))
                firstRun += pathPointText(p.latitude, p.longitude);
        }
        firstColor = QStringLiteral("#FF0000");
    } else {
        double maximum = 0, minimum = 0;
        buildPathColors(theme, count, rover, &legendScript, &legendTitle, &maximum, &minimum);
        // Runs of one colour; each later run starts at the point that ended
        // the one before, so the line stays unbroken.
        QString runs, run, runColor, closer, closerColor, previousColor;
        // Worked case, points 0 to 4 with colours A A B B C: the first run takes 0, 1 and 2 in A.
        // Point 2 is kept as the closer, so the next run opens at point 3 with 2 and 3, then takes
        // 4, in B. Point 4 becomes the closer for C, but no point follows it, so nothing more is
        // drawn.
        bool firstOpen = true, runOpen = false;
        int runNumber = 0;
        auto closeRun = [&]() { runs += runScript(++runNumber, runColor, run); };
        for (int k = 0; k < m_pathPoints.size(); ++k) {
            const PathPoint &pp = m_pathPoints.at(k);
            GgaPoint p;
            // PathPoint carries no coordinates, so the position is parsed again from the
            // sentence's index.
            ggaPoint(rover, pp.index, &p);
            const QString text = pathPointText(p.latitude, p.longitude);
            if (k == 0) {
                firstRun = text;
                firstColor = pp.color;
            } else if (firstOpen) {
                // The point is added before its colour is compared, so the stretch leading to a
                // change is still drawn in the old colour.
                firstRun += text;
                if (pp.color != previousColor) {
                    firstOpen = false;
                    closer = text;
                    closerColor = pp.color;
                }
            } else if (!runOpen) {
                run = closer + text;
                runColor = closerColor;
                runOpen = true;
            } else {
                run += text;
                if (pp.color != previousColor) {
                    // Must run before closer and closerColor are used for the next run, since it
                    // writes out run and runColor as they stand.
                    closeRun();
                    runOpen = false;
                    closer = text;
                    closerColor = pp.color;
                }
            }
            previousColor = pp.color;
        }
        // A path that ends without a further colour change still has its last run unwritten here.
        if (runOpen)
            closeRun();
        polySets = runs + legendScript;
        // With no readable point no colour was chosen, and the template still needs one for its
        // line.
        if (firstColor.isEmpty())
            firstColor = QStringLiteral("#FF0000");
    }

    TheServer *server = m_server;
    const MountPt &mp = rover->mountPt();
    const QString lat = MapScript::number(rover->tracking().getLatitude(), 9);
    const QString lon = MapScript::number(rover->tracking().getLongitude(), 9);
    page->replace(QLatin1String("$$title$$"), justMap ? QString() : mp.userOrLabel().toHtmlEscaped());
    // A smaller zoom number shows more ground, so the larger view takes 20 and not 22.
    page->replace(QLatin1String("$$zoom$$"),
                  server && server->webSettings().useLargerViewForMaps() ? QStringLiteral("20") : QStringLiteral("22"));
    page->replace(QLatin1String("$$centerLat$$"), lat);
    page->replace(QLatin1String("$$lastLat$$"), lat);
    page->replace(QLatin1String("$$centerLon$$"), lon);
    page->replace(QLatin1String("$$lastLon$$"), lon);
    page->replace(QLatin1String("$$pathColor$$"), firstColor);
    page->replace(QLatin1String("$$pathSet$$"), firstRun);
    page->replace(QLatin1String("$$polySets$$"), polySets);
    page->replace(QLatin1String("$$NMEA_CNT$$"), QStringLiteral("%L1").arg(count));
    page->replace(QLatin1String("$$USER_NAME$$"), QStringLiteral("<font color=blue>%1</font> [%2]")
                                                      .arg(mp.userOrLabel().toHtmlEscaped(), mp.slotLabel().toHtmlEscaped()));
    // This mark takes a script string, so the name goes in through jsString and not HTML-escaped
    // as in the heading above.
    page->replace(QLatin1String("$$lastPtText$$"), MapScript::jsString(mp.userOrLabel()));
    page->replace(QLatin1String("$$MAPTYPE$$"), server ? server->webSettings().mapViewName() : QStringLiteral("roadmap"));
    page->replace(QLatin1String("$$lastPtTip$$"), MapScript::jsString(rover->statusTexts().getTooltip(nullptr, 0, false)));
    QString body;
    if (!justMap) {
        body = QStringLiteral("<br>%1&nbsp;&nbsp;&nbsp;%2<br><br>%3<br>")
                   .arg(createRefreshButton(requester), buttons,
                        UserPages::nmeaDetailsText(rover));
        // The legend box goes in front of the body only when a theme supplied its title.
        if (theme >= 1)
            body.prepend(QStringLiteral("<div id='legend'><h4>%1</h4></div> \r\n").arg(legendTitle.toHtmlEscaped()));
    }
    // Replaced last, so the body text is not searched for the other marks here.
    page->replace(QLatin1String("$$BODYTEXT$$"), body);
    // The points belong to this one plot; after the call pathPoints hold nothing of this rover.
    m_pathPoints.clear();
    return true;
}

// Draws a single point taken from the address lookup, not from GGA sentences, so the sentence
// count is shown as 0.
bool ReportsHtml::plotUserAddressPosition(QString *page, aClient *rover, IPlist *ips)
{
    if (!page)
        return false;
    if (!rover) {
        fillExamplePath(page, QStringLiteral("{ lat: 37.772, lng: -122.214 }, "));
        return false;
    }
    const MountPt &mp = rover->mountPt();
    MountPtPosition position;
    position.position = LLH();
    // Without a lookup the position keeps its default LLH value and the page is filled from that.
    if (ips)
        ips->setPositionFromIP(mp.ipAddress(), &position);
    const LLH where = position.position;
    // Compares the address position with the rover's own coordinates; the result is used only in
    // the tooltip. A distance that cannot be computed is shown as 0.
    double distance = vincentyDistance(where.latitude, where.longitude, mp.latitude(true), mp.longitude(true));
    if (!std::isfinite(distance))
        distance = 0;
    TheServer *server = m_server;
    const QString lat = MapScript::number(where.latitude, 9);
    const QString lon = MapScript::number(where.longitude, 9);
    page->replace(QLatin1String("$$title$$"), QStringLiteral("<font color=blue>%1</font> [%2]")
                                                  .arg(mp.userOrLabel(), mp.slotLabel())
                                                  .toHtmlEscaped());
    // Two-step zoom as for a path, but much further out: 13 for the larger view, otherwise 14.
    page->replace(QLatin1String("$$zoom$$"),
                  server && server->webSettings().useLargerViewForMaps() ? QStringLiteral("13") : QStringLiteral("14"));
    page->replace(QLatin1String("$$centerLat$$"), lat);
    page->replace(QLatin1String("$$centerLon$$"), lon);
    page->replace(QLatin1String("$$lastLat$$"), lat);
    page->replace(QLatin1String("$$lastLon$$"), lon);
    page->replace(QLatin1String("$$pathColor$$"), QStringLiteral("#FF0000"));
    page->replace(QLatin1String("$$pathSet$$"), pathPointText(where.latitude, where.longitude));
    page->replace(QLatin1String("$$polySets$$"), QString());
    page->replace(QLatin1String("$$NMEA_CNT$$"), QStringLiteral("0"));
    page->replace(QLatin1String("$$USER_NAME$$"), mp.userOrLabel().toHtmlEscaped());
    page->replace(QLatin1String("$$lastPtText$$"), MapScript::jsString(mp.userOrLabel()));
    page->replace(QLatin1String("$$MAPTYPE$$"), server ? server->webSettings().mapViewName() : QStringLiteral("roadmap"));
    page->replace(QLatin1String("$$lastPtTip$$"), MapScript::jsString(rover->statusTexts().getTooltip(&where, distance, false)));
    page->replace(QLatin1String("$$BODYTEXT$$"), QString());
    return true;
}

// The label is inserted as markup, not escaped, so callers can pass &nbsp; in it. A null client
// gives an empty string, while too few parameters or no link builder give the label without
// buttons.
QString ReportsHtml::plotThemeButtons(aClient *client, const QString &label) const
{
    if (!client)
        return QString();
    QString out = QStringLiteral("&nbsp;&nbsp;%1&nbsp;&nbsp;").arg(label);
    RequestParams &params = client->requestParams();
    if (params.getRequestParamCount() < 2)
        return out;
    QString hidden;
    const QMap<QString, QString> &all = params.getRequestParams();
    // The old theme is left out because each button adds its own; keeping it would post the name
    // twice.
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The session token rides along; no other secret is ever put back.
        if (!isShownParameter(it.key()) || it.key() == QLatin1String("theme")
            || (it.key() != QLatin1String("tk") && isSecretParameterName(it.key())))
            continue;
        // Keys come from the peer as well as values: both quoted and escaped.
        hidden += QStringLiteral("<input type=hidden name=\"%1\" value=\"%2\"> ")
                      .arg(it.key().toHtmlEscaped(), it.value().toHtmlEscaped());
    }
    // The numbers are the cases of buildPathColors, and 0 selects the plain red line. There is no
    // 6, so a new theme needs an entry in both places.
    static const struct
    {
        int theme;
        const char *label;
        const char *tip;
    } themes[] = {{0, "None", "No theme applied to plot line."},
                  {1, "Height", "Color Plot by Reported Height"},
                  {2, "GNSS&nbsp;State", "Color Plot by GNSS mode: Fixed, Float, etc."},
                  {3, "DOP", "Color Plot by Dilution of Precision (DOP)"},
                  {4, "SV&nbsp;Count", "Color Plot by Satellite Count (Space Vehicle count)"},
                  {5, "Movement", "Color Plot by Movement from last position"},
                  {7, "Age", "Color Plot by reported corrections age"}};
    if (!m_links)
        return out;
    // A negative index means no known listener: the security check then uses listener 0, while the
    // link builder still gets the negative value.
    const int listener = client->listenerIndex();
    const QString target = m_links->casterBaseUrl(m_server && m_server->listeners().isCasterSecure(listener < 0 ? 0 : listener),
                                                  listener, -1, client->peerAddressText())
        + QStringLiteral("/VESK::USERMAP");
    for (const auto &t : themes)
        // A button's label is attribute text, where "&nbsp;" would show as
        // typed: the space itself keeps the label on one line.
        out += ReportLinks::createPostForm(target, QString::fromLatin1(t.label).replace(QLatin1String("&nbsp;"), QChar(0x00A0)),
                                           QLatin1String(t.tip),
                                           hidden + ReportLinks::hiddenInput(QStringLiteral("theme"), QString::number(t.theme))
                                               + QLatin1Char(' '),
                                           false, true, 4);
    return out;
}
