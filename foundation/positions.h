// Positions, distances and areas, their texts, and the fields of the NMEA
// sentences the caster reads from rovers and writes for relays. Angles are
// decimal degrees (north and east positive), distances and heights metres.
#pragma once

#include <QString>

// Vincenty's inverse formula on WGS-84: metres between two points, 0 for the
// same point, NaN when the iteration does not converge (near antipodes).
double vincentyDistance(double lat1, double lon1, double lat2, double lon2);
// Great-circle metres on a sphere of radius 6,371,000 m.
double haversineDistance(double lat1, double lon1, double lat2, double lon2);
// Metres from (lat, lon) to (lat + step, lon) into north and to
// (lat, lon + step) into east; nothing when either output is missing.
void metresPerDegree(double lat, double lon, double step, double *north, double *east);

// Area of a circle of `radius` metres in km2; the optional outputs receive
// hectares, square miles and acres.
double circleArea(double radius, double *hectares = nullptr, double *squareMiles = nullptr,
                  double *acres = nullptr);
// Area of a latitude/longitude box in km2, measured at its centre; 0 (and
// every output 0) when east < west or north < south.
double boxArea(double north, double south, double west, double east, double *hectares = nullptr,
               double *squareMiles = nullptr, double *acres = nullptr);

// A latitude reflected over the poles into -90..90 (100 gives 80).
double foldLatitude(double latitude);
// A longitude brought into -180..180.
double wrapLongitude(double longitude);
double degToRad(double degrees);

// Signed degrees and decimal minutes as HTML: "+12°&nbsp;00.050&rsquo;".
// Above 180 the angle loses 360, below -180 it gains 360 (longitudes given
// as 0..360). A fraction that rounds up to a whole minute (or second, in
// dmsText) carries into it, so 59.996' never shows as 59.100'.
QString degMinText(double angle, int decimals);
// Signed degrees, minutes and decimal seconds as HTML.
QString dmsText(double angle, int decimals);
// One-line position in decimal degrees, after `prefix`.
QString llhPositionHtml(double lat, double lon, double height, const QString &prefix);
// One-line position in degrees, minutes and seconds, after `prefix`.
QString dmsPositionHtml(double lat, double lon, double height, const QString &prefix);
// A position in one of four styles (1 fixed degrees, 2 DMS, 3 short, other).
QString positionSummaryText(double lat, double lon, double height, int style);
// A distance in Km, m, cm or mm chosen by size; "none" for -1.
QString distanceText(double metres, int decimals, bool preferCentimetres, bool compact);

// Decimal degrees of an NMEA ddmm.mmmm or dddmm.mmmm field; negate for S and W.
double nmeaDegMinToDegrees(const QString &field, bool negate);
// NMEA latitude field ddmm.mmmm (no hemisphere) of a folded latitude.
QString nmeaLatField(double latitude, int decimals);
// NMEA longitude field dddmm.mmmm (no hemisphere) of a wrapped longitude.
QString nmeaLonField(double longitude, int decimals);
// The clock's UTC time of day as an NMEA time field, "hhmmss.0".
QString nmeaUtcTimeField();
// "$BODY*CS\r\n": the body upper-cased and checksummed; leading "$" and any
// old "*checksum" of the body are dropped.
QString nmeaSentence(const QString &body);
// The UTC time field of a GGA or RMC sentence as "hh:mm:ss.ss".
QString nmeaTimeText(const QString &sentence);
