// The IP pages of the web interface: the known addresses that match a text,
// each linked to its report, and the report of one address (its location
// details and, for the requester's own session, the connections it made).
// Operator pages: the dispatcher serves them to operator sessions only.
#pragma once

#include <QString>

class IpReports;
class Reports;
class aClient;

class IpPages
{
public:
    IpPages(Reports *reports, IpReports *ipReports, aClient *client, const QString &token);

    QString ipReportSetPage();
    QString ipReportPage();

private:
    QString param(const char *key) const;

    Reports *m_reports;
    IpReports *m_ipReports;
    aClient *m_client;
    QString m_token;
};
