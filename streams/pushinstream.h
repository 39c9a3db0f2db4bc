// What a pushed-in source and the reservations file need of a stream
// processor: set-up, the data path, the teardown steps, counters and the ZIDE
// state that is saved with a reservation. The stream processor implements it;
// tests supply small implementations of their own.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class Console;
class MountPt;
class QObject;

class PushInStream
{
public:
    virtual ~PushInStream() = default;

    // The processor as an object, for guarded pointers and ownership.
    virtual QObject *streamObject() = 0;

    // Set-up -------------------------------------------------------------------
    virtual void init(bool verbose, Console *console, MountPt *mountPt) = 0;
    virtual void setMountPt(MountPt *mountPt) = 0;
    // With store the choice also becomes the stream's saved parse setting.
    virtual void setParsing(bool on, bool store) = 0;
    virtual bool isParsing() const = 0;
    virtual void setShowRawData(bool on) = 0;
    virtual void setShowMsgTypes(bool on) = 0;
    virtual void setShowInRtcmViewer(bool on) = 0;
    virtual void setNavFilterOn(bool on) = 0;
    virtual void setVerbose(bool on) = 0;

    // Data -----------------------------------------------------------------------
    // One chunk exactly as the source sent it.
    virtual bool processData(const QByteArray &chunk, bool pushOut) = 0;

    // Data log ---------------------------------------------------------------------
    virtual void setLogging(bool on) = 0;
    virtual bool isLogging() const = 0;
    virtual void setLogRate(int rateCode) = 0;
    // Logging switch, file name base and extension of the data log.
    virtual void setUpLogging(bool on, const QString &fileBase, const QString &extension) = 0;
    virtual void setDataFilePath(const QString &path) = 0;
    virtual void storeDataPath(const QString &path) = 0;
    virtual void closeDataLog() = 0;
    virtual qint64 getLoggedBytes() const = 0;

    // Life -----------------------------------------------------------------------------
    virtual void setStationLocated(bool on) = 0;
    virtual void setDeclaredStale(bool on) = 0;
    virtual void setActive(bool on) = 0;
    // One event of the stream's connections list; returns its time, the
    // one the weekly log records.
    virtual QDateTime addConnectionEvent(bool connected, const QString &text) = 0;
    virtual void resetStats(bool full) = 0;

    // Counters -----------------------------------------------------------------------
    virtual qint64 getBytesIn() const = 0;
    virtual qint64 getBytesOut() const = 0;
    virtual int getCurrentClients() const = 0;
    virtual qint64 getTotalSubscribers() const = 0;
    virtual qint64 getMemoryUse() const = 0;

    // ZIDE state -----------------------------------------------------------------------
    virtual bool isZideFilterActive() const = 0;
    virtual QList<int> getZideFilterList() const = 0;
    virtual bool isZideAddActive() const = 0;
    virtual QStringList getZideAddList() const = 0;
    virtual bool isZideTransActive() const = 0;
    virtual QStringList getZideTransList() const = 0;
    virtual bool getSendDuringUDecode() const = 0;
    virtual bool getForceEmptyMT1230() const = 0;
};
