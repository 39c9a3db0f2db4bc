// Texts of times, sizes and numbers shown to operators and web users.
#pragma once

#include <QString>
#include <QtGlobal>

// Days from 1 December 2018 to today's local date.
qint64 daysSinceReferenceDate();
