// The map settings every map page takes its look from: the map provider
// (OpenStreetMap pages on Leaflet, or Google Maps), the keys in use for both
// services, the Google script revision, language, style and display
// options, the four coverage rings R1..R4 around each base station and the
// styles of the base-to-rover and rover path lines. Also the use counters
// of both providers and the quota of the program's own keys.
//
// The store holds the values itself; the "Map Display Settings" dialog edits
// them, so a change there counts for the next page built. Values reach the
// settings file at shut-down and when the dialog is closed.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class AppSettings;
class Console;

struct MapRing
{
    bool shown = true;
    int radius = 0;           // metres for R1, kilometres for R2..R4
    QString lineColor;        // anything QColor accepts ("RED", "#f50000")
    int lineWidth = 1;        // pixels
    QString fillColor;
    double opacity = 0;       // percent
};

struct MapSettingsValues
{
    bool osmDefault = true;
    bool googleDefault = false;

    bool osmUseOwnKey = false;
    QString osmOwnKey;
    int osmLanguage = 0;       // index into osmLanguages()
    int osmStyle = 0;          // index into osmStyles()
    bool osmClusters = false;
    bool osmWiderZoom = true;
    bool osmFullScreen = true;
    bool osmScale = true;

    bool googleUseOwnKey = true;
    QString googleOwnKey;
    bool useGoogleRev = false;
    QString googleRev = QStringLiteral("3.55");
    int googleLanguage = 0;    // index into googleLanguages()
    int googleStyle = 2;       // index into googleStyles()
    bool googleClusters = false;
    bool googleClustersEnabled = true;
    bool googleWiderZoom = true;
    bool googleFullScreen = true;
    bool googleScale = false;

    std::array<MapRing, 4> rings;
    QString baseToRoverColor = QStringLiteral("BLUE");
    int baseToRoverWidth = 3;
    QString roverPathColor = QStringLiteral("RED");
    int roverPathWidth = 2;
};

struct MapUseCounts
{
    qint64 window = 0;   // since the last four-hour reset
    qint64 sinceStart = 0;
    qint64 lifetime = 0;
    qint64 warnings = 0; // quota warnings in the window
};

class MapSettings
{
public:
    // The program's own keys: in use while no other key is set, and the only
    // ones whose use is limited.
    static const char *const kDefaultGoogleKey;
    static const char *const kDefaultMapTilerKey;
    // Pages a window may draw with the program's own key.
    static constexpr int kQuota = 250;

    MapSettings();

    void setConsole(Console *console) { m_console = console; }
    // Called after the values were loaded, restored to defaults, or given a
    // different script revision: the viewer's map pages, made from these
    // values, are then written afresh. One listener; empty clears it.
    void setPagesStaleHandler(std::function<void()> handler) { m_pagesStale = std::move(handler); }

    // From and to the settings file (groups "Misc" and "MapSettings").
    void loadSettings(AppSettings *settings);
    void saveSettings(AppSettings *settings) const;
    // Restore Defaults: the look (tabs, rings, lines) back to the program's
    // values and OpenStreetMap as provider; keys, key boxes, the revision
    // box, the Google language and the counters stay. Writes nothing.
    void setDefaults();
    // The two provider boxes exclude each other: both ticked leaves Google
    // unticked, neither ticks OpenStreetMap.
    void updateMapType();

    const MapSettingsValues &values() const { return m_values; }
    // Replaces the edited values and applies the provider rule.
    void setValues(const MapSettingsValues &values);
    QString statusText() const { return m_status; }

    // Counts a map page (provider 0: the default one, 1 OpenStreetMap, 2
    // Google) and tests the quota of the default provider; false when the
    // program's own key has drawn its pages for this window (the caller
    // aborts its page).
    bool checkMapQuota(int provider);
    // The four-hour reset of the window and warning counts.
    void clearRecentUses();

    bool isOsmDefault() const { return m_values.osmDefault; }
    bool isGoogleDefault() const { return m_values.googleDefault; }
    // The key a page loads the vendor's script with: the ticked own key, else
    // the key setting (absent: the program's own); empty means none.
    QString googleApiKey() const;
    QString mapTilerKey() const;
    QString googleScriptKeyQuery() const { return QStringLiteral("/js?key=") + googleApiKey(); }
    QString getGoogleApiRev() const { return m_values.googleRev; }
    bool useGoogleApiRev() const { return m_values.useGoogleRev; }
    // The Google and MapTiler key settings themselves (the dialog edits them).
    QString googleKeySetting() const { return m_googleKey; }
    bool googleKeySet() const { return m_googleKeySet; }
    void setGoogleKeySetting(const QString &key);
    QString mapTilerKeySetting() const { return m_mapTilerKey; }
    bool mapTilerKeySet() const { return m_mapTilerKeySet; }
    void setMapTilerKeySetting(const QString &key);

    qint64 googleLifetimeUses() const { return m_google.lifetime; }
    qint64 googleRecentUses() const { return m_google.window; }
    const MapUseCounts &osmUses() const { return m_osm; }
    const MapUseCounts &googleUses() const { return m_google; }
    QString osmUsesText(bool localised) const;
    QString googleUsesText(bool localised) const;

    // The data values of the selected entries ("AUTO", "STREETS", ...).
    QString osmMapLanguage() const;
    QString osmMapStyle() const;
    QString googleMapStyle() const;

    // Colours go out as "#rrggbb", whatever the operator typed.
    QString baseToRoverColor() const;
    QString baseToRoverWidth() const { return QString::number(m_values.baseToRoverWidth); }
    QString roverPathColor() const;
    QString roverPathWidth() const { return QString::number(m_values.roverPathWidth); }
    // Ring n = 1..4: the radius (0 while the ring is not shown), line colour
    // and width, fill colour and fill opacity (5 % gives "0.05").
    int ringRadius(int n) const;
    QString ringLineColor(int n) const;
    QString ringLineWidth(int n) const;
    QString ringFillColor(int n) const;
    QString ringFillOpacity(int n) const;

    // The dialog's choice lists: (entry text, data value).
    static const QList<QPair<QString, QString>> &osmLanguages();
    static const QList<QPair<QString, QString>> &osmStyles();
    static QStringList googleRevisions();
    static QStringList googleLanguages();
    static QStringList googleStyles();

private:
    void warnQuota(bool osm, qint64 warningNumber);
    static QString colourName(const QString &text, const char *fallback);
    const MapRing *ring(int n) const;

    MapSettingsValues m_values;
    MapUseCounts m_osm;
    MapUseCounts m_google;
    QString m_googleKey;
    bool m_googleKeySet = false; // false: absent from the file, the own key applies
    QString m_mapTilerKey;
    bool m_mapTilerKeySet = false;
    QString m_status;
    Console *m_console = nullptr;
    std::function<void()> m_pagesStale;
    void pagesStale() const
    {
        if (m_pagesStale)
            m_pagesStale();
    }
};
