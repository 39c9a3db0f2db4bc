/*
 * Gathers stream bytes in m_buf, starting at a preamble, until the size announced in the head is
 * reached, then lets settle check the CRC, emit the frame or rescan. A frame cut off at the end of
 * one feed stays buffered and is completed by the next. The static helpers work on one whole frame
 * and keep no state.
 */
#include "streams/rtcm3framer.h"

#include "foundation/rtklibapi.h"

#include <cstring>

namespace {

constexpr unsigned char kRtcm3Preamble = 0xD3;

// Adds 3 header and 3 CRC bytes to the length field: a length of 19 gives 25. buf must hold at
// least 3 bytes.
int frameSize(const unsigned char *buf)
{
    return int(getbitu(buf, 14, 10)) + 6;
}

} // namespace

void Rtcm3Framer::feed(const QByteArray &bytes, QVector<QByteArray> *frames)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (m_fill == 0 && byte != kRtcm3Preamble)
            continue;
        m_buf[m_fill++] = byte;
        // Keeps the write above in bounds: the largest size a head can announce, 1023 + 6, equals
        // kMaxFrameBytes, so settle runs at the latest when the buffer is full.
        if (m_fill >= 3 && m_fill >= frameSize(m_buf))
            settle(frames);
    }
}

// Called once the buffer holds as many bytes as its head announces: emits the
// frame or drops the false preamble, then goes on with whatever is left.
void Rtcm3Framer::settle(QVector<QByteArray> *frames)
{
    for (;;) {
        const auto *start = static_cast<const unsigned char *>(std::memchr(m_buf, kRtcm3Preamble, size_t(m_fill)));
        if (!start) {
            m_fill = 0;
            return;
        }
        dropFront(int(start - m_buf));
        if (m_fill < 3)
            return;
        const int size = frameSize(m_buf);
        if (m_fill < size)
            return;
        const int len = size - 3;
        if (rtk_crc24q(m_buf, len) == getbitu(m_buf, len * 8, 24)) {
            frames->append(QByteArray(reinterpret_cast<const char *>(m_buf), size));
            dropFront(size);
        } else {
            dropFront(1);
        }
    }
}

void Rtcm3Framer::dropFront(int count)
{
    if (count <= 0)
        return;
    m_fill -= count;
    if (m_fill > 0)
        std::memmove(m_buf, m_buf + count, size_t(m_fill));
    else
        m_fill = 0;
}

bool Rtcm3Framer::isValidFrame(const QByteArray &frame)
{
    if (frame.size() < 6 || frame.size() > kMaxFrameBytes)
        return false;
    const auto *buf = reinterpret_cast<const unsigned char *>(frame.constData());
    if (buf[0] != kRtcm3Preamble || frameSize(buf) != frame.size())
        return false;
    const int len = frame.size() - 3;
    return rtk_crc24q(buf, len) == getbitu(buf, len * 8, 24);
}

void Rtcm3Framer::updateCrc(QByteArray *frame)
{
    if (frame->size() < 6)
        return;
    auto *buf = reinterpret_cast<unsigned char *>(frame->data());
    const int len = frame->size() - 3;
    setbitu(buf, len * 8, 24, rtk_crc24q(buf, len));
}

int Rtcm3Framer::messageNumber(const QByteArray &frame)
{
    // Header, the two payload bytes that hold the 12-bit number, and CRC.
    if (frame.size() < 3 + 2 + 3)
        return 0;
    return int(getbitu(reinterpret_cast<const unsigned char *>(frame.constData()), 24, 12));
}
