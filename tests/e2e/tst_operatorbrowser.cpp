// The web pages of the real program in a real browser engine, with the ban
// rules as they come, a base station pushing in and a rover reporting its
// position, all from the browser's own address:
// - the operator walks the pages over TLS at one page a second for two
//   minutes, maps included, by the forms and links the pages offer: the
//   address is never banned or sandboxed, the base and the rover are never
//   cut, and no form or link of any page leads to a plain listener or to a
//   document-viewer address;
// - the public pages over TLS link over TLS only, and what they link answers;
// - the welcome pages of the operator, a customer and a customer's staff
//   member offer only buttons the session may use: pressing each one gets
//   its page, never a refusal.
// Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/casterrun.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

using browsertest::runScript;

namespace {

const QString kEmail = QStringLiteral("op@example.org");
const QString kRw = QStringLiteral("Guard-Op-Secret-53");
// The customer and staff logins of the README's recipe.
const QString kCustomer = QStringLiteral("owner@acme.example");
const QString kCustomerPw = QStringLiteral("acme-rw-pass");
const QString kStaff = QStringLiteral("hand@acme.example");
const QString kStaffPw = QStringLiteral("hand-pw-2");
const QByteArray kCustomers =
    "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n"
    "allowUserEditAPI=\"ON,5,YWNtZS1ydy1wYXNz\"\nallowGeneralCmdsAPI=\"ON,5,\"\n"
    "staffList=VCxKbyBIYW5kLGhhbmRAYWNtZS5leGFtcGxlLFQsYUdGdVpDMXdkeTB5LEYsLENBMDAzMDAxLCwwLDAsLDAsMCxGLA==\n";

// What a page says when a request was refused, banned or sandboxed.
const QStringList kRefusals = {QStringLiteral("may result in your IP being banned"), QStringLiteral("Bad Web API Request"),
                               QStringLiteral("Expired session"), QStringLiteral("Request Rejected"),
                               QStringLiteral("sandbox time"), QStringLiteral("BANNED"),
                               QStringLiteral("taken only from a posted form"), QStringLiteral("403 Forbidden")};

class Page : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // The listener's certificate is the test's own, self-signed.
    bool certificateError(const QWebEngineCertificateError &) override { return true; }
    QWebEnginePage *createWindow(WebWindowType) override { return this; }
};

// One way on from a page: a form as its button would send it, or a link.
struct Offer
{
    QString method, action, body, label;
    QString command() const
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("/VESK::([A-Za-z0-9_\\-]+)")).match(action);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // The changes themselves are not pressed: the walk reads.
    bool isChange() const
    {
        const QString c = command();
        return c.startsWith(QLatin1String("UPDATE_")) || c.endsWith(QLatin1String("2")) || c == QLatin1String("CMDreq")
            || c == QLatin1String("Login") || c.isEmpty();
    }
};

// The forms and links of the page that lead to a command of the caster.
const char *kOffers = R"JS(
(function () {
  var out = [];
  Array.from(document.forms).forEach(function (f) {
    if (!/\/VESK::/.test(f.action)) return;
    var b = f.querySelector('input[type=submit],button');
    var data = new FormData(f);
    if (b && b.name) data.append(b.name, b.value);
    out.push([(f.getAttribute('method') || 'get').toUpperCase(), f.action, new URLSearchParams(data).toString(),
              b ? (b.value || b.textContent) : ''].join('\t'));
  });
  document.querySelectorAll('a[href]').forEach(function (a) {
    // (a jump within the page, or a map's own control, is no way on)
    var h = a.getAttribute('href');
    if (/\/VESK::/.test(a.href) && !a.hash && h.charAt(0) != '#') out.push(['GET', a.href, '', a.textContent].join('\t'));
  });
  return out.join('\n');
})()
)JS";

// Every address the page sends to or loads from.
const char *kAddresses = R"JS(
(function () {
  var out = [];
  Array.from(document.forms).forEach(function (f) { out.push(f.action); });
  document.querySelectorAll('[formaction]').forEach(function (e) { out.push(e.formAction); });
  document.querySelectorAll('a[href],area[href],link[href]').forEach(function (e) { out.push(e.href); });
  document.querySelectorAll('script[src],img[src],iframe[src]').forEach(function (e) { out.push(e.src); });
  return out.join('\n');
})()
)JS";

QList<Offer> offersOf(Page &page)
{
    QList<Offer> offers;
    const QStringList lines = runScript(page, QLatin1String(kOffers)).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        offers << Offer {f.value(0), f.value(1), f.value(2), f.value(3).simplified()};
    }
    return offers;
}

bool waitLoaded(QSignalSpy &spy, int before)
{
    return QTest::qWaitFor([&] { return spy.count() > before; }, 30000) && spy.last().first().toBool();
}

} // namespace

class TestOperatorBrowser : public QObject
{
    Q_OBJECT
    CasterRun m_run;
    QTemporaryDir m_certs;
    quint16 m_tlsPort = 0;
    std::unique_ptr<Peer> m_source;
    QTcpSocket m_rover;
    QTimer m_feed;
    QByteArray m_warm, m_file;
    qint64 m_roverBytes = 0;

    // Loads an offer as its button or link sends it; the page's text after.
    bool follow(Page &page, QSignalSpy &loaded, const Offer &o)
    {
        const int before = loaded.count();
        if (o.method == QLatin1String("POST")) {
            QWebEngineHttpRequest request(QUrl(o.action), QWebEngineHttpRequest::Post);
            request.setHeader("Content-Type", "application/x-www-form-urlencoded");
            request.setPostData(o.body.toUtf8());
            page.load(request);
        } else {
            QUrl url(o.action);
            if (!o.body.isEmpty())
                url.setQuery(o.body);
            page.load(url);
        }
        return waitLoaded(loaded, before);
    }
    QString text(Page &page) { return runScript(page, QStringLiteral("document.documentElement.innerText")).toString(); }
    QString refusalIn(const QString &text)
    {
        for (const QString &r : kRefusals) {
            if (text.contains(r))
                return r;
        }
        return QString();
    }
    // Addresses of the page that leave the page's TLS listener for the
    // caster in clear, or that a browser cannot open.
    QStringList strayAddresses(Page &page)
    {
        QStringList stray;
        const QStringList all = runScript(page, QLatin1String(kAddresses)).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &a : all) {
            const QUrl u(a);
            const bool caster = u.host() == QLatin1String("127.0.0.1") || u.host() == QLatin1String("localhost");
            if ((caster && (u.scheme() == QLatin1String("http") || u.port() == m_run.port()))
                || a.startsWith(QLatin1String("s-report:"), Qt::CaseInsensitive))
                stray << a;
        }
        return stray;
    }
    bool login(Page &page, QSignalSpy &loaded, const QString &realm, const QString &email, const QString &password)
    {
        int before = loaded.count();
        page.load(QUrl(QStringLiteral("https://127.0.0.1:%1/VESK::Login").arg(m_tlsPort)));
        if (!waitLoaded(loaded, before))
            return false;
        before = loaded.count();
        runScript(page, QStringLiteral("document.getElementById('realm').value='%1';document.getElementById('email').value='%2';"
                                       "document.getElementById('pw').value='%3';document.forms[0].submit();true")
                            .arg(realm, email, password));
        if (!waitLoaded(loaded, before))
            return false;
        return runScript(page, QStringLiteral("(document.querySelector('input[name=tk]')||{}).value||''")).toString().size() == 20;
    }

private slots:
    void initTestCase();
    void operatorBrowsingNeverLocksOut();
    void publicPagesStayOnTls();
    void welcomeButtonsAnswer();
    void cleanupTestCase();
};

void TestOperatorBrowser::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty(), "str2str");
    makeTestCertificate(m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    stationStream(&m_warm, &m_file);
    QVERIFY(!QTest::currentTestFailed());

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    const QString dir = m_run.dataDir();
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"), kCustomers);
    m_tlsPort = freePort();
    QVERIFY(m_tlsPort);
    addTlsListener(dir + QStringLiteral("/veskNTRIP.ini"), m_tlsPort, m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    {
        QSettings ini(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        // The ban rules as they come: nothing exempt.
        ini.remove(QStringLiteral("IPbanSettings"));
        ini.setValue(QStringLiteral("Misc/webApiState"), true);
        ini.setValue(QStringLiteral("Misc/requireSecure"), true);
        ini.setValue(QStringLiteral("Misc/webShowStats"), true);
        ini.setValue(QStringLiteral("Misc/allowCustUse"), true);
        ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
        ini.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(kEmail.toUtf8().toBase64()));
        ini.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(kRw.toUtf8().toBase64()));
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([this] { return canConnect(m_tlsPort); }, 30000), "the TLS listener does not listen");

    // A base station pushes in and a rover reports its position, both from
    // the browser's address.
    m_source.reset(new Peer(QStringLiteral("str2str"),
                            {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(m_run.port())}));
    QVERIFY(m_source->started());
    QVERIFY2(pushUntilListed(*m_source, m_run.port(), "MP1", m_warm), m_source->err().constData());
    m_source->write(m_file);
    m_rover.connectToHost(QStringLiteral("127.0.0.1"), m_run.port());
    QVERIFY(m_rover.waitForConnected(10000));
    m_rover.write("GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP GuardRover/1.0\r\nAuthorization: Basic "
                  + QByteArray("rover:rpass").toBase64() + "\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return m_rover.bytesAvailable() > 0; }, 15000));
    QVERIFY2(m_rover.readAll().contains("200"), "the rover was not accepted");
    connect(&m_rover, &QTcpSocket::readyRead, this, [this] { m_roverBytes += m_rover.readAll().size(); });
    connect(&m_feed, &QTimer::timeout, this, [this] {
        static int n = 0;
        ++n;
        const QString body = QStringLiteral("GPGGA,1200%1.00,4000.%2,N,10500.0000,W,4,12,0.8,1600.0,M,-20.0,M,1.0,0000")
                                 .arg(n % 60, 2, 10, QLatin1Char('0'))
                                 .arg(n % 100, 4, 10, QLatin1Char('0'));
        quint8 sum = 0;
        for (const QChar c : body)
            sum ^= quint8(c.toLatin1());
        m_rover.write(QStringLiteral("$%1*%2\r\n").arg(body).arg(sum, 2, 16, QLatin1Char('0')).toUpper().toLatin1());
        m_source->write(m_file.left(2000));
    });
    m_feed.start(500);
    QTest::qWait(3000);
}

void TestOperatorBrowser::operatorBrowsingNeverLocksOut()
{
    Page page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    QVERIFY2(login(page, loaded, QString(), kEmail, kRw), "the operator's login failed");
    QList<Offer> hub;
    for (const Offer &o : offersOf(page)) {
        if (!o.isChange())
            hub << o;
    }
    QVERIFY(!hub.isEmpty());

    // One page a second for two minutes; each step takes the way on that
    // the walk has taken least, from this page or from any page before (the
    // latest form of each command: the session is the same).
    QHash<QString, int> visits;
    QMap<QString, Offer> known;
    for (const Offer &o : hub)
        known.insert(o.command(), o);
    QStringList problems, stray;
    QList<Offer> here = hub;
    QElapsedTimer walk;
    walk.start();
    int pages = 0;
    // (A loaded machine takes longer than a second for a map page: the walk
    // then goes on until it has shown as many pages.)
    while (walk.elapsed() < 120000 || pages < 120) {
        QElapsedTimer step;
        step.start();
        QList<Offer> choices;
        for (const Offer &o : here) {
            if (!o.isChange()) {
                choices << o;
                known.insert(o.command(), o);
            }
        }
        choices << known.values();
        const Offer *next = &choices.first();
        for (const Offer &o : choices) {
            if (visits.value(o.command()) < visits.value(next->command()))
                next = &o;
        }
        const Offer chosen = *next;
        ++visits[chosen.command()];
        ++pages;
        if (!follow(page, loaded, chosen)) {
            problems << QStringLiteral("not loaded: %1 %2").arg(chosen.command(), chosen.label);
            here.clear();
            continue;
        }
        const QString refusal = refusalIn(text(page));
        if (!refusal.isEmpty())
            problems << QStringLiteral("%1 (%2): %3").arg(chosen.command(), chosen.label, refusal);
        for (const QString &a : strayAddresses(page))
            stray << chosen.command() + QStringLiteral(": ") + a;
        here = offersOf(page);
        if (step.elapsed() < 1000)
            QTest::qWait(int(1000 - step.elapsed()));
    }
    qInfo("%d pages: %s", pages, qPrintable(QStringList(visits.keys()).join(QLatin1Char(' '))));
    // The maps were among the pages, the console page too.
    for (const char *c : {"BASEandUSERMAP", "USERMAP", "USERREPORT", "STATUS", "MOUNTPT", "CONSOLE_ENTRIES", "STREAMS"})
        QVERIFY2(visits.value(QLatin1String(c)) > 0, c);

    // The base and the rover are still served, and the address is neither
    // banned nor sandboxed.
    const qint64 before = m_roverBytes;
    QVERIFY2(QTest::qWaitFor([&] { return m_roverBytes > before; }, 10000), "the rover gets no more data");
    QCOMPARE(m_rover.state(), QAbstractSocket::ConnectedState);
    const QByteArray table = exchange(m_run.port(), "GET / HTTP/1.0\r\nUser-Agent: NTRIP e2e\r\n\r\n", 5000,
                                      QStringLiteral("127.0.0.1"));
    QVERIFY2(table.startsWith("SOURCETABLE 200 OK\r\n"), table.left(200).constData());
    QVERIFY2(listed(table, "MP1"), "the base station was cut");
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char('\n'))));
}

void TestOperatorBrowser::publicPagesStayOnTls()
{
    Page page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort);
    QList<Offer> queue;
    for (const char *path : {"/VESK::STATUS", "/VESK::UPTIME", "/VESK::STREAMS", "/VESK::MOUNTPT?baseName=MP1"})
        queue << Offer {QStringLiteral("GET"), base + QLatin1String(path), QString(), QString()};
    // The public pages and every way on they offer, each once.
    QSet<QString> seen;
    QStringList problems, stray;
    int pages = 0;
    while (!queue.isEmpty()) {
        const Offer o = queue.takeFirst();
        if (seen.contains(o.action + o.body))
            continue;
        seen << o.action + o.body;
        ++pages;
        if (!follow(page, loaded, o)) {
            problems << QStringLiteral("not loaded: ") + o.action;
            continue;
        }
        const QString refusal = refusalIn(text(page));
        if (!refusal.isEmpty())
            problems << QStringLiteral("%1: %2").arg(o.action, refusal);
        for (const QString &a : strayAddresses(page))
            stray << o.action + QStringLiteral(": ") + a;
        if (pages < 40)
            queue << offersOf(page);
    }
    QVERIFY(pages >= 4);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char('\n'))));
}

void TestOperatorBrowser::welcomeButtonsAnswer()
{
    struct Login
    {
        const char *who;
        QString realm, email, password;
    };
    const QList<Login> logins = {{"operator", QString(), kEmail, kRw},
                                 {"customer", QString(), kCustomer, kCustomerPw},
                                 {"customer's staff", QStringLiteral("Acme"), kStaff, kStaffPw}};
    QStringList problems;
    for (const Login &l : logins) {
        Page page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        QVERIFY2(login(page, loaded, l.realm, l.email, l.password), l.who);
        QStringList pressed;
        for (const Offer &o : offersOf(page)) {
            if (o.method != QLatin1String("POST") || o.command() == QLatin1String("CMDreq"))
                continue;
            pressed << o.command();
            if (!follow(page, loaded, o)) {
                problems << QStringLiteral("%1, %2: not loaded").arg(QLatin1String(l.who), o.command());
                continue;
            }
            const QString refusal = refusalIn(text(page));
            if (!refusal.isEmpty())
                problems << QStringLiteral("%1, %2 (%3): %4").arg(QLatin1String(l.who), o.command(), o.label, refusal);
        }
        qInfo("%s pressed: %s", l.who, qPrintable(pressed.join(QLatin1Char(' '))));
        QVERIFY2(pressed.contains(QLatin1String("USERSELECT")) || pressed.contains(QLatin1String("USERS_ALL")), l.who);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestOperatorBrowser::cleanupTestCase()
{
    m_feed.stop();
    m_rover.abort();
    if (m_source)
        m_source->stop();
    m_run.terminate();
}

int main(int argc, char **argv)
{
    // Two minutes of walking and three logins with all their buttons.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    return browsertest::run<TestOperatorBrowser>(argc, argv);
}

#include "tst_operatorbrowser.moc"
