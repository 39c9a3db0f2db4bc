// Assembles RTCM 2 messages from their 6-of-8 byte form: each byte whose top
// bits are 01 carries six bits, least significant first; 30-bit words are
// checked with their parity (the preamble 0x66 may arrive inverted), and the
// length in word 2 says how many words make the message.
#pragma once

#include <QtGlobal>

class Rtcm2Framer
{
public:
    // The decoded message: 3 bytes per word, up to 33 words.
    static constexpr int kMaxMessageBytes = 3 * 33;

    // Takes one byte; true when it completed a message, which message() then
    // holds until the next completion. Bits that follow the end of a message
    // in the same byte are kept for the next one.
    bool push(quint8 byte);
    void reset();

    const quint8 *message() const { return m_msg; }
    int messageLength() const { return m_msgLen; }

private:
    quint32 m_word = 0;
    int m_nbyte = 0; // bytes of decoded words collected, 0 while hunting for a preamble
    int m_nbit = 0;
    int m_len = 0;
    quint8 m_buf[kMaxMessageBytes + 3] = {};
    quint8 m_msg[kMaxMessageBytes + 3] = {};
    int m_msgLen = 0;
};
