#include "services/windowshell.h"

#include <QByteArray>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

QString WindowShell::libraryPath()
{
    // Before the application object exists, so not from Qt.
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return QStringLiteral("libvesk_window.so");
    const QString program = QString::fromLocal8Bit(path, int(n));
    return program.left(program.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("libvesk_window.so");
}

std::unique_ptr<WindowShell> WindowShell::load(QString *error)
{
    const QByteArray path = libraryPath().toLocal8Bit();
    // Every name at once, so that a library that does not fit the program
    // fails here and not at the first call that needs a missing one; global,
    // so that the document viewer's library, loaded later, finds the
    // window's names in it. Never unloaded.
    void *library = ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        if (error)
            *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    using Factory = WindowShell *(*)();
    const auto factory = reinterpret_cast<Factory>(::dlsym(library, "veskCreateWindowShell"));
    if (!factory) {
        if (error)
            *error = QStringLiteral("%1 is not the window's library").arg(QString::fromLocal8Bit(path));
        return nullptr;
    }
    return std::unique_ptr<WindowShell>(factory());
}
