// The frame of the web pages the caster builds: the page head (a plain form,
// and a status form with the time of the build), the level-2 heading, the
// page end and the HTTP head a reply travels in. Every reply here closes the
// connection after it.
#pragma once

#include <QByteArray>
#include <QString>

namespace WebPageText {

// "<head>...<title>title</title></head>"; the status form opens the body and
// shows the build time.
QString pageHead(const QString &title, bool statusForm);
QString heading2(const QString &text);
QString pageEnd();
// The whole HTTP reply around an HTML text (which should start with the head
// or "<html>").
QString httpReplyHead(const QString &html, const QString &status = QStringLiteral("200 OK"));
// The web forms' page: "$$TITLE$$", "$$PRETEXT$$", "$$ACTION$$", "$$NONCE$$",
// "$$ADDITEMS$$" (rows go before it), "$$POSTTEXTinFORM$$", "$$SUBMITTEXT$$",
// "$$SUBMITTIP$$", "$$POSTTEXT$$" and "$$BACKBUTTON$$", filled by formFillPage.
QString getFormTemplate();
// The bytes sent for a reply text.
QByteArray replyBytes(const QString &reply);

} // namespace WebPageText
