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

inline bool lessIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// The clock's UTC time in seconds since the epoch.
inline qint64 nowUtcSecs()
{
    return Clock::instance()->nowUtc().toSecsSinceEpoch();
}
