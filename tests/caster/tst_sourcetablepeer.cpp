// Debian's curl as an outside NTRIP 1 and NTRIP 2 client of the sourcetable
// replies, served from a real socket on 127.0.0.1.
#include "caster/sourcetable/castertablemanagement.h"
#include "foundation/timetexts.h"
#include "support/castertestdoubles.h"
#include "support/tablefixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers each request, once its header is complete, the way the inbound
// connection picks a reply: HEAD, NTRIP 2 or NTRIP 1.
class TableServer : public QTcpServer
{
public:
    explicit TableServer(CasterTableManagement *table)
        : m_table(table)
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { serve(socket); });
                // The signal comes from the socket itself, so it is deleted later from the event
                // loop and not inside its own handler.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket *socket)
    {
        // This refers into the hash, so it must not be used after the remove below. A request that
        // arrives in pieces collects here until its blank line is in.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests.append(buffer);
        QByteArray reply;
        // HEAD has to be tested first, because headThroughCurl also sends the Ntrip-Version line
        // and would otherwise get the Rev2 table.
        if (buffer.startsWith("HEAD "))
            reply = m_table->headReplyText(0);
        else if (buffer.contains("\r\nNtrip-Version: Ntrip/2.0\r\n"))
            reply = m_table->rev2TableText(0);
        else
            reply = m_table->rev1TableText(0);
        m_buffers.remove(socket);
        socket->write(reply);
        // Qt sends the bytes still waiting before it closes. The close also marks the end of a
        // reply for a client that reads no length.
        socket->disconnectFromHost();
    }

    CasterTableManagement *m_table;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

struct CurlResult
{
    // Stays -1 when curl does not start or finish in time, so the tests' check for 0 fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QByteArray file;
};

CurlResult runCurl(const QStringList &arguments, const QString &outputFile)
{
    CurlResult r;
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForStarted(10000))
        return r;
    QSignalSpy finished(&curl, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Waiting on the spy runs the event loop, which the server needs to answer because it lives in
    // this same thread. A blocking wait on the process would stall both sides until the timeout.
    if (finished.isEmpty() && !finished.wait(30000))
        return r;
    r.exitCode = curl.exitCode();
    r.out = curl.readAllStandardOutput();
    r.err = curl.readAllStandardError();
    QFile f(outputFile);
    if (f.open(QIODevice::ReadOnly))
        r.file = f.readAll();
    return r;
}

} // namespace

class TestSourcetablePeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rev1ThroughCurl();
    void rev2ThroughCurl();
    void headThroughCurl();

private:
    CasterTableFixture *m_fixture = nullptr;
    TableServer *m_server = nullptr;
    QTemporaryDir m_dir;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort()); }
    QString outFile() const { return m_dir.filePath(QStringLiteral("body")); }
};

void TestSourcetablePeer::initTestCase()
{
    // A failure here ends the run before the first test function.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QFAIL("curl is not installed (scripts/packages.txt lists it)");
    QVERIFY(m_dir.isValid());
}

void TestSourcetablePeer::init()
{
    m_fixture = new CasterTableFixture;
    QVERIFY(m_fixture->add(MountPtType::Serial, 2, "ABD", kAbd));
    QVERIFY(m_fixture->add(MountPtType::Relay, 1, "abc", kAbc));
    m_server = new TableServer(m_fixture->table);
    // Port 0 lets the system choose a free port, which url() reads back from the server.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    // The folder is shared by the tests, so a body left by the previous one could pass for the
    // answer of a curl run that wrote nothing.
    QFile::remove(outFile());
}

void TestSourcetablePeer::cleanup()
{
    // The server holds a bare pointer to the fixture's table, so it goes first.
    delete m_server;
    delete m_fixture;
}

void TestSourcetablePeer::rev1ThroughCurl()
{
    // The Rev1 reply is not an HTTP response to curl, which refuses such data without this option
    // and with it writes everything to the file. The file is therefore compared with the whole
    // fixture, header included.
    const CurlResult r = runCurl({"-s", "-S", "--http0.9", "-o", outFile(), url()}, outFile());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.file, tableFixture("rev1_two.txt"));
    QCOMPARE(m_server->requests.size(), 1);
    QVERIFY(!m_server->requests.first().contains("Ntrip-Version"));
}

void TestSourcetablePeer::rev2ThroughCurl()
{
    // The verbose log on standard error shows the header lines, and the -w text puts status and
    // body size on standard output as two words split at the space.
    const CurlResult r = runCurl({"-s", "-S", "-v", "-H", "Ntrip-Version: Ntrip/2.0", "-o", outFile(), "-w",
                                  "%{http_code} %{size_download}", url()},
                                 outFile());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray expected = tableFixture("rev2_two.txt");
    const QByteArray expectedBody = expected.mid(expected.indexOf("\r\n\r\n") + 4);
    QCOMPARE(r.file, expectedBody);
    const QList<QByteArray> written = r.out.split(' ');
    QCOMPARE(written.value(0), QByteArray("200"));
    QCOMPARE(written.value(1).toLongLong(), qint64(expectedBody.size()));
    QVERIFY2(r.err.contains("Content-Length: " + QByteArray::number(expectedBody.size())), r.err.constData());
    // Curl logs excess bytes when a server sends more than its Content-Length; the body comparison
    // alone would not show them, as curl drops them.
    QVERIFY2(!r.err.contains("Excess"), r.err.constData());
}

void TestSourcetablePeer::headThroughCurl()
{
    const CurlResult r = runCurl({"-s", "-S", "-I", "-H", "Ntrip-Version: Ntrip/2.0", "-o", outFile(), url()},
                                 outFile());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // With -I curl writes the header it received to the output file, so the complete fixture is
    // expected here and not a body.
    QCOMPARE(r.file, tableFixture("head.txt"));
    QVERIFY(m_server->requests.first().startsWith("HEAD / HTTP/1.1\r\n"));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestSourcetablePeer)
#include "tst_sourcetablepeer.moc"
