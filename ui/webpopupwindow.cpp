/*
 * Builds a small window around one web view and lets the page drive it. The view's title and
 * address and the page's icon feed the window and its address line, while the page's geometry and
 * close requests move, size and close it.
 */
#include "ui/webpopupwindow.h"

#include "ui/urllineedit.h"
#include "ui/webpage.h"
#include "ui/webview.h"

#include <QVBoxLayout>

WebPopupWindow::WebPopupWindow(QWebEngineProfile *profile)
    : m_addressBar(new UrlLineEdit(this)), m_view(new WebView(this))
{
    // The window frees itself on closing, and its address line and view go with it as children.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_addressBar);
    layout->addWidget(m_view);
    // The page must be set before the connections to m_view->page() below, or they would attach to
    // a different page.
    m_view->setPage(new WebPage(profile, m_view));
    m_view->setFocus(Qt::OtherFocusReason);
    m_addressBar->setReadOnly(true);
    m_addressBar->setFavIcon(WebView::defaultIcon());
    connect(m_view, &WebView::titleChanged, this, &QWidget::setWindowTitle);
    connect(m_view, &WebView::urlChanged, m_addressBar, &UrlLineEdit::setUrl);
    connect(m_view->page(), &WebPage::iconChanged, this, &WebPopupWindow::handleIconChanged);
    connect(m_view->page(), &WebPage::geometryChangeRequested, this, &WebPopupWindow::handleGeometryChangeRequested);
    connect(m_view->page(), &WebPage::windowCloseRequested, this, &QWidget::close);
}

void WebPopupWindow::handleGeometryChangeRequested(const QRect &geometry)
{
    m_view->setMinimumSize(geometry.size());
    // The request places the web content, not the window: with the view 30 pixels down, a request
    // at y 200 puts the window at y 170.
    move(geometry.topLeft() - m_view->pos());
    // Shrinks the window to the least its layout allows, which the view's new minimum size sets.
    resize(0, 0);
    show();
}

void WebPopupWindow::handleIconChanged(const QIcon &icon)
{
    m_addressBar->setFavIcon(icon.isNull() ? WebView::defaultIcon() : icon);
}
