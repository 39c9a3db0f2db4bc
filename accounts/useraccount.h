// One NTRIP user account as the store holds it in memory and mirrors it in
// the accounts file, with its eight restriction groups and the readers of the
// small key=value texts kept inside a group's details.
#pragma once

#include "accounts/accountsession.h"
#include "model/llh.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>


// One restriction group. Mode bits: 1 the group is active, 2 the allow list
// applies, 4 the prevent list applies.
struct UserRestriction
{
    int mode = 0;
    QString allow;   // comma-separated entries
    QString prevent; // comma-separated entries
    QString details; // comma-separated key=value items

    bool operator==(const UserRestriction &o) const
    {
        return mode == o.mode && allow == o.allow && prevent == o.prevent && details == o.details;
    }
    void clear() { *this = UserRestriction(); }
    // The allow and prevent texts split at ",", empty items dropped; entries
    // are compared exactly as written.
    QStringList allowList() const;
    QStringList preventList() const;
};

// The values of the use-time details "timeP=..,timeU=..,autoRandE=..,
// emailOnAdd=..,emailOnPast=..,emailAt20=..,emailAt50=..,persistUntilD=..".
struct UseTimeDetails
{
    qint64 purchasedSec = 0;
    qint64 usedSec = 0;
    qint64 remainingSec = 0; // purchased - used, never below 0
    bool autoRandE = false;
    bool emailOnAdd = false;
    bool emailOnPast = false;
    bool emailAt20 = false;
    bool emailAt50 = false;
    bool persistUntilD = false;
};

// The geo fence values of the details "regionType=..,cirPtLat=..,cirPtLon=..,
// radius=..,rectN=..,rectS=..,rectE=..,rectW=..".
struct GeoDetails
{
    QString shape; // "circle", "rect" or "none"
    double latitude = 0.0;
    double longitude = 0.0;
    double radiusKm = 0.0;
    double north = 0.0;
    double south = 0.0;
    double east = 0.0;
    double west = 0.0;
};

// What one connection has handed to the account totals so far. A connection
// that is released and counted again (a repeated request on it) hands over
// only what is new, and counts once in an account's lifetime connections.
struct AccountBooking
{
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    qint64 nmeaCount = 0;
    qint64 seconds = 0;
    QStringList countedAt; // names of the accounts that counted the connection
};

struct UserAccount
{
    QString id;             // "UA" and at least six digits; "UA000000" is the placeholder
    QString owner = QStringLiteral("CA000000");
    QString name;           // compared case-sensitively
    QString storedPassword; // Base64 of the UTF-8 password, as in the file
    QString password;       // the decoded password
    bool beingEdited = false;
    bool disabled = false;
    bool timeDisabled = false;
    QString reasonText;
    int connectionLimit = 5;
    // Lifetime totals: 64-bit so that a year of traffic never wraps.
    qint64 connectionsLifetime = 0;
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    qint64 nmeaCnt = 0;
    qint64 connectedSec = 0;
    qint64 connectedSecRemaining = -1; // -1: not computed
    qint64 remainingStampUtc = 0;      // seconds since the epoch
    QVector<AccountSessionRef> activeConnections;
    QDateTime lastUse;
    QString lastMountPt;
    bool changed = false;
    QString createRev;
    QString emailList;
    QDateTime createTime;
    QDateTime lastEditTime;
    QDateTime lastErrTime;
    QString lastErrMsg;
    UserRestriction byTime, byUse, byGeo, byAgent, byBase, byIP, byMac, byData;
    QDateTime endTime;
    LLH geoCircle;     // centre latitude, longitude; height holds the radius in metres
    LLH geoNorthWest;  // north bound, west bound
    LLH geoSouthEast;  // south bound, east bound
    bool geoActive = false;
    bool geoIsRect = false;
    // The use-time mails of the account, one state per mark: a mail on its
    // way to the mail server takes the mark for all connections of the
    // account; one the server refused is tried again at retryAt; the server's
    // acceptance (UTC, kept in the accounts file) spaces the next mail of
    // that mark.
    enum UseMark { Mark50, Mark20, MarkNoTime, UseMarkCount };
    struct UseMailState
    {
        bool onItsWay = false;
        QDateTime retryAt;
        QDateTime acceptedAt;
    };
    UseMailState useMail[UseMarkCount];
    QStringList listA;
    QStringList listB;
    // Connected seconds that ended while the account was open in the editor;
    // booked when the edit ends.
    qint64 pendingUseSec = 0;

    // The restriction groups in file order, with their group names.
    static QStringList restrictionNames();
    UserRestriction *restriction(int i);
    const UserRestriction *restriction(int i) const;

    // Connections counted now; entries whose connection is gone are dropped
    // first, so a vanished client never holds a place against the limit.
    int activeCount();
    void dropGoneConnections();
};

namespace AccountDetails {
// The value of the first item "key=..." of the details (items split at ",",
// empty items dropped; the value after the first "=", trimmed).
bool detailFlag(const UserRestriction *r, const QString &key, bool def);
qint64 detailInt64(const UserRestriction *r, const QString &key, qint64 def);
// Nothing for empty details; items read by position, missing ones 0/empty.
void parseGeoDetails(const QString &details, GeoDetails *out);
void parseUseDetails(const QString &details, UseTimeDetails *out);
// The first two items (purchased, used) as 64-bit seconds; nothing set with
// fewer than three items.
void parseUseTimes(const UserRestriction *r, qint64 *purchasedSec, qint64 *usedSec);
} // namespace AccountDetails
