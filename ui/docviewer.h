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

#include "caster/helppageviewer.h"
#include "ui/docviewermap.h"
#include "ui/docviewerpages.h"
#include "ui/documentviewer.h"
#include "ui/reportmenus.h"
#include "ui/viewerservices.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <functional>

class Console;
class QProgressBar;
class QToolBar;
class QToolButton;
class QWebEngineProfile;
class BrowserWindow;
class TabWidget;

// Registers the report link scheme; before the first web profile is made.
namespace DocViewerScheme {
void registerScheme();
}

class UrlLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit UrlLineEdit(QWidget *parent = nullptr);
    void setFavIcon(const QIcon &icon);
    void setUrl(const QUrl &url);
    QUrl url() const;
    QToolButton *clearButton() const { return m_clear; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_favIcon;
    QToolButton *m_clear;
};

class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile *profile, QObject *parent);

protected:
    bool certificateError(const QWebEngineCertificateError &error) override;

private slots:
    void handleAuthenticationRequired(const QUrl &url, QAuthenticator *auth);
    void handleProxyAuthenticationRequired(const QUrl &url, QAuthenticator *auth, const QString &proxyHost);
};

class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    void setServices(const ViewerServices *services);
    void setPage(WebPage *page);
    bool isWebActionEnabled(QWebEnginePage::WebAction action) const;
    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &title) { m_pageTitle = title; }
    // The page title after its first ":".
    QString shortTitle() const;
    // The page-table name this view was opened for.
    QString pageName() const { return m_pageName; }
    void setPageName(const QString &name) { m_pageName = name; }
    bool isMapPage() const;
    // Any tab that shows a map: a map page, or a user's or a base's users'
    // map whose title names the user (counted and discarded on close).
    bool showsMap() const;
    int radius1() const { return m_radius1; }
    int radius2() const { return m_radius2; }
    void setRadii(int r1, int r2);
    void setMapCenter(double latitude, double longitude, int zoom);
    void rotateImages(bool on);
    void updateMap();
    void runScript(const QString &script);
    int loadProgressValue() const { return m_progress; }
    QTimer *updateTimer() { return &m_updateTimer; }

signals:
    void webActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled);

public slots:
    void onLoadFinshed(bool ok);
    void enableUpdateTimer(bool on);
    void onUpdateTimerTriggered();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    const ViewerServices *m_services = nullptr;
    QString m_scripts;
    QString m_pageTitle;
    QString m_pageName;
    int m_progress = 0;
    bool m_upsideDown = false;
    int m_radius1 = 10000;
    int m_radius2 = 50000;
    double m_centerLat = 0, m_centerLon = 0;
    int m_zoom = 1;
    QTimer m_updateTimer;
};

class WebPopupWindow : public QWidget
{
    Q_OBJECT
public:
    explicit WebPopupWindow(QWebEngineProfile *profile);
    WebView *view() const { return m_view; }

private slots:
    void handleGeometryChangeRequested(const QRect &geometry);
    void handleIconChanged(const QIcon &icon);

private:
    UrlLineEdit *m_addressBar;
    WebView *m_view;
};

class TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    TabWidget(BrowserWindow *window, const ViewerServices *services);
    WebView *currentWebView() const;
    WebView *webView(int index) const;
    bool confirmNewTab();

signals:
    void linkHovered(const QString &link);
    void loadProgress(int progress);
    void loadFinished(bool ok);
    void titleChanged(const QString &title);
    void urlChanged(const QUrl &url);
    void iconChanged(const QIcon &icon);
    void webActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled);

public slots:
    void setUrl(const QUrl &url);
    void triggerWebPageAction(QWebEnginePage::WebAction action);
    WebView *createTab(bool makeCurrent = true);
    void closeTab(int index);
    void nextTab();
    void previousTab();
    void setPageTitle(const QString &title);
    void setPageToolTip(const QString &tip);
    void handleCurrentChanged(int index);
    void handleContextMenuRequested(const QPoint &pos);
    void cloneTab(int index);
    void closeOtherTabs(int index);
    void reloadAllTabs();
    void reloadTab(int index);
    // The coverage circle radii of the map tabs.
    void editGlobalL1L2radius();
    // Page effects on the current page (the "&Effect" menu).
    void highlightAllLinks();
    void rotateImages(bool on);
    void removeGifImages();
    void removeInlineFrames();
    void removeObjectElements();
    void removeEmbeddedElements();

private:
    bool quitting() const;
    void runOnCurrentPage(const QString &script);
    BrowserWindow *m_window;
    const ViewerServices *m_services;
};

// Builds the report a private report link names, for the caster's own pages.
class ReportSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit ReportSchemeHandler(const ViewerServices &services, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

signals:
    // A report was built: the viewer shows `path` titled with `item`.
    void reportBuilt(const QString &item, const QString &path);

private:
    ViewerServices m_services;
};

class BrowserWindow : public QMainWindow, public DocumentViewer
{
    Q_OBJECT
public:
    BrowserWindow(QObject *owner, const ViewerServices &services, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BrowserWindow() override;

    // The viewer's web profile: off the record, holding the report links.
    static QWebEngineProfile *viewerProfile(const ViewerServices *services);
    static QList<BrowserWindow *> windows();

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
