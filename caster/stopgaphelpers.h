// TEMPORARY: private stand-ins for foundation helpers that have not reached
// this branch yet. Each keeps the foundation's name and signature so the real
// header can replace this include; delete this file once they land.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

QString durationText(qint64 milliseconds, bool showMilliseconds, bool longUnits);
QString bytesText(quint64 bytes);
QString ordinalText(int n);
QString buildDateText();
QString gnssSystemLetter(const QString &name);

double vincentyDistance(double lat1, double lon1, double lat2, double lon2);
QString dmsText(double angle, int decimals);
double foldLatitude(double latitude);
double wrapLongitude(double longitude);

void decodeBasicAuth(const QByteArray &token, QString *user, QString *password,
                     bool passwordWhenNoColon, bool trimUser);
QString padIpText(const QString &text, bool force = false);
quint32 ipTextToInt(const QString &text);
bool isLocalIp(const QString &text);

QString httpDateText();
void parseGgaLLH(const QString &sentence, double *latitude, double *longitude, double *height);

QString firstWord(const QString &text);
QString asciiFold(const QString &text);
QString stripLineBreaks(const QString &text);
QString htmlNoBreak(const QString &text, bool escapeAngles);
QString countryName(const QString &code, bool noBreak);
