// The main window's side of the server's periodic work: its status line and
// labels, the bad-connection count on its button, and the accepting of new
// connections. Absent in a run without a window.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One listener's running totals at a status refresh, for its panel's chart.
struct ListenerActivity
{
    bool listening = false;
    qint64 bytesSent = 0;
    int clients = 0;
};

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
    // Each listener's totals (by listener index) at the same refresh; the
    // window charts the rates and client counts over time.
    virtual void showListenerActivity(const QVector<ListenerActivity> &listeners) = 0;
    virtual void showBadConnectionCount(int count) = 0;
    // Called after the periodic tasks have run.
    virtual void resumeAccepting() = 0;
    // The periodic tasks hold back new connections while they run; the
    // window pauses the listeners, shows it and notes it in the weekly log.
    virtual void pauseAccepting(bool force, const QString &reason) = 0;
};
