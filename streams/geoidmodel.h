// The geoid model RTKLIB uses for every geoid look-up of the process. RTKLIB
// keeps one model and cannot tell which it is, so every open goes through
// here and the model and file in use are remembered. Used on the GUI thread
// only.
#pragma once

#include <QString>

class GeoidModel
{
public:
    // Opens the model (0: RTKLIB's embedded one, no file). True on success;
    // after a failure RTKLIB falls back to the embedded model, and so does
    // the record here.
    static bool open(int model, const QString &file);
    static int model() { return s_model; }
    static QString file() { return s_file; }

    // The embedded model's geoid height at a position (latitude and
    // longitude in radians), whatever model is open: another model is
    // closed for the look-up and opened again afterwards. reopenFailed is
    // set when that reopening failed (the embedded model then stays).
    static double embeddedHeight(const double *pos, bool *reopenFailed = nullptr);

private:
    static int s_model;
    static QString s_file;
};
