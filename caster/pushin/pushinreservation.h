// One push-in reservation: the rules under which an NTRIP server may push a
// stream in under a mount point name, the stream settings it brings, and its
// use record. A plain value, copied freely.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct PushInReservation
{
    QString mountPt;
    // Listed name of a stream pushed in under the reservation; servers may
    // also push to it.
    QString altMountPt;
    // Decimal digits; counts as set when above 0 and longer than 3 characters.
    QString baseNum;
    // Name an NTRIP 2 server must send.
    QString userName;
    QString password;
    // The server must send the user name even over NTRIP 1.
    bool useRev2 = false;
    // The server must come in on a TLS listener.
    bool useSSL = false;
    bool parsing = true;
    bool zideSendDuringUDecode = true;
    bool logging = false;
    qint32 loggingPt = 1;
    bool hidden = false;
    bool wklyRpt = false;
    // Owner's account label; "CA000000" or empty for none.
    QString contact;
    QString note;
    // The STR line kept for the stream.
    QString casterEntry;
    // The one allowed address, zero-padded ("000.000.000.000").
    QString ipAddress;
    bool oneIp = true;
    // Not stored: a stream is pushed in under it now, and how often since start.
    bool connected = false;
    qint32 sessionCount = 0;
    qint32 useCount = 0;
    QDateTime lastUsed;
    // "ip : port" of the last connection.
    QString lastUsedIP;
    bool zideFilterActive = false;
    QList<int> zideFilter;
    bool zideAddActive = false;
    QStringList zideAdd;
    bool zideTransActive = false;
    QStringList zideTrans;
    bool zideForceEmptyMT1230 = false;
    // Changed since this record was last written.
    bool dirty = false;

    // What names the record across a reading of the file: its base number,
    // else its name.
    QString identity() const;
    // The caster's own change since the file last held the record (`own`
    // against `before`) applied to this record, the file as read again: a
    // value the caster changed takes its value, one it left keeps the
    // file's, and the use count adds what the caster counted since.
    void takeOwnChange(const PushInReservation &own, const PushInReservation &before);
};
