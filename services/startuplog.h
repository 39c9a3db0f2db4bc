// The start's own console texts: the program's header, the one line on who
// gets in (also on stderr), each stream kind's closing line with its slot
// count, and the hints shown to a new installation for each kind.
#pragma once

#include <QString>
#include <QStringList>

class Console;
class TheServer;

class StartupLog
{
public:
    // The stream kinds a new installation gets a hint for.
    enum Kind { Serial, Relay, PushIn, PushOut, Near, RawTcp };

    StartupLog(Console &console, const QString &owner, const QString &tag);

    // The program, its build, the TLS library and the locale; names a test
    // start-up phase when one is set (below 0: none).
    void header(qint64 testStartupPhaseMs);
    // Whether the caster is open, the master password in force, the files
    // read from their whole copies, and the listeners that do not start
    // ("Caster-2 on 127.0.0.1:2102 does not start: its ...").
    void whoGetsIn(TheServer &server, const QStringList &shutListeners = QStringList());
    void streamKindReady(const QString &kind, const QString &note, int slotCount);
    void newUserHint(Kind kind);

private:
    void log(const QString &text, int level);

    Console &m_console;
    QString m_owner;
    QString m_tag;
};
