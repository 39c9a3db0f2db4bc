// A pushed-in source's view of its stream processor: the processor of a
// push-in stream, created by the server for the source, seen through the
// source's own interface. The adapter is a child of the processor and goes
// with it.
#pragma once

#include "streams/pushinstream.h"

#include <QObject>
#include <QPointer>

class ProcessStream;
class RtcmViewerSink;
class StreamServer;

class ProcessStreamPushIn : public QObject, public PushInStream
{
    Q_OBJECT
public:
    // Creates the processor (kind push-in) as a child of the source object.
    static ProcessStreamPushIn *create(QObject *source, StreamServer *server, RtcmViewerSink *viewer = nullptr);

    ProcessStream *processStream() const { return m_stream.data(); }

    QObject *streamObject() override;
    void init(bool verbose, Console *console, MountPt *mountPt) override;
    void setMountPt(MountPt *mountPt) override;
    void setParsing(bool on, bool store) override;
    bool isParsing() const override;
    void setShowRawData(bool on) override;
    void setShowMsgTypes(bool on) override;
    void setShowInRtcmViewer(bool on) override;
    void setNavFilterOn(bool on) override;
    void setVerbose(bool on) override;
    bool processData(const QByteArray &chunk, bool pushOut) override;
    void setLogging(bool on) override;
    bool isLogging() const override;
    void setLogRate(int rateCode) override;
    void setUpLogging(bool on, const QString &fileBase, const QString &extension) override;
    void setDataFilePath(const QString &path) override;
    void storeDataPath(const QString &path) override;
    void closeDataLog() override;
    qint64 getLoggedBytes() const override;
    void setStationLocated(bool on) override;
    void setDeclaredStale(bool on) override;
    void setActive(bool on) override;
    QDateTime addConnectionEvent(bool connected, const QString &text) override;
    void resetStats(bool full) override;
    qint64 getBytesIn() const override;
    qint64 getBytesOut() const override;
    int getCurrentClients() const override;
    qint64 getTotalSubscribers() const override;
    qint64 getMemoryUse() const override;
    bool isZideFilterActive() const override;
    QList<int> getZideFilterList() const override;
    bool isZideAddActive() const override;
    QStringList getZideAddList() const override;
    bool isZideTransActive() const override;
    QStringList getZideTransList() const override;
    bool getSendDuringUDecode() const override;
    bool getForceEmptyMT1230() const override;

private:
    ProcessStreamPushIn(ProcessStream *stream, StreamServer *server, RtcmViewerSink *viewer);

    QPointer<ProcessStream> m_stream;
    StreamServer *m_server = nullptr;
    RtcmViewerSink *m_viewer = nullptr;
};
