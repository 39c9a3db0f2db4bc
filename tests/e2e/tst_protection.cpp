// The connection protection of the real program with its default rules, as
// its peers meet it from several loop-back addresses: an exempt address is
// never banned, sandboxed or held by a restored ban (the list typed in by
// hand, then as the program saved it, across a restart); an operator who
// reads 40 pages still pushes a base from the same address; failed web
// logins are logged and, past 30, keep even the right password out; a push
// from a sandboxed or banned address gets a refusal status line, its rovers
// one greeting; the banned-address page names its rule and its end, over
// TLS too; rovers retrying a master-password base's name while the base is
// away are neither sandboxed nor banned; the session token and the
// passwords are in no file of the data folder.
#include "foundation/listsetting.h"
#include "support/casterrun.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QString kOperator = QStringLiteral("op@example.org");
const QByteArray kPassword = "Guard-Admin-7";
const QByteArray kPush = "SOURCE pw1 /MP1\r\nSource-Agent: NTRIP e2e\r\nSTR: \r\n\r\n";
const QString kMasterPush = QStringLiteral("Master-Push-e2e");

// A web form posted with curl from one loop-back address.
QByteArray post(quint16 port, const QString &from, const QString &command, const QStringList &fields)
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("20"),
                     QStringLiteral("--interface"), from};
    for (const QString &f : fields)
        args << QStringLiteral("--data-urlencode") << f;
    args << QStringLiteral("http://127.0.0.1:%1/VESK::%2").arg(port).arg(command);
    Peer curl(QStringLiteral("curl"), args);
    curl.finished(30000);
    return curl.out();
}

QString tokenOf(const QByteArray &page)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(page));
    return m.hasMatch() ? m.captured(1) : QString();
}

QByteArray table(quint16 port, const QString &from)
{
    return exchange(port, "GET / HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n\r\n", 5000, from);
}

QString tempBan(const QString &padded, const QDateTime &until)
{
    return QStringLiteral("%1-%2#Too many rapid re-connections#").arg(padded).arg(until.toSecsSinceEpoch());
}

} // namespace

class TestProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exemptAddressSurvivesBothRules();
    void operatorReadingPagesStillPushes();
    void clientSecretsOnNoPage();
    void failedLoginsAreLoggedAndBounded();
    void refusedPushesGetARefusal();
    void masterPasswordBaseAwayIsNotHeldAgainstRovers();
    void exemptSurvivesRestart();

private:
    CasterRun m_run;
    quint16 m_port = 0;
    QTemporaryDir m_certs;
    quint16 m_tlsPort = 0;
    QDateTime m_banEnd;
    QString m_token;
    // The secrets clients sent, in no file of the data folder either.
    QList<QByteArray> m_sent;
};

void TestProtection::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_port = m_run.port();
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    const QString ini = m_run.dataDir() + QStringLiteral("/veskNTRIP.ini");
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setIniCodec("UTF-8"); // as the program reads and writes it
        s.setValue(QStringLiteral("Misc/webApiState"), true);
        s.setValue(QStringLiteral("Misc/requireSecure"), false);
        s.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
        s.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(kOperator.toLatin1().toBase64()));
        s.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(kPassword.toBase64()));
        s.setValue(QStringLiteral("Pushed/password"), kMasterPush);
        s.remove(QStringLiteral("IPbanSettings"));
    }
    // The ban rules as they come; the exempt list typed in by hand, without
    // quotes; saved bans of an exempt and of another address.
    m_banEnd = QDateTime::currentDateTimeUtc().addSecs(3600);
    QByteArray text = readAll(ini);
    text += "\n[IPbanSettings]\nexemptIPs=127.0.0.1,127.0.0.9\ntempBannedIPs="
        + tempBan(QStringLiteral("127.000.000.009"), m_banEnd).toLatin1() + ", "
        + tempBan(QStringLiteral("127.000.000.005"), m_banEnd).toLatin1() + "\n";
    writeFile(ini, text);
    makeTestCertificate(m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    m_tlsPort = freePort();
    QVERIFY(m_tlsPort);
    addTlsListener(ini, m_tlsPort, m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    m_run.start();
}

void TestProtection::exemptAddressSurvivesBothRules()
{
    // The exempt address makes more than 30 quick reconnects and more than
    // 70 connections a minute; another address ends 30 beside it, each
    // followed by 11 of the exempt one's (330 in all), and that sandboxes it:
    // each address's own ends count, whatever the others do.
    for (int k = 0; k < 30; ++k) {
        QVERIFY(table(m_port, QStringLiteral("127.0.0.6")).startsWith("SOURCETABLE 200 OK\r\n"));
        for (int e = 0; e < 11; ++e) {
            const QByteArray reply = table(m_port, QStringLiteral("127.0.0.9"));
            QVERIFY2(reply.startsWith("SOURCETABLE 200 OK\r\n"),
                     qPrintable(QStringLiteral("%1.%2 ").arg(k).arg(e) + QString::fromLatin1(reply.left(200))));
        }
    }
    // (the sandbox feed follows the greeting)
    const QByteArray boxed = exchange(m_port, "GET / HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n\r\n", 2000, QStringLiteral("127.0.0.6"));
    QVERIFY2(boxed.startsWith("200 Ok, now it is sandbox time.\r\n\r\n"), boxed.left(200).constData());
    // Its next rover, now under the sandbox's ban, hears the same words; so
    // does a receiver whose agent does not say NTRIP.
    const QByteArray again = exchange(m_port, "GET / HTTP/1.0\r\nUser-Agent: u-blox\r\n\r\n", 2000, QStringLiteral("127.0.0.6"));
    QVERIFY2(again.startsWith("200 Ok, now it is sandbox time.\r\n\r\n"), again.left(200).constData());
}

void TestProtection::operatorReadingPagesStillPushes()
{
    const QString from = QStringLiteral("127.0.0.2");
    const QString tk = tokenOf(post(m_port, from, QStringLiteral("CMDreq"),
                                    {QStringLiteral("email=") + kOperator, QStringLiteral("pw=") + QLatin1String(kPassword)}));
    QVERIFY(!tk.isEmpty());
    m_token = tk;
    const QStringList pages{QStringLiteral("STATUS"), QStringLiteral("UPTIME"), QStringLiteral("USERS_ALL"),
                            QStringLiteral("IP_USE")};
    for (int k = 0; k < 40; ++k) {
        const QByteArray page = post(m_port, from, pages.at(k % pages.size()), {QStringLiteral("tk=") + tk});
        QVERIFY2(page.startsWith("HTTP/1.1 200"), qPrintable(QString::number(k)));
        // The session travels in posted forms only, never in an address.
        QVERIFY2(!page.contains("tk=" + tk.toLatin1()), qPrintable(pages.at(k % pages.size())));
    }
    // A token put into an address by hand is written to no log, nor one a
    // browser sends as a cookie (an unfinished request's bytes are logged).
    exchange(m_port, "GET /VESK::STATUS?tk=" + tk.toLatin1() + "&pw=" + kPassword + " HTTP/1.1\r\nUser-Agent: e2e\r\n\r\n",
             3000, from);
    exchange(m_port, "GET /VESK::STATUS HTTP/1.1\r\nCookie: tk=" + tk.toLatin1() + "\r\n", 1000, from);
    const QByteArray reply = exchange(m_port, kPush, 2000, from);
    QVERIFY2(reply.startsWith("ICY 200 OK"), reply.constData());
}

// Clients put secrets into a request's target (a query with a live session's
// token, the token bare, a password before an '@', after one slash or two,
// pairs after a '#'), their agent (the token, a quoted value, an address) and
// a SOURCE password of several words with a tab: none of them is on the
// operator's pages (IP usage, agents, the address's report, console
// entries), in a link, in clear or percent-encoded; the masked forms are.
void TestProtection::clientSecretsOnNoPage()
{
    const QString live = tokenOf(post(m_port, QStringLiteral("127.0.0.13"), QStringLiteral("CMDreq"),
                                      {QStringLiteral("email=") + kOperator, QStringLiteral("pw=") + QLatin1String(kPassword)}));
    QVERIFY(!live.isEmpty() && live != m_token);
    const QByteArray tk = live.toLatin1();
    const QString from = QStringLiteral("127.0.0.14");
    const QByteArray agent = "NTRIP x?tk=" + tk + "&pw=AgentPw-e2e";
    // The target and the agent of each request; names encoded once or
    // twice, separators, '=', ':' and '@' encoded, an agent's pairs anywhere.
    const QVector<QPair<QByteArray, QByteArray>> requests = {
        {"MP9?pw=RoverPw-e2e&tk=" + tk, agent},
        {"user:UrlPw-e2e@MP9", agent},
        {"/user:UrlPw2-e2e@MP9", agent},
        {"GMSD7?t%256B=" + tk, "NTRIP a,pw=AgentPw2-e2e,b"},
        {"GMSD7?%2Btk=" + tk, "NTRIP x pw=AgentPw3-e2e"},
        {"GMSD7?Tk%3D" + tk, "NTRIP x token=" + tk},
        {"GMSD7?a=b%26pw=EncPw1-e2e", "NTRIP c"},
        {"GMSD7%3Fpw%3DEncPw2-e2e", "NTRIP c"},
        {"rover1%3AEncPw3-e2e%40GMSD7", "NTRIP c"},
        // After a '#'; the live token bare, as the path and as an agent's
        // word; a quoted value; an address's password in an agent.
        {"GMSD7#pw=HashPw-e2e", "NTRIP c"},
        {tk, "NTRIP x " + tk},
        {"MP9", "NTRIP x pw=\"QuotA-e2e QuotB-e2e\" y"},
        {"MP9", "NTRIP x rover1:AgentUrl-e2e@host"},
    };
    for (const auto &request : requests)
        QVERIFY(!exchange(m_port, "GET /" + request.first + " HTTP/1.0\r\nUser-Agent: " + request.second + "\r\n\r\n", 3000,
                          from)
                     .isEmpty());
    QCOMPARE(exchange(m_port, "SOURCE Push Blank-e2e\tSEC4-e2e /X\r\nSource-Agent: NTRIP s\r\n\r\n", 3000, from),
             QByteArray("ICY 401 Unauthorized\r\n"));
    // Without a mount point no word of the password is taken for one.
    QCOMPARE(exchange(m_port, "SOURCE Push Blank2-e2e SEC5-e2e\r\nSource-Agent: NTRIP s\r\n\r\n", 3000, from),
             QByteArray("ICY 406 Not Acceptable\r\n"));
    m_sent = {tk, "RoverPw-e2e", "UrlPw-e2e", "UrlPw2-e2e", "AgentPw-e2e", "Blank-e2e", "SEC4-e2e", "AgentPw2-e2e",
              "AgentPw3-e2e", "EncPw1-e2e", "EncPw2-e2e", "EncPw3-e2e", "Blank2-e2e", "SEC5-e2e",
              "HashPw-e2e", "QuotA-e2e", "QuotB-e2e", "AgentUrl-e2e"};

    QByteArray pages;
    for (const QString &command : {QStringLiteral("IP_USE"), QStringLiteral("A-AGENT"), QStringLiteral("N-AGENT"),
                                   QStringLiteral("STATUS"), QStringLiteral("CONSOLE_ENTRIES")})
        pages += post(m_port, QStringLiteral("127.0.0.2"), command, {QStringLiteral("tk=") + m_token});
    // The address's own report lists what it asked for and with which agent.
    const QByteArray report = post(m_port, QStringLiteral("127.0.0.2"), QStringLiteral("IPREPORT"),
                                   {QStringLiteral("tk=") + m_token, QStringLiteral("IP=") + from,
                                    QStringLiteral("showUsers=yes")});
    for (const char *masked : {"MP9?pw=****&amp;tk=****", "user:****@MP9", "NTRIP x?tk=****", "GMSD7%3Fpw%3D****",
                               "rover1%3A****%40GMSD7", "a,pw=****,b", "x token=****", "GMSD7#pw=****",
                               "x pw=&quot;****&quot; y", "rover1:****@host"})
        QVERIFY2(report.contains(masked), masked);
    pages += report;
    for (const QByteArray &secret : qAsConst(m_sent)) {
        QVERIFY2(!pages.contains(secret), secret.constData());
        QVERIFY2(!pages.contains(QUrl::toPercentEncoding(QString::fromLatin1(secret))), secret.constData());
    }
}

void TestProtection::failedLoginsAreLoggedAndBounded()
{
    const QString from = QStringLiteral("127.0.0.3");
    for (int k = 0; k < 30; ++k) {
        const QByteArray page = post(m_port, from, QStringLiteral("CMDreq"),
                                     {QStringLiteral("email=") + kOperator, QStringLiteral("pw=Wrong-Guess-%1").arg(k)});
        QVERIFY2(page.startsWith("HTTP/1.1 400"), qPrintable(QString::number(k)));
    }
    // The ban is decided when the last failed connection ends: a login that
    // connects after that is answered at once, before its request is read,
    // and one that connects just before is answered when its request
    // arrives. Either way it opens no session. Sent raw, in one write: curl
    // sends the form after the header, and a send into a connection the
    // caster has already answered and closed fails, so curl shows nothing.
    const QByteArray form = "email=" + QUrl::toPercentEncoding(kOperator) + "&pw="
        + QUrl::toPercentEncoding(QString::fromLatin1(kPassword));
    const QByteArray refused = exchange(m_port,
                                        "POST /VESK::CMDreq HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: e2e\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                            + QByteArray::number(form.size()) + "\r\n\r\n" + form,
                                        3000, from);
    // A browser is told which rule keeps it out and until when, not handed
    // the rovers' sandbox greeting or a bare status line.
    QVERIFY2(refused.startsWith("HTTP/1.1 403 Forbidden\r\n"), refused.left(200).constData());
    QVERIFY2(refused.contains("Rule: <b>30 or more connections ended within 5 minutes</b>"), refused.constData());
    QVERIFY2(refused.contains("The ban ends at <b>"), refused.constData());
    QVERIFY(tokenOf(refused).isEmpty());
    // So is a browser that only asks for a page.
    const QByteArray page = exchange(m_port, "GET /VESK::Login HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n",
                                     3000, from);
    QVERIFY2(page.startsWith("HTTP/1.1 403 Forbidden\r\n") && page.contains("30 or more connections ended within 5 minutes"),
             page.left(300).constData());
}

void TestProtection::refusedPushesGetARefusal()
{
    // Sandboxed by its failed logins: an NTRIP 1 push and an NTRIP 2 one.
    QCOMPARE(exchange(m_port, kPush, 2000, QStringLiteral("127.0.0.3")), QByteArray("ICY 403 Forbidden\r\n\r\n"));
    const QByteArray post2 = exchange(m_port,
                                      "POST /MP2 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP e2e\r\n"
                                      "Authorization: Basic czI6cHcy\r\n\r\n",
                                      2000, QStringLiteral("127.0.0.3"));
    QVERIFY2(post2.startsWith("HTTP/1.1 403 Forbidden\r\n"), post2.constData());

    // Banned by its restored ban: the page names the rule and the end.
    const QByteArray page = exchange(m_port, kPush, 2000, QStringLiteral("127.0.0.5"));
    QVERIFY2(page.startsWith("HTTP/1.1 403 Forbidden\r\n"), page.constData());
    QVERIFY2(page.contains("Rule: <b>more than 70 connections in one minute</b>"), page.constData());
    const QByteArray ends = QLocale::c().toString(m_banEnd, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    QVERIFY2(page.contains("The ban ends at <b>" + ends + "</b>"), page.constData());
    QVERIFY(!table(m_port, QStringLiteral("127.0.0.5")).startsWith("SOURCETABLE"));

    // A browser on the TLS listener reads the same page once its handshake
    // is done.
    QSslSocket browser;
    QVERIFY(browser.bind(QHostAddress(QStringLiteral("127.0.0.5"))));
    browser.setPeerVerifyMode(QSslSocket::VerifyNone);
    browser.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_tlsPort);
    QVERIFY2(browser.waitForEncrypted(10000), qPrintable(browser.errorString()));
    browser.write("GET /VESK::Login HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 Chrome/120.0\r\n\r\n");
    QByteArray overTls;
    QVERIFY(QTest::qWaitFor([&]() {
        overTls += browser.readAll();
        return browser.state() == QAbstractSocket::UnconnectedState;
    }, 10000));
    overTls += browser.readAll();
    QVERIFY2(overTls.startsWith("HTTP/1.1 403 Forbidden\r\n") && overTls.contains("Rule: <b>more than 70 connections in one minute</b>"),
             overTls.left(300).constData());
}

// A base pushed with the master password (str2str, as the README shows)
// goes away: the rovers of one address that retry its name get the table
// each time, more often than the quick-reconnect rule allows, and are
// neither sandboxed nor banned; the base comes back and they are served.
void TestProtection::masterPasswordBaseAwayIsNotHeldAgainstRovers()
{
    QByteArray warm, file;
    stationStream(&warm, &file);
    QVERIFY(!QTest::currentTestFailed());
    const QStringList push{QStringLiteral("-out"), QStringLiteral("ntrips://:%1@127.0.0.1:%2/MBASE").arg(kMasterPush).arg(m_port)};
    {
        Peer base(QStringLiteral("str2str"), push);
        QVERIFY(base.started());
        QVERIFY(pushUntilListed(base, m_port, "MBASE", warm));
        base.stop();
    }
    QVERIFY(QTest::qWaitFor([&]() { return !rev1Table(m_port).contains("STR;MBASE;"); }, 30000));
    const QByteArray rover = "GET /MBASE HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\nAuthorization: Basic "
        + kRover.toLatin1().toBase64() + "\r\n\r\n";
    const QString from = QStringLiteral("127.0.0.12");
    for (int k = 0; k < 40; ++k) {
        const QByteArray reply = exchange(m_port, rover, 3000, from);
        QVERIFY2(reply.startsWith("SOURCETABLE 200 OK\r\n"), qPrintable(QString::number(k) + QLatin1Char(' ') + QString::fromLatin1(reply.left(100))));
    }
    Peer back(QStringLiteral("str2str"), push);
    QVERIFY(back.started());
    QVERIFY(pushUntilListed(back, m_port, "MBASE", warm));
    const QByteArray served = exchange(m_port, rover, 1500, from);
    QVERIFY2(served.startsWith("ICY 200 OK\r\n"), served.left(100).constData());
    back.stop();
}

void TestProtection::exemptSurvivesRestart()
{
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    const QString ini = m_run.dataDir() + QStringLiteral("/veskNTRIP.ini");
    {
        // The program saved the list in its own form; a saved ban of the
        // exempt address is put back beside the other one's.
        QSettings s(ini, QSettings::IniFormat);
        s.setIniCodec("UTF-8"); // as the program reads and writes it
        // Typed without quotes, the list stays a list.
        const QString exempt = listSettingText(s.value(QStringLiteral("IPbanSettings/exemptIPs")));
        QVERIFY2(exempt.contains(QLatin1String("127.000.000.009~0#")), qPrintable(exempt));
        QString temp = listSettingText(s.value(QStringLiteral("IPbanSettings/tempBannedIPs")));
        QVERIFY2(temp.contains(QLatin1String("127.000.000.005-")), qPrintable(temp));
        QVERIFY2(!temp.contains(QLatin1String("127.000.000.009")), qPrintable(temp));
        s.setValue(QStringLiteral("IPbanSettings/tempBannedIPs"),
                   temp + QStringLiteral(", ") + tempBan(QStringLiteral("127.000.000.009"), m_banEnd));
    }
    // Failed logins are in the console log with the e-mail and the
    // address; no password is anywhere in the data folder.
    const QByteArray files = allFiles(m_run.dataDir());
    QVERIFY(files.contains("Failed web login for <b>op@example.org</b> from 127.0.0.3"));
    QVERIFY(!files.contains("Wrong-Guess-"));
    QVERIFY(!m_token.isEmpty());
    QVERIFY2(!files.contains(m_token.toLatin1()), whereIs(m_run.dataDir(), m_token.toLatin1()).constData());
    QVERIFY2(!files.contains(kPassword), whereIs(m_run.dataDir(), kPassword).constData());
    QVERIFY(files.contains("tk=****"));
    for (const QByteArray &secret : qAsConst(m_sent))
        QVERIFY2(!files.contains(secret), whereIs(m_run.dataDir(), secret).constData());
    // The exempt address tripped the per-minute rule many times over; the
    // spared ban is said once for its period, not once per connection. Its
    // ends are not kept, so the quick-reconnect rule never came to it.
    // (The console file writes each "," as ";".)
    QCOMPARE(files.count("the IP 127.0.0.9 [] is exempt from being banned; skipping ban step."), 1);
    QCOMPARE(files.count("skipping ban/sandbox steps."), 0);

    m_run.start();
    QVERIFY(table(m_port, QStringLiteral("127.0.0.9")).startsWith("SOURCETABLE 200 OK\r\n"));
    QVERIFY(exchange(m_port, kPush, 2000, QStringLiteral("127.0.0.5")).startsWith("HTTP/1.1 403 Forbidden\r\n"));
    m_run.terminate();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestProtection)
#include "tst_protection.moc"
