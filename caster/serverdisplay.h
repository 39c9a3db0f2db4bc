// The main window's side of the server's periodic work: its status line and
// labels, the bad-connection count on its button, and the accepting of new
// connections. Absent in a run without a window.
#pragma once

#include <QString>
#include <QStringList>

class ServerDisplay
{
public:
    virtual ~ServerDisplay() = default;
    virtual void refreshStatusLine() = 0;
    virtual void refreshStatusLabels() = 0;
    // The texts of the status displays, written on each refresh: the caster
    // label, each listener's own label (by listener index) and the
    // connections label.
    virtual void showStatusTexts(const QString &casterLabel, const QStringList &listenerLabels,
                                 const QString &connectionsLabel) = 0;
    virtual void showBadConnectionCount(int count) = 0;
    // Called after the periodic tasks have run.
    virtual void resumeAccepting() = 0;
    // The periodic tasks hold back new connections while they run; the
    // window pauses the listeners, shows it and notes it in the weekly log.
    virtual void pauseAccepting(bool force, const QString &reason) = 0;
};
