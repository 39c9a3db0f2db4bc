// The own update check: which release counts as newer, what an answer page
// yields, no contact at all while no page is set, and a real answer from a
// local web server.
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/datafolder.h"
#include "services/updatecheck.h"
#include "services/updatefeed.h"
#include "mail/support/testcerts.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// True when at least one entry holds the fragment. It works on a snapshot, so lines logged later
// need another call.
bool consoleMentions(Console *console, const QString &fragment)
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
    // Read when a request is answered, not when the server starts, so a test can change the page
    // between two checks.
    QByteArray page;
    QList<QByteArray> requests;
    PageServer()
    {
        // The server lives in the test's own thread, so it answers only while the test runs the
        // event loop, as in QSignalSpy::wait().
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s]() {
                    // A request head may arrive in pieces. They are gathered until the blank line,
                    // so "GET /p HT" alone is neither answered nor recorded.
                    QByteArray &got = m_buffers[s];
                    got += s->readAll();
                    if (!got.contains("\r\n\r\n"))
                        return;
                    requests << got;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    // Closes after the bytes still waiting have been written, so the page isn't
                    // cut off.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The same over TLS, with a certificate the test trusts; keeps each request
// path.
class TlsPageServer : public QTcpServer
{
public:
    QByteArray page;
    QStringList paths;
    // Certificate and key are copied into each socket as its connection comes in, so both must be
    // set before the first one.
    QSslCertificate cert;
    QSslKey key;

protected:
    // QTcpServer would make a plain socket here. Taking over the descriptor puts a QSslSocket on
    // the connection instead, and nextPendingConnection() has nothing to give.
    void incomingConnection(qintptr descriptor) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        // On the heap because both handlers below use it long after this function has returned;
        // the disconnected handler frees it.
        auto *got = new QByteArray;
        connect(s, &QSslSocket::readyRead, s, [this, s, got]() {
            *got += s->readAll();
            if (!got->contains("\r\n\r\n"))
                return;
            // The second word of the request line: "GET /feed.xml HTTP/1.1" gives "/feed.xml".
            // value(1) gives an empty path instead of failing when there is no second word.
            paths << QString::fromLatin1(got->split(' ').value(1));
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: "
                     + QByteArray::number(page.size()) + "\r\n\r\n" + page);
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, [s, got]() {
            delete got;
            s->deleteLater();
        });
        // Comes last, when certificate, key and handlers are in place. From here on readyRead
        // brings decrypted bytes.
        s->startServerEncryption();
    }
};

// Builds a feed from pairs of version and link, in the order given. The link is escaped to keep
// the XML well formed, so "x=1&y=2" is written as "x=1&amp;y=2"; the version goes in as it is and
// must be free of markup.
QByteArray appcast(const QList<QPair<QString, QString>> &items)
{
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                     "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>t</title>";
    for (const auto &item : items)
        xml += "<item><title>x</title><link>" + item.second.toHtmlEscaped().toUtf8() + "</link>"
               "<enclosure url=\"https://127.0.0.1/never.bin\" sparkle:version=\"" + item.first.toUtf8()
               + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
    return xml + "</channel></rss>";
}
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
    void failedCheckAsksAgain();
    void updateFeed();

private:
    // A member, so that the folder with the settings lasts through all the tests.
    QTemporaryDir m_dir;
};

// Runs before the first test, so the data folder is established before a test asks for the
// settings store.
void TestUpdateCheck::initTestCase()
{
    QVERIFY(DataFolder::establish(m_dir.path()));
}

void TestUpdateCheck::newerRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same") << "3.19.00" << false;
    // By its numbers 001 would be above 00, but a text that contains the running release doesn't
    // count as newer. Compare "3.19.1" below, which doesn't contain it and is newer.
    QTest::newRow("contains the running one") << "3.19.001" << false;
    // A missing part counts as 0, so this is 3.20.0 against 3.19.0. In the next row "3.19" becomes
    // 3.19.0, which is equal and so not newer.
    QTest::newRow("padded minor") << "3.20" << true;
    QTest::newRow("padded equal") << "3.19" << false;
    QTest::newRow("patch") << "3.19.1" << true;
    // The minor number decides, 18 against 19, so the 99 after it has no weight.
    QTest::newRow("older") << "3.18.99" << false;
    // 4 against 3 settles it before the part that is no number matters. "beta" below has no number
    // at all and is not newer.
    QTest::newRow("major decides over a non-number") << "4.x" << true;
    QTest::newRow("non-number only") << "beta" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateCheck::newerRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, newer);
    // The running release is passed in, so these rows hold whatever version the program itself
    // has.
    QCOMPARE(UpdateCheck::isNewerRelease(release, QStringLiteral("3.19.00")), newer);
}

void TestUpdateCheck::page_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("release");
    QTest::newRow("empty") << "" << int(UpdateCheck::EmptyPage) << "";
    // "Release History" alone doesn't make it the right page; the full title is needed. With the
    // title but no usable entry, as in the next two rows, the result is NoRelease instead.
    QTest::newRow("another page") << "<html>Release History</html>" << int(UpdateCheck::BadPage) << "";
    QTest::newRow("no current section") << "kNTRIP Release History <entry version=\"9.0\">" << int(UpdateCheck::NoRelease)
                                        << "";
    QTest::newRow("entry without quotes") << "kNTRIP Release History <current><entry version=9></current>"
                                          << int(UpdateCheck::NoRelease) << "";
    // The spaces around the version must be trimmed, and the entry after </current> must be passed
    // over.
    QTest::newRow("first entry of current") << QString::fromLatin1(kPage).arg(QStringLiteral(" 3.20.1 "))
                                            << int(UpdateCheck::ReleaseFound) << "3.20.1";
}

void TestUpdateCheck::page()
{
    QFETCH(QString, body);
    QFETCH(int, result);
    QFETCH(QString, release);
    // Starts with a text no row expects, so the rows without a release also prove that the result
    // is emptied and not left as it was.
    QString got = QStringLiteral("stale");
    QCOMPARE(int(UpdateCheck::releaseFromPage(body, &got)), result);
    QCOMPARE(got, release);
}

void TestUpdateCheck::noAddressContactsNothing()
{
    Console console;
    UpdateCheck check(&console);
    // An empty address means no page is set. check() then gives false without a request and
    // without even the line that says it is checking.
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
    QVERIFY(!check.check());
    QVERIFY(!check.hasContactedNetwork());
    QVERIFY(console.snapshot().isEmpty());

    // A file address is refused in the same way, so a local file can't be read through this
    // setting.
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QStringLiteral("file:///etc/passwd"));
    QVERIFY(!check.check());
    QVERIFY(!check.hasContactedNetwork());
    // The settings store is shared by all the tests here, so the address is taken out again for
    // the next one.
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
}

// `found` says that a release could be read from the page, `noted` whether the console holds the
// entry. A release no newer than the running one is found but not announced. These rows use the
// program's real version, so they rest on 3.19.00 not being newer than it and 3.20.0 being newer,
// and need changing when it moves on.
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
    QTest::newRow("contains the running one") << QString::fromLatin1(kPage).arg(QStringLiteral("3.19.001")).toUtf8()
                                              << true << "has now been released" << false;
    QTest::newRow("non-numeric minor") << QString::fromLatin1(kPage).arg(QStringLiteral("4.x")).toUtf8() << true
                                       << "<b>4.x</b> has now been released" << true;
    QTest::newRow("markers missing") << QByteArray("<current><entry version=\"9.0\"></current>") << false
                                     << "Bad web page returned" << true;
    QTest::newRow("no entry") << QByteArray("kNTRIP Release History <current></current>") << false
                              << "has now been released" << false;
    // The major number 4 makes it newer, so it is announced, and the rest of the version text must
    // come out escaped.
    QTest::newRow("markup in the release")
        << QString::fromLatin1(kPage).arg(QStringLiteral("4.0<img src=x>")).toUtf8() << true
        << "<b>4.0&lt;img src=x&gt;</b> has now been released" << true;
    QByteArray large = QString::fromLatin1(kPage).arg(QStringLiteral("9.0")).toUtf8();
    // The page in front of the padding is valid and names a newer release, so nothing but the size
    // can be the reason for turning it down.
    large += QByteArray(2 * 1024 * 1024, ' ');
    QTest::newRow("2 MiB") << large << false << "Bad web page returned" << true;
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
    // The system picks the port, so the address can be written only once the server is listening.
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"),
                                     QStringLiteral("http://127.0.0.1:%1/releases").arg(server.serverPort()));
    Console console;
    UpdateCheck check(&console);
    // Made before check(), so that no signal is missed. The wait below also runs the event loop in
    // which the server answers.
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.check());
    QVERIFY(done.wait(10000));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.first().startsWith("GET /releases "));
    QVERIFY(server.requests.first().contains("User-Agent: veskNTRIP\r\n"));
    QCOMPARE(check.updateFound(), found);
    QCOMPARE(consoleMentions(&console, entry), noted);
    QVERIFY(consoleMentions(&console, QStringLiteral("Checking for product updates...")));
    // The note names the page; nothing is offered to be installed.
    QVERIFY(!consoleMentions(&console, QStringLiteral("automatically upgrade")));
    // The download address belongs to the announcement, so it is looked for just in the rows that
    // expect one.
    if (noted && entry.contains(QLatin1String("released")))
        QVERIFY(consoleMentions(&console, QStringLiteral("The download page is: <a href=\"http://127.0.0.1:%1/releases\">")
                                         .arg(server.serverPort())));
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
}

void TestUpdateCheck::failedCheckAsksAgain()
{
    // A port with nothing behind it: the error is noted, nothing is found,
    // and the next check asks again (here the page has come up).
    PageServer server;
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused. In Qt's list of network errors a refused connection is number 1, the type
    // expected below.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QStringLiteral("http://127.0.0.1:%1/p").arg(port));
    Console console;
    UpdateCheck check(&console);
    QSignalSpy done(&check, &UpdateCheck::finished);
    QVERIFY(check.check());
    QVERIFY(done.wait(10000));
    QVERIFY(check.updateFailed());
    QVERIFY(!check.updateFound());
    QVERIFY(consoleMentions(&console, QStringLiteral("Network error while checking update page, was type: 1")));

    server.page = QString::fromLatin1(kPage).arg(QStringLiteral("3.19.00")).toUtf8();
    // The same port as before, since the address in the settings hasn't changed.
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    // A failure must not block the next check. The page now names 3.19.00, so a release counts as
    // found although it isn't newer.
    QVERIFY(check.check());
    QVERIFY(done.wait(10000));
    // One request in all, because the first check never reached the server.
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(check.updateFound());
    AppSettings::instance()->setMisc(QStringLiteral("updatePageUrl"), QString());
}

void TestUpdateCheck::updateFeed()
{
    TestCerts certs;
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    // Comes before the first fetch, as the TLS handshake with the local server needs its
    // certificate to be trusted.
    certs.trustOnly();
    TlsPageServer server;
    server.cert = certs.leafCert();
    server.key = certs.leafKey();
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    // No feed set: nothing is contacted; the operator's check says so.
    AppSettings::instance()->setMisc(QStringLiteral("appcastUrl"), QString());
    Console console;
    UpdateFeed feed(&console);
    // Starting without a feed must be silent, unlike checkWithUi() below, which has to give the
    // operator an answer.
    feed.init();
    QVERIFY(!feed.hasContactedNetwork());
    QVERIFY(console.snapshot().isEmpty());
    feed.checkWithUi();
    QVERIFY(consoleMentions(&console, QStringLiteral("no update feed set")));
    QVERIFY(!feed.hasContactedNetwork());

    // Two items: the newest is named, with its link escaped; only the feed
    // is fetched.
    server.page = appcast({{QStringLiteral("3.20.0"), QStringLiteral("https://127.0.0.1/a?x=1&y=<b>")},
                           {QStringLiteral("3.21.1"), QStringLiteral("https://127.0.0.1/b?x=1&y=2")}});
    AppSettings::instance()->setMisc(QStringLiteral("appcastUrl"),
                                     QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(server.serverPort()));
    // Made after the part without a feed, so the waits below can't be met by a signal from there.
    QSignalSpy done(&feed, &UpdateFeed::finished);
    feed.checkSilent();
    QVERIFY(done.wait(10000));
    // One path in the list: the feed was asked for once, and nothing else was asked of this
    // server.
    QCOMPARE(server.paths, QStringList{QStringLiteral("/feed.xml")});
    // 3.21.1 is the second item, so taking the first one, 3.20.0, would fail here.
    QVERIFY(consoleMentions(&console, QStringLiteral("is offered: <b>3.21.1</b>")));
    QVERIFY(consoleMentions(&console, QStringLiteral("https://127.0.0.1/b?x=1&amp;y=2")));

    // Nothing newer: silent on the timer, said on the operator's check.
    server.page = appcast({{QStringLiteral("3.19.00"), QStringLiteral("https://127.0.0.1/c")}});
    // The silent check must leave the console exactly as long as it was, so the size is compared
    // and not a text.
    const int before = console.snapshot().size();
    feed.checkSilent();
    QVERIFY(done.wait(10000));
    QCOMPARE(console.snapshot().size(), before);
    feed.checkWithUi();
    QVERIFY(done.wait(10000));
    QVERIFY(consoleMentions(&console, QStringLiteral("no newer release than")));
    feed.cleanup();
    AppSettings::instance()->setMisc(QStringLiteral("appcastUrl"), QString());
}

#include "common/testmain.h"
// Nothing here builds a widget; the tests need just an event loop for their sockets and replies.
VESK_TEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
