#include "streams/rtcmfieldformatter.h"

namespace {

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// DF402 indicator of a lock time in milliseconds: each step doubles from 32 ms.
int msmLockOfMs(qint64 ms)
{
    int indicator = 0;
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
    return inRange(msg, 1001, 1004) || msg == 1019 || inRange(msg, 1071, 1077);
}

bool RtcmFieldFormatter::isGlonassMsg(int msg)
{
    return inRange(msg, 1009, 1012) || msg == 1020 || inRange(msg, 1081, 1087) || msg == 1230;
}

bool RtcmFieldFormatter::isGalileoMsg(int msg)
{
    return msg == 1045 || msg == 1046 || inRange(msg, 1091, 1097);
}

bool RtcmFieldFormatter::isQzssMsg(int msg)
{
    return msg == 1044 || inRange(msg, 1111, 1117);
}

bool RtcmFieldFormatter::isSbasMsg(int msg)
{
    return inRange(msg, 1101, 1107);
}

bool RtcmFieldFormatter::isBeidouMsg(int msg)
{
    return msg == 1042 || inRange(msg, 1121, 1127);
}

bool RtcmFieldFormatter::isSsrMsg(int msg)
{
    return inRange(msg, 1057, 1068);
}

bool RtcmFieldFormatter::isEphemerisMsg(int msg)
{
    return msg == 1019 || msg == 1020 || msg == 1042 || msg == 1044 || msg == 1045 || msg == 1046;
}

bool RtcmFieldFormatter::isObservationMsg(int msg)
{
    return inRange(msg, 1001, 1004) || inRange(msg, 1009, 1012) || inRange(msg, 1071, 1127);
}

bool RtcmFieldFormatter::isGpsLegacyObs(int msg)
{
    return inRange(msg, 1001, 1004);
}

bool RtcmFieldFormatter::isGlonassLegacyObs(int msg)
{
    return inRange(msg, 1009, 1012);
}

bool RtcmFieldFormatter::isGpsMsm(int msg)
{
    return inRange(msg, 1071, 1077);
}

bool RtcmFieldFormatter::isGlonassMsm(int msg)
{
    return inRange(msg, 1081, 1087);
}

bool RtcmFieldFormatter::isMsm6or7(int msg)
{
    return inRange(msg, 1076, 1127) && (msg % 10 == 6 || msg % 10 == 7);
}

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
    return 937;
}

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
    int band = 1;
    while (ms >= (1 << (band + 6)))
        ++band;
    const qint64 offset = qint64(32 * (band + 1)) * (1 << band) - (1 << (band + 5));
    return int((ms + offset) / (1 << band));
}

int RtcmFieldFormatter::msmExtToLegacyLock(int df407)
{
    return legacyLockIndicator(msmExtLockMs(df407) / 1000);
}

int RtcmFieldFormatter::legacyToMsmExtLock(int df013)
{
    return msmExtLockIndicator(legacyLockSeconds(df013) * 1000);
}

int RtcmFieldFormatter::legacyToMsmLock(int df013)
{
    return msmLockOfMs(qint64(legacyLockSeconds(df013)) * 1000);
}

int RtcmFieldFormatter::msmToLegacyLock(int df402)
{
    static const int seconds[16] = {0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 65, 131, 262, 524};
    const int s = (df402 >= 0 && df402 <= 15) ? seconds[df402] : 0;
    return legacyLockIndicator(s);
}
