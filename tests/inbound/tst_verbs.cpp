// Everything an inbound connection answers besides a rover's GET, on a real
// listener on 127.0.0.1: forbidden names, peers that start with NMEA or
// "$JROX," lines, devices that do not speak NTRIP, HEAD and the other verbs,
// web command POSTs (split bodies, announced lengths, parameters the peer
// cannot override), the request counters, the help notes for a peer caster
// and a pending NEAR stream, and what a pushing server's refusal and
// replacement leave behind (alerts, hints, outage counts, reservation settings).
#include "support/inboundrig.h"

#include "accounts/accountmailer.h"
#include "caster/connection/connectionalerts.h"
#include "caster/sources/nearestview.h"
#include "caster/pushin/pushedinbounddata.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/serverstreams.h"
#include "streams/processstream.h"
#include "streams/processstreampushin.h"
#include "caster/connection/webcommandhandler.h"

#include <QLocale>

using namespace inbound;

namespace {

const QByteArray kDate = "Date: Tue, 05 Mar 2024 14:04:10 GMT\r\n";
const QByteArray kServer = "Server: Tarvane Systems Corp VESK veskNTRIP_Caster_R3.19.00\r\n";
const QByteArray kForbidden = "HTTP/1.1 403 Forbidden\r\n" + kDate + kServer + "Connection: close\r\n\r\n";

class BlockingGuard : public Guard
{
public:
    QSet<QString> blockedNames;
    QSet<QString> blockedAgents;
    QSet<QString> blockedEmails;
    QStringList quickBans;
    bool isBlockedMountPt(const QString &name) const override { return blockedNames.contains(name); }
    bool isBanByUserAgentOn() const override { return true; }
    bool isBlockedAgent(const QString &agent) const override { return blockedAgents.contains(agent); }
    bool isBlockedEmail(const QString &email) const override { return blockedEmails.contains(email); }
    bool isQuickBanOn() const override { return true; }
    void quickBan(const QString &, const QString &, const QString &, const QString &reason, bool) override
    {
        quickBans << reason;
    }
};

class VerbsWeb : public WebCommandHandler
{
public:
    int calls = 0;
    QMap<QString, QString> params;
    QByteArray paramText;
    qint64 clientRequest(aClient *client) override
    {
        ++calls;
        params = client->requestParams().getRequestParams();
        const QByteArray page("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nok");
        client->socket()->write(page);
        client->closeSocket();
        return page.size();
    }
    bool sendLoginPage(aClient *) override { return false; }
};

class VerbsMailer : public AccountMailer
{
public:
    QStringList subjects, bodies;
    bool sendMail(const QString &, const QString &, const QString &subject, const QString &body, bool, bool) override
    {
        subjects << subject;
        bodies << body;
        return true;
    }
};

class Near : public NearestView
{
public:
    MountPt record;
    int state = Pending;
    const MountPt *nearMountPt() const override { return &record; }
    bool isActive() const override { return state == Active; }
    int getState() const override { return state; }
    bool isInUsedPool(const QString &) const override { return false; }
    bool isInNotUsedPool(const QString &) const override { return false; }
    void addToUsedPool(const QString &) override {}
    void addToNotUsedPool(const QString &) override {}
    void removeFromUsedPool(const QString &) override {}
    int getUsedPoolCount() const override { return 0; }
    int getNotUsedPoolCount() const override { return 0; }
    bool getUseParse() const override { return false; }
    bool getVerboseReports() const override { return false; }
    bool isSuitableBase(const QString &, QString *) override { return false; }
    double getStationWeight(const QString &) const override { return 1.0; }
    double getStationOffset(const QString &) const override { return 0.0; }
    double getHysteresis() const override { return 1000; }
    double getMaxBaseLine() const override { return 250000; }
    bool getUseRegion() const override { return false; }
    double getRegionRadius() const override { return 0; }
    void pickNearestBase(const MountPt *, double *, int *, const NearBaseFilter &) override {}
};

class Streams : public ServerStreams
{
public:
    QList<NearestView *> nears;
    QList<PushOutSlotView *> pushOutSlots() const override { return {}; }
    StreamSink *findStreamSink(const MountPt *) const override { return nullptr; }
    QList<NearestView *> nearStreams() const override { return nears; }
    int slotLoad() const override { return 0; }
    int pushInSlotCount() const override { return 0; }
    QList<SourceBytes> sourceByteCounts() const override { return {}; }
    QList<ParsedStream *> parseCandidates() const override { return {}; }
    void kindByteTotals(quint64 *in, quint64 *out) const override { *in = *out = 0; }
};

QByteArray jroxBody(bool dropNonNtrip)
{
    QByteArray body = "You have just sent nonsense to the NTRIP Caster.<br>\nWhat is expected is a proper (well-formed) "
                      "NTRIP Request.<br>\n";
    if (dropNonNtrip)
        body += "And only proper NTRIP devices are allowed to connect.<br>\n";
    return body + "Connection dropped and marked a bad.<br>\n<br>\n";
}

ProcessStream *processStreamOf(PushedInBoundData *source)
{
    auto *adapter = source ? dynamic_cast<ProcessStreamPushIn *>(source->getProcessStream()) : nullptr;
    return adapter ? adapter->processStream() : nullptr;
}

PushedInBoundData *pushInSourceNamed(Rig &rig, const QString &name)
{
    for (PushedInBoundData *p : rig.server->pushInHost().pushInSources()) {
        if (p && p->mountPt()->displayName() == name)
            return p;
    }
    return nullptr;
}

void openPushInWithPw(Rig &rig)
{
    rig.server->stores().openReservations();
    rig.server->settings().setPushInPassword(QStringLiteral("PW"), true);
}

QByteArray webPost(const QByteArray &extraHeaders, const QByteArray &agent = "NTRIP test")
{
    return "POST /VESK::STATUS HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + agent + "\r\n" + extraHeaders + "\r\n";
}

} // namespace

class TestVerbs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpProgram(m_home, m_data); }

    void replyBytes_data();
    void replyBytes();
    void webCommandPost_data();
    void webCommandPost();
    void emailNamePages_data();
    void emailNamePages();
    void requestCounters();
    void peerCasterGetsHelpNote();
    void pendingNearNote();
    void forbiddenNameTellsPeerAndAlerts();
    void refusedPeerCasterReadsWhy_data();
    void refusedPeerCasterReadsWhy();
    void reservationFollowsItsStream_data();
    void reservationFollowsItsStream();
    void refusedPushInAlertsAndHints();
    void replacedPushInCarriesOutages();
    void reservationSettingsReachStream();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

// ---- Byte-exact replies --------------------------------------------------------------

enum Setup { Plain = 0, BlockName = 1, DropNonNtrip = 2, PushIn = 4 };

void TestVerbs::replyBytes_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArrayList>("parts");
    QTest::addColumn<QByteArray>("expected"); // "HEAD" and "TABLE" stand for the table replies
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<QString>("quickBan");

    QTest::newRow("forbidden name") << int(BlockName) << QByteArrayList {"SOURCE PW /EVIL\r\nSource-Agent: NTRIP x\r\n\r\n"}
                                    << kForbidden + "This IP or mountPt has been banned from connecting.\r\n\r\n"
                                    << QString() << true << "Quick Ban because Auto-Name ban";
    QTest::newRow("NMEA only")
        << int(Plain) << QByteArrayList {"$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"}
        << kForbidden
            + "You have just sent NMEA-183 data to the NTRIP Caster.\r\nWhat is expected is a proper (well-formed) NTRIP "
              "Request.\r\nConnection dropped and marked a bad.\r\n\r\n"
        << QString() << true << "Quick Ban because too much NMEA $GGA";
    QTest::newRow("NMEA only, split") << int(Plain) << QByteArrayList {"$GN", "GGA,1,2\r\n"}
                                      << kForbidden
            + "You have just sent NMEA-183 data to the NTRIP Caster.\r\nWhat is expected is a proper (well-formed) NTRIP "
              "Request.\r\nConnection dropped and marked a bad.\r\n\r\n"
                                      << QString() << true << "Quick Ban because too much NMEA $GGA";
    QTest::newRow("$JROX") << int(Plain) << QByteArrayList {"$JROX,1,2,3\r\n"} << kForbidden + jroxBody(false) << QString()
                           << true << "Quick Ban because sending $JROX";
    QTest::newRow("non-approved device")
        << int(DropNonNtrip) << QByteArrayList {"GET /MNT HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n"}
        << kForbidden + jroxBody(true) << QString() << true << QString();
    QTest::newRow("HEAD, short header") << int(Plain) << QByteArrayList {"HEAD / HTTP/1.1\r\n\r\n"} << QByteArray("HEAD")
                                        << "htmlHEAD" << false << QString();
    QTest::newRow("OPTIONS") << int(Plain) << QByteArrayList {"OPTIONS / HTTP/1.1\r\n", "\r\n"} << QByteArray("TABLE")
                             << "htmlBadVerb" << true << QString();
    // Every verb the caster knows is taken also when its first letters
    // come alone: none is malformed while it may still become a request.
    for (const char *verb : {"PUT", "DELETE", "CONNECT", "TRACE", "PATCH"})
        QTest::newRow(qPrintable(QStringLiteral("%1, split in the verb").arg(QLatin1String(verb))))
            << int(Plain) << QByteArrayList {QByteArray(verb).left(2), QByteArray(verb).mid(2) + " / HTTP/1.1\r\n\r\n"}
            << QByteArray("TABLE") << "htmlBadVerb" << true << QString();
    QTest::newRow("HEAD, split in the verb") << int(Plain) << QByteArrayList {"H", "EAD / HTTP/1.1\r\n\r\n"}
                                             << QByteArray("HEAD") << "htmlHEAD" << false << QString();
    QTest::newRow("SOURCE, split in the verb") << int(PushIn) << QByteArrayList {"SOU", "RCE PW /SHORT\r\n\r\n"}
                                               << QByteArray("ICY 200 OK\r\n") << QString() << false << QString();
    // Bytes that can never become a request: a 400 and the close, as soon
    // as that is clear (not after an idle time-out).
    const QByteArray malformed = "HTTP/1.1 400 Bad Request\r\n" + kDate
        + "Content-Type: text/html\r\nConnection: close\r\n\r\n<html> <head><title>Rejected, not Processed</title></head> "
          "<body><h2>Rejected, not Processed</h2>The request is not a well-formed NTRIP request.<br></body> </html>\r\n";
    QTest::newRow("lower-case verb is no verb") << int(Plain) << QByteArrayList {"options / HTTP/1.1\r\n\r\n"}
                                                << malformed << QString() << true << QString();
    QTest::newRow("no verb") << int(Plain) << QByteArrayList {"HELLO THERE\r\n\r\n"} << malformed << QString() << true
                             << QString();
    QTest::newRow("no verb, told at its third byte")
        << int(Plain) << QByteArrayList {"HE", "LLO"} << malformed << QString() << true << QString();
    QTest::newRow("binary bytes") << int(Plain) << QByteArrayList {QByteArray("\x00\x01\xfe\xff", 4)} << malformed
                                  << QString() << true << QString();
    QTest::newRow("GET without its version")
        << int(Plain) << QByteArrayList {"GET /MNT\r\n", "User-Agent: NTRIP x\r\n\r\n"} << malformed << QString()
        << true << QString();
    QTest::newRow("bare line feeds") << int(Plain) << QByteArrayList {"GET /MNT HTTP/1.0\n\n"} << malformed << QString()
                                     << true << QString();
    QTest::newRow("a header line with a bare line feed")
        << int(Plain) << QByteArrayList {"GET /MNT HTTP/1.0\r\n", "User-Agent: NTRIP x\n"} << malformed << QString()
        << true << QString();
    // A carriage return followed by anything but a line feed ends no line
    // a request may have; one at the end of what came may still get it.
    QTest::newRow("bare carriage returns") << int(Plain) << QByteArrayList {"GET /MNT HTTP/1.0\rUser-Agent: NTRIP x\r\r"}
                                           << malformed << QString() << true << QString();
    QTest::newRow("a header line without a colon")
        << int(Plain) << QByteArrayList {"GET / HTTP/1.1\r\nUser-Agent NTRIP x\r\n\r\n"} << malformed << QString()
        << true << QString();
    QTest::newRow("a NUL in the request line")
        << int(Plain) << QByteArrayList {QByteArray("GET /MN\0T HTTP/1.1\r\n\r\n", 22)} << malformed << QString()
        << true << QString();
    QTest::newRow("a NUL before the request line ends")
        << int(Plain) << QByteArrayList {QByteArray("GET /\0", 6)} << malformed << QString() << true << QString();
    QTest::newRow("a carriage return, then its line feed")
        << int(Plain) << QByteArrayList {"HEAD / HTTP/1.1\r", "\n\r", "\n"} << QByteArray("HEAD") << "htmlHEAD" << false
        << QString();
    QTest::newRow("empty line before a request")
        << int(Plain) << QByteArrayList {"\r\n", "HEAD / HTTP/1.1\r\n\r\n"} << QByteArray("HEAD") << "htmlHEAD" << false
        << QString();
    QTest::newRow("POST with too many '/'")
        << int(Plain) << QByteArrayList {"POST /VESK::a/b/c HTTP/1.1\r\n\r\n"}
        << QByteArray("HTTP/1.1 400 Bad Request\r\n" + kDate + "Content-Type: text/html\r\nConnection: close\r\n\r\n<html> "
                      "<head><title>Rejected, not Processed</title></head> <body><h2>Rejected, not Processed</h2>The "
                      "POST request is ill-formed by NTRIP rules.<br>Caution: Continued use of this API can result in your "
                      "IP being banned.<br></body> </html>\r\n")
        << QString() << true << QString();
    QTest::newRow("short SOURCE is taken") << int(PushIn) << QByteArrayList {"SOURCE PW /SHORT\r\n\r\n"}
                                           << QByteArray("ICY 200 OK\r\n") << QString() << false << QString();
    QTest::newRow("short ill-formed SOURCE") << int(PushIn) << QByteArrayList {"SOURCE /SHORT\r\n\r\n"}
                                             << QByteArray("ICY 406 Not Acceptable\r\n") << QString() << true << QString();
}

void TestVerbs::replyBytes()
{
    QFETCH(int, setup);
    QFETCH(QByteArrayList, parts);
    QFETCH(QByteArray, expected);
    QFETCH(QString, alias);
    QFETCH(bool, bad);
    QFETCH(QString, quickBan);
    // The replies never follow the machine's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    BlockingGuard guard;
    Rig rig;
    if (setup & BlockName)
        guard.blockedNames << QStringLiteral("EVIL");
    rig.factory.setIpGuard(&guard);
    rig.server->settings().setSendHTMLonBans(false);
    rig.server->settings().setDropNonNTRIP(setup & DropNonNtrip);
    if (setup & PushIn)
        openPushInWithPw(rig);
    QVERIFY(rig.start());
    if (expected == "HEAD")
        expected = rig.table->texts().headReplyHeader(0);
    else if (expected == "TABLE")
        expected = rig.table->rev1TableText(0);
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QPointer<aClient> c = rig.lastClient();
    QVERIFY(c);
    QByteArray got;
    for (int i = 0; i < parts.size() - 1; ++i) {
        // Nothing goes out before the request is whole.
        got += Rig::exchange(s, parts.at(i), -1, 300);
        QCOMPARE(got, QByteArray());
    }
    got += Rig::exchange(s, parts.last(), expected.isEmpty() ? -1 : expected.size() + 1, expected.isEmpty() ? 500 : 3000);
    QCOMPARE(got, expected);
    QVERIFY(c);
    if (!alias.isEmpty())
        QCOMPARE(c->mountPt().alias(), alias);
    QCOMPARE(c->isBadConnection(), bad);
    // A taken push-in makes the connection a source; a refusal closes it.
    if ((setup & PushIn) && got.startsWith("ICY 200 OK"))
        QCOMPARE(c->role(), aClient::Role::Source);
    if (bad)
        QCOMPARE(c->role(), aClient::Role::Closed);
    if (setup & BlockName)
        QVERIFY(c->mountPt().name().endsWith(QLatin1String("-AutoBanned")));
    QCOMPARE(guard.quickBans, quickBan.isEmpty() ? QStringList() : QStringList {quickBan});
    QLocale::setDefault(before);
}

// ---- Web command POST --------------------------------------------------------------------

void TestVerbs::webCommandPost_data()
{
    QTest::addColumn<QByteArrayList>("parts");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("foo"); // the body's parameter as the command saw it; "-" when not run
    QTest::addColumn<QString>("agent");

    QTest::newRow("split body") << QByteArrayList {webPost("Content-Length: 10\r\n") + "foo=1", "2&x=9"}
                                << QByteArray("ok") << "12" << "NTRIP test";
    QTest::newRow("header and body apart") << QByteArrayList {webPost("content-length:6\r\n"), "foo=34"}
                                           << QByteArray("ok") << "34" << "NTRIP test";
    QTest::newRow("no length, no body") << QByteArrayList {webPost(QByteArray())} << QByteArray("ok") << QString()
                                        << "NTRIP test";
    QTest::newRow("longer than announced") << QByteArrayList {webPost("Content-Length: 5\r\n") + "foo=1&bar=2"}
                                           << QByteArray("ok") << "1" << "NTRIP test";
    QTest::newRow("peer keys never win")
        << QByteArrayList {webPost("Content-Length: 49\r\n", "x&sourceIP=1.2.3.4&verb=GET")
                           + "sourceIP=6.6.6.6&VESK=Evil&verb=GET&agent=a&foo=7"}
        << QByteArray("ok") << "7" << "x&sourceIP=1.2.3.4&verb=GET";
    const QByteArray bad("HTTP/1.1 400 Bad Request\r\n" + kDate + "\r\n");
    QTest::newRow("length not a number") << QByteArrayList {webPost("Content-Length: ten\r\n") + "foo=1"} << bad << "-"
                                         << QString();
    QTest::newRow("negative length") << QByteArrayList {webPost("Content-Length: -4\r\n") + "foo=1"} << bad << "-"
                                     << QString();
    QTest::newRow("length above the bound") << QByteArrayList {webPost("Content-Length: 999999999\r\n")} << bad << "-"
                                            << QString();
}

void TestVerbs::webCommandPost()
{
    QFETCH(QByteArrayList, parts);
    QFETCH(QByteArray, reply);
    QFETCH(QString, foo);
    QFETCH(QString, agent);
    VerbsWeb web;
    Rig rig;
    rig.factory.setWebCommands(&web);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QPointer<aClient> c = rig.lastClient();
    for (int i = 0; i < parts.size() - 1; ++i) {
        const qint64 before = c->getBytesIn();
        s->write(parts.at(i));
        QVERIFY(QTest::qWaitFor([&]() { return c->getBytesIn() > before; }, 3000));
        QCOMPARE(web.calls, 0);
        QCOMPARE(s->bytesAvailable(), qint64(0));
    }
    const QByteArray got = Rig::exchange(s, parts.last());
    QVERIFY2(got.endsWith(reply), got.constData());
    if (foo == QLatin1String("-")) {
        QCOMPARE(web.calls, 0);
        return;
    }
    QCOMPARE(web.calls, 1);
    QCOMPARE(web.params.value("foo"), foo);
    QCOMPARE(web.params.value("VESK"), QStringLiteral("STATUS"));
    QCOMPARE(web.params.value("sourceIP"), QStringLiteral("127.000.000.001"));
    QCOMPARE(web.params.value("verb"), QStringLiteral("POST"));
    QCOMPARE(web.params.value("agent"), agent);
    QVERIFY(c && c->isWebCommand());
}

// ---- E-mail names on an open caster ---------------------------------------------------

void TestVerbs::emailNamePages_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not an e-mail") << "rover1" << QByteArray("This Caster requires a well formed eMail as the user name to connect.");
    QTest::newRow("blocked e-mail") << "bad-at-example-d-org" << QByteArray("This eMail is not allowed.");
}

void TestVerbs::emailNamePages()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, text);
    BlockingGuard guard;
    Rig rig(true);
    UserAccountOptions o = rig.store->options();
    o.anonymousUserNeedsEmail = true;
    rig.store->setOptions(o);
    rig.factory.setIpGuard(&guard);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray request = "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP x\r\nNtrip-Version: Ntrip/2.0\r\nAuthorization: "
                               "Basic "
        + Rig::basic(user, "pw") + "\r\n\r\n";
    if (text.contains("not allowed"))
        guard.blockedEmails << QStringLiteral("bad@example.org");
    QCOMPARE(Rig::exchange(s, request),
             "HTTP/1.1 400 Bad Request\r\n" + kDate + "Content-Type: text/html\r\nConnection: close\r\n\r\n<html> "
             "<head><title>Rejected, not Processed</title></head> <body><h2>Bad Request, not Processed</h2>"
                 + text + "<br></body> </html>\r\n");
}

// ---- Counters and notes ------------------------------------------------------------------

void TestVerbs::requestCounters()
{
    Rig rig(true);
    openPushInWithPw(rig);
    QVERIFY(rig.start());
    const QByteArrayList requests = {
        "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP a\r\n\r\n",
        "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP a\r\nntrip-version: ntrip/2.0\r\n\r\n",
        "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP a\r\n\r\n",
        "SOURCE bad /P1\r\nSource-Agent: NTRIP s\r\n\r\n",
        "POST /P2 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP s\r\nAuthorization: Basic "
            + Rig::basic("s", "bad") + "\r\n\r\n",
    };
    for (const QByteArray &r : requests) {
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        QVERIFY(!Rig::exchange(s, r, 12).isEmpty());
    }
    rig.server->memory().takeSystemSample(rig.clock.nowUtc(), false, 60);
    QCOMPARE(rig.server->memory().systemSample(12), 2); // NTRIP 1 client requests
    QCOMPARE(rig.server->memory().systemSample(13), 1); // NTRIP 2 client requests
    QCOMPARE(rig.server->memory().systemSample(14), 1); // NTRIP 1 server requests
    QCOMPARE(rig.server->memory().systemSample(15), 1); // NTRIP 2 server requests
}

void TestVerbs::peerCasterGetsHelpNote()
{
    // Another caster of this kind is told why it got the table; the note
    // never shows what it sent as a password.
    for (const bool open : {true, false}) {
        Rig rig(open);
        rig.server->settings().setVesk2vesk(true);
        QVERIFY(rig.start());
        QTcpSocket *s = rig.connect();
        QVERIFY(s);
        const QByteArray request = open ? QByteArray("GET /NOPE HTTP/1.0\r\nUser-Agent: NTRIP veskNTRIP/3\r\n\r\n")
                                        : "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP veskNTRIP/3\r\nAuthorization: Basic "
                + Rig::basic("user", "wrongpw") + "\r\n\r\n";
        const QByteArray got = Rig::exchange(s, request);
        const QByteArray table = rig.table->rev1TableText(0);
        QVERIFY(got.startsWith(table));
        const QByteArray note = got.mid(table.size());
        QVERIFY2(note.startsWith("\r\nVESK::ERROR An attempt to connect to the <b>"), note.constData());
        QVERIFY(note.endsWith("<br>VESK::END\r\n"));
        QVERIFY(note.contains(open ? "Here are few suggestions" : "were <b>NOT CORRECT</b>"));
        QVERIFY(!note.contains("wrongpw") && !note.contains(Rig::basic("user", "wrongpw")));
    }
    // Other clients get the table alone.
    Rig rig(true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    QCOMPARE(Rig::exchange(s, "GET /NOPE HTTP/1.0\r\nUser-Agent: NTRIP x\r\n\r\n"), rig.table->rev1TableText(0));
}

void TestVerbs::pendingNearNote()
{
    BlockingGuard guard;
    guard.blockedAgents << QStringLiteral("NTRIP blocked");
    MountPt listed;
    listed.setName(QStringLiteral("NEAR1"));
    listed.setType(MountPtType::Relay);
    Near near;
    near.record.setName(QStringLiteral("NEAR1"));
    Streams streams;
    streams.nears << &near;
    Rig rig(true);
    rig.factory.setIpGuard(&guard);
    rig.server->settings().setShowClientConnectionDetails(true);
    rig.table->AddUniqueMountPt(&listed);
    rig.server->setStreams(&streams);
    QVERIFY(rig.start());

    auto reportFor = [&](const QByteArray &name) {
        QTcpSocket *s = rig.connect();
        QPointer<aClient> c = rig.lastClient();
        Rig::exchange(s, "GET /" + name + " HTTP/1.0\r\nUser-Agent: NTRIP blocked\r\n\r\n");
        return c ? c->reportText() : QString();
    };
    // Refused for its agent, under the NEAR stream's own name: the note says it is pending.
    QVERIFY(reportFor("NEAR1").contains(QLatin1String("<b>is pending</b> to start")));
    // An unknown name never gets it, nor does a stream that is running.
    QVERIFY(!reportFor("NEAR").contains(QLatin1String("is pending")));
    near.state = NearestView::Active;
    QVERIFY(!reportFor("NEAR1").contains(QLatin1String("is pending")));
}

// ---- Pushing servers ------------------------------------------------------------------------

void TestVerbs::forbiddenNameTellsPeerAndAlerts()
{
    BlockingGuard guard;
    guard.blockedNames << QStringLiteral("EVIL");
    VerbsMailer mailer;
    MailedConnectionAlerts alerts(&mailer, QStringLiteral("op@example.org"), QStringLiteral("Op"));
    alerts.setPushInReportOn(true);
    Rig rig;
    rig.factory.setIpGuard(&guard);
    rig.server->settings().setSendHTMLonBans(true);
    rig.server->settings().setVesk2vesk(true);
    rig.server->setConnectionAlerts(&alerts);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray got = Rig::exchange(s, "SOURCE secretpw /EVIL\r\nSource-Agent: NTRIP veskNTRIP/3\r\n\r\n");
    const QByteArray refusal = kForbidden + "This IP or mountPt has been banned from connecting.\r\n\r\n";
    QVERIFY(got.startsWith(refusal));
    const QByteArray note = got.mid(refusal.size());
    QVERIFY2(note.startsWith("\r\nVESK::ERROR ") && note.endsWith("<br>VESK::END\r\n"), note.constData());
    QVERIFY(note.contains("(Inbound PUSH-In data)"));
    QCOMPARE(note.count("EVIL"), 2);
    // The alert names the forbidden name, never the password sent.
    QCOMPARE(mailer.subjects.size(), 1);
    QVERIFY(mailer.subjects.first().contains(QLatin1String("EVIL")));
    QVERIFY(!mailer.bodies.first().contains(QLatin1String("secretpw")));
    QVERIFY(!rig.transcript().contains(QLatin1String("secretpw")));
}

void TestVerbs::refusedPeerCasterReadsWhy_data()
{
    QTest::addColumn<bool>("pushInsAllowed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("push-ins off") << false
                                  << QStringLiteral("Connections are <b>not being accepted</b> at this time.");
    QTest::newRow("wrong password") << true << QStringLiteral("The Caster will not accept this connection.");
}

void TestVerbs::refusedPeerCasterReadsWhy()
{
    QFETCH(bool, pushInsAllowed);
    QFETCH(QString, expected);
    Rig rig;
    openPushInWithPw(rig);
    rig.server->settings().setAllowPUSHinConnections(pushInsAllowed);
    rig.server->settings().setVesk2vesk(true);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray got = Rig::exchange(s, "SOURCE wrongpw /PEER\r\nSource-Agent: NTRIP veskNTRIP/3\r\n\r\n");
    const int at = got.indexOf("\r\nVESK::ERROR ");
    QVERIFY2(at > 0 && got.endsWith("VESK::END\r\n"), got.constData());
    const QString note = QString::fromUtf8(got.mid(at));
    QVERIFY2(note.contains(expected) && !note.contains(QLatin1String("&m_client")), qPrintable(note));
}

void TestVerbs::reservationFollowsItsStream_data()
{
    QTest::addColumn<QByteArray>("pushedName");
    QTest::newRow("its own name") << QByteArray("RESV");
    QTest::newRow("its alternative name") << QByteArray("RALT");
}

void TestVerbs::reservationFollowsItsStream()
{
    QFETCH(QByteArray, pushedName);
    Rig rig(true);
    openPushInWithPw(rig);
    PushInReservation r;
    r.mountPt = QStringLiteral("RESV");
    r.altMountPt = QStringLiteral("RALT");
    r.userName = QStringLiteral("ru");
    r.password = QStringLiteral("rpw");
    r.oneIp = false;
    PushedInReservations *store = rig.server->reservations();
    store->addReservation(r);
    QVERIFY(rig.start());
    const int index = store->indexOfNameOrAlt(QStringLiteral("RESV"));
    QVERIFY(index >= 0);
    const int usesBefore = store->reservationAt(index).useCount;

    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray accepted = Rig::exchange(s, "POST /" + pushedName + " HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\n"
                                                 "User-Agent: NTRIP s\r\nAuthorization: Basic "
                                                 + Rig::basic("ru", "rpw") + "\r\n\r\n", 17);
    QVERIFY2(accepted.startsWith("HTTP/1.1 200 OK\r\n"), accepted.constData());
    s->write(QByteArray(400, 'x'));
    s->flush();
    // Counted and marked connected while it pushes, whichever name it used ...
    QTRY_VERIFY(store->reservationAt(index).connected);
    QCOMPARE(store->reservationAt(index).useCount, usesBefore + 1);
    // ... and no longer connected once it ends.
    s->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!store->reservationAt(index).connected, 10000);
}

void TestVerbs::refusedPushInAlertsAndHints()
{
    VerbsMailer mailer;
    MailedConnectionAlerts alerts(&mailer, QStringLiteral("op@example.org"), QStringLiteral("Op"));
    Rig rig(true);
    openPushInWithPw(rig);
    PushInReservation r;
    r.mountPt = QStringLiteral("HINTED");
    r.userName = QStringLiteral("hu");
    r.password = QStringLiteral("resvsecret");
    r.useRev2 = true;
    r.oneIp = false;
    rig.server->reservations()->addReservation(r);
    alerts.setPushInReportOn(true);
    rig.server->setConnectionAlerts(&alerts);
    QVERIFY(rig.start());

    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray token = Rig::basic("hu", "sentsecret");
    QCOMPARE(Rig::exchange(s, "POST /HINTED HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP s\r\n"
                              "Authorization: Basic "
                                  + token + "\r\n\r\n"),
             QByteArray("HTTP/1.1 401 Unauthorized\r\n" + kDate + "\r\n"));
    // The operator learns what the reservation asks for, but no password.
    const QString log = rig.transcript();
    QVERIFY(log.contains(QLatin1String("<b>Prior Rev2 Reservation</b>")));
    QVERIFY(log.contains(QLatin1String("hu : ****")));
    QCOMPARE(mailer.bodies.size(), 1);
    QVERIFY(mailer.bodies.first().contains(QLatin1String("Rejected")));
    for (const QString &text : {log, mailer.bodies.first(), mailer.subjects.first()}) {
        QVERIFY(!text.contains(QLatin1String("resvsecret")));
        QVERIFY(!text.contains(QLatin1String("sentsecret")));
        QVERIFY(!text.contains(QString::fromLatin1(token)));
    }

    // Alerts switched off: nothing is mailed.
    alerts.setPushInReportOn(false);
    QTcpSocket *t = rig.connect();
    QVERIFY(t);
    QCOMPARE(Rig::exchange(t, "SOURCE nope /HINTED2\r\nSource-Agent: NTRIP s\r\n\r\n"), QByteArray("ICY 401 Unauthorized\r\n"));
    QCOMPARE(mailer.bodies.size(), 1);
}

void TestVerbs::replacedPushInCarriesOutages()
{
    Rig rig(true);
    openPushInWithPw(rig);
    QVERIFY(rig.start());
    auto push = [&]() -> PushedInBoundData * {
        QTcpSocket *s = rig.connect();
        if (!s || Rig::exchange(s, "SOURCE PW /FLAP\r\nSource-Agent: NTRIP s\r\n\r\n", 12) != "ICY 200 OK\r\n")
            return nullptr;
        for (PushedInBoundData *p : rig.server->pushInHost().pushInSources()) {
            if (p && p->mountPt()->displayName() == QLatin1String("FLAP") && !p->isReplaced())
                return p;
        }
        return nullptr;
    };
    QPointer<PushedInBoundData> first = push();
    QVERIFY(first);
    QCOMPARE(processStreamOf(first)->counters().getDataOutages(), 1);
    processStreamOf(first)->counters().setDataOutages(4);
    // The newcomer from the same address replaces it and counts on.
    PushedInBoundData *second = push();
    QVERIFY(second && second != first.data());
    QCOMPARE(processStreamOf(second)->counters().getDataOutages(), 5);
}

void TestVerbs::reservationSettingsReachStream()
{
    Rig rig(true);
    openPushInWithPw(rig);
    PushInReservation r;
    r.mountPt = QStringLiteral("SETS");
    r.userName = QStringLiteral("su");
    r.password = QStringLiteral("spw");
    r.oneIp = false;
    r.parsing = false;
    r.hidden = true;
    r.zideFilterActive = true;
    r.zideFilter = {1004, 1012};
    rig.server->reservations()->addReservation(r);
    QVERIFY(rig.start());
    QTcpSocket *s = rig.connect();
    QVERIFY(s);
    const QByteArray got = Rig::exchange(s, "POST /SETS HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP s\r\n"
                                            "Authorization: Basic "
                                                + Rig::basic("su", "spw") + "\r\n\r\n",
                                         17);
    QVERIFY2(got.startsWith("HTTP/1.1 200 OK\r\n"), got.constData());
    PushedInBoundData *source = pushInSourceNamed(rig, QStringLiteral("SETS"));
    QVERIFY(source);
    QVERIFY(!source->isParsing());
    QVERIFY(source->mountPt()->isHidden());
    QCOMPARE(source->mountPt()->userName(), QStringLiteral("su"));
    ProcessStream *stream = processStreamOf(source);
    QVERIFY(stream);
    QVERIFY(source->getProcessStream()->isZideFilterActive());
    QCOMPARE(source->getProcessStream()->getZideFilterList(), (QList<int> {1004, 1012}));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestVerbs)
#include "tst_verbs.moc"
