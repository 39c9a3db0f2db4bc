// The server's HTML reports: the connection, NMEA-user, anonymous-user,
// account, NEAR-user and agent summaries, the relay status and offline
// streams reports, the listener labels, the review of time-restricted
// accounts and the runtime details report. Every outside text (agents, user
// and account names, mount point names, e-mails, phones) is escaped before
// it becomes part of HTML.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QSet>
#include <QStringList>

#include <memory>

class MountPt;
class TheServer;

class StatusReports
{
public:
    struct LinkContext
    {
        bool adminView = true;
        QString token;
        int linkOption = 0;
    };

    explicit StatusReports(TheServer &server) : m_server(server) {}

    QString connectionSummaryHtml(const LinkContext &link, const QString &userFilter) const;
    QString nmeaUsersSummaryHtml(const LinkContext &link) const;
    QString anonymousUsersSummaryHtml() const;
    QString userAccountsSummaryHtml() const;
    QString nearUsersSummaryHtml() const;
    QString agentsSummaryHtml() const;
    QString relayStatusSummaryHtml(bool shortForm) const;
    QString offlineStreamsReportHtml() const;
    QStringList agentUsageList() const;
    static QStringList knownNtripAgents();

    QString updateListenerLabel(int listener) const;
    static QByteArray faviconReply();

    // The review of the accounts with an end time: sorts them by how soon
    // they lapse, mails the owners' reminders (once per range; none without
    // sendMail) and writes the HTML report (when `report` is given). True
    // when a reminder went out.
    bool reviewTimeRestrictedUsers(QString *report, bool sendMail = true);
    // The runtime details report appended to `text` (admin sessions only:
    // it names folders and versions); with log the report also goes to the
    // console. Returns the memory footprint estimate; -1 without a text
    // when logging.
    qint64 runtimeDetailsReport(QString *text, bool log);
    QList<MountPt *> allStreamMountPts() const;

    QString mountPtSourceText(const MountPt *mp, bool spaced, bool markHidden, bool markSecure, bool markR) const;
    QString mountPtDebugText(const MountPt *mp) const;

private:
    QString runtimeServicesText(qint64 *total) const;

    TheServer &m_server;
    // How many reviews of time-restricted accounts this run made; the report
    // names the run by it.
    int m_timeReviewRuns = 0;
    // Reminders queued and not yet answered by the SMTP server ("id/kind"):
    // a review meanwhile does not queue them twice.
    std::shared_ptr<QSet<QString>> m_remindersInFlight = std::make_shared<QSet<QString>>();
};
