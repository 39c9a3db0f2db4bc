// The caster server as the log view sees it, answered from what the program
// has: the server's run time and quitting state, the window's start time,
// the new-install prompt stage, and the IP lists' counts of bans issued and
// of connections refused for a ban (0 without the lists); report links open
// in the document viewer once the main window has set it.
#pragma once

#include "ui/consoleservices.h"

#include <QDateTime>
#include <QPointer>

class IPlist;
class TheServer;

class ServerConsoleHost : public ConsoleHost
{
public:
    ServerConsoleHost(TheServer *server, IPlist *ipList, const QDateTime &startTimeUtc);

    // Without a server (it is gone) the caster counts as quitting.
    bool isQuitting() const override;
    int newUserPromptStage() const override;
    qint64 runningMs() const override;
    QDateTime startTimeUtc() const override { return m_startTimeUtc; }
    qint64 banCount() const override;
    qint64 bannedAttemptCount() const override;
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
    QPointer<IPlist> m_ipList;
    QDateTime m_startTimeUtc;
    ConsoleReports *m_reports = nullptr;
    ConsoleBrowser *m_browser = nullptr;
};
