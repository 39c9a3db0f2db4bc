// The caster's home location as the UART serial slots take it. Absent until
// the serial slots provide it.
#pragma once

#include <QString>

// A UART serial slot's copy of the caster's home location, which the slot
// puts into its station description.
class SerialHomeLocation
{
public:
    virtual ~SerialHomeLocation() = default;
    virtual void setHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                                 const QString &longitude) = 0;
};
