#include "ui/guidesktop.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>

void GuiDesktop::setBusy(bool busy)
{
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

bool GuiDesktop::openUrl(const QUrl &url)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return QDesktopServices::openUrl(url);
}
