/*
 * Writes and reads RTCMcorrections message frames as unaligned bit fields. encode() builds the
 * value in one BitWriter, pads it to whole octets and wraps it with message id and length in a
 * second; decode() undoes this with two BitReaders. decode() takes only the plain form that
 * encode() writes, without extensions or optional fields. Both use error codes in which 0 means
 * success, and errorText() words them.
 */
#include "streams/j2735uper.h"

namespace {

// Appends fields with the most significant bit first. While m_used is 0 the last octet is full or
// there is none, so the next bit opens a new one.
class BitWriter
{
public:
    void put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            putBit((value >> i) & 1u);
    }
    void putBytes(const QByteArray &bytes)
    {
        // On an octet boundary the bytes can be appended whole; otherwise each one is spread over
        // two octets.
        if (m_used == 0) {
            m_out += bytes;
            return;
        }
        for (char c : bytes)
            put(quint8(c), 8);
    }
    // Pads with 0 bits to the next octet.
    QByteArray finish()
    {
        // No padding has to be written, because putBit() opens each octet as zero and the unused
        // low bits stay so.
        m_used = 0;
        return m_out;
    }

private:
    void putBit(quint32 bit)
    {
        if (m_used == 0)
            m_out.append('\0');
        // With 3 bits used the mask is 0x80 >> 3 = 0x10, the fourth bit from the top.
        if (bit)
            m_out[m_out.size() - 1] = char(quint8(m_out.at(m_out.size() - 1)) | (0x80u >> m_used));
        m_used = (m_used + 1) % 8;
    }
    QByteArray m_out;
    int m_used = 0; // bits used in the last octet
};

// Reads fields in the order BitWriter puts them. It holds a reference, so the byte array must
// outlive the reader.
class BitReader
{
public:
    explicit BitReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool get(int bits, quint32 *value)
    {
        // Checked before any bit is taken, so a failed read leaves the position and the value
        // untouched.
        if (m_pos + qint64(bits) > qint64(m_bytes.size()) * 8)
            return false;
        quint32 v = 0;
        // Bit position 10 is in byte 1 and is shifted down by 7 - 2 = 5.
        for (int i = 0; i < bits; ++i, ++m_pos)
            v = (v << 1) | ((quint8(m_bytes.at(int(m_pos / 8))) >> (7 - m_pos % 8)) & 1u);
        *value = v;
        return true;
    }
    bool getBytes(int count, QByteArray *out)
    {
        out->clear();
        quint32 v = 0;
        for (int i = 0; i < count; ++i) {
            if (!get(8, &v))
                return false;
            out->append(char(v));
        }
        return true;
    }
    qint64 position() const { return m_pos; }

private:
    const QByteArray &m_bytes;
    qint64 m_pos = 0;
};

QString revName(int rev)
{
    switch (rev) {
    case J2735Uper::RevRtcm2:
        return QStringLiteral("rtcmRev2");
    case J2735Uper::RevRtcm3:
        return QStringLiteral("rtcmRev3");
    case J2735Uper::RevReserved:
        return QStringLiteral("reserved");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

QByteArray J2735Uper::encode(int counter, int revision, const QList<QByteArray> &items, int *error)
{
    int e = 0;
    if (items.isEmpty())
        e = NoItem;
    else if (items.size() > kMaxItems)
        e = TooManyItems;
    else if (revision < 0 || revision > 3)
        e = BadRevision;
    // The first error found is kept; the items are not looked at once one is set.
    for (const QByteArray &item : items) {
        if (e)
            break;
        if (item.isEmpty())
            e = EmptyItem;
        else if (item.size() > kMaxItemBytes)
            e = ItemTooLong;
    }
    if (error)
        *error = e;
    if (e)
        return QByteArray();

    BitWriter value;
    value.put(0, 1); // no extension
    value.put(0, 4); // timeStamp, anchorPoint, rtcmHeader, regional absent
    // Brings any counter into 0 to 127, negative ones too: 130 gives 2 and -1 gives 127.
    value.put(quint32(((counter % 128) + 128) % 128), 7);
    value.put(0, 1); // rev: no extension
    value.put(quint32(revision), 2);
    // Counts and lengths are stored less one, since neither can be 0: one item is written as 0,
    // and below an item of 1023 octets as 1022.
    value.put(quint32(items.size() - 1), 3);
    for (const QByteArray &item : items) {
        value.put(quint32(item.size() - 1), 10);
        value.putBytes(item);
    }
    // The fields before the items take 18 bits and each item adds 10 for its length. One item of
    // 20 octets makes 18 + 10 + 160 = 188 bits, padded to 24 octets.
    const QByteArray open = value.finish();

    BitWriter frame;
    frame.put(0, 1);
    frame.put(kMessageId, 15);
    // Below 128 the length takes one octet with a leading 0 bit. Longer values get the bits 10 and
    // a 14-bit length, so 200 is written as 80 C8. Five items of 1023 octets make 5124 octets,
    // well within 14 bits. Either way the value starts on an octet boundary.
    if (open.size() < 128) {
        frame.put(quint32(open.size()), 8);
    } else {
        frame.put(2, 2);
        frame.put(quint32(open.size()), 14);
    }
    frame.putBytes(open);
    return frame.finish();
}

int J2735Uper::decode(const QByteArray &bytes, Corrections *out)
{
    BitReader frame(bytes);
    quint32 v = 0;
    if (!frame.get(1, &v))
        return Truncated;
    if (v)
        return Extended;
    if (!frame.get(15, &v))
        return Truncated;
    if (v != quint32(kMessageId))
        return NotRtcm;
    quint32 length = 0;
    if (!frame.get(1, &v))
        return Truncated;
    if (v == 0) {
        if (!frame.get(7, &length))
            return Truncated;
    } else {
        if (!frame.get(1, &v))
            return Truncated;
        if (v)
            return LengthMismatch; // fragmented lengths are never written
        if (!frame.get(14, &length))
            return Truncated;
    }
    QByteArray open;
    // Octets after the stated length are left unread.
    if (!frame.getBytes(int(length), &open))
        return Truncated;

    BitReader r(open);
    Corrections c;
    if (!r.get(1, &v))
        return Truncated;
    if (v)
        return Extended;
    if (!r.get(4, &v))
        return Truncated;
    if (v)
        return OptionalField;
    if (!r.get(7, &v))
        return Truncated;
    c.msgCnt = int(v);
    if (!r.get(1, &v))
        return Truncated;
    if (v)
        return Extended;
    if (!r.get(2, &v))
        return Truncated;
    c.rev = int(v);
    if (!r.get(3, &v))
        return Truncated;
    const int count = int(v) + 1;
    // The 3-bit field can say up to 8 items, more than encode() allows.
    if (count > kMaxItems)
        return LengthMismatch;
    for (int i = 0; i < count; ++i) {
        if (!r.get(10, &v))
            return Truncated;
        QByteArray item;
        if (!r.getBytes(int(v) + 1, &item))
            return Truncated;
        c.items.append(item);
    }
    // The value ends in its last octet, padded with fewer than 8 bits.
    if ((r.position() + 7) / 8 != open.size())
        return LengthMismatch;
    // Filled only once everything has been read, so the caller's object is unchanged after an
    // error.
    if (out)
        *out = c;
    return 0;
}

QString J2735Uper::printed(const Corrections &c)
{
    QString s = QStringLiteral("MessageFrame {\n  messageId: %1\n  value: RTCMcorrections {\n    msgCnt: %2\n    rev: %3 (%4)\n"
                               "    msgs: %5 item(s)\n")
                    .arg(kMessageId)
                    .arg(c.msgCnt)
                    .arg(revName(c.rev))
                    .arg(c.rev)
                    .arg(c.items.size());
    // Items are numbered from 0, and their octets appear in hex with a blank between them, as in
    // "d3 00 13".
    for (int i = 0; i < c.items.size(); ++i)
        s += QStringLiteral("      [%1] %2 octets: %3\n")
                 .arg(i)
                 .arg(c.items.at(i).size())
                 .arg(QString::fromLatin1(c.items.at(i).toHex(' ')));
    s += QStringLiteral("  }\n}\n");
    return s;
}

QString J2735Uper::errorText(int code)
{
    switch (code) {
    case NoItem:
        return QStringLiteral("no item to carry");
    case TooManyItems:
        return QStringLiteral("more than 5 items");
    case EmptyItem:
        return QStringLiteral("an item of 0 bytes");
    case ItemTooLong:
        return QStringLiteral("an item of more than 1023 bytes");
    case BadRevision:
        return QStringLiteral("a revision outside 0-3");
    case Truncated:
        return QStringLiteral("the bytes end inside a field");
    case NotRtcm:
        return QStringLiteral("not an RTCMcorrections frame");
    case Extended:
        return QStringLiteral("an extension is present");
    case OptionalField:
        return QStringLiteral("an optional field is present");
    case LengthMismatch:
        return QStringLiteral("a length does not match the content");
    // Success and unknown codes give a null string.
    default:
        return QString();
    }
}
