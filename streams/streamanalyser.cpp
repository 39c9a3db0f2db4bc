/*
 * Recognises which receiver and correction formats a raw byte stream carries, and describes the
 * messages it finds. scan takes the stream chunk by chunk: it looks for format signatures, sets a
 * lasting flag for each one found, then runs the decoding step of every format flagged so far, on
 * this chunk or an earlier one. RTCM3 frames, NMEA sentences and CMR+ pages can span chunks, so
 * their unfinished parts are kept in members, and chunks must arrive in stream order. bind starts
 * a new stream by clearing flags, counters and these buffers. The detected and decoded texts only
 * read the flags that scan has set.
 */
#include "streams/streamanalyser.h"

#include "model/mountpt.h"
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/rtklibapi.h"
#include "foundation/textlists.h"
#include "streams/hemispherereplydecoder.h"
#include "streams/ubxreplydecoder.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

const QString kAnalyserIndent = QStringLiteral("&nbsp;&nbsp;&nbsp; ");
const QString kParseNote = QStringLiteral(", (enable PARSE to see details).");
// In characters. When more than this is left after the complete sentences are taken out, the whole
// remainder is dropped, so data that never completes a sentence cannot grow the buffer without
// end.
constexpr int kNmeaBufferLimit = 10000;

// The cast matters because char may be signed: 0xD3 would then compare as a negative number and
// tests such as >= 0x91 would fail. The index must lie inside the array.
quint8 at(const QByteArray &b, int i)
{
    return quint8(b.at(i));
}

// Reads the low bits of value as two's complement. Flipping the sign bit and subtracting it again
// maps 14-bit 0x3FFF to 0x1FFF - 0x2000 = -1 and leaves 5 at 5. Bits above the given width must be
// zero on entry.
qint32 signExtend(quint32 value, int bits)
{
    const quint32 sign = 1u << (bits - 1);
    return qint32((value ^ sign) - sign);
}

} // namespace

// A null mount point is allowed: the analyser then starts unbound, and its elapsed time counts
// from construction until a later bind restarts it.
StreamAnalyser::StreamAnalyser(ProcessStream *stream, bool verbose, Console *console, MountPt *mountPt)
    : m_stream(stream)
    , m_verbose(verbose)
    , m_console(console)
{
    m_clockStartMs = Clock::instance()->monotonicMs();
    if (mountPt)
        bind(mountPt);
    m_station = Station();
}

// Defined here, where the decoder headers are included, because deleting the decoders held by
// m_ubx and m_hemi needs their complete types.
StreamAnalyser::~StreamAnalyser() = default;

// Evidence gathered from one stream must not count for the next, since the flags are not cleared
// by scan and the RTCM2 test depends on every byte since the bind. A null argument changes
// nothing, so the earlier binding and its state stay in force.
void StreamAnalyser::bind(MountPt *mountPt)
{
    if (!mountPt)
        return;
    setMountPt(mountPt);
    m_mountPt = mountPt;
    m_clockStartMs = Clock::instance()->monotonicMs();
    m_bytesSeen = 0;
    m_anyHighByte = m_seen66 = m_seen59 = false;
    m_rtcm3Tail.clear();
    m_rtcm3Count = 0;
    m_rtcm3Numbers.clear();
    m_nmeaBuffer.clear();
    m_detNmea = m_detUblox = m_detHemi = m_detHemiCmd = false;
    m_detRtcm2 = m_detRtcm3 = m_detCmr = m_detNavCom = false;
    m_decNmea = m_decUblox = m_decHemi = false;
    m_decRtcm2 = m_decRtcm3 = m_decCmr = m_decNavCom = false;
    m_station = Station();
    m_cmrPageCount = 0;
    m_cmrAssembly.clear();
}

// Refreshes only the two tags that log puts on its entries; the flags, buffers and m_mountPt are
// left alone.
void StreamAnalyser::setMountPt(MountPt *mountPt)
{
    if (mountPt)
        mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
}

// Milliseconds since the last bind, or since construction if there was none. The monotonic clock
// keeps changes of the system time out of it.
qint64 StreamAnalyser::getElapsedMs() const
{
    return Clock::instance()->monotonicMs() - m_clockStartMs;
}

void StreamAnalyser::log(const QString &text) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, 4, 0);
}

// report controls the log lines about signatures and details those about decoded content. The
// result gathers both signatures in this chunk and text from the decoders, so a chunk without any
// signature can still give true through a format detected earlier.
bool StreamAnalyser::scan(const QByteArray &chunk, bool report, bool details)
{
    bool result = false;
    m_bytesSeen += chunk.size();
    // These flags cover everything since the bind, not just this chunk; the RTCM2 test below needs
    // that longer view.
    for (const char c : chunk) {
        const quint8 b = quint8(c);
        if (b >= 0x80)
            m_anyHighByte = true;
        else if (b == 0x66)
            m_seen66 = true;
        else if (b == 0x59)
            m_seen59 = true;
    }
    // Fed with every chunk, even before RTCM3 has been detected, so that a frame split between two
    // chunks is still put together.
    scanRtcm3(chunk);

    // Sets a flag but does not clear it when nothing is found, so one hit keeps the format's
    // decoding step running for later chunks.
    auto detect = [&](bool found, bool *flag, const QString &what, bool parseNote) {
        if (!found)
            return;
        *flag = true;
        result = true;
        if (report)
            log(kAnalyserIndent + QStringLiteral("Detected the potential presence of <b>%1</b> content%2")
                              .arg(what, parseNote ? kParseNote : QString()));
    };

    // Signatures, each on this chunk alone.
    const int dollar = chunk.indexOf('$');
    // The star is looked for after the first dollar sign and the line end after that star, so all
    // three must stand in this order within one chunk.
    const int star = dollar >= 0 ? chunk.indexOf('*', dollar) : -1;
    detect(star >= 0 && chunk.indexOf("\r\n", star) >= 0, &m_detNmea, QStringLiteral("NMEA-183 msg"), false);
    detect(chunk.contains("\xB5\x62"), &m_detUblox, QStringLiteral("uBlox msg"), false);
    detect(chunk.contains("$BIN"), &m_detHemi, QStringLiteral("Hemisphere msg"), false);
    detect(chunk.contains("$J"), &m_detHemiCmd, QStringLiteral("Hemisphere command"), false);
    detect(chunk.contains("$>J"), &m_detHemiCmd, QStringLiteral("Hemisphere command reply"), false);
    // RTCM2 has no distinctive header here, so the test is circumstantial: 0x66 in this chunk,
    // more than 1000 bytes seen, both 0x66 and 0x59 among them and no byte of 0x80 or above. A
    // single high byte rules the format out until the next bind.
    detect(chunk.contains('\x66') && m_bytesSeen > 1000 && !m_anyHighByte && m_seen66 && m_seen59, &m_detRtcm2,
           QStringLiteral("RTCM rev2.x msg"), true);
    bool rtcm3 = false;
    for (int p = chunk.indexOf('\xD3'); p >= 0 && p + 1 < chunk.size(); p = chunk.indexOf('\xD3', p + 1)) {
        // In an RTCM3 header six reserved zero bits and the top two bits of the 10-bit length
        // follow the preamble, so the next byte is 0 to 3. A preamble that ends the chunk is not
        // judged here.
        if (at(chunk, p + 1) < 4) {
            rtcm3 = true;
            break;
        }
    }
    detect(rtcm3, &m_detRtcm3, QStringLiteral("RTCM rev3.x msg"), true);
    bool cmr = false;
    // The explicit size 2 is needed because the pattern contains a zero byte; built from the bare
    // literal, the array would end after 0x02. The loop bound keeps the type byte at p + 2 inside
    // the chunk.
    for (int p = chunk.indexOf(QByteArray("\x02\x00", 2)); p >= 0 && p < chunk.size() - 2;
         p = chunk.indexOf(QByteArray("\x02\x00", 2), p + 1)) {
        if (at(chunk, p + 2) >= 0x91 && at(chunk, p + 2) <= 0x9F) {
            cmr = true;
            break;
        }
    }
    detect(cmr, &m_detCmr, QStringLiteral("CMR/CMR+ msg"), false);
    detect(chunk.contains("\x02\x99\x66"), &m_detNavCom, QStringLiteral("NavCom/JohnD msg"), false);

    // Decoding of every format detected so far.
    if (m_detNmea) {
        const QString text = nmeaSentencesText(chunk);
        if (!text.isEmpty()) {
            m_decNmea = true;
            result = true;
            if (details)
                log(kAnalyserIndent + QStringLiteral("NMEA-183 msgs, found:&nbsp;&nbsp;&nbsp; %1").arg(text));
        }
    }
    if (m_detUblox) {
        // The decoder is created on first need and kept, so streams without this format do not pay
        // for it.
        if (!m_ubx)
            m_ubx.reset(new UbxReplyDecoder(m_verbose, m_console, m_mountPt, 0));
        // This decoder takes its input as upper-case hexadecimal text, not as raw bytes.
        const QString text = m_ubx->decode(QString::fromLatin1(chunk.toHex().toUpper()));
        if (!text.isEmpty()) {
            m_decUblox = true;
            result = true;
            if (details)
                log(kAnalyserIndent + QStringLiteral("uBlox msgs, found:&nbsp;&nbsp;&nbsp; %1").arg(text.toHtmlEscaped()));
        }
    }
    if (m_detHemi) {
        if (!m_hemi)
            m_hemi.reset(new HemisphereReplyDecoder(m_verbose, m_console, m_mountPt, nullptr));
        const QString text = m_hemi->decodeBin(chunk);
        if (!text.isEmpty()) {
            m_decHemi = true;
            result = true;
            if (details)
                log(kAnalyserIndent + QStringLiteral("Hemisphere msgs, found:&nbsp;&nbsp;&nbsp; %1").arg(text.toHtmlEscaped()));
        }
    }
    // Replies and commands share the decoder with the $BIN messages. What is found here is only
    // logged: it changes neither the result nor m_decHemi.
    if (m_detHemiCmd) {
        if (!m_hemi)
            m_hemi.reset(new HemisphereReplyDecoder(m_verbose, m_console, m_mountPt, nullptr));
        const QString text = m_hemi->decodeReplies(chunk);
        if (!text.isEmpty() && details)
            log(kAnalyserIndent + QStringLiteral("Hemisphere replies, found:&nbsp;&nbsp;&nbsp; %1").arg(text));
        int n = 0;
        for (int i = chunk.indexOf("$J"); i >= 0; i = chunk.indexOf("$J", i + 2)) {
            const int e = chunk.indexOf("\r\n", i);
            // A command without its line end in this chunk ends the search; it is not carried over
            // to the next one.
            if (e < 0)
                break;
            if (details) {
                if (n > 0)
                    log(kAnalyserIndent + QStringLiteral("HemiCMDSfound Found: "));
                log(kAnalyserIndent + QString::fromLatin1(chunk.mid(i, e - i)).toHtmlEscaped());
            }
            ++n;
        }
    }
    if (m_detRtcm3) {
        int count = 0;
        // Passes an empty array because the chunk went through scanRtcm3 at the top of this
        // method; passing it again would count its frames twice. Count and text cover all frames
        // since the bind, so after the first counted frame this step gives text for every chunk.
        const QString text = rtcm3FramesText(QByteArray(), &count);
        if (!text.isEmpty()) {
            m_decRtcm3 = true;
            result = true;
            if (details && count > 0)
                log(kAnalyserIndent + QStringLiteral("RTCM3 messages Found: %1 (%2 in all)").arg(text).arg(count));
        }
    }
    // No RTCM2 frame is parsed; detection alone sets the decoded flag, and with details on, a
    // rival format takes it back. This must follow the RTCM3 step to see that step's finding for
    // this chunk, whereas m_decCmr can only come from an earlier chunk, as CMR is handled below.
    if (m_detRtcm2) {
        m_decRtcm2 = true;
        if (details) {
            if (m_decRtcm3) {
                log(kAnalyserIndent + QStringLiteral("Odd, both VALID RTCM3 and RTCM2 found, RCTM2 disabled."));
                m_decRtcm2 = false;
            }
            if (m_decCmr) {
                log(kAnalyserIndent + QStringLiteral("Odd, both possible CMR/CMR+ and RTCM2 found, RCTM2 disabled."));
                m_decRtcm2 = false;
                result = false;
            } else {
                log(kAnalyserIndent + QStringLiteral("Presumes VALID RTCM2 for now."));
            }
        }
    }
    if (m_detCmr) {
        QString lines;
        int frames = 0;
        const QByteArray head("\x02\x00", 2);
        int i = chunk.indexOf(head);
        while (i >= 0) {
            // The first header is accepted wherever it stands. Later ones must directly follow a
            // 0x03 end byte, which keeps a 02 00 pair inside other data from being taken for a
            // frame. Testing i == 0 first keeps the look back inside the chunk.
            if (frames > 0 && (i == 0 || at(chunk, i - 1) != 0x03)) {
                i = chunk.indexOf(head, i + 1);
                continue;
            }
            const int typeAt = i + 2;
            // Counted from the type byte: type, length byte, data, checksum and end byte, hence
            // data length plus 4. A length byte of 20 gives 24, and 26 with the two header bytes.
            // Zero means the length byte is not in this chunk; the frame is then the rest of the
            // chunk.
            const int length = typeAt + 1 < chunk.size() ? at(chunk, typeAt + 1) + 4 : 0;
            const QByteArray frame = chunk.mid(typeAt, length > 0 ? length : -1);
            const int fullSize = 2 + (length > 0 ? length : 0);
            const int shown = std::min({40, fullSize, int(chunk.size()) - i});
            QStringList hex;
            for (int k = 0; k < shown; ++k)
                hex << byteHexText(at(chunk, i + k));
            // The dots show that the dump is incomplete: the frame is longer than 40 bytes, its
            // length is unknown or it runs past the end of the chunk.
            const bool more = fullSize > 40 || length == 0 || i + fullSize > chunk.size();
            ++frames;
            lines += QStringLiteral("&nbsp;&nbsp;Msg#%1(%2)&nbsp;&nbsp;0x%3%4<br>")
                         .arg(frames)
                         .arg(cmrFrameText(frame), hex.join(QLatin1Char('-')), more ? QStringLiteral("...") : QString());
            // Continues behind the frame, so its data is not searched for headers. With an unknown
            // length the search ends with this chunk.
            const int next = length > 0 ? std::min(i + fullSize, int(chunk.size())) : chunk.size();
            i = chunk.indexOf(head, std::max(next, i + 1));
        }
        if (frames > 0) {
            m_decCmr = true;
            result = true;
            if (details)
                log(kAnalyserIndent + QStringLiteral("CMR/CMR+ msgs, found %1 messages in %2 bytes: <pre>%3</pre>")
                                  .arg(frames)
                                  .arg(chunk.size())
                                  .arg(lines));
        }
    }
    return result;
}

// Follows exactly the positions a scan over everything fed would visit; the
// tail starts at the preamble under examination and holds at most one frame
// and the byte after it.
void StreamAnalyser::scanRtcm3(const QByteArray &bytes)
{
    // With no frame pending, bytes before the first preamble are of no use and are dropped at
    // once.
    if (m_rtcm3Tail.isEmpty()) {
        const int first = bytes.indexOf('\xD3');
        if (first < 0)
            return;
        m_rtcm3Tail = bytes.mid(first);
    } else {
        m_rtcm3Tail += bytes;
    }
    const QByteArray &t = m_rtcm3Tail;
    int p = 0;
    // Needs eight bytes from the preamble on, which covers the reads up to p + 4 below.
    while (p >= 0 && t.size() - p - 1 > 6) {
        if (at(t, p + 1) < 4) {
            // The 10-bit length: two low bits of the first byte above the whole second byte. 01 02
            // gives 256 + 2 = 258.
            const int length = ((at(t, p + 1) * 256) & 0x3FF) | at(t, p + 2);
            // Preamble, two length bytes, the data and a three-byte CRC make length + 6, so q is
            // the first byte after the frame. With a length of 19, q is p + 25.
            const int q = p + length + 6;
            if (q >= t.size())
                break; // the frame's end is not here yet
            // A frame counts only when another preamble or a carriage return follows it, which is
            // why the byte at q must have arrived before the frame can be judged.
            if (at(t, q) == 0xD3 || at(t, q) == 0x0D) {
                ++m_rtcm3Count;
                // The message number is the first 12 bits of the data: 3E D0 gives 62 * 16 + 13 =
                // 1005.
                m_rtcm3Numbers.insert(at(t, p + 3) * 16 + at(t, p + 4) / 16);
            }
            // Searches from q itself, not q + 1, because that byte may be the next frame's
            // preamble.
            p = t.indexOf('\xD3', q);
        } else {
            p = t.indexOf('\xD3', p + 1);
        }
    }
    // A negative p means no preamble is left to wait for. Otherwise the tail is cut so that it
    // starts at p again, the position where the next call resumes.
    if (p < 0)
        m_rtcm3Tail.clear();
    else if (p > 0)
        m_rtcm3Tail.remove(0, p);
}

// Non-empty bytes are scanned first and add to the running totals; an empty array only reports
// them. count is filled even when no frame has been found and the text is empty.
QString StreamAnalyser::rtcm3FramesText(const QByteArray &bytes, int *count)
{
    if (!bytes.isEmpty())
        scanRtcm3(bytes);
    if (count)
        *count = m_rtcm3Count;
    if (m_rtcm3Count == 0)
        return QString();
    QStringList numbers;
    for (int n : m_rtcm3Numbers)
        numbers << QString::number(n);
    numbers.sort();
    return QStringLiteral("MTs: %1 (%L2)").arg(numbers.join(QLatin1String(", "))).arg(m_rtcm3Count);
}

// Appends the chunk to the buffer and takes complete sentences off its front. A sentence without
// its star or line end stays for the next chunk.
QString StreamAnalyser::nmeaSentencesText(const QByteArray &chunk)
{
    static const QRegularExpression start(QStringLiteral("\\$[A-z]+,"));
    static const QRegularExpression nonAscii(QStringLiteral("[^\\x{0000}-\\x{007F}]"));
    QString out;
    m_nmeaBuffer += QString::fromLatin1(chunk);
    for (;;) {
        const QRegularExpressionMatch m = start.match(m_nmeaBuffer);
        if (!m.hasMatch())
            break;
        const int s = m.capturedStart();
        const int star = m_nmeaBuffer.indexOf(QLatin1Char('*'), s);
        if (star < 0)
            break;
        const int e = m_nmeaBuffer.indexOf(QLatin1String("\r\n"), star);
        if (e < 0)
            break;
        // Exactly two characters must stand between the star and the line end, the place of the
        // checksum. Other candidates are removed from the buffer below without being listed.
        if (e == star + 3) {
            const QString sentence = m_nmeaBuffer.mid(s, e - s);
            // Latin-1 conversion turns bytes of 0x80 and above into characters outside ASCII, so
            // this rejects sentences with binary data mixed in.
            if (!nonAscii.match(sentence).hasMatch()) {
                const int comma = sentence.indexOf(QLatin1Char(','));
                out += QStringLiteral("<br>&nbsp;&nbsp;&nbsp; <font color=blue><b>%1</b></font>%2")
                           .arg(sentence.left(comma).toHtmlEscaped(), sentence.mid(comma).toHtmlEscaped());
            }
        }
        // Also removes whatever stood before the sentence, and guarantees progress, since each
        // pass takes at least the line end away.
        m_nmeaBuffer.remove(0, e + 2);
    }
    if (m_nmeaBuffer.size() > kNmeaBufferLimit)
        m_nmeaBuffer.clear();
    return out;
}

// Reads len bits as an unsigned number, counting positions from the lowest bit of the byte at end
// towards earlier bytes. With end = 5, pos = 2 and len = 14 it takes all of byte 4 and the top six
// bits of byte 5. A bad range or a read outside the buffer gives 0, which callers cannot tell from
// a real zero, so they must check sizes first.
quint32 StreamAnalyser::ubitn(const QByteArray &buffer, int end, int pos, int len)
{
    if (pos > 31 || pos < 0 || len < 1 || len > 32) {
        tracet(0, "CMR: internal error; ubitn() bit position:length violation %u:%u.\n", unsigned(pos),
               unsigned(len));
        return 0;
    }
    const int top = pos + len - 1;
    if (end < 0 || end >= buffer.size() || end - top / 8 < 0)
        return 0;
    quint32 value = 0;
    for (int k = top; k >= pos; --k) {
        const quint8 byte = at(buffer, end - k / 8);
        value = (value << 1) | ((byte >> (k % 8)) & 1u);
    }
    return value;
}

// The reference station record at `offset` (8 in a CMR frame counted from
// its type byte): X, Y and Z as a signed 32-bit count followed by a byte
// whose low two bits extend it (millimetres), then antenna height, east and
// north offsets as signed 14-bit millimetre counts in six bytes.
QString StreamAnalyser::cmrStationText(const QByteArray &block, int offset)
{
    // The record takes 15 bytes for the coordinates and 6 for the offsets. This check matters
    // because ubitn would otherwise return zeros that look like a valid station.
    if (block.size() < offset + 21)
        return QStringLiteral("<br>&nbsp;&nbsp;&nbsp;(station record cut short)");
    double xyz[3];
    for (int i = 0; i < 3; ++i) {
        const int base = offset + i * 5;
        // The cast gives the upper 32 bits their sign and 64-bit arithmetic holds the 34-bit
        // result. An upper part of -1 with low bits 3 gives -4 + 3 = -1 mm, or -0.001 m.
        const qint64 upper = qint32(ubitn(block, base + 3, 0, 32));
        const qint64 lower = ubitn(block, base + 4, 0, 2);
        xyz[i] = double(upper * 4 + lower) * 0.001;
    }
    const int a = offset + 15;
    // The three 14-bit fields are packed without gaps, so they start at different bits: height
    // fills bytes a and a + 1 down to bit 2, east runs from the low two bits of a + 1 to the top
    // four of a + 3, and north from there to the top two of a + 5.
    const double height = signExtend(ubitn(block, a + 1, 2, 14), 14) * 0.001;
    const double east = signExtend(ubitn(block, a + 3, 4, 14), 14) * 0.001;
    const double north = signExtend(ubitn(block, a + 5, 6, 14), 14) * 0.001;
    m_station.x = xyz[0];
    m_station.y = xyz[1];
    m_station.z = xyz[2];
    m_station.height = height;
    m_station.east = east;
    m_station.north = north;
    m_station.valid = true;
    const QString decoded = QStringLiteral("ECEF %1, %2, %3 m, antenna height %4 m, offsets E %5 m N %6 m")
                                .arg(xyz[0], 0, 'f', 3)
                                .arg(xyz[1], 0, 'f', 3)
                                .arg(xyz[2], 0, 'f', 3)
                                .arg(height, 0, 'f', 3)
                                .arg(east, 0, 'f', 3)
                                .arg(north, 0, 'f', 3);
    return QStringLiteral("<br>&nbsp;&nbsp;&nbsp;XYZ/Ht: %1, %2, %3, Ant0Ht:%4, Delta_E-N[%5,%6]")
               .arg(xyz[0], 0, 'f', 3)
               .arg(xyz[1], 0, 'f', 3)
               .arg(xyz[2], 0, 'f', 3)
               .arg(height, 0, 'f', 3)
               .arg(east, 0, 'f', 3)
               .arg(north, 0, 'f', 3)
        + QStringLiteral("<br>&nbsp;&nbsp;&nbsp;Decode: <font color=green><b>%1</b></font><br>").arg(decoded);
}

// The frame starts at its type byte, without the 02 00 header. CMR+ pages change the assembly
// state, so each frame must be passed once and in stream order.
QString StreamAnalyser::cmrFrameText(const QByteArray &frame)
{
    if (frame.size() < 3)
        return QStringLiteral("???" "/%1").arg(frame.size() > 1 ? at(frame, 1) : 0, 3);
    const quint8 type = at(frame, 0);
    const QString name = type == 0x93 ? QStringLiteral("CMR ")
        : type == 0x94               ? QStringLiteral("CMR+")
        : type == 0x98               ? QStringLiteral("CMRx")
                                     : QStringLiteral("?" "??");
    QString text = QStringLiteral("%1/%2").arg(name).arg(at(frame, 1), 3);
    if (type == 0x93 && frame.size() > 20) {
        // Version and message type are the top three bits of their bytes: 0x20 gives type 1, which
        // carries the station record.
        const int version = at(frame, 2) >> 5;
        const int msgType = at(frame, 3) >> 5;
        static const char *const names[] = {"GPS", "Ant", "STA", "GLO", " HS"};
        const QString typeName = msgType < 5 ? QString::fromLatin1(names[msgType])
                                             : QStringLiteral("?%1?").arg(msgType);
        text += QStringLiteral("/%1:r%2").arg(typeName).arg(version);
        if (msgType == 1)
            text += cmrStationText(frame, 8);
    } else if (type == 0x94 && frame.size() > 4) {
        const int page = at(frame, 3);
        const int pages = at(frame, 4);
        text += QStringLiteral("/Plus#:%1,Part%2of%3").arg(at(frame, 2)).arg(page).arg(pages);
        // Pages count from 0 and must arrive without a gap. Of each page the five leading bytes
        // and the checksum and end byte are left out, hence size - 7 and the minimum of 7.
        if (page == m_cmrPageCount && frame.size() >= 7) {
            m_cmrAssembly += frame.mid(5, frame.size() - 7);
            ++m_cmrPageCount;
            if (m_verbose)
                log(QStringLiteral("Appending part %1 frag data is now %2 bytes").arg(page).arg(m_cmrAssembly.size()));
        } else {
            if (m_verbose)
                log(QStringLiteral("<br>Msg Fragement discard event, found page %1 vs expected %2 value (of %3) had:<br>%4")
                        .arg(page)
                        .arg(m_cmrPageCount)
                        .arg(pages)
                        .arg(hexDumpHtml(m_cmrAssembly, 16, false, false, true)));
            // A page out of turn discards the assembly and is itself dropped, so the next page
            // accepted is page 0.
            m_cmrAssembly.clear();
            m_cmrPageCount = 0;
        }
        // The total is the number of the last page, not a count: with a total of 3, pages 0 to 3
        // make up the message.
        if (page == pages && !m_cmrAssembly.isEmpty()) {
            text += QStringLiteral("-<font color=green><b>Msg Frame Done</b></font> (%1 bytes in frame)")
                        .arg(m_cmrAssembly.size());
            int p = 0;
            // Each block is a type byte, a length byte and its data, so the walk advances by at
            // least two bytes even for an empty block, and at most 100 blocks are listed.
            for (int block = 0; block < 100 && p + 2 <= m_cmrAssembly.size(); ++block) {
                const int blockType = at(m_cmrAssembly, p);
                const int blockLength = at(m_cmrAssembly, p + 1);
                const QString blockName = blockType == 0 ? QStringLiteral("NULL")
                    : blockType == 1                    ? QStringLiteral("STAa")
                    : blockType == 2                    ? QStringLiteral("Ant ")
                    : blockType == 3                    ? QStringLiteral("STAt")
                                                        : QStringLiteral("?%1?").arg(blockType);
                text += QStringLiteral("<br>&nbsp;&nbsp;CMR+ [%1]Msg of [%2]Bytes.").arg(blockName).arg(blockLength);
                // A block that claims more than the assembly holds ends the walk.
                if (p + 2 + blockLength > m_cmrAssembly.size())
                    break;
                // The copy ends with the block, so a station block with fewer than 21 data bytes
                // is reported as cut short instead of reading into its neighbour.
                if (blockType == 2)
                    text += cmrStationText(m_cmrAssembly.mid(p, 2 + blockLength), 2);
                p += 2 + blockLength;
            }
            m_cmrPageCount = 0;
            m_cmrAssembly.clear();
        }
    }
    return text;
}

// Each label brings its own leading comma and space, and mid(2) strips the first pair: NMEA and
// RTCM3 give "NMEA, RTCM3". m_detHemiCmd has no label here.
QString StreamAnalyser::detectedText() const
{
    QString t;
    if (m_detNmea) t += QLatin1String(", NMEA");
    if (m_detUblox) t += QLatin1String(", uBlox");
    if (m_detHemi) t += QLatin1String(", Hemi");
    if (m_detRtcm2) t += QLatin1String(", RTCM2");
    if (m_detRtcm3) t += QLatin1String(", RTCM3");
    if (m_detCmr) t += QLatin1String(", CMR/CMR+");
    if (m_detNavCom) t += QLatin1String(", NCT/JohnD");
    return t.isEmpty() ? QStringLiteral("Nothing") : t.mid(2);
}

QString StreamAnalyser::decodedText() const
{
    QString t;
    if (m_decNmea) t += QLatin1String(", NMEA");
    if (m_decUblox) t += QLatin1String(", uBlox");
    if (m_decHemi) t += QLatin1String(", Hemi");
    if (m_decRtcm2) t += QLatin1String(", RTCM2");
    if (m_decRtcm3) t += QLatin1String(", RTCM3");
    if (m_decCmr) t += QLatin1String(", CMR/CMR+");
    if (m_decNavCom) t += QLatin1String(", NCT/JohnD");
    return t.isEmpty() ? QStringLiteral("Nothing") : t.mid(2);
}

// An estimate in bytes. The fixed 776 includes 24 for the uBlox decoder and 104 for the Hemisphere
// one, taken off while they do not exist, so the fixed part is 648 with neither. QString stores
// two bytes per character.
qint64 StreamAnalyser::getMemoryUse() const
{
    qint64 use = 776 + m_rtcm3Tail.capacity() + qint64(m_nmeaBuffer.capacity()) * 2 + m_cmrAssembly.capacity();
    if (!m_ubx)
        use -= 24;
    if (!m_hemi)
        use -= 104;
    return use;
}
