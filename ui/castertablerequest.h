// How the Debug tab's remote caster panel describes a request to the caster
// table reader, and the entries it offers when its list is empty.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class MountPt;

namespace CasterTableRequest {

// Fills `target` for the reader from a "host:port" text: the host is the
// text before the first ":", the port the rest read as a decimal number (0
// when it is not one). Slot index 999, relay type. True when the target has
// a host and a port (the reader refuses it otherwise).
bool makeTarget(const QString &hostPort, const QString &name, MountPt *target);

// Display text and "host:port" of the entries the panel starts with: the own
// caster on `ownPort` and a host name that never resolves.
QList<QPair<QString, QString>> testEntries(quint16 ownPort);

} // namespace CasterTableRequest
