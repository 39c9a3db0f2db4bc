// Hand edits of the accounts, reservations and customers files made while
// the real program runs: the next write (here the saving shut-down) reads
// them first, so what it writes holds them, and the next start lets in
// exactly what the edited files say, with the accounts' counters kept.
#include "common/testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// The caster's own push password, written plain under [Pushed] in the settings; start() pushes
// with it to find out when the caster lets pushes in.
const QByteArray kEditsMaster = "own-master-password-77";

QByteArray base64Of(const QByteArray &text)
{
    return text.toBase64();
}

QByteArray accountGroupText(const QByteArray &id, const QByteArray &name, const QByteArray &password)
{
    // The id is both the group name and its orgKey, and the password goes in as base64: "ann-pw"
    // is stored as "YW5uLXB3". bytesOut starts at 1000 so that the check after the first shut-down
    // can tell a kept counter from a lost one.
    return "[" + id + "]\norgKey=" + id + "\nname=" + name + "\npassword=" + base64Of(password)
        + "\ndisabled=false\nconnectionLimit=3\nbytesOut=1000\n\n";
}

QByteArray reservationLines(int n, const QByteArray &name, const QByteArray &password)
{
    // The number is the key prefix and also the last digit of baseNum: n = 4 gives
    // "4\mountPt=NEW4" and "4\baseNum=000000014". Unlike an account's, a reservation's password is
    // written as plain text.
    const QByteArray p = QByteArray::number(n) + "\\";
    return p + "mountPt=" + name + "\n" + p + "baseNum=00000001" + QByteArray::number(n) + "\n" + p
        + "password=" + password + "\n" + p + "oneIp=false\n";
}

QByteArray customerGroupText(const QByteArray &id, const QByteArray &nickname, const QByteArray &email,
                    const QByteArray &password)
{
    // The quotes keep the value one string: QSettings reads an unquoted value with commas as a
    // list. The contact key is written with QSettings' own escapes, %20 for the blank and %3A for
    // the colon.
    return "[" + id + "]\norgKey=" + id + "\nnickname=" + nickname + "\ncontacts\\Primary%20eMail%3A=" + email
        + "\nallowUserEditAPI=\"ON,5," + base64Of(password) + "\"\n\n";
}

// The reservations file with the lines that begin with `prefix` replaced by
// `line` (none: removed).
QByteArray withLinesReplaced(const QByteArray &file, const QByteArray &prefix, const QByteArray &line)
{
    QByteArrayList lines = file.split('\n');
    // Going from the last line up keeps the indexes still to visit valid when removeAt() shifts
    // the lines after it.
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).startsWith(prefix))
            continue;
        // An empty `line` means removal, so a caller that wants a key kept with no value passes
        // the key and its equals sign, as for "3\password=".
        if (line.isEmpty())
            lines.removeAt(i);
        else
            lines[i] = line;
    }
    return lines.join('\n');
}

// What the caster answers first to `request` on a fresh connection.
QByteArray firstAnswer(quint16 port, const QByteArray &request, QTcpSocket *keep = nullptr)
{
    QTcpSocket own;
    // With `keep` the connection stays open after the return, in the caller's hands; without it
    // `own` closes as the function ends.
    QTcpSocket *s = keep ? keep : &own;
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(5000))
        return "(no connection)";
    s->write(request);
    s->flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Ends at the first line end, when the caster closes, or after 10 seconds, so the result may
    // be empty, or hold more than one line.
    while (t.elapsed() < 10000 && !got.contains("\r\n") && s->state() == QAbstractSocket::ConnectedState) {
        s->waitForReadyRead(200);
        got += s->readAll();
    }
    // A socket that has just left the connected state can still hold received bytes; this last
    // read picks them up.
    return got + s->readAll();
}

QByteArray pushRequest(const QByteArray &password, const QByteArray &mount)
{
    return "SOURCE " + password + " /" + mount + "\r\nSource-Agent: NTRIP test\r\n\r\n";
}

QByteArray roverRequest(const QByteArray &mount, const QByteArray &user, const QByteArray &password)
{
    return "GET /" + mount + " HTTP/1.0\r\nUser-Agent: NTRIP test\r\nAuthorization: Basic "
        + (user + ":" + password).toBase64() + "\r\n\r\n";
}

} // namespace

class TestEditWhileRunning : public QObject
{
    Q_OBJECT
private slots:
    void editsHoldAtTheNextWriteAndAfterARestart();

private:
    // Starts the program on `dir`; false when it never listened.
    bool start(QProcess *process, const QTemporaryDir &tmp, const QString &dir, quint16 port);
    // Static, so that it can serve as the deleter of the guards around each QProcess.
    static void stop(QProcess *process);
};

bool TestEditWhileRunning::start(QProcess *process, const QTemporaryDir &tmp, const QString &dir, quint16 port)
{
    process->setProcessEnvironment(programEnvironment(tmp));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(VESK_BINARY_DIR "/app/veskNTRIP"),
                   QStringList{QStringLiteral("--data-dir"), dir} + startupPhaseArguments());
    // A started process may not be listening yet, so the port is tried as well, for up to a
    // minute. On failure the process is left as it is; the caller's guard stops it.
    if (!process->waitForStarted(10000) || !waitFor([&] { return canConnect(port); }, 60000))
        return false;
    // Past the listener's (shortened) first minute.
    return waitFor([&] { return firstAnswer(port, pushRequest(kEditsMaster, "PROBE")).startsWith("ICY 200 OK"); }, 30000);
}

void TestEditWhileRunning::stop(QProcess *process)
{
    // Makes a second call harmless: the guard calls this again at the end of the test, after the
    // explicit stop.
    if (process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process->processId()), SIGTERM);
    // The caller reads the files right after this, so the saving must have had its time to finish.
    process->waitForFinished(60000);
}

void TestEditWhileRunning::editsHoldAtTheNextWriteAndAfterARestart()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("data"));
    QDir().mkpath(dir);
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString accounts = dir + QStringLiteral("/NtripUserAccounts.ini");
    const QString reservations = dir + QStringLiteral("/reservations");
    const QString customers = dir + QStringLiteral("/NtripCustomerAccounts.ini");
    writeFile(dir + QStringLiteral("/veskNTRIP.ini"),
              "[Caster-Client]\nIP=127.0.0.1\nPort=" + QByteArray::number(port)
                  + "\n\n[Pushed]\npassword=" + kEditsMaster
                  + "\nallowPUSHinConnections=true\n\n[Misc]\nautoStartCaster=true\nautoStartUARTs=false\n"
                    "autoStartRemotes=false\nautoStartPushedOut=false\nanonymousUser=false\nspecialUser=false\n"
                    "webApiState=true\nrequireSecure=false\nallowCustUse=true\nadminEmail="
                  + base64Of("op@example.org") + "\nadminRWPassword=" + base64Of("op-rw-pass")
                  + "\n\n[IPbanSettings]\nenableBanLogic=false\n");
    // UA001004 is left out because the edit adds it later. UA001005 is never edited: it shows that
    // the other edits leave a neighbour and its counter alone.
    writeFile(accounts, accountGroupText("UA001001", "ann", "ann-pw") + accountGroupText("UA001002", "bob", "bob-pw")
                            + accountGroupText("UA001003", "cy", "cy-pw") + accountGroupText("UA001005", "eve", "eve-pw"));
    writeFile(reservations, "[PushedInReservations]\n" + reservationLines(0, "BASE0", "p0") + reservationLines(1, "BASE1", "p1")
                                + reservationLines(2, "BASE2", "p2") + reservationLines(3, "BASE3", "p3"));
    writeFile(customers, customerGroupText("CA003001", "Acme", "owner@acme.example", "acme-rw-pass")
                             + customerGroupText("CA003002", "Birch", "owner@birch.example", "birch-rw-pass"));

    QProcess first;
    // Stops the program on every way out, also when a failed QVERIFY returns early. Declared after
    // the process, it runs before the process is destroyed; its deleter only stops and frees
    // nothing, since the process lives on the stack.
    const std::unique_ptr<QProcess, std::function<void(QProcess *)>> stopFirst(&first, &TestEditWhileRunning::stop);
    QVERIFY2(start(&first, tmp, dir, port), "the caster never let a push in");
    // The caster has written each file whole by now: the edits below are
    // another hand's, made while it runs.
    for (const QString &file : {accounts, reservations, customers})
        QVERIFY2(QFile::exists(file + QStringLiteral(".whole")), qPrintable(file));

    // The edits start from what the program has written by now, not from the text above, and are
    // gathered in memory so that the file is saved once.
    QByteArray a = readAll(accounts);
    a = editedIniGroup(a, "UA001001", "password", base64Of("ann-new"));
    a = editedIniGroup(a, "UA001002", "disabled", "true");
    a = editedIniGroup(a, "UA001003", QByteArray(), QByteArray());
    a = editedIniGroup(a, "UA001004", QByteArray(), accountGroupText("UA001004", "dee", "dee-pw"));
    writeFile(accounts, a);
    QByteArray r = readAll(reservations);
    // The prefix with its backslash takes every line of reservation 0 and would not touch a number
    // such as 10.
    r = withLinesReplaced(r, "0\\", QByteArray());
    r = withLinesReplaced(r, "1\\password=", "1\\password=p1-new");
    // The key stays and only its value goes, which is a different edit from removing the line; the
    // old password p3 must then be refused.
    r = withLinesReplaced(r, "3\\password=", "3\\password=");
    // The header is replaced by itself and the new lines, which puts them inside the group.
    // trimmed() drops their last line end because the join adds one.
    r = withLinesReplaced(r, "[PushedInReservations]", "[PushedInReservations]\n" + reservationLines(4, "NEW4", "p4").trimmed());
    writeFile(reservations, r);
    writeFile(customers, editedIniGroup(readAll(customers), "CA003001", QByteArray(), QByteArray()));

    // The saving shut-down is the next write of each file.
    stop(&first);
    // QProcess reports a process killed by a signal as crashed, so this also shows that the
    // program handled SIGTERM and ended by itself.
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    {
        QSettings written(accounts, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("UA001001/password")).toString(), QString::fromLatin1(base64Of("ann-new")));
        QCOMPARE(written.value(QStringLiteral("UA001002/disabled")).toString(), QStringLiteral("true"));
        // A removed group is kept marked, left out, until the operator
        // deletes it with the caster stopped.
        QVERIFY(!written.contains(QStringLiteral("UA001003/name"))
                || !written.value(QStringLiteral("UA001003/damaged")).toString().isEmpty());
        QCOMPARE(written.value(QStringLiteral("UA001004/name")).toString(), QStringLiteral("dee"));
        // A missing or unreadable counter converts to 0 and fails here; a higher one is fine.
        QVERIFY(written.value(QStringLiteral("UA001005/bytesOut")).toLongLong() >= 1000);
    }

    // Starts on the files just as the first run left them, with no further edit in between.
    QProcess second;
    const std::unique_ptr<QProcess, std::function<void(QProcess *)>> stopSecond(&second, &TestEditWhileRunning::stop);
    QVERIFY2(start(&second, tmp, dir, port), "the caster never let a push in after the restart");
    const struct
    {
        const char *what;
        QByteArray request;
        bool letIn;
    } pushes[] = {
        {"BASE0 removed", pushRequest("p0", "BASE0"), false},
        {"BASE1 old password", pushRequest("p1", "BASE1"), false},
        {"BASE1 new password", pushRequest("p1-new", "BASE1"), true},
        {"BASE3 emptied", pushRequest("p3", "BASE3"), false},
        {"NEW4 added", pushRequest("p4", "NEW4"), true},
    };
    // Mismatches are gathered rather than checked one by one, so a single run reports all of them
    // at the end.
    QStringList wrong;
    for (const auto &p : pushes) {
        const QByteArray got = firstAnswer(port, p.request);
        // Catches both directions: a push let in that should be refused, and one refused that
        // should get in.
        if (got.startsWith("ICY 200 OK") != p.letIn)
            wrong << QStringLiteral("%1: %2").arg(QLatin1String(p.what), QString::fromLatin1(got.left(60)));
    }
    // A stream for the rovers, kept open while they ask.
    QTcpSocket base;
    // BASE2 is the reservation no edit touched, so its old password must still work; passing
    // `base` keeps the stream up for the rover requests.
    QVERIFY(firstAnswer(port, pushRequest("p2", "BASE2"), &base).startsWith("ICY 200 OK"));
    base.write(QByteArray(200, 'x'));
    base.flush();
    // Rovers are refused for the listener's (shortened) first minute.
    QVERIFY(waitFor([&] { return !firstAnswer(port, roverRequest("BASE2", "x", "y")).contains(" 406 "); }, 30000));
    // Ann's old password must fail and her new one work, bob is disabled, cy removed, dee added,
    // and eve unchanged.
    const struct
    {
        const char *user, *password;
        bool letIn;
    } rovers[] = {
        {"ann", "ann-pw", false}, {"ann", "ann-new", true}, {"bob", "bob-pw", false},
        {"cy", "cy-pw", false},   {"dee", "dee-pw", true},  {"eve", "eve-pw", true},
    };
    for (const auto &v : rovers) {
        const QByteArray got = firstAnswer(port, roverRequest("BASE2", v.user, v.password));
        if (got.startsWith("ICY 200 OK") != v.letIn)
            wrong << QStringLiteral("rover %1/%2: %3").arg(QLatin1String(v.user), QLatin1String(v.password),
                                                          QString::fromLatin1(got.left(60)));
    }
    const struct
    {
        const char *email, *password;
        bool letIn;
    } logins[] = {
        {"owner@acme.example", "acme-rw-pass", false},
        {"owner@birch.example", "birch-rw-pass", true},
    };
    for (const auto &l : logins) {
        QProcess curl;
        // --data-urlencode encodes what follows the first equals sign, so the @ of the address
        // arrives intact in the posted form.
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--data-urlencode"),
                    QStringLiteral("email=") + QLatin1String(l.email), QStringLiteral("--data-urlencode"),
                    QStringLiteral("pw=") + QLatin1String(l.password), QStringLiteral("--data"), QStringLiteral("realm="),
                    QStringLiteral("http://127.0.0.1:%1/VESK::CMDreq").arg(port)});
        // Also fails when curl cannot be started, so the test needs it on the machine.
        QVERIFY(curl.waitForFinished(30000));
        // A login counts as accepted only when the page carries a tk field of exactly 20 letters
        // or digits; the HTTP status is not looked at.
        const bool session = QRegularExpression(QStringLiteral("name=tk value=\"[A-Za-z0-9]{20}\""))
                                 .match(QString::fromUtf8(curl.readAllStandardOutput()))
                                 .hasMatch();
        if (session != l.letIn)
            wrong << QStringLiteral("web login %1").arg(QLatin1String(l.email));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestEditWhileRunning)
#include "tst_editwhilerunning.moc"
