// The window of a page's pop-up (a script's own small window): a read-only
// address line over one web view.
#pragma once

#include <QWidget>

class QWebEngineProfile;
class UrlLineEdit;
class WebView;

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
