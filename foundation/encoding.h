// Base64, Basic credentials, random texts and the scrambles of stored values.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Base64 (RFC 4648, "=" padded) of the text's UTF-8 bytes.
QString toBase64Text(const QString &text);
// Base64 decoded and read as UTF-8. Lenient: characters outside the alphabet
// are skipped and missing padding is tolerated.
QString fromBase64Text(const QString &base64);

// The Basic credential of user ":" password: Base64 of its UTF-8 bytes;
// empty when both are empty.
QByteArray basicAuthToken(const QString &user, const QString &password);
// Splits a Basic credential at its first ":" into user and password (further
// colons stay in the password). The bytes are read as UTF-8, or as Latin-1
// when they are not valid UTF-8 (older clients send Latin-1). Without a ":",
// the whole text is the password when passwordWhenNoColon, else both stay
// empty. Nothing happens when an output is missing; otherwise both are
// cleared first.
void decodeBasicAuth(const QByteArray &token, QString *user, QString *password, bool passwordWhenNoColon,
                     bool trimUser);

// The next value of the random source, 0 to 32767.
int randomDraw();
// n characters from B-Z, b-z and 1-9 (never A, a or 0); empty for n <= 0.
QString randomString(int n);
// An integer from 1 to n; n <= 0 counts as 32767.
int randomNumber(int n);
// An integer from 1 to 255.
int randomByte();

// Adds key to every step-th byte (from byte 0), or subtracts it when
// reverse is set, modulo 256; a step below 1 counts as 1, key 0 changes
// nothing. The reverse call undoes the forward one.
void scrambleShiftBytes(QByteArray &data, int step, quint8 key, bool reverse);
// Reverses the bytes of each four-byte group ending at offset, offset + 4,
// ... and then the last four bytes when they lie past those groups; an
// offset below 3 counts as 3, data shorter than offset + 4 stays. Applying
// it twice with the same offset restores the data.
void scrambleReverseGroups(QByteArray &data, int offset);
