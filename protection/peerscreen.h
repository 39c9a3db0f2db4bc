// The check every door of the caster passes an accepted connection through
// before it serves it, and the count it makes of a wrong password: the
// caster's listeners and its other ports (the AVL server) ask the IP lists
// the same questions in the same order, so a ban, a sandbox or an exemption
// holds alike at each of them, and so does the rule that keeps an address
// out after 30 ends within five minutes.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

class IpGuard;
class MountPt;

class PeerScreen
{
public:
    enum class Verdict {
        Open,           // served as usual
        Banned,         // a ban covers the address: refused
        Sandboxed,      // a sandbox covers the address: held or refused
        QuickSandboxed, // sandboxed now, for too many quick ends
        ExemptSpared,   // exempt: spared the sandbox its ends would earn
    };

    // An address with this many ends within the window (five minutes) is
    // sandboxed at its next connection.
    static constexpr int kQuickEnds = 30;

    // The address of a peer as the IP lists key it: an IPv4-mapped IPv6
    // peer as its IPv4 address, IPv4 zero-padded.
    static QString peerIpText(const QHostAddress &peer);

    // Decides on a new connection of the peer (its address, name and user
    // as far as known): counts a refused attempt of a banned address (and a
    // ban's refusal as one of its quick ends), and sandboxes an address with
    // too many quick ends unless it is exempt. Without the IP lists every
    // connection is open.
    static Verdict screen(IpGuard *guard, const MountPt &peer, qint64 nowUtcSecs);
    static bool isRefused(Verdict v) { return v == Verdict::Banned || v == Verdict::Sandboxed || v == Verdict::QuickSandboxed; }

    // A wrong password (a failed login) of the peer: one more quick end of
    // its address toward the sandbox rule.
    static void countFailedLogin(IpGuard *guard, const MountPt &peer, qint64 nowUtcSecs);
};
