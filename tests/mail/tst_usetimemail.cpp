// The use-time mails of the assembled program: curl rovers of one timed
// account, each from an address of its own, cross the 20 % mark in one pass
// of the periodic booking, while the local SMTP server is slow and refuses
// the login; the owner gets one mail for the account, tried again once the
// retry time has come, not once per connection.
#include "caster/server/theserver.h"
#include "caster/upkeep/periodictasks.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "mail/mailclient.h"
#include "services/casterapp.h"
#include "support/localsmtp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QSettings>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

class TestUseTimeMail : public QObject
{
    Q_OBJECT
private slots:
    void oneMailPerAccountAndMark();
};

void TestUseTimeMail::oneMailPerAccountAndMark()
{
    QTemporaryDir tmp;
    TrustedSmtpd smtp(tmp);
    QProcessEnvironment slow;
    slow.insert(QStringLiteral("SMTPD_EHLO_DELAY"), QStringLiteral("1"));
    QVERIFY2(smtp.start(slow), qPrintable(smtp.error()));
    smtp.refuseLogins();
    const QString &out = smtp.mails;

    const quint16 port = freePort();
    const QString dir = listeningMailDataDir(tmp, smtp.port, port);
    QVERIFY(!dir.isEmpty());
    {
        QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Misc/anonymousUser"), false);
        s.setValue(QStringLiteral("Misc/operatorEmail"), QStringLiteral("op@example.org"));
    }
    writeFile(dir + QStringLiteral("/reservations"),
              "[PushedInReservations]\n0\\mountPt=MP1\n0\\password=pw1\n0\\oneIp=false\n0\\parsing=false\n");
    // 20 % of the time is left after 10 more seconds: the first booking of
    // any rover crosses the mark.
    writeFile(dir + QStringLiteral("/NtripUserAccounts.ini"),
              "[UA000002]\norgKey=UA000002\nname=timed1\npassword=" + QByteArray("timed-secret").toBase64()
                  + "\ndisabled=false\nconnectionLimit=9\nowner=CA003001\nbyUse\\mode=1\nbyUse\\details=\"timeP=100000,"
                    "timeU=79990,autoRandE=0,emailOnAdd=0,emailOnPast=1,emailAt20=1,emailAt50=0,persistUntilD=0\"\n");
    writeFile(dir + QStringLiteral("/NtripCustomerAccounts.ini"),
              "[CA003001]\norgKey=CA003001\nnickname=Acme\ncontacts\\Primary%20eMail%3A=owner@acme.example\n");

    ManualClock clock(QDateTime::currentDateTimeUtc());
    Clock::setInstance(&clock);
    const auto restoreClock = qScopeGuard([] { Clock::setInstance(nullptr); });
    CasterApp app(headlessOptions(dir, &clock));
    QVERIFY(app.open());
    app.start();
    QVERIFY(app.server());
    clock.advanceMs(200000); // past the listener's first minutes

    QTcpSocket base;
    base.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(base.waitForConnected(5000));
    base.write("SOURCE pw1 /MP1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n");
    QVERIFY(waitFor([&] { return base.bytesAvailable() > 0 || base.state() != QAbstractSocket::ConnectedState; }, 10000));
    QVERIFY2(base.readAll().startsWith("ICY 200 OK"), "the base is not taken");

    std::vector<std::unique_ptr<QProcess>> rovers;
    const auto received = [&](int i) { return QFileInfo(tmp.filePath(QStringLiteral("rover%1").arg(i))).size(); };
    const auto connectRover = [&] {
        const int i = int(rovers.size()) + 1;
        auto curl = std::make_unique<QProcess>();
        curl->start(QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--interface"),
                     QStringLiteral("127.0.0.%1").arg(i + 1), QStringLiteral("-u"), QStringLiteral("timed1:timed-secret"),
                     QStringLiteral("-H"), QStringLiteral("Ntrip-Version: Ntrip/2.0"), QStringLiteral("-o"),
                     tmp.filePath(QStringLiteral("rover%1").arg(i)), QStringLiteral("http://127.0.0.1:%1/MP1").arg(port)});
        rovers.push_back(std::move(curl));
    };
    // The base sends a chunk and every rover has it: all are connected and
    // the stream is fresh, whatever the clock did.
    const auto feed = [&] {
        QVector<qint64> before;
        for (int i = 1; i <= int(rovers.size()); ++i)
            before << received(i);
        QElapsedTimer sent;
        return waitFor([&] {
            // A rover still connecting gets the next chunk.
            if (!sent.isValid() || sent.elapsed() >= 100) {
                base.write(QByteArray(40, 'x'));
                base.flush();
                sent.start();
            }
            for (int i = 1; i <= int(rovers.size()); ++i)
                if (received(i) <= before.at(i - 1))
                    return false;
            return true;
        }, 20000);
    };
    const auto lines = [&](const QString &text) {
        int n = 0;
        for (const ConsoleEntry &e : app.console()->snapshot())
            n += e.text.contains(text) ? 1 : 0;
        return n;
    };
    const QString queued = QStringLiteral("Email queued for");
    const auto mails = [&] { return QDir(out).entryList({QStringLiteral("msg*.json")}).size(); };
    // Ten seconds of the clock at a time: the sender's time-outs run on it,
    // and the base stays within its silence limit.
    const auto pass = [&](int steps) {
        for (int s = 0; s < steps; ++s) {
            clock.advanceMs(10000);
            if (!feed())
                return false;
        }
        app.server()->tasks().do5MinuteTasks(clock.nowUtc());
        // The task pauses the listeners; the scheduler takes them back.
        app.server()->listeners().resumeAcceptingAll();
        return true;
    };

    for (int i = 0; i < 3; ++i)
        connectRover();
    const auto tail = [&] {
        QStringList texts;
        for (const ConsoleEntry &e : app.console()->snapshot())
            texts << e.text.left(160);
        return texts.mid(qMax(0, texts.size() - 12)).join(QLatin1Char('\n'));
    };
    QVERIFY2(feed(), qPrintable(tail()));
    // One pass: the three rovers cross the mark, one mail is queued.
    QVERIFY(pass(4));
    QCOMPARE(lines(QStringLiteral("alerting that less than 20% of Use-Time remains")), 1);
    QCOMPARE(lines(queued), 1);

    // While the slow server has not answered, and once it refused the
    // login, new rovers crossing the mark queue nothing.
    connectRover();
    QVERIFY2(feed(), qPrintable(tail()));
    QVERIFY(pass(4));
    QCOMPARE(lines(queued), 1);
    QVERIFY2(waitFor([&] { return lines(QStringLiteral("Email could not be sent (")) == 1 || !pass(1); }, 60000),
             qPrintable(app.mailClient()->mailLogHtml().right(1500)));
    connectRover();
    QVERIFY(feed());
    QVERIFY(pass(4));
    QCOMPARE(lines(queued), 1);
    QCOMPARE(mails(), 0);

    // The server takes logins again: the retry goes once its time has come.
    QVERIFY(QFile::remove(out + QStringLiteral("/refuse-auth")));
    QVERIFY(waitFor([&] { return lines(queued) == 2 || !pass(3); }, 60000));
    // The clock stands while the slow server answers: no time-out of the
    // sender's cuts it short.
    QVERIFY(waitFor([&] { return mails() == 1; }, 30000));
    QCOMPARE(lines(queued), 2);
    const QJsonObject mail = QJsonDocument::fromJson(readAll(out + QStringLiteral("/msg1.json"))).object();
    QVERIFY(mail.value(QStringLiteral("rcpt_tos")).toArray().toVariantList().contains(QStringLiteral("owner@acme.example")));
    QVERIFY2(mail.value(QStringLiteral("subject")).toString().startsWith(QStringLiteral("User: timed1 has Used")),
             qPrintable(mail.value(QStringLiteral("subject")).toString()));
    QVERIFY(waitFor([&] { return lines(QStringLiteral("Email sent to")) == 1; }, 20000));

    // Accepted, it is not sent again, whoever crosses the mark next.
    connectRover();
    QVERIFY(feed());
    QVERIFY(pass(6));
    QCOMPARE(lines(queued), 2);
    QCOMPARE(mails(), 1);

    for (auto &curl : rovers) {
        curl->kill();
        curl->waitForFinished(5000);
    }
    app.shutDown();
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUseTimeMail)
#include "tst_usetimemail.moc"
