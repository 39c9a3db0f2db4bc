// Keeps the names that bases let in by the master password carried, with the
// time each was last live, in the settings file (`Pushed/masterPushNames`),
// so that a stop, a restart or a crash does not hand such a name to anyone
// else while the caster keeps it as set up. Written whenever the set or a
// name's time changes, and read back at start-up.
#pragma once

#include <QStringList>

class AppSettings;
class PriorMountPts;

class MasterPushInKeeper
{
public:
    static constexpr const char *kKey = "masterPushNames"; // in [Pushed]

    // The keeper must outlive `prior`'s last change, or the caller clears
    // the hook (setMasterPushInsChanged) first.
    MasterPushInKeeper(AppSettings *settings, PriorMountPts *prior);

    // Takes back the names the settings file keeps (those last live more
    // than `keepSecs` ago dropped) and writes every later change. Returns
    // the records that name nothing; `kept` gets how many names are kept.
    QStringList restore(qint64 keepSecs, int *kept);
    // Writes the records when they differ from the file's; false when the
    // write failed.
    bool write();

private:
    AppSettings *m_settings;
    PriorMountPts *m_prior;
    QStringList m_written;
};
