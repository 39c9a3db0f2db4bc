// Texts of times, sizes and numbers shown to operators and web users: the
// console, the tables, the web pages, the reports and the sourcetable headers
// all read these, so their wording, padding and band limits are fixed here.
// All are re-entrant; numbers marked %L follow the default locale.
#pragma once

#include <QString>
#include <QtGlobal>

// A duration such as "01:02:03 (H:M:S)", "1 Day 01:01:01 (HH:MM)" or
// "1 Year 35 Days"; "None" for a negative value, "~1 mSec" for 0.
QString durationText(qint64 milliseconds, bool showMilliseconds, bool longUnits);
// durationText of seconds with milliseconds and long units shown.
QString secondsText(int seconds);
// A compact duration: "07 sec", "01:01 min", "01:00:00", "1 D 01:00".
QString shortDurationText(int seconds);

// A byte count in Bytes, KB, MB, GB or TB (the larger units are decimal
// multiples of 1024, as the caster has always shown them).
QString bytesText(quint64 bytes);
// bytesText with non-breaking blanks, for HTML.
QString bytesHtml(quint64 bytes);

// n with its English suffix: 1st, 2nd, 3rd, 4th, 11th, 111th, 121st.
QString ordinalText(int n);

// The program's build date as "MMM dd yyyy" in US English.
QString buildDateText();
// Days from 1 December 2018 to today's local date.
qint64 daysSinceReferenceDate();

// "+" for a positive x, else empty.
QString plusSignText(double x);
// x with 6 significant digits, "+" in front when positive.
QString signedNumberText(double x);
// x fixed with `decimals`, right-aligned in fieldWidth, then "+" in front of
// the padding when positive: "+  1.50".
QString signedFixedText(double x, int fieldWidth, int decimals);
// The nearest multiple of step, halves rounded up; a step <= 0 returns value.
double roundToStep(double value, double step);

// The HTML label of an NMEA GGA fix quality, coloured or plain.
QString ggaQualityText(int quality, bool coloured);
// The one-letter code of a GNSS name ("GPS" gives "G"); "#" when unknown.
QString gnssSystemLetter(const QString &systemName);
