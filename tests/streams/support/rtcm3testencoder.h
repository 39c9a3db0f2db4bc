// Test-side RTCM 3 sources: an RTKLIB state filled with a station and with
// observation epochs of GPS and GLONASS (optionally also QZSS and BeiDou)
// satellites, encoded by RTKLIB's own gen_rtcm3, plus hand-made frames and a
// fresh library decoder to check what the caster sends.
#pragma once

#include "foundation/rtklibapi.h"

#include <QByteArray>
#include <QList>

class Rtcm3TestEncoder
{
public:
    explicit Rtcm3TestEncoder(int staid = 1234);
    ~Rtcm3TestEncoder();
    Rtcm3TestEncoder(const Rtcm3TestEncoder &) = delete;
    Rtcm3TestEncoder &operator=(const Rtcm3TestEncoder &) = delete;

    rtcm_t *rtcm() { return m_rtcm; }
    void setStation(double x, double y, double z, double height = 0.0);
    void setDescriptors(const char *antdes, const char *antsno, const char *rectype,
                        const char *recver, const char *recsno, int setup);
    // One epoch `second` seconds after the start; the satellites named in
    // gpsSlips / gloSlips report a loss of lock on both frequencies.
    void setEpoch(int second, const QList<int> &gpsSlips = {}, const QList<int> &gloSlips = {});
    // Later epochs also carry QZSS and BeiDou satellites (two signals each).
    void addQzssAndBeiDou() { m_moreSystems = true; }
    // The frame RTKLIB builds, empty when it fails.
    QByteArray frame(int type, int sync = 0);

    static QList<int> gpsPrns() { return {3, 7, 12, 25}; }
    static QList<int> gloPrns() { return {1, 5, 10}; }
    static int gloChannel(int prn) { return (prn % 7) - 3; }
    static QList<int> qzsPrns() { return {193, 195}; }
    static QList<int> bdsPrns() { return {6, 14, 21}; }

private:
    rtcm_t *m_rtcm = nullptr;
    gtime_t m_start {};
    bool m_moreSystems = false;
};

// Big-endian bit writer for hand-made messages.
class BitWriter
{
public:
    void put(int bits, quint64 value);
    void putSigned(int bits, qint64 value) { put(bits, quint64(value)); }
    int size() const { return m_bits; }
    QByteArray bytes() const; // padded with zeros to whole bytes

private:
    QByteArray m_data;
    int m_bits = 0;
};

// Wraps a payload (starting with the message number) into a frame with a good CRC.
QByteArray rtcm3Frame(const QByteArray &payload);
// A frame with just a message number and `extraBytes` zero bytes after it.
QByteArray rtcm3NumberedFrame(int msg, int extraBytes);

// A fresh RTKLIB state that decodes frames the ordinary way.
class LibraryRtcm3
{
public:
    LibraryRtcm3();
    ~LibraryRtcm3();
    LibraryRtcm3(const LibraryRtcm3 &) = delete;
    LibraryRtcm3 &operator=(const LibraryRtcm3 &) = delete;
    // Feeds the frame byte by byte; the result of its last byte.
    int input(const QByteArray &frame);
    rtcm_t *rtcm() { return m_rtcm; }
    // The lock indicator the decoder stored for a satellite and slot.
    int lock(int sat, int slot) const { return m_rtcm->lock[sat - 1][slot]; }

private:
    rtcm_t *m_rtcm = nullptr;
};
