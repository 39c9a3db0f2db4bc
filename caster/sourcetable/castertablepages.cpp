/*
 * Builds the complete HTTP replies, header and body, that a browser gets when it asks for the
 * caster table and that a banned address gets in place of service. Both page methods fill $$...$$
 * marks in an HTML template, escape text that comes from outside, and hand the finished body to
 * htmlReply(), which measures it and puts the header in front. Settings, addresses and the console
 * come from the context, and the table text comes from the texts object; both are held as plain
 * pointers and must outlive this object. With verbose on, each finished reply is also logged.
 */
#include "caster/sourcetable/castertablepages.h"
#include "foundation/texthelpers.h"

#include "caster/sourcetable/castertablecontext.h"
#include "caster/sourcetable/castertablehost.h"
#include "caster/sourcetable/sourcetabletexts.h"
#include "foundation/netaddress.h"
#include "foundation/nmeatime.h"
#include "foundation/timetexts.h"

#include <QLocale>

CasterTablePages::CasterTablePages(const CasterTableContext *context, SourcetableTexts *texts)
    : m_context(context),
      m_texts(texts)
{
}

// Joins header and body into one reply. The body must be final when it arrives, since its size
// goes into the header and nothing may be changed after that.
QByteArray CasterTablePages::htmlReply(const QString &body, const char *status) const
{
    // Content-Length counts bytes, not characters, so the body is encoded first. A body of 10
    // characters with one "é" among them is 11 bytes in UTF-8, and announcing 10 would cut off its
    // end.
    const QByteArray bodyBytes = body.toUtf8();
    QString header = QStringLiteral("HTTP/1.1 %1\r\nDate: $$DATE_TIME$$\r\nServer: $$VESK$$\r\n"
                                    "Last-Modified: $$DATE_TIME$$\r\nContent-Length: $$BODY_LEN$$\r\n"
                                    "Content-Type: text/html\r\nConnection: close\r\n\r\n")
                         .arg(QLatin1String(status));
    // The marks are replaced in the header alone, before the body is joined on, so the same marks
    // inside table text or operator HTML are left as they are.
    header.replace(QLatin1String("$$DATE_TIME$$"), httpDateText());
    header.replace(QLatin1String("$$VESK$$"), CasterTableContext::serverText());
    header.replace(QLatin1String("$$BODY_LEN$$"), QString::number(bodyBytes.size()));
    return header.toUtf8() + bodyBytes;
}

QByteArray CasterTablePages::htmlTablePage(int index)
{
    QString body = QStringLiteral("<html> <body> <h1>NTRIP Caster Table Contents, at $$IP_PORT$$</h1>\r\n"
                                  "<p>$$SUMMARY_TEXT$$<p>\r\n<pre>$$CASTER_TABLE$$</pre>\r\n<p>$$FINAL_TEXT$$</p>\r\n"
                                  "</body> </html>\r\n\r\n");
    QString address;
    switch (m_context->host()->listenerPublicMode(0)) {
    case 2:
        // Given two strings at once, arg() fills both places in one pass, so a "%2" inside the
        // host name is not taken for the place of the port.
        address = QStringLiteral("%1:%2").arg(m_context->host()->listenerPublicDns(index), m_context->host()->listenerPublicPort(index));
        break;
    case 1:
        address = QStringLiteral("%1:%2").arg(m_context->host()->listenerPublicIp(index), m_context->host()->listenerPublicPort(index));
        break;
    default:
        address = QStringLiteral("%1:%2").arg(m_context->host()->casterAddress(index, -1),
                                              QString::number(m_context->host()->casterPort(index, -1)));
        break;
    }
    body.replace(QLatin1String("$$IP_PORT$$"), escHtml(address));
    body.replace(QLatin1String("$$SUMMARY_TEXT$$"),
                 QStringLiteral("<h3>Below is the current <b>Caster Table</b> for this NTRIP Server.</h3><p>Because you "
                                "requested the table using a <b>browser</b> (rather then an NTRIP Client) it has been "
                                "returned to you as an HTML page.</p><br>"));
    const QString decoderPage = CasterTableContext::productPage(QStringLiteral("/CasterTableDecoder.html"));
    QString final;
    // A private address means nothing outside its own network, so this branch links to the decoder
    // page without passing host and port along.
    if (isLocalIp(m_context->host()->advertisedHost(0))) {
        final += QStringLiteral("<p>This Caster is being hosted on a private IP. <br>For Casters on a public IP, you can "
                                "decode them with <a href='")
            + escHtml(decoderPage)
            + QStringLiteral("'>VESK's NTRIP Caster Table Decoder page</a><br>[You can press the 'View All' button "
                             "to see the Base Stations displayed on a map.]</p>");
    } else {
        // The arg() call belongs to the last literal only, the one with %1 and %2. A percent sign
        // in the decoder page's own address is therefore never read as a place mark.
        final += QStringLiteral("<p>If this Caster is on a public IP, your can decode it at <a href='")
            + escHtml(decoderPage)
            + QStringLiteral("?hostUrl=%1&port=%2'>VESK's NTRIP Caster Table Decoder page</a><br>[You can press the "
                             "'View All' button to see the Base Stations displayed on a map.]</p>")
                  .arg(escHtml(m_context->host()->advertisedHost(0)), escHtml(m_context->host()->advertisedPortText(0)));
    }
    if (!m_context->anonymousAllowed()) {
        final += QStringLiteral("<p>This is a CLOSED NTRIP Caster, you must has a user account and password to "
                                "access it.</p>");
    }
    final += m_userCasterHtml;
    final += QStringLiteral("<br> This is a <a href=") + escHtml(CasterTableContext::productUrl())
        + QStringLiteral("><font color=blue><b>VESK</b></font></a> NTRIP Caster, learn more about it at our <a href=")
        + escHtml(CasterTableContext::productPage(QStringLiteral("/kb"))) + QStringLiteral(">Knowledge Base/kb</a> ");
    body.replace(QLatin1String("$$FINAL_TEXT$$"), final);
    // The table holds outside text (STR fields): it goes in escaped and last,
    // so nothing in it is taken for a placeholder.
    body.replace(QLatin1String("$$CASTER_TABLE$$"), escHtml(QString::fromUtf8(m_texts->rev1TableText(index))));
    const QByteArray reply = htmlReply(body);
    if (m_context->verbose()) {
        // The whole reply, header included, is escaped so that the console shows its source and
        // does not render the page.
        m_context->log(4, QStringLiteral("### DEBUG Returning this as the html summary of the current <b>Caster Table</b>:<br><br>"
                              "<pre>%1</pre>").arg(escHtml(QString::fromUtf8(reply))));
    }
    return reply;
}

// Works like htmlTablePage() but reads no table, and sends the status 403. The address and the
// rule are escaped before they enter the page.
QByteArray CasterTablePages::bannedIpPage(const QString &ip, const QString &rule, const QDateTime &endsUtc) const
{
    QString body = QStringLiteral("<html> <body> <h1>The NTRIP Caster has banned your IP:</h1>\r\n<h3>$$SUMMARY_TEXT$$"
                                  "</h3>\r\n<p>$$FINAL_TEXT$$</p>\r\n</body> </html>\r\n\r\n");
    body.replace(QLatin1String("$$SUMMARY_TEXT$$"),
                 QStringLiteral("The IP address <b>%1</b> has been <b>Banned</b> from connecting to the Caster.").arg(escHtml(ip)));
    // The format ends in a literal 'GMT', so the time must be turned into UTC first. The C locale
    // keeps day and month names in English whatever the system language is.
    const QString ends = endsUtc.isValid()
        ? QStringLiteral("The ban ends at <b>%1</b>.")
              .arg(QLocale::c().toString(endsUtc.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")))
        : QStringLiteral("The ban has no end.");
    // The sentence about the end goes in unescaped because it carries its own bold tags and is
    // built here from a formatted time only.
    body.replace(QLatin1String("$$FINAL_TEXT$$"),
                 QStringLiteral("Rule: <b>%1</b>. <br>%2 <br>Once the ban period has lapsed you will be permitted to "
                                "try and log on again. <br><br>During the ban period all IP requests (including "
                                "obtaining a Caster Table) are denied. <br>Please check your <i>log-on details</i> and "
                                "the <i>mountPt</i> string you are sending. <br>This event most often occurs due to "
                                "incorrect user settings with sustained rapid retries. <br>Please take a look at your "
                                "NTRIP Client settings before contacting the operator. <br>")
                     .arg(escHtml(rule), ends));
    const QByteArray reply = htmlReply(body, "403 Forbidden");
    if (m_context->verbose()) {
        m_context->log(4, QStringLiteral("### DEBUG Returning this as the banned html:<br><pre>%1</pre>")
                   .arg(escHtml(QString::fromUtf8(reply))));
    }
    return reply;
}

