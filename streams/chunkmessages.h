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

struct ChunkMessages
{
    // Forgets the last chunk; the count reads -1 (nothing decoded) until a
    // decoder sets it.
    void clear();

    // The frame at i; empty when out of range or filtered out, so nothing
    // reads a removed message by mistake.
    QByteArray getMessageAt(int i) const;
    // The message type at i; -1 when out of range.
    int getMessageTypeAt(int i) const;
    bool isFilteredAt(int i) const { return i >= 0 && i < filteredFlags.size() && filteredFlags.at(i); }
    bool isTranslatedAt(int i) const { return i >= 0 && i < translatedFlags.size() && translatedFlags.at(i); }
    RtcmEphRef getEphAt(int i) const { return i >= 0 && i < ephs.size() ? ephs.at(i) : RtcmEphRef(); }
    QString getTextAt(int i) const { return i >= 0 && i < texts.size() ? texts.at(i) : QString(); }
    // Messages the decoder found in the chunk plus those inserted since;
    // -1 when the chunk was not decoded.
    int getMsgsInChunk() const { return msgsInChunk; }

    // Adds a message the translations generated at index (clamped to the
    // lists), marked translated and never filtered. A null text or an empty
    // frame is no message: nothing is added and it returns false.
    bool insertGenerated(int index, int type, const QByteArray &frame, const QString &text);

    // The processor hands the lists to the decoders; the parts mark and
    // read them in place, through the stream's shared state.
    QList<QByteArray> frames;
    QList<QByteArray> rtcm2Extra;
    QList<int> types;
    QList<bool> filteredFlags;
    QList<bool> translatedFlags;
    QList<QString> texts;
    // The ephemeris each RTCM 3 message filled; empty for RTCM 2.
    QList<RtcmEphRef> ephs;
    int msgsInChunk = -1;
};
