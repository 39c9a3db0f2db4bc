#include "ui/castertablerequest.h"

#include "model/mountpt.h"

namespace CasterTableRequest {

bool makeTarget(const QString &hostPort, const QString &name, MountPt *target)
{
    if (!target)
        return false;
    target->reset(false);
    const int colon = hostPort.indexOf(QLatin1Char(':'));
    target->setIpAddress(colon < 0 ? hostPort : hostPort.left(colon));
    bool ok = false;
    const uint port = colon < 0 ? 0 : hostPort.mid(colon + 1).toUInt(&ok, 10);
    target->setPort(ok && port <= 65535 ? quint16(port) : quint16(0));
    target->setSlotIndex(999);
    target->setName(name);
    // The reader refuses serial targets; these are remote casters.
    target->setType(MountPtType::Relay);
    return !target->ipAddress().isEmpty() && target->port() != 0;
}

QList<QPair<QString, QString>> testEntries(quint16 ownPort)
{
    // The own caster, and a name that never resolves for a failed fetch;
    // no outside caster is reached from here unless the operator adds it.
    return {{QStringLiteral("This Caster (127.0.0.1)"), QStringLiteral("127.0.0.1:%1").arg(ownPort)},
            {QStringLiteral("Unresolvable host (fails)"), QStringLiteral("nohost.invalid:2101")}};
}

} // namespace CasterTableRequest
