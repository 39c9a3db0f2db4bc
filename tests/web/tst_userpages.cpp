// The pages about one connected rover (its user report and its NMEA export)
// and the PUSH-Out rows of the base station search, driven with curl against
// a running caster: a pushed-in stream, a rover of the operator's account
// that reports a position, and sessions of the operator and of a customer
// that owns no account.
#include "support/webrig.h"

#include "accounts/customerstore.h"
#include "caster/sources/pushedoutbounddata.h"
#include "caster/server/serverstores.h"
#include "caster/slots/slotkeeper.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/slots/storedstreamslot.h"
#include "web/mapsettings.h"

using namespace webtest;

class TestUserPages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

    // A caster with BASE1 pushed in and the rover "user" on it.
    struct Caster
    {
        WebRig w;
        QTcpSocket *source = nullptr;
        QTcpSocket *rover = nullptr;
        aClient *roverClient = nullptr;
        bool started = false;

        Caster()
        {
            w.openReservations();
            w.openStationReports();
            w.rig.server->setAccountStore(w.rig.store.data());
            w.rig.server->stores().openCustomers();
            // A customer with its reports switch on, owning no account.
            Customer acme;
            acme.nickname = QStringLiteral("Acme");
            acme.contacts.insert(QStringLiteral("Primary eMail:"), kCustomerEmail);
            acme.readWriteApiEnabled = true;
            acme.readWritePassword = kCustomerRw;
            acme.generalCmdsApiEnabled = true;
            w.rig.server->stores().customers()->acceptEdit(acme, true);
            w.rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
            if (!w.rig.start() || !(source = w.rig.connect()))
                return;
            if (inbound::Rig::exchange(source, "SOURCE PW /BASE1\r\nSource-Agent: NTRIP s\r\n\r\n", 12) != "ICY 200 OK\r\n")
                return;
            if (!(rover = w.rig.connect()))
                return;
            roverClient = w.rig.lastClient();
            if (inbound::Rig::exchange(rover, "GET /BASE1 HTTP/1.0\r\nUser-Agent: NTRIP r\r\nAuthorization: Basic "
                                                  + inbound::Rig::basic(QStringLiteral("user"), QStringLiteral("pw")) + "\r\n\r\n", 12)
                != "ICY 200 OK\r\n")
                return;
            started = roverClient != nullptr;
        }
        QByteArray post(const QString &command, const QString &form)
        {
            return w.curl({QStringLiteral("-d"), form, w.url(QStringLiteral("VESK::") + command)});
        }
        QString roverPort() const { return QString::number(rover->localPort()); }
    };

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void userReportAndNmeaExport()
    {
        Caster c;
        QVERIFY(c.started);
        const QString op = WebRig::tokenOf(c.w.login(kAdminEmail, kAdminRo, QString()));
        const QString customer = WebRig::tokenOf(c.w.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!op.isEmpty() && !customer.isEmpty());
        const QString who = QStringLiteral("userName=user&ip=127.0.0.1&baseName=BASE1&port=") + c.roverPort();

        // Before any position: the report says so, the export has nothing.
        QByteArray page = c.post(QStringLiteral("USERREPORT"), who + QStringLiteral("&tk=") + op);
        QVERIFY2(page.startsWith("HTTP/1.1 200") && page.contains("Connected User Report: <font color=blue>user</font>"),
                 page.constData());
        QVERIFY(page.contains("<td>No Lat-Long has been reported by this user.</td>"));
        QVERIFY(page.contains("<h3>The 0 Prior NMEA $GGA sentences</h3>"));
        QVERIFY2(page.contains("<td>Password:</td><td>****</td>") && !page.contains(">pw<"), page.constData());
        page = c.post(QStringLiteral("USERPASTNMEA"), who + QStringLiteral("&tk=") + op);
        QVERIFY2(page.contains("Has sent <b>0</b> NMEA GGA sentences") && page.contains("No NMEA is present"), page.constData());

        const QByteArray sentence = gga("GPGGA,120000.00,4807.038,N,01131.000,E,4,10,0.9,545.4,M,46.9,M,1.0,0000");
        c.rover->write(sentence);
        QVERIFY(QTest::qWaitFor([&]() { return c.roverClient->nmeaCount() > 0; }, 5000));

        page = c.post(QStringLiteral("USERREPORT"), who + QStringLiteral("&tk=") + op);
        QVERIFY2(page.contains("Has sent <b>1</b> NMEA $GGA sentences.") && page.contains(sentence.trimmed().left(40)),
                 page.constData());
        QVERIFY(page.contains("Variance from EGM96 (a 1x1 deg grid) model"));
        // No map key to draw pictures with: the search link.
        QVERIFY(page.contains("Show Current Location</a>") && page.contains("query=48.117300000,11.516666667"));
        QVERIFY(!page.contains("staticmap?"));
        {
            // With the map settings' key: a picture of the selected view (4M:
            // street, the standard zoom), with buttons for the other views.
            MapSettings maps;
            c.w.rig.server->setMapSetupDialog(&maps);
            const QByteArray pictured = c.post(QStringLiteral("USERREPORT"), who + QStringLiteral("&tk=") + op);
            c.w.rig.server->setMapSetupDialog(nullptr);
            QVERIFY2(pictured.contains("staticmap?zoom=21&amp;size=400x400&amp;markers=color:blue%7Clabel:U%7C48.11730000,"
                                       "11.51666667&amp;key=")
                         && pictured.contains("<b>Satellite</b> Views:") && !pictured.contains("Show Current Location</a>"),
                     pictured.constData());
            QVERIFY(pictured.contains("Show Last Point On Google</a>"));
        }
        // The buttons of the rover's other pages carry the session, and the
        // in-line plot is framed.
        QVERIFY(page.contains("/VESK::USERPASTNMEA\"") && page.contains("<form method=post action=\"/VESK::USERMAP\""));
        // The frame's map is posted into it: no token in any address.
        QVERIFY(page.contains("<iframe name=userPathFrame") && page.contains("target=\"userPathFrame\" id=\"userPathForm\"")
                && page.contains("<input type=hidden name=\"justMap\" value=\"Yes\"><input type=hidden name=\"tk\" value=\""
                                 + op.toLatin1() + "\">"));
        QVERIFY(!page.contains("tk=" + op.toLatin1()));
        QVERIFY(page.contains("<h3>The 1 Prior NMEA $GGA sentences</h3>"));

        page = c.post(QStringLiteral("USERPASTNMEA"), who + QStringLiteral("&tk=") + op);
        QVERIFY2(page.contains("User <b>user</b>, connected to the the Base <b>BASE1</b> from <b>127.0.0.1:" + c.roverPort().toLatin1())
                     && page.contains(sentence.trimmed().left(40)),
                 page.constData());

        // Who and what: a table of the refusals and the rovers not found.
        const struct
        {
            const char *name;
            QString command, form;
            QByteArray expected;
        } cases[] = {
            {"another port", QStringLiteral("USERREPORT"), QStringLiteral("userName=user&ip=127.0.0.1&baseName=BASE1&port=1&tk=") + op,
             "It may be that the prior connection from <b>127.0.0.1:1</b> was recently dropped."},
            {"not the customer's rover", QStringLiteral("USERREPORT"), who + QStringLiteral("&tk=") + customer,
             "The User [<b>user</b>] was not found to be connected to <b>BASE1</b>"},
            {"no port", QStringLiteral("USERREPORT"), QStringLiteral("userName=user&ip=127.0.0.1&tk=") + op,
             "This is an Ill-formed request"},
            {"anonymous", QStringLiteral("USERREPORT"), who, "Bad request or expired session"},
            {"export, not the customer's", QStringLiteral("USERPASTNMEA"), who + QStringLiteral("&tk=") + customer,
             "Minor error; Unable to find this NTRIP Client"},
            {"export, gone", QStringLiteral("USERPASTNMEA"), QStringLiteral("userName=user&ip=127.0.0.1&port=2&tk=") + op,
             "Prior use details:<br>"},
        };
        for (const auto &k : cases) {
            page = c.post(k.command, k.form);
            QVERIFY2(page.contains(k.expected), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(k.name), QString::fromUtf8(page))));
            QVERIFY2(!page.contains(sentence.trimmed().left(40)), k.name);
        }
    }

    // PUSH-Out streams have a section of their own, named by the mount
    // point they send to; one that is not sending is listed whatever the
    // search, and only to the sessions that may see it.
    void pushOutRows()
    {
        Caster c;
        QVERIFY(c.started);
        PushedOutBoundData sending(nullptr, QStringLiteral("BASE1"), QString());
        sending.setUpPushOut(&c.w.rig.console, false, c.w.rig.server.data(), 0, 0);
        sending.setTarget(QStringLiteral("REMOTE"), QStringLiteral("127.0.0.1"), 2101, QStringLiteral("u"), QStringLiteral("p"),
                          false, false, false);
        StoredStreamSlot idle(MountPtType::PushOut, {});
        idle.slotMountPt()->setName(QStringLiteral("OUTIDLE"));
        idle.slotMountPt()->setAccountName(QStringLiteral("CA000099"));
        StreamSlotRegistry *registry = c.w.rig.server->slotKeeper().slotRegistry();
        QVERIFY(registry->append(&sending) && registry->append(&idle));

        const QString op = WebRig::tokenOf(c.w.login(kAdminEmail, kAdminRw, QString()));
        QByteArray page = c.post(QStringLiteral("BASESELECT"), QStringLiteral("doPOut=Yes&baseName=NOMATCH&tk=") + op);
        QVERIFY2(page.contains("<hr><h2>The following PUSH_Out Streams exist</h2><br><table id=btbl><tr><th style=width:120px>"
                               "&nbsp;MountPt&nbsp;</th>"),
                 page.constData());
        QVERIFY(page.contains("<tr><td>OUTIDLE</td><td><font color=red>No Connection</font></td><td>&nbsp;&nbsp;</td></tr>"));
        QVERIFY2(!page.contains("REMOTE"), "a sending stream is listed only when its target's name matches");
        page = c.post(QStringLiteral("BASESELECT"), QStringLiteral("doPOut=Yes&baseName=REMOTE&tk=") + op);
        QVERIFY2(page.contains("/VESK::MOUNTPT\"") && page.contains("name=baseName value=\"REMOTE\"")
                     && page.contains("<td>&nbsp;127.0.0.1:2101&nbsp;</td></tr>"),
                 page.constData());
        // Push-out targets are not base stations of this caster.
        QVERIFY(page.contains("There were <font color=red><b>no matching entries</b></font>"));
        // A PUSH-In stream shows its own state and clients; one that has sent
        // nothing yet has no map button.
        page = c.post(QStringLiteral("BASESELECT"), QStringLiteral("doPIn=Yes&baseName=BASE1&tk=") + op);
        QVERIFY2(page.contains("</form></td><td>No&nbsp;Data</td><td>Current:&nbsp;<b>0&nbsp;/&nbsp;0&nbsp;[U]</b>&nbsp;</td><td></td></tr>"),
                 page.constData());
        // Without the switch there is no section; a customer sees none of them.
        QVERIFY(!c.post(QStringLiteral("BASESELECT"), QStringLiteral("baseName=REMOTE&tk=") + op).contains("PUSH_Out"));
        const QString customer = WebRig::tokenOf(c.w.login(kCustomerEmail, kCustomerRw, QString()));
        page = c.post(QStringLiteral("BASESELECT"), QStringLiteral("doPOut=Yes&tk=") + customer);
        QVERIFY2(!page.contains("PUSH_Out") && !page.contains("OUTIDLE"), page.constData());
        registry->remove(&sending);
        registry->remove(&idle);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUserPages)
#include "tst_userpages.moc"
