/*
 * Sets up the header fields and content of a plain-text part.
 */
#include "mail/mimetext.h"

namespace SimpleMail {

MimeText::MimeText(const QString &text)
{
    setContentType("text/plain");
    setCharset("UTF-8");
    setEncoding(QuotedPrintable);
    setContent(text);
}

} // namespace SimpleMail
