// What the log view needs of the rest of the caster, each through a small
// interface: the caster table's per-stream console filters, the report
// generator and the document viewer that links open, and the server's state
// and ban counters. Any of them may be absent; the view then shows nothing of
// it and opens nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The per-stream console filter flags kept on the listed mount points.
class ConsoleStreamFilters
{
public:
    virtual ~ConsoleStreamFilters() = default;
    // Index of the listed stream shown under `name`; -1 when none.
    virtual int indexOfStream(const QString &name) const = 0;
    virtual bool isFilteredAt(int index) const = 0;
    virtual int streamCount() const = 0;
    virtual QString streamDisplayName(int index) const = 0;
    virtual void setAllFiltered(bool on) = 0;
    // Sourcetable requests served since start.
    virtual qint64 tableRequestCount() const = 0;
};

// The report generator: builds a named local report and gives its address.
class ConsoleReports
{
public:
    virtual ~ConsoleReports() = default;
    virtual void setReportItem(const QString &item) = 0;
    virtual void setReportQuery(const QString &query) = 0;
    virtual QString buildReport(const QString &name, int flags) = 0;
};

// The document viewer window.
class ConsoleBrowser
{
public:
    virtual ~ConsoleBrowser() = default;
    // Brings the tab showing `name` to the front (true), else opens a new tab
    // titled `name` when openNew is set (false).
    virtual bool findPageTab(const QString &name, bool reload, bool openNew) = 0;
    // Loads the address in the current tab.
    virtual void loadUrl(const QString &url) = 0;
};

// The caster server as the view sees it.
class ConsoleHost
{
public:
    virtual ~ConsoleHost() = default;
    virtual bool isQuitting() const = 0;
    // Raised as the new-install help pages are shown; filter notes need 2.
    virtual int newUserPromptStage() const = 0;
    virtual qint64 runningMs() const = 0;
    virtual QDateTime startTimeUtc() const = 0;
    // Bans issued since start, and connection attempts refused for a ban.
    virtual qint64 banCount() const = 0;
    virtual qint64 bannedAttemptCount() const = 0;
    virtual ConsoleReports *reports() const = 0;
    virtual ConsoleBrowser *browserWindow() const = 0;
};
