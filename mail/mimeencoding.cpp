/*
 * Encodes bytes one by one in a single pass; CR and LF are escaped too, as =0D and =0A, and no
 * line is wrapped here.
 */
#include "mail/mimeencoding.h"

namespace SimpleMail {

namespace {
bool keptInWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*'
        || c == '+' || c == '-' || c == '/';
}
} // namespace

QByteArray quotedPrintableEncode(const QByteArray &input, bool encodedWord, int *printable, int *escaped)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(input.size() * 3);
    int kept = 0;
    int esc = 0;
    for (const char c : input) {
        const auto b = static_cast<unsigned char>(c);
        if (encodedWord && c == ' ') {
            out.append('_');
            ++kept;
            continue;
        }
        // In encoded words a literal "_" is not kept but becomes =5F, so it cannot be mistaken for
        // a blank.
        const bool plain = encodedWord ? keptInWord(c) : ((b == 0x09 || (b >= 0x20 && b <= 0x7E)) && b != '=');
        if (plain) {
            out.append(c);
            ++kept;
        } else {
            out.append('=');
            // The unsigned copy keeps both indexes within 0 to 15: byte 0xE4 gives hex[14] and
            // hex[4], so =E4.
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
            ++esc;
        }
    }
    if (printable)
        *printable += kept;
    if (escaped)
        *escaped += esc;
    return out;
}

} // namespace SimpleMail
