/*
 * Holds one web view per tab and speaks for the one in front, so a listener deals with this widget
 * and not with the single views. createTab() wires a view's signals to lambdas that update its tab
 * and pass the event on while that view is current. handleCurrentChanged() fills the gap after a
 * tab switch by sending the new view's state through the same signals. Tabs are removed in
 * closeTab(), which opens a fresh one when the last is gone. The page effects act on the current
 * page alone.
 */
#include "ui/tabwidget.h"

#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "ui/mapsettingsdialog.h"
#include "ui/browserwindow.h"
#include "ui/webpage.h"
#include "ui/webview.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>

TabWidget::TabWidget(BrowserWindow *window, const ViewerServices *services)
    : QTabWidget(window), m_window(window), m_services(services)
{
    QTabBar *bar = tabBar();
    bar->setTabsClosable(true);
    bar->setSelectionBehaviorOnRemove(QTabBar::SelectPreviousTab);
    bar->setMovable(true);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QTabBar::customContextMenuRequested, this, &TabWidget::handleContextMenuRequested);
    connect(bar, &QTabBar::tabCloseRequested, this, &TabWidget::closeTab);
    // The bar reports index -1 for a double click beside the tabs, so a double click on a tab
    // opens nothing.
    connect(bar, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index == -1 && confirmNewTab())
            createTab(true);
    });
    setDocumentMode(true);
    setElideMode(Qt::ElideRight);
    connect(this, &QTabWidget::currentChanged, this, &TabWidget::handleCurrentChanged);
}

bool TabWidget::quitting() const
{
    // The callback itself is tested first, because calling an unset one would fail; without it the
    // answer is false.
    return m_services->isQuitting && m_services->isQuitting();
}

WebView *TabWidget::webView(int index) const
{
    // An index out of range or a widget of another type gives null, so callers test the result
    // instead of the index.
    return qobject_cast<WebView *>(widget(index));
}

WebView *TabWidget::currentWebView() const
{
    return webView(currentIndex());
}

void TabWidget::setUrl(const QUrl &url)
{
    if (quitting())
        return;
    if (WebView *v = currentWebView()) {
        v->setUrl(url);
        // The focus moves to the page, so the keyboard works there after an address was entered
        // elsewhere in the window.
        v->setFocus(Qt::OtherFocusReason);
    }
}

void TabWidget::triggerWebPageAction(QWebEnginePage::WebAction action)
{
    if (WebView *v = currentWebView()) {
        v->triggerPageAction(action, false);
        v->setFocus(Qt::OtherFocusReason);
    }
}

// Builds a view with its page, connects it, and adds it last. The first tab added to an empty
// widget becomes current even when makeCurrent is false, and handleCurrentChanged() then runs
// inside addTab(); by that time the view has its page, connections and services.
WebView *TabWidget::createTab(bool makeCurrent)
{
    auto *view = new WebView(this);
    view->setPage(new WebPage(BrowserWindow::viewerProfile(m_services), view));
    connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString &title) {
        // The index is looked up at each signal, not captured: tabs can be dragged, and closing
        // one shifts those after it. It is -1 once the view has been removed but not yet deleted.
        const int i = indexOf(view);
        if (i < 0)
            return;
        // When the view's pageTitle() is not empty, the tab shows shortTitle(), while the signal
        // below still carries the title that was reported.
        setTabText(i, view->pageTitle().isEmpty() ? title : view->shortTitle());
        if (i == currentIndex())
            emit titleChanged(title);
    });
    connect(view, &QWebEngineView::urlChanged, this, [this, view](const QUrl &url) {
        const int i = indexOf(view);
        if (i < 0)
            return;
        tabBar()->setTabData(i, url);
        if (i == currentIndex())
            emit urlChanged(url);
    });
    connect(view, &QWebEngineView::loadProgress, this, [this, view](int p) {
        // Progress of a tab in the background is dropped here; handleCurrentChanged() reads it
        // from loadProgressValue() when that tab comes to the front.
        if (indexOf(view) == currentIndex())
            emit loadProgress(p);
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
        if (indexOf(view) == currentIndex())
            emit loadFinished(ok);
    });
    connect(view->page(), &QWebEnginePage::linkHovered, this, [this, view](const QString &url) {
        if (indexOf(view) == currentIndex())
            emit linkHovered(url);
    });
    connect(view->page(), &QWebEnginePage::iconChanged, this, [this, view](const QIcon &icon) {
        const int i = indexOf(view);
        // A page without an icon reports a null one, and the default takes its place both on the
        // tab and in the signal.
        const QIcon shown = icon.isNull() ? WebView::defaultIcon() : icon;
        if (i >= 0)
            setTabIcon(i, shown);
        if (i == currentIndex())
            emit iconChanged(shown);
    });
    connect(view, &WebView::webActionEnabledChanged, this,
            [this, view](QWebEnginePage::WebAction a, bool on) {
                if (indexOf(view) == currentIndex())
                    emit webActionEnabledChanged(a, on);
            });
    connect(view, &QWebEngineView::loadStarted, this, [this, view] {
        const int i = indexOf(view);
        if (i >= 0)
            setTabIcon(i, style()->standardIcon(QStyle::SP_BrowserReload));
    });
    // The page asks for this itself, for example with window.close() in a script. closeTab()
    // ignores the -1 of a view that is already gone.
    connect(view->page(), &QWebEnginePage::windowCloseRequested, this, [this, view] { closeTab(indexOf(view)); });
    view->setServices(m_services);
    addTab(view, QStringLiteral("(Untitled)"));
    if (makeCurrent)
        setCurrentWidget(view);
    return view;
}

// Removes the tab, passes the focus on, refills an empty widget and only then disposes of the
// view. An index without a web view is ignored.
void TabWidget::closeTab(int index)
{
    WebView *view = index < 0 ? nullptr : webView(index);
    if (!view)
        return;
    // Read before removeTab(), which hides the view and so takes the focus from it. The next view
    // gets the focus only if the closed one had it.
    const bool hadFocus = view->hasFocus();
    removeTab(index);
    if (hadFocus && count() > 0 && currentWebView())
        currentWebView()->setFocus(Qt::OtherFocusReason);
    // The widget is not left without a tab: closing the last one opens a new current tab, and the
    // window loads its start page.
    if (count() == 0) {
        createTab(true);
        m_window->openStartPage();
    }
    // removeTab() does not delete the view. Deletion waits for the event loop because the call may
    // come from a signal of the view's own page, which must outlive its handler.
    view->deleteLater();
}

void TabWidget::nextTab()
{
    if (count() > 0)
        setCurrentIndex((currentIndex() + 1) % count());
}

void TabWidget::previousTab()
{
    if (count() > 0)
        setCurrentIndex(currentIndex() <= 0 ? count() - 1 : currentIndex() - 1);
}

void TabWidget::setPageTitle(const QString &title)
{
    if (WebView *v = currentWebView()) {
        v->setPageTitle(title);
        const int i = currentIndex();
        // An empty title puts the view's own title() back on the tab, and in that case no
        // titleChanged follows.
        setTabText(i, title.isEmpty() ? v->title() : v->shortTitle());
        if (title.isEmpty())
            return;
        emit titleChanged(title);
    }
}

void TabWidget::setPageToolTip(const QString &tip)
{
    if (WebView *v = currentWebView()) {
        v->setToolTip(tip);
        setTabToolTip(currentIndex(), tip);
    }
}

// Brings listeners up to date after a switch, since they heard nothing from this view while it was
// in the background. During shutdown it stays silent.
void TabWidget::handleCurrentChanged(int index)
{
    if (quitting())
        return;
    WebView *v = index < 0 ? nullptr : webView(index);
    if (!v) {
        // With no view in front, listeners get neutral values, so nothing of the last page stays
        // on display.
        emit titleChanged(QString());
        emit loadProgress(0);
        emit urlChanged(QUrl());
        emit iconChanged(WebView::defaultIcon());
        emit webActionEnabledChanged(QWebEnginePage::Back, false);
        emit webActionEnabledChanged(QWebEnginePage::Forward, false);
        emit webActionEnabledChanged(QWebEnginePage::Stop, false);
        emit webActionEnabledChanged(QWebEnginePage::Reload, true);
        return;
    }
    // A view that has no address yet leaves the focus where it is.
    if (!v->url().isEmpty())
        v->setFocus(Qt::OtherFocusReason);
    emit titleChanged(v->title());
    emit loadProgress(v->loadProgressValue());
    emit urlChanged(v->url());
    emit iconChanged(v->icon().isNull() ? WebView::defaultIcon() : v->icon());
    for (QWebEnginePage::WebAction a : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop,
                                        QWebEnginePage::Reload})
        emit webActionEnabledChanged(a, v->isWebActionEnabled(a));
}

void TabWidget::handleContextMenuRequested(const QPoint &pos)
{
    QMenu menu;
    QAction *newTab = menu.addAction(QStringLiteral("New &Tab"));
    newTab->setShortcut(QKeySequence::AddTab);
    connect(newTab, &QAction::triggered, this, [this, newTab] { createTab(newTab->isChecked()); });
    // tabAt() gives -1 beside the tabs; the menu then offers only the entries that need no
    // particular tab.
    const int index = tabBar()->tabAt(pos);
    if (index != -1) {
        menu.addAction(QStringLiteral("Clone Tab"), this, [this, index] { cloneTab(index); });
        menu.addSeparator();
        QAction *close = menu.addAction(QStringLiteral("&Close Tab"), this, [this, index] { closeTab(index); });
        close->setShortcut(QKeySequence::Close);
        menu.addAction(QStringLiteral("Close &Other Tabs"), this, [this, index] { closeOtherTabs(index); });
        menu.addSeparator();
        QAction *reload = menu.addAction(QStringLiteral("Reload Tab"), this, [this, index] { reloadTab(index); });
        reload->setShortcut(QKeySequence::Refresh);
    } else {
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Reload All Tabs"), this, &TabWidget::reloadAllTabs);
    // exec() blocks until the menu closes, and the chosen action fires within it, so the menu can
    // live on the stack.
    menu.exec(QCursor::pos());
}

void TabWidget::cloneTab(int index)
{
    if (WebView *v = webView(index)) {
        // The copy opens in the background and loads the same address anew; only the address is
        // taken over.
        WebView *tab = createTab(false);
        tab->setUrl(v->url());
    }
}

void TabWidget::closeOtherTabs(int index)
{
    // Both loops run downwards, so a removal never shifts an index still to be visited. With 5
    // tabs and index 2 they close 4, 3, 1 and 0. The kept tab also stops closeTab() from seeing an
    // empty widget.
    for (int i = count() - 1; i > index; --i)
        closeTab(i);
    for (int i = index - 1; i >= 0; --i)
        closeTab(i);
}

void TabWidget::reloadAllTabs()
{
    for (int i = 0; i < count(); ++i) {
        if (WebView *v = webView(i))
            v->reload();
    }
}

void TabWidget::reloadTab(int index)
{
    if (quitting())
        return;
    if (WebView *v = webView(index))
        v->reload();
}

// Asks for both radii in kilometres, while the views hold metres: 50 in the dialog becomes 50000.
// The current view supplies the starting values and gets the new ones first; other tabs follow
// only if they show a map.
void TabWidget::editGlobalL1L2radius()
{
    WebView *current = currentWebView();
    MapSettingsDialog dialog(this);
    dialog.setObjectName(QStringLiteral("coverageRadiiDialog"));
    if (current)
        dialog.setRadii(current->radius1() / 1000, current->radius2() / 1000);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPair<int, int> km = dialog.radii();
    if (m_services->console)
        m_services->console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(),
                                      QStringLiteral("Map coverage radius limits now set to: <b>L1=%1km,  L2=%2km</b>.")
                                          .arg(km.first)
                                          .arg(km.second),
                                      false, 4, 0);
    const int r1 = km.first * 1000, r2 = km.second * 1000;
    // Fetched again because the dialog ran its own event loop, in which the current tab may have
    // changed or closed.
    current = currentWebView();
    if (current)
        current->setRadii(r1, r2);
    for (int i = 0; i < count(); ++i) {
        WebView *v = webView(i);
        // The current view already has its radii from above, so it is neither set twice nor
        // reloaded here.
        if (!v || v == current || !v->isMapPage())
            continue;
        v->setRadii(r1, r2);
        v->reload();
    }
}

void TabWidget::runOnCurrentPage(const QString &script)
{
    if (WebView *v = currentWebView())
        v->runScript(script);
}

void TabWidget::highlightAllLinks()
{
    // The closing "undefined" becomes the script's result, so the jQuery collection need not be
    // converted and sent back from the page.
    runOnCurrentPage(QStringLiteral("qt.jQuery('a').each( function () { qt.jQuery(this).css('background-color', "
                                    "'yellow') } ); undefined"));
}

void TabWidget::rotateImages(bool on)
{
    if (m_services->console)
        m_services->console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(),
                                      QStringLiteral("In call to TabWidget::rotateImages(%1)")
                                          .arg(on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                                      false, 4, 0);
    if (WebView *v = currentWebView())
        v->rotateImages(on);
}

void TabWidget::removeGifImages()
{
    // The selector takes every element whose src contains "gif" at any place, whatever its tag.
    runOnCurrentPage(QStringLiteral("qt.jQuery('[src*=gif]').remove()"));
}

void TabWidget::removeInlineFrames()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('iframe').remove()"));
}

void TabWidget::removeObjectElements()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('object').remove()"));
}

void TabWidget::removeEmbeddedElements()
{
    runOnCurrentPage(QStringLiteral("qt.jQuery('embed').remove()"));
}

// Asks once before general browsing: while the address entry is shown the answer is true without a
// question. Only OK enables that entry; any other way of closing the box returns false and changes
// nothing.
bool TabWidget::confirmNewTab()
{
    if (m_window->isUrlEntryShown())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("CAUTION: Not a General Purpose Browser"), QString(),
                    QMessageBox::Ok | QMessageBox::Abort, this);
    box.setTextFormat(Qt::RichText);
    const QString site = DocViewer::siteAddress(
        AppSettings::instance()->getMisc(QStringLiteral("helpSiteUrl"), QString()).toString(), QString());
    // Without a configured site the link is left out of the message. Escaping keeps a quote or
    // bracket in the setting from ending the href early.
    const QString link = site.isEmpty() ? QString()
                                        : QStringLiteral("Click here to start your <a href=\"%1\">Default Browser</a> "
                                                         "<br><br>")
                                              .arg(site.toHtmlEscaped());
    box.setText(QStringLiteral("The <font color=blue><b>VESK</b></font> Document Viewer is intended to view "
                               "<br>&nbsp;&nbsp;&nbsp;<b>Status Reports</b>, &nbsp;&nbsp;<i>and</i> "
                               "<br>&nbsp;&nbsp;&nbsp;<b>Geographical Base Maps</b> <br><br>Before using it as general "
                               "Browser, please note that:<br>&nbsp;&nbsp;&nbsp;- Support for multimedia is limited. "
                               "<br>&nbsp;&nbsp;&nbsp;- There is little protection from bad web sites. "
                               "<br>&nbsp;&nbsp;&nbsp;- Complex content can slow VESK's NTRIP services </b><br><br>")
                + link + QStringLiteral("Click <b>OK</b> to create an empty new tab within the viewer."));
    if (box.exec() != QMessageBox::Ok)
        return false;
    m_window->enableUrlEntry();
    if (m_services->console)
        m_services->console->addEntry(DocViewer::consoleTag(), DocViewer::consoleTag(),
                                      QStringLiteral("User has been reminded not to abuse document viewer with general "
                                                     "web pages."),
                                      false, 6, 0);
    return true;
}
