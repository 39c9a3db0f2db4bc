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
};
