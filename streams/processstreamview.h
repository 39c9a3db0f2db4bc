// What the caster table reads of a stream's processor. The stream processor
// implements it; tests supply small implementations of their own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class MountPt;

class ProcessStreamView
{
public:
    virtual ~ProcessStreamView() = default;

    // The mount point record of the stream's source.
    virtual MountPt *getMountPt() const = 0;
    // Active, at least 1,000 bytes received, and the data session at least 30 s old.
    virtual bool isFlowing() const = 0;
    // Active but silent for more than 12.5 s.
    virtual bool isStale() const = 0;
    // Milliseconds since data (re)started flowing.
    virtual qint64 getUpTimeMs() const = 0;
    virtual bool isParsing() const = 0;
    virtual qint64 getMsgsDecoded() const = 0;
    virtual bool isRtcm3() const = 0;
    // The station position has been loaded from MT1005 or MT1006.
    virtual bool isStationLocated() const = 0;
    // The ZIDE filter is on with a non-empty message list.
    virtual bool isFiltering() const = 0;
    // One more client served by this stream.
    virtual void addSubscriber() = 0;
    // The station position that the RTCM 3 decoder holds, ECEF metres (the
    // translated one while the ECEF translation is active; zeros when none was
    // decoded). False when the stream has no RTCM 3 decoder.
    virtual bool stationEcef(double ecef[3]) const = 0;

    // The latest message of each type the stream keeps for priming a rover
    // that was just moved to it (one byte block, in arrival order), their
    // count and types, and the station's location as text. Empty where the
    // stream keeps none.
    virtual QByteArray cachedMessages() const { return QByteArray(); }
    virtual int cachedMessageCount() const { return 0; }
    virtual QList<int> cachedMessageTypes() const { return QList<int>(); }
    virtual QString getLocationText(int style) const { Q_UNUSED(style) return QString(); }
    // The ZIDE station translation is on with at least one setting.
    virtual bool isTranslating() const { return false; }
};
