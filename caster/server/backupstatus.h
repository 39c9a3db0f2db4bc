// The backups as the runtime report and the five-minute task see them.
// Absent until the backup service provides it; the report then says so.
#pragma once

#include <QDateTime>

// What the runtime report shows of the backups.
class BackupStatus
{
public:
    virtual ~BackupStatus() = default;
    // Invalid when no backup has run.
    virtual QDateTime lastRunTime() const = 0;
    // Hours between automatic backups; 0 when they are off.
    virtual int rateHours() const = 0;
    virtual bool isEncrypted() const = 0;
    // The backup set in use and the number of sets kept.
    virtual int setNumber() const = 0;
    virtual int setCount() const = 0;
    // The five-minute task's call: starts a backup when one is due.
    virtual void runIfDue(const QDateTime &nowUtc) = 0;
};
