// The value record of one sourcetable entry as the caster entry editor edits
// it: STR fields 1 to 18 (mount point to misc), the source's address text and
// five flags. Stream slots keep one each and pass it to the editor and back.
#pragma once

#include <QString>

struct CasterEntryFields
{
    QString mountPt;
    QString identifier;     // the city (or city and state)
    QString format;
    QString formatDetails;  // the message list
    QString carrier;
    QString navSystem;
    QString network;
    QString country;
    QString latitude;
    QString longitude;
    QString nmea;
    QString solution;
    QString generator;
    QString compression;
    QString authentication;
    QString fee;
    QString bitrate;
    QString misc;
    QString url;            // the source's address, for a geolocation look-up
    bool autoFill = false;  // the message list is filled in from the decoded stream
    bool defaultsFilled = false;
    bool extraFlag = false;
    bool nameAccepted = false;
    bool hidden = false;    // not listed in the public caster table

    // A new entry as the slot dialogs start it: network "VESK", generator
    // "veskNTRIP", zero position and counts, Basic authentication, no fee.
    static CasterEntryFields newEntryDefaults()
    {
        CasterEntryFields f;
        f.carrier = QStringLiteral("0");
        f.network = QStringLiteral("VESK");
        f.latitude = QStringLiteral("0");
        f.longitude = QStringLiteral("0");
        f.nmea = QStringLiteral("0");
        f.solution = QStringLiteral("0");
        f.generator = QStringLiteral("veskNTRIP");
        f.compression = QStringLiteral("none");
        f.authentication = QStringLiteral("B");
        f.fee = QStringLiteral("N");
        f.bitrate = QStringLiteral("0");
        f.misc = QStringLiteral("none");
        return f;
    }
};
