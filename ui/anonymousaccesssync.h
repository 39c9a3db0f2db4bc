// The housekeeping tick's sourcetable step: the authentication field of
// every listed mount point follows the user accounts' anonymous-access
// switches. Entries change only on a transition, so a caster that is closed
// at start keeps the marks its entries were registered with.
#pragma once

class Console;
class TheServer;

class AnonymousAccessSync
{
public:
    // One step; nothing without the server, its table or its accounts.
    void run(TheServer *server, Console *console);

private:
    bool m_lastAnonymousAllowed = false;
    bool m_lastEmailRequired = false;
};
