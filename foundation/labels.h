// Text, list and label helpers: account labels, keyed values, number lists,
// joins, restriction mode words, ASCII folding, line-break and HTML clean-up,
// country names and generated passwords. Apart from the country table (loaded
// once, safely from any thread) all are stateless.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Splits "#CA123 Name [Company] <mail@host> " into its parts (outputs emptied
// first). False for a missing output, an empty label or "CA000000" (code then
// "CA000000"). The e-mail is found only after the last blank, so a label that
// ends with a blank keeps its address in the name.
bool parseAccountLabel(const QString &label, QString *code, QString *name, QString *email, QString *company);
// The label from cleaned parts: "#" marks removed from the code, "#C#0000" from
// the name, all trimmed.
QString accountLabelText(const QString &code, const QString &name, const QString &email, const QString &company);
// The label from the parts as given: "#code name [company] <email> ".
QString formatAccountLabel(const QString &code, const QString &name, const QString &email, const QString &company);

// The first item starting with the key, every occurrence of the key removed.
QString valueAfterKey(const QStringList &list, const QString &key);

// "1005, MT1077" style text of message numbers.
QString msgTypeListText(QList<int> numbers, bool sort, bool prefix);
// Items each followed by the separator, the line-break text after every
// groupSize items; no trailing separator or line break.
QString joinList(const QStringList *list, const QString &separator, int groupSize, const QString &lineBreak);
// "1, 2,,x" -> 1, 2, 0.
QList<int> parseIntList(const QString &text);
// Items holding the marker become prefix + the trimmed part before (keepBefore)
// or after the marker.
void rewriteListItems(QStringList &list, const QString &marker, const QString &prefix, bool keepBefore);
QStringList namesBeforeParen(const QStringList &list);
QString firstWord(const QString &text);

// Words of the restriction modes 0-7 ("??" for others) and back (255 unknown).
QString restrictionModeText(int mode);
int restrictionModeFromText(const QString &word);

// The text in ASCII: accents dropped, ligatures and special letters spelt out,
// everything else outside ASCII dropped.
QString asciiFold(const QString &text);
// The ASCII spelling of one special letter, or empty.
QString foldLatinLetter(QChar c);

// Every CR and LF removed; a final CR LF is kept.
QString stripLineBreaks(const QString &text);
// "<br>" to CR LF, tags removed, "&nbsp;" to blanks.
QString htmlToPlainText(const QString &html);
// Blanks and hyphens made non-breaking; escapeAngles also turns < and > into
// entities. Not an escaper: "&" is left alone, so callers escape first.
QString htmlNoBreak(const QString &text, bool escapeAngles);

// The name of an ISO 3166-1 alpha-3 code in any case, duplicates passed
// over ("XXX" is "Unknown"); an unknown code comes back as given. html gives
// the non-breaking form.
QString countryName(const QString &code, bool html = false);
// Every entry of the country table as "CODE/Name", in table order.
QStringList countryCodeEntries();

// A password of `length` characters without look-alikes; a length outside
// 4 to 32 gives 8.
QString randomPassword(int length);
