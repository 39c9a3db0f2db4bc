// Quoted-printable encoding as MIME bodies (RFC 2045) and RFC 2047 encoded
// words use it.
#pragma once

#include <QByteArray>

namespace SimpleMail {

// Body mode keeps TAB and the printable ASCII bytes except "="; encoded-word
// mode keeps only letters, digits and "!*+-/" and writes a blank as "_".
// Every other byte becomes "=XX" (upper-case hex). The counters, when given,
// add the bytes kept (blanks as "_" included) and the bytes escaped.
QByteArray quotedPrintableEncode(const QByteArray &input, bool encodedWord, int *printable = nullptr,
                                 int *escaped = nullptr);

} // namespace SimpleMail
