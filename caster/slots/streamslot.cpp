/*
 * Passes the slot number on to the slot's own record.
 */
#include "caster/slots/streamslot.h"

#include "model/mountpt.h"

void StreamSlot::setSlotIndex(int index)
{
    slotMountPt()->setSlotIndex(index);
}
