// Tells the formats of a stream apart while its processor analyses it, and
// lists what it finds in the console for streams that are not parsed: NMEA,
// u-blox, Hemisphere, RTCM 2, RTCM 3, CMR/CMR+ and NavCom.
//
// Nothing grows with the stream: RTCM 2 is judged on running facts (bytes
// seen, any byte at or above 0x80, 0x66 and 0x59 seen) and RTCM 3 frames are
// counted incrementally, carrying only an unfinished frame, with the same
// results as a scan over everything fed since the last binding. The NMEA text
// buffer belongs to one analyser, so sentences of different streams are never
// joined. Every text from the stream is HTML-escaped before it reaches the
// console.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

class Console;
class MountPt;
class ProcessStream;
class UbxReplyDecoder;
class HemisphereReplyDecoder;

class StreamAnalyser
{
public:
    // Reference station data decoded from CMR/CMR+.
    struct Station
    {
        double x = 0, y = 0, z = 0;
        double height = 0, east = 0, north = 0;
        bool valid = false;
    };

    StreamAnalyser(ProcessStream *stream, bool verbose, Console *console, MountPt *mountPt);
    ~StreamAnalyser();
    StreamAnalyser(const StreamAnalyser &) = delete;
    StreamAnalyser &operator=(const StreamAnalyser &) = delete;

    // Restarts the count and the clock, clears every flag and the station;
    // a null record does nothing.
    void bind(MountPt *mountPt);
    // Rebuilds the console tags only.
    void setMountPt(MountPt *mountPt);

    // Feeds one chunk; true when anything was detected or decoded. report
    // sends the detection lines, details the lists found and the RTCM 2
    // conflict checks.
    bool scan(const QByteArray &chunk, bool report, bool details);

    qint64 getBytesSeen() const { return m_bytesSeen; }
    qint64 getElapsedMs() const;

    bool isRtcm3Decoded() const { return m_decRtcm3; }
    bool isRtcm2Decoded() const { return m_decRtcm2; }
    bool isUbloxDecoded() const { return m_decUblox; }
    bool isNmeaDecoded() const { return m_decNmea; }
    bool isHemisphereDecoded() const { return m_decHemi; }
    bool isCmrDecoded() const { return m_decCmr; }
    bool isNavComDecoded() const { return m_decNavCom; }

    QString detectedText() const;
    QString decodedText() const;
    qint64 getMemoryUse() const;

    // The complete NMEA sentences of the chunk (joined with any partial
    // sentence kept from earlier chunks), as HTML lines.
    QString nmeaSentencesText(const QByteArray &chunk);
    // "MTs: ..." over the RTCM 3 frames counted so far, empty when none;
    // the count goes to the out-parameter.
    QString rtcm3FramesText(const QByteArray &bytes, int *count);
    // Type, version and decoded contents of one CMR or CMR+ frame starting
    // at its type byte.
    QString cmrFrameText(const QByteArray &frame);
    const Station &station() const { return m_station; }
    // The bytes from the RTCM 3 frame still being counted (started but not
    // yet followed by its next byte) to the last byte fed; empty when none.
    const QByteArray &rtcm3Tail() const { return m_rtcm3Tail; }

    // The CMR bit reader: bit k is bit (k % 8) of the byte (k / 8) places
    // before `end`; reads bits pos + len - 1 down to pos. 0 (with a trace
    // line) for a position above 31 or a length outside 1..32, and 0 when
    // the field would reach outside the buffer.
    static quint32 ubitn(const QByteArray &buffer, int end, int pos, int len);

private:
    void log(const QString &text) const;
    void scanRtcm3(const QByteArray &bytes);
    QString cmrStationText(const QByteArray &block, int offset);

    ProcessStream *m_stream = nullptr;
    bool m_verbose = false;
    Console *m_console = nullptr;
    QString m_ownerTag;
    QString m_mountTag;
    MountPt *m_mountPt = nullptr;
    qint64 m_clockStartMs = 0;
    qint64 m_bytesSeen = 0;

    // RTCM 2 running facts.
    bool m_anyHighByte = false;
    bool m_seen66 = false;
    bool m_seen59 = false;

    // RTCM 3 incremental scan: the bytes from the unresolved search position.
    QByteArray m_rtcm3Tail;
    bool m_rtcm3Hunting = true; // looking for a preamble in new bytes
    int m_rtcm3Count = 0;
    QSet<int> m_rtcm3Numbers;

    // Partial NMEA sentence carried between chunks.
    QString m_nmeaBuffer;

    bool m_detNmea = false, m_detUblox = false, m_detHemi = false, m_detHemiCmd = false;
    bool m_detRtcm2 = false, m_detRtcm3 = false, m_detCmr = false, m_detNavCom = false;
    bool m_decNmea = false, m_decUblox = false, m_decHemi = false;
    bool m_decRtcm2 = false, m_decRtcm3 = false, m_decCmr = false, m_decNavCom = false;

    Station m_station;
    int m_cmrPageCount = 0;
    QByteArray m_cmrAssembly;
    std::unique_ptr<UbxReplyDecoder> m_ubx;
    std::unique_ptr<HemisphereReplyDecoder> m_hemi;
};
