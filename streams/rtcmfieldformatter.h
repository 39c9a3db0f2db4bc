// Stateless helpers every RTCM-handling class shares: the classification of
// RTCM 3 message numbers and the lock-time indicators of RTCM 10403 (DF013 of
// the legacy observations, DF402 of MSM1-5, DF407 of MSM6/7) with the
// conversions between them. The owner binds a console for its own entries;
// no operation here depends on it.
#pragma once

#include <QString>

class Console;

class RtcmFieldFormatter
{
public:
    void setConsole(Console *console);
    Console *console() const { return m_console; }
    const QString &owner() const { return m_owner; }
    const QString &tag() const { return m_tag; }

    // Message families.
    static bool isGpsMsg(int msg);          // 1001-1004, 1019, 1071-1077
    static bool isGlonassMsg(int msg);      // 1009-1012, 1020, 1081-1087, 1230
    static bool isGalileoMsg(int msg);      // 1045, 1046, 1091-1097
    static bool isQzssMsg(int msg);         // 1044, 1111-1117
    static bool isSbasMsg(int msg);         // 1101-1107
    static bool isBeidouMsg(int msg);       // 1042, 1121-1127
    static bool isSsrMsg(int msg);          // 1057-1068
    static bool isEphemerisMsg(int msg);    // 1019, 1020, 1042, 1044, 1045, 1046
    static bool isObservationMsg(int msg);  // 1001-1004, 1009-1012, 1071-1127
    static bool isGpsLegacyObs(int msg);    // 1001-1004
    static bool isGlonassLegacyObs(int msg); // 1009-1012
    static bool isGpsMsm(int msg);          // 1071-1077
    static bool isGlonassMsm(int msg);      // 1081-1087
    static bool isMsm6or7(int msg);         // 1076-1127 ending in 6 or 7

    // DF013: minimum lock time in seconds of an indicator, and back.
    static int legacyLockSeconds(int indicator);
    static int legacyLockIndicator(int seconds);
    // DF407: minimum lock time in milliseconds of an indicator, and back.
    static int msmExtLockMs(int indicator);
    static int msmExtLockIndicator(int ms);

    static int msmExtToLegacyLock(int df407);
    static int legacyToMsmExtLock(int df013);
    static int legacyToMsmLock(int df013);
    static int msmToLegacyLock(int df402);

private:
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
};
