// The Basic credential of an "Authorization:" header, a "VESK#" device line or
// a SOURCE password: Base64 decoded leniently and split into user and
// password. Encoding what was decoded and decoding it again gives it back.
#include "fuzzsupport.h"

#include "foundation/encoding.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray token(reinterpret_cast<const char *>(data), int(size));
    QString user, password;
    decodeBasicAuth(token, &user, &password, true, true);
    decodeBasicAuth(token, &user, &password, false, false);
    decodeBasicAuth(token, nullptr, &password, true, false);

    const QString text = fromBase64Text(QString::fromLatin1(token));
    if (fromBase64Text(toBase64Text(text)) != text)
        abort();
    // A credential made of a name and a password splits back at the first
    // colon.
    if (!user.contains(QLatin1Char(':'))) {
        const QString u = user.trimmed();
        QString u2, p2;
        const QByteArray made = basicAuthToken(u, password);
        if (!made.isEmpty()) {
            decodeBasicAuth(made, &u2, &p2, false, false);
            if (!u.contains(QChar(0xFFFD)) && !password.contains(QChar(0xFFFD)) && (u2 != u || p2 != password))
                abort();
        }
    }
    return 0;
}
