// The SMTP dialogue against a scripted TLS server on 127.0.0.1: replies of
// several lines, refusals, pipelining, time-outs on the injected clock,
// QUIT when idle, unsafe addresses and an untrusted certificate.
#include "common/testkit.h"
#include "foundation/clock.h"
#include "mail/mimetext.h"
#include "mail/serverreply.h"
#include "mail/server.h"
#include "support/fakesmtp.h"
#include "support/testcerts.h"

#include <QTextDocument>
#include <QtTest>

using namespace SimpleMail;

class TestSmtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogue_data();
    void dialogue();
    void fullQueueRefuses();

private:
    TestCerts m_certs;
};

void TestSmtp::initTestCase()
{
    QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    m_certs.trustOnly();
}

enum Phase { NoAdvance = 0, BeforeOutcome = 1, AfterOutcome = 2 };

void TestSmtp::dialogue_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QStringList>("overrides"); // "VERB=reply"
    QTest::addColumn<bool>("stranger");
    QTest::addColumn<QStringList>("mails");     // recipients of each mail, "|"-separated
    QTest::addColumn<bool>("waitClosedBetween");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("advanceMs");
    QTest::addColumn<QStringList>("outcomes");  // "ok" or "code:text"
    QTest::addColumn<QString>("verbs");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("pipelining");

    const QString one = QStringLiteral("EHLO AUTH MAIL RCPT DATA .");
    QTest::newRow("greeting of three lines")
        << QByteArray("220-fake.example ESMTP\r\n220-no spam\r\n220 ready\r\n") << QStringList() << false
        << QStringList{"a@example.org"} << false << int(NoAdvance) << 0 << QStringList{"ok"} << one << 1 << true;
    QTest::newRow("421 while idle, next mail reconnects")
        << QByteArray("220 fake\r\n") << QStringList{".=250 queued\r\n421 4.4.2 closing\r\n<close>"} << false
        << QStringList{"a@example.org", "b@example.org"} << true << int(NoAdvance) << 0 << QStringList{"ok", "ok"}
        << one + QLatin1Char(' ') + one << 2 << true;
    QTest::newRow("PIPELINING on the last line is not offered")
        << QByteArray("220 fake\r\n") << QStringList{"EHLO=250-fake\r\n250-AUTH PLAIN\r\n250 PIPELINING\r\n"}
        << false << QStringList{"a@example.org|b@example.org"} << false << int(NoAdvance) << 0 << QStringList{"ok"}
        << QStringLiteral("EHLO AUTH MAIL RCPT RCPT DATA .") << 1 << false;
    QTest::newRow("pipelined refusal: RSET, and DATA only after the 250s")
        << QByteArray("220 fake\r\n") << QStringList{"RCPT:bad@example.org=550 5.1.1 no such user\r\n"} << false
        << QStringList{"a@example.org|bad@example.org|b@example.org", "c@example.org"} << false << int(NoAdvance)
        << 0 << QStringList{"550:5.1.1 no such user", "ok"}
        << QStringLiteral("EHLO AUTH MAIL RCPT RCPT RCPT RSET MAIL RCPT DATA .") << 1 << true;
    QTest::newRow("refusal without pipelining stops at the refused command")
        << QByteArray("220 fake\r\n")
        << QStringList{"EHLO=250-fake\r\n250 AUTH PLAIN\r\n", "RCPT:bad@example.org=550 5.1.1 no such user\r\n"}
        << false << QStringList{"bad@example.org|a@example.org", "c@example.org"} << false << int(NoAdvance) << 0
        << QStringList{"550:5.1.1 no such user", "ok"} << QStringLiteral("EHLO AUTH MAIL RCPT RSET MAIL RCPT DATA .")
        << 1 << false;
    QTest::newRow("535 fails the batch with one AUTH")
        << QByteArray("220 fake\r\n") << QStringList{"AUTH=535 5.7.8 bad credentials\r\n"} << false
        << QStringList{"a@example.org", "b@example.org", "c@example.org"} << false << int(NoAdvance) << 0
        << QStringList{"535:5.7.8 bad credentials", "535:5.7.8 bad credentials", "535:5.7.8 bad credentials"}
        << QStringLiteral("EHLO AUTH QUIT") << 1 << true;
    QTest::newRow("refused greeting fails the mail and quits")
        << QByteArray("554 5.3.2 go away\r\n") << QStringList() << false << QStringList{"a@example.org"} << false
        << int(NoAdvance) << 0 << QStringList{"554:5.3.2 go away"} << QStringLiteral("QUIT") << 1 << false;
    QTest::newRow("silent server times out")
        << QByteArray() << QStringList() << false << QStringList{"a@example.org"} << false << int(BeforeOutcome)
        << 60000 << QStringList{"-1:Timed out waiting for the greeting"} << QString() << 1 << false;
    QTest::newRow("silent final reply times out after 300 s")
        << QByteArray("220 fake\r\n") << QStringList{".="} << false << QStringList{"a@example.org"} << false
        << int(BeforeOutcome) << 300000 << QStringList{"-1:Timed out waiting for the reply to the message"} << one << 1
        << true;
    QTest::newRow("QUIT after 30 s idle")
        << QByteArray("220 fake\r\n") << QStringList() << false << QStringList{"a@example.org"} << false
        << int(AfterOutcome) << 30000 << QStringList{"ok"} << one + QStringLiteral(" QUIT") << 1 << true;
    QTest::newRow("CR LF in an address sends nothing")
        << QByteArray("220 fake\r\n") << QStringList() << false
        << QStringList{"a@example.org\r\nRCPT TO:<evil@example.org>"} << false << int(NoAdvance) << 0
        << QStringList{"-1:Invalid address"} << QString() << 0 << false;
    QTest::newRow("blank in an address sends nothing")
        << QByteArray("220 fake\r\n") << QStringList() << false << QStringList{"a@example.org> <b@example.org"}
        << false << int(NoAdvance) << 0 << QStringList{"-1:Invalid address"} << QString() << 0 << false;
    QTest::newRow("untrusted certificate fails")
        << QByteArray("220 fake\r\n") << QStringList() << true << QStringList{"a@example.org"} << false
        << int(NoAdvance) << 0 << QStringList{"-1:"} << QString() << 1 << false;
}

void TestSmtp::dialogue()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QStringList, overrides);
    QFETCH(bool, stranger);
    QFETCH(QStringList, mails);
    QFETCH(bool, waitClosedBetween);
    QFETCH(int, phase);
    QFETCH(int, advanceMs);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, verbs);
    QFETCH(int, connections);
    QFETCH(bool, pipelining);

    FakeSmtp fake(stranger ? m_certs.strangerCert() : m_certs.leafCert(),
                  stranger ? m_certs.strangerKey() : m_certs.leafKey());
    fake.greeting = greeting;
    for (const QString &o : overrides) {
        const QString key = o.section(QLatin1Char('='), 0, 0);
        const QByteArray value = o.section(QLatin1Char('='), 1).toLatin1();
        if (key.startsWith(QLatin1String("RCPT:")))
            fake.rcptReplies.insert(key.mid(5), value);
        else
            fake.replies.insert(key, value);
    }
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));

    ManualClock clock;
    Server sender;
    sender.setClock(&clock);
    sender.startLog();
    sender.setHost(QStringLiteral("127.0.0.1"));
    sender.setPort(fake.serverPort());
    sender.setConnectionType(Server::SslConnection);
    sender.setUsername(QStringLiteral("box@example.org"));
    sender.setPassword(QStringLiteral("s3cret-pass"));

    QList<QPointer<ServerReply>> replies;
    QList<QStringList> outcomeSeen;
    for (int i = 0; i < mails.size(); ++i) {
        MimeMessage m;
        m.setSender(EmailAddress(QStringLiteral("box@example.org"), QString()));
        for (const QString &to : mails.at(i).split(QLatin1Char('|')))
            m.addTo(EmailAddress(to, QString()));
        m.setSubject(QStringLiteral("mail %1").arg(i));
        m.addPart(new MimeText(QStringLiteral("hello")));
        ServerReply *r = sender.sendMail(m);
        QVERIFY(r);
        replies << r;
        if (waitClosedBetween) {
            QVERIFY(waitFor([&] { return r->isFinished(); }, 10000));
            QVERIFY(waitFor([&] { return sender.state() == Server::Disconnected; }, 10000));
        }
    }
    auto allFinished = [&] {
        for (const auto &r : replies)
            if (!r || !r->isFinished())
                return false;
        return true;
    };
    if (phase == BeforeOutcome) {
        // Nothing gives up a moment early.
        QVERIFY(waitFor([&] { return fake.handshakes > 0 && sender.state() != Server::Connecting
                                  && (greeting.isEmpty() || fake.lines.contains(QStringLiteral("."))); },
                        10000));
        QTest::qWait(50);
        clock.advanceMs(advanceMs - 1);
        sender.checkTimers();
        QVERIFY(!replies.first()->isFinished());
        clock.advanceMs(1);
        sender.checkTimers();
    }
    QVERIFY(waitFor(allFinished, 10000));
    for (int i = 0; i < outcomes.size(); ++i) {
        const ServerReply *r = replies.at(i);
        if (outcomes.at(i) == QLatin1String("ok")) {
            QVERIFY2(!r->error(), qPrintable(r->responseText()));
            QCOMPARE(r->responseCode(), 250);
        } else {
            QVERIFY(r->error());
            QCOMPARE(r->responseCode(), outcomes.at(i).section(QLatin1Char(':'), 0, 0).toInt());
            QVERIFY2(r->responseText().startsWith(outcomes.at(i).section(QLatin1Char(':'), 1)),
                     qPrintable(r->responseText()));
            if (r->responseCode() == -1 && outcomes.at(i) == QLatin1String("-1:"))
                QVERIFY(!r->responseText().isEmpty());
        }
    }
    if (phase == AfterOutcome) {
        QVERIFY(waitFor([&] { return sender.state() == Server::Ready; }, 5000));
        clock.advanceMs(advanceMs);
        sender.checkTimers();
    }
    QVERIFY2(waitFor([&] { return fake.verbs().join(QLatin1Char(' ')) == verbs; }, 5000),
             qPrintable(fake.verbs().join(QLatin1Char(' '))));
    QCOMPARE(fake.connections, connections);
    if (stranger)
        QCOMPARE(fake.lines.size(), 0);
    if (!verbs.isEmpty() && verbs.contains(QLatin1String("MAIL")))
        QCOMPARE(sender.pipelining(), pipelining);
    // The log never shows the credentials.
    const QString log = sender.mailLog()->toHtml();
    QVERIFY(!log.contains(QLatin1String("s3cret-pass")));
    QVERIFY(!log.contains(QString::fromLatin1(QByteArray("\0box@example.org\0s3cret-pass", 28).toBase64())));
}

void TestSmtp::fullQueueRefuses()
{
    // A server that never answers: the queue fills and then refuses.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Server sender;
    sender.startLog();
    sender.setHost(QStringLiteral("127.0.0.1"));
    sender.setPort(silent.serverPort());
    sender.setConnectionType(Server::SslConnection);
    MimeMessage m;
    m.setSender(EmailAddress(QStringLiteral("box@example.org"), QString()));
    m.addTo(EmailAddress(QStringLiteral("a@example.org"), QString()));
    for (int i = 0; i < Server::kQueueLimit; ++i)
        QVERIFY(sender.sendMail(m));
    QCOMPARE(sender.sendMail(m), nullptr);
    QCOMPARE(sender.queueLength(), Server::kQueueLimit);
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"
