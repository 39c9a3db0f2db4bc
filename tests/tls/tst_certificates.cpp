// The accepted-certificate store and its non-blocking question: the stored
// form and its older MD5 entries, and a TLS handler against openssl s_server
// that never waits for the operator, passes once the offscreen question was
// answered Accept, asks again for another port, and refuses without a display,
// naming the line that accepts it by hand.
#include "caster/server/certificates.h"
#include "foundation/console.h"
#include "ui/certdecisiondialogs.h"
#include "ui/sslerrorsdialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A TLS client as the caster's outbound connections handle certificate
// errors: accepted certificates pass, others end this attempt and ask.
struct Attempt
{
    // The handlers connected in the constructor capture this, so the struct has to stay where it
    // was built while the socket lives.
    QSslSocket socket;
    bool encrypted = false;
    // Set after either outcome of the error handler, including accepted errors. On its own it
    // therefore does not mean that the attempt was refused.
    bool handlerReturned = false;
    // True if the question was already on screen when requestDecision() returned.
    // decisionWithOperator() expects false, as the dialog may only appear later from the event
    // loop.
    bool dialogDuringHandler = false;

    // Constructing an Attempt starts the connection; the caller then runs the event loop through
    // finish(). The store is used from the handler and must outlive the attempt.
    Attempt(Certificates *store, quint16 port)
    {
        QObject::connect(&socket, &QSslSocket::encrypted, [this]() { encrypted = true; });
        // sslErrors can name more than one member of QSslSocket, so the overload taking the error
        // list is picked explicitly.
        QObject::connect(&socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors),
                         [this, store, port](const QList<QSslError> &errors) {
                             // QSslSocket goes on with the handshake only if the errors are
                             // ignored before this handler returns. The store therefore has to
                             // answer from what it already holds and cannot wait for the operator
                             // here.
                             if (!store->ignoreIfAccepted(&socket, QStringLiteral("127.0.0.1"), port, errors)) {
                                 // The chain is copied while the connection is still up, so the
                                 // question does not depend on the socket after the abort.
                                 const QList<QSslCertificate> chain = socket.peerCertificateChain();
                                 socket.abort();
                                 store->requestDecision(QStringLiteral("127.0.0.1"), port, chain, errors);
                                 dialogDuringHandler = findDialog() != nullptr;
                             }
                             handlerReturned = true;
                         });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    bool finish()
    {
        // Runs the event loop until either flag is set. A connection that fails before TLS sets
        // neither, so this returns false after 10 seconds.
        return QTest::qWaitFor([this]() { return encrypted || handlerReturned; }, 10000);
    }
    static sslErrorsDialog *findDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Only a visible dialog counts, since a closed one can stay among the top-level
            // widgets until it is deleted.
            if (auto *d = qobject_cast<sslErrorsDialog *>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }
};
} // namespace

// One self-signed certificate is made up front and served by each s_server. The digest is thus the
// same on every port, and only host and port tell the connections apart. Each test keeps its
// exceptions in an ini file of its own in m_dir, so no test sees what another accepted.
class TestCertificates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void storedFormRoundTrips();
    void md5EntriesStillMatch();
    void decisionWithOperator();
    void headlessRefuses();

private:
    quint16 startServer(QProcess &server);
    QSslCertificate certificate() const;

    QTemporaryDir m_dir;
    // Owns the server processes. A failed check returns from a test early, and cleanupTestCase()
    // can still stop what was started.
    QList<QProcess *> m_servers;
};

void TestCertificates::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty());
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days",
                   "2", "-subj", "/CN=self-signed.test"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
}

void TestCertificates::cleanupTestCase()
{
    for (QProcess *p : m_servers) {
        // s_server would otherwise keep running until its ten connections are used up.
        p->kill();
        p->waitForFinished(3000);
        delete p;
    }
}

QSslCertificate TestCertificates::certificate() const
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("cert.pem")));
    // A null certificate stands for a missing or unreadable file, so callers can test isNull()
    // instead of reading from an empty list.
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

quint16 TestCertificates::startServer(QProcess &server)
{
    // The server takes a port the kernel gives it and names it once it
    // listens ("ACCEPT 127.0.0.1:PORT"): no port is probed and let go, so a
    // test running beside this one cannot take it first. Its start is waited
    // for however long a starved core makes it, within the test's own limit.
    server.setWorkingDirectory(m_dir.path());
    // Merging the channels puts openssl's error text into the same buffer, so the warning below
    // can show why a start failed.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"), {"s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key",
                                             "key.pem", "-naccept", "10"});
    static const QRegularExpression accepting(QStringLiteral("^ACCEPT 127\\.0\\.0\\.1:(\\d+)$"),
                                              QRegularExpression::MultilineOption);
    QByteArray said;
    quint16 port = 0;
    QTest::qWaitFor(
        [&]() {
            // Output is collected over all calls, because the line can arrive in pieces.
            said += server.readAll();
            const QRegularExpressionMatch m = accepting.match(QString::fromLatin1(said));
            if (m.hasMatch())
                port = quint16(m.captured(1).toUInt());
            // A server that has already ended will never name a port, so the wait stops early and
            // the result stays 0.
            return port != 0 || server.state() == QProcess::NotRunning;
        },
        280000);
    if (!port)
        qWarning("openssl s_server did not start: %s", said.constData());
    // 0 means that the server did not start; the tests check for it before connecting.
    return port;
}

void TestCertificates::storedFormRoundTrips()
{
    QSettings settings(m_dir.filePath(QStringLiteral("roundtrip.ini")), QSettings::IniFormat);
    // The two digests have the two lengths the store reads: 32 bytes for SHA-256 and 16 for MD5.
    const QByteArray a = QCryptographicHash::hash("a", QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash("b", QCryptographicHash::Md5);
    settings.setValue(QStringLiteral("CERT/0/exception"), QStringLiteral("h1:2101#") + a.toBase64());
    settings.setValue(QStringLiteral("CERT/1/exception"), QStringLiteral("h2:443#") + b.toBase64());
    // The jump from 1 to 5 is deliberate: reading must not stop at the first unused number.
    settings.setValue(QStringLiteral("CERT/5/exception"), QStringLiteral("h3:2102#") + a.toBase64());
    // No "#" separates an address from a digest here, and the next entry decodes to 5 bytes, which
    // is neither digest length. Both have to be dropped.
    settings.setValue(QStringLiteral("CERT/6/exception"), QStringLiteral("no digest here"));
    settings.setValue(QStringLiteral("CERT/7/exception"), QStringLiteral("h4:1#") + QByteArray("short").toBase64());
    // The form the console prints (hexadecimal, ":" between the bytes) is
    // read as well, in either case; a malformed one matches nothing.
    settings.setValue(QStringLiteral("CERT/8/exception"), QStringLiteral("h5:2103#") + a.toHex(':').toLower());
    settings.setValue(QStringLiteral("CERT/9/exception"), QStringLiteral("h6:2104#") + b.toHex(':').toUpper());
    // Without its first digit the text has 94 characters instead of 95 (64 digits and 31 colons).
    // The entry after it has the right length but the wrong separator.
    settings.setValue(QStringLiteral("CERT/10/exception"), QStringLiteral("h7:1#") + a.toHex(':').mid(1));
    settings.setValue(QStringLiteral("CERT/11/exception"), QStringLiteral("h8:1#") + a.toHex(':').replace(':', ';'));
    Certificates store;
    // Entries 0, 1, 5, 8 and 9 are read; 6, 7, 10 and 11 are left out.
    QCOMPARE(store.init(&settings, nullptr, false), 5);
    QVERIFY(store.hasException(QStringLiteral("h2"), 443, b));
    QVERIFY(store.hasException(QStringLiteral("h5"), 2103, a));
    QVERIFY(store.hasException(QStringLiteral("h6"), 2104, b));
    // Saving numbers the five entries from 0 without gaps, so what was CERT/5 is found at CERT/2
    // and the dropped entries are gone from the file.
    QVERIFY(store.save());
    settings.beginGroup(QStringLiteral("CERT"));
    QCOMPARE(settings.childGroups(), (QStringList{"0", "1", "2", "3", "4"}));
    QCOMPARE(settings.value(QStringLiteral("2/exception")).toString(), QStringLiteral("h3:2102#") + a.toBase64());
    // The store writes through this same QSettings object. The group has to be closed first, or
    // keepOnly() would work on keys below CERT/CERT.
    settings.endGroup();

    QCOMPARE(store.exceptionTexts().first(),
             QStringLiteral("Caster: h1:2101,   CERT Digest: 0x") + QString::fromLatin1(a.toHex().toUpper()));
    // An empty list removes every exception and writes that out at once, as no save() follows. The
    // texts then hold a three-line note instead of being empty.
    store.keepOnly({});
    QCOMPARE(store.exceptionTexts(), (QStringList{"Note:", "There are no CERTs present which have",
                                                  "been granted exceptions at this time."}));
    settings.beginGroup(QStringLiteral("CERT"));
    QVERIFY(settings.childGroups().isEmpty());
    settings.endGroup();
}

void TestCertificates::md5EntriesStillMatch()
{
    const QSslCertificate cert = certificate();
    QVERIFY(!cert.isNull());
    QSettings settings(m_dir.filePath(QStringLiteral("md5.ini")), QSettings::IniFormat);
    // An entry in the older form: the 16-byte MD5 digest of the certificate in base64.
    settings.setValue(QStringLiteral("CERT/0/exception"),
                      QStringLiteral("old.host:2101#") + cert.digest(QCryptographicHash::Md5).toBase64());
    Certificates store;
    store.init(&settings, nullptr, false);
    // A match needs host, port and digest together. The next two checks show that another port or
    // another letter case in the host does not match.
    QVERIFY(store.hasException(QStringLiteral("old.host"), 2101, cert));
    QVERIFY(!store.hasException(QStringLiteral("old.host"), 2102, cert));
    QVERIFY(!store.hasException(QStringLiteral("OLD.host"), 2101, cert));
    // New exceptions are stored by SHA-256.
    store.addException(QStringLiteral("new.host"), 2101, Certificates::digestOf(cert));
    QCOMPARE(Certificates::digestOf(cert).size(), 32);
    QVERIFY(store.hasException(QStringLiteral("new.host"), 2101, cert));
    // QSettings objects on the same file in one process see each other's changes, so no sync() is
    // needed before reading. The MD5 entry stays at 0 and the new one follows at 1.
    QSettings reread(m_dir.filePath(QStringLiteral("md5.ini")), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("CERT/1/exception")).toString(),
             QStringLiteral("new.host:2101#") + cert.digest(QCryptographicHash::Sha256).toBase64());
}

void TestCertificates::decisionWithOperator()
{
    auto *server = new QProcess;
    // Listed before it is started, so it is cleaned up even if startServer() fails.
    m_servers << server;
    const quint16 port = startServer(*server);
    QVERIFY(port);
    auto *other = new QProcess;
    m_servers << other;
    // This server shows the same certificate as the first, so a second question can only come from
    // the different port.
    const quint16 otherPort = startServer(*other);
    QVERIFY(otherPort);

    QSettings settings(m_dir.filePath(QStringLiteral("decide.ini")), QSettings::IniFormat);
    Certificates store;
    store.init(&settings, nullptr, false);
    QWidget window;
    CertDecisionDialogs asker(&window);
    store.setAsker(&asker);
    QSignalSpy decided(&store, &Certificates::decided);

    // Two attempts before the operator answers: one question.
    Attempt first(&store, port);
    QVERIFY(first.finish());
    QVERIFY(!first.encrypted);
    QVERIFY(first.handlerReturned);
    QVERIFY(!first.dialogDuringHandler);
    Attempt again(&store, port);
    QVERIFY(again.finish());
    QVERIFY(!again.encrypted);
    QVERIFY(QTest::qWaitFor([]() { return Attempt::findDialog() != nullptr; }, 3000));
    // Gives a wrongly opened second dialog time to appear before the dialogs are counted.
    QTest::qWait(50);
    int open = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        open += qobject_cast<sslErrorsDialog *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(open, 1);
    sslErrorsDialog *dialog = Attempt::findDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Unable to Validate: 127.0.0.1:%1").arg(port));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pbtn_Accept")), Qt::LeftButton);
    // The answer may reach the store through the event loop, so the signal is waited for instead
    // of being checked right after the click.
    QVERIFY(QTest::qWaitFor([&]() { return decided.size() == 1; }, 3000));
    // Argument 3 of decided is the answer and argument 2 the digest it applies to.
    QCOMPARE(decided.first().at(3).toBool(), true);
    QCOMPARE(decided.first().at(2).toByteArray(), Certificates::digestOf(certificate()));

    Attempt passes(&store, port);
    QVERIFY(passes.finish());
    // finish() can return as soon as the handler has accepted the errors, before the handshake is
    // complete, so encryption is waited for separately.
    QVERIFY(QTest::qWaitFor([&]() { return passes.encrypted; }, 5000));

    // Another port of the same host is asked about again; Cancel stores nothing.
    Attempt elsewhere(&store, otherPort);
    QVERIFY(elsewhere.finish());
    QVERIFY(!elsewhere.encrypted);
    QVERIFY(QTest::qWaitFor([]() { return Attempt::findDialog() != nullptr; }, 3000));
    QTest::mouseClick(Attempt::findDialog()->findChild<QPushButton *>(QStringLiteral("pbtn_Reject")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&]() { return decided.size() == 2; }, 3000));
    QCOMPARE(decided.last().at(3).toBool(), false);
    // Only the first port's exception is held; the cancelled question added none.
    QCOMPARE(store.exceptions().size(), 1);
    // The asker is declared after the store and so destroyed before it; the store has to let go of
    // the pointer first.
    store.setAsker(nullptr);
}

void TestCertificates::headlessRefuses()
{
    auto *server = new QProcess;
    m_servers << server;
    const quint16 port = startServer(*server);
    QVERIFY(port);
    QSettings settings(m_dir.filePath(QStringLiteral("headless.ini")), QSettings::IniFormat);
    Console console;
    Certificates store;
    // No asker is set on this store, which is what makes it refuse instead of asking.
    store.init(&settings, &console, false);
    QSignalSpy decided(&store, &Certificates::decided);
    Attempt attempt(&store, port);
    QVERIFY(attempt.finish());
    QVERIFY(!attempt.encrypted);
    // There is no wait here: without an asker the refusal must have been signalled by the time
    // finish() returns.
    QCOMPARE(decided.size(), 1);
    QCOMPARE(decided.first().at(3).toBool(), false);
    QVERIFY(store.exceptions().isEmpty());
    const QString sha = QString::fromLatin1(Certificates::digestOf(certificate()).toHex(':').toUpper());
    QString line;
    for (const ConsoleEntry &e : console.snapshot()) {
        if (e.text.contains(QStringLiteral("127.0.0.1:%1").arg(port)) && e.text.contains(sha) && e.level == 2) {
            // The doubled escapes leave one literal backslash to match, as in "0\exception=".
            // [^<]+ stops the capture at the closing tag, so only the line to be copied is taken.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<b>(\\d+\\\\exception=[^<]+)</b>")).match(e.text);
            if (m.hasMatch())
                line = m.captured(1);
        }
    }
    // In an ini file the key CERT/0/exception is written as 0\exception below [CERT]. The number
    // is 0 because the store is empty.
    QCOMPARE(line, QStringLiteral("0\\exception=127.0.0.1:%1#%2").arg(port).arg(sha));

    // The operator writes that line into the stopped caster's settings
    // file as it stands: at the next start the certificate passes.
    settings.sync();
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::Append));
    // The section header goes in with the line, because a key in an ini file belongs to the
    // section above it.
    file.write("[CERT]\n" + line.toLatin1() + "\n");
    file.close();
    QSettings edited(settings.fileName(), QSettings::IniFormat);
    Certificates restarted;
    // A second store on freshly opened settings plays the restarted caster; it has to read exactly
    // the one entry written by hand.
    QCOMPARE(restarted.init(&edited, &console, false), 1);
    Attempt passes(&restarted, port);
    QVERIFY(passes.finish());
    QVERIFY(QTest::qWaitFor([&]() { return passes.encrypted; }, 5000));
    // Passing does not change the list: the line stays as the operator wrote it.
    edited.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    // The value still has its digest in colon-separated hexadecimal. Had the store saved its list,
    // the digest would now be in base64.
    QCOMPARE(QStringLiteral("0\\exception=") + reread.value(QStringLiteral("CERT/0/exception")).toString(), line);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestCertificates)
#include "tst_certificates.moc"
