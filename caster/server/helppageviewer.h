// The document viewer as the server's first-run help uses it: bring a tab of
// that title to the front (opening it when missing) and load the address.
// Absent in a run without a window.
#pragma once

#include <QString>
#include <QUrl>

class HelpPageViewer
{
public:
    virtual ~HelpPageViewer() = default;
    virtual void openPage(const QString &title, const QUrl &url) = 0;
    // Brings the map tab of that title up to date when the viewer exists
    // and is shown; never makes or shows a window.
    virtual void refreshMapTab(const QString &title) { Q_UNUSED(title) }
};
