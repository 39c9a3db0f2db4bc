/*
 * Encodes synthetic observations with RTKLIB and scans byte streams for RTCM 3 frames. The
 * constructor fixes the station's identity and position in one encoder state, which every later
 * call rewrites in part and encodes from. The free function at the end needs no encoder and reads
 * station IDs back out of received bytes.
 */
#include "stationfeed.h"

#include "foundation/rtklibapi.h"

#include <QList>

#include <cstdlib>
#include <cstring>

StationFeed::StationFeed(int staid, double latitude, double longitude, int gpsSatellites)
    : m_staid(staid),
      m_gps(gpsSatellites)
{
    m_rtcm = static_cast<rtcm_t *>(std::calloc(1, sizeof(rtcm_t)));
    if (!m_rtcm || !init_rtcm(m_rtcm))
        std::abort();
    m_rtcm->staid = staid;
    const double pos[3] = {latitude * D2R, longitude * D2R, 400.0};
    pos2ecef(pos, m_rtcm->sta.pos);
}

StationFeed::~StationFeed()
{
    free_rtcm(m_rtcm);
    std::free(m_rtcm);
}

QByteArray StationFeed::frame(int type, int sync)
{
    if (!gen_rtcm3(m_rtcm, type, 0, sync))
        return QByteArray();
    // The bytes are copied because the next encoding reuses the same buffer.
    return QByteArray(reinterpret_cast<const char *>(m_rtcm->buff), m_rtcm->nbyte);
}

QByteArray StationFeed::second(int n)
{
    gtime_t start = utc2gpst(timeget());
    start.sec = 0.0;
    // Epochs count from the top of the current GPS hour by system time, so n = 5 is five seconds
    // past it.
    start.time -= start.time % 3600;
    const gtime_t t = timeadd(start, n);
    m_rtcm->time = t;
    QByteArray out = frame(1005, 0);
    for (int sys : {SYS_GPS, SYS_GLO}) {
        obs_t &obs = m_rtcm->obs;
        // Both systems use the same observation array in turn, so GPS must be encoded before
        // GLONASS overwrites it.
        obs.n = 0;
        const int count = sys == SYS_GPS ? m_gps : 4;
        for (int prn = 1; prn <= count; ++prn) {
            obsd_t &o = obs.data[obs.n++];
            std::memset(&o, 0, sizeof o);
            o.time = t;
            // Up to ten GPS satellites are spread out: eight become PRN 3, 6, ... 24, while eleven
            // stay 1 to 11.
            o.sat = uint8_t(satno(sys, sys == SYS_GPS && m_gps <= 10 ? prn * 3 : prn));
            // GLONASS satellites 1 to 4 get channels -2 to 1, stored plus 8 as 6 to 9.
            const int k = (prn % 7) - 3;
            if (sys == SYS_GLO)
                m_rtcm->nav.glo_fcn[prn - 1] = k + 8;
            const double f1 = sys == SYS_GPS ? FREQ1 : FREQ1_GLO + DFRQ1_GLO * k;
            const double f2 = sys == SYS_GPS ? FREQ2 : FREQ2_GLO + DFRQ2_GLO * k;
            const double range = 2.0e7 + prn * 1.1e5 + n * 120.0;
            o.P[0] = range;
            o.P[1] = range + 2.5;
            o.L[0] = range * f1 / CLIGHT + 0.37;
            o.L[1] = (range + 2.5) * f2 / CLIGHT - 0.21;
            o.SNR[0] = uint16_t(45.0 / SNR_UNIT);
            o.SNR[1] = uint16_t(39.0 / SNR_UNIT);
            o.code[0] = CODE_L1C;
            o.code[1] = sys == SYS_GPS ? CODE_L2W : CODE_L2C;
        }
        // Joined: the GPS message says more of the epoch follows.
        const bool gps = sys == SYS_GPS;
        const int type = m_style == Msm ? (gps ? 1074 : 1084) : (gps ? 1004 : 1012);
        out += frame(type, gps && m_style != LegacySeparate ? 1 : 0);
    }
    return out;
}

QByteArray StationFeed::ephemeris()
{
    const int gps = satno(SYS_GPS, 3), glo = satno(SYS_GLO, 1);
    m_rtcm->nav.eph[gps - 1].sat = gps;
    m_rtcm->nav.eph[gps - 1].A = 26560000.0 * 26560000.0;
    m_rtcm->nav.geph[0].sat = glo;
    // The encoder picks the ephemeris to send by this satellite number, so it is set before each
    // frame.
    m_rtcm->ephsat = gps;
    QByteArray out = frame(1019, 0);
    m_rtcm->ephsat = glo;
    out += frame(1020, 0);
    return out;
}

QList<int> stationIdsIn(const QByteArray &bytes)
{
    QList<int> ids;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    int i = 0;
    while (i + 6 <= bytes.size()) {
        if (b[i] != 0xD3) {
            ++i;
            continue;
        }
        const int len = int(getbitu(b + i, 14, 10));
        if (i + 3 + len + 3 > bytes.size())
            break;
        // A failed checksum advances one byte only, since the preamble value can also occur inside
        // other data.
        if (rtk_crc24q(b + i, 3 + len) != getbitu(b + i, (3 + len) * 8, 24)) {
            ++i;
            continue;
        }
        // The ID is the 12 bits after the 12-bit message type, hence three payload bytes at least.
        ids.append(len >= 3 ? int(getbitu(b + i + 3, 12, 12)) : -1);
        i += 3 + len + 3;
    }
    return ids;
}
