#include "foundation/timetexts.h"

#include "foundation/clock.h"

qint64 daysSinceReferenceDate()
{
    return QDate(2018, 12, 1).daysTo(Clock::instance()->nowUtc().toLocalTime().date());
}
