/*
 * Lets a push-in source drive its stream processor through the source's own interface, with no
 * stream state kept on this side. Creation builds the processor under the source and this adapter
 * under the processor, so deleting the source takes down both. Calls then forward to the processor
 * or to its data log, navigation filter, ZIDE or counters part, with a few arguments fixed and
 * counters cast to the interface's signed types. Apart from streamObject(), the forwarding methods
 * dereference the processor unchecked and need it alive.
 */
#include "streams/processstreampushin.h"

#include "model/mountpt.h"
#include "foundation/connectionslist.h"
#include "streams/processstream.h"

ProcessStreamPushIn *ProcessStreamPushIn::create(QObject *source, StreamServer *server, RtcmViewerSink *viewer)
{
    auto *stream = new ProcessStream(source, MountPtType::PushIn);
    return new ProcessStreamPushIn(stream, server, viewer);
}

ProcessStreamPushIn::ProcessStreamPushIn(ProcessStream *stream, StreamServer *server, RtcmViewerSink *viewer)
    : QObject(stream)
    , m_stream(stream)
    , m_server(server)
    , m_viewer(viewer)
{
}

QObject *ProcessStreamPushIn::streamObject()
{
    // Null once the processor has been destroyed, because the guarded pointer clears itself.
    return m_stream.data();
}

void ProcessStreamPushIn::init(bool verbose, Console *console, MountPt *mountPt)
{
    // The server and viewer held since creation reach the processor only here, so init belongs
    // before the first chunk.
    m_stream->init(verbose, console, m_server, mountPt, m_viewer);
}

void ProcessStreamPushIn::setMountPt(MountPt *mountPt)
{
    m_stream->setMountPt(mountPt);
}

void ProcessStreamPushIn::setParsing(bool on, bool store)
{
    // The two false arguments keep a parsing switch from rerunning the format analysis or
    // resetting the decoders.
    m_stream->setParsing(on, false, false, store);
}

bool ProcessStreamPushIn::isParsing() const
{
    return m_stream->isParsing();
}

void ProcessStreamPushIn::setShowRawData(bool on)
{
    m_stream->dataLog().setShowRawData(on);
}

void ProcessStreamPushIn::setShowMsgTypes(bool on)
{
    m_stream->dataLog().setShowMsgTypes(on);
}

void ProcessStreamPushIn::setShowInRtcmViewer(bool on)
{
    m_stream->dataLog().setShowInRtcmViewer(on);
}

void ProcessStreamPushIn::setNavFilterOn(bool on)
{
    m_stream->navFilter().setNavFilterOn(on);
}

void ProcessStreamPushIn::setVerbose(bool on)
{
    m_stream->setVerbose(on);
}

bool ProcessStreamPushIn::processData(const QByteArray &chunk, bool pushOut)
{
    // The by-value chunk parameter shares the caller's buffer, so no bytes are copied here;
    // pushOut becomes the processor's quiet flag.
    return m_stream->processData(chunk, pushOut);
}

void ProcessStreamPushIn::setLogging(bool on)
{
    m_stream->dataLog().setLogging(on);
}

bool ProcessStreamPushIn::isLogging() const
{
    return m_stream->dataLog().isLogging();
}

void ProcessStreamPushIn::setLogRate(int rateCode)
{
    m_stream->dataLog().setLogRate(rateCode);
}

void ProcessStreamPushIn::setUpLogging(bool on, const QString &fileBase, const QString &extension)
{
    StreamDataLog &log = m_stream->dataLog();
    // The current rate and logging point are read back and passed in again, so this call changes
    // neither; setLogRate() is the way to change the rate.
    log.setUpLogging(on, fileBase, extension, true, log.getLogRate(), log.getLoggingPt());
}

void ProcessStreamPushIn::setDataFilePath(const QString &path)
{
    m_stream->dataLog().setDataFilePath(path);
}

void ProcessStreamPushIn::storeDataPath(const QString &path)
{
    m_stream->dataLog().setDataFilePath(path);
}

void ProcessStreamPushIn::closeDataLog()
{
    m_stream->dataLog().closeDataLog();
}

qint64 ProcessStreamPushIn::getLoggedBytes() const
{
    return qint64(m_stream->counters().getBytesLogged());
}

void ProcessStreamPushIn::setStationLocated(bool on)
{
    m_stream->setStationLocated(on);
}

void ProcessStreamPushIn::setDeclaredStale(bool on)
{
    m_stream->setDeclaredStale(on);
}

void ProcessStreamPushIn::setActive(bool on)
{
    m_stream->setActive(on);
}

QDateTime ProcessStreamPushIn::addConnectionEvent(bool connected, const QString &text)
{
    // The list pointer is used unchecked, so the processor must already have its connections list
    // when the source reports an event.
    return m_stream->getConnectionsList()->AddRecord(connected, 1, text);
}

void ProcessStreamPushIn::resetStats(bool full)
{
    m_stream->resetStats(full);
}

qint64 ProcessStreamPushIn::getBytesIn() const
{
    return qint64(m_stream->getBytesIn());
}

qint64 ProcessStreamPushIn::getBytesOut() const
{
    return qint64(m_stream->getBytesOut());
}

int ProcessStreamPushIn::getCurrentClients() const
{
    // The processor clamps its counter at zero before the unsigned cast, so a count of -1 arrives
    // here as 0.
    return int(m_stream->getCurrentClients());
}

qint64 ProcessStreamPushIn::getTotalSubscribers() const
{
    return qint64(m_stream->getTotalSubscribers());
}

qint64 ProcessStreamPushIn::getMemoryUse() const
{
    return m_stream->getMemoryUse();
}

bool ProcessStreamPushIn::isZideFilterActive() const
{
    return m_stream->zide().isZideFilterActive();
}

QList<int> ProcessStreamPushIn::getZideFilterList() const
{
    // Returned by value: editing the list does not alter the processor's filter.
    return m_stream->zide().getZideFilterList();
}

bool ProcessStreamPushIn::isZideAddActive() const
{
    return m_stream->zide().isZideAddActive();
}

QStringList ProcessStreamPushIn::getZideAddList() const
{
    return m_stream->zide().getZideAddList();
}

bool ProcessStreamPushIn::isZideTransActive() const
{
    return m_stream->zide().isZideTransActive();
}

QStringList ProcessStreamPushIn::getZideTransList() const
{
    return m_stream->zide().getZideTransList();
}

bool ProcessStreamPushIn::getSendDuringUDecode() const
{
    return m_stream->getSendDuringUDecode();
}

bool ProcessStreamPushIn::getForceEmptyMT1230() const
{
    return m_stream->zide().getForceEmptyMT1230();
}
