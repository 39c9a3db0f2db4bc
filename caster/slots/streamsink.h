// A stream's processor as the server core reaches it: the fan-out hands it
// the chunks of the streams it takes ZIDE additions from, and the client list
// counts its subscribers.
#pragma once

#include <QByteArray>

class StreamSink
{
public:
    virtual ~StreamSink() = default;
    virtual bool isActive() const = 0;
    // Takes bytes another stream adds to this one through ZIDE: they go on to
    // this stream's clients but never count as its own data.
    virtual void processData(const QByteArray &chunk, bool quiet) = 0;
    virtual void restartZideAddTimer() = 0;
    // One more client of the stream.
    virtual void addSubscriber() = 0;
    // The stream's present client count, set when its clients are closed.
    virtual void setCurrentClients(int count) = 0;
};
