// One web view of the viewer: its page's title and page-table name, and for
// map pages the coverage radii, the centre, the refresh timer and the map
// scripts it runs.
#pragma once

#include "ui/viewerservices.h"

#include <QTimer>
#include <QWebEngineView>

class WebPage;

class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    // The icon shown for a page that has none of its own.
    static QIcon defaultIcon();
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
