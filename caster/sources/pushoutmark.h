// How a caster knows its own PUSH-Out when it comes back into it: each
// connection attempt of a PUSH-Out sends a header holding a value drawn
// afresh for that attempt, good only while the attempt waits for its reply.
// Addresses cannot tell: through a port forward, a proxy or a host alias the
// push arrives from another peer, yet it still carries the value. Another
// caster ignores the unknown header. The value is no key: a copy of it seen
// on the way or in a log is stale once its attempt has its reply, and a live
// one only ends that one attempt.
#pragma once

#include <QByteArray>

class PushOutMark
{
public:
    // A new value (128 bits from the system's random source, 32 hex digits).
    static QByteArray draw();
    // The header line ("NAME: VALUE\r\n") that carries the value.
    static QByteArray headerLine(const QByteArray &value);
    // The value the request's header block carries; empty without one.
    static QByteArray carriedValue(const QByteArray &request);
    // Whether two values are one, in a time that does not depend on where
    // they differ; an empty value matches nothing.
    static bool sameValue(const QByteArray &a, const QByteArray &b);
    static QByteArray headerName();
};
