#include "ui/webviewdefaults.h"

#include "foundation/datafolder.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
bool g_applied = false;
}

void WebViewDefaults::apply()
{
    if (g_applied)
        return;
    g_applied = true;
    QWebEngineSettings *s = QWebEngineSettings::defaultSettings();
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Plug-ins and insecure content stay off: the viewers show pages that
    // carry the admin's session token.
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);

    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    // Everything the program writes lies in its data folder.
    if (!DataFolder::path().isEmpty()) {
        profile->setPersistentStoragePath(DataFolder::filePath(QStringLiteral("webengine")));
        profile->setCachePath(DataFolder::filePath(QStringLiteral("webengine/cache")));
    }
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
}

bool WebViewDefaults::applied()
{
    return g_applied;
}
