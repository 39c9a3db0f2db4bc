/*
 * Packs 24-bit data into 30-bit words with parity and spreads each over five bytes of six bits.
 * message() sends two header words and then the data through word(), which keeps the last word
 * sent because its two low bits enter the next parity and decide the inversion.
 */
#include "rtcm2testencoder.h"

namespace {

// The parity equations of ICD-GPS-200 as masks over D29*, D30* and d1..d24.
const quint32 kHamming[6] = {0xBB1F3480, 0x5D8F9A40, 0xAEC7CD00, 0x5763E680, 0x6BB1F340, 0x8B7A89C0};

} // namespace

QByteArray Rtcm2TestEncoder::word(quint32 data24)
{
    const quint32 previous = m_lastWord & 0x3;
    const quint32 plain = (previous << 30) | ((data24 & 0xFFFFFF) << 6);
    quint32 parity = 0;
    // Parity is taken over the data before inversion; the first mask yields the highest parity
    // bit.
    for (quint32 mask : kHamming) {
        parity <<= 1;
        for (quint32 w = (plain & mask) >> 6; w; w >>= 1)
            parity ^= w & 1;
    }
    quint32 sent = data24 & 0xFFFFFF;
    if (previous & 1)
        sent ^= 0xFFFFFF;
    const quint32 bits = (sent << 6) | parity;
    m_lastWord = bits;

    QByteArray out;
    for (int k = 0; k < 5; ++k) {
        // The earliest bit goes lowest: bit 29 of the word becomes bit 0 of the first byte.
        quint8 byte = 0x40;
        for (int j = 0; j < 6; ++j) {
            if ((bits >> (29 - 6 * k - j)) & 1)
                byte |= quint8(1 << j);
        }
        out.append(char(byte));
    }
    return out;
}

QByteArray Rtcm2TestEncoder::message(int type, int staid, int zcount, int seqno, const QByteArray &data)
{
    QByteArray padded = data;
    while (padded.size() % 3)
        padded.append('\0');
    const int words = padded.size() / 3;
    QByteArray out;
    // Read before the first word() call, which overwrites m_lastWord.
    m_preambleInverted = (m_lastWord & 1) != 0;
    out += word((0x66u << 16) | (quint32(type & 0x3F) << 10) | quint32(staid & 0x3FF));
    out += word((quint32(zcount & 0x1FFF) << 11) | (quint32(seqno & 0x7) << 8) | (quint32(words & 0x1F) << 3));
    for (int i = 0; i < words; ++i) {
        const auto *b = reinterpret_cast<const quint8 *>(padded.constData()) + 3 * i;
        out += word((quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2]);
    }
    return out;
}
