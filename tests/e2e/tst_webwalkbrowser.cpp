// The operator's pages of the real program in a real browser engine: the
// program runs with a TLS listener, a pushed-in base station and a rover
// that reports its position; the operator logs in over TLS and the walk
// follows only the buttons and links of the pages (it types no address but
// the login page's), until every operator command of the web interface has
// answered. Afterwards no file of the data folder holds the session tokens
// or the operator's passwords. Runs on its own Xvfb display.
#include "common/browsertest.h"
#include "support/casterrun.h"

#include <QDirIterator>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

using browsertest::runScript;

namespace {

const QString kEmail = QStringLiteral("walker@example.org");
const QString kRw = QStringLiteral("Walk-Rw-Secret-31");
const QString kRo = QStringLiteral("Walk-Ro-Secret-47");
const QString kPushPassword = QStringLiteral("pw1");
// Every command an operator session may use from its pages; each must answer
// in the walk. (NEAR and BANS are asked for by address, NAVSOLUTION and
// PUSH_IN_RESERVATIONS opened from the desktop: no page links them.)
const QStringList kOperatorCommands = {
    "STATUS",           "STREAMS",          "MOUNTPT",              "UPTIME",
    "A-AGENT",          "N-AGENT",          "S-AGENT",              "B-AGENT",
    "PROCESS",          "CONSOLE_ENTRIES",  "IP_USE",               "IP_BANS",          "IPREPORTSET",
    "IPREPORT",         "USERS_ALL",        "USERS_FFA",            "USERREPORT",       "USERPASTNMEA",
    "USERMAP",          "BASEandUSERMAP",   "PLOTPNT",
    "USERSELECT",       "BASESELECT",       "PUSHINSELECT",         "SHOW_USERACCOUNT", "EDIT_USERACCOUNT",
    "SHOW_PUSHINRES",   "EDIT_PUSHINRES",   "SELECTNEWNAME",        "REMOVE_USERACCOUNT", "REMOVE_PUSHINRES",
    "UPDATE_USERACCOUNT", "UPDATE_PUSHINRES", "REMOVE_USERACCOUNT2", "REMOVE_PUSHINRES2"};

class Page : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // The listener's certificate is the test's own, self-signed.
    bool certificateError(const QWebEngineCertificateError &) override { return true; }
    // A button that opens a new tab opens in this one: the walk follows it.
    QWebEnginePage *createWindow(WebWindowType) override { return this; }
};

QString commandOf(const QUrl &url)
{
    const QString path = url.path();
    const int at = path.indexOf(QLatin1String("VESK::"));
    return at < 0 ? QString() : path.mid(at + 6);
}

QString nmeaSentence(const QString &body)
{
    quint8 sum = 0;
    for (const QChar c : body)
        sum ^= quint8(c.toLatin1());
    return QStringLiteral("$%1*%2\r\n").arg(body).arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// One step of a walk: the n-th button or link of the page that leads to a
// command (counted among the clickables of that command).
struct Step
{
    QString command;
    int ordinal = 0;
};

// Lists what the page offers: "command|ordinal" per button or link, forms
// first, in document order. Targets are dropped so a click stays in the page.
const char *kClickables = R"JS(
(function () {
  var out = [], seen = {};
  function add(url) {
    var m = /\/VESK::([A-Za-z0-9_\-]+)/.exec(url || '');
    if (!m) return;
    var c = m[1]; seen[c] = (seen[c] || 0); out.push(c + '|' + seen[c]); seen[c]++;
  }
  Array.from(document.forms).forEach(function (f) { add(f.getAttribute('action') ? f.action : ''); });
  Array.from(document.querySelectorAll('a[href]')).forEach(function (a) { add(a.href); });
  return out.join('\n');
})()
)JS";

// Clicks the ordinal-th button or link of a command: the form's text fields
// are filled where the form needs them, its check boxes ticked.
QString clickScript(const Step &s, const QString &rwPassword)
{
    return QStringLiteral(R"JS(
(function (command, ordinal, pw) {
  var n = 0, re = new RegExp('/VESK::' + command.replace(/[-]/g, '\\-') + '(\\?|$)');
  document.querySelectorAll('[target]').forEach(function (e) { e.removeAttribute('target'); });
  var forms = Array.from(document.forms);
  for (var i = 0; i < forms.length; ++i) {
    var f = forms[i];
    if (!f.getAttribute('action') || !re.test(f.action)) continue;
    if (n++ != ordinal) continue;
    Array.from(f.querySelectorAll('input')).forEach(function (e) {
      if (e.type == 'checkbox') e.checked = true;
      if (e.name == 'newName' && !e.value) e.value = /isPushR/.test(f.innerHTML) ? 'WALKR' : 'Walker9';
      if (e.type == 'password' || e.name == 'pw')
        e.value = /REMOVE_/.test(command) ? pw : 'Acct-pw-5151';
    });
    var b = f.querySelector('input[type=submit],button');
    if (b) b.click(); else f.submit();
    return 'form';
  }
  var links = Array.from(document.querySelectorAll('a[href]'));
  for (var j = 0; j < links.length; ++j) {
    if (!re.test(links[j].href)) continue;
    if (n++ != ordinal) continue;
    links[j].click();
    return 'link';
  }
  return 'none';
})(%1, %2, %3)
)JS")
        .arg(QStringLiteral("'%1'").arg(s.command))
        .arg(s.ordinal)
        .arg(QStringLiteral("'%1'").arg(rwPassword));
}

} // namespace

class TestWebWalkBrowser : public QObject
{
    Q_OBJECT
    CasterRun m_run;
    QTemporaryDir m_certs;
    quint16 m_tlsPort = 0;
    QString m_dir;
    std::unique_ptr<Peer> m_source;
    QTcpSocket m_rover;
    QTimer m_feed;
    QByteArray m_warm, m_file;
    QStringList m_tokens;

    bool waitLoaded(Page &page, QSignalSpy &spy, int before)
    {
        return QTest::qWaitFor([&] { return spy.count() > before; }, 30000) && spy.last().first().toBool();
    }
    // The login page (the one address the walk types), then the welcome page.
    bool login(Page &page, QSignalSpy &loaded, const QString &password)
    {
        int before = loaded.count();
        page.load(QUrl(QStringLiteral("https://127.0.0.1:%1/VESK::Login").arg(m_tlsPort)));
        if (!waitLoaded(page, loaded, before))
            return false;
        before = loaded.count();
        runScript(page, QStringLiteral("document.getElementById('email').value='%1';document.getElementById('pw').value='%2';"
                                       "document.forms[0].submit();true")
                            .arg(kEmail, password));
        if (!waitLoaded(page, loaded, before))
            return false;
        const QString token = runScript(page, QStringLiteral("(document.querySelector('input[name=tk]')||{}).value||''")).toString();
        if (token.size() != 20)
            return false;
        if (!m_tokens.contains(token))
            m_tokens << token;
        return true;
    }

private slots:
    void initTestCase();
    void everyOperatorCommandByLinksAndButtons();
    void cleanupTestCase();
};

void TestWebWalkBrowser::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("str2str")).isEmpty(), "str2str");
    makeTestCertificate(m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    stationStream(&m_warm, &m_file);
    QVERIFY(!QTest::currentTestFailed());

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    m_dir = m_run.dataDir();
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    {
        // An account that is not connected: the searches offer its record.
        QFile accounts(m_dir + QStringLiteral("/NtripUserAccounts.ini"));
        QVERIFY(accounts.open(QIODevice::Append));
        accounts.write("\n[UA001002]\norgKey=UA001002\nname=idler\npassword=aWRsZXB3\ndisabled=false\nconnectionLimit=2\n");
    }
    m_tlsPort = freePort();
    QVERIFY(m_tlsPort);
    addTlsListener(m_dir + QStringLiteral("/veskNTRIP.ini"), m_tlsPort, m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    QSettings ini(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/autoSaveConsole"), true);
    ini.setValue(QStringLiteral("Misc/webApiState"), true);
    ini.setValue(QStringLiteral("Misc/requireSecure"), true);
    ini.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(kEmail.toUtf8().toBase64()));
    ini.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(kRw.toUtf8().toBase64()));
    ini.setValue(QStringLiteral("Misc/adminROPassword"), QString::fromLatin1(kRo.toUtf8().toBase64()));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([this] { return canConnect(m_tlsPort); }, 30000), "the TLS listener does not listen");

    // A base station pushes in, with its station position records.
    m_source.reset(new Peer(QStringLiteral("str2str"),
                            {"-out", QStringLiteral("ntrips://:%1@127.0.0.1:%2/MP1").arg(kPushPassword).arg(m_run.port())}));
    QVERIFY(m_source->started());
    QVERIFY2(pushUntilListed(*m_source, m_run.port(), "MP1", m_warm), m_source->err().constData());
    m_source->write(m_file);

    // A rover of the fixture's account that keeps reporting its position.
    m_rover.connectToHost(QStringLiteral("127.0.0.1"), m_run.port());
    QVERIFY(m_rover.waitForConnected(10000));
    m_rover.write("GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP WalkRover/1.0\r\nAuthorization: Basic "
                  + QByteArray("rover:rpass").toBase64() + "\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return m_rover.bytesAvailable() > 0; }, 15000));
    QVERIFY2(m_rover.readAll().contains("200"), "the rover was not accepted");
    connect(&m_feed, &QTimer::timeout, this, [this] {
        static int n = 0;
        ++n;
        m_rover.write(nmeaSentence(QStringLiteral("GPGGA,1200%1.00,4000.%2,N,10500.0000,W,4,12,0.8,1600.0,M,-20.0,M,1.0,0000")
                                       .arg(n % 60, 2, 10, QLatin1Char('0'))
                                       .arg(n % 100, 4, 10, QLatin1Char('0')))
                          .toLatin1());
        m_source->write(m_file.left(2000));
    });
    m_feed.start(500);
    QTest::qWait(3000);
}

void TestWebWalkBrowser::everyOperatorCommandByLinksAndButtons()
{
    Page page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);

    // Breadth first over the pages: each command's page is looked at once;
    // the way to it is replayed from a fresh login. Deleting steps go last.
    // A read-only session first (its searches offer the record views), then
    // a read-write one.
    QSet<QString> reached;
    QStringList trail;
    const auto walk = [&](const QString &password, const QStringList &expandOnly) {
        QSet<QString> queued, expanded;
        QList<QList<Step>> queue {{}}, deferred;
        const auto visit = [&](const QList<Step> &path) -> bool {
            if (!login(page, loaded, password))
                return false;
            for (const Step &s : path) {
                const int before = loaded.count();
                const QString how = runScript(page, clickScript(s, password)).toString();
                if (how == QLatin1String("none") || !waitLoaded(page, loaded, before))
                    return false;
            }
            return true;
        };
        while (!queue.isEmpty() || !deferred.isEmpty()) {
            const QList<Step> path = queue.isEmpty() ? deferred.takeFirst() : queue.takeFirst();
            QStringList names;
            for (const Step &s : path)
                names << s.command;
            if (!visit(path)) {
                trail << QStringLiteral("failed: ") + names.join(QStringLiteral(" > "));
                qInfo("failed: %s", qPrintable(names.join(QStringLiteral(" > "))));
                continue;
            }
            const QString here = path.isEmpty() ? QStringLiteral("CMDreq") : commandOf(page.url());
            if (!path.isEmpty()) {
                reached << path.last().command;
                trail << names.join(QStringLiteral(" > "));
                qInfo("reached: %s", qPrintable(trail.last()));
            }
            if (expanded.contains(here) || (!expandOnly.isEmpty() && !expandOnly.contains(here)))
                continue;
            expanded << here;
            const QStringList offers =
                runScript(page, QLatin1String(kClickables)).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &offer : offers) {
                const Step s {offer.section(QLatin1Char('|'), 0, 0), offer.section(QLatin1Char('|'), 1).toInt()};
                if (queued.contains(s.command) || s.command == QLatin1String("Login") || s.command == QLatin1String("CMDreq"))
                    continue;
                queued << s.command;
                (s.command.startsWith(QLatin1String("REMOVE_")) ? deferred : queue) << (QList<Step>(path) << s);
            }
        }
    };
    walk(kRo, {QStringLiteral("CMDreq"), QStringLiteral("USERSELECT"), QStringLiteral("BASESELECT"),
               QStringLiteral("PUSHINSELECT")});
    walk(kRw, {});
    QStringList missing;
    for (const QString &c : kOperatorCommands) {
        if (!reached.contains(c))
            missing << c;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not reached: %1\nwalked:\n%2")
                                               .arg(missing.join(QLatin1Char(' ')), trail.join(QLatin1Char('\n')))));

    // No token and no password in any file the program wrote.
    m_feed.stop();
    m_rover.abort();
    m_source->stop();
    m_run.terminate();
    QVERIFY(!QTest::currentTestFailed());
    QStringList secrets = m_tokens;
    secrets << kRw << kRo << QString::fromLatin1(kRw.toUtf8().toBase64()).remove(QLatin1Char('='))
            << QString::fromLatin1(kRo.toUtf8().toBase64()).remove(QLatin1Char('='));
    QDirIterator files(m_dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        ++read;
        for (const QString &secret : secrets) {
            // The settings (their backups and the last whole copy too) hold
            // the passwords the operator set, in the settings' own Base64
            // form.
            const QString name = QFileInfo(f.fileName()).fileName();
            if (secret.startsWith(QLatin1String("V2Fs")) && name.startsWith(QLatin1String("veskNTRIP"))
                && (name.endsWith(QLatin1String(".ini")) || name.endsWith(QLatin1String(".ini.whole"))))
                continue;
            QVERIFY2(!text.contains(secret.toUtf8()), qPrintable(f.fileName() + QStringLiteral(" holds ") + secret.left(4)));
        }
    }
    QVERIFY(read > 3);
}

void TestWebWalkBrowser::cleanupTestCase()
{
    m_feed.stop();
    if (m_source)
        m_source->stop();
}

int main(int argc, char **argv)
{
    // The walk logs in again for every page: longer than Qt Test's default.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    return browsertest::run<TestWebWalkBrowser>(argc, argv);
}

#include "tst_webwalkbrowser.moc"
