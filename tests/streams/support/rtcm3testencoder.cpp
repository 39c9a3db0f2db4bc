/*
 * Makes RTCM 3 frames in two ways and reads them back. Rtcm3TestEncoder fills an RTKLIB state with
 * a station and synthetic observations, which frame() then encodes, so setEpoch() has to come
 * before frame() for observation messages. BitWriter and rtcm3Frame() build frames by hand, and
 * LibraryRtcm3 decodes frames with a state of its own.
 */
#include "rtcm3testencoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Aborts when memory or the library's set-up fails, so callers never have to check for null.
rtcm_t *newState()
{
    auto *rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!rtcm || !init_rtcm(rtcm))
        std::abort();
    return rtcm;
}

void deleteState(rtcm_t *rtcm)
{
    if (!rtcm)
        return;
    // Frees the arrays held inside the state, so it must come before the state itself is freed.
    free_rtcm(rtcm);
    std::free(rtcm);
}

} // namespace

Rtcm3TestEncoder::Rtcm3TestEncoder(int staid)
    : m_rtcm(newState())
{
    m_rtcm->staid = staid;
    gtime_t now = utc2gpst(timeget());
    // Dropping the fraction puts every epoch on a whole second.
    now.sec = 0.0;
    m_start = now;
    setStation(4331297.3480, 567555.6390, 4633133.7280);
}

Rtcm3TestEncoder::~Rtcm3TestEncoder()
{
    deleteState(m_rtcm);
}

void Rtcm3TestEncoder::setStation(double x, double y, double z, double height)
{
    m_rtcm->sta.pos[0] = x;
    m_rtcm->sta.pos[1] = y;
    m_rtcm->sta.pos[2] = z;
    m_rtcm->sta.hgt = height;
}

void Rtcm3TestEncoder::setDescriptors(const char *antdes, const char *antsno, const char *rectype,
                                      const char *recver, const char *recsno, int setup)
{
    sta_t &s = m_rtcm->sta;
    // At most MAXANT - 1 characters are copied into a state that began zeroed, so a longer text is
    // cut but stays terminated.
    std::strncpy(s.antdes, antdes, MAXANT - 1);
    std::strncpy(s.antsno, antsno, MAXANT - 1);
    std::strncpy(s.rectype, rectype, MAXANT - 1);
    std::strncpy(s.recver, recver, MAXANT - 1);
    std::strncpy(s.recsno, recsno, MAXANT - 1);
    s.antsetup = setup;
}

void Rtcm3TestEncoder::setEpoch(int second, const QList<int> &gpsSlips, const QList<int> &gloSlips)
{
    const gtime_t t = timeadd(m_start, second);
    m_rtcm->time = t;
    obs_t &obs = m_rtcm->obs;
    obs.n = 0;
    auto add = [&](int sys, int prn, double f1, double f2, uint8_t c1, uint8_t c2, bool slip) {
        obsd_t &o = obs.data[obs.n++];
        std::memset(&o, 0, sizeof o);
        o.time = t;
        o.sat = uint8_t(satno(sys, prn));
        // Satellite 3 at second 0 gets 20,330,000 m, and the range grows by 120 m each second; the
        // Doppler values below use the same rate with the opposite sign.
        const double range = 2.0e7 + prn * 1.1e5 + second * 120.0;
        o.P[0] = range;
        o.P[1] = range + 2.5;
        o.L[0] = range * f1 / CLIGHT + 0.37;
        o.L[1] = (range + 2.5) * f2 / CLIGHT - 0.21;
        o.D[0] = float(-120.0 * f1 / CLIGHT);
        o.D[1] = float(-120.0 * f2 / CLIGHT);
        o.SNR[0] = uint16_t(45.0 / SNR_UNIT);
        o.SNR[1] = uint16_t(39.0 / SNR_UNIT);
        o.code[0] = c1;
        o.code[1] = c2;
        o.LLI[0] = o.LLI[1] = slip ? 1 : 0;
    };
    for (int prn : gpsPrns())
        add(SYS_GPS, prn, FREQ1, FREQ2, CODE_L1C, CODE_L2W, gpsSlips.contains(prn));
    for (int prn : gloPrns()) {
        const int k = gloChannel(prn);
        // RTKLIB stores the channel number plus 8: satellite 5 has channel 2 and is stored as 10.
        m_rtcm->nav.glo_fcn[prn - 1] = k + 8;
        add(SYS_GLO, prn, FREQ1_GLO + DFRQ1_GLO * k, FREQ2_GLO + DFRQ2_GLO * k, CODE_L1C, CODE_L2C,
            gloSlips.contains(prn));
    }
    if (m_moreSystems) {
        for (int prn : qzsPrns())
            add(SYS_QZS, prn, FREQ1, FREQ2, CODE_L1C, CODE_L2L, false);
        for (int prn : bdsPrns())
            add(SYS_CMP, prn, FREQ1_CMP, FREQ2_CMP, CODE_L2I, CODE_L7I, false);
    }
}

QByteArray Rtcm3TestEncoder::frame(int type, int sync)
{
    if (!gen_rtcm3(m_rtcm, type, 0, sync))
        return QByteArray();
    // The bytes are copied because the next encoding reuses the state's buffer.
    return QByteArray(reinterpret_cast<const char *>(m_rtcm->buff), m_rtcm->nbyte);
}

void BitWriter::put(int bits, quint64 value)
{
    // Highest bit first, with a new zero byte whenever the last one is full: put(12, 1005) gives
    // 0x3E 0xD0, whose last four bits are still free.
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bits % 8 == 0)
            m_data.append('\0');
        if ((value >> i) & 1)
            m_data[m_bits / 8] = char(quint8(m_data[m_bits / 8]) | (0x80 >> (m_bits % 8)));
        ++m_bits;
    }
}

QByteArray BitWriter::bytes() const
{
    return m_data;
}

QByteArray rtcm3Frame(const QByteArray &payload)
{
    QByteArray frame(3 + payload.size() + 3, '\0');
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    setbitu(b, 0, 8, 0xD3);
    // The length field has ten bits, so a payload may hold at most 1023 bytes. The CRC covers
    // header and payload: for 19 payload bytes it starts at bit 176.
    setbitu(b, 14, 10, uint32_t(payload.size()));
    std::memcpy(b + 3, payload.constData(), size_t(payload.size()));
    const int len = 3 + payload.size();
    setbitu(b, len * 8, 24, rtk_crc24q(b, len));
    return frame;
}

QByteArray rtcm3NumberedFrame(int msg, int extraBytes)
{
    BitWriter w;
    w.put(12, quint64(msg));
    // Four zero bits round the 12-bit number up to two whole bytes.
    w.put(4, 0);
    for (int i = 0; i < extraBytes; ++i)
        w.put(8, 0);
    return rtcm3Frame(w.bytes());
}

LibraryRtcm3::LibraryRtcm3()
    : m_rtcm(newState())
{
}

LibraryRtcm3::~LibraryRtcm3()
{
    deleteState(m_rtcm);
}

int LibraryRtcm3::input(const QByteArray &frame)
{
    int result = 0;
    for (const char c : frame)
        result = input_rtcm3(m_rtcm, uint8_t(c));
    return result;
}
