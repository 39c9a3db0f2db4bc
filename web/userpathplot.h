// The pieces of the user map page (USERMAP) that draw one rover: its recent
// path from the kept $GGA sentences, cut into runs of one colour by a colour
// theme with the theme's legend; the rover's address position when it sent
// no $GGA; and the row of buttons that plots the path again by another
// theme. Every outside text enters the page's script as a JSON string and
// its HTML escaped.
#pragma once

#include <QList>
#include <QString>

class aClient;
class IPlist;
class PageFrame;
class Reports;

// One coloured point of a path: its index in the kept sentences, its theme
// value and its colour.
struct PathPoint
{
    int index = 0;
    double value = 0.0;
    QString color;
};

class UserPathPlot
{
public:
    // frame: the page frame of the reply (refresh button); ips (may be
    // null) places a rover by its address.
    UserPathPlot(Reports *reports, PageFrame *frame, IPlist *ips = nullptr);

    // The colour of every kept point of the rover by the theme, with the
    // theme's legend script and title and the values' maximum and minimum.
    void buildPathColors(int theme, int count, aClient *rover, QString *legendScript, QString *legendTitle,
                         double *maximum, double *minimum);
    const QList<PathPoint> &pathPoints() const { return m_pathPoints; }

    // Fills the user map template with the rover's path (coloured by the
    // theme when above 0) and, unless justMap, the text under the map. No
    // rover: example data, false.
    bool plotUserPath(QString *page, aClient *requester, aClient *rover, bool justMap, int theme);
    // Fills the template with the position of the rover's address. No rover:
    // one example point, false.
    bool plotUserAddressPosition(QString *page, aClient *rover);
    // The label and one button per theme, each posting the request's shown
    // parameters again with its theme to USERMAP on the listener the request
    // came in on.
    QString plotThemeButtons(aClient *client, const QString &label) const;

    // The kept sentence of that index as a path point: position, height and
    // the distance from the first kept point; false when it holds none.
    struct GgaPoint
    {
        double latitude = 0, longitude = 0, height = 0, movement = 0;
    };
    static bool ggaPoint(aClient *rover, int index, GgaPoint *point);
    // "{ lat: ..., lng: ... },"
    static QString pathPointText(double latitude, double longitude);

private:
    void fillExample(QString *page, const QString &points) const;

    Reports *m_reports;
    PageFrame *m_frame;
    IPlist *m_ips;
    QList<PathPoint> m_pathPoints;
};
