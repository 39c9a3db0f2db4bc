// Recognises u-blox binary messages in a block of receiver output: the sync
// bytes B5 62, class, id, a little-endian length, the payload and the two
// Fletcher check bytes. Only messages whose check bytes hold are listed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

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

    // The one scan of raw bytes: a message starts at B5 62, is complete
    // when its length + 8 bytes are there and its check bytes hold; a bad
    // check skips the sync byte. Returns the complete messages' byte spans
    // (start, size) in order; `tail` (when given) gets the offset from which
    // an unfinished message may still complete with more bytes (the size of
    // the data when none).
    struct Span
    {
        int start;
        int size;
    };
    static QVector<Span> scan(const QByteArray &bytes, int *tail = nullptr);

private:
    bool m_verbose = false;
    Console *m_console = nullptr;
    MountPt *m_mountPt = nullptr;
};
