/*
 * Puts a freshly drawn value into a request header and finds it again in a received request. Both
 * directions take the name from headerName(), so they cannot drift apart.
 */
#include "caster/sources/pushoutmark.h"

#include <QList>
#include <QRandomGenerator>

QByteArray PushOutMark::headerName()
{
    return QByteArrayLiteral("VESK-PushOut-Mark");
}

QByteArray PushOutMark::draw()
{
    QRandomGenerator *random = QRandomGenerator::system();
    // Hex text drops leading zeros, so each half is padded to 16 digits: 0x1f becomes
    // 000000000000001f. This keeps the length that sameValue() relies on.
    return QByteArray::number(random->generate64(), 16).rightJustified(16, '0')
        + QByteArray::number(random->generate64(), 16).rightJustified(16, '0');
}

QByteArray PushOutMark::headerLine(const QByteArray &value)
{
    return headerName() + ": " + value + "\r\n";
}

QByteArray PushOutMark::carriedValue(const QByteArray &request)
{
    const int end = request.indexOf("\r\n\r\n");
    // Splitting at LF leaves a CR on each line, which trimmed() removes below; the first matching
    // header wins.
    const QList<QByteArray> lines = (end >= 0 ? request.left(end) : request).split('\n');
    const QByteArray name = headerName().toLower();
    for (const QByteArray &raw : lines) {
        const int colon = raw.indexOf(':');
        if (colon > 0 && raw.left(colon).trimmed().toLower() == name)
            return raw.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

bool PushOutMark::sameValue(const QByteArray &a, const QByteArray &b)
{
    // The length is no secret: every value drawn has 32 digits.
    if (a.isEmpty() || a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
