// A web command: "GET /VESK::<command>?..." or "POST /VESK::<command>" with
// its parameters in the body. The request's parameters are collected (the
// caster's own keys set last, so no peer key of the same name wins) and
// handed to the web command interface, whose reply closes the exchange; with
// no such interface the peer gets the caster table. Built on the stack by
// the part that recognised the command, over the connection's state: it keeps
// nothing of its own, so the many rovers pay nothing for it.
#pragma once

#include <QString>

class aClient;
struct ConnectionState;

class WebCommandRequest
{
public:
    explicit WebCommandRequest(ConnectionState &state);

    // A GET naming the command (name) in the request text (slash and blank
    // mark the path in it; ip is the peer's address as the request came).
    // True when the rover admission's closing (counts, the table for a
    // refusal) follows; false when the login page closed the exchange.
    bool handleGet(const QString &name, const QString &text, int slash, int blank, const QString &ip);
    // A POST whose header block is complete; false while the announced
    // body has not fully arrived.
    bool handlePost();

private:
    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
};
