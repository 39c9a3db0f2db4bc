// The named reports of the caster as whole HTML pages: the client lists, the
// IP use and ban reports, a station's or an address's detail report, the
// up-time and process pages, the offline streams, the stream rankings, the
// NEAR summary, the streams' recent connection logs and the e-mail log.
// A page is handed back as text, or written into the pages folder (its path
// handed back; empty, with a console entry, when the write failed).
//
// A report built for a web requester carries that session's token in its
// links and, for a customer, lists only the connections of its accounts.
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

class IpReports;
class MailClient;
class ProcessStream;
class Reports;
class TheServer;

class ReportGenerator
{
public:
    explicit ReportGenerator(Reports *reports);

    void setIpReports(IpReports *reports) { m_ipReports = reports; }
    // The mail service whose log the "eMail_Logs" page shows; not owned.
    void setMailClient(MailClient *mail);
    // The subject of the next item report ("base_entry", "ip_entry").
    void setReportItem(const QString &item) { m_reportItem = item; }
    QString reportItem() const { return m_reportItem; }

    // reportName: exact and case-sensitive; an unknown one gives empty and
    // a console entry. token, secureLinks: the web requester's session and
    // whether it came in over TLS; ownerFilter: a customer's id, whose
    // accounts' connections alone are listed (empty: all).
    QString buildReport(const QString &reportName, bool toFile, const QString &token, bool secureLinks,
                        const QString &ownerFilter);

    // The pages folder, ending in "/", created (all levels) when missing;
    // a failure is a console entry.
    QString getPagesPath();
    // A file name made safe for the pages folder: "." and every character
    // outside A-Z, a-z, 0-9, "_" and "-" become "_".
    static QString safeItemName(const QString &item);

    // The NEAR page for anyone who may see the public status pages: the
    // up-time lines and, per NEAR stream listed on the listener, its name,
    // state, up time, format and pool centre; no users, addresses or agents.
    QString nearPublicPage(int listener) const;

private:
    // The running streams by name (push-outs by their target's).
    QList<QPair<QString, ProcessStream *>> activeStreams(bool includePushOut) const;
    QString clientsBody(const QString &token, bool secureLinks, const QString &ownerFilter, bool byNmea) const;
    QString connectionLines(const QString &token, bool secureLinks, const QString &ownerFilter, bool nmeaOnly) const;
    QString rankingBody(const QString &reportName) const;
    QString ipEntryBody(const QString &token, bool secureLinks) const;
    // The lines that open both NEAR pages.
    QString nearIntro() const;
    // A "Recent ..." page's body; false for any other name.
    bool connectionLogsBody(const QString &reportName, QString *file, QString *body) const;
    QString writePage(const QString &fileName, const QString &page);
    void log(const QString &text, int level) const;

    Reports *m_reports;
    TheServer *m_server;
    IpReports *m_ipReports = nullptr;
    QPointer<MailClient> m_mailClient;
    QString m_reportItem;
    QString m_pagesFolder;
};
