// Small stand-ins for what the log view reaches outside itself: the caster
// table's stream filters, the report generator, the document viewer and the
// server state. They record what they are asked.
#pragma once

#include "ui/consoleservices.h"

#include <QPair>
#include <QStringList>
#include <QVector>

// Tests fill the list directly; a position in it is the stream index that the methods take and
// return.
class FakeStreams : public ConsoleStreamFilters
{
public:
    QVector<QPair<QString, bool>> streams;
    qint64 requests = 0;

    int indexOfStream(const QString &name) const override
    {
        // With duplicate names the first match wins; an unknown name gives -1, which
        // isFilteredAt() accepts and answers with false.
        for (int i = 0; i < streams.size(); ++i) {
            if (streams.at(i).first == name)
                return i;
        }
        return -1;
    }
    bool isFilteredAt(int index) const override
    {
        return index >= 0 && index < streams.size() && streams.at(index).second;
    }
    int streamCount() const override { return streams.size(); }
    // Unlike isFilteredAt(), this has no range check: the index must lie between 0 and
    // streamCount() - 1.
    QString streamDisplayName(int index) const override { return streams.at(index).first; }
    void setAllFiltered(bool on) override
    {
        for (auto &s : streams)
            s.second = on;
    }
    qint64 tableRequestCount() const override { return requests; }
};

class RecordingReports : public ConsoleReports
{
public:
    QStringList items, queries, built;
    void setReportItem(const QString &item) override { items << item; }
    void setReportQuery(const QString &query) override { queries << query; }
    // The returned address ends in the report name, so a test can match it with what
    // RecordingBrowser::loadUrl() noted. The number is ignored.
    QString buildReport(const QString &name, int) override
    {
        built << name;
        return QStringLiteral("http://127.0.0.1/report/") + name;
    }
};

class RecordingBrowser : public ConsoleBrowser
{
public:
    QStringList tabs, loaded;
    // Reports that no tab was found, whatever was asked before; reload and openNew are not
    // recorded.
    bool findPageTab(const QString &name, bool reload, bool openNew) override
    {
        tabs << name;
        return false;
    }
    void loadUrl(const QString &url) override { loaded << url; }
};

// The report and browser pointers are not owned and stay null until a test sets them.
class FakeHost : public ConsoleHost
{
public:
    bool quitting = false;
    int promptStage = 2;
    ConsoleReports *reportGenerator = nullptr;
    ConsoleBrowser *browser = nullptr;
    qint64 bans = 0;
    qint64 refused = 0;

    bool isQuitting() const override { return quitting; }
    int newUserPromptStage() const override { return promptStage; }
    // 3723000 ms is 1 hour, 2 minutes and 3 seconds, so each part of a formatted time differs. It
    // is not derived from startTimeUtc().
    qint64 runningMs() const override { return 3723000; }
    QDateTime startTimeUtc() const override { return QDateTime(QDate(2021, 3, 3), QTime(13, 0), Qt::UTC); }
    qint64 banCount() const override { return bans; }
    qint64 bannedAttemptCount() const override { return refused; }
    ConsoleReports *reports() const override { return reportGenerator; }
    ConsoleBrowser *browserWindow() const override { return browser; }
};
