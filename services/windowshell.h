// The main window as the program sees it. The window, its dialogs and the
// widget libraries they need live in a library of their own beside the
// program (libvesk_window.so), which the program loads only when it has a
// display: a caster on a server without one never maps them.
#pragma once

#include <QString>

#include <memory>

class CasterApp;
class QCoreApplication;

class WindowShell
{
public:
    virtual ~WindowShell() = default;

    // Sets the window's event dispatcher and makes the application object.
    virtual QCoreApplication *createApplication(int &argc, char **argv) = 0;
    // After the application object: false, with the reason, when the
    // display cannot show the window; otherwise sets the window's style.
    virtual bool prepareDisplay(QString *why) = 0;
    // Makes the main window on top of the program.
    virtual void createWindow(CasterApp *caster) = 0;
    // Shows the window behind the splash screen, once the program is open.
    virtual void show() = 0;
    // The document viewer at start, where a person sees the screen.
    virtual void showViewerAtStart() = 0;
    // Closes and deletes the window (before the program ends).
    virtual void closeWindow() = 0;

    // The library beside the program, loaded once; null, with the loader's
    // reason, when it cannot be loaded or is not the window's library.
    static std::unique_ptr<WindowShell> load(QString *error);
    static QString libraryPath();
};
