// Stateless helpers every RTCM-handling class shares: the classification of
// RTCM 3 message numbers and the lock-time indicators of RTCM 10403 (DF013 of
// the legacy observations, DF402 of MSM1-5, DF407 of MSM6/7) with the
// conversions between them. The owner binds a console for its own entries;
// no operation here depends on it.
#pragma once

#include "foundation/rtklibapi.h"

#include <QByteArray>
#include <QList>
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
    // The satellites one frame of an observation message carries (legacy:
    // its DF006/DF035 count; MSM: the bits set in its satellite mask), read
    // from the frame alone (with or without its 0xD3 transport header).
    // -1 when `frame` is not a whole observation message of type `msg`.
    static int satellitesInFrame(int msg, const QByteArray &frame);

    // DF013: minimum lock time in seconds of an indicator, and back.
    static int legacyLockSeconds(int indicator);
    static int legacyLockIndicator(int seconds);
    // DF407: minimum lock time in milliseconds of an indicator, and back.
    static int msmExtLockMs(int indicator);
    static int msmExtLockIndicator(int ms);

    // Texts shown to operators (HTML fragments).
    static QString stationLlhText(const sta_t *sta);
    // "L" and the RINEX code of an RTKLIB code number; "None" for 0, "--" past MAXCODE.
    static QString signalCodeText(int code);
    static QString msmLockText(int df402);
    static QString msmExtLockText(int df407);
    static QString lockTimeText(int df013, int msg);

    // The current observation set. Systems are told by the codec's own
    // classification, never by satellite number ranges.
    static bool isObsComplete(const rtcm_t *rtcm);
    static int countGpsSats(const rtcm_t *rtcm);
    static int countGpsSbasSats(const rtcm_t *rtcm);
    static int countGlonassSats(const rtcm_t *rtcm);
    static int countGalileoSats(const rtcm_t *rtcm);
    static int countQzssSats(const rtcm_t *rtcm);
    static int countBeidouSats(const rtcm_t *rtcm);
    static int countSbasSats(const rtcm_t *rtcm);
    // GPS/GLONASS SSR messages: satellites whose SSR record is updated
    // (GLONASS: the first 24 slots); otherwise the observations.
    static int countCorrectionSats(const rtcm_t *rtcm, int msg);
    // Positions in the observation set of the message's constellation.
    static QList<int> satIndexesForMessage(const rtcm_t *rtcm, int msg);
    // The satellite's system letter and its two-digit number within the system.
    static QString satelliteLabel(int sat);

    static int msmExtToLegacyLock(int df407);
    static int legacyToMsmExtLock(int df013);
    static int legacyToMsmLock(int df013);
    static int msmToLegacyLock(int df402);

private:
    Console *m_console = nullptr;
    QString m_owner;
    QString m_tag;
};
