/*
 * Keeps the solver's running flag and, on start, opens the geoid model named in the settings
 * through the process-wide GeoidModel.
 */
#include "streams/rtksolver.h"

#include "foundation/console.h"
#include "streams/geoidmodel.h"

RtkSolver::RtkSolver(Console *console) : RtkSolver(console, Settings())
{
}

RtkSolver::RtkSolver(Console *console, const Settings &settings) : m_console(console), m_settings(settings)
{
}

bool RtkSolver::start()
{
    // Set before the geoid is tried, so the early returns below, failure included, all leave the
    // flag on.
    m_running = true;
    if (m_settings.geoidModel <= 0 || m_settings.geoidFile.isEmpty())
        return true;
    // Already open: reopening would only reread the same file.
    if (GeoidModel::model() == m_settings.geoidModel && GeoidModel::file() == m_settings.geoidFile)
        return true;
    if (GeoidModel::open(m_settings.geoidModel, m_settings.geoidFile))
        return true;
    // Without a console the failure shows only in the return value.
    if (m_console)
        m_console->addEntry(QStringLiteral("SYS"), QStringLiteral("SYS"),
                            QStringLiteral("Note: Unable to setup the Geoid Model (%1)").arg(m_settings.geoidModel), false,
                            4, 0);
    return false;
}

void RtkSolver::stop()
{
    m_running = false;
}
