// One-line text helpers that report and table builders all over the caster
// use; kept here so every page escapes and numbers the same way.
#pragma once

#include "foundation/clock.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

// Outside text made safe for HTML.
inline QString escHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// A count with the locale's digit grouping.
inline QString localNumber(qint64 n)
{
    return QLocale().toString(n);
}

// A field of a comma-separated log line (the console log, the weekly
// connections log): its commas become ";" and its line ends blanks, so no
// text splits the line or moves the fields after it.
inline QString csvField(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char(';'));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

inline bool lessIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// The clock's UTC time in seconds since the epoch.
inline qint64 nowUtcSecs()
{
    return Clock::instance()->nowUtc().toSecsSinceEpoch();
}
