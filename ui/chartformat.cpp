/*
 * Expands chart label templates: each {name} or {name|pattern} field is replaced by a number, a
 * date or a ready text. The template pass looks the name up, lets the pattern's letters decide
 * between date and number, and hands the value to the matching formatter. Output uses the C locale
 * and UTC, so it doesn't vary with the machine's settings. No state is kept between calls apart
 * from constant regular expressions.
 */
#include "ui/chartformat.h"

#include "streams/charttime.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

bool ChartFormat::isDatePattern(const QString &pattern)
{
    // A lone "w" counts only when a space follows it and it stands at the start or after another
    // space; "a" alone never makes a date pattern.
    static const QRegularExpression date(QStringLiteral("yyyy|mmm|MMM|mm|dd|hh|nn|ss|^w | w "));
    return date.match(pattern).hasMatch();
}

QString ChartFormat::formatNumber(double value, const QString &pattern)
{
    const QLocale c = QLocale::c();
    if (pattern.isEmpty())
        return c.toString(value, 'g', 12);
    if (pattern.startsWith(QLatin1Char('P'))) {
        // Significant digits, never in exponent form for chart-sized values.
        const int digits = qBound(1, pattern.mid(1).toInt(), 15);
        // Zero has no logarithm, so it must leave before the log10 below.
        if (value == 0)
            return QStringLiteral("0");
        // P4 on 12.3456: log10 floors to 1, so 4 - 1 - 1 = 2 decimals and "12.35". On 123456 the
        // count would be negative and is held at 0, so whole digits are never rounded away.
        const int decimals = qMax(0, digits - 1 - int(std::floor(std::log10(std::fabs(value)))));
        return c.toString(value, 'f', decimals);
    }
    // "d" decimals, optionally followed by the thousands and the point characters.
    int i = 0;
    while (i < pattern.size() && pattern.at(i).isDigit())
        ++i;
    const int decimals = i > 0 ? pattern.left(i).toInt() : 0;
    QString text = c.toString(value, 'f', decimals);
    // With "2,." 1234567.891 first becomes "1234567.89", then "1,234,567.89".
    if (pattern.size() > i) {
        const QChar thousands = pattern.at(i);
        const QChar point = pattern.size() > i + 1 ? pattern.at(i + 1) : QLatin1Char('.');
        QString whole = text.section(QLatin1Char('.'), 0, 0);
        const QString fraction = text.section(QLatin1Char('.'), 1);
        // The sign is set aside so that it isn't counted as a digit; otherwise -123456 would
        // become "-,123,456".
        const bool negative = whole.startsWith(QLatin1Char('-'));
        if (negative)
            whole.remove(0, 1);
        // Works from the right, so an insertion doesn't shift the positions still to come.
        for (int pos = whole.size() - 3; pos > 0; pos -= 3)
            whole.insert(pos, thousands);
        text = (negative ? QStringLiteral("-") : QString()) + whole + (fraction.isEmpty() ? QString() : point + fraction);
    }
    return text;
}

QString ChartFormat::formatDate(double chartTime, const QString &pattern)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSecondsOfChartTime(chartTime), Qt::UTC);
    const QLocale c = QLocale::c();
    // An "a" with no lowercase letter beside it selects the 12-hour clock: "hh:nn a" does,
    // "hh:nna" doesn't and keeps its "a" as plain text.
    const bool twelveHour = pattern.contains(QRegularExpression(QStringLiteral("(^|[^a-z])a([^a-z]|$)")));
    QString out;
    for (int i = 0; i < pattern.size();) {
        // Tokens are tried in order at the current position, so "mmm" has to come before "mm".
        // Minutes are "nn", since "mm" is the month.
        auto at = [&](const char *token) { return pattern.midRef(i).startsWith(QLatin1String(token)); };
        if (at("<*br*>")) {
            out += QStringLiteral("<*br*>");
            i += 6;
        } else if (at("yyyy")) {
            out += QString::number(t.date().year());
            i += 4;
        } else if (at("mmm")) {
            out += c.monthName(t.date().month(), QLocale::ShortFormat);
            i += 3;
        } else if (at("MMM")) {
            out += c.monthName(t.date().month(), QLocale::ShortFormat).toUpper();
            i += 3;
        } else if (at("mm")) {
            out += QStringLiteral("%1").arg(t.date().month(), 2, 10, QLatin1Char('0'));
            i += 2;
        } else if (at("dd")) {
            out += QStringLiteral("%1").arg(t.date().day(), 2, 10, QLatin1Char('0'));
            i += 2;
        } else if (at("hh")) {
            int h = t.time().hour();
            // Hours 0 and 12 both show as 12, and 13 as 01.
            if (twelveHour)
                h = h % 12 == 0 ? 12 : h % 12;
            out += QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
            i += 2;
        } else if (at("nn")) {
            out += QStringLiteral("%1").arg(t.time().minute(), 2, 10, QLatin1Char('0'));
            i += 2;
        } else if (at("ss")) {
            out += QStringLiteral("%1").arg(t.time().second(), 2, 10, QLatin1Char('0'));
            i += 2;
        } else if (pattern.at(i) == QLatin1Char('a') && twelveHour) {
            out += t.time().hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            ++i;
        } else if (pattern.at(i) == QLatin1Char('w')) {
            out += c.dayName(t.date().dayOfWeek(), QLocale::ShortFormat);
            ++i;
        } else {
            out += pattern.at(i);
            ++i;
        }
    }
    return out;
}

QString ChartFormat::format(const QString &text, const QMap<QString, double> &values, const QMap<QString, QString> &texts)
{
    // The pattern part is optional and ends at the first closing brace; without one, a number gets
    // the default 12 significant digits.
    static const QRegularExpression field(QStringLiteral("\\{(\\w+)(?:\\|([^}]*))?\\}"));
    QString out;
    int last = 0;
    auto it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1), pattern = m.captured(2);
        // A name present in both maps takes its number.
        if (values.contains(name)) {
            const double v = values.value(name);
            out += isDatePattern(pattern) ? formatDate(v, pattern) : formatNumber(v, pattern);
        } else {
            // Texts ignore the pattern, and a name in neither map yields nothing.
            out += texts.value(name);
        }
    }
    out += text.midRef(last);
    return out;
}
