// A program opened in a temporary data folder with its main window
// offscreen, for the window's launcher, table, map and help tests; and a
// recorder for the pages the window hands to the desktop browser.
#pragma once

#include "foundation/appsettings.h"
#include "programfixture.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "services/casterapp.h"
#include "ui/mainwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace windowrig {

using ::freePort;

// The settings store is one per process: the first program opens it from
// the data folder, later programs rewrite it in place. The folder stays for
// the whole test run, so a later program is a new start of the same
// installation.
struct Store
{
    QTemporaryDir dir;
    bool opened = false;
};

inline Store &store()
{
    static Store s;
    return s;
}

struct WindowRig
{
    ManualClock clock;
    std::unique_ptr<CasterApp> app;
    std::unique_ptr<MainWindow> window;

    // `keep`: the settings stay as the last program saved them.
    bool open(const QVariantMap &settings = {}, bool headless = true, bool keep = false)
    {
        Clock::setInstance(&clock);
        QTemporaryDir &tmp = store().dir;
        const QString data = tmp.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        std::unique_ptr<QSettings> file;
        QSettings *s = store().opened
            ? static_cast<QSettings *>(AppSettings::instance())
            : (file.reset(new QSettings(data + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat)), file.get());
        if (!keep)
            s->clear();
        programfixture::startNothing(s);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            s->setValue(it.key(), it.value());
        // The program's own store writes through its own sync, which keeps
        // its last whole copy; another hand's write would read as an edit.
        if (store().opened)
            AppSettings::instance()->sync();
        else
            s->sync();
        file.reset();
        ShellOptions o = programfixture::options(data, &clock);
        o.headless = headless;
        app.reset(new CasterApp(o));
        window.reset(new MainWindow(app.get()));
        const bool opened = app->open();
        store().opened = true;
        return opened;
    }
    ~WindowRig()
    {
        window.reset();
        app.reset();
        Clock::setInstance(nullptr);
    }
    TheServer *server() const { return app->server(); }
    Console *console() const { return app->console(); }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QMenu *menu(const QString &title) const
    {
        // Titles carry their access key's "&".
        for (QAction *a : window->menuBar()->actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == title)
                return a->menu();
        return nullptr;
    }
    static QAction *entry(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu ? menu->actions() : QList<QAction *>())
            if (!a->isSeparator() && a->text() == text)
                return a;
        return nullptr;
    }
    // Entries (with their levels) whose text contains `fragment`.
    QList<ConsoleEntry> entries(const QString &fragment) const
    {
        QList<ConsoleEntry> found;
        for (const ConsoleEntry &e : console()->snapshot())
            if (e.text.contains(fragment))
                found << e;
        return found;
    }
};

// Records the web pages handed to the desktop (http and https).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "record");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;

public slots:
    void record(const QUrl &url) { opened << url; }
};

} // namespace windowrig
