// The caster server as the log view sees it, answered from what the program
// has: the server's run time and quitting state, the window's start time and
// the new-install prompt stage. The caster keeps no ban lists yet, so the
// ban counts are 0; report links open in the document viewer once the main
// window has set it.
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
    ConsoleReports *reports() const override { return m_reports; }
    ConsoleBrowser *browserWindow() const override { return m_browser; }
    // The report builder and the document viewer the links open.
    void setViewer(ConsoleReports *reports, ConsoleBrowser *browser)
    {
        m_reports = reports;
        m_browser = browser;
    }

private:
    QPointer<TheServer> m_server;
    QDateTime m_startTimeUtc;
    ConsoleReports *m_reports = nullptr;
    ConsoleBrowser *m_browser = nullptr;
};
