// The document viewer: a window of tabs, each an embedded web view, showing
// the report pages the report runner writes, the map pages of stations and
// users, the caster's own web command pages and local files.
//
// All views share one off-the-record web profile made for the viewer: it
// keeps nothing on disk and holds the handler of the private report links
// ("s-report://NAME/ITEM?QUERY"), which builds a report only for the
// caster's own pages. The window is made hidden on the first show request
// and never shows itself on a timer.
#pragma once

#include "ui/docviewerpages.h"
#include "ui/documentviewer.h"
#include "ui/tabwidget.h"
#include "ui/viewerservices.h"
#include "ui/webview.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>

class Console;
class QProgressBar;
class QToolBar;
class QWebEngineProfile;
class UrlLineEdit;

class BrowserWindow : public QMainWindow, public DocumentViewer
{
    Q_OBJECT
public:
    BrowserWindow(QObject *owner, const ViewerServices &services, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BrowserWindow() override;

    // The viewer's web profile: off the record, holding the report links.
    static QWebEngineProfile *viewerProfile(const ViewerServices *services);
    static QList<BrowserWindow *> windows();
    // The window made last; null once it is gone.
    static BrowserWindow *latestWindow();

    QWidget *viewerWindow() override { return this; }
    void showPage(const QString &name, const QString &text) override;
    bool findPageTab(const QString &name, bool reload, bool openNew) override;
    void loadUrl(const QString &urlText) override;
    void showReportFile(const QString &name, const QString &path) override;
    // Opens the address in the tab of that title (made when missing).
    void openPage(const QString &title, const QUrl &url) override;
    // Brings up the tab of that title; a tab made for it shows the help
    // site's page `path`, or the local note while no help site is set.
    void openHelpTab(const QString &title, const QString &path) override;
    void openStartPage() override;
    bool refreshMapTab(const QString &title) override;
    // The caster map of one station ("MAP_A"), centred on the position.
    void showStationMap(const QString &name, double latitude, double longitude, int zoom) override;
    // The all-stations map of the web interface in the desktop browser.
    void openMapViewAll();
    void enableUrlEntry();
    bool isUrlEntryShown() const { return m_urlEntryShown; }
    WebView *currentWebView() const;
    int tabCount() const override;
    TabWidget *tabWidget() const { return m_tabs; }
    const DocViewer::PageTable &pageTable() const { return m_pages; }
    void buildStartPage() override;
    void showWindow() override;
    // Maps the close question would name: the number of map tabs.
    int mapTabCount() const;
    // The answer of the close question, asked by askClose; tests replace it.
    std::function<int(const QString &text, bool withYes)> askClose;
    bool isRendering() const { return m_printPending || m_emailPending; }
    const ViewerServices &services() const { return m_services; }

signals:
    void sigHTMLready(const QString &html);

public slots:
    void handleNewWindowTriggered();
    void handleFileOpenTriggered();
    void handleFindActionTriggered();
    void handleWebViewLoadProgress(int progress);
    void handleWebViewTitleChanged(const QString &title);
    void handleWebViewUrlChanged(const QUrl &url);
    void handleWebViewIconChanged(const QIcon &icon);
    void handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled);
    void onUpdateTimerTriggered();
    void shutDownSteps();
    void doPageDone(const QString &html);
    void emailCurrentPage();
    void printCurrentPage();
    void showReportLinkResult(const QString &item, const QString &path);

protected:
    QSize sizeHint() const override;
    void closeEvent(QCloseEvent *event) override;

private:
    void log(const QString &text, int level);
    bool quitting() const;
    QToolBar *createToolBar();
    void createMenus();
    void render(bool email);

    ViewerServices m_services;
    TabWidget *m_tabs;
    QProgressBar *m_progress;
    UrlLineEdit *m_urlLine;
    QToolBar *m_toolBar = nullptr;
    QAction *m_back = nullptr, *m_forward = nullptr, *m_stop = nullptr, *m_reload = nullptr;
    QAction *m_stopReload = nullptr;
    bool m_urlEntryShown = false;
    QString m_noSitePage;
    QString m_lastSearch;
    QTimer m_refreshTimer;
    DocViewer::PageTable m_pages;
    QString m_renderTitle;
    QString m_renderHtml;
    bool m_emailPending = false;
    bool m_printPending = false;
};
