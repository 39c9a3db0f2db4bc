// Hex dumps of stream data, short text clean-ups, the character check of
// names entered by operators and peers, and small list and combo-box
// look-ups. All stateless.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Lines of "  #0000  0x " heads and "XX " bytes, CR LF after each line (or
// "<br>" with html). bytesPerLine outside 8 to 32 counts as 16; a null array
// gives "Empty Array". The marks underline the RTCM 2 (66, 59) and RTCM 3
// (D3) preamble bytes.
QString hexDumpHtml(const QByteArray &data, int bytesPerLine = 16, bool markRtcm2 = false,
                    bool markRtcm3 = false, bool html = false);
// Two upper-case hex digits of the low 8 bits.
QString byteHexText(int value);

// At most n characters: "head ... tail" when n is above 10 and the text longer.
QString elideMiddle(const QString &text, int n);
// The trimmed text with every character but A-Z, a-z, 0-9 turned into "_".
QString identifierText(const QString &text);
// A title made usable as a file name.
QString fileSafeName(const QString &title);
// Each item wrapped in <nobr> with non-breaking hyphens and blanks.
void noBreakHtmlList(QStringList &list);
// The insertion after every n-th separator; unchanged when there are no more
// than n separators. Breaks long comma lists in report cells.
QString insertEveryNth(const QString &text, const QString &separator, const QString &insertion, int n);

// True when the text holds a character of a selected group or of the
// always-forbidden set. Name checks pass comma, semicolon, colon,
// parentheses, dot and plus.
bool forbiddenCharFound(const QString &text, bool comma, bool semicolon, bool colon,
                        bool parentheses, bool dot, bool underscore, bool dash, bool plus);

// "Name (inner)" -> name and inner text; either output may be absent.
void splitNameAndParen(const QString &text, QString *name, QString *inner);

// Index of the first item whose text starts with the code and a blank, else -1.
int indexByPrefix(const QStringList &items, const QString &code);
