/*
 * Turns outside text, names, numbers and colours into fragments that can be pasted into a page's
 * script. The functions keep no state; markerId builds on identifierText and draws from Qt's
 * global random generator, so it alone gives a different result on each call.
 */
#include "web/mapscript.h"

#include <QColor>
#include <QRandomGenerator>

#include <cmath>

namespace MapScript {

QString jsString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '/': out += QLatin1String("\\/"); break; // no "*/" or "</" survives
        case '<': case '>': case '&': case 0x2028: case 0x2029:
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            break;
        default:
            if (u < 0x20 || u == 0x7f)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString identifierText(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        out += plain ? c : QLatin1Char('_');
    }
    // The empty test comes first because at(0) needs a character; "" gives "_" and "9a" gives
    // "_9a".
    if (out.isEmpty() || out.at(0).isDigit())
        out.prepend(QLatin1Char('_'));
    return out;
}

QString markerId(const QString &name)
{
    // 26 + 26 + 10 = 62 characters; the bound in the loop must follow any change here.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tail;
    for (int i = 0; i < 4; ++i)
        tail += QLatin1Char(kChars[QRandomGenerator::global()->bounded(62)]);
    return MapScript::identifierText(name) + QLatin1Char('_') + tail;
}

QString number(double value, int decimals)
{
    // Without the test, NaN would be written as "nan", which is no script number.
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', decimals);
}

QString colour(const QString &text, const QString &fallback)
{
    const QColor c(text.trimmed());
    return c.isValid() ? c.name() : QColor(fallback).name();
}

} // namespace MapScript
