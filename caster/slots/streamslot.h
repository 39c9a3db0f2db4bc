// One stream slot as the server's registry sees it, whatever its kind
// (relay, serial, PUSH-In, PUSH-Out, NEAR, raw TCP): its records, its
// processor, its connection state and the few actions the periodic tasks
// take on it. The slot classes implement it; the registry lists them.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

class MountPt;
class NearestView;
class ParsedStream;
class ProcessStreamView;
class PushOutSlotView;
class QObject;
class StreamSink;

class StreamSlot
{
public:
    // Connection states of relay and PUSH-Out slots.
    enum State { Idle = 0, Connecting = 2, ConnectedWithData = 3, Reconnecting = 4, Disabled = 5 };

    virtual ~StreamSlot() = default;
    // The slot as an object: it is released with deleteLater and watched by
    // guarded pointers.
    virtual QObject *slotObject() = 0;
    // The kind, as a MountPtType value.
    virtual int slotKind() const = 0;
    // The slot's own record.
    virtual MountPt *slotMountPt() = 0;
    // The remote end a PUSH-Out slot pushes to; null for other kinds.
    virtual MountPt *targetMountPt() { return nullptr; }
    // Gives the slot its number (the "#O001" of its label) wherever the slot
    // shows it.
    virtual void setSlotIndex(int index);
    // The stream's processor; null when there is none (not set up yet, gone,
    // or a raw TCP slot without a connected source).
    virtual ProcessStreamView *processStream() const = 0;
    // The state of a relay or PUSH-Out connection; -1 for other kinds.
    virtual int connectionState() const { return -1; }
    // The port a raw TCP slot listens on; 0 for other kinds.
    virtual quint16 listenPort() const { return 0; }
    // Successful connections of the source so far.
    virtual int connectionCount() const { return 0; }
    virtual void setConnectionCount(int count) { Q_UNUSED(count); }
    virtual void resetConnectionStats() {}
    // A waiting relay tries to connect again at once.
    virtual void retryConnectLogic() {}
    // The minute check of a running stream's bandwidth (the server has
    // compared its position with its ZIDE translation just before).
    virtual void runMinuteChecks() {}
    // Turns parsing on with every option.
    virtual void forceParsing() {}
    // The agent text of a PUSH-In source.
    virtual QString agentText() const { return QString(); }
    // A PUSH-In replaced by a newer one of the same mount point.
    virtual bool isDuplicate() const { return false; }

    // Views of the same slot for the fan-out and the NEAR pools; null where
    // the kind has none.
    virtual StreamSink *streamSink() { return nullptr; }
    virtual PushOutSlotView *pushOutView() { return nullptr; }
    virtual NearestView *nearView() { return nullptr; }
    virtual ParsedStream *parsedStream() { return nullptr; }
    // Sort keys of the stream tables.
    // The share of the time the slot was connected, in percent.
    virtual float percentConnected() const { return 0.0f; }
    virtual int dataOutages() const { return 0; }
    virtual int currentClients() const { return 0; }
    virtual qint64 totalClients() const { return 0; }
    virtual bool isLogging() const { return false; }
    virtual bool isZideActive() const { return false; }

    // The slot's keys in its kind's settings group, in writing order (base
    // numbers as the record's nine-digit text).
    virtual QList<QPair<QString, QVariant>> settingsValues() const { return {}; }

    // The slot's own reader of its settings group: takes the stored values
    // (every key of the kind, defaults filled in) on a re-read.
    virtual void readStoredSettings(const QVariantMap &values) { Q_UNUSED(values); }
    // Opens the slot's source (a serial port); false when it did not open.
    virtual bool openSource() { return false; }
    // Closes the slot's source (a raw TCP port stops listening).
    virtual void closeSource() {}

    // Bytes received by the source so far.
    virtual quint64 bytesIn() const { return 0; }
    virtual quint64 bytesOut() const { return 0; }
};
