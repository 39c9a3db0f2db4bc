// Masks secrets in request texts before they reach a console entry, a report,
// an e-mail, a file or a peer note: the value after the scheme word of an
// "Authorization:" line (any case), the password word of a "SOURCE" line and
// the credentials of a "VESK#...^Basic^..." line become "****"; so do the
// values of URL query keys that carry secrets (maskQuerySecrets).
#pragma once

#include <QString>

QString maskCredentials(const QString &text);

// The values of the URL query keys "tk" (a web session token), "pw" and any
// key naming a password ("password", "newPassword", "passwd"...) become
// "****"; any other text stays as it is.
QString maskQuerySecrets(const QString &text);
