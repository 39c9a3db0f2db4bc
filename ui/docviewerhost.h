// The document viewer as the program holds it: made only on the first
// request to show a page (never without a display, never by a timer), the
// report runner of the Reports menus, and the report builder both use.
#pragma once

#include "caster/server/helppageviewer.h"
#include "ui/documentviewer.h"
#include "ui/reportmenus.h"
#include "ui/viewerservices.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CasterApp;
class Console;
class Reports;
class QWidget;

// The local reports as the viewer, the report menus and the log view's
// links ask for them, built by the web interface's report generator into the
// pages folder. Names are taken without regard to case, because report
// links bring their host names lower-cased.
class ViewerReports : public ConsoleReports
{
public:
    // `reports` gives the program's report generator; null: nothing builds.
    ViewerReports(std::function<Reports *()> reports, Console *console);
    void setReportItem(const QString &item) override { m_item = item; }
    void setReportQuery(const QString &query) override { m_query = query; }
    QString reportItem() const { return m_item; }
    QString reportQuery() const { return m_query; }
    // The written file's path (owner-only); empty when nothing was built.
    QString buildReport(const QString &name, int flags) override;
    // The generator's spelling of a report name, or empty for an unknown one.
    static QString reportName(const QString &name);
    // Lower-case names of every report built here.
    static QStringList knownReports();
    QString pagesPath() const;
    QString wrapPage(const QString &title, const QString &body) const;

private:
    std::function<Reports *()> m_reports;
    Console *m_console;
    QString m_item;
    QString m_query;
};

class DocViewerHost : public QObject, public ReportViewer, public HelpPageViewer
{
    Q_OBJECT
public:
    DocViewerHost(CasterApp *app, QWidget *mainWindow);
    ~DocViewerHost() override;

    // The window, made (hidden) on first use when `create` is set; null
    // while none is made, or when the viewer's library cannot be loaded.
    DocumentViewer *viewer(bool create);
    ReportMenus *reportMenus() { return &m_menus; }
    ViewerReports *reports() { return &m_reports; }
    const ViewerServices &services() const { return m_services; }

    // Shows the window and the page-table page.
    void showDocumentViewer(bool show);
    void showPage(const QString &name, const QString &text);
    // A station's caster map, centred on its position.
    void showStationMap(const QString &name, double latitude, double longitude, int zoom);

    // ReportViewer / ConsoleBrowser: each is a request to show.
    bool findPageTab(const QString &name, bool reload, bool openNew) override;
    void openHelpTab(const QString &title, const QString &path);
    void loadUrl(const QString &url) override;
    void showReportFile(const QString &name, const QString &path) override;
    // HelpPageViewer
    void openPage(const QString &title, const QUrl &url) override;
    void refreshMapTab(const QString &title) override;

private:
    CasterApp *m_app;
    QPointer<QWidget> m_mainWindow;
    ViewerReports m_reports;
    ReportMenus m_menus;
    ViewerServices m_services;
    DocViewer::MapIpRecords m_ipRecords;
    DocumentViewer *m_viewer = nullptr;
    // The viewer's window; it clears when the window is gone.
    QPointer<QWidget> m_viewerWindow;
    bool m_loadFailureShown = false;
};
