// Stopping the streams of every kind at the caster's end, one kind at a
// time, so each kind's console lines come together.
#pragma once

class TheServer;

class StreamShutdown
{
public:
    explicit StreamShutdown(TheServer &server) : m_server(server) {}

    // Shuts every stream kind down (NEAR, relay, serial, PUSH-In, PUSH-Out,
    // raw TCP), then writes the stream records with the counts block.
    void shutDownStreams();
    void shutDownNearStreams();
    void shutDownRelayStreams();
    void shutDownSerialStreams();
    void shutDownPushInStreams();
    void shutDownPushOutStreams();
    void shutDownRawTcpStreams();

private:
    TheServer &m_server;
};
