// The messages of the chunk a stream decoded last, as parallel lists: each
// frame with its message type, its decoded text, whether the ZIDE filter
// removes it and whether a translation made or changed it (for RTCM 2 also
// the frame's inner words). The decoders fill them, the ZIDE stages mark
// and extend them, and the fan-out, the summaries and the RTCM viewer read
// them until the next chunk clears them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "streams/rtcmviewersink.h"

class ChunkMessages
{
public:
    // Forgets the last chunk; the count reads -1 (nothing decoded) until a
    // decoder sets it.
    void clear();

    // The frame at i; empty when out of range or filtered out, so nothing
    // reads a removed message by mistake.
    QByteArray getMessageAt(int i) const;
    // The message type at i; -1 when out of range.
    int getMessageTypeAt(int i) const;
    bool isFilteredAt(int i) const { return i >= 0 && i < m_filteredFlags.size() && m_filteredFlags.at(i); }
    bool isTranslatedAt(int i) const { return i >= 0 && i < m_translatedFlags.size() && m_translatedFlags.at(i); }
    RtcmEphRef getEphAt(int i) const { return i >= 0 && i < m_ephs.size() ? m_ephs.at(i) : RtcmEphRef(); }
    QString getTextAt(int i) const { return i >= 0 && i < m_texts.size() ? m_texts.at(i) : QString(); }
    // Messages the decoder found in the chunk plus those inserted since;
    // -1 when the chunk was not decoded.
    int getMsgsInChunk() const { return m_msgsInChunk; }

    // Adds a message the translations generated at index (clamped to the
    // lists), marked translated and never filtered. A null text or an empty
    // frame is no message: nothing is added and it returns false.
    bool insertGenerated(int index, int type, const QByteArray &frame, const QString &text);

private:
    // The processor hands the lists to the decoders; the parts mark and
    // read them in place.
    friend class ProcessStream;
    friend class StreamContent;
    friend class StreamDataLog;
    friend class StreamNavFilter;
    friend class StreamZide;

    QList<QByteArray> m_frames;
    QList<QByteArray> m_rtcm2Extra;
    QList<int> m_types;
    QList<bool> m_filteredFlags;
    QList<bool> m_translatedFlags;
    QList<QString> m_texts;
    // The ephemeris each RTCM 3 message filled; empty for RTCM 2.
    QList<RtcmEphRef> m_ephs;
    int m_msgsInChunk = -1;
};
