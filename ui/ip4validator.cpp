/*
 * Judges a dotted IPv4 address while it is being typed.
 */
#include "ui/ip4validator.h"

#include <QStringList>

QValidator::State IP4Validator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    const QStringList parts = input.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4)
        return Invalid;
    bool complete = parts.size() == 4;
    for (const QString &part : parts) {
        if (part.isEmpty()) {
            complete = false;
            continue;
        }
        // Digits only: no sign, blank or hexadecimal form passes as a part.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return Invalid;
    }
    return complete ? Acceptable : Intermediate;
}
