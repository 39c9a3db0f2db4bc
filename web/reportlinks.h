// The one place that writes the links, buttons and search forms leading to
// the caster's web report pages and to the document viewer's local reports,
// so the command paths, parameter names and their order are spelled once.
//
// Every value is made safe for where it goes: attribute values are quoted
// and HTML-escaped, query values percent-encoded, link texts escaped. No
// link claims rights: the pages decide from the verified session alone.
#pragma once

#include <QString>

class TheServer;

class ReportLinks
{
public:
    ReportLinks() = default;
    void init(TheServer *server, bool verbose);

    // While a request is answered, every link and form built leads to the
    // listener that took it, in its scheme: a session token posted from a
    // page served over TLS never travels in clear, and a public page over
    // TLS stays on TLS. The dispatcher opens one for every page; outside a
    // request (the desktop's own reports, e-mails) the callers' arguments
    // hold. Scopes nest; the GUI thread builds every page.
    class RequestScope
    {
    public:
        RequestScope(bool https, int listener);
        ~RequestScope();
        RequestScope(const RequestScope &) = delete;
        RequestScope &operator=(const RequestScope &) = delete;

    private:
        bool m_active;
        bool m_https;
        int m_listener;
    };
    // The scope of the request being answered; false outside one.
    static bool requestScope(bool *https, int *listener);

    // mode: -1 advertised address, 0 local, 1 public IP, 2 public DNS name.
    // A negative listener is listener 0. A peer equal to the listener's own
    // (public) address gets the local address and port.
    QString casterBaseUrl(bool https, int listener, int mode, const QString &peerAddress = QString()) const;
    static QString createPostForm(const QString &action, const QString &label, const QString &title,
                                  const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx);
    static QString hiddenInput(const QString &name, const QString &value);
    // Internal IP links (document viewer) turned into web links on the host.
    static QString webIpLinks(const QString &html, const QString &host);
    // Document-viewer links (addresses, base stations) of a text shown in a
    // browser: each becomes a small form posting the session to the address's
    // IP report or the station's page; without a session, its plain text.
    QString viewerLinksToForms(const QString &html, const QString &token) const;

    QString createBaseRptLink(const QString &baseName, bool local, const QString &text, const QString &token,
                              bool https, bool viewer, int listener = 0) const;
    QString createUserRptLink(const QString &userName, const QString &baseName, int listener, const QString &text,
                              const QString &ip, int port, const QString &sm, const QString &token, bool https) const;
    static QString createIpRptLink(const QString &hostPort, const QString &ip, const QString &token, bool showGeo,
                                   bool showUsers, bool https, bool anchor, const QString &text);
    // A rover's position map. urlOnly: the bare address on listener 0's
    // local address, for the desktop's browser, which logs in itself (no
    // token ever stands in an address). Otherwise the link; with a token it
    // is a small form posting the token to the path alone.
    QString createUserNMEAtxtLink(const QString &userName, const QString &baseName, bool urlOnly, const QString &text,
                                  const QString &ip, int port, const QString &token) const;
    // Buttons of a rover's report: its path map and its retained NMEA text,
    // each opening a new tab; they post to the path alone, so to the
    // listener and the scheme of the page they stand in.
    static QString createUserPathPostForm(const QString &userName, const QString &baseName, const QString &label,
                                          const QString &ip, int port, const QString &token);
    static QString createUserNMEAtxtPostForm(const QString &userName, const QString &baseName, const QString &label,
                                             const QString &ip, int port, const QString &token);

    QString createBaseRptPostButton(const QString &baseName, const QString &label, const QString &token, bool https,
                                    bool newWindow, int listener, int mode) const;
    QString createBaseUsersPostForm(const QString &baseName, const QString &label, bool showUsers,
                                    const QString &token, bool https, int listener, int mode) const;
    QString createUserRptPostButton(const QString &userName, const QString &baseName, const QString &label,
                                    const QString &ip, int port, const QString &sm, const QString &token, bool https,
                                    bool newWindow, int listener, int mode) const;
    QString createBaseRptForm(const QString &label, const QString &token, bool https, bool newWindow, int listener,
                              int mode, bool pushIn, bool doRR, bool doSer, bool doPOut, bool doPIn, bool doPInR,
                              bool doRaw) const;
    QString createUserRptForm(const QString &label, const QString &token, bool https, bool newWindow, int listener,
                              int mode) const;
    QString createIpRptForm(const QString &label, const QString &token, bool https, bool newWindow, int listener,
                            int mode) const;
    QString createConsoleEntriesRptForm(const QString &label, const QString &token, bool https, bool newWindow,
                                        int listener, int mode) const;

private:
    static QString userHiddenInputs(const QString &userName, const QString &baseName, const QString &ip, int port,
                                    const QString &token);
    static QString form(const char *method, const QString &action, const QString &label, const QString &title,
                        const QString &hiddenHtml, bool newWindow, bool isInline, int marginPx);
    TheServer *m_server = nullptr;
    bool m_verbose = false;
};
