// The document viewer window as the rest of the window library sees it. The
// window is built on the web engine, which is loaded only when a viewer is
// first made (DocumentViewerLoader), so nothing outside the viewer's own
// library names its classes.
#pragma once

#include "ui/reportmenus.h"

#include <QString>
#include <QUrl>

class QWidget;

class DocumentViewer : public ReportViewer
{
public:
    // The top-level window itself.
    virtual QWidget *viewerWindow() = 0;
    virtual void openStartPage() = 0;
    virtual void showPage(const QString &name, const QString &text) = 0;
    virtual void showWindow() = 0;
    virtual int tabCount() const = 0;
    virtual void showStationMap(const QString &name, double latitude, double longitude, int zoom) = 0;
    virtual void openHelpTab(const QString &title, const QString &path) = 0;
    virtual void openPage(const QString &title, const QUrl &url) = 0;
    virtual bool refreshMapTab(const QString &title) = 0;
    // Writes the start and map pages afresh (settings changed).
    virtual void buildStartPage() = 0;
};
