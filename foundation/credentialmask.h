// Masks secrets in request texts before they reach a console entry, a report,
// an e-mail, a file or a peer note: the value after the scheme word of an
// "Authorization:" line (any case), the password word of a "SOURCE" line and
// the credentials of a "VESK#...^Basic^..." line become "****".
#pragma once

#include <QString>

QString maskCredentials(const QString &text);
