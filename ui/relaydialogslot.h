// A relay slot made from a connection record the way the relay dialog and
// the relayed-stream wizard make one: through the server's slot factory
// (which sets it up like a loaded slot, its TLS socket and certificate
// decider included), with the record's values as its stored settings.
#pragma once

#include "caster/connection/casterconnectiondetails.h"

#include <QVariantMap>

class TheServer;
class relayBaseStation;

namespace RelayDialogSlot {

// The relay slot's stored values for the record: every relay key with its
// default, `kept` over them (an edited slot's ZIDE and account), then the
// record's connection, processing and position values.
QVariantMap slotValues(const CasterConnectionDetails &record, const QVariantMap &kept = {});
// A new slot, not listed yet and not started; null without a slot factory.
relayBaseStation *makeSlot(TheServer *server, const CasterConnectionDetails &record, int baseNumber,
                           const QVariantMap &kept = {});

} // namespace RelayDialogSlot
