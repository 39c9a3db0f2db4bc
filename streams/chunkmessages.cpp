#include "streams/chunkmessages.h"

#include <algorithm>

void ChunkMessages::clear()
{
    m_types.clear();
    m_filteredFlags.clear();
    m_translatedFlags.clear();
    m_frames.clear();
    m_rtcm2Extra.clear();
    m_texts.clear();
    m_ephs.clear();
    m_msgsInChunk = -1;
}

QByteArray ChunkMessages::getMessageAt(int i) const
{
    if (i < 0 || i >= m_frames.size() || isFilteredAt(i))
        return QByteArray();
    return m_frames.at(i);
}

int ChunkMessages::getMessageTypeAt(int i) const
{
    return i >= 0 && i < m_types.size() ? m_types.at(i) : -1;
}

bool ChunkMessages::insertGenerated(int index, int type, const QByteArray &frame, const QString &text)
{
    if (text.isNull() || frame.isEmpty())
        return false;
    index = std::clamp(index, 0, int(m_types.size()));
    m_types.insert(index, type);
    m_translatedFlags.insert(index, true);
    m_filteredFlags.insert(index, false);
    m_frames.insert(index, frame);
    m_texts.insert(index, text);
    if (index <= m_ephs.size())
        m_ephs.insert(index, RtcmEphRef());
    ++m_msgsInChunk;
    return true;
}
