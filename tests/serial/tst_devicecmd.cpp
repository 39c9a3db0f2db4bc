// Device command files and the reply readers, without a port: the device
// header, UBX framing, the sender's stop at a bad item, its pacing and its
// end at a port that takes no more bytes, and
// the reading of UBX, "$BIN" and "$J" replies across reads.
#include "caster/serial/devicecommandfile.h"
#include "caster/serial/devicecommandsender.h"
#include "caster/serial/textdevicelink.h"
#include "caster/serial/ubxdevicelink.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "support/consoletexts.h"
#include "support/replydevice.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The bytes are class 05, id 01 and the length 2, low byte first, then the class and id being
// acknowledged. With sync bytes and checksum the frame is 10 bytes long.
QByteArray ack(quint8 cls, quint8 id)
{
    return DeviceCommandFile::ubxFrame(QByteArray("\x05\x01\x02\x00", 4) + char(cls) + char(id));
}

// A "$BIN" frame of message number `id` with n data bytes.
QByteArray binFrame(quint8 id, const QByteArray &data)
{
    QByteArray f("$BIN");
    f.append(char(id)).append('\0');
    // The length goes low byte first, like the message number before it, and counts the data bytes
    // alone.
    f.append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
    f += data;
    // The checksum is a fixed 12 34, not computed from the data, so a listing can be expected to
    // end in *1234.
    f += QByteArray("\x12\x34", 2);
    f += "\r\n";
    return f;
}
} // namespace

class TestDeviceCmd : public QObject
{
    Q_OBJECT
private slots:
    void deviceHeader_data();
    void deviceHeader();
    void ubxLineBecomesFrame();
    void badHexItemStopsAfterEarlierLines();
    void hexAndUnknownDevicesSendNothing();
    void pacingFollowsTheBaudRate();
    void portThatTakesNothingFailsTheSend_data();
    void portThatTakesNothingFailsTheSend();
    void ubxRepliesAreListedAndCounted();
    void binFramesNeedTheirLineEnd();
    void nmeaStrippingStopsAfter101();
    void carryOverBelongsToTheLink();
    void jRepliesAreEscaped();
};

void TestDeviceCmd::deviceHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("ublox") << "### DEVICE:ublox ###\n06 01 03 00\n" << int(DeviceCommandFile::Ublox);
    QTest::newRow("ublox upper with blanks") << "### DEVICE: UBLOX ###\n06 01\n" << int(DeviceCommandFile::Ublox);
    // The tag has to be in upper case, while the value after it matches in any case, as the rows
    // around this one show.
    QTest::newRow("lower-case tag") << "### device:ublox ###\n06 01 03 00\n" << int(DeviceCommandFile::Unknown);
    QTest::newRow("hex any case") << "### DEVICE:Hex ###\nB5 62 06 01\n" << int(DeviceCommandFile::Hex);
    QTest::newRow("hemi") << "### DEVICE:HEMI ###\n$JASC,GPGGA,1\n" << int(DeviceCommandFile::Hemisphere);
    QTest::newRow("novt") << "### DEVICE:novt ###\nlog bestposa\n" << int(DeviceCommandFile::Text);
    QTest::newRow("no closing") << "### DEVICE:text\nlog bestposa ontime 1\n" << int(DeviceCommandFile::Unknown);
    QTest::newRow("other value") << "### DEVICE:sirf ###\nsomething\n" << int(DeviceCommandFile::Unknown);
    // The header takes 19 characters and its line feed one more, so "ab" makes 22 and "abc" 23,
    // the shortest text that is accepted.
    QTest::newRow("22 characters") << "### DEVICE:text ###\nab" << int(DeviceCommandFile::Unknown);
    QTest::newRow("23 characters") << "### DEVICE:text ###\nabc" << int(DeviceCommandFile::Text);
}

void TestDeviceCmd::deviceHeader()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QCOMPARE(int(DeviceCommandFile::detectDeviceType(text)), type);
}

void TestDeviceCmd::ubxLineBecomesFrame()
{
    QString error;
    // The header, the comment and the empty line give no command. The label up to " - " and the
    // extra blanks are ignored, so the last two lines must give the same frame.
    const auto commands = DeviceCommandFile::ubxCommands(
        QStringLiteral("### DEVICE:UBLOX ###\n# comment 01 02\n\nCFG-MSG - 06 01 03 00 F0 00 00\n  06   01 03 00 F0 00 00\n"),
        &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(commands.size(), 2);
    // FA 0F is the UBX checksum over the bytes after B5 62. The first sum runs 06, 07, 0A, 0A, FA,
    // FA, FA and the second, which adds up the first, 06, 0D, 17, 21, 1B, 15, 0F, both modulo 256.
    QCOMPARE(commands.at(0).bytes, hex("B5 62 06 01 03 00 F0 00 00 FA 0F"));
    QCOMPARE(commands.at(1).bytes, commands.at(0).bytes);
}

void TestDeviceCmd::badHexItemStopsAfterEarlierLines()
{
    Console console;
    ReplyDevice port;
    MountPt mp;
    DeviceCommandSender sender(&port, &console, &mp, false);
    QSignalSpy done(&sender, &DeviceCommandSender::finished);
    // The third command is valid, but it must not go out after the bad line before it.
    QVERIFY(sender.start(QStringLiteral("### DEVICE:ublox ###\n06 01 03 00 F0 00 00\n06 01 0G 00\n06 01 03 00 F0 01 00\n")));
    // wait() succeeds only on a signal that arrives after it is called, so the sending has to
    // finish from the event loop, not inside start().
    QVERIFY(done.wait(2000));
    QCOMPARE(port.written, hex("B5 62 06 01 03 00 F0 00 00 FA 0F"));
    QCOMPARE(sender.counters().sent, 1);
    // 0G is the third item of the third line, header included, which gives 2 and 2 when counted
    // from zero.
    QVERIFY(consoleTexts(console).join('\n').contains(QStringLiteral("Unable to convert [0G][0G] item into Hex, Item 2 of Line 2")));
}

void TestDeviceCmd::hexAndUnknownDevicesSendNothing()
{
    Console console;
    ReplyDevice port;
    DeviceCommandSender hexSender(&port, &console, nullptr, false);
    // HEX is a known device type, as deviceHeader() checks, yet start() has to refuse it. Both
    // senders share the port and the console, so the checks below cover the two refusals together.
    QVERIFY(!hexSender.start(QStringLiteral("### DEVICE:HEX ###\nB5 62 06 01 03 00\n")));
    DeviceCommandSender none(&port, &console, nullptr, false);
    QVERIFY(!none.start(QStringLiteral("no header in this file at all\n")));
    QCOMPARE(port.writes, 0);
    const QString all = consoleTexts(console).join('\n');
    QVERIFY(all.contains(QStringLiteral("ERROR:  Sending raw HEX data not yet ready.")));
    QVERIFY(all.contains(QStringLiteral("Looking for a line like: ### DEVICE:value ### in the file.")));
}

void TestDeviceCmd::pacingFollowsTheBaudRate()
{
    // Only the waiting time is computed here and nothing is sent, so the sender gets no port.
    DeviceCommandSender s(nullptr, nullptr, nullptr, false);
    s.setPacing(115200, 10);
    // At 10 bits a byte takes 0.087 ms at this rate, which is below the floor. The floor gives 100
    // x 0.5208 = 52.08 ms, rounded up to 53, and 4 ms are added.
    QCOMPARE(s.waitMsFor(100), 53 + 4); // the 0.5208 ms floor
    s.setPacing(9600, 10);
    QCOMPARE(s.waitMsFor(100), 105 + 4); // 104.2 ms on the wire
    s.setPacing(1200, 11);
    // Here 11 bits at 1200 baud take 9.167 ms, so 12 bytes take 110 ms exactly and nothing is
    // rounded up.
    QCOMPARE(s.waitMsFor(12), 110 + 4);
}

void TestDeviceCmd::portThatTakesNothingFailsTheSend_data()
{
    QTest::addColumn<qint64>("held");
    QTest::newRow("port drains") << qint64(0);
    // ReplyDevice still accepts and records each write; only its bytesToWrite() stays at 14, the
    // count the error message must quote.
    QTest::newRow("port holds its buffer") << qint64(14);
}

void TestDeviceCmd::portThatTakesNothingFailsTheSend()
{
    QFETCH(qint64, held);
    Console console;
    ReplyDevice port;
    port.held = held;
    MountPt mp;
    mp.setSerialPortName(QStringLiteral("/dev/ttyUSB0"));
    DeviceCommandSender sender(&port, &console, &mp, false);
    QSignalSpy done(&sender, &DeviceCommandSender::finished);
    QElapsedTimer t;
    t.start();
    QVERIFY(sender.start(QStringLiteral("### DEVICE:TEXT ###\n$JASC,GPGGA,1\n$JASC,GPGSV,1\n")));
    // The failing row ends only after the stall time has run out, so the limit is a multiple of
    // that time.
    QVERIFY(done.wait(DeviceCommandSender::kStallMs * 3));
    QCOMPARE(sender.hasFailed(), held > 0);
    // A failed send stops after the command the port did not take.
    QCOMPARE(sender.counters().sent, held > 0 ? 1 : 2);
    const QString all = consoleTexts(console).join('\n');
    QCOMPARE(all.contains(QStringLiteral("The serial port <b>/dev/ttyUSB0</b> took no more bytes for 5 s (14 bytes "
                                         "still waiting")),
             held > 0);
    // Only the failing row has a least duration: giving up before the stall time would cut off a
    // port that is merely slow.
    if (held > 0)
        QVERIFY(t.elapsed() >= DeviceCommandSender::kStallMs);
}

void TestDeviceCmd::ubxRepliesAreListedAndCounted()
{
    // Two ACKs in one read.
    {
        // Each block uses a new link, because a link keeps an unfinished tail that would leak into
        // the next case.
        UbxDeviceLink link;
        DeviceCommandFile::Counters c;
        const QString listed = link.parseUbx(ack(6, 1) + ack(6, 0x8A), &c);
        QCOMPARE(c.acks, 2);
        QCOMPARE(listed.count(QStringLiteral("<br>")), 2);
        // The listing splits the frame into its header, its length, the total size in brackets,
        // the payload and the checksum 0F 38.
        QVERIFY(listed.contains(QStringLiteral("<font color=green><b>ACK</b></font>B5620501-0200(10)-<b>[0601]</b> *0F38")));
    }
    // An ACK split over two reads is listed once, with the second half.
    {
        UbxDeviceLink link;
        DeviceCommandFile::Counters c;
        const QByteArray a = ack(6, 1);
        // The cut falls inside the length field, after B5 62 05 01 02, and two stray bytes come
        // first. Nothing may be listed until the rest arrives.
        QVERIFY(link.parseUbx(QByteArray("\x01\x02") + a.left(5), &c).isEmpty());
        const QString listed = link.parseUbx(a.mid(5), &c);
        QCOMPARE(c.acks, 1);
        QCOMPARE(listed.count(QStringLiteral("ACK")), 1);
        // One more byte must not bring the finished ACK up again, so the link may not keep it as a
        // tail.
        QVERIFY(link.parseUbx(QByteArray("\x00", 1), &c).isEmpty());
        QCOMPARE(c.acks, 1);
    }
    // A payload holding B5 62 is one message; class 0x21 is listed as "MGS";
    // a NAK is counted as one.
    {
        UbxDeviceLink link;
        DeviceCommandFile::Counters c;
        // The payload looks like the start of an ACK. The reader has to step over it by the
        // frame's length; a search for the next sync bytes would find a message that isn't there.
        const QByteArray inner = DeviceCommandFile::ubxFrame(hex("01 07 04 00 B5 62 05 01"));
        const QByteArray other = DeviceCommandFile::ubxFrame(hex("21 05 01 00 AA"));
        const QByteArray nak = DeviceCommandFile::ubxFrame(hex("05 00 02 00 06 01"));
        // The stray B5 in front is followed by a real B5 62, so a reader that skipped two bytes
        // after a false start would lose the first frame.
        const QString listed = link.parseUbx(QByteArray("\xB5", 1) + inner + other + nak, &c);
        QCOMPARE(c.other, 2);
        QCOMPARE(c.naks, 1);
        QCOMPARE(c.acks, 0);
        // The size 12 is made up of six bytes of header, four of payload and two of checksum.
        QVERIFY(listed.contains(QStringLiteral("<font color=blue><b>NAV</b></font>B562-<u>0107</u>-0400(12)-<b>[B5620501]</b> *")));
        QVERIFY(listed.contains(QStringLiteral("<font color=blue><b>IMUc</b></font>B562-<u>2105</u>-0100(9)-<b>[AA]</b>")));
        QVERIFY(listed.contains(QStringLiteral("<font color=red><b>NAK</b></font>B5620500-")));
    }
}

void TestDeviceCmd::binFramesNeedTheirLineEnd()
{
    TextDeviceLink link(false, nullptr, nullptr);
    DeviceCommandFile::Counters c;
    const QByteArray good = binFrame(1, QByteArray("\xAB\xCD", 2));
    QByteArray cut = binFrame(2, QByteArray("\x01\x02\x03", 3));
    cut.insert(cut.size() - 2, 'x'); // CR LF one byte late
    // The last frame is whole, but it stands behind the damaged one and is expected neither in the
    // listing nor in the count.
    const QString listed = link.parseBinFrames(good + cut + binFrame(1, "z"), &c);
    // The 14 bytes are "$BIN", two each for number, length, data and checksum, and the CR LF.
    QCOMPARE(listed, QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font color=blue><b>Bin01</b></font> (14B) 0x[ABCD]*1234"));
    QCOMPARE(c.other, 1);
    // A frame of a message number without a name is counted, not listed.
    TextDeviceLink other(false, nullptr, nullptr);
    DeviceCommandFile::Counters c2;
    QVERIFY(other.parseBinFrames(binFrame(7, "ab"), &c2).isEmpty());
    QCOMPARE(c2.other, 1);
}

void TestDeviceCmd::nmeaStrippingStopsAfter101()
{
    QByteArray block;
    for (int i = 0; i < 102; ++i)
        block += QByteArrayLiteral("$GPGGA,1,2,3*4A\r\n");
    block += QByteArrayLiteral("tail");
    // Of the 102 sentences 101 are removed, so exactly one is left in front of the tail.
    QCOMPARE(TextDeviceLink::stripNmea(block), QByteArrayLiteral("$GPGGA,1,2,3*4A\r\ntail"));
    // A sentence whose checksum is not two characters ends the stripping.
    QCOMPARE(TextDeviceLink::stripNmea(QByteArrayLiteral("$GPRMC,1*4\r\n$GPGGA,1*4A\r\n")),
             QByteArrayLiteral("$GPRMC,1*4\r\n$GPGGA,1*4A\r\n"));
    // A block that does not begin with a sentence comes back unchanged.
    QCOMPARE(TextDeviceLink::stripNmea(QByteArrayLiteral("no dollar\r\n")), QByteArrayLiteral("no dollar\r\n"));
}

void TestDeviceCmd::carryOverBelongsToTheLink()
{
    const QByteArray a = ack(6, 1);
    UbxDeviceLink first, second;
    DeviceCommandFile::Counters c1, c2;
    // The first four bytes hold the sync bytes, class and id. The remainder starts with the
    // length, so without this link's tail it cannot be recognised as a frame.
    first.parseUbx(a.left(4), &c1);
    // The other link's data does not finish the first link's tail.
    second.parseUbx(a.mid(4), &c2);
    QCOMPARE(c2.acks, 0);
    first.parseUbx(a.mid(4), &c1);
    QCOMPARE(c1.acks, 1);

    const QByteArray f = binFrame(1, "abcd");
    TextDeviceLink t1(false, nullptr, nullptr), t2(false, nullptr, nullptr);
    DeviceCommandFile::Counters b1, b2;
    // Six bytes end after the message number, so the length needed to find the frame's end comes
    // only with the second part.
    t1.parseBinFrames(f.left(6), &b1);
    QVERIFY(t2.parseBinFrames(f.mid(6), &b2).isEmpty());
    QVERIFY(t1.parseBinFrames(f.mid(6), &b1).contains(QStringLiteral("Bin01")));
}

void TestDeviceCmd::jRepliesAreEscaped()
{
    Console console;
    TextDeviceLink link(false, &console, nullptr);
    DeviceCommandFile::Counters c;
    // The text before the first "$J" is skipped, and "$Jcut" has no line end yet, so two replies
    // are counted. The listing is HTML, so "<b>" from the device must appear as text and not act
    // as a tag.
    const QString listed = link.parseJReplies(QByteArrayLiteral("junk$JSHOW,<b>\r\n$J,ok\r\n$Jcut"), &c);
    QCOMPARE(c.other, 2);
    QCOMPARE(listed, QStringLiteral("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;$JSHOW,&lt;b&gt;<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;$J,ok"));
    // contains() on a string list compares whole entries, so the console line must match exactly,
    // with its own shorter indent.
    QVERIFY(consoleTexts(console).contains(QStringLiteral("&nbsp;&nbsp;&nbsp; $JSHOW,&lt;b&gt;")));
}

#include "common/testmain.h"
VESK_TEST_GUILESS_MAIN(TestDeviceCmd)
#include "tst_devicecmd.moc"
