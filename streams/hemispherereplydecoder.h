// Recognises Hemisphere receiver output: binary "$BIN" messages (block id
// and length little-endian, the data, a 16-bit sum of the data bytes and
// CR LF) and command replies ("$>" lines).
#pragma once

#include <QByteArray>
#include <QString>

class Console;
class MountPt;

class HemisphereReplyDecoder
{
public:
    HemisphereReplyDecoder(bool verbose, Console *console, MountPt *mountPt, void *context);

    // "BIN<id>(<length>)" for each complete binary message whose sum holds,
    // joined with ", "; empty when none.
    QString decodeBin(const QByteArray &chunk) const;
    // Each complete "$>" reply line, HTML-escaped, joined with "<br>"; empty when none.
    QString decodeReplies(const QByteArray &chunk) const;

private:
    bool m_verbose = false;
    Console *m_console = nullptr;
    MountPt *m_mountPt = nullptr;
};
