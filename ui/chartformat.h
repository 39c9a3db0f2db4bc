// The value formats of chart labels, tool tips and legends:
// "{value|2}" (two decimals), "{value|P4}" (four significant digits),
// "{value|1,.}" (one decimal, ',' thousands, '.' point), "{value}" and date
// patterns of chart time such as "{value|hh:nn}", "{value|mmm dd}",
// "{x|hh:nn:ss a - w dd MMM yyyy}" (yyyy year, mmm month name, MMM the same in
// capitals, mm month, dd day, w week day, hh hour, nn minute, ss second, a am/pm).
// All dates are UTC.
#pragma once

#include <QMap>
#include <QString>

class ChartFormat
{
public:
    // The number or date text of one pattern part (without braces).
    static QString formatNumber(double value, const QString &pattern);
    static QString formatDate(double chartTime, const QString &pattern);
    // Fills every "{name|pattern}" field of text from values (name "value",
    // "x", ...); a date pattern formats the value as chart time; fields
    // without a value ("{dataSetName}") come from texts.
    static QString format(const QString &text, const QMap<QString, double> &values,
                          const QMap<QString, QString> &texts = {});
    static bool isDatePattern(const QString &pattern);
};
