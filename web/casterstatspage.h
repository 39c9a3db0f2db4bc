// The pages that describe the caster as a whole: the statistics of one
// listener (active time, connections, volumes, rates, counts by protocol,
// tables served, lifetime totals) and the process page (the runtime report
// followed by the statistics), which the operator may withhold from the web.
#pragma once

#include <QString>

class TheServer;

class CasterStatsPage
{
public:
    // Below this a listener is in its start-up phase.
    static constexpr qint64 kStartupMs = 180000;

    explicit CasterStatsPage(TheServer *server) : m_server(server) {}

    // pageCount: the web pages served so far.
    QString statsPage(int listener, bool withSettings, qint64 pageCount) const;
    // allowed: the caller may see the runtime details.
    QString processPage(bool allowed, qint64 pageCount) const;
    // The page the document viewer shows while the caster is offline: the
    // first listener's active time and the totals of all listeners.
    QString offlinePage() const;

    // "%1" with width 2, two decimals, fill "0"; "0.00" when nothing to divide by.
    static QString ratioText(double over, double under, int decimals = 2);

private:
    QString programNote(qint64 listenerMs) const;
    TheServer *m_server;
};
