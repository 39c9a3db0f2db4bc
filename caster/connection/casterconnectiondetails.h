// One remote caster connection and the behaviour of the local stream fed by
// it: where the remote caster is, which of its mount points to take, with
// which credentials, and how the local stream is parsed, logged, published
// and passed through ZIDE. A plain value: copies carry every field, the
// three ZIDE lists included.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct CasterConnectionDetails
{
    QString host;
    QString mountPt;
    QString city;
    quint16 port = 0;
    QString user;
    QString password;
    bool logging = false;
    int loggingPt = 1;
    int extraTime = 0;
    bool parsing = true;
    bool hidden = false;
    bool useSSL = false;
    bool useRev2 = false;
    bool sendNMEA = false;
    int NMEArate = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    QString remainder;
    QString configurationName;
    QString description;
    QString vanityName;
    bool useManCasterEntry = false;
    QString manCasterEntry;
    // A new record equals a reset one: the data passes on while the
    // stream's format is still being detected.
    bool zide_SendDuringUDecode = true;
    bool zide_FilterActive = false;
    QList<int> zide_Filter;
    bool zide_AddActive = false;
    QStringList zide_Add;
    bool zide_TransActive = false;
    QStringList zide_Trans;
    bool zide_ForceEmptyMT1230 = false;
};

// Resets the record's connection and stream fields; the extra time, the
// configuration name, the manual caster table line and the two ZIDE
// switches that readers set on their own stay. False for a null record.
bool resetConnectionDetails(CasterConnectionDetails *record);
