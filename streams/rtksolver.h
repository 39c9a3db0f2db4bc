// The RTK position solver of the main window's solver panel: started and
// stopped from the panel. A start with a geoid model above 0 and a geoid
// file in its settings opens that model, which from then on serves every
// geoid look-up of the process (RTKLIB keeps one). Used on the GUI thread.
#pragma once

#include <QString>

class Console;

class RtkSolver
{
public:
    struct Settings
    {
        // 0: RTKLIB's embedded model (kept as the start-up opened it).
        int geoidModel = 0;
        QString geoidFile;
    };

    explicit RtkSolver(Console *console);
    RtkSolver(Console *console, const Settings &settings);

    // False when the geoid model of the settings could not be opened (a
    // console entry says so); the solver runs all the same.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }

private:
    Console *m_console;
    Settings m_settings;
    bool m_running = false;
};
