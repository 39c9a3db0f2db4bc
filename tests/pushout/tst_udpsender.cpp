// The UDP test sender on 127.0.0.1: numbered datagrams (number 1 is 57
// bytes), a port of 0 falling back to 51012, and receive mode logging every
// pending datagram with its size and the switched-on views, escaped.
#include "caster/network/udpsender.h"
#include "common/testkit.h"
#include "foundation/console.h"

#include <QUdpSocket>

namespace {
// Copies the entry texts in snapshot order, so last() is the newest entry and a size difference
// counts new ones.
QStringList entries(Console &console)
{
    QStringList out;
    for (const ConsoleEntry &e : console.snapshot())
        out << e.text;
    return out;
}
} // namespace

// Drives one UdpSender per test against a plain QUdpSocket on the loop-back address and reads the
// results from the socket and the console log. The first test sends and checks payload, numbering
// and port fallback; the second receives and checks which log entries a datagram causes. Arrival
// depends on the event loop, so the tests poll with waitFor before they compare.
class TestUdpSender : public QObject
{
    Q_OBJECT
private slots:
    void numberedDatagrams()
    {
        Console console;
        QUdpSocket peer;
        // Port 0 lets the system pick a free port, which is why the sender is given localPort()
        // afterwards.
        QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        UdpSender sender;
        sender.setUp(&console, false, false, QStringLiteral("127.0.0.1"));
        QCOMPARE(sender.targetPort(), quint16(51012));
        sender.setTargetPort(peer.localPort());
        sender.sendDataGramText();
        sender.sendDataGramText();
        QVERIFY(waitFor([&] { return peer.hasPendingDatagrams(); }, 3000));
        // The buffer must be sized before the read, as readDatagram drops whatever does not fit.
        // Datagram 2 stays queued; its check goes through the log.
        QByteArray d(int(peer.pendingDatagramSize()), '\0');
        peer.readDatagram(d.data(), d.size());
        QCOMPARE(d, QByteArray("This is outbound UDP message number #1, just simple text."));
        QCOMPARE(d.size(), 57);
        // The list's contains() compares whole entries, so the escaped arrows, the two spaces and
        // the closing number must match exactly.
        QVERIFY(entries(console).contains(
            QStringLiteral("&lt;&lt;--- This is outbound UDP message number #2, just simple text.  57 bytes, #2")));

        sender.setTargetPort(0);
        sender.sendDataGramText();
        QCOMPARE(sender.targetPort(), quint16(51012));
        // Two sends to the peer and one after the fallback make 3; changing the port does not
        // restart the count.
        QCOMPARE(sender.sentCount(), 3);
    }

    void receiveModeShowsViews()
    {
        Console console;
        UdpSender sender;
        sender.setUp(&console, false, false, QStringLiteral("127.0.0.1"));
        QVERIFY(sender.startReceiving(0));
        const quint16 port = sender.socket()->localPort();
        QVERIFY(entries(console).last().contains(QStringLiteral("listening on port: %1").arg(port)));
        sender.setViews(true, true, true);
        QUdpSocket peer;
        // The explicit length keeps the bytes behind the zero: 11 for the markup, 1 zero and 4 for
        // "tail" make 16.
        const QByteArray first("<b>bold</b>\0tail", 16);
        peer.writeDatagram(first, QHostAddress::LocalHost, port);
        peer.writeDatagram("two", QHostAddress::LocalHost, port);
        // Waiting for the second datagram's text means the first one has been logged by the time
        // the snapshot is taken.
        QVERIFY(waitFor([&] { return entries(console).join('\n').contains(QLatin1String("UDP as TEXT:\ntwo")); }, 3000));
        const QStringList log = entries(console);
        // The text view ends at the zero byte, so "tail" is absent here, while the hex and Base64
        // views cover the full 16 bytes.
        QVERIFY(log.contains(QStringLiteral("UDP as TEXT:\n&lt;b&gt;bold&lt;/b&gt;")));
        QVERIFY(log.contains(QStringLiteral("UDPas HEX:\n%1").arg(QString::fromLatin1(first.toHex()))));
        QVERIFY(log.contains(QStringLiteral("UDP  as Base64:\n%1").arg(QString::fromLatin1(first.toBase64()))));
        QCOMPARE(log.filter(QStringLiteral("<b>UDP Inbound</b> of ")).size(), 2);

        // All views off: only the size line.
        sender.setViews(false, false, false);
        const int before = entries(console).size();
        peer.writeDatagram("three", QHostAddress::LocalHost, port);
        QVERIFY(waitFor([&] { return entries(console).size() > before; }, 3000));
        // The wait above ends at the first new entry; this pause gives an unwanted view entry time
        // to show up before the count is compared.
        QTest::qWait(50);
        QCOMPARE(entries(console).size(), before + 1);
    }
};

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestUdpSender)
#include "tst_udpsender.moc"
