/*
 * Keeps the parallel lists of one chunk in step: an index means the same message in each of them,
 * so inserting or clearing has to touch them together.
 */
#include "streams/chunkmessages.h"

#include <algorithm>

void ChunkMessages::clear()
{
    types.clear();
    filteredFlags.clear();
    translatedFlags.clear();
    frames.clear();
    rtcm2Extra.clear();
    texts.clear();
    ephs.clear();
    msgsInChunk = -1;
}

QByteArray ChunkMessages::getMessageAt(int i) const
{
    if (i < 0 || i >= frames.size() || isFilteredAt(i))
        return QByteArray();
    return frames.at(i);
}

int ChunkMessages::getMessageTypeAt(int i) const
{
    return i >= 0 && i < types.size() ? types.at(i) : -1;
}

bool ChunkMessages::insertGenerated(int index, int type, const QByteArray &frame, const QString &text)
{
    // Only a null text is refused; an empty one that is not null is accepted.
    if (text.isNull() || frame.isEmpty())
        return false;
    index = std::clamp(index, 0, int(types.size()));
    types.insert(index, type);
    translatedFlags.insert(index, true);
    filteredFlags.insert(index, false);
    frames.insert(index, frame);
    texts.insert(index, text);
    // This list may be shorter than the others, and inserting past its end is not allowed.
    if (index <= ephs.size())
        ephs.insert(index, RtcmEphRef());
    ++msgsInChunk;
    return true;
}
