// An incremental decoder of HTTP/1.1 chunked transfer coding. Bytes go in as
// they arrive, split anywhere; the chunk data comes out in order with the
// framing (size lines, extensions, chunk line ends, trailers) removed. The
// zero-size chunk ends the body; a malformed size line or chunk end is an
// error, after which nothing more is decoded.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ChunkedDecoder
{
public:
    // Longest size line or trailer line taken.
    static constexpr int kMaxLineBytes = 4096;

    // Decodes what the bytes complete; returns the chunk data they carry.
    QByteArray feed(const QByteArray &bytes);
    // The zero-size chunk and its trailers have come.
    bool isFinished() const { return m_state == State::Finished; }
    bool hasError() const { return m_state == State::Failed; }
    QString errorText() const { return m_error; }
    void reset();

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Finished, Failed };
    bool takeLine(const QByteArray &bytes, int *pos, QByteArray *line);
    void fail(const QString &text);

    State m_state = State::SizeLine;
    QByteArray m_line;
    qint64 m_remaining = 0;
    QString m_error;
};
