/*
 * Puts a connection record back to its starting values in place, field by field, because assigning
 * a fresh record would also wipe the fields meant to survive a reset; the values here must agree
 * with the member initialisers in the header.
 */
#include "caster/connection/casterconnectiondetails.h"

bool resetConnectionDetails(CasterConnectionDetails *record)
{
    if (!record)
        return false;
    CasterConnectionDetails &r = *record;
    r.host.clear();
    r.mountPt.clear();
    r.city.clear();
    r.user.clear();
    r.password.clear();
    r.remainder.clear();
    r.description.clear();
    r.vanityName.clear();
    r.port = 0;
    r.logging = r.hidden = r.useSSL = r.useRev2 = r.sendNMEA = r.useManCasterEntry = false;
    r.zide_FilterActive = r.zide_AddActive = r.zide_TransActive = false;
    r.loggingPt = 1;
    r.parsing = true;
    r.NMEArate = 0;
    r.latitude = r.longitude = r.height = 0.0;
    r.zide_Filter.clear();
    r.zide_Add.clear();
    r.zide_Trans.clear();
    return true;
}
