// The texts and counts of the operator's pages with a pushed-in base and two
// rovers that report RTK fixes, driven with curl: every page shows the
// caster's own entities once (no "&amp;nbsp;" shown as text), counts name
// the NTRIP clients only (not the base that pushes, not the page's own
// request), tables have a heading per column, refusals say why, and the
// end date of a time-limited account is checked when the limit is on.
#include "support/webrig.h"

#include "caster/server/serversettings.h"
#include "caster/server/serverstores.h"
#include "web/mapsettings.h"

#include <QRegularExpression>

using namespace webtest;

namespace {

// The cells of a table's heading row and of its first data row.
QPair<int, int> columnCounts(const QByteArray &page, const QByteArray &heading)
{
    const int at = page.indexOf(heading);
    if (at < 0)
        return {-1, -1};
    const int headEnd = page.indexOf("</tr>", at);
    const int rowEnd = page.indexOf("</tr>", headEnd + 5);
    const QByteArray head = page.mid(at, headEnd - at);
    const QByteArray row = page.mid(headEnd + 5, rowEnd - headEnd - 5);
    // Only the row's own cells: forms inside a cell hold no <td>.
    return {int(head.count("<th")), int(row.count("<td"))};
}

} // namespace

class TestPageTexts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

private slots:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
    }

    void pagesTextsAndCounts()
    {
        WebRig w;
        w.openReservations();
        w.openStationReports();
        w.rig.server->setAccountStore(w.rig.store.data());
        QVERIFY(w.rig.start());
        QTcpSocket *source = w.pushIn("BASE1");
        QVERIFY(source);
        source->write(QByteArray(200, 'x'));
        QList<aClient *> rovers;
        QList<QTcpSocket *> roverSockets;
        for (int i = 0; i < 2; ++i) {
            QTcpSocket *rover = w.rig.connect();
            QVERIFY(rover);
            rovers << w.rig.lastClient();
            roverSockets << rover;
            QCOMPARE(inbound::Rig::exchange(rover, "GET /BASE1 HTTP/1.0\r\nUser-Agent: NTRIP r\r\nAuthorization: Basic "
                                                       + inbound::Rig::basic(QStringLiteral("user"), QStringLiteral("pw"))
                                                       + "\r\n\r\n",
                                            12),
                     QByteArray("ICY 200 OK\r\n"));
            rover->write(gga("GPGGA,120000.00,4807.038,N,01131.000,E,4,10,0.9,545.4,M,46.9,M,1.0,0000"));
        }
        QVERIFY(QTest::qWaitFor([&]() { return rovers.at(0)->nmeaCount() > 0 && rovers.at(1)->nmeaCount() > 0; }, 5000));
        // A map key: the user report draws its views with buttons.
        MapSettings maps;
        w.rig.server->setMapSetupDialog(&maps);

        const QString tk = WebRig::tokenOf(w.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!tk.isEmpty());
        const QString rover = QStringLiteral("userName=user&ip=127.0.0.1&baseName=BASE1&port=%1")
                                  .arg(roverSockets.at(0)->localPort());
        const struct
        {
            const char *command;
            QString form;
            QList<QByteArray> expected;
        } pages[] = {
            {"STATUS", QString(), {"<b>2</b> NTRIP client connections"}},
            {"USERS_ALL", QString(), {"<b>2</b> NTRIP client connections"}},
            // The two rovers and the pushing base; the request itself is none.
            {"UPTIME", QString(), {"Current&nbsp;User&nbsp;Connections:&nbsp;<b>3</b>"}},
            {"USERSELECT", QStringLiteral("userName=&loose=Yes"),
             {"Of the <b>2</b> current connected users, the <b>2</b> entries below matched"}},
            {"MOUNTPT", QStringLiteral("baseName=BASE1"), {"(4)&nbsp;RTK&nbsp;Fixed", "value=\" Map\xC2\xA0Path \""}},
            {"USERREPORT", rover, {"<b>(4)&nbsp;RTK&nbsp;Fixed</b>", "value=\"Zoom\xC2\xA0Way\xC2\xA0Out\""}},
        };
        for (const auto &p : pages) {
            const QString form = (p.form.isEmpty() ? QString() : p.form + QLatin1Char('&')) + QStringLiteral("tk=") + tk;
            const QByteArray page = w.postForm(QLatin1String(p.command), form);
            QVERIFY2(page.startsWith("HTTP/1.1 200"), p.command);
            for (const QByteArray &e : p.expected)
                QVERIFY2(page.contains(e), qPrintable(QStringLiteral("%1 lacks %2:\n%3")
                                                          .arg(QLatin1String(p.command), QString::fromUtf8(e), QString::fromUtf8(page))));
            // An entity escaped a second time shows as text.
            const QRegularExpressionMatch twice =
                QRegularExpression(QStringLiteral("&amp;(nbsp|#8209|gt|lt|amp);?")).match(QString::fromUtf8(page));
            QVERIFY2(!twice.hasMatch(), qPrintable(QStringLiteral("%1 shows %2").arg(QLatin1String(p.command),
                                                                                   QString::fromUtf8(page).mid(twice.capturedStart() - 120, 200))));
        }

        // The search's tables have a heading for each column.
        const QByteArray search = w.postForm(QStringLiteral("USERSELECT"), QStringLiteral("userName=&loose=Yes&tk=") + tk);
        const QPair<int, int> connected = columnCounts(search, "<table id=btbl><tr><th style=width:120px>&nbsp;User&nbsp;Name");
        QVERIFY2(connected.first == connected.second && connected.first == 4, search.constData());

        // The table switch: MOUNTPT follows it like the other reports.
        w.rig.server->settings().setUseHtmlTableReports(false);
        const QByteArray lines = w.postForm(QStringLiteral("MOUNTPT"), QStringLiteral("baseName=BASE1&tk=") + tk);
        w.rig.server->settings().setUseHtmlTableReports(true);
        QVERIFY2(lines.contains("BASE1") && !lines.contains("<table id=btbl>"), lines.constData());

        // The welcome page (a new session: the last request here): its labels
        // and the rovers' fix state show their spaces, never an entity as
        // text; "existing" accounts.
        const QByteArray welcome = w.login(kAdminEmail, kAdminRw, QString());
        for (const QByteArray &e : {QByteArray("value=\"Search\xC2\xA0Users\""), QByteArray("value=\"Search\xC2\xA0" "Bases\""),
                                    QByteArray("<td>(4)&nbsp;RTK&nbsp;Fixed</td>"),
                                    QByteArray("Search in existing User Accounts")})
            QVERIFY2(welcome.contains(e), qPrintable(QString::fromUtf8(e)));
        QVERIFY2(!welcome.contains("&amp;nbsp"), welcome.constData());

        w.rig.server->setMapSetupDialog(nullptr);
    }

    void refusalsSayWhyAndStoreNothing()
    {
        WebRig w;
        w.rig.server->setAccountStore(w.rig.store.data());
        QVERIFY(w.rig.start());
        const QString tk = WebRig::tokenOf(w.login(kAdminEmail, kAdminRw, QString()));
        QVERIFY(!tk.isEmpty());
        UserAccountStore &store = *w.rig.store;
        const int index = store.findUserIndex(QStringLiteral("user"));
        QVERIFY(index >= 0);

        // A deletion with the wrong password: a page that says why.
        QByteArray page = w.postForm(QStringLiteral("REMOVE_USERACCOUNT2"), QStringLiteral("userName=user&pw=wrong&tk=") + tk);
        QVERIFY2(page.contains("Delete Rejected") && page.contains("The password does not match"), page.constData());
        QVERIFY(store.findUserIndex(QStringLiteral("user")) >= 0);

        // A time limit without its end date is refused by the input check.
        page = w.postForm(QStringLiteral("UPDATE_USERACCOUNT"),
                          QStringLiteral("userName=user&pw=&maxConnect=3&timeLimit=Yes&tk=") + tk);
        QVERIFY2(page.contains("Invalid last date, is ill-formed."), page.constData());
        QCOMPARE(store.getUserAt(store.findUserIndex(QStringLiteral("user")))->byTime.mode, 0);
    }

    // The session table marks the connection with what it found for a
    // token; a marked connection is web traffic, never an NTRIP client.
    void tokensMarkTheConnection()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        const QString tk = WebRig::tokenOf(w.login(kAdminEmail, kAdminRo, QString()));
        QVERIFY(!tk.isEmpty());
        const struct
        {
            const char *what;
            QString address, token;
            bool presented, session, bad;
        } cases[] = {
            {"no token", QStringLiteral("127.0.0.1"), QString(), false, false, false},
            {"the session's", QStringLiteral("127.0.0.1"), tk, true, true, false},
            {"from another address", QStringLiteral("127.0.0.2"), tk, true, false, true},
            {"not well formed", QStringLiteral("127.0.0.1"), QStringLiteral("short"), true, false, true},
        };
        for (const auto &c : cases) {
            QScopedPointer<aClient> peer(w.peer(c.address));
            QCOMPARE(w.sessions().refresh(peer.data(), c.token), c.session);
            QVERIFY2(peer->presentedToken() == c.presented && peer->hasWebSession() == c.session
                         && peer->presentedBadToken() == c.bad && peer->isUserConnection() == !c.presented,
                     c.what);
        }
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestPageTexts)
#include "tst_pagetexts.moc"
