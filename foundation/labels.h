// Text, list and label helpers: account labels, key-value items, ASCII
// folding, HTML text cleaning, country names and generated passwords.
#pragma once

#include <QString>

// A password of `length` characters without look-alikes; a length outside
// 4 to 32 gives 8.
QString randomPassword(int length);
