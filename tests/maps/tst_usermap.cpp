// The user path map (USERMAP) as the caster serves it, fetched with curl:
// a rover that sends $GPGGA sentences over its socket, plotted plain and by
// colour themes, its copy in "mapFrag.html"; a customer's session that sees
// only its own accounts' rovers; a rover without any position; crawlers and
// malformed requests.
#include "support/maprig.h"
#include "support/pagescripts.h"

#include "caster/connection/aclient.h"
#include "foundation/datafolder.h"
#include "web/maptemplates.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QRegularExpression>
#include <QtTest>

using namespace webtest;
using namespace maprig;

namespace {

QByteArray gga(int step, int quality)
{
    const QByteArray body = QStringLiteral("GPGGA,1200%1.00,4807.%2,N,01131.000,E,%3,10,0.9,%4,M,46.9,M,1.0,0000")
                                .arg(step, 2, 10, QLatin1Char('0'))
                                .arg(100 + step * 7)
                                .arg(quality)
                                .arg(540 + step)
                                .toLatin1();
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

struct Rover
{
    QTcpSocket *socket = nullptr;
    aClient *client = nullptr;
    QString port() const { return QString::number(socket->localPort()); }
};

// A rover of the account on MNT that sends `sentences` $GPGGA sentences
// (fix states 4 and 5 in turn) once connected.
Rover connectRover(MapRig &m, const QString &user, const QString &pw, int sentences)
{
    Rover r;
    r.socket = m.web.rig.connect();
    if (!r.socket)
        return r;
    aClient *client = m.web.rig.lastClient();
    const QByteArray request = "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + inbound::Rig::basic(user, pw) + "\r\n\r\n";
    if (inbound::Rig::exchange(r.socket, request, 12) != "ICY 200 OK\r\n")
        return r;
    // One sentence a read, as a receiver sends them.
    for (int i = 0; i < sentences; ++i) {
        r.socket->write(gga(i, i % 2 ? 5 : 4));
        if (!QTest::qWaitFor([&] { return client->nmeaCount() > i; }, 5000))
            return r;
    }
    r.client = client;
    return r;
}

} // namespace

class TestUserMap : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data;

    QString userMap(MapRig &m, const QString &query, const QStringList &extra = {})
    {
        return QString::fromUtf8(m.web.postForm(QStringLiteral("USERMAP"), query, extra));
    }

private Q_SLOTS:
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        writeWebSettings(false);
        QVERIFY(installMapTemplates());
    }

    void pathByThemes()
    {
        MapRig m;
        m.useGoogle(true);
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        const Rover r = connectRover(m, QStringLiteral("user"), QStringLiteral("pw"), 6);
        QVERIFY(r.client);
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));
        const QString who = QStringLiteral("userName=user&ip=127.0.0.1&port=%1&tk=%2").arg(r.port(), admin);
        const QString mapFrag = DataFolder::filePath(QStringLiteral("mapFrag.html"));
        QFile::remove(mapFrag);

        QString page = userMap(m, who);
        QVERIFY2(page.startsWith(QLatin1String("HTTP/1.1 200 Ok\r\n")), qPrintable(page.left(600)));
        QCOMPARE(page.count(QLatin1String("HTTP/1.1 ")), 1);
        QVERIFY(page.contains(QLatin1String("<title>user</title>")));
        QVERIFY(page.contains(QLatin1String("<font color=blue>user</font> [")));
        QVERIFY(page.contains(QLatin1String("6 positions")));
        QVERIFY(page.contains(QLatin1String("strokeColor: \"#FF0000\"")));
        QCOMPARE(page.count(QLatin1String("{ lat: ")), 6 + 2); // the path, the centre and the last point
        QVERIFY(!page.contains(QLatin1String("pathCoordinates1")));
        QVERIFY(page.contains(QStringLiteral("src=\"http://127.0.0.1:%1/maps/gmapshim.js\"").arg(m.web.rig.port())));
        QVERIFY(!page.contains(QLatin1String("$$")));
        verifyScripts(page);
        // The copy is the page without its HTTP head, for the owner alone.
        QFile copy(mapFrag);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QString served = page.mid(page.indexOf(QLatin1String("\r\n\r\n")) + 4);
        QCOMPARE(QString::fromUtf8(copy.readAll()).trimmed(), served.trimmed());
        QCOMPARE(QFileInfo(mapFrag).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());

        // Fix states: six points in turn, the legend of icons from the caster.
        page = userMap(m, who + QStringLiteral("&theme=2"));
        QVERIFY(page.contains(QLatin1String("<div id='legend'><h4>GNSS Fix State</h4></div>")));
        QVERIFY(page.contains(QStringLiteral("http://127.0.0.1:%1/maps/legend/").arg(m.web.rig.port())));
        QCOMPARE(page.count(QLatin1String("new google.maps.Polyline(")), 1 + 2);
        verifyScripts(page);
        // The theme buttons post their form to the same command.
        page = QString::fromUtf8(m.web.curl({QStringLiteral("-d"), who + QStringLiteral("&theme=2"),
                                             m.web.url(QStringLiteral("VESK::USERMAP"))}));
        QVERIFY2(page.contains(QLatin1String("<div id='legend'><h4>GNSS Fix State</h4></div>")), qPrintable(page.left(800)));
        // Height: the meter image and its rows; the theme buttons re-post the
        // request without its theme.
        page = userMap(m, who + QStringLiteral("&theme=1"));
        QVERIFY(page.contains(QLatin1String("src=data:image/png;base64,")));
        QVERIFY(page.contains(QLatin1String("Max Ht: <b>545.00</b> m")));
        QCOMPARE(page.count(QLatin1String("name=theme value=")), 7);
        QCOMPARE(page.count(QStringLiteral("name=\"tk\" value=\"%1\"").arg(admin)), 7 + 1); // buttons and refresh
        verifyScripts(page);
        // Just the map: no title, no text under it.
        page = userMap(m, who + QStringLiteral("&justMap=yes&theme=1"));
        QVERIFY(page.contains(QLatin1String("<title></title>")));
        QVERIFY(!page.contains(QLatin1String("name=theme value=")));
        verifyScripts(page);

        // Refusals: a crawler, a malformed request, another port.
        page = userMap(m, who, {QStringLiteral("-A"), QStringLiteral("Mozilla/5.0 (compatible; bingbot/2.0)")});
        QVERIFY2(page.contains(QLatin1String("Map API calls are not supported for Bots")), qPrintable(page));
        // Every map page turns a crawler away, not the user map alone.
        for (const auto &other : {qMakePair(QStringLiteral("BASEandUSERMAP"), QStringLiteral("baseName=MNT&showUsers=Y")),
                                  qMakePair(QStringLiteral("NAVSOLUTION"), QStringLiteral("baseName=MNT")),
                                  qMakePair(QStringLiteral("PLOTPNT"), QStringLiteral("baseName=MNT&lat=48.1&lon=11.5"))}) {
            const QString bot = QString::fromUtf8(m.web.postForm(other.first, other.second + QStringLiteral("&tk=") + admin,
                                                                 {QStringLiteral("-A"), QStringLiteral("Mozilla/5.0 (compatible; AhrefsBot/7.0)")}));
            QVERIFY2(bot.contains(QLatin1String("Map API calls are not supported for Bots")) && !bot.contains(QLatin1String("google.maps")),
                     qPrintable(other.first + QLatin1String(": ") + bot.left(600)));
        }
        page = userMap(m, QStringLiteral("userName=user&ip=127.0.0.1&tk=") + admin);
        QVERIFY2(page.contains(QLatin1String("Ill-formed")), qPrintable(page));
        page = userMap(m, QStringLiteral("userName=user&ip=127.0.0.1&port=1&tk=") + admin);
        QVERIFY2(page.contains(QLatin1String("No user by that name [<b>user</b>] is connected at this time.")), qPrintable(page));
        QVERIFY(!page.contains(QLatin1String("google.maps")));
        // Past the built-in key's quota for this window: the quota page.
        while (m.maps.checkMapQuota(0)) {
        }
        page = userMap(m, who);
        QVERIFY2(page.contains(QLatin1String("Too many Google API calls in a given time period")), qPrintable(page));
        QVERIFY(!page.contains(QLatin1String("google.maps")));
    }

    // A customer's session plots the rovers of its own accounts; another
    // owner's rover reads as not connected.
    void customerSeesItsOwn()
    {
        MapRig m;
        m.useGoogle(true);
        m.web.rig.store->getUserAt(m.web.rig.store->findUserIndex(QStringLiteral("user")))->owner = QStringLiteral("CA000042");
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        const Rover own = connectRover(m, QStringLiteral("user"), QStringLiteral("pw"), 3);
        const Rover theirs = connectRover(m, QStringLiteral("other"), QStringLiteral("secret9"), 3);
        QVERIFY(own.client && theirs.client);
        const QString customer = WebRig::tokenOf(m.web.login(kCustomerEmail, kCustomerRw, QString()));
        QVERIFY(!customer.isEmpty());

        QString page = userMap(m, QStringLiteral("userName=user&ip=127.0.0.1&port=%1&tk=%2").arg(own.port(), customer));
        QVERIFY2(page.contains(QLatin1String("new google.maps.Polyline(")), qPrintable(page.left(600)));
        page = userMap(m, QStringLiteral("userName=other&ip=127.0.0.1&port=%1&tk=%2").arg(theirs.port(), customer));
        QVERIFY2(page.contains(QLatin1String("No user by that name [<b>other</b>] is connected at this time.")), qPrintable(page));
        QVERIFY(!page.contains(QLatin1String("google.maps")));
        QVERIFY(!page.contains(QLatin1String("4807.")));
    }

    // A rover that sent no $GGA and whose address has no known place: the
    // text says so, framed once.
    void roverWithoutPosition()
    {
        MapRig m;
        m.station(QStringLiteral("MNT"), 48.10, 11.50);
        QVERIFY(m.web.rig.start());
        const Rover r = connectRover(m, QStringLiteral("other"), QStringLiteral("secret9"), 0);
        QVERIFY(r.client);
        QString admin;
        QVERIFY(m.web.sessions().getAdminNonce(0, &admin, false, true));
        const QString page = userMap(m, QStringLiteral("userName=other&ip=127.0.0.1&port=%1&tk=%2").arg(r.port(), admin));
        QVERIFY2(page.contains(QLatin1String("No NMEA Data was ever sent by [other] in this connection")), qPrintable(page));
        QCOMPARE(page.count(QLatin1String("HTTP/1.1 ")), 1);
        QVERIFY(!page.contains(QLatin1String("google.maps")));
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUserMap)
#include "tst_usermap.moc"
