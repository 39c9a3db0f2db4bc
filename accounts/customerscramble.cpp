/*
 * Turns a value into a Base64 text that differs on each call, and back. Scrambling puts a random
 * prefix before the value, then runs reversal, first table, reversal, second table; unscrambling
 * runs the same steps backwards with the shift flag set to true. Both directions share the tables
 * and the two reversal starts, so a change in one alone breaks the round trip.
 */
#include "accounts/customerscramble.h"

#include "foundation/encoding.h"

#include <QTextCodec>

namespace {
struct ShiftStep
{
    int stride;
    quint8 key;
};

// Fixed for good: changing any value makes stored values unreadable.
const ShiftStep kFirstTable[7] = {{3, 0x5b}, {5, 0x21}, {2, 0xa7}, {7, 0x3d}, {1, 0x19}, {4, 0xc2}, {6, 0x6e}};
const ShiftStep kSecondTable[6] = {{2, 0x4f}, {9, 0x93}, {3, 0x2c}, {1, 0xd1}, {5, 0x77}, {8, 0x0b}};
const int kFirstReverseStart = 5;
const int kSecondReverseStart = 3;

// 4 to 19 filler characters and "-", so equal values are stored differently.
QByteArray randomPrefix()
{
    const int n = randomByte() % 16 + 4;
    return randomString(n).toLatin1() + '-';
}
} // namespace

QByteArray scrambleValue(const QByteArray &value)
{
    QByteArray data = randomPrefix() + value;
    scrambleReverseGroups(data, kFirstReverseStart);
    for (const ShiftStep &s : kFirstTable)
        scrambleShiftBytes(data, s.stride, s.key, false);
    scrambleReverseGroups(data, kSecondReverseStart);
    for (const ShiftStep &s : kSecondTable)
        scrambleShiftBytes(data, s.stride, s.key, false);
    return data.toBase64();
}

QByteArray unscrambleValue(const QByteArray &stored)
{
    QByteArray data = QByteArray::fromBase64(stored);
    // The last index of the six-entry table, as 6 below is for the seven-entry one. Shifts are
    // undone last first.
    for (int i = 5; i >= 0; --i)
        scrambleShiftBytes(data, kSecondTable[i].stride, kSecondTable[i].key, true);
    scrambleReverseGroups(data, kSecondReverseStart);
    for (int i = 6; i >= 0; --i)
        scrambleShiftBytes(data, kFirstTable[i].stride, kFirstTable[i].key, true);
    scrambleReverseGroups(data, kFirstReverseStart);
    // Only the first '-' ends the prefix, so a value may contain dashes itself.
    const int dash = data.indexOf('-');
    return dash < 0 ? QByteArray() : data.mid(dash + 1);
}

QString unscrambleText(const QByteArray &stored)
{
    QByteArray bytes = unscrambleValue(stored);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return QString::fromLatin1(bytes);
    return text;
}
