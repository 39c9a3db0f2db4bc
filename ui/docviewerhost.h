// The document viewer as the program holds it: made only on the first
// request to show a page (never without a display, never by a timer), the
// report runner of the Reports menus, and the report builder both use.
#pragma once

#include "caster/helppageviewer.h"
#include "ui/docviewer.h"
#include "ui/reportmenus.h"

#include <QObject>
#include <QPointer>

class CasterApp;
class QWidget;

// The local reports the viewer shows, each written as a page file into the
// pages folder: the status summaries, IP and process reports the caster
// builds today, and the offline page. Other names build nothing.
class ViewerReportBuilder : public ConsoleReports
{
public:
    explicit ViewerReportBuilder(CasterApp *app);
    void setReportItem(const QString &item) override { m_item = item; }
    void setReportQuery(const QString &query) override { m_query = query; }
    // Returns the written file's path; empty when nothing was built.
    QString buildReport(const QString &name, int flags) override;
    // Lower-case names of the reports built here.
    static QStringList knownReports();
    QString pagesPath() const;
    QString wrapPage(const QString &title, const QString &body) const;

private:
    QString reportBody(const QString &name, QString *title) const;
    CasterApp *m_app;
    QString m_item;
    QString m_query;
};

class DocViewerHost : public QObject, public ReportViewer, public HelpPageViewer
{
    Q_OBJECT
public:
    DocViewerHost(CasterApp *app, QWidget *mainWindow);
    ~DocViewerHost() override;

    // The window, made (hidden) on first use when `create` is set.
    BrowserWindow *viewer(bool create);
    ReportMenus *reportMenus() { return &m_menus; }
    ViewerReportBuilder *reports() { return &m_reports; }
    const ViewerServices &services() const { return m_services; }

    // Shows the window and the page-table page.
    void showDocumentViewer(bool show);
    void showPage(const QString &name, const QString &text);

    // ReportViewer / ConsoleBrowser: each is a request to show.
    bool findPageTab(const QString &name, bool reload, bool openNew) override;
    void loadUrl(const QString &url) override;
    void showReportFile(const QString &name, const QString &path) override;
    // HelpPageViewer
    void openPage(const QString &title, const QUrl &url) override;
    void refreshMapTab(const QString &title) override;

private:
    CasterApp *m_app;
    QPointer<QWidget> m_mainWindow;
    ViewerReportBuilder m_reports;
    ReportMenus m_menus;
    ViewerServices m_services;
    QPointer<BrowserWindow> m_viewer;
};
