// The own update check: which release counts as newer, what an answer page
// yields, no contact at all while no page is set, and a real answer from a
// local web server.
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/updatecheck.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
bool consoleHas(Console *console, const QString &fragment)
{
    for (const ConsoleEntry &e : console->snapshot()) {
        if (e.text.contains(fragment))
            return true;
    }
    return false;
}

const char kPage[] = "<html>kNTRIP Release History\n<current>\n <entry version=\"%1\" date=\"2026\">x</entry>\n"
                     "</current><entry version=\"1.0.0\"></entry></html>";

// Answers every request with one page and keeps the request heads.
class PageServer : public QTcpServer
{
public:
    QByteArray page;
    QList<QByteArray> requests;
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                    QByteArray &got = m_buffers[s];
                    got += s->readAll();
                    if (!got.contains("\r\n\r\n"))
                        return;
                    requests << got;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void newerRelease_data();
    void newerRelease();
    void page_data();
    void page();
    void noAddressContactsNothing();
    void answerFromLocalPage_data();
    void answerFromLocalPage();

private:
    QTemporaryDir m_dir;
};

void TestUpdateCheck::initTestCase()
{
    QVERIFY(DataFolder::establish(m_dir.path()));
}

void TestUpdateCheck::newerRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same") << "3.19.00" << false;
    QTest::newRow("contains the running one") << "3.19.001" << false;
    QTest::newRow("padded minor") << "3.20" << true;
    QTest::newRow("padded equal") << "3.19" << false;
    QTest::newRow("patch") << "3.19.1" << true;
    QTest::newRow("older") << "3.18.99" << false;
    QTest::newRow("major decides over a non-number") << "4.x" << true;
    QTest::newRow("non-number only") << "beta" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateCheck::newerRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, newer);
    QCOMPARE(UpdateCheck::isNewerRelease(release, QStringLiteral("3.19.00")), newer);
}

void TestUpdateCheck::page_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("release");
    QTest::newRow("empty") << "" << int(UpdateCheck::EmptyPage) << "";
    QTest::newRow("another page") << "<html>Release History</html>" << int(UpdateCheck::BadPage) << "";
    QTest::newRow("no current section") << "kNTRIP Release History <entry version=\"9.0\">" << int(UpdateCheck::NoRelease)
                                        << "";
    QTest::newRow("entry without quotes") << "kNTRIP Release History <current><entry version=9></current>"
                                          << int(UpdateCheck::NoRelease) << "";
    QTest::newRow("first entry of current") << QString::fromLatin1(kPage).arg(QStringLiteral(" 3.20.1 "))
                                            << int(UpdateCheck::ReleaseFound) << "3.20.1";
}

void TestUpdateCheck::page()
{
    QFETCH(QString, body);
    QFETCH(int, result);
    QFETCH(QString, release);
    QString got = QStringLiteral("stale");
    QCOMPARE(int(UpdateCheck::releaseFromPage(body, &got)), result);
    QCOMPARE(got, release);
}

void TestUpdateCheck::noAddressContactsNothing()
{
    Console console;
    UpdateCheck check(&console);
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
    QVERIFY(!check.check());
    QVERIFY(!check.hasContactedNetwork());
    QVERIFY(console.snapshot().isEmpty());

    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QStringLiteral("file:///etc/passwd"));
    QVERIFY(!check.check());
    QVERIFY(!check.hasContactedNetwork());
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
}

void TestUpdateCheck::answerFromLocalPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("noted");
    QTest::newRow("newer") << QString::fromLatin1(kPage).arg(QStringLiteral("3.20.0")).toUtf8() << true
                           << "has now been released" << true;
    QTest::newRow("same") << QString::fromLatin1(kPage).arg(QStringLiteral("3.19.00")).toUtf8() << true
                          << "has now been released" << false;
    QTest::newRow("another page") << QByteArray("<html>nothing here</html>") << false
                                  << "Bad web page returned in call to checkReleasesFinished()" << true;
}

void TestUpdateCheck::answerFromLocalPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, found);
    QFETCH(QString, entry);
    QFETCH(bool, noted);
    PageServer server;
    server.page = page;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"),
                                     QStringLiteral("http://127.0.0.1:%1/releases").arg(server.serverPort()));
    Console console;
    UpdateCheck check(&console);
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.check());
    QVERIFY(done.wait(10000));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.first().startsWith("GET /releases "));
    QVERIFY(server.requests.first().contains("User-Agent: veskNTRIP\r\n"));
    QCOMPARE(check.updateFound(), found);
    QCOMPARE(consoleHas(&console, entry), noted);
    QVERIFY(consoleHas(&console, QStringLiteral("Checking for product updates...")));
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
