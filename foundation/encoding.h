// Base64, Basic credentials, random texts and the scrambles of stored values.
#pragma once

#include <QByteArray>
#include <QString>

// The next value of the random source, 0 to 32767.
int randomDraw();
// An integer from 1 to n; n <= 0 counts as 32767.
int randomNumber(int n);
