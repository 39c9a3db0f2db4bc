// The private report links ("s-report://NAME/ITEM?QUERY") of the viewer's
// web profile: a report is built only for the caster's own pages.
#pragma once

#include "ui/viewerservices.h"

#include <QWebEngineUrlSchemeHandler>

// Registers the report link scheme; before the first web profile is made.
namespace DocViewerScheme {
void registerScheme();
}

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
