// Logging in from a browser (curl) to the running caster: who gets a session
// in which realm and mode, who gets the bad-login or the rejected reply (byte
// for byte), secure logins over TLS only, a granted token that works for a
// posted STATUS from its own address only, the login page and its template,
// and the status page every caller gets for itself: anonymous callers get no
// session, no token and never the administrator's view. No transcript or
// connections log holds a password.
#include "support/webrig.h"

#include "foundation/datafolder.h"
#include "foundation/filewriting.h"
#include "web/adminclient.h"

using namespace webtest;

// Each test builds a WebRig of its own, starts the caster in it, sends requests through curl and
// judges the raw reply, head and body together. The certificate is made once for the whole run,
// while the web settings are written anew before each test function and each data row. That order
// matters, since tests turn Misc switches before starting the rig and never turn them back
// themselves. Session counts and transcripts are read from the same rig, so they cover that test's
// own requests only.
class TestWebLogin : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home, m_data, m_certs;

    // Takes everything before the first CRLF, so the tests compare the whole line with its reason
    // phrase: "HTTP/1.1 200 Ok" has to match in letter case too.
    static QString statusLine(const QByteArray &reply) { return QString::fromLatin1(reply.left(reply.indexOf("\r\n"))); }
    // What follows the reply's head.
    static QString bodyOf(const QByteArray &reply) { return QString::fromUtf8(reply.mid(reply.indexOf("\r\n\r\n") + 4)); }

private slots:
    // Runs once before all tests. A failed check here keeps every test function from running, so a
    // missing tool shows up as one clear failure instead of many odd ones.
    void initTestCase()
    {
        inbound::setUpProgram(m_home, m_data);
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());
        QProcess openssl;
        openssl.setWorkingDirectory(m_certs.path());
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                                                  "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
        // Making an RSA key takes a varying time, hence the generous minute. This also fails when
        // openssl could not be started at all, so it needs no lookup like the one for curl.
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }
    // Qt Test calls this before every test function and again before every data row, so a row that
    // turned a switch off does not decide the outcome of the next one.
    void init() { writeWebSettings(false); }

    // A refused row with empty marks has its body compared in full with a fixed page; one with
    // marks is checked for those texts only. Choose the marks of a new row with that in mind.
    void logins_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("realm");
        // A leading "!" reverses the meaning: "allowCustUse" is set to false, while
        // "!requireSecure" sets requireSecure to true. Empty leaves the settings as init() wrote
        // them.
        QTest::addColumn<QString>("settingOff"); // a Misc switch turned off for the row
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("marks"); // texts of the reply, "|"-separated

        const QString ok = QStringLiteral("HTTP/1.1 200 Ok");
        const QString bad = QStringLiteral("HTTP/1.1 400 Bad Request");
        const QString rejected = QStringLiteral("HTTP/1.1 401 Unauthorized");
        QTest::newRow("admin read-write") << kAdminEmail << kAdminRw << QString() << QString() << ok
                                          << "<title> Caster_Admin </title>|<u>Read-Write</u>|Owner/Operator|Admin account";
        QTest::newRow("admin read-only") << kAdminEmail << kAdminRo << QString() << QString() << ok
                                         << "<u>Read-Only</u>|Admin account";
        // Naming the realm ADMIN leads to the same account as leaving the realm blank, as in the
        // two rows before.
        QTest::newRow("admin realm ADMIN") << kAdminEmail << kAdminRw << "ADMIN" << QString() << ok << "Admin account";
        QTest::newRow("admin staff") << kStaffEmail << kStaffPw << QString() << QString() << ok
                                     << "Customer_Caster_Admin|Admin staff|[Staffer: staff@example.org]";
        // The credentials are those of the row before, which get in, so only the switch can
        // account for the refusal.
        QTest::newRow("admin staff while staff off") << kStaffEmail << kStaffPw << QString() << "allowAdminStaffUse"
                                                     << bad << "";
        QTest::newRow("inactive staff") << kIdleStaffEmail << kStaffPw << QString() << QString() << bad << "";
        // The realm field stays blank here; "Acme:" in front of the address picks the realm
        // instead.
        QTest::newRow("realm in e-mail field") << "Acme:" + kCustomerStaffEmail << kCustomerStaffPw << QString()
                                               << QString() << ok << "Firm: Acme|Acme [Staffer:";
        // No realm is given in either field, yet the customer's own address leads to its account,
        // and the read-only password to the read-only mode.
        QTest::newRow("customer by its e-mail") << kCustomerEmail << kCustomerRo << QString() << QString() << ok
                                                << "Customer: Acme|<u>Read-Only</u>";
        // Address and password are right for the administrator, so the refusal comes from the
        // realm alone.
        QTest::newRow("unknown realm") << kAdminEmail << kAdminRw << "Nobody" << QString() << bad << "";
        QTest::newRow("wrong password") << kAdminEmail << "AdminRw-2" << QString() << QString() << bad << "";
        // An address without "@" is answered with 401, whereas a well-formed one with a wrong
        // password gets 400.
        QTest::newRow("ill-formed e-mail") << "boss.example.org" << kAdminRw << QString() << QString() << rejected
                                           << "REJECTED";
        QTest::newRow("customers off") << kCustomerEmail << kCustomerRw << QString() << "allowCustUse" << bad << "";
        QTest::newRow("web interface off") << kAdminEmail << kAdminRw << QString() << "webApiState" << bad << "";
        // The refusal says why instead of blaming the credentials.
        QTest::newRow("secure required, plain listener") << kAdminEmail << kAdminRw << QString() << "!requireSecure"
                                                          << bad << "Log-ins are taken over TLS only";
    }

    void logins()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, realm);
        QFETCH(QString, settingOff);
        QFETCH(QString, status);
        QFETCH(QString, marks);
        // The switch is set before the rig starts, so the caster has it from its first request on.
        if (settingOff.startsWith(QLatin1Char('!')))
            AppSettings::instance()->setMisc(settingOff.mid(1), true);
        else if (!settingOff.isEmpty())
            AppSettings::instance()->setMisc(settingOff, false);
        WebRig w;
        QVERIFY(w.rig.start());
        const QByteArray reply = w.login(email, password, realm);
        QCOMPARE(statusLine(reply), status);
        // "<u>Read-Only</u>|Admin account" becomes two searches, and empty marks become none. The
        // searches run over the whole reply, head included.
        for (const QString &mark : marks.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            QVERIFY2(reply.contains(mark.toUtf8()), reply.constData());
        const bool granted = status.contains(QLatin1String("200"));
        // The rig is new, so the count is exact: one session for a granted login, and none left
        // behind by a refused one.
        QCOMPARE(w.sessions().count(), granted ? 1 : 0);
        // With no marks to look for, the body must equal the fixed page exactly, so a refusal
        // can't let slip which part of the login was wrong.
        if (!granted && marks.isEmpty()) {
            const QString expected = status.contains(QLatin1String("401")) ? AdminClient::kRejectedPage
                                                                           : AdminClient::kBadLoginPage;
            // The reply carries two more line ends after the page text, and they count in the
            // comparison.
            QCOMPARE(bodyOf(reply), expected + QStringLiteral("\r\n\r\n"));
        }
        // The password never reaches the console or the page.
        QVERIFY(!w.rig.transcript().contains(password));
        QVERIFY(!reply.contains(password.toUtf8()));
        // An Authorization header can carry credentials in base64, which the search for the plain
        // password would miss, so the header's name must be absent as well.
        QVERIFY(!w.rig.transcript().contains(QStringLiteral("Authorization")));
    }

    // The welcome page offers what the session may use, and says why where
    // it offers nothing.
    void welcomePageOffersWhatTheSessionMay_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("present"); // "|"-separated
        QTest::addColumn<QString>("absent");
        const QString reports = QStringLiteral("/VESK::STATUS|/VESK::PROCESS|/VESK::UPTIME|/VESK::N-AGENT");
        // Shared by all three rows: the operator's rows expect these texts, the customer's row
        // expects every one of them to be missing.
        const QString operatorOnly = QStringLiteral("/VESK::IP_USE|/VESK::IP_BANS|Map-Bases|Map-Users|/VESK::CONSOLE_ENTRIES|"
                                                    "Search and manage IP connections.");
        // The absent texts are the notes a customer without accounts gets, so the operator's page
        // must not fall back on them.
        QTest::newRow("operator read-write")
            << kAdminEmail << kAdminRw
            << reports + "|" + operatorOnly + "|/VESK::USERS_ALL|/VESK::USERS_FFA|Add a New User Account (NTRIP Client)"
                   "|Sorry, No such Entries are present."
            << "There are no active User Accounts|There are no Base Stations assigned";
        // Read-only still sees the lists, but not the command for adding a new account.
        QTest::newRow("operator read-only") << kAdminEmail << kAdminRo << reports + "|" + operatorOnly + "|/VESK::USERS_ALL"
                                            << "/VESK::SELECTNEWNAME";
        // The public status pages (shown by default), never the operator's.
        QTest::newRow("customer without accounts")
            << kCustomerEmail << kCustomerRo
            << "/VESK::STATUS|/VESK::UPTIME|There are no active User Accounts assigned to this Customer Account."
                   "|There are no Base Stations assigned to this Customer Account."
            << operatorOnly + "|/VESK::USERS_ALL|/VESK::SELECTNEWNAME|/VESK::PROCESS|/VESK::N-AGENT";
    }

    void welcomePageOffersWhatTheSessionMay()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, present);
        QFETCH(QString, absent);
        WebRig w;
        QVERIFY(w.rig.start());
        const QByteArray reply = w.login(email, password, QString());
        // Checked before the texts, because a refusal page would pass all the absent checks
        // without proving anything.
        QCOMPARE(statusLine(reply), QStringLiteral("HTTP/1.1 200 Ok"));
        for (const QString &mark : present.split(QLatin1Char('|')))
            QVERIFY2(reply.contains(mark.toUtf8()), qPrintable(mark));
        // Empty parts are not skipped, and every reply contains the empty text. A row with an
        // empty absent column, or a stray "|" at its end, would therefore fail here.
        for (const QString &mark : absent.split(QLatin1Char('|')))
            QVERIFY2(!reply.contains(mark.toUtf8()), qPrintable(mark));
    }

    void tokenWorksFromItsOwnAddressOnly()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        const QByteArray welcome = w.login(kAdminEmail, kAdminRw, QString());
        const QString token = WebRig::tokenOf(welcome);
        QCOMPARE(token.size(), 20);
        QVERIFY(welcome.contains("action=\"http://127.0.0.1:" + QByteArray::number(w.rig.port()) + "/VESK::STATUS\""));

        // The same arguments serve both requests below, so the address they come from is the only
        // difference between them. With -d curl sends a POST.
        const QStringList post {QStringLiteral("-d"), QStringLiteral("tk=") + token, w.url(QStringLiteral("VESK::STATUS"))};
        const QByteArray status = w.curl(post);
        QCOMPARE(statusLine(status), QStringLiteral("HTTP/1.1 200 Ok"));
        QVERIFY(status.contains("<title> VESK::Status </title>"));
        QVERIFY(status.contains("Current Connections"));

        // The second argument is the address the request is sent from, here another loopback
        // address than the one that logged in.
        const QByteArray away = w.curl(post, QStringLiteral("127.0.0.2"));
        QCOMPARE(statusLine(away), QStringLiteral("HTTP/1.1 400 Bad Request"));
        QVERIFY(away.contains("Bad request or expired session"));
        // The refused attempt must not end the session, or anyone holding a token could log its
        // owner out from elsewhere.
        QVERIFY(w.sessions().isValidNonce(token));

        // A post without any field of its own gets the bad-login reply.
        const QByteArray empty = w.curl({QStringLiteral("-d"), QString(), w.url(QStringLiteral("VESK::STATUS"))});
        QCOMPARE(statusLine(empty), QStringLiteral("HTTP/1.1 400 Bad Request"));
        // The status line is the same as for the token from a foreign address, so only the body
        // tells the two refusals apart.
        QCOMPARE(bodyOf(empty), AdminClient::kBadLoginPage + QStringLiteral("\r\n\r\n"));
    }

    void secureLoginsOverTlsOnly()
    {
        // Both the switch and the certificate folder are set before the listener starts.
        AppSettings::instance()->setMisc(QStringLiteral("requireSecure"), true);
        WebRig w;
        QVERIFY(w.rig.useTls(m_certs.path()));
        QVERIFY(w.rig.start());
        const QByteArray welcome = w.login(kAdminEmail, kAdminRw, QString(), true);
        QCOMPARE(statusLine(welcome), QStringLiteral("HTTP/1.1 200 Ok"));
        const QString token = WebRig::tokenOf(welcome);
        // The buttons post back over TLS.
        QVERIFY(welcome.contains("action=\"https://127.0.0.1:"));
        // Shows that the token works over TLS first, so that its refusal on the plain listener
        // below can be put down to the connection and not to the token.
        const QByteArray status = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token,
                                          w.url(QStringLiteral("VESK::STATUS"), true)});
        QCOMPARE(statusLine(status), QStringLiteral("HTTP/1.1 200 Ok"));
        // The same session over a plain listener is refused (past its
        // start-up minute, so its pages are served).
        QVERIFY(w.rig.start(1));
        // The address is spelled out because this request goes to the second listener, port(1),
        // while the TLS one stays up on port().
        const QByteArray plain = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token,
                                         QStringLiteral("http://127.0.0.1:%1/VESK::STATUS").arg(w.rig.port(1))});
        QVERIFY2(plain.contains("Bad request or expired session"), plain.constData());
        // The plain listener's login page takes no password: it links the
        // TLS listener's.
        const QByteArray plainPage = w.curl({QStringLiteral("http://127.0.0.1:%1/VESK::Login").arg(w.rig.port(1))});
        // The link has to carry port(), the TLS listener's, and not port(1), which served this
        // page.
        QVERIFY2(plainPage.contains("Log-ins are taken over TLS only") && !plainPage.contains("name=pw")
                     && !plainPage.contains("type=password")
                     && plainPage.contains("<a href=\"https://127.0.0.1:" + QByteArray::number(w.rig.port()) + "/VESK::Login\">"),
                 plainPage.constData());
        // The login page posts to the TLS listener that served it.
        const QByteArray page = w.curl({w.url(QStringLiteral("VESK::Login"), true)});
        QVERIFY2(page.contains("action=\"https://127.0.0.1:" + QByteArray::number(w.rig.port()) + "/VESK::CMDreq\""),
                 page.constData());
    }

    // The three stages build on each other: no template file, the installed one, then the
    // operator's own. The caster keeps running throughout, so each request must pick up the file
    // as it is at that moment.
    void loginPageFromTemplateOrBuiltIn()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        // The result is not checked, since a file that was never there serves just as well.
        QFile::remove(Reports::loginTemplatePath());
        const QByteArray builtIn = w.curl({w.url(QStringLiteral("VESK::Login"))});
        QCOMPARE(statusLine(builtIn), QStringLiteral("HTTP/1.1 200 Ok"));
        QVERIFY(builtIn.contains("value=\"0000\""));
        QVERIFY(builtIn.contains("name=\"pw\""));

        QVERIFY(Reports::installLoginTemplate());
        const QByteArray page = w.curl({w.url(QStringLiteral("VESK::Login"))});
        QVERIFY(page.contains("name=\"realm\""));
        // Placeholders are written between "$$" pairs, so none may be left once the page is filled
        // in.
        QVERIFY(!page.contains("$$"));
        QVERIFY(page.contains("action=\"http://127.0.0.1:" + QByteArray::number(w.rig.port()) + "/VESK::CMDreq\""));

        // The operator's own page is never replaced.
        QVERIFY(writeTextFile(Reports::loginTemplatePath(), QStringLiteral("<body>Own $$CASTER_URL$$</body>")) > 0);
        // Installing again reports success although it leaves the existing file alone; the page
        // fetched next proves that the text survived.
        QVERIFY(Reports::installLoginTemplate());
        const QByteArray own = w.curl({w.url(QStringLiteral("VESK::Login"))});
        QVERIFY(own.contains("<body>Own 127.0.0.1:" + QByteArray::number(w.rig.port()) + "</body>"));
    }

    void statusPageIsBuiltForEachCaller()
    {
        WebRig w;
        QVERIFY(w.rig.start());
        const QString token = WebRig::tokenOf(w.login(kAdminEmail, kAdminRw, QString()));
        // An empty token would make the later search for it in the anonymous page meaningless, as
        // every text contains the empty one.
        QVERIFY(!token.isEmpty());
        // The administrator asks first on purpose: if the page were kept and shared between
        // callers, the anonymous request that follows would be handed this one.
        const QByteArray admin = w.curl({QStringLiteral("-d"), QStringLiteral("tk=") + token,
                                         w.url(QStringLiteral("VESK::STATUS"))});
        QVERIFY(admin.contains("Current Connections"));

        // Within the same five seconds an anonymous caller gets its own page.
        const QByteArray anonymous = w.curl({w.url(QStringLiteral("VESK::STATUS"))});
        QCOMPARE(statusLine(anonymous), QStringLiteral("HTTP/1.1 200 Ok"));
        QVERIFY(anonymous.contains("There are currently <b>1</b> public mount points"));
        QVERIFY(!anonymous.contains("Current Connections"));
        QVERIFY(!anonymous.contains(token.toUtf8()));
        QVERIFY(!anonymous.contains("tk="));
        // The one session is the administrator's, so the anonymous request has not added any.
        QCOMPARE(w.sessions().count(), 1);

        // A token in an address is refused, the right one from its own
        // address as much as a stolen one from elsewhere: sessions travel
        // in posted forms only.
        for (const QString &from : {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}) {
            const QByteArray got = w.curl({w.url(QStringLiteral("VESK::STATUS?tk=") + token)}, from);
            QCOMPARE(statusLine(got), QStringLiteral("HTTP/1.1 405 Method Not Allowed"));
            // The refusal must show neither view: not the administrator's page, and not the public
            // one in its place either.
            QVERIFY(!got.contains("Current Connections") && !got.contains("public mount points"));
        }

        // An unknown command is refused with the ill-formed page.
        const QByteArray unknown = w.curl({w.url(QStringLiteral("VESK::NOSUCH"))});
        QVERIFY(unknown.contains("<i>Ill--Formed</i> command"));
    }
};

#include "common/testmain.h"
// The .moc file included after this line holds the meta-object code of the class. It is needed
// because a Q_OBJECT class is defined in a .cpp file, and it has to come after the class
// definition.
VESK_TEST_GUILESS_MAIN(TestWebLogin)
#include "tst_weblogin.moc"
