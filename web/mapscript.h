// Texts that go into the script of a map page. Station names, tips, table
// fields and request values come from outside (peers, operators, other
// casters): each enters a script only as one string literal made here, which
// nothing in it can end early — not a quote, a backslash, a line separator,
// nor a "</script>" that would end the script element around it.
#pragma once

#include <QString>

namespace MapScript {

// The text as a double-quoted script string (valid JSON too): quotes,
// backslashes, "/" and control characters escaped, and "<", ">", "&", U+2028
// and U+2029 as \u escapes; it may stand inside a comment as well.
QString jsString(const QString &text);
// A name usable inside a script identifier: letters, digits and "_" kept,
// every other character "_", a leading digit preceded by "_".
QString identifierText(const QString &name);
// identifierText of the name, "_" and four random letters or digits: unique
// per marker on a page.
QString markerId(const QString &name);
// A number for a script: fixed with the decimals given; not finite gives 0.
QString number(double value, int decimals);
// A colour as "#rrggbb"; a text that is no colour gives the fallback.
QString colour(const QString &text, const QString &fallback);

} // namespace MapScript
