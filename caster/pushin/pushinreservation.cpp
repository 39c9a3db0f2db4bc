/*
 * Merges a reservation read again from the file with the changes the running caster made in the
 * meantime, and gives the key that pairs up records across such a reading. The merge has three
 * sides: the record called on holds the file's values, `own` the caster's present ones and
 * `before` the state both started from.
 */
#include "caster/pushin/pushinreservation.h"

namespace {

// Where file and caster both changed a field, the caster's value wins.
template<typename T>
void takeOwn(PushInReservation *fresh, const PushInReservation &own, const PushInReservation &before,
             T PushInReservation::*field)
{
    if (!(own.*field == before.*field))
        fresh->*field = own.*field;
}

} // namespace

QString PushInReservation::identity() const
{
    // The prefix keeps a record merely named "1234" apart from one with base number 1234.
    return baseNum.isEmpty() ? QStringLiteral("name:") + mountPt : baseNum;
}

void PushInReservation::takeOwnChange(const PushInReservation &own, const PushInReservation &before)
{
    for (QString PushInReservation::*text :
         {&PushInReservation::mountPt, &PushInReservation::altMountPt, &PushInReservation::baseNum,
          &PushInReservation::userName, &PushInReservation::password, &PushInReservation::contact,
          &PushInReservation::note, &PushInReservation::casterEntry, &PushInReservation::ipAddress,
          &PushInReservation::lastUsedIP})
        takeOwn(this, own, before, text);
    for (bool PushInReservation::*flag :
         {&PushInReservation::useRev2, &PushInReservation::useSSL, &PushInReservation::parsing,
          &PushInReservation::zideSendDuringUDecode, &PushInReservation::logging, &PushInReservation::hidden,
          &PushInReservation::wklyRpt, &PushInReservation::oneIp, &PushInReservation::zideFilterActive,
          &PushInReservation::zideAddActive, &PushInReservation::zideTransActive,
          &PushInReservation::zideForceEmptyMT1230})
        takeOwn(this, own, before, flag);
    takeOwn(this, own, before, &PushInReservation::loggingPt);
    takeOwn(this, own, before, &PushInReservation::lastUsed);
    takeOwn(this, own, before, &PushInReservation::zideFilter);
    takeOwn(this, own, before, &PushInReservation::zideAdd);
    takeOwn(this, own, before, &PushInReservation::zideTrans);
    // Added as a difference, so uses counted on both sides survive: file 12, own 13, before 10
    // gives 15.
    useCount += own.useCount - before.useCount;
    // Not stored: what the running caster knows of the record.
    connected = own.connected;
    sessionCount = own.sessionCount;
    dirty = dirty || own.dirty;
}
