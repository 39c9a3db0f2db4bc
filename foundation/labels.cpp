#include "foundation/labels.h"

#include "foundation/encoding.h"

QString randomPassword(int length)
{
    static const char alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    if (length < 4 || length > 32)
        length = 8;
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[randomDraw() % 56]));
    return out;
}
