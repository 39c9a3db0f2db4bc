/*
 * Supplies the fixed pieces of a web page as text, wraps the finished page in an HTTP reply and
 * turns that reply into bytes.
 */
#include "web/webpagetext.h"

#include "foundation/nmeatime.h"

namespace WebPageText {

QString pageHead(const QString &title, bool statusForm)
{
    QString head = QStringLiteral("<head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
                                  "initial-scale=1\"><title>%1</title></head>")
                       .arg(title.toHtmlEscaped());
    if (statusForm)
        head += QStringLiteral("<body><small>Report created: %1</small><br>").arg(httpDateText());
    return head;
}

QString heading2(const QString &text)
{
    // The text goes in as HTML, unlike the title in pageHead, so a caller escapes plain text
    // first.
    return QStringLiteral("<h2>%1</h2>").arg(text);
}

QString pageEnd()
{
    return QStringLiteral("</body>");
}

QString httpReplyHead(const QString &html, const QString &status)
{
    const QString body = html.startsWith(QLatin1String("<html")) ? html : QStringLiteral("<html> %1 </html>").arg(html);
    // The two-argument arg fills both places in one pass, so a "%1" inside the page stays
    // untouched. No length is sent: the closing connection marks the end of the body.
    return QStringLiteral("HTTP/1.1 %1\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                          "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n%2\r\n")
        .arg(status, body);
}

QString getFormTemplate()
{
    return QStringLiteral(
        "<div class=\"vform\"><h3>$$TITLE$$</h3>$$PRETEXT$$<form method=\"post\" action=\"$$ACTION$$\" "
        "accept-charset=\"utf-8\"><input type=\"hidden\" name=\"tk\" value=\"$$NONCE$$\">$$ADDITEMS$$"
        "$$POSTTEXTinFORM$$<input type=\"submit\" value=\"$$SUBMITTEXT$$\" title=\"$$SUBMITTIP$$\"></form>"
        "$$POSTTEXT$$$$BACKBUTTON$$</div>");
}

QByteArray replyBytes(const QString &reply)
{
    // Must stay UTF-8, the charset that both the reply head and the page head declare.
    return reply.toUtf8();
}

} // namespace WebPageText
