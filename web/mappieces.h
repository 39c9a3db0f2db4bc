// The pieces the OpenStreetMap pages are put together from: a page head with
// the libraries (all from the caster; the vendor's layer plug-in only with a
// MapTiler key), the stations map body with its rings, the constants block
// made from the map settings, the style switcher, and the filling of the
// "$$...$$" placeholders. Each piece is a pure function of its arguments and
// of the settings at the moment of the call. Library, pin and logo addresses
// name the listener as "http://$$IP$$:$$PORT$$", which the page's sender fills.
#pragma once

#include <QString>
#include <QStringList>

class MapSettings;
class MountPt;
class ProcessStream;
class ReportLinks;
class TheServer;

class MapPieces
{
public:
    explicit MapPieces(const MapSettings *settings);

    // The style names in the switcher's order.
    static const QStringList &styleNames();
    // The style's position in styleNames() as a decimal; any other text "0".
    static QString mapStyleIndex(const QString &style);

    // One station of the stations map (empty without a stream): its name and
    // station report as script strings, its position.
    QString stationFeature(ProcessStream *stream, bool trusted, bool usedFor) const;
    QString osmPageHead(const QString &title) const;
    // A whole page around "$$OSM_BODY$$".
    QString osmPage(const QString &title) const;
    // The stations map; the features are the members of a feature collection.
    QString stationsMapBody(const QString &features) const;
    // The body of the OpenStreetMap key test page (the sample quakes).
    QString testMapBody() const;
    QString styleSwitcherScript(const QString &style) const;
    static QString switcherStyles();
    // The ring, line and icon constants from the settings.
    QString mapConstants() const;
    static QString iconsBlock();

    // One user of a station map: its marker (red point, title "User: name",
    // the pop-up) and, unless markerOnly, the dashed line from its base in
    // the base-to-rover colour and width. The id is the marker's script name;
    // the positions are numbers as texts (anything else counts as 0).
    QString userLineScript(const QString &markerId, const QString &userName, const QString &popup,
                           const QString &userLatitude, const QString &userLongitude, const QString &baseLatitude,
                           const QString &baseLongitude, bool markerOnly) const;
    // The lines with the icons they name, in a block of their own so that
    // they stand beside the page's icons and beside each other.
    static QString userLinesScript(const QString &lines);

    // Fills a page's placeholders. Numbers are taken only as numbers (else 0,
    // the zoom else 2), the key only of key characters, style and language
    // only from their lists; the title and the mount point name are escaped
    // for HTML and the tooltip becomes a script string. Always true.
    bool fillMapTemplate(QString *page, const QString &latitude, const QString &longitude, const QString &zoom,
                         const QString &key, const QString &title, const QString &mountPtName, const QString &tooltip,
                         const QString &style, const QString &language, const QString &switcherStyleText,
                         const QString &switcherBody) const;

    // The whole page PLOTPNT draws one base station on. With a MapTiler key
    // and WebGL the vendor's SDK draws it; otherwise the local Leaflet draws
    // the same marker and pop-up without tiles. Filled by fillMapTemplate
    // ("$$TOOLTIP$$" stands bare: it becomes a script string there).
    QString baseStationPageTemplate() const;
    // " ( <a href=...>text</a> ) ": the link to the station's PLOTPNT page on
    // the listener its record came in on (https on a TLS listener), with the
    // position to 9 decimals; the plain text without a record.
    static QString clientLinkToPlotMapOSM(TheServer *server, const ReportLinks &links, const MountPt *mountPt,
                                          double latitude, double longitude, int zoom, const QString &token,
                                          const QString &text);

private:
    QString ringScripts(bool test) const;
    QString markerLine() const;
    bool clusters() const;

    const MapSettings *m_settings;
};
