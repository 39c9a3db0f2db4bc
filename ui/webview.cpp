/*
 * Runs the viewer's scripts inside a web page and keeps the map state that must outlast a load.
 * setServices reads the script files once, and each finished load injects them again before
 * restoring rotation and radii and, on a map page, the data and centre. A timer then refreshes
 * visible map pages from the same services record. The view also supplies the tabs and windows
 * that pages ask for.
 */
#include "ui/webview.h"

#include "foundation/console.h"
#include "ui/browserwindow.h"
#include "ui/webpage.h"
#include "ui/webpopupwindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

QIcon WebView::defaultIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

WebView::WebView(QWidget *parent) : QWebEngineView(parent)
{
    // The percentage goes into the title only from 1 to 99, and only when the view sits in a
    // BrowserWindow.
    connect(this, &QWebEngineView::loadProgress, this, [this](int p) {
        m_progress = p;
        if (auto *w = qobject_cast<BrowserWindow *>(window())) {
            if (p > 0 && p < 100)
                w->setWindowTitle(QStringLiteral("%1 (%2%)").arg(title()).arg(p));
        }
    });
    connect(this, &QWebEngineView::loadFinished, this, &WebView::onLoadFinshed);
    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                // The order follows the engine's termination status values, 0 for a normal exit to
                // 3 for killed. A value outside them gives an empty title.
                static const char *const titles[] = {"Render process normal exit", "Render process abnormal exit",
                                                     "Render process crashed", "Render process killed"};
                const QString title = int(status) >= 0 && int(status) < 4 ? QLatin1String(titles[int(status)])
                                                                           : QString();
                // On Yes the reload waits for the next turn of the event loop, so it does not run
                // inside the engine's own termination signal.
                if (QMessageBox::question(window(), title,
                                          QStringLiteral("Render process exited with code: %1\nDo you want to reload "
                                                         "the page ?")
                                              .arg(code),
                                          QMessageBox::Yes | QMessageBox::No)
                    == QMessageBox::Yes)
                    QTimer::singleShot(0, this, [this] { reload(); });
            });
    // The timer runs from construction on, but a tick does nothing until services are set and the
    // view is visible.
    m_updateTimer.setInterval(5000);
    connect(&m_updateTimer, &QTimer::timeout, this, &WebView::onUpdateTimerTriggered);
    m_updateTimer.start();
}

void WebView::setServices(const ViewerServices *services)
{
    // Only the pointer is kept, so the record must outlive this view or be replaced by null.
    // Clearing the scripts lets a second call load them afresh instead of appending a second copy.
    m_services = services;
    m_scripts.clear();
    if (!services)
        return;
    const QString dir = services->templateDir;
    QFile jq(dir + QStringLiteral("/jquery.min.js"));
    if (jq.open(QIODevice::ReadOnly)) {
        // noConflict(true) gives the names $ and jQuery back to the page's own library. The
        // viewer's copy stays reachable as qt.jQuery, the name rotateImages uses.
        m_scripts = QString::fromUtf8(jq.readAll())
                    + QStringLiteral("\nvar qt = { 'jQuery': jQuery.noConflict(true) };");
    } else if (services->console) {
        services->console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(),
                                    QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to load key Utility "
                                                   "Java scripts for document viewer, <b>critical error</b>."),
                                    false, 4, 0);
    }
    QFile map(dir + QStringLiteral("/map.js"));
    if (map.open(QIODevice::ReadOnly)) {
        m_scripts += QLatin1Char('\n') + QString::fromUtf8(map.readAll());
    } else if (services->console) {
        services->console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(),
                                    QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to load key Map Java "
                                                   "scripts for document viewer, <b>critical error</b>."),
                                    false, 4, 0);
    }
}

// Hides the base class's setPage, which is not virtual, so it has to be called through a WebView;
// otherwise webActionEnabledChanged would never report this page's actions.
void WebView::setPage(WebPage *page)
{
    for (QWebEnginePage::WebAction a : {QWebEnginePage::Forward, QWebEnginePage::Back, QWebEnginePage::Reload,
                                        QWebEnginePage::Stop}) {
        QAction *action = page->action(a);
        connect(action, &QAction::changed, this,
                [this, action, a] { emit webActionEnabledChanged(a, action->isEnabled()); });
    }
    QWebEngineView::setPage(page);
}

bool WebView::isWebActionEnabled(QWebEnginePage::WebAction action) const
{
    return page()->action(action)->isEnabled();
}

QString WebView::shortTitle() const
{
    // "Map:Base1" gives "Base1", and a title without a colon comes back whole. A space after the
    // colon is kept.
    const int colon = m_pageTitle.indexOf(QLatin1Char(':'));
    return colon < 0 ? m_pageTitle : m_pageTitle.mid(colon + 1);
}

bool WebView::isMapPage() const
{
    return m_pageTitle.contains(QLatin1String("map"), Qt::CaseInsensitive);
}

bool WebView::showsMap() const
{
    // The map pages are written as baseMap.html, userMap.html and
    // baseUsersMap.html; a user's map tab is titled after the user.
    return isMapPage() || m_pageName.contains(QLatin1String("MAP"), Qt::CaseInsensitive)
        || url().fileName().endsWith(QLatin1String("Map.html"), Qt::CaseInsensitive);
}

void WebView::runScript(const QString &script)
{
    if (!script.isEmpty())
        page()->runJavaScript(script);
}

void WebView::setRadii(int r1, int r2)
{
    // Stored before the script runs, so the values hold even if the page is replaced; the next
    // finished load sends them again.
    m_radius1 = r1;
    m_radius2 = r2;
    runScript(DocViewer::scriptCall(QStringLiteral("setR1R2"),
                                    {DocViewer::ScriptArg::integer(r1), DocViewer::ScriptArg::integer(r2)}));
}

void WebView::setMapCenter(double latitude, double longitude, int zoom)
{
    // Only remembers the centre. The map moves when a map page next finishes loading, so set it
    // before that.
    m_centerLat = latitude;
    m_centerLon = longitude;
    m_zoom = zoom;
}

void WebView::rotateImages(bool on)
{
    m_upsideDown = on;
    // The trailing "undefined" gives the script a trivial result, so the engine need not convert
    // the jQuery collection that each() returns.
    runScript(QStringLiteral("qt.jQuery('img').each( function () { qt.jQuery(this).css('-webkit-transition', "
                             "'-webkit-transform 2s'); qt.jQuery(this).css('-webkit-transform', 'rotate(%1deg)') } ); "
                             "undefined")
                  .arg(on ? 180 : 0));
}

void WebView::updateMap()
{
    // The services record may lack any of its functions, and calling an empty std::function would
    // throw.
    if (!m_services || !m_services->mapData)
        return;
    // One script: the page draws the whole update at once.
    runScript(DocViewer::fullMapCalls(m_services->mapData(true)).join(QLatin1Char('\n')));
}

void WebView::onLoadFinshed(bool ok)
{
    if (!ok)
        m_progress = 0;
    if (!m_services)
        return;
    // A load starts with a fresh script context, so the helpers go in first; rotateImages needs
    // qt.jQuery to exist.
    runScript(m_scripts);
    if (m_upsideDown)
        rotateImages(true);
    // The radii the operator set (10 km and 50 km at first) hold across
    // loads, so the reload after Window > Settings draws the new circles.
    setRadii(m_radius1, m_radius2);
    if (isMapPage()) {
        updateMap();
        // A 0 in either coordinate counts as no centre set, and the map then stays where the page
        // put it.
        if (m_centerLat != 0 && m_centerLon != 0)
            runScript(DocViewer::scriptCall(QStringLiteral("moveTo"),
                                            {DocViewer::ScriptArg::number(m_centerLat, 9),
                                             DocViewer::ScriptArg::number(m_centerLon, 9),
                                             DocViewer::ScriptArg::integer(m_zoom)}));
    }
}

void WebView::enableUpdateTimer(bool on)
{
    if (on)
        m_updateTimer.start();
    else
        m_updateTimer.stop();
}

void WebView::onUpdateTimerTriggered()
{
    // A hidden view skips the work and also keeps its present interval.
    if (!isVisible() || !m_services)
        return;
    // The periodic refresh asks for the data without IPs, while the full update asks for it with
    // them.
    if (isMapPage() && m_services->mapData)
        runScript(DocViewer::refreshMapCalls(m_services->mapData(false)).join(QLatin1Char('\n')));
    // Many clients: refresh less often; back to 5 s once they are few.
    const int clients = m_services->clientCount ? m_services->clientCount() : 0;
    // The gap between the two limits stops the pace from flipping back and forth: 60 clients keep
    // 10 s after a busy spell, but 5 s if the count never passed 100.
    if (clients > 100)
        m_updateTimer.setInterval(10000);
    else if (clients < 25 && m_updateTimer.interval() > 5000)
        m_updateTimer.setInterval(5000);
}

void WebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = page()->createStandardContextMenu();
    const QList<QAction *> actions = menu->actions();
    const int i = actions.indexOf(page()->action(QWebEnginePage::OpenLinkInThisWindow));
    // The entry is absent when the click was not on a link. Both extra entries go in before the
    // same action, so they keep their order; a null "before" appends them at the end.
    if (i >= 0) {
        page()->action(QWebEnginePage::OpenLinkInThisWindow)->setText(QStringLiteral("Open Link in This Tab"));
        QAction *before = i + 1 < actions.size() ? actions.at(i + 1) : nullptr;
        menu->insertAction(before, page()->action(QWebEnginePage::OpenLinkInNewWindow));
        menu->insertAction(before, page()->action(QWebEnginePage::OpenLinkInNewTab));
    }
    // popup returns at once, so the menu cannot be deleted here and frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QWebEngineView *WebView::createWindow(QWebEnginePage::WebWindowType type)
{
    // Null when this view sits in a pop-up. Requests for a window or tab are then refused by
    // returning null, while a dialog can still be opened.
    auto *window = qobject_cast<BrowserWindow *>(this->window());
    switch (type) {
    case QWebEnginePage::WebBrowserWindow: {
        if (!window)
            return nullptr;
        auto *w = new BrowserWindow(nullptr, window->services());
        w->showWindow();
        return w->currentWebView();
    }
    case QWebEnginePage::WebBrowserTab:
        return window ? window->tabWidget()->createTab(true) : nullptr;
    case QWebEnginePage::WebBrowserBackgroundTab:
        return window ? window->tabWidget()->createTab(false) : nullptr;
    case QWebEnginePage::WebDialog: {
        // The pop-up shares this page's profile, and so its cookies and cache. It is not shown
        // here: it appears when the page sends its geometry request.
        auto *popup = new WebPopupWindow(page()->profile());
        return popup->view();
    }
    }
    return nullptr;
}
