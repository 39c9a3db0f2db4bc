// The frame every HTML page of the caster is built in, whether it goes to a
// browser on a caster port, into the document viewer or into an e-mail: the
// page head with the one shared style sheet and its heading line, headings,
// the footer with the web command buttons or a bare page end, and the HTTP
// head a page travels in on a caster port. Also the refusal page for
// ill-formed requests, the cached forms template, the caster's own address
// in links, the revision of the web map script and the refresh button.
//
// A page is put together as pageHead + body + pageFooter (or pageEnd), then
// fillCasterAddress for the listener the request came in on, then
// httpReplyHead when it is a reply on a caster port.
#pragma once

#include "web/pathpoint.h"

#include <QList>
#include <QObject>
#include <QString>

struct MapDrawSettings;
class aClient;
class Console;
class IPlist;
class ReportsChartColor;
class ReportLinks;
class TheServer;

// One lives in `Reports` for the life of the web interface; the document
// viewer and the map settings dialog build their own for the few services
// they use.
class ReportsHtml : public QObject
{
public:
    // Without a server the frame still builds pages, with empty operator
    // fields, listener 0's address unknown and no console entries.
    explicit ReportsHtml(TheServer *server = nullptr, const ReportLinks *links = nullptr,
                         QObject *parent = nullptr);
    ~ReportsHtml() override;

    void setReportLinks(const ReportLinks *links) { m_links = links; }

    // The whole reply of a page: "200 Ok", the date, the server line, the
    // page's type, no caching, no referrer to other hosts, and the connection
    // closes after it. An empty body reads "No reply.".
    QString httpReplyHead(const QString &body) const;
    // The same reply with another status line ("401 Unauthorized", "405
    // Method Not Allowed", "400 Bad Request"): refusals keep their status.
    QString httpReplyHead(const QString &body, const QString &status) const;

    // "<!DOCTYPE html> <html> <head>...</head> <body>" and the heading line.
    // plainHeading: the title as heading, with "Report created: ..." when
    // createdLine is set; otherwise the numbered caster status heading with
    // the operator's contact line.
    QString pageHead(const QString &title, bool createdLine, bool plainHeading);
    static QString heading1(const QString &text, const QString &anchor = QString());
    static QString heading2(const QString &text, const QString &anchor = QString());
    static QString heading3(const QString &text, const QString &anchor = QString());
    static QString heading4(const QString &text, const QString &anchor = QString());
    // The command buttons, the build and contact line and the page end.
    // "$$IP$$" and "$$PORT$$" stay for fillCasterAddress.
    QString pageFooter(int listener, bool goBack, bool withClientInputs, aClient *client) const;
    static QString pageEnd();

    QString illFormedRequestPage();

    // The forms template (map/FormTemplate.html of the data folder), read once;
    // a missing or empty file gives a fixed error text and one warning.
    QString getFormTemplate();
    bool loadFormTemplate();

    // "$$IP$$" and "$$PORT$$" as the listener advertises itself; on a TLS
    // listener "http://$$IP$$" becomes "https://" and the host.
    QString fillCasterAddress(const QString &text, int listener) const;

    // Points the Google map script address of the page at the revision.
    void setGoogleScriptRevision(QString *page, const QString &revision) const;

    static QString refreshHintButton();
    static QString refreshHintMenu();
    // False for the keys the caster sets itself on a request.
    static bool isShownParameter(const QString &key);
    // A button posting the client's request again, or empty (no client, fewer
    // than two parameters, a login request).
    QString createRefreshButton(aClient *client) const;
    // What reloads a page every `seconds`. A page opened with a session posts
    // its request again: a plain reload is a GET, which may carry no session.
    // Any other page reloads itself.
    QString autoRefresh(aClient *client, int seconds) const;

    // The circles (radii in metres, 0 for a ring switched off) and the
    // provider from the map settings; unchanged without a record or settings.
    void loadMapDrawSettings(MapDrawSettings *settings) const;

    // Status-form page heads built since start.
    qint64 pageCount() const { return m_pageCount; }

    // User path plots and their colour themes
    // The user map (USERMAP) draws one rover: its recent path from the kept
    // $GGA sentences, cut into runs of one colour by a theme with the
    // theme's legend, or its address position when it sent no $GGA. Every
    // outside text enters the page's script as a JSON string, its HTML
    // escaped.
    //
    // The colour of every kept point of the rover by the theme, with the
    // theme's legend script and title and the values' maximum and minimum.
    void buildPathColors(int theme, int count, aClient *rover, QString *legendScript, QString *legendTitle,
                         double *maximum, double *minimum);
    const QList<PathPoint> &pathPoints() const { return m_pathPoints; }
    // Fills the user map template with the rover's path (coloured by the
    // theme when above 0) and, unless justMap, the text under the map. No
    // rover: example data, false.
    bool plotUserPath(QString *page, aClient *requester, aClient *rover, bool justMap, int theme);
    // Fills the template with the place of the rover's address (`ips` may be
    // null: no place). No rover: one example point, false.
    bool plotUserAddressPosition(QString *page, aClient *rover, IPlist *ips);
    // The label and one button per theme, each posting the request's shown
    // parameters again with its theme to USERMAP on the listener the request
    // came in on.
    QString plotThemeButtons(aClient *client, const QString &label) const;
    // The colour scales the themes use (Reports' own); without one a scale
    // of the frame's own is made per build.
    void setChartColor(const ReportsChartColor *chart) { m_chartColor = chart; }
    // The kept sentence of that index as a path point: position, height and
    // the distance from the first kept point; false when it holds none.
    struct GgaPoint
    {
        double latitude = 0, longitude = 0, height = 0, movement = 0;
    };
    static bool ggaPoint(aClient *rover, int index, GgaPoint *point);
    // "{ lat: ..., lng: ... },"
    static QString pathPointText(double latitude, double longitude);

    // Static maps, user report table and saved pages

private:
    // The hidden inputs that repeat the client's request (the session token
    // rides along; passwords and nonces never do) and its command; empty for
    // a request that must not be repeated.
    QString repeatedInputs(aClient *client, QString *command) const;
    void warn(const QString &text) const;
    void fillExamplePath(QString *page, const QString &points) const;

    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    const ReportLinks *m_links = nullptr;
    QString m_formTemplate;
    qint64 m_pageCount = 0;
    // The user path plots' points, kept while one page is built.
    QList<PathPoint> m_pathPoints;
    const ReportsChartColor *m_chartColor = nullptr;
};
