// The named reports of the caster as whole HTML pages: the client lists, the
// IP use and ban reports, a station's or an address's detail report, the
// up-time and process pages, the offline streams, the stream rankings, the
// NEAR summary, the streams' recent connection logs and the e-mail log.
// A page is handed back as text, or written into the pages folder (its path
// handed back; empty, with a console entry, when the write failed).
//
// A report built for a web requester carries that session's token in its
// links and, for a customer, lists only the connections of its accounts.
//
// Every named report is one row of one table, reports(): its name, title,
// file, who may see it and the builder of its body. The generator builds
// from it; the document viewer's report menus and report links name its
// rows.
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class IpReports;
class MailClient;
class ProcessStream;
class Reports;
class TheServer;

class ReportGenerator
{
public:
    // Who may see a named report.
    enum class Access {
        Operator,   // the operator alone: never built for a customer's owner filter
        OwnAccounts // the operator, and a customer, who sees its own accounts' connections
    };
    // The requester a body is built for.
    struct Request
    {
        QString token;
        bool secureLinks = false;
        // A customer's id, whose accounts alone are listed; empty: all.
        QString ownerFilter;
    };
    // One named report. The title and the file name may hold "%1": the
    // report item, HTML-escaped in the title and made safe in the file name.
    struct Report
    {
        QString name; // exact and case-sensitive
        QString title;
        QString file; // in the pages folder
        Access access;
        // The page's body; null for a report known but not built yet.
        QString (*build)(const ReportGenerator &generator, const Request &request);
        // Built only with the IP records (setIpReports).
        bool needsIpRecords = false;
        // The body is a document of its own: only the page head goes before
        // it, no page end after it.
        bool ownDocument = false;
    };
    // The one table of the named reports.
    static const QVector<Report> &reports();
    // The row of that exact name; null for an unknown one.
    static const Report *findReport(const QString &name);

    explicit ReportGenerator(Reports *reports);

    void setIpReports(IpReports *reports) { m_ipReports = reports; }
    // The mail service whose log the "eMail_Logs" page shows; not owned.
    void setMailClient(MailClient *mail);
    // The subject of the next item report ("base_entry", "ip_entry").
    void setReportItem(const QString &item) { m_reportItem = item; }
    QString reportItem() const { return m_reportItem; }

    // reportName: exact and case-sensitive; an unknown one, an operator's
    // report asked for with an owner filter, or an IP report without the IP
    // records gives empty and a console entry. token, secureLinks: the web requester's session and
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
    // The stream rankings, in the order of their table (reportgenerator.cpp).
    enum class Ranking { DataReceived, DataServed, ClientsServed, ConnectionTime, MostConnections };

    // The HTML table form of the reports is switched on.
    bool htmlTables() const;
    // The running streams by name (push-outs by their target's).
    QList<QPair<QString, ProcessStream *>> activeStreams(bool includePushOut) const;
    QString clientsBody(const QString &token, bool secureLinks, const QString &ownerFilter, bool byNmea) const;
    QString connectionLines(const QString &token, bool secureLinks, const QString &ownerFilter, bool nmeaOnly) const;
    QString rankingBody(Ranking ranking) const;
    QString ipEntryBody(const QString &token, bool secureLinks) const;
    // The lines that open both NEAR pages.
    QString nearIntro() const;
    QString writePage(const QString &fileName, const QString &page);
    void log(const QString &text, int level) const;

    Reports *m_reports;
    TheServer *m_server;
    IpReports *m_ipReports = nullptr;
    QPointer<MailClient> m_mailClient;
    QString m_reportItem;
    QString m_pagesFolder;
};
