// The operator's pages of the real program on its plain and its TLS
// listener, through curl: a base pushes in with str2str, two rovers on the
// plain listener and one on the TLS listener take its data. On each
// listener every link and form of the pages leads to that listener and its
// scheme (or to the page's own path); the session forms of the pages (IP
// report, point map) answer on the plain port; the up-time figures of the
// TLS listener count its rover and the bytes sent to it, and the status
// page counts the TLS connections. A third listener whose UseSecure holds a
// slip does not listen, is named on stderr and in the start's line, and
// keeps the slip in the settings file.
#include "support/casterrun.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

const QString kEmail = QStringLiteral("lister@example.org");
const QString kListenRw = QStringLiteral("Listen-Rw-Secret-9");

QByteArray curlInsecure(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList {QStringLiteral("-s"), QStringLiteral("-k"), QStringLiteral("--max-time"),
                                                 QStringLiteral("20")}
                                        + args);
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QByteArray roverRequest()
{
    return "GET /MP1 HTTP/1.0\r\nUser-Agent: NTRIP ListenRover/1.0\r\nAuthorization: Basic "
        + QByteArray("rover:rpass").toBase64() + "\r\n\r\n";
}

// The forms of a page: action and hidden fields, as the browser posts them.
struct Form
{
    QString action;
    QStringList fields;
};

QList<Form> formsOf(const QString &page)
{
    QList<Form> forms;
    const QRegularExpression formRe(QStringLiteral("<form[^>]*action=\"?([^\" >]+)\"?[^>]*>(.*?)</form>"),
                                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression hiddenRe(QStringLiteral("<input type=hidden name=\"?([A-Za-z0-9_]+)\"? value=\"([^\"]*)\""));
    for (auto it = formRe.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Form f {m.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&")), {}};
        for (auto h = hiddenRe.globalMatch(m.captured(2)); h.hasNext();) {
            const QRegularExpressionMatch field = h.next();
            f.fields << field.captured(1) + QLatin1Char('=')
                    + QString(field.captured(2)).replace(QLatin1String("&amp;"), QLatin1String("&"));
        }
        forms << f;
    }
    return forms;
}

// Every address of a page that leads to a web command.
QStringList commandAddresses(const QString &page)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral("(?:href|action)=\"?([^\" >]*VESK::[^\" >]*)"));
    for (auto it = re.globalMatch(page); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

class TestWebListeners : public QObject
{
    Q_OBJECT
    CasterRun m_run;
    QTemporaryDir m_certs;
    quint16 m_tlsPort = 0;
    quint16 m_slipPort = 0;
    QTemporaryDir m_logs;
    std::unique_ptr<Peer> m_source;
    QTcpSocket m_rovers[2];
    QSslSocket m_tlsRover;
    QByteArray m_warm, m_file;

    QString base(bool tls) const
    {
        return tls ? QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort) : QStringLiteral("http://127.0.0.1:%1").arg(m_run.port());
    }
    QString post(bool tls, const QString &action, const QStringList &fields)
    {
        QStringList args;
        for (const QString &f : fields)
            args << QStringLiteral("--data-urlencode") << f;
        const QString url = action.startsWith(QLatin1Char('/')) ? base(tls) + action : action;
        return QString::fromUtf8(curlInsecure(args << url));
    }
    QString login(bool tls)
    {
        const QString welcome = post(tls, QStringLiteral("/VESK::CMDreq"), {"email=" + kEmail, "pw=" + kListenRw});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(welcome);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private slots:
    void initTestCase();
    void linksFollowTheListener();
    void tlsFiguresCountItsOwnTraffic();
    void secureSwitchSlipStaysShut();
    void cleanupTestCase();
};

void TestWebListeners::initTestCase()
{
    for (const char *program : {"str2str", "curl"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    makeTestCertificate(m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    stationStream(&m_warm, &m_file);
    QVERIFY(!QTest::currentTestFailed());

    m_run.prepare();
    QVERIFY(!QTest::currentTestFailed());
    for (const char *name : {"veskNTRIP.ini", "reservations", "NtripUserAccounts.ini"}) {
        m_run.writeFixture(name);
        QVERIFY(!QTest::currentTestFailed());
    }
    m_tlsPort = freePort();
    QVERIFY(m_tlsPort);
    addTlsListener(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), m_tlsPort, m_certs.path());
    QVERIFY(!QTest::currentTestFailed());
    QSettings ini(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(QStringLiteral("Misc/webApiState"), true);
    ini.setValue(QStringLiteral("Misc/requireSecure"), false);
    ini.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(kEmail.toUtf8().toBase64()));
    ini.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(kListenRw.toUtf8().toBase64()));
    // A permanent ban, so the bans page has a row and its links.
    ini.setValue(QStringLiteral("IPbanSettings/permBannedIPs"), QStringLiteral("010.020.030.040~0#Listen#"));
    m_slipPort = freePort();
    QVERIFY(m_slipPort);
    ini.setValue(QStringLiteral("Caster-Client/2/PrivateIP"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Caster-Client/2/PrivatePort"), QString::number(m_slipPort));
    ini.setValue(QStringLiteral("Caster-Client/2/AutoStart"), true);
    ini.setValue(QStringLiteral("Caster-Client/2/UseSecure"), QStringLiteral("ture"));
    ini.sync();
    QCOMPARE(ini.status(), QSettings::NoError);
    m_run.keepStderrIn(m_logs.filePath(QStringLiteral("stderr")));
    m_run.start();
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(waitFor([this] { return canConnect(m_tlsPort); }, 30000), "the TLS listener does not listen");

    m_source.reset(new Peer(QStringLiteral("str2str"), {"-out", QStringLiteral("ntrips://:pw1@127.0.0.1:%1/MP1").arg(m_run.port())}));
    QVERIFY(m_source->started());
    QVERIFY2(pushUntilListed(*m_source, m_run.port(), "MP1", m_warm), m_source->err().constData());
    m_source->write(m_file);

    for (QTcpSocket &rover : m_rovers) {
        rover.connectToHost(QStringLiteral("127.0.0.1"), m_run.port());
        QVERIFY(rover.waitForConnected(10000));
        rover.write(roverRequest());
    }
    m_tlsRover.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_tlsRover.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_tlsPort);
    QVERIFY(m_tlsRover.waitForEncrypted(15000));
    m_tlsRover.write(roverRequest());
    QVERIFY(QTest::qWaitFor([&] {
        return m_rovers[0].bytesAvailable() > 0 && m_rovers[1].bytesAvailable() > 0 && m_tlsRover.bytesAvailable() > 0;
    }, 15000));
    for (QAbstractSocket *s : {static_cast<QAbstractSocket *>(&m_rovers[0]), static_cast<QAbstractSocket *>(&m_rovers[1]),
                               static_cast<QAbstractSocket *>(&m_tlsRover)})
        QVERIFY2(s->readAll().contains("200"), "a rover was not accepted");
    // The data flows on to every rover.
    m_source->write(m_file);
    QVERIFY(QTest::qWaitFor([&] { return m_tlsRover.bytesAvailable() > 0; }, 15000));
}

void TestWebListeners::linksFollowTheListener()
{
    for (bool tls : {false, true}) {
        const QString tk = login(tls);
        QVERIFY2(!tk.isEmpty(), tls ? "TLS login" : "plain login");
        const QString own = base(tls) + QStringLiteral("/");
        const struct
        {
            const char *command;
            QStringList fields;
        } pages[] = {
            {"STATUS", {}}, {"BANS", {}}, {"IP_USE", {}}, {"MOUNTPT", {"baseName=MP1"}}, {"USERS_ALL", {}},
        };
        QList<Form> sessionForms;
        for (const auto &p : pages) {
            const QString page = post(tls, QStringLiteral("/VESK::") + QLatin1String(p.command), QStringList(p.fields) << "tk=" + tk);
            QVERIFY2(page.contains(QLatin1String("</html>"), Qt::CaseInsensitive) || page.contains(QLatin1String("</body>")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(p.command), page.left(400))));
            QVERIFY2(!page.contains(QLatin1String("Ill-formed")) && !page.contains(QLatin1String("Request Rejected")), p.command);
            QStringList elsewhere;
            for (const QString &address : commandAddresses(page)) {
                if (!address.startsWith(QLatin1String("/VESK::")) && !address.startsWith(own))
                    elsewhere << address;
            }
            QVERIFY2(elsewhere.isEmpty(), qPrintable(QStringLiteral("%1 on %2 links %3")
                                                         .arg(QLatin1String(p.command), own, elsewhere.join(QLatin1Char(' ')))));
            for (const Form &f : formsOf(page)) {
                if (f.fields.contains(QStringLiteral("tk=") + tk))
                    sessionForms << f;
            }
        }
        // The forms that carry the session answer on this listener.
        QSet<QString> tried;
        for (const Form &f : sessionForms) {
            const QString command = f.action.mid(f.action.indexOf(QLatin1String("VESK::")) + 6);
            if (tried.contains(command) || command.startsWith(QLatin1String("REMOVE")) || command.startsWith(QLatin1String("UPDATE")))
                continue;
            tried << command;
            const QString page = post(tls, f.action, f.fields);
            QVERIFY2(!page.isEmpty() && !page.contains(QLatin1String("Ill-formed")) && !page.contains(QLatin1String("Request Rejected"))
                         && !page.contains(QLatin1String("Bad Web API Request")),
                     qPrintable(QStringLiteral("%1 via %2: %3").arg(command, own, page.left(600))));
        }
        QVERIFY2(tried.contains(QStringLiteral("IPREPORT")), qPrintable(QStringList(tried.values()).join(QLatin1Char(' '))));
    }
}

void TestWebListeners::tlsFiguresCountItsOwnTraffic()
{
    const QString tk = login(true);
    QVERIFY(!tk.isEmpty());
    const QString page = post(true, QStringLiteral("/VESK::UPTIME"), {"tk=" + tk});
    // Its one rover; the page's own request is no user connection.
    QVERIFY2(page.contains(QLatin1String("Current&nbsp;User&nbsp;Connections:&nbsp;<b>1</b>")), qPrintable(page));
    const QRegularExpressionMatch sent =
        QRegularExpression(QStringLiteral("and&nbsp;Sending&nbsp;<b>([^<]*)</b>")).match(page);
    QVERIFY2(sent.hasMatch() && !sent.captured(1).startsWith(QLatin1String("0&nbsp;")) && !sent.captured(1).startsWith(QLatin1String("0 ")),
             qPrintable(page));
    // The status page counts the connections made over TLS: the rover's and
    // this session's own requests on the TLS listener.
    const QString status = post(true, QStringLiteral("/VESK::STATUS"), {"tk=" + tk});
    const QRegularExpressionMatch tls = QRegularExpression(QStringLiteral("TLS/SSL:&nbsp;<b>(\\d+)</b>")).match(status);
    QVERIFY2(tls.hasMatch() && tls.captured(1).toInt() >= 1, qPrintable(status));
}

void TestWebListeners::secureSwitchSlipStaysShut()
{
    QVERIFY(!canConnect(m_slipPort));
    const QByteArray err = readAll(m_logs.filePath(QStringLiteral("stderr")));
    const QByteArray named = "Caster-3 on 127.0.0.1:" + QByteArray::number(m_slipPort)
        + " does not start: its Caster-Client/2/UseSecure reads \"ture\", neither true nor false";
    QVERIFY2(err.contains("The listener " + named + ".\n"), err.constData());
    const int who = err.indexOf("Who gets in: ");
    QVERIFY2(who >= 0 && err.mid(who, err.indexOf('\n', who) - who).contains("Listener " + named + "."), err.constData());
}

void TestWebListeners::cleanupTestCase()
{
    for (QTcpSocket &rover : m_rovers)
        rover.abort();
    m_tlsRover.abort();
    if (m_source)
        m_source->stop();
    m_run.terminate();
    // The slip stays as written after the caster's saving stop.
    QVERIFY(readAll(m_run.dataDir() + QStringLiteral("/veskNTRIP.ini")).contains("2\\UseSecure=ture\n"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWebListeners)
#include "tst_weblisteners.moc"
