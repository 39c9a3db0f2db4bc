// The web engine's defaults, applied once when the first web view of the
// program is created (never at start, so a run without a display creates no
// web engine object at all). Whatever creates a web view calls apply() first.
#pragma once

class WebViewDefaults
{
public:
    // Sets the default settings and the default profile (stored in the data
    // folder's "webengine/"). Later calls do nothing.
    static void apply();
    static bool applied();
};
