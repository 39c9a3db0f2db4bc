// The caster server as the log view sees it, answered from what the program
// has: the server's run time and quitting state, the window's start time and
// the new-install prompt stage. The caster keeps no ban lists, report
// generator or document viewer yet, so the ban counts are 0 and the view
// opens nothing from a report link.
#pragma once

#include "ui/consoleservices.h"

#include <QDateTime>
#include <QPointer>

class TheServer;

class ServerConsoleHost : public ConsoleHost
{
public:
    ServerConsoleHost(TheServer *server, const QDateTime &startTimeUtc);

    // Without a server (it is gone) the caster counts as quitting.
    bool isQuitting() const override;
    int newUserPromptStage() const override;
    qint64 runningMs() const override;
    QDateTime startTimeUtc() const override { return m_startTimeUtc; }
    qint64 banCount() const override { return 0; }
    qint64 bannedAttemptCount() const override { return 0; }
    ConsoleReports *reports() const override { return nullptr; }
    ConsoleBrowser *browserWindow() const override { return nullptr; }

private:
    QPointer<TheServer> m_server;
    QDateTime m_startTimeUtc;
};
