// Process set-up done before and right after the application object exists:
// whether there is a display at all, the web engine's sandbox switch for
// root, and locales that never turn the decimal point into a comma.
#pragma once

#include <QString>

class StartupEnvironment
{
public:
    // False when QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY are all unset:
    // the program then runs without any graphical application object.
    static bool hasDisplay();
    // True when the run has no operator: no display at all, or the
    // offscreen or minimal platform. Sets nothing.
    static bool selectPlatform();
    static bool isHeadlessPlatform(const QString &platform);
    // As root the web engine's sandbox cannot start: switch it off unless
    // the variable is already set.
    static void prepareWebEngine(bool runningAsRoot);
    // Takes the user's locale for the C++ library where it exists (a missing
    // one keeps "C"), then puts numbers back to the C conventions for both C
    // and C++ formatting. Returns a note when the user's locale was missing.
    static QString applyLocale();
};
