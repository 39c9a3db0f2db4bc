// The operator's report pages as the web serves them (bans, agents, IP use
// and bans, connected users) and the named reports behind them: stream
// rankings in numeric order, report files in the pages folder, safe item
// file names, and a failed write reported instead of an old file's path.
#include "support/webrig.h"

#include "caster/slots/streamslotregistry.h"
#include "caster/sources/pushedoutbounddata.h"
#include "model/mountpt.h"
#include "protection/iplist.h"
#include "protection/ipreports.h"
#include "services/serverprotection.h"
#include "streams/processstream.h"

#include <QDir>
#include <QFile>

using namespace webtest;

namespace {

// The caster of these tests with the IP lists the program gives its pages.
struct ReportCaster
{
    WebRig web;
    IPlist ipList;
    ServerProtection protection {web.rig.server.data(), &ipList};
    IpReports ipReports {&ipList, &protection};

    ReportCaster()
    {
        ipList.init(false, &web.rig.console, &protection);
        web.reports.setIpReports(&ipReports);
        web.openReservations();
        web.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
    }
    ~ReportCaster() { web.reports.setIpReports(nullptr); }

    // A pushed-in stream that has sent `bytes` bytes.
    QTcpSocket *pushIn(const QString &name, int bytes)
    {
        QTcpSocket *s = web.rig.connect();
        if (!s)
            return nullptr;
        const QByteArray ok = inbound::Rig::exchange(
            s, QStringLiteral("SOURCE PW /%1\r\nSource-Agent: NTRIP s\r\n\r\n").arg(name).toLatin1(), 12);
        if (ok != "ICY 200 OK\r\n")
            return nullptr;
        s->write(QByteArray(bytes, 'x'));
        s->flush();
        return s;
    }
};

} // namespace

class TestReportPages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    // Streams rank on their figures as numbers, highest first: 100 before
    // 10 before 9, which a text sort would put 9, 100, 10.
    void rankingsAreNumeric()
    {
        ReportCaster c;
        QVERIFY(c.web.rig.start());
        const QList<QPair<QString, int>> streams {{"RANKNINE", 9}, {"RANKHUNDRED", 100}, {"RANKTEN", 10}};
        for (const auto &s : streams) {
            QVERIFY(c.pushIn(s.first, 0));
            ProcessStream *ps = c.web.rig.server->findProcessStreamByName(s.first);
            QVERIFY(ps);
            for (int i = 0; i < s.second; ++i)
                ps->addSubscriber();
        }
        const QString page = c.web.reports.buildReport(QStringLiteral("STREAMS_ByClientsServed"), false, QString(), false,
                                                       QString());
        const int hundred = page.indexOf(QStringLiteral(">RANKHUNDRED<"));
        const int ten = page.indexOf(QStringLiteral(">RANKTEN<"));
        const int nine = page.indexOf(QStringLiteral(">RANKNINE<"));
        QVERIFY2(hundred > 0 && hundred < ten && ten < nine, qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("There are <b>3</b> active streams")));
    }

    // Every report kind the caster builds writes its file into the pages
    // folder; item names cannot leave it; an unwritable file gives no path
    // and a console entry; an unknown name gives nothing.
    void reportFiles()
    {
        ReportCaster c;
        Reports &r = c.web.reports;
        const QString folder = r.getPagesPath();
        QVERIFY(folder.endsWith(QStringLiteral("VESKpages/")) && QDir(folder).exists());
        const QStringList kinds {"CLIENTS",
                                 "CLIENTS-BY-MOUNTPT",
                                 "CLIENTS-BY-NMEA_STATE",
                                 "CLIENTS-BY-NAME",
                                 "CLIENTS-BY-AGENT",
                                 "IP_List",
                                 "IP Usage Report",
                                 "IP_Ban_Report",
                                 "UpTime",
                                 "Process_Report",
                                 "OFFLINE_RPT",
                                 "Offline",
                                 "STREAMS_ByDataReceived",
                                 "STREAMS_ByDataServed",
                                 "STREAMS_ByClientsServed",
                                 "STREAMS_ByConnectionTime",
                                 "STREAMS_ByMostConnections"};
        for (const QString &kind : kinds) {
            const QString path = r.buildReport(kind, true, QString(), false, QString());
            QVERIFY2(path.startsWith(folder) && QFile::exists(path), qPrintable(kind));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray page = f.readAll();
            QVERIFY2(page.contains("</body>"), qPrintable(kind));
            // The rankings that change from moment to moment say how to see them anew.
            const bool menuHint = kind == QLatin1String("STREAMS_ByDataServed")
                || kind == QLatin1String("STREAMS_ByConnectionTime") || kind == QLatin1String("STREAMS_ByMostConnections");
            QVERIFY2(page.contains("You can refresh this report by selecting it again in the menu.") == menuHint,
                     qPrintable(kind));
        }

        const struct
        {
            const char *kind, *item, *file;
        } items[] = {{"base_entry", "10.0.0.1", "Base_10_0_0_1.html"},
                     {"base_entry", "../x", "Base____x.html"},
                     {"ip_entry", "192.168.1.20", "IPreport_192_168_1_20.html"},
                     {"ip_entry", "192_168_1_20", "IPreport_192_168_1_20.html"},
                     {"ip_entry", "../../etc/passwd", "IPreport_______etc_passwd.html"}};
        for (const auto &item : items) {
            r.setReportItem(QLatin1String(item.item));
            QCOMPARE(r.buildReport(QLatin1String(item.kind), true, QString(), false, QString()),
                     folder + QLatin1String(item.file));
        }

        // A directory where the file should go: no path, an entry.
        QVERIFY(QFile::remove(folder + QStringLiteral("Stats.html")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("Stats.html")));
        QVERIFY(r.buildReport(QStringLiteral("UpTime"), true, QString(), false, QString()).isEmpty());
        QVERIFY(c.web.rig.transcript().contains(QStringLiteral("Stats.html could not be written")));

        QVERIFY(r.buildReport(QStringLiteral("Offline"), false, QString(), false, QString())
                    .contains(QStringLiteral("The Caster is currently <font color=red><b>OFFLINE</b></font>")));

        QVERIFY(r.buildReport(QStringLiteral("clients"), true, QString(), false, QString()).isEmpty());
        QVERIFY(c.web.rig.transcript().contains(QStringLiteral("Unknown document request, ignored.")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("clients")));
    }

    // The IP search and the report of one address: a typed address in the
    // zero-padded form the IP lists keep; texts from the request escaped; an address
    // never seen gets the caution; a customer gets neither page.
    void ipPages()
    {
        ReportCaster c;
        QVERIFY(c.web.rig.start());
        MountPt peer;
        peer.setIpAddress(QStringLiteral("10.20.3.4"));
        peer.setPort(40000);
        peer.setName(QStringLiteral("MP1"));
        peer.setUserName(QStringLiteral("u"));
        peer.setType(MountPtType::Client);
        c.ipList.addConnect(&peer, QStringLiteral("NTRIP a/1"), false, false);
        const QString op = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!op.isEmpty());
        const auto post = [&](const QString &command, const QStringList &fields, const QString &token) {
            QStringList args {QStringLiteral("--data-urlencode"), QStringLiteral("tk=") + token};
            for (const QString &f : fields)
                args << QStringLiteral("--data-urlencode") << f;
            return c.web.curl(args << c.web.url(QStringLiteral("VESK::") + command));
        };
        QByteArray page = post(QStringLiteral("IPREPORTSET"), {"theIPfrag=10.20.003", "loose=yes"}, op);
        QVERIFY2(page.contains("Matching on the text ['10.020.003']") && page.contains("(1 matches)")
                     && page.contains("<input type=hidden name=\"IP\" value=\"010.020.003.004\">"),
                 page.constData());
        page = post(QStringLiteral("IPREPORTSET"), {"theIPfrag=\"><script>x</script>"}, op);
        QVERIFY2(page.contains("does not match any of the 1 IP addresses") && !page.contains("<script>x"), page.constData());

        page = post(QStringLiteral("IPREPORT"), {"IP=10.20.3.4/", "showUsers=Yes", "showGeo=yes"}, op);
        QVERIFY2(page.contains("IP Source Report: <font color=blue>010.020.003.004</font>")
                     && page.contains("Caster Connections associated with the IP")
                     && page.contains("No Lat-Lon location data is available"),
                 page.constData());
        // The details are the IP lists' look-up block; the connections
        // table carries the operator's session in its user links.
        QVERIFY2(page.contains("<div style=width=400 height=400 border=1 solid=000>")
                     && page.contains("Unable to determine details.")
                     && page.contains("<tr><td>Client</td>") && page.contains(("<input type=hidden name=\"tk\" value=\"" + op + "\">").toUtf8())
                     && !page.contains(("tk=" + op).toUtf8()),
                 page.constData());
        page = post(QStringLiteral("IPREPORT"), {"IP=10.20.3.4", "showUsers=no", "showGeo=no"}, op);
        QVERIFY(!page.contains("<tr><td>Client</td>") && !page.contains("No Lat-Lon"));
        page = post(QStringLiteral("IPREPORT"), {"IP=<b>x</b>"}, op);
        QVERIFY2(page.contains("has not been seen by this NTRIP Caster") && !page.contains("<b>x</b>"), page.constData());

        const QString customer = WebRig::tokenOf(c.web.login(kCustomerEmail, kCustomerRw, QString()));
        for (const QString &command : {QStringLiteral("IPREPORTSET"), QStringLiteral("IPREPORT")})
            QVERIFY(!post(command, {"IP=10.20.3.4", "theIPfrag="}, customer).contains("010.020.003.004"));
    }

    // The report of one address as a file: the whole use report (with the
    // nearest known addresses), then the look-up block; an address given
    // with "_" is the same address; a text that is no address is not echoed.
    void ipEntryReport()
    {
        ReportCaster c;
        MountPt peer;
        peer.setIpAddress(QStringLiteral("10.20.3.4"));
        peer.setPort(40000);
        peer.setName(QStringLiteral("MP1"));
        peer.setType(MountPtType::Client);
        c.ipList.addConnect(&peer, QStringLiteral("NTRIP a/1"), false, false);
        for (const QString &item : {QStringLiteral("10.20.3.4"), QStringLiteral("10_20_3_4")}) {
            c.web.reports.setReportItem(item);
            const QString page = c.web.reports.buildReport(QStringLiteral("ip_entry"), false, QString(), false, QString());
            QVERIFY2(page.contains(QStringLiteral("<h2>Single IP Use Report</h2>"))
                         && page.contains(QStringLiteral("connects with..."))
                         && page.contains(QStringLiteral("IP Reverse look-up details"))
                         && page.contains(QStringLiteral("<div style=width=400"))
                         && page.contains(QStringLiteral("No Lat-Lon location data is available")),
                     qPrintable(page));
        }
        c.web.reports.setReportItem(QStringLiteral("<script>x</script>"));
        const QString page = c.web.reports.buildReport(QStringLiteral("ip_entry"), false, QString(), false, QString());
        QVERIFY(page.contains(QStringLiteral("(invalid address)")) && !page.contains(QStringLiteral("<script>x")));
    }

    // The slot summary: the operator's STREAMS lists every slot by kind with
    // its source, a push-out by its own slot and its remote caster; the
    // public page names no source; hidden slots are only
    // counted when asked to omit them; the line form without tables.
    void slotSummary()
    {
        ReportCaster c;
        QVERIFY(c.web.rig.start());
        QVERIFY(c.pushIn(QStringLiteral("SLOTONE"), 10));
        QTRY_VERIFY(c.web.rig.server->findProcessStreamByName(QStringLiteral("SLOTONE")));
        const QString op = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!op.isEmpty());
        const auto streams = [&](const QString &token) {
            return c.web.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token, c.web.url(QStringLiteral("VESK::STREAMS"))});
        };
        const QByteArray full = streams(op);
        QVERIFY2(full.contains("<h2>Slot Summary</h2>")
                     && full.contains("The <b>1</b> Mount Point from a <font color=green><b>Pushed-<u>I</u>n")
                     && full.contains("<th>Source</th>") && full.contains("<b>SLOTONE</b>") && full.contains("127.000.000.001")
                     && full.contains("No <b><u>R</u>elay</b> caster streams are connected at this time.")
                     && full.contains("No <b><u>N</u>earest</b> caster streams are active at this time.")
                     && full.contains("No stream is being forwarded"),
                 full.constData());
        const QByteArray streamsOpen = c.web.curl({c.web.url(QStringLiteral("VESK::STREAMS"))});
        QVERIFY2(streamsOpen.contains("SLOTONE") && !streamsOpen.contains("Slot Summary")
                     && !streamsOpen.contains("127.000.000.001"),
                 streamsOpen.constData());

        // The operator's STATUS names the agents seen; the public one does not.
        const QByteArray status = c.web.curl({QStringLiteral("-d"), QStringLiteral("tk=") + op,
                                              c.web.url(QStringLiteral("VESK::STATUS"))});
        QVERIFY2(status.contains("User Agents Seen</h2>") && status.contains("Former Data Streams</h2>"),
                 status.constData());
        const QByteArray open = c.web.curl({c.web.url(QStringLiteral("VESK::STATUS"))});
        QVERIFY2(open.contains("The following <b>1</b> <font color=blue><b>Single Baseline</b></font>")
                     && open.contains("SLOTONE") && open.contains("UpTime Details") && !open.contains("PLACEHOLDER")
                     && !open.contains("User Agents Seen") && !open.contains("Former Data Streams")
                     && !open.contains("127.000.000.001"),
                 open.constData());

        Reports &r = c.web.reports;
        // A push-out is listed by its own slot, with the remote caster and
        // the mount point it pushes to there (never its password).
        auto *out = new PushedOutBoundData(c.web.rig.server.data(), QStringLiteral("SLOTONE"), QStringLiteral("0"));
        out->setUpPushOut(&c.web.rig.console, false, c.web.rig.server.data(), 0, 9);
        out->setTarget(QStringLiteral("SLOTONE-COPY"), QStringLiteral("192.0.2.5"), 2101, QString(),
                       QStringLiteral("Their-Push-Pw"), false, false, false);
        QVERIFY(c.web.rig.server->slotKeeper().slotRegistry()->append(out));
        QString text;
        r.slotSummaryPage(0, &text, false, false);
        const QString forwarded = text.mid(text.indexOf(QStringLiteral("stream being forwarded")));
        QVERIFY2(forwarded.contains(QStringLiteral("<tr><td>#O000</td>"))
                     && forwarded.contains(QStringLiteral("<td>192.000.002.005:2101/SLOTONE-COPY</td>"))
                     && !forwarded.contains(QStringLiteral("#C0")) && !text.contains(QStringLiteral("Their-Push-Pw")),
                 qPrintable(forwarded));
        QVERIFY(c.web.rig.server->slotKeeper().slotRegistry()->remove(out));
        delete out;

        ProcessStream *ps = c.web.rig.server->findProcessStreamByName(QStringLiteral("SLOTONE"));
        ps->getMountPt()->setHidden(true);
        // A hidden stream: only the operator's summary lists it.
        QVERIFY(!r.streamsSummaryPage(0, false, QString(), QStringLiteral("127.0.0.9")).contains(QStringLiteral("SLOTONE")));
        QVERIFY(r.streamsSummaryPage(0, true, QString(), QStringLiteral("127.0.0.9")).contains(QStringLiteral("SLOTONE")));
        text.clear();
        r.slotSummaryPage(0, &text, true, false);
        QVERIFY2(text.contains(QStringLiteral("All these streams are hidden."))
                     && text.contains(QStringLiteral("There is at least <b>1</b> hidden stream not listed."))
                     && !text.contains(QStringLiteral("SLOTONE")),
                 qPrintable(text));
        ps->getMountPt()->setHidden(false);
        c.web.rig.server->settings().setUseHtmlTableReports(false);
        text.clear();
        r.slotSummaryPage(0, &text, false, false);
        QVERIFY2(text.contains(QStringLiteral("<br>&nbsp;&nbsp;  Slot #")) && !text.contains(QStringLiteral("<table")),
                 qPrintable(text));
        // Without an output text the summary goes to the console.
        r.slotSummaryPage(0, nullptr, false, false);
        QVERIFY(c.web.rig.transcript().contains(QStringLiteral("current mount points, listed by the connection type")));
    }

    // The user agents summary: every agent while fewer than 50 are known,
    // the counts and the shortened lists from 50 on; A-AGENT always lists
    // all.
    void userAgentsSummary()
    {
        ReportCaster c;
        const auto connectAgents = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                MountPt peer;
                peer.setIpAddress(QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1));
                peer.setPort(40000);
                peer.setName(QStringLiteral("MP1"));
                peer.setType(MountPtType::Client);
                c.ipList.addConnect(&peer, QStringLiteral("NTRIP agent/%1").arg(i), false, false);
            }
        };
        connectAgents(0, 49);
        QString text;
        c.web.reports.userAgentsPage(true, false, &text);
        const QString all = QStringLiteral("Here is a summary of all the Agents used");
        QVERIFY2(text.contains(all) && text.contains(QStringLiteral("agent/48")), qPrintable(text));
        connectAgents(49, 50);
        text.clear();
        c.web.reports.userAgentsPage(true, false, &text);
        QVERIFY2(text.contains(QStringLiteral("There have been <font color=green><b>50</b></font> different <b>User Agents</b>"))
                     && !text.contains(all),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("VESK::A-AGENT")));
        text.clear();
        c.web.reports.userAgentsPage(true, true, &text);
        QVERIFY(text.contains(all));
    }

    // The operator pages through the web: served to the operator's session,
    // refused to a customer's and to an anonymous caller; no page carries
    // a password.
    void operatorPages_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("mark");
        QTest::newRow("BANS") << "BANS" << "Banned IP Address Summary";
        QTest::newRow("A-AGENT") << "A-AGENT" << "Agents Used";
        QTest::newRow("N-AGENT") << "N-AGENT" << "Summary of <b><u>NTRIP</b></u> Agents Used";
        QTest::newRow("S-AGENT") << "S-AGENT" << "VESK NTRIP Agents";
        QTest::newRow("B-AGENT") << "B-AGENT" << "(Browsers)";
        QTest::newRow("IP_USE") << "IP_USE" << "<title> IP Usage Report </title>";
        QTest::newRow("IP_BANS") << "IP_BANS" << "<title> IPs Ban Report </title>";
        QTest::newRow("USERS_ALL") << "USERS_ALL" << "Active Connection Details, by MountPt";
        QTest::newRow("USERS_FFA") << "USERS_FFA" << "Sorted by NMEA Connection State";
    }
    void operatorPages()
    {
        QFETCH(QString, command);
        QFETCH(QString, mark);
        ReportCaster c;
        QVERIFY(c.web.rig.start());
        c.ipList.banIP(QStringLiteral("10.9.9.9"), QString(), QString(), QString(), QStringLiteral("<b>note</b>"), false,
                       false, true, false, true, 600);
        const QString op = WebRig::tokenOf(c.web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!op.isEmpty());
        const auto post = [&](const QString &token) {
            return c.web.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token,
                               c.web.url(QStringLiteral("VESK::") + command)});
        };
        const QByteArray served = post(op);
        QVERIFY2(served.startsWith("HTTP/1.1 200") && served.contains(mark.toUtf8()), served.constData());
        QVERIFY(!served.contains(kAdminRw.toUtf8()));
        QVERIFY(served.endsWith("</html>\r\n\r\n"));
        if (command == QLatin1String("BANS")) {
            QVERIFY(served.contains("010.009.009.009") || served.contains("10.9.9.9"));
            QVERIFY(!served.contains("<b>note</b>"));
            // One build per session every five seconds.
            QCOMPARE(post(op), served);
        }

        const QString customer = WebRig::tokenOf(c.web.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());
        if (command.startsWith(QLatin1String("USERS_"))) {
            // A customer with reports gets its own connections, without
            // the caster-wide account sections.
            const QByteArray own = post(customer);
            QVERIFY2(own.contains(mark.toUtf8()) && !own.contains("Registered Users"), own.constData());
            // The operator's NMEA page is the caster-wide summary by RTK
            // state; a customer's lists only its own accounts' lines.
            if (command == QLatin1String("USERS_FFA")) {
                QVERIFY2(served.contains("Connection Summary, Users with NMEA"), served.constData());
                QVERIFY(!own.contains("Connection Summary, Users with NMEA"));
            }
        }
        for (const QString &token : command.startsWith(QLatin1String("USERS_")) ? QStringList {QString()}
                                                                                 : QStringList {customer, QString()}) {
            const QByteArray refused = post(token);
            QVERIFY2(refused.contains("Ill--Formed") || refused.contains("Bad Web API Request"), refused.constData());
            QVERIFY(!refused.contains(mark.toUtf8()));
        }
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
