#include "foundation/encoding.h"

#include <QRandomGenerator>
#include <QTextCodec>

#include <algorithm>

QString toBase64Text(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString fromBase64Text(const QString &base64)
{
    // A leading byte order mark is part of the text that was encoded (a
    // password may begin with one): QString::fromUtf8 would drop it.
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
}

QByteArray basicAuthToken(const QString &user, const QString &password)
{
    if (user.isEmpty() && password.isEmpty())
        return QByteArray();
    return (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

namespace {

// UTF-8 when the bytes are valid UTF-8, else Latin-1, which reads any bytes.
QString credentialText(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForMib(106);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

void decodeBasicAuth(const QByteArray &token, QString *user, QString *password, bool passwordWhenNoColon,
                     bool trimUser)
{
    if (!user || !password)
        return;
    user->clear();
    password->clear();
    if (token.size() < 4)
        return;
    const QByteArray decoded = QByteArray::fromBase64(token);
    const int colon = decoded.indexOf(':');
    if (colon < 0) {
        if (passwordWhenNoColon)
            *password = credentialText(decoded);
        return;
    }
    const QString text = credentialText(decoded);
    // ":" is one byte in both encodings, so the first one splits the text too.
    const int split = text.indexOf(QLatin1Char(':'));
    *user = text.left(split);
    if (trimUser)
        *user = user->trimmed();
    *password = text.mid(split + 1);
}

int randomDraw()
{
#ifdef VESK_FIXED_RANDOM
    // Only the fuzz programs' own copy of this file: an input must take the
    // same paths in every run (a scrambled value's random filler sets how
    // often its loops turn). The caster itself always draws from the system.
    static QRandomGenerator fixed(1);
    return int(fixed.bounded(32768));
#else
    return int(QRandomGenerator::system()->bounded(32768));
#endif
}

QString randomString(int n)
{
    QString out;
    if (n <= 0)
        return out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        switch (randomDraw() % 3) {
        case 0:
            out.append(QLatin1Char(char('B' + randomDraw() % 25)));
            break;
        case 1:
            out.append(QLatin1Char(char('b' + randomDraw() % 25)));
            break;
        default:
            out.append(QLatin1Char(char('1' + randomDraw() % 9)));
            break;
        }
    }
    return out;
}

int randomNumber(int n)
{
    if (n <= 0)
        n = 32767;
    return randomDraw() % n + 1;
}

int randomByte()
{
    return randomDraw() % 255 + 1;
}

void scrambleShiftBytes(QByteArray &data, int step, quint8 key, bool reverse)
{
    if (key == 0)
        return;
    if (step < 1)
        step = 1;
    for (int i = 0; i < data.size(); i += step) {
        const quint8 byte = quint8(data.at(i));
        data[i] = char(quint8(reverse ? byte - key : byte + key));
        if (step > data.size() - i) // the next position would pass the end (and int range)
            break;
    }
}

void scrambleReverseGroups(QByteArray &data, int offset)
{
    if (offset < 3)
        offset = 3;
    const int length = data.size();
    if (qint64(length) < qint64(offset) + 4)
        return;
    const int limit = ((length - offset) / 4) * 4;
    for (int end = offset; end <= limit; end += 4)
        std::reverse(data.begin() + (end - 3), data.begin() + end + 1);
    if (length - 4 > limit)
        std::reverse(data.end() - 4, data.end());
}
