// The version of the TLS library at run time, as shown in the start-up
// header and the status page.
#pragma once

#include <QString>

// The library's own version text ("OpenSSL 3.0.x ..."), or empty when the
// crypto library cannot be loaded. Unlike asking Qt, this does not set up
// Qt's TLS support, which costs some 4 MB of memory that a caster without
// a TLS listener never needs.
QString tlsLibraryVersionText();

// Reads the version in a child process, so that the crypto library (which
// never unloads: some 1.4 MB) is not mapped into the caster for the one
// line. Only while the process has a single thread, at the start of main();
// later calls of tlsLibraryVersionText() give what it read, and without it
// they load the library in the process.
void probeTlsLibraryVersion();
