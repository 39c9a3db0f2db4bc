/*
 * Sorts RTCM 3 message numbers into families, converts lock-time indicators between the legacy and
 * MSM scales, renders station, signal and lock values as text, and counts satellites in a frame or
 * a decoded observation set. A conversion goes through a time: the indicator becomes its minimum
 * lock time, and that time becomes the other scale's indicator. Inexact steps round down, so a
 * converted lock never claims more than was received. The helpers that take an rtcm_t only read it
 * and accept null. No call order is needed, since the bound console, owner and tag play no part in
 * any result.
 */
#include "streams/rtcmfieldformatter.h"

namespace {

bool fieldInRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// DF402 indicator of a lock time in milliseconds: each step doubles from 32 ms.
int msmLockOfMs(qint64 ms)
{
    int indicator = 0;
    // Stops at the first limit above the time: 31 ms gives 0, 32 ms gives 1, and 2000 ms gives 6
    // because 1024 is reached and 2048 is not. From 524288 ms up the result stays at 15.
    for (qint64 limit = 32; indicator < 15 && ms >= limit; limit *= 2)
        ++indicator;
    return indicator;
}

} // namespace

void RtcmFieldFormatter::setConsole(Console *console)
{
    m_console = console;
    m_owner = QStringLiteral("SYS");
    m_tag = QStringLiteral("SYS");
}

bool RtcmFieldFormatter::isGpsMsg(int msg)
{
    return fieldInRange(msg, 1001, 1004) || msg == 1019 || fieldInRange(msg, 1071, 1077);
}

bool RtcmFieldFormatter::isGlonassMsg(int msg)
{
    return fieldInRange(msg, 1009, 1012) || msg == 1020 || fieldInRange(msg, 1081, 1087) || msg == 1230;
}

bool RtcmFieldFormatter::isGalileoMsg(int msg)
{
    return msg == 1045 || msg == 1046 || fieldInRange(msg, 1091, 1097);
}

bool RtcmFieldFormatter::isQzssMsg(int msg)
{
    return msg == 1044 || fieldInRange(msg, 1111, 1117);
}

bool RtcmFieldFormatter::isSbasMsg(int msg)
{
    return fieldInRange(msg, 1101, 1107);
}

bool RtcmFieldFormatter::isBeidouMsg(int msg)
{
    return msg == 1042 || fieldInRange(msg, 1121, 1127);
}

bool RtcmFieldFormatter::isSsrMsg(int msg)
{
    return fieldInRange(msg, 1057, 1068);
}

bool RtcmFieldFormatter::isEphemerisMsg(int msg)
{
    return msg == 1019 || msg == 1020 || msg == 1042 || msg == 1044 || msg == 1045 || msg == 1046;
}

bool RtcmFieldFormatter::isObservationMsg(int msg)
{
    return fieldInRange(msg, 1001, 1004) || fieldInRange(msg, 1009, 1012) || fieldInRange(msg, 1071, 1127);
}

int RtcmFieldFormatter::satellitesInFrame(int msg, const QByteArray &frame)
{
    if (!isObservationMsg(msg))
        return -1;
    // A bare payload cannot pass for a framed one: a first byte of 0xD3 would mean a message
    // number of 3376 or more, and observation numbers end at 1127. A frame shorter than its header
    // makes the bit count negative and fails the length test.
    const bool framed = !frame.isEmpty() && quint8(frame.at(0)) == 0xD3;
    const auto *payload = reinterpret_cast<const uint8_t *>(frame.constData()) + (framed ? 3 : 0);
    const int bits = (frame.size() - (framed ? 3 : 0)) * 8;
    // The message number, then for each layout the count's position.
    if (bits < 12 || int(getbitu(payload, 0, 12)) != msg)
        return -1;
    if (isGpsLegacyObs(msg)) // number, station, TOW 30, sync 1, then DF006
        return bits >= 55 + 5 ? int(getbitu(payload, 55, 5)) : -1;
    if (isGlonassLegacyObs(msg)) // number, station, epoch 27, sync 1, then DF035
        return bits >= 52 + 5 ? int(getbitu(payload, 52, 5)) : -1;
    // MSM header: number 12, station 12, epoch 30, multiple 1, IODS 3,
    // reserved 7, clock steering 2, external clock 2, smoothing 1 and 3,
    // then the 64-bit satellite mask.
    const int maskAt = 12 + 12 + 30 + 1 + 3 + 7 + 2 + 2 + 1 + 3;
    // The mask starts at bit 73, so 137 bits must be there before it is read.
    if (bits < maskAt + 64)
        return -1;
    int n = 0;
    // The mask is wider than the 32 bits one getbitu call can return, so it is summed bit by bit.
    for (int i = 0; i < 64; ++i)
        n += int(getbitu(payload, maskAt + i, 1));
    return n;
}

bool RtcmFieldFormatter::isGpsLegacyObs(int msg)
{
    return fieldInRange(msg, 1001, 1004);
}

bool RtcmFieldFormatter::isGlonassLegacyObs(int msg)
{
    return fieldInRange(msg, 1009, 1012);
}

bool RtcmFieldFormatter::isGpsMsm(int msg)
{
    return fieldInRange(msg, 1071, 1077);
}

bool RtcmFieldFormatter::isGlonassMsm(int msg)
{
    return fieldInRange(msg, 1081, 1087);
}

bool RtcmFieldFormatter::isMsm6or7(int msg)
{
    return fieldInRange(msg, 1076, 1127) && (msg % 10 == 6 || msg % 10 == 7);
}

// The step doubles from band to band, and each constant makes its band join the one before:
// indicator 47 gives 70 s, 48 gives 72 s and 49 gives 76 s.
int RtcmFieldFormatter::legacyLockSeconds(int i)
{
    if (i < 0 || i > 127)
        return 0;
    if (i < 24)
        return i;
    if (i < 48)
        return 2 * i - 24;
    if (i < 72)
        return 4 * i - 120;
    if (i < 96)
        return 8 * i - 408;
    if (i < 120)
        return 16 * i - 1176;
    if (i < 127)
        return 32 * i - 3096;
    // Indicator 127 is open-ended. Its 937 lies just above the 936 s of indicator 126, which lets
    // lockTimeText recognise it by value.
    return 937;
}

// Inverse of legacyLockSeconds, rounding down within a step: 100 s and 103 s both give 55, which
// stands for 100 s. The limits are the band starts in seconds, so the two methods must change
// together.
int RtcmFieldFormatter::legacyLockIndicator(int s)
{
    if (s < 0)
        return 0;
    if (s < 24)
        return s;
    if (s < 72)
        return (s + 24) / 2;
    if (s < 168)
        return (s + 120) / 4;
    if (s < 360)
        return (s + 408) / 8;
    if (s < 744)
        return (s + 1176) / 16;
    if (s <= 936)
        return (s + 3096) / 32;
    return 127;
}

// The DF407 table: indicators 0-63 are milliseconds; then bands of 32
// indicators, band k (from 1) starting at indicator 32(k+1) with 2^(k+5) ms
// and a step of 2^k ms; 704 stands for 2^26 ms and more.
int RtcmFieldFormatter::msmExtLockMs(int i)
{
    if (i < 0 || i > 704)
        return 0;
    if (i < 64)
        return i;
    if (i == 704)
        return 67108864;
    // Indicator 100 lies in band 2, which starts at indicator 96: 128 ms plus 4 steps of 4 ms
    // gives 144 ms.
    const int band = i / 32 - 1;
    const int bandStart = 32 * (band + 1);
    return (1 << (band + 5)) + (i - bandStart) * (1 << band);
}

int RtcmFieldFormatter::msmExtLockIndicator(int ms)
{
    if (ms < 0)
        return 0;
    if (ms < 64)
        return ms;
    if (ms >= 67108864)
        return 704;
    // Finds the band whose times run from 2^(band+5) ms up to, but not including, 2^(band+6) ms.
    // The cut at 2^26 ms above keeps the band at 20 or less.
    int band = 1;
    while (ms >= (1 << (band + 6)))
        ++band;
    // The offset makes the division land on the band's own indicators: 144 ms is in band 2, the
    // offset is 384 - 128 = 256, and (144 + 256) / 4 = 100. Times up to 147 ms give 100 too.
    const qint64 offset = qint64(32 * (band + 1)) * (1 << band) - (1 << (band + 5));
    return int((ms + offset) / (1 << band));
}

int RtcmFieldFormatter::msmExtToLegacyLock(int df407)
{
    // The division drops the part of a second, so less than 1000 ms becomes indicator 0. DF407 300
    // means 11264 ms, hence 11 s and indicator 11.
    return legacyLockIndicator(msmExtLockMs(df407) / 1000);
}

int RtcmFieldFormatter::legacyToMsmExtLock(int df013)
{
    // A round trip can lose a little: 11 s lies between the steps at 10752 and 11008 ms, so it
    // gives 298, which converts back to 10.
    return msmExtLockIndicator(legacyLockSeconds(df013) * 1000);
}

int RtcmFieldFormatter::legacyToMsmLock(int df013)
{
    return msmLockOfMs(qint64(legacyLockSeconds(df013)) * 1000);
}

int RtcmFieldFormatter::msmToLegacyLock(int df402)
{
    // Whole seconds of the DF402 minimum times: indicator 13 stands for 131072 ms, entered as 131.
    // Indicators 1 to 5 are below one second and end as legacy 0, the same as no lock.
    static const int seconds[16] = {0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 65, 131, 262, 524};
    const int s = (df402 >= 0 && df402 <= 15) ? seconds[df402] : 0;
    return legacyLockIndicator(s);
}

// ---- texts -----------------------------------------------------------------

QString RtcmFieldFormatter::stationLlhText(const sta_t *sta)
{
    if (!sta)
        return QString();
    double pos[3] = {0.0, 0.0, 0.0};
    // ecef2pos gives latitude and longitude in radians and height in metres, so only the first two
    // are scaled.
    ecef2pos(sta->pos, pos);
    const double r2d = 57.29577951308232;
    QString text = QStringLiteral("Lat:&nbsp;%1%2,&nbsp;Lon:&nbsp;%3%4,<br>Ht:&nbsp;%5(m)")
                       .arg(pos[0] * r2d, 2, 'f', 9)
                       .arg(QChar(0xB0))
                       .arg(pos[1] * r2d, 2, 'f', 9)
                       .arg(QChar(0xB0))
                       .arg(pos[2], 2, 'f', 3);
    if (sta->hgt > 0.0)
        text += QStringLiteral(",&nbsp;&nbsp;&nbsp;AntHt:&nbsp;%1(m)").arg(sta->hgt, 1, 'f', 4);
    return text;
}

QString RtcmFieldFormatter::signalCodeText(int code)
{
    if (code == 0)
        return QStringLiteral("None");
    // The range is checked before the cast to uint8_t, which would turn 257 into 1 and name a
    // wrong signal.
    if (code < 0 || code > MAXCODE)
        return QStringLiteral("--");
    return QStringLiteral("L") + QString::fromLatin1(code2obs(uint8_t(code)));
}

QString RtcmFieldFormatter::msmLockText(int df402)
{
    static const char *const texts[16] = {"No Lock", ".03 sec", ".06 sec", ".12 sec", ".25 sec", "0.5 sec",
                                          ">1 sec",  ">2 sec",  ">4 sec",  ">8 sec",  ">16 sec", ">32 sec",
                                          ">65 sec", ">2.1 min", ">4.3 min", ">8.7 min"};
    if (df402 < 0 || df402 > 15)
        return QStringLiteral("Bad Lock");
    return QString::fromLatin1(texts[df402]);
}

QString RtcmFieldFormatter::msmExtLockText(int df407)
{
    const qint64 t = msmExtLockMs(df407);
    // Covers indicator 0 and also any outside 0 to 704, for which msmExtLockMs returns 0.
    if (t <= 0)
        return QStringLiteral("No Lock");
    if (t == 67108864)
        return QStringLiteral("18+ hrs");
    if (t < 90000)
        return QStringLiteral(">%1 sec").arg(double(t) / 1000.0, 2, 'f', 2, QLatin1Char('0'));
    // Indicator 480 means 524288 ms, shown as >08m44s; the remaining milliseconds are dropped.
    const qint64 h = t / 3600000, m = (t % 3600000) / 60000, s = (t % 60000) / 1000;
    if (t < 3600000)
        return QStringLiteral(">%1m%2s").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral(">%1h%2m%3s").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QString RtcmFieldFormatter::lockTimeText(int df013, int msg)
{
    if (!isGpsLegacyObs(msg) && !isGlonassLegacyObs(msg))
        return QStringLiteral("Bad LL");
    const int s = legacyLockSeconds(df013);
    if (s == 0)
        return QStringLiteral("No Lock");
    if (s == 937)
        return QStringLiteral("15+ min");
    return QStringLiteral(">%1 sec").arg(s);
}

// ---- the observation set ----------------------------------------------------

namespace {

// Shared loop of the per-system counts. The callers' lambdas must stay without captures to convert
// to this plain function pointer.
int countBy(const rtcm_t *rtcm, bool (*match)(int sys))
{
    if (!rtcm)
        return 0;
    int n = 0;
    for (int i = 0; i < rtcm->obs.n; ++i) {
        if (match(satsys(rtcm->obs.data[i].sat, nullptr)))
            ++n;
    }
    return n;
}

} // namespace

bool RtcmFieldFormatter::isObsComplete(const rtcm_t *rtcm)
{
    return rtcm && rtcm->obsflag == 1;
}

int RtcmFieldFormatter::countGpsSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_GPS; });
}

int RtcmFieldFormatter::countGpsSbasSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_GPS || sys == SYS_SBS; });
}

int RtcmFieldFormatter::countGlonassSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_GLO; });
}

int RtcmFieldFormatter::countGalileoSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_GAL; });
}

int RtcmFieldFormatter::countQzssSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_QZS; });
}

int RtcmFieldFormatter::countBeidouSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_CMP; });
}

int RtcmFieldFormatter::countSbasSats(const rtcm_t *rtcm)
{
    return countBy(rtcm, [](int sys) { return sys == SYS_SBS; });
}

int RtcmFieldFormatter::countCorrectionSats(const rtcm_t *rtcm, int msg)
{
    if (!rtcm)
        return 0;
    const bool gps = fieldInRange(msg, 1057, 1062);
    const bool glo = fieldInRange(msg, 1063, 1068);
    // Messages outside both SSR ranges are answered with the size of the whole observation set,
    // whatever its systems.
    if (!gps && !glo)
        return rtcm->obs.n;
    int n = 0;
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        int prn = 0;
        const int sys = satsys(sat, &prn);
        if ((gps && sys == SYS_GPS) || (glo && sys == SYS_GLO && prn <= 24))
            n += rtcm->ssr[sat - 1].update ? 1 : 0;
    }
    return n;
}

QList<int> RtcmFieldFormatter::satIndexesForMessage(const rtcm_t *rtcm, int msg)
{
    QList<int> out;
    if (!rtcm)
        return out;
    int want = 0;
    if (isGpsMsg(msg))
        want = SYS_GPS | SYS_SBS;
    else if (isGlonassMsg(msg))
        want = SYS_GLO;
    else if (isBeidouMsg(msg))
        want = SYS_CMP;
    else if (isQzssMsg(msg))
        want = SYS_QZS;
    else if (isGalileoMsg(msg))
        want = SYS_GAL;
    if (!want)
        return out;
    for (int i = 0; i < rtcm->obs.n; ++i) {
        // The SYS_ values are single bits, so one test serves a mask of several systems. What is
        // stored is the position in obs.data, valid only until the set changes.
        if (satsys(rtcm->obs.data[i].sat, nullptr) & want)
            out.append(i);
    }
    return out;
}

QString RtcmFieldFormatter::satelliteLabel(int sat)
{
    int prn = 0;
    const int sys = satsys(sat, &prn);
    QChar letter;
    switch (sys) {
    case SYS_GPS: letter = QLatin1Char('G'); break;
    case SYS_GLO: letter = QLatin1Char('R'); break;
    case SYS_GAL: letter = QLatin1Char('E'); break;
    // RTKLIB numbers QZSS from MINPRNQZS, so that first satellite becomes J01.
    case SYS_QZS: letter = QLatin1Char('J'); prn -= MINPRNQZS - 1; break;
    case SYS_CMP: letter = QLatin1Char('C'); break;
    case SYS_IRN: letter = QLatin1Char('I'); break;
    // SBAS numbers have three digits; 120 is shown as S20.
    case SYS_SBS: letter = QLatin1Char('S'); prn -= 100; break;
    default: return QStringLiteral("--");
    }
    return QStringLiteral("%1%2").arg(letter).arg(prn, 2, 10, QLatin1Char('0'));
}
