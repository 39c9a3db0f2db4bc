// Every reply of the web interface is one page in one frame: one HTTP head
// with the frame's headers (refusals with their own status line), one
// document with no page inside it, and no address mark left unfilled. The
// footer of a composed page leads back to the listener that took the
// request, over TLS as https, with a refresh button that repeats the request
// without its secrets.
#include "support/webrig.h"

#include <QRegularExpression>

#include "caster/connection/casterconnection.h"
#include "caster/upkeep/taskscheduler.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/serverprotection.h"

using namespace webtest;

namespace {

// The caster with the IP lists the program gives its report pages.
struct FramedCaster
{
    // Declared first because the members below take addresses from it. Members are destroyed in
    // reverse order, so the rig and its server outlive the lists, the protection and the reports
    // that point at them.
    WebRig web;
    // The constructor gives these lists to the report pages and does not set them as the
    // connection factory's guard, so the requests of a test run under the guard the rig already
    // has.
    IPlist ipList;
    ServerProtection protection {web.rig.server.data(), &ipList};
    IpReports ipReports {&ipList, &protection};

    FramedCaster()
    {
        // The list and the protection point at each other: the protection got the list's address
        // when it was built, and the list gets the protection's here. That needs both members to
        // exist, so it happens in the constructor's body.
        ipList.init(false, &web.rig.console, &protection);
        web.reports.setIpReports(&ipReports);
        web.openReservations();
    }
    // The report pages belong to web, which is destroyed after ipReports. The body runs before any
    // member goes, so clearing the pointer here keeps the pages from holding the address of a dead
    // object.
    ~FramedCaster() { web.reports.setIpReports(nullptr); }

    // Sends one command as a browser's form would and returns the raw reply, head and body
    // together, which headOf() and bodyOf() then split. Each field is a "name=value" string, tls
    // picks the listener's scheme, and from is the loopback address the request comes from, which
    // matters because a session's token is refused from another address.
    QByteArray post(const QString &command, const QStringList &fields, bool tls = false,
                    const QString &from = QStringLiteral("127.0.0.1"))
    {
        QStringList args;
        // curl encodes only what follows the first "=", so a value may hold spaces or markup as
        // written. The option also turns the request into a POST; with an empty field list curl
        // would send a GET instead.
        for (const QString &f : fields)
            args << QStringLiteral("--data-urlencode") << f;
        args << web.url(QStringLiteral("VESK::") + command, tls);
        return web.curl(args, from);
    }
};

// Cuts at the first blank line, so the last header comes without its line end. Checks on the
// result therefore anchor on the "\r\n" in front of a header, not on the one after it.
QString headOf(const QByteArray &reply)
{
    return QString::fromUtf8(reply.left(reply.indexOf("\r\n\r\n")));
}

// Everything after the first blank line counts as body, a second head included, which is how a
// page nested in a page gets noticed. A reply with no blank line loses only its first three bytes
// (-1 + 4 = 3) and comes back otherwise whole.
QString bodyOf(const QByteArray &reply)
{
    return QString::fromUtf8(reply.mid(reply.indexOf("\r\n\r\n") + 4));
}

} // namespace

// Each test slot builds its own FramedCaster, so sessions, console entries and ports are not
// carried from one slot to the next. The slots share the temporary folders and what initTestCase()
// puts there: the program's settings and the certificate for the TLS test.
class TestPageFrames : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data, m_certs;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        // Makes a throwaway self-signed certificate in m_certs, the folder
        // footerLeadsBackOverTls() hands to the rig.
        QProcess openssl;
        openssl.setWorkingDirectory(m_certs.path());
        // With -nodes the key has no passphrase and -subj gives the name on the command line, so
        // openssl asks nothing. A prompt would leave the process waiting until the timeout below.
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                                                  "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
        // The wait also fails when openssl could not be started, so a machine without it stops
        // here. The exit code means something only once the process has finished.
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }

    // Gathers all replies first and then holds each one against the same rules, so a new page is
    // covered by adding a row with its expected status.
    void everyReplyIsOneFramedPage()
    {
        FramedCaster c;
        QVERIFY(c.web.rig.start());
        // This reply serves twice: it yields the token for the requests below and is itself the
        // first row checked.
        const QByteArray welcome = c.web.login(kAdminEmail, kAdminRw, QString());
        const QString tk = WebRig::tokenOf(welcome);
        QVERIFY(!tk.isEmpty());
        const QString t = QStringLiteral("tk=") + tk;
        const QString ok = QStringLiteral("200 Ok");

        struct Row
        {
            // Names the row in a failure message; it takes no part in the checks.
            const char *what;
            QByteArray reply;
            // The text after "HTTP/1.1 " in the status line, compared exactly up to its line end.
            QString status;
            bool document; // a page of the frame ("<!DOCTYPE html>"), else a fixed page of its own
        };
        // A braced list is evaluated from left to right, so the requests go out one after another
        // in the order written, all on the one session. The rejected login comes near the end,
        // after the rows that use the token.
        const QList<Row> rows {
            {"welcome", welcome, ok, true},
            {"STATUS", c.post(QStringLiteral("STATUS"), {t}), ok, true},
            {"STREAMS", c.post(QStringLiteral("STREAMS"), {t}), ok, true},
            {"MOUNTPT", c.post(QStringLiteral("MOUNTPT"), {t, QStringLiteral("baseName=NOPE")}), ok, true},
            {"UPTIME", c.post(QStringLiteral("UPTIME"), {t}), ok, true},
            {"PROCESS", c.post(QStringLiteral("PROCESS"), {t}), ok, true},
            {"NEAR", c.post(QStringLiteral("NEAR"), {t}), ok, true},
            {"BANS", c.post(QStringLiteral("BANS"), {t}), ok, true},
            {"A-AGENT", c.post(QStringLiteral("A-AGENT"), {t}), ok, true},
            {"N-AGENT", c.post(QStringLiteral("N-AGENT"), {t}), ok, true},
            {"CONSOLE_ENTRIES", c.post(QStringLiteral("CONSOLE_ENTRIES"), {t}), ok, true},
            {"IP_USE", c.post(QStringLiteral("IP_USE"), {t}), ok, true},
            {"IP_BANS", c.post(QStringLiteral("IP_BANS"), {t}), ok, true},
            {"IPREPORTSET", c.post(QStringLiteral("IPREPORTSET"), {t, QStringLiteral("IP=10")}), ok, true},
            {"IPREPORT", c.post(QStringLiteral("IPREPORT"), {t, QStringLiteral("IP=10.1.1.1")}), ok, true},
            {"USERS_ALL", c.post(QStringLiteral("USERS_ALL"), {t}), ok, true},
            {"USERS_FFA", c.post(QStringLiteral("USERS_FFA"), {t}), ok, true},
            {"USERSELECT", c.post(QStringLiteral("USERSELECT"), {t, QStringLiteral("userName=x")}), ok, true},
            {"BASESELECT", c.post(QStringLiteral("BASESELECT"), {t, QStringLiteral("baseName=x")}), ok, true},
            {"SELECTNEWNAME", c.post(QStringLiteral("SELECTNEWNAME"), {t, QStringLiteral("isUser=Yes")}), ok, true},
            {"EDIT_USERACCOUNT", c.post(QStringLiteral("EDIT_USERACCOUNT"), {t, QStringLiteral("userName=fresh1")}), ok,
             true},
            {"SHOW_USERACCOUNT rejected",
             c.post(QStringLiteral("SHOW_USERACCOUNT"), {t, QStringLiteral("userName=nobody")}), ok, true},
            {"EDIT_PUSHINRES", c.post(QStringLiteral("EDIT_PUSHINRES"), {t, QStringLiteral("baseName=NEW1")}), ok, true},
            {"REMOVE_USERACCOUNT2 wrong password",
             c.post(QStringLiteral("REMOVE_USERACCOUNT2"), {t, QStringLiteral("userName=x"), QStringLiteral("pw=no")}), ok,
             true},
            {"USERREPORT not connected",
             c.post(QStringLiteral("USERREPORT"),
                    {t, QStringLiteral("userName=x"), QStringLiteral("ip=10.1.1.1"), QStringLiteral("port=5")}),
             ok, true},
            {"GET of a change", c.web.curl({c.web.url(QStringLiteral("VESK::REMOVE_USERACCOUNT2?tk=") + tk)}),
             QStringLiteral("405 Method Not Allowed"), true},
            {"GET of a page with the session", c.web.curl({c.web.url(QStringLiteral("VESK::USERS_ALL?tk=") + tk)}),
             QStringLiteral("405 Method Not Allowed"), true},
            {"token from elsewhere", c.post(QStringLiteral("STATUS"), {t}, false, QStringLiteral("127.0.0.2")),
             QStringLiteral("400 Bad Request"), true},
            {"unknown command", c.post(QStringLiteral("NOSUCH"), {t}), ok, false},
            {"CLIENTS", c.web.curl({c.web.url(QStringLiteral("VESK::CLIENTS"))}), ok, false},
            {"bad login", c.web.login(kAdminEmail, QStringLiteral("wrong"), QString()), QStringLiteral("400 Bad Request"),
             false},
            {"built-in login page", c.web.curl({c.web.url(QStringLiteral("VESK::Login"))}), ok, true},
        };
        for (const Row &r : rows) {
            const QString head = headOf(r.reply);
            const QString body = bodyOf(r.reply);
            // The label and the full reply together, since a failed check is hard to place without
            // the page it was made on.
            const QByteArray what = QByteArray(r.what) + "\n" + r.reply;
            // For a refused GET the reply must begin "HTTP/1.1 405 Method Not Allowed", a line end
            // and "Date: ". This fixes both the status and Date as the first header.
            QVERIFY2(head.startsWith(QStringLiteral("HTTP/1.1 ") + r.status + QStringLiteral("\r\nDate: ")), what);
            // The leading line end ties each name to the start of a header line, and a count of
            // exactly one catches a header sent twice as well as one left out.
            for (const char *header :
                 {"\r\nServer: Tarvane Systems Corp VESK veskNTRIP_Caster_R3.19.00", "\r\nContent-Type: text/html; charset=utf-8",
                  "\r\nCache-Control: no-store", "\r\nReferrer-Policy: no-referrer", "\r\nConnection: close"})
                QVERIFY2(head.count(QLatin1String(header)) == 1, what);
            // One reply, one document: no head or page inside the page.
            QVERIFY2(!body.contains(QLatin1String("HTTP/1.1")), what);
            // A fixed page must carry no doctype at all, so a row moved into the common frame
            // needs its document flag changed. The html pair checked next is required of both
            // kinds.
            QVERIFY2(body.count(QLatin1String("<!DOCTYPE html>")) == (r.document ? 1 : 0), what);
            QVERIFY2(body.count(QLatin1String("<html")) == 1 && body.count(QLatin1String("</html>")) == 1, what);
            QVERIFY2(!body.contains(QLatin1String("$$IP$$")) && !body.contains(QLatin1String("$$PORT$$")), what);
            // The password was sent with the login that produced the first row, so this mainly
            // guards against a page echoing its own request.
            QVERIFY2(!body.contains(kAdminRw), what);
        }
    }

    // Without a display the console entries page still lists the recent
    // entries, opening with how many are shown of how many are held.
    void consoleEntriesWithoutDisplay()
    {
        FramedCaster c;
        QVERIFY(c.web.rig.start());
        const QString tk = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!tk.isEmpty());
        // The caster writes entries of its own whenever its events run: the
        // end of the login's connection, and its housekeeping tick, whose
        // first full run after the start notes a catch-up (the clock jumped
        // past the start-up minute). Both are done before the markers go
        // in, so the markers are the newest entries when the page is made.
        TheServer *server = c.web.rig.server.data();
        // The list is read afresh on each poll while the event loop runs. A null pointer stands
        // for a connection already destroyed and counts as finished.
        QVERIFY(QTest::qWaitFor([&]() {
            for (const QPointer<CasterConnection> &conn : server->clients().list())
                if (conn && !conn->isEndReported())
                    return false;
            return true;
        }, 5000));
        server->scheduler().manageDeadClients();
        // Sixty is more than the fallback of fifty, so that limit shows. The "-end" suffix keeps
        // the numbers apart: a search for "marker-5-end" cannot hit marker 56.
        for (int n = 1; n <= 60; ++n)
            c.web.rig.console.addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"),
                                       QStringLiteral("marker-%1-end <b>bold</b>").arg(n), false, 4, 0);
        // Taken after the markers and compared in the first case only, before later page requests
        // could add entries to the count.
        const qint64 held = c.web.rig.console.snapshot().size();
        // With markers 1 to 60, a count of 5 shows 56 to 60, so 55 is the nearest that must be
        // absent. The filter "marker-1" matches 1 and 10 to 19, and all of them are due although
        // the count says 1; 20 does not match.
        const struct
        {
            const char *what;
            QStringList fields;
            QString heading;
            QStringList shown, absent;
        } cases[] = {
            {"the last five", {"count=5"}, QStringLiteral("Last <b>5</b> console entries (of %1 present").arg(held),
             {"marker-56-end", "marker-60-end", "There were <b>5</b> Console Entries displayed"}, {"marker-55-end"}},
            {"no number: fifty", {"count=many"}, QStringLiteral("Last <b>50</b> console entries"),
             {"marker-60-end", "There were <b>50</b> Console Entries displayed"}, {}},
            {"a filter, whatever the count", {"count=1", "filterStr=marker-1"},
             QStringLiteral("which match [<b>marker-1</b>]"),
             {"marker-1-end", "marker-10-end", "marker-19-end"}, {"marker-20-end"}},
        };
        for (const auto &k : cases) {
            QStringList fields = k.fields;
            fields << QStringLiteral("tk=") + tk;
            const QString page = bodyOf(c.post(QStringLiteral("CONSOLE_ENTRIES"), fields));
            QVERIFY2(page.contains(QLatin1String("<h2>Recent Console Entries</h2>")) && page.contains(k.heading),
                     qPrintable(QLatin1String(k.what) + QLatin1Char('\n') + page.left(1500)));
            for (const QString &t : k.shown)
                QVERIFY2(page.contains(t), qPrintable(QLatin1String(k.what) + QLatin1String(": ") + t));
            for (const QString &t : k.absent)
                QVERIFY2(!page.contains(t), qPrintable(QLatin1String(k.what) + QLatin1String(": ") + t));
            // An entry is the caster's own HTML, shown as such.
            QVERIFY(page.contains(QLatin1String("<b>bold</b>")));
            // The notice for an empty list must not stand beside entries that are shown.
            QVERIFY(!page.contains(QLatin1String("No console entries are available.")));
        }
    }

    // The console's own links to local reports (an address, a station, in
    // each form the caster writes them) reach the browser as forms posting
    // the session to the matching page; each answers.
    void consoleLinksBecomeForms()
    {
        FramedCaster c;
        QVERIFY(c.web.rig.start());
        const QString tk = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!tk.isEmpty());
        // The three forms differ in what a parser may trip on: an unquoted address with text after
        // the link, a quoted one, and a lower-case scheme with a percent-encoded station name and
        // an entity in the label.
        for (const QString &entry :
             {QStringLiteral("linkmark A <a href=s-REPORT://ip_Entry/192.0.2.7/?zm=10 target=_blank rel=noopener>192.0.2.7</a> end"),
              QStringLiteral("linkmark B <a href=\"s-REPORT://ip_Entry/192.0.2.8/?zm=10\" target=_blank rel=noopener>192.0.2.8</a>"),
              QStringLiteral("linkmark C <a href=\"s-report://base_entry/MP%201/\" target=_blank rel=noopener>MP&nbsp;1</a>")})
            c.web.rig.console.addEntry(QStringLiteral("SVR"), QStringLiteral("SVR"), entry, false, 4, 0);
        // The filter picks out the three entries just added, whatever else the caster has written.
        const QString page =
            bodyOf(c.post(QStringLiteral("CONSOLE_ENTRIES"), {QStringLiteral("tk=") + tk, QStringLiteral("filterStr=linkmark")}));
        // Proves that the entries reached the page; otherwise the absence check below would pass
        // on an empty list.
        QVERIFY2(page.contains(QLatin1String("linkmark C")), qPrintable(page));
        // Ignores case because the entries use both "s-REPORT" and "s-report".
        QVERIFY2(!page.contains(QLatin1String("s-report"), Qt::CaseInsensitive), qPrintable(page));
        const QString token = QStringLiteral("<input type=hidden name=tk value=\"%1\">").arg(tk);
        // The button keeps the label while the hidden field carries the decoded name. For the
        // station, "MP&nbsp;1" becomes a label with a no-break space, and "MP%201" becomes the
        // value "MP 1" with a plain one, which is the name the report page has to look up.
        for (const QString &form :
             {QStringLiteral("/VESK::IPREPORT\"") + QStringLiteral(".*<input type=submit value=\"192.0.2.7\" >")
                  + QStringLiteral("<input type=hidden name=IP value=\"192.0.2.7\">"),
              QStringLiteral("/VESK::IPREPORT\".*<input type=hidden name=IP value=\"192.0.2.8\">"),
              QStringLiteral("/VESK::MOUNTPT\".*<input type=submit value=\"MP\u00a01\" ><input type=hidden name=baseName "
                             "value=\"MP 1\">")}) {
            // The tail allows further hidden fields before the form closes, which is where the
            // session's token may stand. The token is then looked for inside the matched text, not
            // just anywhere on the page.
            const QRegularExpression re(QStringLiteral("<form [^>]*method=POST action=\"http://[^\"]*") + form
                                        + QStringLiteral("[^<]*(<input type=hidden[^>]*>)*</form>"));
            const QRegularExpressionMatch m = re.match(page);
            QVERIFY2(m.hasMatch() && m.captured(0).contains(token), qPrintable(form + QLatin1Char('\n') + page));
        }
        // The forms answer with their pages.
        const QString report = bodyOf(c.post(QStringLiteral("IPREPORT"), {QStringLiteral("tk=") + tk, QStringLiteral("IP=192.0.2.7"),
                                                                      QStringLiteral("showGeo=yes"), QStringLiteral("showUsers=yes")}));
        QVERIFY2(!report.contains(QLatin1String("Ill--Formed")) && !report.contains(QLatin1String("Bad Web API")), qPrintable(report));
    }

    // A composed page over TLS: the footer's buttons, the refresh button and
    // the status page's footer lead back to that listener, as https.
    void footerLeadsBackOverTls()
    {
        FramedCaster c;
        // The certificate folder is set before start(), so that the listener comes up with TLS;
        // the login and every post below then pass true to use https.
        QVERIFY(c.web.rig.useTls(m_certs.path()));
        QVERIFY(c.web.rig.start());
        const QString tk = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString(), true));
        QVERIFY(!tk.isEmpty());
        // The prefix every link of the footer must carry: scheme, address and the port the rig is
        // listening on.
        const QString base = QStringLiteral("https://127.0.0.1:%1").arg(c.web.rig.port());

        // The values are chosen to be found again: the name holds markup that must come back
        // escaped, and the password is a string that would not otherwise occur in a page.
        const QString shown = bodyOf(c.post(QStringLiteral("USERSELECT"),
                                            {QStringLiteral("tk=") + tk, QStringLiteral("userName=<b>x"),
                                             QStringLiteral("pw=secret-9")},
                                            true));
        // Only the text from the footer's heading onwards is examined, because the page above it
        // may show the searched name in its own way.
        const QString footer = shown.mid(shown.indexOf(QStringLiteral("Available Web Status Commands")));
        // The heading alone is 29 characters long, so a footer that ends right after it does not
        // pass.
        QVERIFY2(footer.size() > 30, qPrintable(shown));
        QVERIFY2(footer.contains(QStringLiteral("<a href=%1>").arg(base))
                     && footer.contains(QStringLiteral("<a href=%1/VESK::STATUS>").arg(base))
                     && footer.contains(QStringLiteral("<a href=\"%1\" target=_blank").arg(base))
                     && footer.contains(QStringLiteral("<button onclick=history.back()>Go Back</button>")),
                 qPrintable(footer));
        // Catches a link that has the right address but fell back to plain http.
        QVERIFY2(!footer.contains(QStringLiteral("http://127.0.0.1")), qPrintable(footer));
        // The refresh button posts the request again, escaped, without the
        // password, to the same listener.
        QVERIFY2(footer.contains(QStringLiteral("action=\"%1/VESK::USERSELECT\"").arg(base))
                     && footer.contains(QStringLiteral("name=\"userName\" value=\"&lt;b&gt;x\""))
                     && !footer.contains(QStringLiteral("secret-9")) && !footer.contains(QStringLiteral("<b>x")),
                 qPrintable(footer));

        // Pages that show no record get neither button.
        const QString uptime = bodyOf(c.post(QStringLiteral("UPTIME"), {QStringLiteral("tk=") + tk}, true));
        QVERIFY(uptime.contains(QStringLiteral("<a href=%1/VESK::STATUS>").arg(base)));
        QVERIFY(!uptime.contains(QStringLiteral("Go Back")) && !uptime.contains(QStringLiteral("Refresh")));
        const QString status = bodyOf(c.post(QStringLiteral("STATUS"), {QStringLiteral("tk=") + tk}, true));
        QVERIFY2(status.contains(QStringLiteral("Available Web Status Commands"))
                     && status.contains(QStringLiteral("<a href=%1/VESK::STATUS>").arg(base)),
                 qPrintable(status));
    }
};

#include "common/testmain.h"
// The class is defined in this source file, so the moc output has to be included below it; without
// that include its meta-object code would be missing when the test is linked.
VESK_TEST_GUILESS_MAIN(TestPageFrames)
#include "tst_pageframes.moc"
