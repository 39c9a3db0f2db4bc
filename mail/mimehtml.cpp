/*
 * Builds on the text part and changes only the content type.
 */
#include "mail/mimehtml.h"

namespace SimpleMail {

MimeHtml::MimeHtml(const QString &html) : MimeText(html)
{
    setContentType("text/html");
}

} // namespace SimpleMail
