// The real program walked through its web forms with curl: the operator
// logs in, creates an account through the new-name form, removes it in two
// steps, creates and removes a reservation; refusals (a GET for a change, a
// token from another address, a read-only login, Md, CR LF in a caster
// line, a wrong password) leave every data file byte-identical.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include "common/testkit.h"
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The caster's settings hold both passwords in Base64 while the login form takes them as plain
// text. Which of the two is posted decides whether the session's token may change data.
const QByteArray kRw = "Walk-Admin-7";
const QByteArray kRo = "Walk-Look-7";

QByteArray curl(const QStringList &args, const QString &from = QStringLiteral("127.0.0.1"))
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                 QStringLiteral("20"), QStringLiteral("--interface"), from}
                                        + args);
    // Longer than curl's own limit of 20 s, so curl gives up first and the process has ended
    // before its output is read.
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

// A reply without CR LF gives an empty string, so a request that got no answer cannot match an
// expected status.
QString statusLine(const QByteArray &reply)
{
    return QString::fromLatin1(reply.left(reply.indexOf("\r\n")));
}

} // namespace

// walk() sets m_dir and m_base before it calls the helpers: checksum() reads below m_dir, and
// post() and login() build their address from m_base, which ends in a slash.
class TestWebWalk : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_base;

    // Each field is a "name=value" string. The data options make curl send a POST, so a call needs
    // at least one field; with none it would be a GET.
    QByteArray post(const QString &command, const QStringList &fields, const QString &from = QStringLiteral("127.0.0.1"))
    {
        QStringList args;
        // curl encodes only what follows the first "=", so the CR LF of the caster line below
        // arrives as part of the value and does not break up the request.
        for (const QString &f : fields)
            args << QStringLiteral("--data-urlencode") << f;
        return curl(args << m_base + QStringLiteral("VESK::") + command, from);
    }
    QString login(const QByteArray &pw)
    {
        const QByteArray welcome = post(QStringLiteral("CMDreq"), {"email=op@example.org", "pw=" + QString::fromLatin1(pw)});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(welcome));
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // The data files as they are on disk.
    QByteArray checksum() const
    {
        // The contents go into one digest in a fixed order. A file that does not exist adds
        // nothing, so the digest also changes when a refused request creates one with content. The
        // settings file is not part of it.
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const char *name : {"NtripUserAccounts.ini", "reservations", "NtripCustomerAccounts.ini"}) {
            QFile f(m_dir + QLatin1Char('/') + QLatin1String(name));
            if (f.open(QIODevice::ReadOnly))
                h.addData(f.readAll());
        }
        return h.result().toHex();
    }

private slots:
    void walk();
};

// One long function, because the steps build on each other: the token, the account Walker1 and the
// age of the listener carry over from step to step.
void TestWebWalk::walk()
{
    const QString binary = QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP");
    QVERIFY(QFile::exists(binary));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty());

    // Declared before the process on purpose of order: a failed check returns from here, and
    // locals go in reverse, so QProcess kills a caster still running before its data folder is
    // removed.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    m_dir = tmp.filePath(QStringLiteral("data"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QDir().mkpath(m_dir);
    {
        // The inner block ends the life of this object, which writes the file out before the
        // program starts and reads it.
        QSettings s(m_dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("0.0.0.0"));
        s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(port));
        s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
        for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
            s.setValue(QLatin1String(key), false);
        s.setValue(QStringLiteral("Misc/webApiState"), true);
        s.setValue(QStringLiteral("Misc/requireSecure"), false);
        s.setValue(QStringLiteral("Misc/adminEmail"), QString::fromLatin1(QByteArray("op@example.org").toBase64()));
        s.setValue(QStringLiteral("Misc/adminRWPassword"), QString::fromLatin1(kRw.toBase64()));
        s.setValue(QStringLiteral("Misc/adminROPassword"), QString::fromLatin1(kRo.toBase64()));
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the program has to start with no display at all.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Home and XDG folders point into the temporary directory, so the run neither reads nor
    // changes those of the user who starts the test.
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("xdg/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath(QStringLiteral("xdg/cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("xdg/data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.filePath(QStringLiteral("xdg/runtime")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The environment variable that once shortened the first minute is
    // ignored by the program: only a test-only option shortens it.
    env.insert(QStringLiteral("VESK_STARTUP_PHASE_MS"), QStringLiteral("0"));
    // The process holds a copy of the environment, so the variable inserted after the first call
    // reaches the program only through this second one.
    process.setProcessEnvironment(env);
    QElapsedTimer startedAt;
    startedAt.start();
    process.start(binary, {QStringLiteral("--data-dir"), m_dir});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(waitFor([&] { return canConnect(port); }, 60000), "the caster never listened");
    m_base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // A GET inside the first minute gets the start-up page, while the POSTs that follow are
    // already served in that same minute.
    const QByteArray early = curl({m_base + QStringLiteral("VESK::TABLE_JSON2")});
    QCOMPARE(statusLine(early), QStringLiteral("HTTP/1.1 406 Not Acceptable"));
    QVERIFY2(early.contains("In Start Up Phase"), early.constData());

    const QString tk = login(kRw);
    QVERIFY(!tk.isEmpty());
    // Account: name form, create, confirmation form, wrong then right password.
    QByteArray page = post(QStringLiteral("SELECTNEWNAME"), {"tk=" + tk, "isUser=Yes", "newName=Walker1"});
    QVERIFY2(page.contains("UPDATE_USERACCOUNT"), page.constData());
    page = post(QStringLiteral("UPDATE_USERACCOUNT"), {"tk=" + tk, "userName=Walker1", "pw=Walk-pw1", "maxConnect=2",
                                                       "ua=UA000000", "ca=CA000000"});
    QVERIFY2(page.contains("has been created"), page.constData());
    QVERIFY(QFile(m_dir + QStringLiteral("/NtripUserAccounts.ini")).open(QIODevice::ReadOnly));

    // Refusals: the files stay as they are.
    const QByteArray before = checksum();
    const QString ro = [&] {
        // A read-only login of the same e-mail from another address keeps tk alive.
        const QByteArray w = post(QStringLiteral("CMDreq"), {"email=op@example.org", "pw=" + QString::fromLatin1(kRo)},
                                  QStringLiteral("127.0.0.2"));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("name=tk value=\"([A-Za-z0-9]{20})\"")).match(QString::fromUtf8(w));
        return m.hasMatch() ? m.captured(1) : QString();
    }();
    QVERIFY(!ro.isEmpty());
    struct Refusal
    {
        const char *what;
        QByteArray reply;
        QString status;
    };
    // All four requests are sent, in this order, while the list is built, before the loop looks at
    // any reply. A data file changed by one of them therefore shows up at the first entry,
    // whichever request changed it.
    const QList<Refusal> refusals = {
        {"token from another address",
         post(QStringLiteral("REMOVE_USERACCOUNT2"), {"tk=" + tk, "userName=Walker1", "pw=" + QString::fromLatin1(kRw)},
              QStringLiteral("127.0.0.2")),
         QStringLiteral("HTTP/1.1 400 Bad Request")},
        {"read-only login",
         post(QStringLiteral("UPDATE_USERACCOUNT"), {"tk=" + ro, "userName=Walker1", "pw=Other-pw2", "maxConnect=3",
                                                     "ua=UA000000"},
              QStringLiteral("127.0.0.2")),
         QStringLiteral("HTTP/1.1 403 Forbidden")},
        {"posted sourceIP and wrong password",
         post(QStringLiteral("REMOVE_USERACCOUNT2"), {"tk=" + tk, "userName=Walker1", "pw=wrong", "sourceIP=127.0.0.1"}),
         QStringLiteral("HTTP/1.1 200 Ok")},
        {"CR LF in a caster line",
         post(QStringLiteral("UPDATE_PUSHINRES"), {"tk=" + tk, "baseName=WALK1", "pw=Res-pw12", "caster=STR;a\r\nSTR;b"}),
         QStringLiteral("HTTP/1.1 200 Ok")},
    };
    for (const Refusal &r : refusals) {
        // Two of the refusals come as an ordinary page with status 200, so the status alone does
        // not prove them; the missing success text and the unchanged checksum do.
        QVERIFY2(statusLine(r.reply) == r.status, r.what);
        QVERIFY2(!r.reply.contains("has been") && !r.reply.contains("Delete completed"), r.what);
        QVERIFY2(checksum() == before, r.what);
    }

    // The first step only returns the form that leads to the second; the account goes when that
    // one is posted with the read-write password.
    page = post(QStringLiteral("REMOVE_USERACCOUNT"), {"tk=" + tk, "userName=Walker1"});
    QVERIFY2(page.contains("REMOVE_USERACCOUNT2"), page.constData());
    page = post(QStringLiteral("REMOVE_USERACCOUNT2"), {"tk=" + tk, "userName=Walker1", "pw=" + QString::fromLatin1(kRw)});
    QVERIFY2(page.contains("Delete completed."), page.constData());
    // The counterpart of the refusals: a real change does alter the checksum.
    QVERIFY(checksum() != before);

    // Reservation: name form, create, delete.
    page = post(QStringLiteral("SELECTNEWNAME"), {"tk=" + tk, "isPushR=Yes", "newName=WALK1"});
    QVERIFY2(page.contains("UPDATE_PUSHINRES"), page.constData());
    page = post(QStringLiteral("UPDATE_PUSHINRES"), {"tk=" + tk, "baseName=WALK1", "pw=Res-pw12", "city=Ulm", "county=DEU",
                                                     "caster="});
    QVERIFY2(page.contains("Created the new PUSH_In Reservation"), page.constData());
    page = post(QStringLiteral("REMOVE_PUSHINRES2"), {"tk=" + tk, "baseName=WALK1", "pw=" + QString::fromLatin1(kRw)});
    QVERIFY2(page.contains("Delete completed."), page.constData());

    // GETs are refused with the start-up page for the listener's whole first
    // minute, then served. (The real program keeps no injected clock and is
    // started without the tests' shorter window: the minute passes.)
    // Each refused GET is a quick reconnect for the protection, so the walk
    // asks again only once the minute is over, and then a few times.
    // The program began listening after startedAt: when the answer is in
    // before 59 s, the caster was still inside its minute when it answered.
    QTest::qWait(int(qMax<qint64>(0, 55000 - startedAt.elapsed())));
    // With 20 s gone, the wait above lasts 35 s; with more than 55 s gone there is none. An answer
    // at 55.3 s counts as a check of the late minute, one at 59.5 s does not.
    const QByteArray lastEarly = curl({m_base + QStringLiteral("VESK::TABLE_JSON2")});
    const qint64 lastEarlyAt = startedAt.elapsed();
    const bool lateMinuteChecked = lastEarlyAt < 59000;
    if (lateMinuteChecked)
        QVERIFY2(statusLine(lastEarly) == QStringLiteral("HTTP/1.1 406 Not Acceptable"), lastEarly.constData());
    QTest::qWait(int(qMax<qint64>(0, 61000 - startedAt.elapsed())));
    QString status;
    // The 61 s run from before the program was started, and its listener opened somewhat later, so
    // the first request may still be refused. Up to nine pauses of 3 s give it 27 s more.
    for (int attempt = 0; attempt < 10 && status != QStringLiteral("HTTP/1.1 200 OK"); ++attempt) {
        if (attempt)
            QTest::qWait(3000);
        status = statusLine(curl({m_base + QStringLiteral("VESK::TABLE_JSON2")}));
    }
    // The comparison is case-sensitive: the table answers "200 OK", the form pages "200 Ok".
    QCOMPARE(status, QStringLiteral("HTTP/1.1 200 OK"));
    page = post(QStringLiteral("UPDATE_USERACCOUNT"), {"tk=" + tk, "userName=Walker2", "pw=Walk-pw2", "maxConnect=2",
                                                       "ua=UA000000"});
    QVERIFY2(page.contains("has been created"), page.constData());
    const QByteArray later = checksum();
    // Token, address and password are all valid here, so the refusal can only come from the change
    // being asked for by GET.
    page = curl({m_base + QStringLiteral("VESK::REMOVE_USERACCOUNT2?userName=Walker2&pw=%1&tk=%2").arg(QString::fromLatin1(kRw), tk)});
    QCOMPARE(statusLine(page), QStringLiteral("HTTP/1.1 405 Method Not Allowed"));
    page = curl({m_base + QStringLiteral("VESK::CONSOLE_ENTRIES?Md=2ADINabcd")});
    QVERIFY2(page.contains("Ill--Formed") && !page.contains("Recent Console Entries"), page.constData());
    // The status page is served without a token and must not show that of the operator's open
    // session.
    page = curl({m_base + QStringLiteral("VESK::STATUS")});
    QVERIFY2(statusLine(page) == QStringLiteral("HTTP/1.1 200 Ok") && !page.contains(tk.toLatin1()), page.constData());
    QCOMPARE(checksum(), later);

    ::kill(pid_t(process.processId()), SIGTERM);
    // SIGTERM has to end in an orderly stop with exit code 0, not in death by the signal.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // Stands last because QSKIP leaves the function: everything else has been checked by then, and
    // only the late-minute request is reported as skipped.
    if (!lateMinuteChecked)
        QSKIP(qPrintable(QStringLiteral("the machine was too slow to ask within the first minute (the walk's last "
                                        "early request was answered after %1 ms): the late-minute 406 was not checked")
                             .arg(lastEarlyAt)));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestWebWalk)
#include "tst_webwalk.moc"
