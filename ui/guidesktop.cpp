#include "ui/guidesktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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
    // Handlers registered for a scheme come first; a platform without a
    // desktop (offscreen, minimal) declines the rest.
    return QDesktopServices::openUrl(url);
}

void GuiDesktop::showTimedError(const QString &title, const QString &html, int ms)
{
    auto *box = new QMessageBox(QMessageBox::Critical, title, html, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    box->setModal(false);
    QTimer::singleShot(ms, box, &QMessageBox::close);
    box->show();
}
