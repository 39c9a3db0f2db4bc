// The viewer's tabs, one web view each, with the tab menu, the map tabs'
// coverage radii and the page effects of the "&Effect" menu.
#pragma once

#include <QTabWidget>
#include <QWebEnginePage>

class BrowserWindow;
class WebView;
struct ViewerServices;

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
