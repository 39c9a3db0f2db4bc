// The MOUNTPT page of a pushed-in stream as the web serves it: everyone gets
// the station's section, only the administrator's session from its own
// address gets its source; an anonymous request leaves no session behind,
// and requests for two names at the same instant get two pages. The recent
// up-time figures follow the stream's switches and age, and its rovers link
// to their reports for the operator.
#include "support/webrig.h"

#include "caster/pushin/pushedinreservations.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "streams/processstream.h"

#include <QLocale>

using namespace webtest;

class TestMountPtPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void viewsFollowTheSession()
    {
        WebRig w;
        w.openReservations();
        QVERIFY(w.rig.start());
        QTcpSocket *source = w.pushIn("BASE1");
        QVERIFY(source);

        const QByteArray anonymous = w.curl({w.url(QStringLiteral("VESK::MOUNTPT?baseName=BASE1"))});
        QVERIFY2(anonymous.contains("Base Station Mount Point Details: <big><b>BASE1</b></big>"), anonymous.constData());
        QVERIFY(anonymous.contains("Current Caster Table Entry"));
        QVERIFY(!anonymous.contains("Coming from IP Source"));
        QVERIFY(!anonymous.contains("tk="));
        QCOMPARE(w.sessions().count(), 0);

        // Another name at the same instant gets its own page.
        const QByteArray other = w.curl({w.url(QStringLiteral("VESK::MOUNTPT?baseName=NOPE"))});
        QVERIFY(other.contains("No such Mount Point ever present or revealed. It may be off-line."));
        QVERIFY(!other.contains("BASE1"));

        const QString token = WebRig::tokenOf(w.login(kAdminEmail, kAdminRo, QString()));
        QVERIFY(!token.isEmpty());
        const QStringList post {QStringLiteral("-d"), QStringLiteral("baseName=BASE1&tk=") + token,
                                w.url(QStringLiteral("VESK::MOUNTPT"))};
        const QByteArray admin = w.curl(post);
        // The source address links to its IP report: a form posting the
        // session to this listener, never a token in an address.
        QVERIFY2(admin.contains("Coming from IP Source: <b><form method=post action=\"/VESK::IPREPORT\"")
                     && admin.contains("<input type=hidden name=\"IP\" value=\"127.0.0.1\">")
                     && admin.contains("<input type=hidden name=\"tk\" value=\"" + token.toLatin1() + "\">")
                     && admin.contains(">127.0.0.1</button></form></b>") && !admin.contains("tk=" + token.toLatin1()),
                 admin.constData());

        // The same token from another address is not the administrator.
        const QByteArray away = w.curl(post, QStringLiteral("127.0.0.2"));
        QVERIFY(!away.contains("Coming from IP Source"));

        // A customer's session is not the stream's owner.
        const QString customer = WebRig::tokenOf(w.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());
        const QByteArray foreign = w.curl({QStringLiteral("-d"), QStringLiteral("baseName=BASE1&tk=") + customer,
                                           w.url(QStringLiteral("VESK::MOUNTPT"))});
        QVERIFY(foreign.contains("Base Station Mount Point Details"));
        QVERIFY(!foreign.contains("Coming from IP Source"));
    }

    // The up-time figures follow the stream's state, and the station
    // report's user list links each rover to its report for the operator's
    // session only.
    // The interface keeps the server's trace switch as it was when it was
    // made: the detail section is traced only then, also for the operator's
    // own reports.
    void traceFollowsTheServerSwitchAtStart()
    {
        for (const bool verbose : {false, true}) {
            inbound::Rig rig;
            rig.server->setVerbose(verbose);
            Reports reports(rig.server.data());
            rig.server->setVerbose(!verbose);
            reports.buildReport(QStringLiteral("base_entry"), false, QString(), false, QString());
            QCOMPARE(rig.transcript().count(QStringLiteral("In aClient::mountPtReply()")), verbose ? 1 : 0);
        }
    }

    void figuresAndUserLinks()
    {
        WebRig w;
        w.openReservations();
        w.openStationReports();
        QVERIFY(w.rig.start());
        QTcpSocket *source = w.pushIn("BASE1");
        QVERIFY(source);
        source->write(QByteArray(200, 'x'));
        ProcessStream *ps = nullptr;
        QVERIFY(QTest::qWaitFor([&]() {
            MountPt *mp = w.rig.server->casterTable()->findMountPt(QStringLiteral("BASE1"), false);
            ps = mp ? dynamic_cast<ProcessStream *>(w.rig.server->slotKeeper().slotRegistry()->findProcessStream(mp)) : nullptr;
            return ps && ps->isAnalysisStarted();
        }, 5000));
        QTcpSocket *rover = w.rig.connect();
        QVERIFY(rover);
        QCOMPARE(inbound::Rig::exchange(rover, "GET /BASE1 HTTP/1.0\r\nUser-Agent: NTRIP r\r\nAuthorization: Basic "
                                                   + inbound::Rig::basic(QStringLiteral("user"), QStringLiteral("pw")) + "\r\n\r\n", 12),
                 QByteArray("ICY 200 OK\r\n"));

        const QString token = WebRig::tokenOf(w.login(kAdminEmail, kAdminRo, QString()));
        QVERIFY(!token.isEmpty());
        auto page = [&](const QString &tk) {
            return w.curl({QStringLiteral("-d"), QStringLiteral("baseName=BASE1&tk=") + tk, w.url(QStringLiteral("VESK::MOUNTPT"))});
        };

        QByteArray admin = page(token);
        QVERIFY2(admin.contains("<tr><td>ZIDE&nbsp;time&nbsp;</td><td>0.0 mSec (30 sec ave.) </td></tr>"), admin.constData());
        QVERIFY(!admin.contains("RUNNING:") && !admin.contains("Data&nbsp;Logged"));
        const QString firstSeen = QLocale::c().toString(ps->firstSeen(), QStringLiteral("ddd MMMM dd yyyy hh:mm:ss (t)"));
        QVERIFY(admin.contains("<tr><td>First&nbsp;Seen&nbsp;</td><td>" + firstSeen.toLatin1() + "</td></tr>"));
        QVERIFY(admin.contains("Still in startup phase"));
        // The rover is listed with a link to its report, carrying the session.
        QVERIFY2(admin.contains("<form method=post action=\"/VESK::USERREPORT\"")
                     && admin.contains("<input type=hidden name=\"userName\" value=\"user\"><input type=hidden name=\"ip\" "
                                       "value=\"127.0.0.1\">")
                     && admin.contains("<input type=hidden name=\"tk\" value=\"" + token.toLatin1() + "\">"),
                 admin.constData());

        ps->dataLog().setShowInRtcmViewer(true);
        ps->dataLog().setShowHex(true);
        ps->dataLog().setLogging(true);
        w.rig.clock.advanceMs(200000);
        admin = page(token);
        QVERIFY2(admin.contains("mSec (30 sec ave.)  &nbsp;&nbsp;&nbsp;<font color=green><b>RUNNING:</b></font> -RTCM Viewer  -Hex Viewer </td>"),
                 admin.constData());
        QVERIFY(admin.contains("&nbsp;(new&nbsp;file&nbsp;every " + ps->logPeriodText().toLatin1() + ")</td></tr>"));
        QVERIFY(!admin.contains("Still in startup phase"));
        // A fast stream has no console note to save time on.
        QVERIFY(!admin.contains("Turning off the above console display items"));

        const QByteArray anonymous = w.curl({w.url(QStringLiteral("VESK::MOUNTPT?baseName=BASE1"))});
        QVERIFY(anonymous.contains("Recent Uptime Stats"));
        QVERIFY2(!anonymous.contains("USERREPORT") && !anonymous.contains("tk="), anonymous.constData());
        ps->dataLog().setShowHex(false);
        ps->dataLog().setLogging(false);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMountPtPage)
#include "tst_mountptpage.moc"
