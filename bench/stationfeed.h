// Seconds of reference-station data for the benchmarks, as real stations
// send it: RTCM 3 encoded by RTKLIB (MSM and legacy observations of GPS,
// GLONASS, Galileo and BeiDou, station and antenna messages, ephemerides,
// MT1230) and RTCM 2 (types 1, 3, 18 and 19) in its 6-of-8 byte form.
// Every fifth kind of station sends RTCM 2; the others mix RTCM 3 messages
// as different receivers do. One call builds a cycle of seconds for one
// kind; the load sends a source's seconds in turn, one burst a second.
#pragma once

#include "foundation/rtklibapi.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace stationfeed {

// MSM4 and legacy, MSM7 only, legacy only, MSM5 and legacy, RTCM 2.
constexpr int kKinds = 5;
// Kinds are indices into the list above. seconds() sends this one down the RTCM 2 path and the
// others through Station.
constexpr int kRtcm2Kind = 4;

inline const char *kindName(int kind)
{
    static const char *names[kKinds] = {"RTCM 3 MSM4 + legacy", "RTCM 3 MSM7", "RTCM 3 legacy",
                                        "RTCM 3 MSM5 + legacy", "RTCM 2"};
    // An index outside 0 to 4 gets a placeholder instead of reading past the table.
    return kind >= 0 && kind < kKinds ? names[kind] : "?";
}

// Big-endian bit writer.
class Bits
{
public:
    // Writes the low `bits` bits of value, most significant first, and ignores anything higher. A
    // zero byte is added each time the count reaches a byte boundary, so an unfinished last byte
    // is already padded with zeros. For example, put(12, 1230) writes 0x4CE and leaves the bytes
    // 4C E0.
    void put(int bits, quint64 value)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bits % 8 == 0)
                m_data.append('\0');
            if ((value >> i) & 1)
                m_data[m_bits / 8] = char(quint8(m_data[m_bits / 8]) | (0x80 >> (m_bits % 8)));
            ++m_bits;
        }
    }
    const QByteArray &bytes() const { return m_data; }

private:
    QByteArray m_data;
    int m_bits = 0;
};

// An RTCM 3 frame around a payload that starts with the message number.
inline QByteArray rtcm3Frame(const QByteArray &payload)
{
    // Three header bytes, the payload and three CRC bytes. The zero fill matters because the six
    // bits between preamble and length are not written below.
    QByteArray frame(3 + payload.size() + 3, '\0');
    auto *b = reinterpret_cast<uint8_t *>(frame.data());
    setbitu(b, 0, 8, 0xD3);
    // The length field has ten bits, so the payload may be at most 1023 bytes.
    setbitu(b, 14, 10, uint32_t(payload.size()));
    std::memcpy(b + 3, payload.constData(), size_t(payload.size()));
    const int len = 3 + payload.size();
    // The CRC covers header and payload, so it is computed after both are in place and written
    // directly behind them.
    setbitu(b, len * 8, 24, rtk_crc24q(b, len));
    return frame;
}

// RTCM 2 words: 24 data bits and 6 parity bits, the data inverted after a
// word that ended in 1, sent six bits a byte.
class Rtcm2Writer
{
public:
    // Builds one message as two header words followed by the data words, five bytes a word. Calls
    // on one writer must follow the order of sending, because the parity and inversion of a word
    // depend on the word before it, even across messages. Twelve data bytes, for instance, make 4
    // data words and 30 bytes of output.
    QByteArray message(int type, int staid, int zcount, int seqno, const QByteArray &data)
    {
        QByteArray padded = data;
        // Data travels in words of three bytes, so a shorter tail is filled with zeros: 50 bytes
        // become 51, or 17 words.
        while (padded.size() % 3)
            padded.append('\0');
        const int words = padded.size() / 3;
        QByteArray out;
        out += word((0x66u << 16) | (quint32(type & 0x3F) << 10) | quint32(staid & 0x3FF));
        // The word count has five bits, which limits the data to 31 words or 93 bytes. The low
        // three bits of this word stay zero.
        out += word((quint32(zcount & 0x1FFF) << 11) | (quint32(seqno & 0x7) << 8) | (quint32(words & 0x1F) << 3));
        for (int i = 0; i < words; ++i) {
            const auto *b = reinterpret_cast<const quint8 *>(padded.constData()) + 3 * i;
            out += word((quint32(b[0]) << 16) | (quint32(b[1]) << 8) | b[2]);
        }
        return out;
    }

private:
    QByteArray word(quint32 data24)
    {
        static const quint32 hamming[6] = {0xBB1F3480, 0x5D8F9A40, 0xAEC7CD00, 0x5763E680, 0x6BB1F340, 0x8B7A89C0};
        const quint32 previous = m_last & 0x3;
        // The last two parity bits of the previous word sit above the 24 data bits, because the
        // parity equations include them.
        const quint32 plain = (previous << 30) | ((data24 & 0xFFFFFF) << 6);
        quint32 parity = 0;
        // Each mask picks the bits that enter one parity bit, and the inner loop XORs them
        // together. The first mask yields the highest of the six bits. Parity is taken over the
        // data before inversion, so a receiver has to undo the inversion before checking.
        for (quint32 mask : hamming) {
            parity <<= 1;
            for (quint32 w = (plain & mask) >> 6; w; w >>= 1)
                parity ^= w & 1;
        }
        quint32 sent = data24 & 0xFFFFFF;
        if (previous & 1)
            sent ^= 0xFFFFFF;
        const quint32 bits = (sent << 6) | parity;
        m_last = bits;
        QByteArray out;
        for (int k = 0; k < 5; ++k) {
            // Six bits go into each byte with the first bit sent in the lowest position, and 0x40
            // marks the byte as data. The preamble 0x66 starts with the bits 011001, which gives
            // 0x66 again as the first byte, or 0x59 when the word is inverted.
            quint8 byte = 0x40;
            for (int j = 0; j < 6; ++j)
                if ((bits >> (29 - 6 * k - j)) & 1)
                    byte |= quint8(1 << j);
            out.append(char(byte));
        }
        return out;
    }

    // The last word sent, of which the two lowest bits are used. Zero means the first word goes
    // out uninverted.
    quint32 m_last = 0;
};

// One satellite with the carrier frequencies in Hz and the RTKLIB signal codes of its two
// observations. The initializers in constellation() depend on this member order.
struct Sat
{
    int sys, prn;
    double f1, f2;
    uint8_t c1, c2;
};

// Returns a fixed sky of 33 satellites, grouped by system. GPS has to stay ahead of GLONASS,
// because seconds() fills its RTCM 2 list in this order.
inline std::vector<Sat> constellation()
{
    std::vector<Sat> sats;
    for (int prn : {2, 5, 6, 9, 12, 15, 17, 19, 24, 29})
        sats.push_back({SYS_GPS, prn, FREQ1, FREQ2, CODE_L1C, CODE_L2W});
    for (int prn : {1, 2, 8, 10, 11, 17, 23}) {
        // Gives a GLONASS channel from -3 to 3; satellite 1 gets -2. The Station constructor and
        // ephemeris() repeat this formula, and the three must agree or the phases will not fit the
        // announced channels.
        const int k = (prn % 7) - 3;
        sats.push_back({SYS_GLO, prn, FREQ1_GLO + DFRQ1_GLO * k, FREQ2_GLO + DFRQ2_GLO * k, CODE_L1C, CODE_L2C});
    }
    for (int prn : {3, 5, 13, 15, 21, 26, 31, 33})
        sats.push_back({SYS_GAL, prn, FREQ1, FREQ7, CODE_L1C, CODE_L7Q});
    for (int prn : {6, 9, 14, 16, 21, 26, 28, 33})
        sats.push_back({SYS_CMP, prn, FREQ1_CMP, FREQ2_CMP, CODE_L2I, CODE_L7I});
    return sats;
}

// One station: RTKLIB's encoder state with its position, descriptors,
// an observation epoch a second and an ephemeris for each satellite.
class Station
{
public:
    // The encoder state is a zeroed C structure owned by this object. If allocation or
    // initialisation fails the program aborts, so the other methods use m_rtcm without checking
    // it.
    explicit Station(int staid)
        : m_rtcm(static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t))))
    {
        if (!m_rtcm || !init_rtcm(m_rtcm))
            std::abort();
        m_rtcm->staid = staid;
        sta_t &s = m_rtcm->sta;
        // Shifts each station by its id, so station 3 lies 30 m further along X and 30 m back
        // along Y.
        s.pos[0] = 4331297.348 + staid * 10.0;
        s.pos[1] = 567555.639 - staid * 10.0;
        s.pos[2] = 4633133.728;
        s.hgt = 0.1;
        std::strcpy(s.antdes, "TRM59800.00     SCIS");
        std::strcpy(s.antsno, "5000118431");
        std::strcpy(s.rectype, "TRIMBLE NETR9");
        std::strcpy(s.recver, "4.85");
        std::strcpy(s.recsno, "5036K69715");
        s.antsetup = 1;
        gtime_t now = utc2gpst(timeget());
        // Dropping the fraction puts every epoch on a whole second of GPS time.
        now.sec = 0.0;
        m_start = now;
        for (const Sat &sat : constellation())
            if (sat.sys == SYS_GLO)
                m_rtcm->nav.glo_fcn[sat.prn - 1] = (sat.prn % 7) - 3 + 8;
    }
    ~Station()
    {
        // free_rtcm releases the arrays inside the structure, so it must run before the structure
        // itself is freed.
        free_rtcm(m_rtcm);
        std::free(m_rtcm);
    }
    // A copy would free the same encoder state twice.
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Replaces the observations with those of the given second after the start. Call it before
    // frame() for observation messages, since frame() encodes whatever epoch is stored.
    void epoch(int second)
    {
        const gtime_t t = timeadd(m_start, second);
        m_rtcm->time = t;
        obs_t &obs = m_rtcm->obs;
        obs.n = 0;
        for (const Sat &sat : constellation()) {
            obsd_t &o = obs.data[obs.n++];
            std::memset(&o, 0, sizeof o);
            o.time = t;
            o.sat = uint8_t(satno(sat.sys, sat.prn));
            // The range grows by 120 m a second, and the Doppler below uses the same rate with
            // opposite sign, about -631 Hz on GPS L1. GPS satellite 2 starts at 20,233,000 m.
            const double range = 2.0e7 + sat.prn * 1.1e5 + sat.sys * 1.3e4 + second * 120.0;
            o.P[0] = range;
            o.P[1] = range + 2.5;
            o.L[0] = range * sat.f1 / CLIGHT + 0.37;
            o.L[1] = (range + 2.5) * sat.f2 / CLIGHT - 0.21;
            o.D[0] = float(-120.0 * sat.f1 / CLIGHT);
            o.D[1] = float(-120.0 * sat.f2 / CLIGHT);
            o.SNR[0] = uint16_t(45.0 / SNR_UNIT);
            o.SNR[1] = uint16_t(39.0 / SNR_UNIT);
            o.code[0] = sat.c1;
            o.code[1] = sat.c2;
        }
    }

    // Encodes one message from the current state. A sync of 1 announces further observation
    // messages for the same epoch. If RTKLIB cannot encode the type the result is empty, and
    // appending it changes nothing.
    QByteArray frame(int type, int sync = 0)
    {
        if (!gen_rtcm3(m_rtcm, type, 0, sync))
            return QByteArray();
        // The bytes are copied because the next message reuses the encoder's buffer.
        return QByteArray(reinterpret_cast<const char *>(m_rtcm->buff), m_rtcm->nbyte);
    }

    // The ephemeris message of one satellite of the system the message is for.
    QByteArray ephemeris(int type, int index, int second)
    {
        std::vector<Sat> of;
        // A type other than 1019, 1020 or 1042 is treated as Galileo.
        const int sys = type == 1019 ? SYS_GPS : type == 1020 ? SYS_GLO : type == 1042 ? SYS_CMP : SYS_GAL;
        for (const Sat &s : constellation())
            if (s.sys == sys)
                of.push_back(s);
        // The index wraps around, so callers can keep counting up.
        const Sat &s = of[size_t(index) % of.size()];
        const int sat = satno(s.sys, s.prn);
        // The reference time moves in steps of two hours from the start: second 7300 uses start +
        // 7200, and the issue number below becomes 1.
        const gtime_t toe = timeadd(m_start, second - second % 7200);
        if (sys == SYS_GLO) {
            geph_t &g = m_rtcm->nav.geph[s.prn - 1];
            std::memset(&g, 0, sizeof g);
            g.sat = sat;
            // Here the channel is stored without the offset of 8 used in glo_fcn.
            g.frq = (s.prn % 7) - 3;
            g.toe = toe;
            g.tof = toe;
            g.pos[0] = 1.2e7 + s.prn * 1e5;
            g.pos[1] = -1.5e7;
            g.pos[2] = 1.7e7;
            g.vel[0] = 1000.0;
            g.taun = 1e-5;
        } else {
            eph_t &e = m_rtcm->nav.eph[sat - 1];
            std::memset(&e, 0, sizeof e);
            e.sat = sat;
            e.iode = e.iodc = (second / 7200) % 256;
            int week = 0;
            e.toes = time2gpst(toe, &week);
            e.week = sys == SYS_GAL ? week + 1024 : sys == SYS_CMP ? week - 1356 : week;
            // BeiDou time runs 14 seconds behind GPS time; toe and toc below remain in GPS time.
            if (sys == SYS_CMP)
                e.toes -= 14.0;
            e.toe = e.toc = toe;
            e.A = 26559700.0 + s.prn * 100.0;
            e.e = 0.01;
            e.i0 = 0.96;
            e.M0 = 0.1 * s.prn;
            e.f0 = 1e-5;
        }
        // Tells the encoder which satellite's ephemeris to send, so it has to be set before
        // frame().
        m_rtcm->ephsat = sat;
        return frame(type);
    }

private:
    rtcm_t *m_rtcm;
    // Second 0 of the cycle, fixed at construction; epochs and ephemerides both count from it.
    gtime_t m_start {};
};

// Written bit by bit: 32 bits of header and four 16-bit biases give a 12-byte payload and an
// 18-byte frame.
inline QByteArray mt1230(int staid)
{
    Bits w;
    w.put(12, 1230);
    w.put(12, quint64(staid));
    w.put(1, 1);
    w.put(3, 0);
    w.put(4, 15);
    // Widening to 64 bits and masking gives two's complement, so -20 is sent as 0xFFEC.
    for (int bias : {10, -20, 30, -40})
        w.put(16, quint64(qint64(bias)) & 0xFFFF);
    return rtcm3Frame(w.bytes());
}

// `count` seconds of one kind of station, one byte string a second.
inline std::vector<QByteArray> seconds(int kind, int staid, int count)
{
    std::vector<QByteArray> out;
    if (kind == kRtcm2Kind) {
        // One writer serves the whole cycle, so the parity chain runs on from second to second.
        Rtcm2Writer writer;
        std::vector<Sat> sats;
        // Takes the ten GPS satellites and then GLONASS 1 and 2. With twelve, a type 18 or 19
        // message holds 600 bits, or 25 words, which fits the five-bit word count.
        for (const Sat &s : constellation())
            if (s.sys == SYS_GPS || (s.sys == SYS_GLO && sats.size() < 12))
                sats.push_back(s);
        if (sats.size() > 12)
            sats.resize(12);
        for (int sec = 0; sec < count; ++sec) {
            // The Z-count runs in steps of 0.6 s and wraps after an hour: second 7 gives 11, and
            // second 3600 gives 0 again.
            const int zcount = (sec * 10 / 6) % 6000;
            QByteArray bytes;
            if (sec % 10 == 0) {
                Bits w;
                // Coordinates are in centimetres, so this is 4331297.35 m.
                w.put(32, quint64(qint64(433129735)) & 0xFFFFFFFF);
                w.put(32, quint64(qint64(56755564)) & 0xFFFFFFFF);
                w.put(32, quint64(qint64(463313373)) & 0xFFFFFFFF);
                bytes += writer.message(3, staid, zcount, sec % 8, w.bytes());
            }
            Bits dgps;
            for (const Sat &s : sats)
                if (s.sys == SYS_GPS) {
                    dgps.put(1, 0);
                    dgps.put(2, 0);
                    dgps.put(5, quint64(s.prn % 32));
                    // Each satellite takes 40 bits, so ten of them fill 50 bytes before padding.
                    dgps.put(16, quint64(qint64(150 + s.prn)) & 0xFFFF);
                    dgps.put(8, 3);
                    dgps.put(8, quint64(sec % 256));
                }
            bytes += writer.message(1, staid, zcount, sec % 8, dgps.bytes());
            for (int type : {18, 19}) {
                for (int freq : {0, 2}) {
                    Bits w;
                    w.put(2, quint64(freq));
                    w.put(2, 0);
                    w.put(20, 0);
                    for (size_t i = 0; i < sats.size(); ++i) {
                        const Sat &s = sats[i];
                        // The flag is 1 on every record but the last one of the second's final
                        // type 19 message, where 0 tells the decoder that the epoch is complete.
                        const bool last = type == 19 && freq == 2 && i + 1 == sats.size();
                        w.put(1, last ? 0 : 1);
                        w.put(1, 0);
                        w.put(1, s.sys == SYS_GLO ? 1 : 0);
                        w.put(5, quint64(s.prn % 32));
                        const double range = 2.0e7 + s.prn * 1.1e5 + sec * 120.0;
                        if (type == 18) {
                            w.put(3, 0);
                            w.put(5, 0);
                            // The phase is in 1/256 cycle and the mask keeps it modulo 2^24
                            // cycles. That wrap happens in practice, as 20,220,000 m is already
                            // about 106 million L1 cycles. Converting to a signed 64-bit integer
                            // first keeps the negative value well defined.
                            w.put(32, quint64(qint64(-range * s.f1 / CLIGHT * 256.0)) & 0xFFFFFFFF);
                        } else {
                            w.put(8, 0);
                            // In units of 0.02 m, 20,220,000 m becomes 1,011,000,000, which fits
                            // in 32 bits without wrapping.
                            w.put(32, quint64(range / 0.02) & 0xFFFFFFFF);
                        }
                    }
                    bytes += writer.message(type, staid, zcount, sec % 8, w.bytes());
                }
            }
            out.push_back(bytes);
        }
        return out;
    }

    Station station(staid);
    static const int msm4[] = {1074, 1084, 1094, 1124};
    static const int msm5[] = {1075, 1085, 1095, 1125};
    static const int msm7[] = {1077, 1087, 1097, 1127};
    for (int sec = 0; sec < count; ++sec) {
        station.epoch(sec);
        QByteArray bytes;
        const bool legacy = kind != 1;
        const int *msm = kind == 0 ? msm4 : kind == 1 ? msm7 : kind == 3 ? msm5 : nullptr;
        if (legacy) {
            // GLONASS follows, so the epoch stays open. The 1012 closes it when no MSM messages
            // come after, otherwise the fourth MSM does. Changing the order means moving the sync
            // flags too.
            bytes += station.frame(1004, 1);
            bytes += station.frame(1012, msm ? 1 : 0);
        }
        if (msm)
            for (int i = 0; i < 4; ++i)
                bytes += station.frame(msm[i], i < 3 ? 1 : 0);
        // The MSM7 kind sends its position without antenna height, the others with it.
        if (sec % 10 == 0)
            bytes += station.frame(kind == 1 ? 1005 : 1006);
        if (sec % 30 == 0) {
            bytes += station.frame(1008);
            bytes += station.frame(1033);
            if (kind != 2)
                bytes += mt1230(staid);
        }
        // One ephemeris a second, every system in turn.
        static const int ephTypes[] = {1019, 1020, 1046, 1042};
        // The legacy kind alternates between GPS and GLONASS only.
        const int ephType = ephTypes[sec % (kind == 2 ? 2 : 4)];
        // The index advances every four seconds, so with four systems the ten GPS satellites take
        // 40 seconds. The legacy kind sends a satellite twice before moving on.
        bytes += station.ephemeris(ephType, sec / 4, sec);
        out.push_back(bytes);
    }
    return out;
}

} // namespace stationfeed
