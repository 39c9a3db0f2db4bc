/*
 * Compares, registers and streams the value of a serial slot. QSettings stores such a value
 * through the two stream operators, so registerType() has to run before the settings are read or
 * written.
 */
#include "caster/server/castersettings.h"

#include "foundation/inidisplayvalues.h"

bool CasterSettings::operator==(const CasterSettings &o) const
{
    return text1 == o.text1 && text2 == o.text2 && flag1 == o.flag1 && flag2 == o.flag2 && number == o.number
        && flag3 == o.flag3 && text3 == o.text3 && text4 == o.text4;
}

void CasterSettings::registerType()
{
    qRegisterMetaType<CasterSettings>("CasterSettings");
    qRegisterMetaTypeStreamOperators<CasterSettings>("CasterSettings");
    // A caster without a display keeps the stored serial slots.
    keepStoredValueType("CasterSettings");
}

QDataStream &operator<<(QDataStream &out, const CasterSettings &s)
{
    // operator>> reads these eight fields in the same order; a change here needs the same change
    // there.
    out << s.text1 << s.text2 << s.flag1 << s.flag2 << s.number << s.flag3 << s.text3 << s.text4;
    return out;
}

QDataStream &operator>>(QDataStream &in, CasterSettings &s)
{
    in >> s.text1 >> s.text2 >> s.flag1 >> s.flag2 >> s.number >> s.flag3 >> s.text3 >> s.text4;
    return in;
}
