// The table request, and the answer to every request that gets no stream:
// the caster table in the client's form (an HTML page for a browser when the
// web settings ask for it, NTRIP 2 or NTRIP 1 text otherwise), robots.txt or
// the icon; another caster of this kind also gets the reason in a note. The
// exchange then closes. Built on the stack over the connection's state: it
// keeps nothing of its own.
#pragma once

class aClient;
struct ConnectionState;

class TableReply
{
public:
    explicit TableReply(ConnectionState &state);

    // Answers with the table (or the asset the request named) and closes.
    void send();

private:
    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
};
