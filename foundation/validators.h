// Checks of texts entered by operators, sent by peers or read from files:
// e-mail addresses and mail domains, IPv4 addresses, MAC addresses, mount
// point names, agent texts and a mount point's presence in a caster table.
// Safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

bool isValidEmail(const QString &text);
// A mail domain written bare, as "@domain" or as "*@domain".
bool isValidMailDomain(const QString &text);
// Four dot-separated numbers 0-255 (empty parts between dots are ignored).
bool isValidIpv4(const QString &text);
// Six hex octets separated by ":", "-" or ".".
bool isValidMac(const QString &text);

// True when the name is acceptable as a mount point name; otherwise false
// with the one reason shown to the operator. False without a reason output.
bool checkMountPtName(const QString &name, QString *reason, bool allowLeadingDigit = false);
// The hard part of that rule, for names already stored: one word of the
// allowed characters, whatever its length or first character.
bool isMountPtNameFormed(const QString &name);

// "NTRIP " (any case) followed by a name of at least two characters.
bool ntripAgentTextValid(const QString &text);
// True when the agent text names a known web crawler.
bool isCrawlerAgent(const QString &agent);

// True when the caster table text holds the STR line of the name. Otherwise
// the note (when given) explains, as HTML or, with plainNote, plain text.
bool mountPtTableNote(const QString &name, const QString *table, QString *note, bool plainNote = false);

