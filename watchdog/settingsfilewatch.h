// What the watchdog knows of the caster's settings file, which a working
// caster rewrites every few minutes: its age by the wall clock, how long it
// has shown no change by the watchdog's monotonic clock, and a checksum of
// its content. Age alone is not enough: a forward step of the wall clock
// makes a fresh file look old, but it cannot fake a file that keeps changing.
#pragma once

#include <QDateTime>
#include <QString>

class SettingsFileWatch
{
public:
    explicit SettingsFileWatch(const QString &path = QString());

    QString path() const;
    // Looks at the file again (no cached information). A first sight, a new
    // modification time or a new size counts as a change seen at `nowMs`.
    void observe(qint64 nowMs);
    bool exists() const;
    // Whole seconds from the modification time to `nowUtc`; negative when the
    // file lies in the future.
    qint64 ageSeconds(const QDateTime &nowUtc) const;
    // Monotonic time since the last change seen; 0 before any was seen.
    qint64 unchangedForMs(qint64 nowMs) const;
    // The CRC-16/X.25 of the whole file; false when it cannot be read.
    bool checksum(quint16 *out) const;

    // CRC-16 of ISO 3309 (X.25): reflected 0x1021, start and final xor 0xFFFF.
    static quint16 crc16x25(const QByteArray &bytes);

private:
    QString m_path;
    bool m_exists = false;
    QDateTime m_modified;
    qint64 m_size = -1;
    bool m_seen = false;
    qint64 m_lastChangeMs = 0;
};
