// The NEAR page, the five recent connection log pages and the e-mail log
// page: their files in the pages folder, their texts with and without
// streams, and the web NEAR command's public and operator forms.
#include "support/webrig.h"

#include "caster/sources/nearest.h"
#include "caster/slots/registrystatusslots.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "foundation/appsettings.h"
#include "foundation/connectionslist.h"
#include "mail/mailclient.h"
#include "model/mountpt.h"
#include "streams/processstream.h"

#include <QDir>
#include <QFile>

using namespace webtest;

namespace {

// A file that can't be opened gives a null string, so a page that was never written fails the
// caller's contains() checks instead of needing an error path of its own.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Qt Test runs the private slots as tests and pairs connectionLogPages with the rows of
// connectionLogPages_data. The two temporary folders belong to the test object, so they last
// through all its tests, while each test builds its own WebRig.
class TestReportKinds : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    // Qt Test calls this once before the first test, so the program folders and web settings are
    // in place before any WebRig is built.
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    // Each log page in its own file: the heading, the two "none" texts
    // while its kind has no slot, the refresh hint and the page end. A
    // pushed-in stream fills its kind's page with its log; the others stay
    // empty.
    void connectionLogPages_data()
    {
        // QFETCH looks these columns up by name and type, and each row must stream its values in
        // this same order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("none");
        // The file name is spelled out in each row because it can't be derived from the report
        // name: "Recent Push-In Connections" becomes Recent_PI_Connections.html. The space that
        // ends each "none" text is part of the match.
        QTest::newRow("relay") << "Recent RR Connections" << "Recent_RR_Connections.html"
                               << "Remote-Relay Connection Logs; Detailed Report"
                               << "There are no Remote-Relay caster connections active at this time. ";
        QTest::newRow("push-in") << "Recent Push-In Connections" << "Recent_PI_Connections.html"
                                 << "PUSH-In Connection Logs; Detailed Report"
                                 << "There are no PUSH-In connections active at this time. ";
        QTest::newRow("push-out") << "Recent Push-Out Connections" << "Recent_PO_Connections.html"
                                  << "PUSH-Out Connection Logs; Detailed Report"
                                  << "There are no PUSH-Out connections active at this time. ";
        QTest::newRow("serial") << "Recent Serial Connections" << "Recent_SER_Connections.html"
                                << "Serial Connection Logs; Detailed Report"
                                << "There are no Serial connections active at this time. ";
        QTest::newRow("raw") << "Recent RAW TCP/IP Connections" << "Recent_RAW_Connections.html"
                             << "RAW TCP/IP Connection Logs; Detailed Report"
                             << "There are no RAW TCP/IP connections active at this time. ";
    }
    void connectionLogPages()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, heading);
        QFETCH(QString, none);
        WebRig web;
        Reports &r = web.reports;
        // With true as its second argument buildReport writes the page and returns its path; with
        // false, as further down, it returns the page text itself. The caster has no stream yet,
        // so each row must show its "none" text here.
        const QString path = r.buildReport(name, true, QString(), false, QString());
        QCOMPARE(path, r.getPagesPath() + file);
        QString page = readText(path);
        QVERIFY2(page.contains(QStringLiteral("<title> %1 </title>").arg(name)) && page.contains("<h1>" + heading + "</h1>")
                     && page.contains(none) && page.contains(QStringLiteral("You can refresh this report"))
                     && page.contains(QStringLiteral("</body>")),
                 qPrintable(page));

        web.openReservations();
        // The password has to match the one in the SOURCE line below, or the push-in would not get
        // its ICY 200 OK.
        web.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
        QVERIFY(web.rig.start());
        QTcpSocket *s = web.rig.connect();
        QVERIFY(s);
        // 12 is the length of the expected reply, "ICY 200 OK" plus CR and LF.
        QCOMPARE(inbound::Rig::exchange(s, "SOURCE PW /LOGSTREAM\r\nSource-Agent: NTRIP s\r\n\r\n", 12),
                 QByteArray("ICY 200 OK\r\n"));
        // The stream may be registered a little after the reply arrives, so this polls while
        // events are processed. The macro keeps no result, hence the second look-up below.
        QTRY_VERIFY(web.rig.server->findProcessStreamByName(QStringLiteral("LOGSTREAM")));
        ProcessStream *ps = web.rig.server->findProcessStreamByName(QStringLiteral("LOGSTREAM"));
        QVERIFY(ps->getConnectionsList());
        // The record is put straight into the stream's list with markup in its comment, so the
        // last check can tell whether the page shows it unescaped.
        ps->getConnectionsList()->AddRecord(true, 0, QStringLiteral("<b>marked</b>"));
        page = r.buildReport(name, false, QString(), false, QString());
        // In the push-in row the log must appear and the "none" text must go; in the other four
        // rows it is the reverse, which shows that a push-in doesn't leak into another kind's
        // page.
        const bool pushIn = name == QLatin1String("Recent Push-In Connections");
        QCOMPARE(page.contains(QStringLiteral("log entries for mount pt: LOGSTREAM")), pushIn);
        QCOMPARE(page.contains(none), !pushIn);
        // Comments are the peer's text.
        QVERIFY(!page.contains(QStringLiteral("<b>marked</b>")));
    }

    // The NEAR page: the up-time line with the number of NEAR streams, the
    // start-up note only in the first three minutes, then the NEAR summary.
    // Over the web the operator gets every stream's users; anyone else the
    // listed streams without them.
    void nearPages()
    {
        WebRig web;
        Reports &r = web.reports;
        StreamSlotRegistry *registry = web.rig.server->slotKeeper().slotRegistry();
        // The server is given a pointer to this local object, which is why the test sets it back
        // to null at its end.
        RegistryStatusSlots statusSlots(registry);
        web.rig.server->setStatusSlots(&statusSlots);
        const QString note = QStringLiteral("The NEAR streams require 3 minutes before they can start.");
        QString page = r.buildReport(QStringLiteral("NEAR"), false, QString(), false, QString());
        QVERIFY2(page.contains(QStringLiteral("<title> NEARest Stream Summary and Connections Report </title>"))
                     && page.contains(QStringLiteral("There are <b>0</b> NEAR streams.")) && page.contains(note)
                     && page.contains(QStringLiteral("There are no NEARest mountPts at this time, hence no users.")),
                 qPrintable(page));
        QCOMPARE(r.buildReport(QStringLiteral("NEAR"), true, QString(), false, QString()),
                 r.getPagesPath() + QStringLiteral("NEAR.html"));

        // 181000 ms is one second past the three minutes (180000 ms) the note speaks of. Moving
        // the rig's clock avoids a real wait, and the next page must lack the note.
        web.rig.clock.advanceMs(181000);
        auto *near = new Nearest(web.rig.server.data());
        // The stream is set up and made active before it joins the registry; the page's count then
        // goes from 0 to 1.
        near->setUp(false, &web.rig.console, 0, 0, web.rig.server.data(), NearRtcm3, QStringLiteral("NEARONE"), 2000);
        near->setActive(true);
        registry->append(near);
        page = r.buildReport(QStringLiteral("NEAR"), false, QString(), false, QString());
        QVERIFY2(page.contains(QStringLiteral("There are <b>1</b> NEAR streams.")) && !page.contains(note)
                     && page.contains(QStringLiteral("The Connected Clients are:")),
                 qPrintable(page));

        // The pages so far came from direct calls to buildReport; from here they are fetched over
        // HTTP, so the rig must be started.
        web.rig.server->webSettings().setWebShowStats(true);
        QVERIFY(web.rig.start());
        const QString op = WebRig::tokenOf(web.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!op.isEmpty());
        // curl's -d sends the session token in a POST body, which makes this the operator's
        // request.
        const QByteArray full = web.curl({QStringLiteral("-d"), QStringLiteral("tk=") + op, web.url(QStringLiteral("VESK::NEAR"))});
        QVERIFY2(full.startsWith("HTTP/1.1 200") && full.contains("NEARONE") && full.contains("The Connected Clients are:"),
                 full.constData());
        // No token goes with this request, so it gets the public form, which must not contain a
        // token field either.
        const QByteArray open = web.curl({web.url(QStringLiteral("VESK::NEAR"))});
        QVERIFY2(open.startsWith("HTTP/1.1 200") && open.contains("<b>NEARONE</b> NEAR mountPt")
                     && !open.contains("Connected Clients") && !open.contains("tk="),
                 open.constData());
        // Hiding the mount point must take effect on the next public request, with the caster
        // still running.
        near->slotMountPt()->setHidden(true);
        QVERIFY(!web.curl({web.url(QStringLiteral("VESK::NEAR"))}).contains("NEARONE"));
        // Locals are destroyed in reverse order, so statusSlots goes before web; the server has to
        // drop the pointer first.
        web.rig.server->setStatusSlots(nullptr);
    }

    // The e-mail log page: the page head, then the mail log as it stands,
    // with no page end after it; written as eMailLogs.html.
    void mailLogPage()
    {
        WebRig web;
        AppSettings settings(m_data.filePath(QStringLiteral("mail.ini")), QString());
        MailClient client;
        client.setSettings(&settings);
        client.loadSettings();
        // No SMTP host has been set, so sending fails at once, and that failure writes the log
        // entry the rest of the test looks for.
        QVERIFY(!client.sendMail(QStringLiteral("a@example.org"), QString(), QStringLiteral("s"), QStringLiteral("b"), true,
                                 false));
        // The log is taken before the page is built, so endsWith(log) also requires that building
        // the page adds no entry. A closing body tag after the log would fail it too.
        const QString log = client.mailLogHtml();
        QVERIFY(log.contains(QStringLiteral("no SMTP host is set")));
        web.reports.setMailClient(&client);
        const QString page = web.reports.buildReport(QStringLiteral("eMail_Logs"), false, QString(), false, QString());
        QVERIFY2(page.contains(QStringLiteral("<title> VESK NTRIP eMail Logs </title>")) && page.endsWith(log),
                 qPrintable(page));
        const QString path = web.reports.buildReport(QStringLiteral("eMail_Logs"), true, QString(), false, QString());
        QCOMPARE(path, web.reports.getPagesPath() + QStringLiteral("eMailLogs.html"));
        QVERIFY(readText(path).contains(QStringLiteral("no SMTP host is set")));
        // The client is destroyed before web, so the reports must let go of it here.
        web.reports.setMailClient(nullptr);
    }
};

#include "common/testmain.h"
// The class is defined in a .cpp file, so its moc output is included after it; without that the
// Q_OBJECT functions would have no definitions at link time.
VESK_TEST_GUILESS_MAIN(TestReportKinds)
#include "tst_reportkinds.moc"
