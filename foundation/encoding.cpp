#include "foundation/encoding.h"

#include <QRandomGenerator>

int randomDraw()
{
    return int(QRandomGenerator::system()->bounded(32768));
}

int randomNumber(int n)
{
    if (n <= 0)
        n = 32767;
    return randomDraw() % n + 1;
}
