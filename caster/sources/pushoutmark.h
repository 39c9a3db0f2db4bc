// How a caster knows its own PUSH-Outs when they come back into it: each
// PUSH-Out sends a header holding a random value drawn once for the caster's
// run and the PUSH-Out's own number. Addresses cannot tell: through a port
// forward, a proxy or a host alias the push arrives from another peer, yet it
// still carries the value. Another caster ignores the unknown header.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class PushOutMark
{
public:
    // Draws the run's value from the system's random source.
    PushOutMark();

    // The header line ("NAME: VALUE\r\n") a PUSH-Out numbered slotId sends.
    QByteArray headerLine(quint64 slotId) const;
    // Whether the request's header block carries this run's mark; slotId
    // gets the number of the PUSH-Out that sent it.
    bool isCarriedBy(const QByteArray &request, quint64 *slotId) const;
    // A number for a new PUSH-Out, drawn from the system's random source.
    static quint64 newSlotId();
    static QByteArray headerName();

private:
    QByteArray m_run; // 32 hex digits
};
