// Splits an RTCM 3 byte stream into whole frames: preamble 0xD3, 6 reserved
// bits, a 10-bit payload length, the payload and a CRC-24Q. Only frames whose
// CRC holds come out. After a CRC failure the search resumes at the byte
// after the failed preamble, so a false preamble with a long length never
// swallows the good frames behind it.
#pragma once

#include <QByteArray>
#include <QVector>

class Rtcm3Framer
{
public:
    static constexpr int kMaxFrameBytes = 3 + 1023 + 3;

    // Appends every frame completed by these bytes, in stream order.
    void feed(const QByteArray &bytes, QVector<QByteArray> *frames);
    void reset() { m_fill = 0; }
    // Bytes held towards the next frame.
    int pending() const { return m_fill; }
    // Those bytes themselves; the framer then starts afresh.
    QByteArray takePending()
    {
        const QByteArray held(reinterpret_cast<const char *>(m_buf), m_fill);
        m_fill = 0;
        return held;
    }

    // A complete frame: at least 6 bytes, the length field matches its size
    // and the CRC holds.
    static bool isValidFrame(const QByteArray &frame);
    // Writes the CRC-24Q over everything before the last three bytes.
    static void updateCrc(QByteArray *frame);
    // The message number (12 bits after the header), 0 when the payload is too short.
    static int messageNumber(const QByteArray &frame);

private:
    void settle(QVector<QByteArray> *frames);
    void dropFront(int count);

    unsigned char m_buf[kMaxFrameBytes];
    int m_fill = 0;
};
