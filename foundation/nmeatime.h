// Positions out of NMEA GGA sentences, GGA sentences for a fixed position,
// and the date and time texts of HTTP replies, pages and status texts. The
// current time always comes from the Clock.
#pragma once

#include <QByteArray>
#include <QString>

// Latitude, longitude (decimal degrees, south and west negative) and
// ellipsoidal height (altitude plus geoid separation; the separation comes
// from RTKLIB's geoid model when the sentence leaves it empty) of a
// "$GPGGA," or "$GNGGA," sentence of 6 to 30 fields. Writes nothing when the
// sentence is not such a sentence or an output is missing. The geoid model
// is process-wide and not thread-safe: call on the GUI thread only.
void parseGgaLLH(const QString &sentence, double *lat, double *lon, double *height);
// As parseGgaLLH, plus the "hh:mm:ss.ss" time text, the satellite count and
// the fix quality; all six outputs are written together or not at all.
void parseGga(const QString &sentence, double *lat, double *lon, double *height, QString *timeText,
              int *satellites, int *quality);
// True for 6 to 30 fields with a non-zero latitude or longitude field.
bool hasGgaPosition(const QString &sentence);

// A complete "$GPGGA," sentence (RTK fixed, 10 satellites) for the position,
// stamped with the current UTC time.
QString ggaSentence(double lat, double lon, double height);
// The stored GGA sentence with the current UTC time and a new checksum;
// unchanged when it holds no "GPGGA," or "GNGGA," identifier.
QString ggaWithCurrentTime(const QString &sentence);

// The current time in HTTP form (RFC 7231): "Sun, 06 Nov 1994 08:49:37 GMT",
// English and UTC whatever the machine's locale.
QString httpDateText();
// "Date: <httpDateText>\r\n".
QByteArray dateHeaderLine();
// "Server: VESK veskNTRIP_Caster_[<release>]\r\n".
QByteArray serverHeaderLine();
// The local date and time, "ddd, dd MMMM yyyy hh:mm:ss (zone)" in US
// English, in ASCII.
QString localDateTimeText();
// The local time, "hh:mm:ss (zone)", in ASCII.
QString localTimeText();
// A number of hours as HTML in months, days and hours (a month is 720 hours).
QString hoursSpanText(int hours);
