// The AVL position server with real subscribers on 127.0.0.1: the four line
// formats, the access password, the reply head and rejections, the
// no-new-data prompt on the manual clock, the slow-subscriber limit and the
// table's batches.
#include "caster/avl/avlclient.h"
#include "caster/avl/avlserver.h"
#include "common/testkit.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "services/casterapp.h"
#include "services/shellsettings.h"
#include "ui/avltablewidget.h"

#include <QLabel>
#include <QSettings>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {
const QString kNorthEast = QStringLiteral("$GPGGA,123519.00,4807.0380,N,01131.0000,E,4,08,0.9,545.4,M,46.9,M,,*47");
const QString kSouthWest = QStringLiteral("$GNGGA,010203.50,3352.1200,S,15112.6000,W,5,12,0.8,20.0,M,-10.5,M,,*5B");

struct Subscriber
{
    QTcpSocket socket;
    QByteArray got;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    // Reads for a while, running the server's events in this thread.
    QByteArray readFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QTest::qWait(10);
            got += socket.readAll();
        }
        return got;
    }
    bool waitFor(const QByteArray &text, int ms = 3000)
    {
        return QTest::qWaitFor(
            [&]() {
                got += socket.readAll();
                return got.contains(text);
            },
            ms);
    }
};
} // namespace

class TestAvlServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linesInEachFormat_data();
    void linesInEachFormat();
    void namesCannotBreakLines();
    void kmlLinesStayWellFormed();
    void ignoredEntries();
    void passwordGatesPositions();
    void rejections_data();
    void rejections();
    void passwordInPieces_data();
    void passwordInPieces();
    void unendedHeads();
    void openAccessServesFromConnect();
    void changedPasswordDropsOthers();
    void accessSurvivesRestart();
    void slowSubscriberIsDropped();
    void promptEvery15sAfterRestarts();
    void starvedSubscriberIsDisconnected();
    void tableKeepsAtMost250Rows();
    void passwordNeverLogged();
    void logFileHoldsHeaderAndLines();

private:
    std::unique_ptr<MountPt> rover(const QString &user = QStringLiteral("rover1"));
    bool startServer();
    QString transcript() const;

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<AvlServer> m_server;
};

void TestAvlServer::init()
{
    m_clock.reset(new ManualClock(QDateTime(QDate(2024, 3, 5), QTime(14, 3, 9), Qt::UTC)));
    m_console.reset(new Console);
    m_server.reset(new AvlServer(nullptr, m_clock.get()));
    m_server->setUp(nullptr, m_console.get(), false, QDir::tempPath() + QLatin1Char('/'));
    m_server->setEnabled(true);
}

void TestAvlServer::cleanup()
{
    m_server.reset();
    m_console.reset();
    m_clock.reset();
}

std::unique_ptr<MountPt> TestAvlServer::rover(const QString &user)
{
    std::unique_ptr<MountPt> mp(new MountPt);
    mp->setUserName(user);
    mp->setLabel(QStringLiteral("C01"));
    mp->setIpAddress(QStringLiteral("10.1.2.3"));
    mp->setPort(40123);
    mp->setName(QStringLiteral("BASE1"));
    return mp;
}

bool TestAvlServer::startServer()
{
    // The program's own start on a port that was free a moment ago (the
    // default port would meet every other copy on a shared machine).
    m_server->setPort(freePort());
    return m_server->startServer() && m_server->serverPort() == m_server->port();
}

QString TestAvlServer::transcript() const
{
    QString t;
    for (const ConsoleEntry &e : m_console->snapshot())
        t += e.text + QLatin1Char('\n');
    return t;
}

void TestAvlServer::linesInEachFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("line");
    const QString who = QStringLiteral("rover1:C01,010.001.002.003:40123,BASE1,");
    QTest::newRow("0 GGA, line end added") << 0 << kNorthEast << who + kNorthEast + "\r\n";
    QTest::newRow("0 GGA, line end kept once") << 0 << kNorthEast + "\r\n" << who + kNorthEast + "\r\n";
    QTest::newRow("1 N E") << 1 << kNorthEast << who + "12:35:19.00,48.117300000,11.516666667,592.300\r\n";
    QTest::newRow("1 S W") << 1 << kSouthWest << who + "01:02:03.50,-33.868666667,-151.210000000,9.500\r\n";
    QTest::newRow("1 not GGA") << 1 << QStringLiteral("$GPRMC,1,2,3") << who + ",0.000000000,0.000000000,0.000\r\n";
    // KML and GeoJSON: longitude first.
    QTest::newRow("2 KML S W")
        << 2 << kSouthWest
        << QStringLiteral("<Placemark><name>rover1,C01</name><description>Base:BASE1,Source:010.001.002.003:40123"
                          "</description><Point><coordinates>-151.210000000,-33.868666667,9.500</coordinates></Point>"
                          "</Placemark>\r\n");
    QTest::newRow("3 GeoJSON N E")
        << 3 << kNorthEast
        << QStringLiteral("{ type: Feature, geometry: { type: Point, coordinates: [11.516666667, 48.117300000, "
                          "592.300] }, properties: { user: rover1, IStr: C01, MountPt: BASE1, UtcTime: 12:35:19.00, "
                          "Source: 010.001.002.003:40123 }\r\n");
    QTest::newRow("other") << 7 << kNorthEast
                           << QStringLiteral("## rover1:C01,010.001.002.003:40123,BASE1,Unknown Format Selected\r\n");
}

void TestAvlServer::linesInEachFormat()
{
    QFETCH(int, format);
    QFETCH(QString, sentence);
    QFETCH(QString, line);
    m_server->setOutputFormat(format);
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 1; }, 3000));
    auto mp = rover();
    QVERIFY(m_server->addPosition(mp.get(), sentence));
    QVERIFY(s.waitFor("\r\n"));
    QCOMPARE(QString::fromUtf8(s.got), line);
}

void TestAvlServer::namesCannotBreakLines()
{
    auto mp = rover(QStringLiteral("evil\r\n## injected\x01"));
    for (int format = 0; format < 4; ++format) {
        const QString line = AvlServer::formatLine(format, *mp, kNorthEast);
        QVERIFY2(line.indexOf(QLatin1Char('\n')) == line.size() - 1, qPrintable(line));
        QVERIFY2(line.indexOf(QLatin1Char('\r')) == line.size() - 2, qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("evil  ## injected ")));
    }
}

void TestAvlServer::kmlLinesStayWellFormed()
{
    auto mp = rover(QStringLiteral("<a&b>"));
    mp->setName(QStringLiteral("B&<1>"));
    const QString doc = QStringLiteral("<kml><Document>") + AvlServer::formatLine(2, *mp, kNorthEast)
                        + QStringLiteral("</Document></kml>");
    QXmlStreamReader xml(doc);
    QString name, description;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("name"))
                name = xml.readElementText();
            else if (xml.name() == QLatin1String("description"))
                description = xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(name, QStringLiteral("<a&b>,C01"));
    QCOMPARE(description, QStringLiteral("Base:B&<1>,Source:010.001.002.003:40123"));
}

void TestAvlServer::ignoredEntries()
{
    auto mp = rover();
    QVERIFY(!m_server->addPosition(nullptr, kNorthEast));
    QVERIFY(!m_server->addPosition(mp.get(), QString()));
    m_server->setEnabled(false);
    QVERIFY(!m_server->addPosition(mp.get(), kNorthEast));
    QCOMPARE(m_server->entryCount(), quint64(0));
    QCOMPARE(m_server->pendingRowCount(), 0);
    // Without subscribers nothing is sent, but the entry is queued.
    m_server->setEnabled(true);
    QVERIFY(m_server->addPosition(mp.get(), kNorthEast));
    QCOMPARE(m_server->entryCount(), quint64(1));
    QCOMPARE(m_server->pendingRowCount(), 1);
    QCOMPARE(m_server->sentBytes(), quint64(0));
}

void TestAvlServer::passwordGatesPositions()
{
    m_server->setAccess(true, QStringLiteral("Open Sesame"));
    QVERIFY(startServer());
    Subscriber silent, admitted;
    QVERIFY(silent.connectTo(m_server->serverPort()));
    QVERIFY(admitted.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 2; }, 3000));
    auto mp = rover();
    m_server->addPosition(mp.get(), kNorthEast);
    m_clock->advanceMs(AvlServer::kPromptMs);
    m_server->checkTimers();
    QVERIFY(silent.readFor(200).isEmpty());

    admitted.socket.write("GET / HTTP/1.1\r\nX-Key: Open Sesame\r\n\r\n");
    QVERIFY(admitted.waitFor("## \n\r\n\r"));
    QVERIFY(admitted.got.startsWith("200 OK\r\nContent-Type: text/plain\n\r## VESK NTRIP Caster, AVL server output, ["));
    QVERIFY(admitted.got.contains("]\n\r## AVL data streaming will follow next.\n\r## Format: UserName / Connection , "
                                  "RemoteIP:Port , NMEA-183 $GGA Sentences <cr><lf>\n\r## Lines starting with '##' are "
                                  "comments\n\r## Formats are subject to further change as new styles are added.\n\r"));
    admitted.got.clear();
    m_server->addPosition(mp.get(), kNorthEast);
    QVERIFY(admitted.waitFor(kNorthEast.toUtf8() + "\r\n"));
    QVERIFY(silent.readFor(200).isEmpty());
    QCOMPARE(m_server->subscriberCount(), 2);
}

void TestAvlServer::rejections_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("passwordLine");
    const QString sesame = QStringLiteral("Open Sesame");
    QTest::newRow("wrong password") << sesame << QByteArray("hello open sesame\r\n\r\n")
                                    << QByteArray("401 Unauthorized\r\n") << true;
    QTest::newRow("favicon probe") << sesame << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n")
                                   << QByteArray("HTTP/1.1 400 Bad Request\r\n") << false;
    QTest::newRow("index probe") << sesame << QByteArray("GET /index.html HTTP/1.1\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400 Bad Request\r\n") << false;
    // An empty password is no credential: password access then serves
    // nobody, whatever is sent.
    QTest::newRow("empty password, any text") << QString() << QByteArray("hello\r\n\r\n")
                                              << QByteArray("401 Unauthorized\r\n") << true;
    QTest::newRow("blank password, a header") << QStringLiteral("  ") << QByteArray("GET / HTTP/1.1\r\nX-Key:  \r\n\r\n")
                                              << QByteArray("401 Unauthorized\r\n") << true;
}

void TestAvlServer::rejections()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(bool, passwordLine);
    m_server->setAccess(true, password);
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    s.socket.write(request);
    QVERIFY(QTest::qWaitFor(
        [&]() {
            s.got += s.socket.readAll();
            return s.socket.state() == QAbstractSocket::UnconnectedState;
        },
        3000));
    s.got += s.socket.readAll();
    QVERIFY2(s.got.startsWith(status + "Date: "), s.got.constData());
    QVERIFY(s.got.contains("\r\nServer: VESK veskNTRIP_Caster_["));
    QVERIFY(s.got.endsWith("\r\n\r\n"));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 0; }, 3000));
    QCOMPARE(transcript().contains(QStringLiteral("without correct password")), passwordLine);
    QVERIFY(transcript().contains(QStringLiteral("- Was bad connection attempt")));
}

void TestAvlServer::passwordInPieces_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("admitted");
    const QByteArray request("GET / HTTP/1.0\r\n");
    QTest::newRow("line by line") << QByteArrayList{request, "X: Open Sesame\r\n", "\r\n"} << true;
    QTest::newRow("split in the password") << QByteArrayList{request + "X: Open Se", "same\r\n", "\r\n"} << true;
    QTest::newRow("password in the last line")
        << QByteArrayList{request, "Host: here\r\n", "Accept: */*\r\n", "X: Open Sesame\r\n\r\n"} << true;
    QTest::newRow("typed by hand") << QByteArrayList{"Open Ses", "ame\n", "\n"} << true;
    QTest::newRow("line by line, wrong") << QByteArrayList{request, "X: Open Sesam\r\n", "\r\n"} << false;
    QTest::newRow("over-long head") << QByteArrayList{request, "X: " + QByteArray(1100, 'a')} << false;
}

void TestAvlServer::passwordInPieces()
{
    // However the head was split, it is admitted once what has come holds
    // the password, and judged whole once it ends when it does not: no
    // piece before that is answered, and only a wrong head counts as a try.
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, admitted);
    m_server->setAccess(true, QStringLiteral("Open Sesame"));
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    QByteArray sent;
    for (int i = 0; i < pieces.size(); ++i) {
        s.socket.write(pieces.at(i));
        s.socket.flush();
        sent += pieces.at(i);
        if (i + 1 < pieces.size() && !sent.contains("Open Sesame"))
            QVERIFY2(s.readFor(150).isEmpty(), s.got.constData());
    }
    auto wrongLines = [&]() { return transcript().count(QStringLiteral("without correct password")); };
    if (admitted) {
        QVERIFY(s.waitFor("## \n\r\n\r"));
        QVERIFY(s.got.startsWith("200 OK\r\n"));
        // What an admitted subscriber sends later is no new request.
        s.socket.write("X-More: 1\r\n\r\n");
        s.socket.flush();
        QVERIFY(!s.readFor(200).contains("401"));
        QCOMPARE(s.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(wrongLines(), 0);
        return;
    }
    QVERIFY(s.waitFor("\r\n\r\n"));
    QVERIFY2(s.got.startsWith("401 Unauthorized\r\n"), s.got.constData());
    QCOMPARE(wrongLines(), 1);
}

void TestAvlServer::unendedHeads()
{
    // A head that never ends is no free try: one left open without the
    // password is judged whole kLineWaitMs after its first bytes, one cut
    // off by its subscriber's leaving when it leaves; one that holds the
    // password is admitted at once. Only those without it are wrong.
    m_server->setAccess(true, QStringLiteral("Open Sesame"));
    QVERIFY(startServer());
    auto wrongLines = [&]() { return transcript().count(QStringLiteral("without correct password")); };
    auto disconnects = [&]() { return transcript().count(QStringLiteral("Disconnected ")); };
    Subscriber rightGone, gone;
    QVERIFY(rightGone.connectTo(m_server->serverPort()));
    QVERIFY(gone.connectTo(m_server->serverPort()));
    rightGone.socket.write("GET / HTTP/1.0\r\nX: Open Sesame\r\n");
    rightGone.socket.disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return disconnects() == 1; }, 5000));
    QCOMPARE(wrongLines(), 0);
    gone.socket.write("Open Ses");
    gone.socket.disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&]() { return wrongLines() == 1; }, 5000));

    Subscriber open, right;
    QVERIFY(open.connectTo(m_server->serverPort()));
    QVERIFY(right.connectTo(m_server->serverPort()));
    open.socket.write("Open Ses");
    open.socket.flush();
    right.socket.write("GET / HTTP/1.0\r\nX: Open Sesame\r\n");
    right.socket.flush();
    QVERIFY(QTest::qWaitFor(
        [&]() {
            m_clock->advanceMs(AvlClient::kLineWaitMs);
            m_server->checkTimers();
            open.got += open.socket.readAll();
            right.got += right.socket.readAll();
            return open.got.contains("\r\n\r\n") && right.got.contains("## \n\r\n\r");
        },
        5000));
    QVERIFY2(open.got.startsWith("401 Unauthorized\r\n"), open.got.constData());
    QVERIFY2(right.got.startsWith("200 OK\r\n"), right.got.constData());
    QCOMPARE(wrongLines(), 2);
}

void TestAvlServer::openAccessServesFromConnect()
{
    m_server->setAccess(false, QStringLiteral("Open Sesame"));
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 1; }, 3000));
    auto mp = rover();
    m_server->addPosition(mp.get(), kNorthEast);
    QVERIFY(s.waitFor(kNorthEast.toUtf8()));
    // The root path is no probe: it is served like any other text.
    s.socket.write("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(s.waitFor("200 OK\r\n"));
}

void TestAvlServer::changedPasswordDropsOthers()
{
    m_server->setAccess(false, QStringLiteral("first"));
    QVERIFY(startServer());
    Subscriber early, knowing;
    QVERIFY(early.connectTo(m_server->serverPort()));
    QVERIFY(knowing.connectTo(m_server->serverPort()));
    knowing.socket.write("hello");
    QVERIFY(knowing.waitFor("200 OK"));
    QCOMPARE(m_server->subscriberCount(), 2);
    m_server->setAccess(true, QStringLiteral("first"));
    // Switching to password access drops both: neither was admitted with it,
    // though one was served while access was open.
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 0; }, 3000));

    Subscriber a, b;
    QVERIFY(a.connectTo(m_server->serverPort()));
    QVERIFY(b.connectTo(m_server->serverPort()));
    a.socket.write("first second\r\n\r\n");
    b.socket.write("first\r\n\r\n");
    QVERIFY(a.waitFor("200 OK"));
    QVERIFY(b.waitFor("200 OK"));
    m_server->setAccess(true, QStringLiteral("second"));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 0; }, 3000));

    // An emptied password admits nobody: those admitted before go too.
    Subscriber c;
    QVERIFY(c.connectTo(m_server->serverPort()));
    c.socket.write("second\r\n\r\n");
    QVERIFY(c.waitFor("200 OK"));
    m_server->setAccess(true, QString());
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 0; }, 3000));
}

void TestAvlServer::accessSurvivesRestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    {
        QSettings s(file, QSettings::IniFormat);
        AvlPanelSettings avl;
        avl.password = QStringLiteral("pw1");
        avl.accessStyle = QStringLiteral("Password in Html Header");
        avl.outputStyle = QStringLiteral("KML style");
        avl.save(&s);
    }
    QSettings s(file, QSettings::IniFormat);
    AvlPanelSettings avl;
    avl.load(&s);
    QVERIFY(CasterApp::avlPasswordRequired(avl.accessStyle));
    QCOMPARE(CasterApp::avlFormatIndex(avl.outputStyle), 2);
    QVERIFY(!CasterApp::avlPasswordRequired(QStringLiteral("Open Access (no Password)")));
    QVERIFY(!CasterApp::avlPasswordRequired(QString()));
    QCOMPARE(CasterApp::avlFormatIndex(QString()), 0);
}

void TestAvlServer::slowSubscriberIsDropped()
{
    // Positions arrive in bursts with the event loop running between them,
    // as rovers' sentences do; the reading subscriber takes each burst before
    // the next comes, so however slowly this process is scheduled its queue
    // stays one burst long, while the one that reads nothing piles up.
    QVERIFY(startServer());
    Subscriber reader, stalled;
    stalled.socket.setReadBufferSize(1024);
    QVERIFY(reader.connectTo(m_server->serverPort()));
    QVERIFY(stalled.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 2; }, 3000));
    auto mp = rover(QString(400, QLatin1Char('u')));
    // Far more than the kernel's socket buffers and the limit hold.
    const int maxBursts = 2000;
    int burst = 0;
    for (; burst < maxBursts && m_server->subscriberCount() == 2; ++burst) {
        for (int i = 0; i < 100; ++i)
            m_server->addPosition(mp.get(), kNorthEast);
        const QString mark = QStringLiteral("$GPGGA,BURST%1").arg(burst);
        m_server->addPosition(mp.get(), mark);
        QVERIFY2(reader.waitFor(mark.toLatin1() + "\r\n", 30000), "the reading subscriber did not get a burst");
        reader.got.clear();
    }
    QVERIFY2(burst < maxBursts, "the subscriber that reads nothing was never dropped");
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 1; }, 3000));
    QVERIFY(transcript().contains(QStringLiteral("not reading")));
    QCOMPARE(reader.socket.state(), QAbstractSocket::ConnectedState);
    reader.got.clear();
    m_server->addPosition(mp.get(), QStringLiteral("$GPGGA,LAST"));
    QVERIFY(reader.waitFor("$GPGGA,LAST\r\n", 10000));
}

void TestAvlServer::promptEvery15sAfterRestarts()
{
    QVERIFY(startServer());
    m_server->stopServer();
    QVERIFY(startServer());
    m_server->stopServer();
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 1; }, 3000));
    m_clock->advanceMs(AvlServer::kPromptMs - 1);
    m_server->checkTimers();
    QVERIFY(s.readFor(100).isEmpty());
    m_clock->advanceMs(1);
    m_server->checkTimers();
    m_server->checkTimers();
    QVERIFY(s.waitFor("\r\n"));
    s.readFor(100);
    QCOMPARE(QString::fromLatin1(s.got), QStringLiteral("## No new data to report [Time 14:03:24 Tue March 5 2024 "
                                                        "(UTC time)] \r\n"));
    QCOMPARE(s.got.count("No new data"), 1);
}

void TestAvlServer::starvedSubscriberIsDisconnected()
{
    QVERIFY(startServer());
    Subscriber s;
    QVERIFY(s.connectTo(m_server->serverPort()));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 1; }, 3000));
    // The server has stopped prompting (not listening): only the limit acts.
    m_server->close();
    m_clock->advanceMs(AvlClient::kStarvationMs);
    m_server->checkTimers();
    QVERIFY(s.waitFor("## Socket disconnecting."));
    QVERIFY(QTest::qWaitFor([&]() { return m_server->subscriberCount() == 0; }, 3000));
    QVERIFY(transcript().contains(QStringLiteral("due to data starvation")));
}

void TestAvlServer::tableKeepsAtMost250Rows()
{
    QTableWidget table;
    QLabel counts;
    AvlTableWidget view(&table, &counts);
    m_server->setTable(&view);
    QCOMPARE(table.columnCount(), 5);
    QCOMPARE(table.horizontalHeaderItem(4)->text(), QStringLiteral("NMEA $GGA Sentence Contents"));
    QVERIFY(table.isColumnHidden(0));
    auto mp = rover();
    for (int i = 0; i < 240; ++i)
        m_server->addPosition(mp.get(), kNorthEast);
    m_server->processPendingEntries();
    QCOMPARE(table.rowCount(), 240);
    for (int i = 0; i < 20; ++i)
        m_server->addPosition(mp.get(), kNorthEast);
    QCOMPARE(table.rowCount(), 240);
    QVERIFY(m_server->processPendingEntries());
    QCOMPARE(table.rowCount(), 235);
    QCOMPARE(table.item(0, 0)->text(), QStringLiteral("0026"));
    QCOMPARE(table.item(234, 0)->text(), QStringLiteral("0260"));
    QCOMPARE(counts.text(), QStringLiteral("(260/0)"));
    // The 25th waiting row fills the table at once.
    for (int i = 0; i < 25; ++i)
        m_server->addPosition(mp.get(), kNorthEast);
    QCOMPARE(m_server->pendingRowCount(), 0);
    QCOMPARE(table.rowCount(), 235);
    m_server->setTable(nullptr);
}

void TestAvlServer::passwordNeverLogged()
{
    m_server->setVerbose(true);
    m_server->setAccess(true, QStringLiteral("Open Sesame"));
    QVERIFY(startServer());
    Subscriber good, bad;
    QVERIFY(good.connectTo(m_server->serverPort()));
    QVERIFY(bad.connectTo(m_server->serverPort()));
    good.socket.write("key=Open Sesame<b>\r\n\r\n");
    bad.socket.write("key=Open Sesam\r\n\r\n");
    QVERIFY(good.waitFor("200 OK"));
    QVERIFY(QTest::qWaitFor([&]() { return bad.socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    const QString log = transcript();
    QVERIFY(log.contains(QStringLiteral("key=****&lt;b&gt;")));
    QVERIFY(!log.contains(QStringLiteral("Open Sesame")));
}

void TestAvlServer::logFileHoldsHeaderAndLines()
{
    QTemporaryDir data;
    QVERIFY(QDir(data.path()).mkpath(QStringLiteral("VESKlogs")));
    AvlServer server(nullptr, m_clock.get());
    server.setUp(nullptr, m_console.get(), false, data.path() + QLatin1Char('/'));
    server.setEnabled(true);
    server.setLogData(true);
    server.setOutputFormat(1);
    auto mp = rover();
    QVERIFY(server.addPosition(mp.get(), kNorthEast));
    QVERIFY(server.addPosition(mp.get(), kSouthWest));
    const QString name = server.currentLogFileName();
    QVERIFY2(name.contains(QStringLiteral("VESKlogs/AVL_log_")) && name.endsWith(QStringLiteral(".csv")), qPrintable(name));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("# VESK NTRIP Caster,Client AVL Log file \r\n# First started, 2024-03-05,14:03:09.000 (UTC)"));
    QVERIFY(bytes.contains("# \r\n\r\nrover1:C01,010.001.002.003:40123,BASE1,12:35:19.00,48.117300000,11.516666667,"
                           "592.300\r\nrover1:C01"));
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestAvlServer)
#include "tst_avlserver.moc"
