// The state of one stream that its processor and the processor's parts
// share: what the stream is bound to, its decoders and analyser, what it
// has counted, its health flags and switches, the format found and the
// messages of the last chunk. The processor owns it and hands it by
// reference to each part (ZIDE, content, health, navigation filter, report,
// data log); the parts read and update it beside the processor on the GUI
// thread. (StreamSharedState is another thing: the few values that all
// streams of the process share.)
#pragma once

#include "foundation/rtklibapi.h"
#include "streams/chunkmessages.h"
#include "streams/rtcm2decoder.h"
#include "streams/rtcm3decoder.h"
#include "streams/rtcm3translator.h"
#include "streams/streamcounters.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class Console;
class ConnectionsList;
class MountPt;
class PushInSourceView;
class RelaySourceView;
class RtcmViewerSink;
class StreamAnalyser;
class StreamServer;

struct StreamState
{
    // Binding.
    Console *console = nullptr;
    StreamServer *server = nullptr;
    MountPt *mountPt = nullptr;
    PushInSourceView *pushIn = nullptr;
    RelaySourceView *relay = nullptr;
    RtcmViewerSink *viewer = nullptr;
    ConnectionsList *connections = nullptr;
    QString ownerTag;
    QString mountTag;
    bool verbose = false;
    int kind = 0;
    std::unique_ptr<Rtcm2Decoder> rtcm2;
    Rtcm3Decoder rtcm3;
    std::unique_ptr<StreamAnalyser> analyser;
    // The RTCM 3 frame that was cut by the end of the analysis: the bytes of
    // it that went out raw, while its rest still has to pass through raw.
    QByteArray straddleSent;
    // Its bytes when nothing went out raw: the decoder gets them first.
    QByteArray straddleUnsent;

    // Counters and clocks.
    StreamCounters counters;
    QDateTime toolTipTime;
    QString toolTipText;
    Rtcm3Translator::Timer toolTipTimer; // age of the report cache

    // Health.
    mutable bool declaredStale = false;
    bool active = false;
    qint64 extraGapMs = 0;
    qint64 msgsDecoded = 0;

    // Switches and states.
    bool stationLocated = false;
    sta_t station;
    bool contentUpdateDue90 = false;
    bool parsing = true;
    bool sendToClients = true;
    bool sendDuringAnalysis = true;
    bool isRtcm3 = false, isRtcm2 = false, isUblox = false, isNmea = false, isHemisphere = false;
    QString savedEntryFormat;
    QString savedEntryFormatDetails;
    bool analysisStarted = false;
    bool analysisRunning = false;

    ChunkMessages chunk;

    QPointer<QObject> viewerObject;
};
