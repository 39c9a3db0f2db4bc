// What the caster program tells a window that shows it, and the few things
// it asks of one. Without a window nobody observes and the program runs the
// same: it never waits for an operator.
#pragma once

#include <QString>

class QSettings;

class CasterAppObserver
{
public:
    // The steps of start-up, in order; the window shows the matching page.
    enum class StartupStage { Preferences, Serial, Relay, PushIn, PushOut, Near, RawTcp, BaseNumbers, Casters, Done };

    virtual ~CasterAppObserver() = default;

    // Another copy runs and this one ends; the operator is told (nothing has
    // been written).
    virtual void anotherCopyRuns(const QString &programName) = 0;
    // The console, server and stores exist and the settings are loaded.
    // `firstRun`: the settings file had no window keys yet.
    virtual void casterOpened(bool firstRun) = 0;
    virtual void startupStage(StartupStage stage) = 0;
    // A short note for the status line; 0 keeps it until replaced.
    virtual void showStatus(const QString &text, int timeoutMs) = 0;
    // The saving shut-down and every save: the window writes its own keys
    // and hands back the values the operator can change in it, before the
    // program writes its settings.
    virtual void saveWindowSettings(QSettings *settings) = 0;
    // A termination signal while the operator is being asked whether to
    // close: the question is answered for them. False when none is open.
    virtual bool answerOpenQuestion() = 0;
    // Closes the window through the saving shut-down without asking; false
    // when it stayed open.
    virtual bool closeWithoutAsking() = 0;
    // The 5-second tick, after the program's own steps; `runMs` is the run
    // time the tick's thresholds use.
    virtual void housekeepingTick(qint64 runMs) { Q_UNUSED(runMs); }
    // The 5-second tick's first step, before the program's own steps.
    virtual void housekeepingBegins() {}
    // A listening caster is about to be taken offline: true lets it go.
    // Without a window nobody is asked and the stop goes ahead.
    virtual bool confirmCasterStop(const QString &title, const QString &html)
    {
        Q_UNUSED(title);
        Q_UNUSED(html);
        return true;
    }
    // Caster `index` was started or stopped (or failed to start).
    virtual void casterListenStateChanged(int index, bool listening)
    {
        Q_UNUSED(index);
        Q_UNUSED(listening);
    }
};
