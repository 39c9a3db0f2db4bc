// The reply reader of text receivers: "$J" reply lines and Hemisphere
// "$BIN" binary frames ("$BIN", block id, little-endian length n, n data
// bytes, two check bytes, CR LF: n + 12 bytes), with NMEA sentences removed
// first. The unfinished tail of one read waits here for the next read of
// the same link.
#pragma once

#include "caster/serial/devicecommandfile.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

class Console;
class MountPt;

class TextDeviceLink
{
public:
    TextDeviceLink(bool verbose, Console *console, MountPt *mountPt);

    // The valid "$BIN" frames of the bytes (and of the carried-over tail) as
    // HTML list lines; counts each frame found as another message.
    QString parseBinFrames(const QByteArray &bytes, DeviceCommandFile::Counters *counters);
    // Each "$J" reply line up to its CR LF as an HTML list line (escaped),
    // also logged; counts each as another message.
    QString parseJReplies(const QByteArray &bytes, DeviceCommandFile::Counters *counters);
    // The bytes without their first 101 NMEA sentences.
    static QByteArray stripNmea(const QByteArray &bytes);
    // Name of a "$BIN" message number; "BinXX" for one without a name.
    static QString binName(int number);

private:
    void log(const QString &text, int level) const;

    bool m_verbose;
    QPointer<Console> m_console;
    QString m_ownerTag;
    QString m_mountTag;
    QByteArray m_binCarry;
};
