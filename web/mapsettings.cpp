/*
 * Keeps the settings of the OpenStreetMap and Google map pages, moves them to and from the stored
 * settings, and counts map uses against a quota. Loading fills m_values with a fallback for what
 * is absent or unreadable, and saving writes the same keys back. Texts such as colours stay in
 * m_values as entered and are checked only when a getter hands them out. After each bulk change
 * updateMapType leaves exactly one provider selected, and pagesStale follows a load, a reset or a
 * changed Google revision. The use counts live beside the values, so setValues and setDefaults do
 * not touch them.
 */
#include "web/mapsettings.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"

#include <QColor>
#include <QLocale>

// These keys apply while no key has been set or stored and the user's own key is not in force.
// checkMapQuota compares the key in use with them to decide whether the quota holds, so the same
// text entered as a user's key is limited too.
const char *const MapSettings::kDefaultGoogleKey = "Kq7WmPz3Rt9VbXc2LhN8dFg5JsY4eUo6TiQ1wEr";
const char *const MapSettings::kDefaultMapTilerKey = "Wq3Tb7XkLm2Vd9Rf4Hs6";

namespace {

const char *const kMisc = "Misc";
const char *const kMap = "MapSettings";

// A ring has two defaults for being shown: shownMissing applies when loading finds no stored
// switch, shownRestore when the user resets all values. They differ only for the fourth ring,
// which a reset hides.
struct RingDefaults
{
    bool shownMissing;
    bool shownRestore;
    int radius;
    // A colour name or "#rrggbb"; QColor reads both. This text is also the fallback when the
    // user's colour cannot be read, so it must be a valid colour itself.
    const char *line;
    int width;
    const char *fill;
    // In percent: ringFillOpacity divides by 100, so 5 reaches the page as 0.05.
    double opacity;
};

// Index i holds ring i + 1, the number used in the stored keys and by the getters.
const RingDefaults kRings[4] = {
    {true, true, 10, "RED", 2, "#ff0033", 5},
    {true, true, 10, "#f50000", 3, "#ffaa7f", 3},
    {true, true, 50, "#ca7a30", 4, "#fff0f0", 1},
    {true, false, 100, "BLUE", 1, "#aaffff", 1},
};

QVariant value(AppSettings *s, const char *group, const QString &key, const QVariant &def)
{
    return s->getGroupValue(QLatin1String(group), key, def);
}

bool boolOf(AppSettings *s, const char *group, const QString &key, bool def)
{
    return s->getSwitch(QLatin1String(group), key, def);
}

QString textOf(AppSettings *s, const char *group, const QString &key, const QString &def)
{
    // Trimming makes a text of blanks equal to an empty one, which the tests for an empty own key
    // rely on.
    return value(s, group, key, def).toString().trimmed();
}

// A stored value that does not convert to an int gives def; a number is taken as it stands, with
// no range applied.
int intOf(AppSettings *s, const QString &key, int def)
{
    bool ok = false;
    const int v = value(s, kMap, key, def).toInt(&ok);
    return ok ? v : def;
}

// A stored text that names no entry leaves the selection as it was.
int indexOfText(const QStringList &texts, const QString &text, int current)
{
    // The comparison is exact, including upper and lower case.
    const int i = texts.indexOf(text);
    return i < 0 ? current : i;
}

// Takes the display text of each pair, the form in which a selection is stored; the second member
// is the identifier for the page.
QStringList textsOf(const QList<QPair<QString, QString>> &list)
{
    QStringList out;
    for (const auto &p : list)
        out << p.first;
    return out;
}

// "a/b/c": only the lifetime count c carries over; window and since-start
// start at 0. Anything but three parts gives 0.
void loadCounts(MapUseCounts *c, const QString &text)
{
    c->window = c->sinceStart = c->lifetime = 0;
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() == 3) {
        bool ok = false;
        const qint64 v = parts.at(2).trimmed().toLongLong(&ok);
        // A negative or unreadable count becomes 0. "5/12/340" loads as 0/0/340, while "5/12/x"
        // loads as 0/0/0.
        c->lifetime = ok && v >= 0 ? v : 0;
    }
}

QString countsText(const MapUseCounts &c, bool localised)
{
    // The %L form groups digits by the default locale, for instance 1,234,567 in English, and is
    // for display only. The stored form has to stay plain, because toLongLong in loadCounts
    // rejects group separators and the lifetime count would fall to 0.
    if (localised)
        return QStringLiteral("%L1/%L2/%L3").arg(c.window).arg(c.sinceStart).arg(c.lifetime);
    return QStringLiteral("%1/%2/%3").arg(c.window).arg(c.sinceStart).arg(c.lifetime);
}

QString ringKey(const char *stem, int i)
{
    return QLatin1String(stem) + QString::number(i + 1);
}

} // namespace

MapSettings::MapSettings()
{
    for (int i = 0; i < 4; ++i) {
        m_values.rings[i].shown = kRings[i].shownMissing;
        m_values.rings[i].radius = kRings[i].radius;
    }
    setDefaults();
}

// Resets the look of the maps and the choice of provider. The keys, the switches for using an own
// key, the Google language, useGoogleRev and the use counts stay as they are. Several values here
// differ from the fallbacks loadSettings uses for absent entries, such as googleScale, which is
// false here and true there.
void MapSettings::setDefaults()
{
    MapSettingsValues &v = m_values;
    v.osmLanguage = 0;
    v.osmStyle = 0;
    v.osmClusters = false;
    v.osmFullScreen = true;
    v.osmWiderZoom = true;
    v.osmScale = true;

    v.googleRev = QStringLiteral("3.55");
    // Looked up by name, so the index (2 at present) follows if the list is reordered.
    v.googleStyle = googleStyles().indexOf(QStringLiteral("Hybrid"));
    v.googleClusters = false;
    v.googleClustersEnabled = false;
    v.googleFullScreen = true;
    v.googleWiderZoom = true;
    v.googleScale = false;

    for (int i = 0; i < 4; ++i) {
        MapRing &r = v.rings[i];
        r.shown = kRings[i].shownRestore;
        r.radius = kRings[i].radius;
        r.lineWidth = kRings[i].width;
        r.opacity = kRings[i].opacity;
        r.lineColor = QLatin1String(kRings[i].line);
        r.fillColor = QLatin1String(kRings[i].fill);
    }
    v.baseToRoverColor = QStringLiteral("BLUE");
    v.baseToRoverWidth = 3;
    v.roverPathColor = QStringLiteral("RED");
    v.roverPathWidth = 2;

    // Setting this one box is enough: if the Google box is still on, updateMapType clears it.
    v.osmDefault = true;
    updateMapType();
    m_status = QStringLiteral("All values reset to <b>defaults</b>; and using <b>OSM map</b> style.");
    pagesStale();
}

// Makes the two provider boxes exclusive, with OpenStreetMap winning both ways: if both are set
// the Google box is cleared, if neither is set the OpenStreetMap box is switched on. Google is
// used only when its box alone is set. Other code may therefore test osmDefault by itself,
// provided this has run after the last change.
void MapSettings::updateMapType()
{
    if (m_values.osmDefault && m_values.googleDefault)
        m_values.googleDefault = false;
    if (!m_values.osmDefault && !m_values.googleDefault)
        m_values.osmDefault = true;
}

void MapSettings::setValues(const MapSettingsValues &values)
{
    // Has to be worked out before the assignment below overwrites the old values. Other changes do
    // not mark the pages stale here.
    const bool revisionChanged = values.googleRev != m_values.googleRev || values.useGoogleRev != m_values.useGoogleRev;
    m_values = values;
    updateMapType();
    if (revisionChanged)
        pagesStale();
}

// Setting an empty key is a choice too: the flag goes up, googleApiKey then returns an empty text
// instead of the program's key, and saveSettings writes the empty value so that it holds after a
// restart.
void MapSettings::setGoogleKeySetting(const QString &key)
{
    m_googleKey = key.trimmed();
    m_googleKeySet = true;
}

// Follows the same rule as the Google key: an empty text means no MapTiler key, not a return to
// the program's one.
void MapSettings::setMapTilerKeySetting(const QString &key)
{
    m_mapTilerKey = key.trimmed();
    m_mapTilerKeySet = true;
}

// Without a settings object everything stays as it was. Otherwise an absent entry takes the
// fallback named in its line, not the present value; selections from a list are the exception and
// keep their present index when the stored text matches no entry.
void MapSettings::loadSettings(AppSettings *s)
{
    if (!s)
        return;
    MapSettingsValues &v = m_values;
    // Keys: absent means the program's own key; present but empty, no key.
    const QVariant google = value(s, kMisc, QStringLiteral("googleApiKey"), QVariant());
    // Validity, not content, tells an absent entry from an empty one, which is why the value is
    // read with an invalid QVariant as its default.
    m_googleKeySet = google.isValid();
    m_googleKey = m_googleKeySet ? fromBase64Text(google.toString()).trimmed() : QString();
    const QVariant tiler = value(s, kMap, QStringLiteral("mapTilerKey"), QVariant());
    m_mapTilerKeySet = tiler.isValid();
    m_mapTilerKey = m_mapTilerKeySet ? fromBase64Text(tiler.toString()).trimmed() : QString();

    // The Misc pair first, the MapSettings pair after it: the latter wins.
    v.useGoogleRev = boolOf(s, kMisc, QStringLiteral("googleForceAPI"), true);
    const QStringList revisions = googleRevisions();
    const QString miscRev = textOf(s, kMisc, QStringLiteral("googleAPIrev"), QStringLiteral("3.55"));
    // Only a listed revision that differs from the present one counts as chosen. With "3.55" in
    // force, a stored "3.57" switches useGoogleRev on even if googleForceAPI is off; a stored
    // "3.55" leaves the switch as read. GOOuseMapRev, read further down, can still override it.
    if (revisions.contains(miscRev) && miscRev != v.googleRev) {
        v.googleRev = miscRev;
        v.useGoogleRev = true; // a chosen revision is one to use
    }

    v.osmDefault = boolOf(s, kMap, QStringLiteral("OSMsetAsMap"), true);
    v.osmUseOwnKey = boolOf(s, kMap, QStringLiteral("OSMuseAPIkey"), false);
    v.osmOwnKey = textOf(s, kMap, QStringLiteral("OSMapiKeyValue"), QString());
    // With no key text the switch has nothing to refer to, so it is cleared and the flag in
    // m_values agrees with the key that mapTilerKey returns.
    if (v.osmOwnKey.isEmpty())
        v.osmUseOwnKey = false;
    v.osmLanguage = indexOfText(textsOf(osmLanguages()), textOf(s, kMap, QStringLiteral("OSMmapLang"),
                                                                 QStringLiteral("Auto Default")), v.osmLanguage);
    v.osmStyle = indexOfText(textsOf(osmStyles()), textOf(s, kMap, QStringLiteral("OSMmapStyle"),
                                                           QStringLiteral("Default Style")), v.osmStyle);
    v.osmClusters = boolOf(s, kMap, QStringLiteral("OSMuseClusters"), false);
    v.osmWiderZoom = boolOf(s, kMap, QStringLiteral("OSMwiderZoom"), true);
    v.osmFullScreen = boolOf(s, kMap, QStringLiteral("OSMallowFullScreen"), true);
    v.osmScale = boolOf(s, kMap, QStringLiteral("OSMshowScale"), true);

    // Both provider boxes default to true, so with neither stored updateMapType settles on
    // OpenStreetMap.
    v.googleDefault = boolOf(s, kMap, QStringLiteral("GOOsetAsMap"), true);
    v.googleUseOwnKey = boolOf(s, kMap, QStringLiteral("GOOuseAPIkey"), true);
    v.googleOwnKey = textOf(s, kMap, QStringLiteral("GOOapiKeyValue"), QString());
    if (v.googleOwnKey.isEmpty())
        v.googleUseOwnKey = false;
    // The value from the Misc group is the fallback here, so it survives when this group has no
    // entry.
    v.useGoogleRev = boolOf(s, kMap, QStringLiteral("GOOuseMapRev"), v.useGoogleRev);
    // The fallbacks are nested: a text not in the list keeps the index of the revision set so far,
    // and if that revision is not listed either, the index is -1 and value() returns the revision
    // text itself.
    v.googleRev = revisions.value(indexOfText(revisions, textOf(s, kMap, QStringLiteral("GOOmapRevValue"),
                                                                QStringLiteral("3.55")),
                                              revisions.indexOf(v.googleRev)),
                                  v.googleRev);
    // The empty default matches no list entry, so an absent language leaves the selection alone;
    // the style below works the same way.
    v.googleLanguage = indexOfText(googleLanguages(), textOf(s, kMap, QStringLiteral("GOOmapLang"), QString()),
                                   v.googleLanguage);
    v.googleStyle = indexOfText(googleStyles(), textOf(s, kMap, QStringLiteral("GOOmapStyle"), QString()),
                                v.googleStyle);
    v.googleClusters = boolOf(s, kMap, QStringLiteral("GOOuseClusters"), true);
    v.googleWiderZoom = boolOf(s, kMap, QStringLiteral("GOOwiderZoom"), true);
    v.googleFullScreen = boolOf(s, kMap, QStringLiteral("GOOallowFullScreen"), true);
    v.googleScale = boolOf(s, kMap, QStringLiteral("GOOshowScale"), true);

    for (int i = 0; i < 4; ++i) {
        MapRing &r = v.rings[i];
        r.shown = boolOf(s, kMap, ringKey("showR", i) + QStringLiteral("circle"), kRings[i].shownMissing);
        // The spelling "raduisR" is the stored key, written the same way by saveSettings. Changing
        // it in one place would lose the radius between runs, and changing it in both would orphan
        // values already stored.
        r.radius = intOf(s, ringKey("raduisR", i), kRings[i].radius);
        r.lineColor = textOf(s, kMap, ringKey("lineColorR", i), QLatin1String(kRings[i].line));
        r.lineWidth = intOf(s, ringKey("lineWidthR", i), kRings[i].width);
        r.fillColor = textOf(s, kMap, ringKey("lineFillR", i), QLatin1String(kRings[i].fill));
        bool ok = false;
        const double o = value(s, kMap, ringKey("opacityR", i), kRings[i].opacity).toDouble(&ok);
        r.opacity = ok ? o : kRings[i].opacity;
    }
    v.baseToRoverColor = textOf(s, kMap, QStringLiteral("base2rovColor"), QStringLiteral("BLUE"));
    v.roverPathColor = textOf(s, kMap, QStringLiteral("roverPathColor"), QStringLiteral("RED"));
    v.baseToRoverWidth = intOf(s, QStringLiteral("base2rovWidth"), 3);
    v.roverPathWidth = intOf(s, QStringLiteral("roverLineWidth"), 2);

    loadCounts(&m_osm, textOf(s, kMap, QStringLiteral("OSMuseCounts"), QStringLiteral("0/0/0")));
    loadCounts(&m_google, textOf(s, kMap, QStringLiteral("GOOuseCounts"), QStringLiteral("0/0/0")));

    // The stored boxes decide the provider by the boxes' own rule, so a
    // choice made in the dialog holds across a restart.
    updateMapType();
    // Reads osmDefault after updateMapType has settled it, so the text names the provider really
    // in force.
    m_status = v.osmDefault ? QStringLiteral("Values loaded; using an <b>OSM map</b> style.")
                            : QStringLiteral("Values loaded; using a <b>Google map</b> style.");
    pagesStale();
}

// Writes the values under the keys loadSettings reads, so an entry added to one belongs in the
// other too. Without a settings object nothing is written.
void MapSettings::saveSettings(AppSettings *s) const
{
    if (!s)
        return;
    const MapSettingsValues &v = m_values;
    const auto misc = [s](const char *key, const QVariant &val) { s->setMisc(QLatin1String(key), val); };
    const auto map = [s](const QString &key, const QVariant &val) { s->setMapSettings(key, val); };
    // An unset key stays unset, so a later program's own key still applies.
    if (m_googleKeySet)
        misc("googleApiKey", toBase64Text(m_googleKey));
    if (m_mapTilerKeySet)
        map(QStringLiteral("mapTilerKey"), toBase64Text(m_mapTilerKey));
    misc("googleForceAPI", v.useGoogleRev);
    misc("googleAPIrev", v.googleRev.trimmed());

    map(QStringLiteral("OSMsetAsMap"), v.osmDefault);
    map(QStringLiteral("OSMuseAPIkey"), v.osmUseOwnKey);
    map(QStringLiteral("OSMapiKeyValue"), v.osmOwnKey.trimmed());
    // Selections are stored as display texts, not as indexes, and looked up again on loading. An
    // index outside the list gives an empty text, which matches no entry there and leaves the
    // selection unchanged.
    map(QStringLiteral("OSMmapLang"), osmLanguages().value(v.osmLanguage).first);
    map(QStringLiteral("OSMmapStyle"), osmStyles().value(v.osmStyle).first);
    map(QStringLiteral("OSMuseClusters"), v.osmClusters);
    map(QStringLiteral("OSMwiderZoom"), v.osmWiderZoom);
    map(QStringLiteral("OSMallowFullScreen"), v.osmFullScreen);
    map(QStringLiteral("OSMshowScale"), v.osmScale);
    map(QStringLiteral("OSMuseCounts"), countsText(m_osm, false));
    map(QStringLiteral("GOOsetAsMap"), v.googleDefault);
    map(QStringLiteral("GOOuseAPIkey"), v.googleUseOwnKey);
    map(QStringLiteral("GOOapiKeyValue"), v.googleOwnKey.trimmed());
    map(QStringLiteral("GOOuseMapRev"), v.useGoogleRev);
    map(QStringLiteral("GOOmapRevValue"), v.googleRev.trimmed());
    map(QStringLiteral("GOOmapLang"), googleLanguages().value(v.googleLanguage));
    map(QStringLiteral("GOOmapStyle"), googleStyles().value(v.googleStyle));
    map(QStringLiteral("GOOuseClusters"), v.googleClusters);
    map(QStringLiteral("GOOwiderZoom"), v.googleWiderZoom);
    map(QStringLiteral("GOOallowFullScreen"), v.googleFullScreen);
    map(QStringLiteral("GOOshowScale"), v.googleScale);
    map(QStringLiteral("GOOuseCounts"), countsText(m_google, false));
    for (int i = 0; i < 4; ++i)
        map(ringKey("showR", i) + QStringLiteral("circle"), v.rings[i].shown);
    for (int i = 0; i < 4; ++i)
        map(ringKey("raduisR", i), v.rings[i].radius);
    for (int i = 0; i < 4; ++i)
        map(ringKey("lineColorR", i), v.rings[i].lineColor);
    for (int i = 0; i < 4; ++i)
        map(ringKey("lineWidthR", i), v.rings[i].lineWidth);
    for (int i = 0; i < 4; ++i)
        map(ringKey("lineFillR", i), v.rings[i].fillColor);
    for (int i = 0; i < 4; ++i)
        map(ringKey("opacityR", i), v.rings[i].opacity);
    map(QStringLiteral("base2rovColor"), v.baseToRoverColor);
    map(QStringLiteral("roverPathColor"), v.roverPathColor);
    map(QStringLiteral("base2rovWidth"), v.baseToRoverWidth);
    map(QStringLiteral("roverLineWidth"), v.roverPathWidth);
}

// The order is: the user's key if switched on and not blank, then the key set or loaded, even if
// that is empty, then the program's key. An empty result thus means that a key was set and is
// empty.
QString MapSettings::googleApiKey() const
{
    if (m_values.googleUseOwnKey && !m_values.googleOwnKey.trimmed().isEmpty())
        return m_values.googleOwnKey.trimmed();
    return m_googleKeySet ? m_googleKey : QLatin1String(kDefaultGoogleKey);
}

// Uses the same order of precedence as googleApiKey, with the MapTiler keys and the OpenStreetMap
// switch.
QString MapSettings::mapTilerKey() const
{
    if (m_values.osmUseOwnKey && !m_values.osmOwnKey.trimmed().isEmpty())
        return m_values.osmOwnKey.trimmed();
    return m_mapTilerKeySet ? m_mapTilerKey : QLatin1String(kDefaultMapTilerKey);
}

// Counts one use and returns whether the map may be made. With provider 0 the counted use is also
// the tested one: it is counted first, so use number kQuota still passes, the next is refused, and
// refused uses go on counting.
bool MapSettings::checkMapQuota(int provider)
{
    // 1 counts for OpenStreetMap, 0 for the provider now selected, and any other number for
    // Google.
    const bool countOsm = provider == 1 || (provider == 0 && m_values.osmDefault);
    MapUseCounts &counted = countOsm ? m_osm : m_google;
    ++counted.window;
    ++counted.sinceStart;
    ++counted.lifetime;

    // Only the program's own key is limited.
    const bool osm = m_values.osmDefault;
    // Here ownKey means the program's key, unlike googleOwnKey and osmOwnKey in the values, which
    // belong to the user.
    const bool ownKey = osm ? mapTilerKey() == QLatin1String(kDefaultMapTilerKey)
                            : googleApiKey() == QLatin1String(kDefaultGoogleKey);
    MapUseCounts &tested = osm ? m_osm : m_google;
    if (!ownKey || tested.window <= kQuota)
        return true;
    // The post-increment passes the number of warnings given before, so the first one is number 0.
    // The count rises even when there is no console to show it.
    warnQuota(osm, tested.warnings++);
    return false;
}

void MapSettings::warnQuota(bool osm, qint64 warningNumber)
{
    if (!m_console)
        return;
    const QString service = osm ? QStringLiteral("OpenStreet MAP (OSM)") : QStringLiteral("Google MAP");
    const QString head = QStringLiteral("<font color=red><b>WARNING:</b></font> Quota for local <b>%1 API</b> use "
                                        "<font color=red><b>exceeded</b></font>, report aborted.<br>")
                             .arg(service);
    // Warnings 0 to 9 carry the full advice with the link; from the eleventh on only the short
    // head is logged, so a busy server does not fill the console with it.
    if (warningNumber >= 10) {
        m_console->addEntry(QStringLiteral("maps"), QStringLiteral("maps"), head, false, 4, 0);
        return;
    }
    const QString link = osm ? QStringLiteral("<a href=\"https://docs.maptiler.com/cloud/api/authentication-key/\">"
                                              "https://docs.maptiler.com/cloud/api/authentication-key/</a>")
                             : QStringLiteral("<a href=\"https://developers.google.com/maps/documentation/javascript/"
                                              "get-api-key\">https://developers.google.com/maps/documentation/"
                                              "javascript/get-api-key</a>");
    m_console->addEntry(QStringLiteral("maps"), QStringLiteral("maps"),
                        head
                            + QStringLiteral("&nbsp;&nbsp;Please get you own %1 API key and enter that in the "
                                             "Preferences dialog.<br>&nbsp;&nbsp;By doing this (at this time it is "
                                             "<i>free</i> to register) you will not be limited in your use.<br>"
                                             "&nbsp;&nbsp;Look at this link for more details:<br>&nbsp;&nbsp; %2 <br>")
                                  .arg(osm ? QStringLiteral("OSM Map") : QStringLiteral("Google Map"), link),
                        false, 2, 0);
}

// Opens the quota again by clearing the window counts, and lets the full warnings appear anew. The
// counts since start and over the lifetime run on. Without this call, or a new load, the window
// only grows, and a map refused for its quota stays refused while the program's key is in use.
void MapSettings::clearRecentUses()
{
    m_osm.window = m_osm.warnings = 0;
    m_google.window = m_google.warnings = 0;
}

QString MapSettings::osmUsesText(bool localised) const
{
    return countsText(m_osm, localised);
}

QString MapSettings::googleUsesText(bool localised) const
{
    return countsText(m_google, localised);
}

QString MapSettings::osmMapLanguage() const
{
    // An index outside the list yields an empty pair, so the page still gets a usable identifier;
    // osmMapStyle guards its index in the same way.
    const QString v = osmLanguages().value(m_values.osmLanguage).second;
    return v.isEmpty() ? QStringLiteral("AUTO") : v;
}

QString MapSettings::osmMapStyle() const
{
    const QString v = osmStyles().value(m_values.osmStyle).second;
    return v.isEmpty() ? QStringLiteral("STREETS") : v;
}

QString MapSettings::googleMapStyle() const
{
    return googleStyles().value(m_values.googleStyle, QStringLiteral("Hybrid"));
}

// Turns any colour QColor can read into "#rrggbb", so "BLUE" becomes "#0000ff". The fallback is
// not checked: an invalid one would come out as black.
QString MapSettings::colourName(const QString &text, const char *fallback)
{
    const QColor c(text.trimmed());
    return c.isValid() ? c.name() : QColor(QLatin1String(fallback)).name();
}

QString MapSettings::baseToRoverColor() const
{
    return colourName(m_values.baseToRoverColor, "BLUE");
}

QString MapSettings::roverPathColor() const
{
    return colourName(m_values.roverPathColor, "RED");
}

// Rings are numbered from 1 to 4 here, while the array starts at 0; any other number gives
// nullptr, which the ring getters below test. The pointer leads into m_values, so its contents
// change with the next load, reset or setValues.
const MapRing *MapSettings::ring(int n) const
{
    return n >= 1 && n <= 4 ? &m_values.rings[n - 1] : nullptr;
}

// A hidden ring and a ring number outside the range both give 0, so a caller needs no separate
// test for being shown.
int MapSettings::ringRadius(int n) const
{
    const MapRing *r = ring(n);
    return r && r->shown ? r->radius : 0;
}

QString MapSettings::ringLineColor(int n) const
{
    const MapRing *r = ring(n);
    // The index n - 1 is used only once ring() has accepted n, which keeps the access to kRings
    // within its four entries.
    return r ? colourName(r->lineColor, kRings[n - 1].line) : QString();
}

QString MapSettings::ringLineWidth(int n) const
{
    const MapRing *r = ring(n);
    return r ? QString::number(r->lineWidth) : QString();
}

QString MapSettings::ringFillColor(int n) const
{
    const MapRing *r = ring(n);
    return r ? colourName(r->fillColor, kRings[n - 1].fill) : QString();
}

QString MapSettings::ringFillOpacity(int n) const
{
    const MapRing *r = ring(n);
    // The shortest form that reads back as the same number avoids long tails: 5 percent gives
    // "0.05". QString::number writes a decimal point in every locale, as a script needs.
    return r ? QString::number(r->opacity / 100.0, 'g', QLocale::FloatingPointShortest) : QString();
}

// Each pair is the display text, which is also what gets stored, and the identifier given to the
// page. osmStyle is an index into this list, and a reset selects entry 0, so the first place
// decides the default style.
const QList<QPair<QString, QString>> &MapSettings::osmStyles()
{
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("Street View"), QStringLiteral("STREETS")},
        {QStringLiteral("Hybrid View"), QStringLiteral("HYBRID")},
        {QStringLiteral("Minimalist"), QStringLiteral("BASIC")},
        {QStringLiteral("Satellite View"), QStringLiteral("SATELLITE")},
        {QStringLiteral("High Contrast"), QStringLiteral("WINTER")},
        {QStringLiteral("High Contrast"), QStringLiteral("BRIGHT")},
        {QStringLiteral("OpenStreetMaps Style"), QStringLiteral("OPENSTREETMAP")},
        {QStringLiteral("Topographic"), QStringLiteral("TOPO")},
        {QStringLiteral("Oceans and Seabeds"), QStringLiteral("OCEAN")},
    };
    return list;
}

const QList<QPair<QString, QString>> &MapSettings::osmLanguages()
{
    static const QList<QPair<QString, QString>> list = [] {
        // The automatic choice has to stay first, because setDefaults selects index 0.
        QList<QPair<QString, QString>> l {{QStringLiteral("Auto Default"), QStringLiteral("AUTO")}};
        const char *const ids[] = {
            "ENGLISH",          "AMHARIC",       "ARABIC",         "ARMENIAN",       "BASQUE",
            "BELORUSSIAN",      "BOSNIAN",       "BULGARIAN",      "CHINESE",        "CROATIAN",
            "CZECH",            "DANISH",        "DUTCH",          "ENGLISH",        "ESPERANTO",
            "ESTONIAN",         "FINNISH",       "FRENCH",         "FRISIAN",        "GEORGIAN",
            "GERMAN",           "GREEK",         "HINDI",          "HUNGARIAN",      "ICELANDIC",
            "INDONESIAN",       "IRISH",         "ITALIAN",        "JAPANESE",       "JAPANESE_HIRAGANA",
            "JAPANESE_KANA",    "JAPANESE_LATIN", "JAPANESE_2018", "KOREAN",         "KOREAN_LATIN",
            "KURDISH",          "LATVIAN",       "LITHUANIAN",     "MACEDONIAN",     "MALAYALAM",
            "MALTESE",          "NORWEGIAN",     "POLISH",         "PORTUGUESE",     "ROMANIAN",
            "ROMANSH",          "RUSSIAN",       "SCOTTISH_GAELIC", "SERBIAN_CYRILLIC", "SERBIAN_LATIN",
            "SLOVAK",           "SLOVENE",       "SPANISH",        "SWEDISH",        "TELUGU",
            "THAI",             "TURKISH",       "UKRAINIAN",      "WELSH"};
        // For the languages the identifier serves as display text as well, so both members are
        // equal.
        for (const char *id : ids)
            l.append({QLatin1String(id), QLatin1String(id)});
        return l;
    }();
    return list;
}

// loadSettings accepts only these texts. "3.55" is its fallback and the reset value; if it left
// the list, an absent entry would keep the revision in force instead of selecting it.
QStringList MapSettings::googleRevisions()
{
    return {QStringLiteral("3.55"), QStringLiteral("3.56"), QStringLiteral("3.57"), QStringLiteral("3.58"),
            QStringLiteral("3.59"), QStringLiteral("weekly"), QStringLiteral("quarterly")};
}

QStringList MapSettings::googleLanguages()
{
    return {QStringLiteral("default")};
}

// Stored by text and selected by index. setDefaults and googleMapStyle both name "Hybrid"; if that
// entry were renamed, a reset would give index -1 and googleMapStyle would still answer "Hybrid".
QStringList MapSettings::googleStyles()
{
    return {QStringLiteral("Streets"), QStringLiteral("Satellite"), QStringLiteral("Hybrid")};
}
