/*
 * Shifts the six data bits of each byte into a 32-bit register, hunts there bit by bit for a
 * preamble word with good parity, then collects words until the announced length is reached.
 */
#include "streams/rtcm2framer.h"

#include "foundation/rtklibapi.h"

#include <cstring>

namespace {

constexpr quint8 kRtcm2Preamble = 0x66;

} // namespace

bool Rtcm2Framer::push(quint8 data)
{
    if ((data & 0xC0) != 0x40)
        return false;
    bool completed = false;
    for (int i = 0; i < 6; ++i, data >>= 1) {
        m_word = (m_word << 1) + (data & 1);
        if (m_nbyte == 0) {
            auto preamble = quint8(m_word >> 22);
            if (m_word & 0x40000000)
                preamble ^= 0xFF;
            if (preamble != kRtcm2Preamble)
                continue;
            if (!decode_word(m_word, m_buf))
                continue;
            m_nbyte = 3;
            m_nbit = 0;
            continue;
        }
        if (++m_nbit < 30)
            continue;
        m_nbit = 0;
        if (!decode_word(m_word, m_buf + m_nbyte)) {
            m_nbyte = 0;
            // The last two bits of a word enter the parity of the next, so they alone are kept.
            m_word &= 0x3;
            continue;
        }
        m_nbyte += 3;
        // The count in word 2 leaves out the two header words: a count of 4 gives 4 * 3 + 6 = 18
        // bytes, and the highest, 31, gives 99.
        if (m_nbyte == 6)
            m_len = (m_buf[5] >> 3) * 3 + 6;
        if (m_nbyte < m_len)
            continue;
        std::memcpy(m_msg, m_buf, size_t(m_len));
        m_msgLen = m_len;
        m_nbyte = 0;
        m_word &= 0x3;
        completed = true;
    }
    return completed;
}

void Rtcm2Framer::reset()
{
    m_word = 0;
    m_nbyte = m_nbit = m_len = m_msgLen = 0;
}
