// Recognises u-blox binary messages in a block of receiver output: the sync
// bytes B5 62, class, id, a little-endian length, the payload and the two
// Fletcher check bytes. Only messages whose check bytes hold are listed.
#pragma once

#include <QByteArray>
#include <QString>

class Console;
class MountPt;

class UbxReplyDecoder
{
public:
    UbxReplyDecoder(bool verbose, Console *console, MountPt *mountPt, int flags);

    // The bytes as upper-case hexadecimal text (blanks allowed); returns
    // "UBX-cc-ii(n)" for each complete message found, joined with ", ";
    // empty when none.
    QString decode(const QString &hexText);
    // The same on raw bytes.
    static QString messagesText(const QByteArray &bytes);

private:
    bool m_verbose = false;
    Console *m_console = nullptr;
    MountPt *m_mountPt = nullptr;
};
