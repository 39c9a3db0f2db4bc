/*
 * Widens the octets of dotted IPv4 texts to three digits so that plain string order follows
 * numeric order, and hands back unpadded what lacks that shape.
 */
#include "foundation/iptextpadding.h"

QString padIpText(const QString &text, bool force)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !t.at(0).isDigit() || t.length() == 15)
        return t;
    const int d1 = t.indexOf(QLatin1Char('.'));
    const int d2 = d1 < 0 ? -1 : t.indexOf(QLatin1Char('.'), d1 + 1);
    const int d3 = d2 < 0 ? -1 : t.indexOf(QLatin1Char('.'), d2 + 1);
    // Even when forced, a text without three dots has no octets to pad.
    if (d3 < 0)
        return t;
    if (!force && !(d1 >= 0 && d2 > 2 && d3 > 4))
        return t;

    const auto padOctet = [](const QString &octet) {
        return octet.length() < 3 ? octet.rightJustified(3, QLatin1Char('0')) : octet;
    };
    QString out;
    out.reserve(15);
    out += padOctet(t.left(d1)) + QLatin1Char('.');
    out += padOctet(t.mid(d1 + 1, d2 - d1 - 1)) + QLatin1Char('.');
    out += padOctet(t.mid(d2 + 1, d3 - d2 - 1)) + QLatin1Char('.');
    const QString last = t.mid(d3 + 1);
    // A final "*" is kept bare, and an empty last part stays empty.
    if (last.length() == 2)
        out += QLatin1Char('0') + last;
    else if (last.length() == 1 && last != QLatin1String("*"))
        out += QLatin1String("00") + last;
    else
        out += last;
    return out;
}

QString padIpPortText(const QString &text)
{
    // Also covers a missing colon, where indexOf gives -1.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 6)
        return text;
    return QStringLiteral("%1:%2").arg(padIpText(text.left(colon)), text.mid(colon + 1));
}
