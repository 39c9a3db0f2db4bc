// The parts of an e-mail recipient text.
#pragma once

#include <QString>

// "Some Name <who@example.org>" -> address and name. False (outputs untouched)
// for an empty text or an absent output.
bool splitNameAndAddress(const QString &text, QString *address, QString *name);
