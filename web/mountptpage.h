// The detail section of one mount point (a base station stream): where its
// data comes from and who owns it, the stream's own station report, its
// current caster table entry and recent up-time figures. The source and owner
// are shown only in the full view: to the operator's sessions and to the
// session of the stream's owner, as the session table says, never as a
// request parameter says.
#pragma once

#include <QString>

class IPlist;
class ProcessStream;
class TheServer;
class WebSessionTable;

class MountPtPage
{
public:
    // ipList (may be null) gives the source address's location line.
    MountPtPage(TheServer *server, WebSessionTable *sessions, IPlist *ipList = nullptr)
        : m_server(server), m_sessions(sessions), m_ipList(ipList)
    {
    }

    // The links of the page lead back to the listener of the request being
    // answered (ReportLinks::RequestScope).
    // token: a session token the session table accepted for this caller
    // (empty: none). detail/admin: the caller grants those views itself (the
    // operator's own reports).
    QString mountPtReply(const QString &name, bool detail, bool admin, bool htmlTables, const QString &token) const;

    // The recent up-time figures of a running stream, as table rows or lines.
    static QString uptimeFigures(ProcessStream *ps, bool htmlTables);

private:
    TheServer *m_server;
    WebSessionTable *m_sessions;
    IPlist *m_ipList;
};
