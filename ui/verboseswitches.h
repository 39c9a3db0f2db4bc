// What the Debug tab's verbose switches set on the caster's parts: the
// trace flags of every stream of a kind present now, and of the caster
// table manager. Kept apart from the window, whose form names another
// class after the stream tables.
#pragma once

class TheServer;

namespace VerboseSwitches {
// Every stream of the registry kind present now (StreamSlotRegistry::Kind);
// relay, serial, push-in and push-out streams pass the flag to their
// processors too.
void setStreamsVerbose(TheServer *server, int kind, bool on);
// The caster table manager's trace, additions and removals.
void setCasterTableVerbose(TheServer *server, bool on);
} // namespace VerboseSwitches
