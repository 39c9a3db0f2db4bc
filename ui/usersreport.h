// The "Users Report" of the Caster and Clients tab: the user accounts'
// connected-users report, each user's line followed by the mount points
// that user's connections are on, then the anonymous users and the current
// connections, all into the console.
#pragma once

#include <QString>

class TheServer;

namespace UsersReport {
// Inserts " [ <b>MP</b>, ... ]" after "connections." on each user's line,
// from the clients of that user (push-in sources left out). A user line
// without "connections." gets nothing; the search goes on after its name.
QString annotate(const QString &report, const TheServer *server);
// The three parts of the report, logged at level 2; the console's display
// threshold decides the short form of the users part.
void logReport(TheServer *server, int displayThreshold);
} // namespace UsersReport
