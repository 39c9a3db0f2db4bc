// Test-side RTCM 2 encoder: 30-bit words with their parity (data inverted
// after a word ending in 1, as on the wire) sent in the 6-of-8 byte form.
// Consecutive messages continue the parity chain like a real station.
#pragma once

#include <QByteArray>

class Rtcm2TestEncoder
{
public:
    // A whole message: header words (preamble 0x66, type, station id,
    // Z-count in 0.6 s units, sequence number, length) then `data`, padded
    // with zero bytes to whole 24-bit words.
    QByteArray message(int type, int staid, int zcount, int seqno, const QByteArray &data);

    // Whether the last message's preamble went out inverted (the word
    // before it ended in 1).
    bool lastPreambleInverted() const { return m_preambleInverted; }

private:
    QByteArray word(quint32 data24);
    bool m_preambleInverted = false;
    quint32 m_lastWord = 0;
};
