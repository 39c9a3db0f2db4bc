/*
 * Tracks one file by existence, modification time and size, and computes a checksum of its content
 * on request. observe() must run regularly: the answers on existence, age and standstill come from
 * what it last stored, while checksum() reads the file afresh.
 */
#include "watchdog/settingsfilewatch.h"

#include <QFile>
#include <QFileInfo>

SettingsFileWatch::SettingsFileWatch(const QString &path)
    : m_path(path)
{
}

QString SettingsFileWatch::path() const
{
    return m_path;
}

void SettingsFileWatch::observe(qint64 nowMs)
{
    if (m_path.isEmpty()) {
        m_exists = false;
        return;
    }
    QFileInfo info(m_path);
    info.setCaching(false);
    m_exists = info.exists();
    if (!m_exists) {
        // A file that comes back is a change again.
        m_seen = false;
        return;
    }
    const QDateTime modified = info.lastModified().toUTC();
    const qint64 size = info.size();
    // Any difference counts, an older modification time too, and restarts the standstill count
    // from `nowMs`.
    if (!m_seen || modified != m_modified || size != m_size) {
        m_seen = true;
        m_modified = modified;
        m_size = size;
        m_lastChangeMs = nowMs;
    }
}

bool SettingsFileWatch::exists() const
{
    return m_exists;
}

qint64 SettingsFileWatch::ageSeconds(const QDateTime &nowUtc) const
{
    return m_modified.secsTo(nowUtc);
}

qint64 SettingsFileWatch::unchangedForMs(qint64 nowMs) const
{
    return m_seen ? nowMs - m_lastChangeMs : 0;
}

bool SettingsFileWatch::checksum(quint16 *out) const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = crc16x25(f.readAll());
    return true;
}

quint16 SettingsFileWatch::crc16x25(const QByteArray &bytes)
{
    // Bits leave at the low end, so 0x8408 is 0x1021 with its 16 bits reversed. Empty input gives
    // 0xFFFF ^ 0xFFFF = 0.
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(crc ^ 0xFFFF);
}
