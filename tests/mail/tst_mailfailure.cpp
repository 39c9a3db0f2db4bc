// A mail that does not go is a failure where a headless operator looks: the
// assembled program mails through a local SMTP server whose certificate it
// refuses, and the console says at level 2 which mail failed and why, the
// mail log on disk says the same at once, and the shut-down writes the log
// again; no entry claims the mail was sent.
#include "common/testkit.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "mail/server.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"
#include "support/testcerts.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

class TestMailFailure : public QObject
{
    Q_OBJECT
private slots:
    void refusedServerIsAFailure();
};

void TestMailFailure::refusedServerIsAFailure()
{
    QTemporaryDir tmp;
    TestCerts certs;
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    certs.trustOnly();
    // The server shows a self-signed certificate that nobody trusts.
    QSslCertificate stranger = certs.strangerCert();
    QSslKey strangerKey = certs.strangerKey();
    writeFile(tmp.filePath(QStringLiteral("stranger.crt")), stranger.toPem());
    writeFile(tmp.filePath(QStringLiteral("stranger.key")), strangerKey.toPem());
    const QString out = tmp.filePath(QStringLiteral("mails"));
    QVERIFY(QDir().mkpath(out));
    QProcess smtpd;
    const quint16 smtpPort = startLocalSmtpd(smtpd, tmp.filePath(QStringLiteral("stranger.crt")),
                                             tmp.filePath(QStringLiteral("stranger.key")), out);
    QVERIFY(smtpPort);

    const QString proc = tmp.filePath(QStringLiteral("proc/10"));
    QVERIFY(QDir().mkpath(proc));
    writeFile(proc + QStringLiteral("/comm"), "veskNTRIP\n");
    writeFile(proc + QStringLiteral("/stat"), "10 (veskNTRIP) S 1 1 1\n");
    const QString dir = mailDataDir(tmp, smtpPort);
    QVERIFY(!dir.isEmpty());
    CasterApp app(headlessOptions(dir));
    QVERIFY(app.open());
    app.start();
    MailClient *mail = app.mailClient();
    QVERIFY(mail);
    auto failures = [&] {
        QStringList lines;
        for (const ConsoleEntry &e : app.console()->snapshot()) {
            if (e.level == 2 && e.text.contains(QLatin1String("eMail FAILED")))
                lines << e.text;
        }
        return lines;
    };
    auto logFiles = [&] {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("eMailLog_*.html")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };
    QVERIFY(mail->sendMail(QStringLiteral("ops@example.org"), QStringLiteral("Ops"), QStringLiteral("Station MP1 is down"),
                           QStringLiteral("body"), false, false));
    QVERIFY2(waitFor([&] { return !failures().isEmpty(); }, 30000), qPrintable(mail->mailLogHtml().right(2000)));
    const QString line = failures().first();
    QVERIFY2(line.contains(QLatin1String("ops@example.org")) && line.contains(QLatin1String("Station MP1 is down")),
             qPrintable(line));
    // Why: more than the bare failure.
    QVERIFY2(line.section(QLatin1String("]: "), 1).trimmed().size() > 3, qPrintable(line));
    QVERIFY2(logFiles().size() == 1, qPrintable(logFiles().join(' ')));
    const QString logFile = logFiles().first();
    QVERIFY(readAll(logFile).contains("Station MP1 is down"));
    QCOMPARE(QDir(out).entryList({QStringLiteral("msg*.json")}), QStringList());
    for (const ConsoleEntry &e : app.console()->snapshot())
        QVERIFY2(!e.text.contains(QLatin1String("was sent")), qPrintable(e.text));

    // The shut-down writes what came after the failure into the same file.
    mail->sender()->log().append(QStringLiteral("after the failure<br>"));
    QVERIFY(!readAll(logFile).contains("after the failure"));
    app.shutDown();
    QVERIFY(readAll(logFile).contains("after the failure"));
    QCOMPARE(logFiles().size(), 1);
    smtpd.kill();
    smtpd.waitForFinished(5000);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestMailFailure)
#include "tst_mailfailure.moc"
