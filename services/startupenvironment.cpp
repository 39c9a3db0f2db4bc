/*
 * Reads and changes process-wide environment variables and locale at start. The two display
 * questions only read, while the sandbox switch and the locale change the whole process.
 */
#include "services/startupenvironment.h"

#include <QtGlobal>

#include <clocale>
#include <locale>
#include <stdexcept>

bool StartupEnvironment::isHeadlessPlatform(const QString &platform)
{
    // Qt takes platform arguments after a colon, so "offscreen:x=1" is compared as "offscreen".
    const QString p = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

bool StartupEnvironment::hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool StartupEnvironment::selectPlatform()
{
    return !hasDisplay() || isHeadlessPlatform(qEnvironmentVariable("QT_QPA_PLATFORM"));
}

void StartupEnvironment::prepareWebEngine(bool runningAsRoot)
{
    // Tests for set, not non-empty, so a variable present with an empty value is left alone.
    if (runningAsRoot && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString StartupEnvironment::applyLocale()
{
    QString note;
    std::locale user = std::locale::classic();
    try {
        // Throws when the named locale is missing; the assignment then never happens and `user`
        // stays classic.
        user = std::locale("");
    } catch (const std::runtime_error &) {
        note = QStringLiteral("Note: the locale named by the environment (%1) is not installed; "
                              "the program goes on with the C locale.")
                   .arg(QString::fromLocal8Bit(qgetenv("LC_ALL").isEmpty() ? qgetenv("LANG")
                                                                            : qgetenv("LC_ALL"))
                            .toHtmlEscaped());
    }
    // Files, NMEA and RTKLIB's output must never see a decimal comma.
    std::locale::global(std::locale(user, std::locale::classic(), std::locale::numeric));
    // Setting the global C++ locale can also set the C one, so the C numeric category is pinned
    // after it.
    std::setlocale(LC_NUMERIC, "C");
    return note;
}
