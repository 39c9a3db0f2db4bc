#include "protection/peerscreen.h"

#include "foundation/iptextpadding.h"
#include "model/mountpt.h"
#include "protection/ipguard.h"

QString PeerScreen::peerIpText(const QHostAddress &peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return padIpText(isV4 ? QHostAddress(v4).toString() : peer.toString());
}

PeerScreen::Verdict PeerScreen::screen(IpGuard *guard, const MountPt &peer, qint64 nowUtcSecs)
{
    if (!guard)
        return Verdict::Open;
    const QString ip = peer.ipAddress();
    if (guard->isBanned(ip)) {
        guard->countBannedAttempt();
        if (guard->isSandboxed(ip))
            return Verdict::Sandboxed;
        // Each refusal is an end of the address: a banned address that keeps
        // calling is sandboxed once its ban is over.
        guard->noteBannedAttempt(ip, peer.displayName(), peer.userOrLabel(), nowUtcSecs);
        return Verdict::Banned;
    }
    if (guard->countRecentDisconnects(ip) < kQuickEnds)
        return Verdict::Open;
    if (guard->isExemptIP(ip))
        return Verdict::ExemptSpared;
    guard->banIP(ip, QStringLiteral("Too many quick reconnects"), peer.displayName(), peer.userName(), false, true);
    return Verdict::QuickSandboxed;
}

void PeerScreen::countFailedLogin(IpGuard *guard, const MountPt &peer, qint64 nowUtcSecs)
{
    // The lists keep no ends of an exempt address.
    if (guard)
        guard->noteBannedAttempt(peer.ipAddress(), peer.displayName(), peer.userOrLabel(), nowUtcSecs);
}
