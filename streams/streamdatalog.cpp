#include "streams/streamdatalog.h"
#include "foundation/texthelpers.h"

#include "streams/processstream.h"
#include "streams/streamstate.h"
#include "streams/streamcastertable.h"
#include "model/mountpt.h"
#include "foundation/appsettings.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/cpuload.h"
#include "foundation/encoding.h"
#include "foundation/labels.h"
#include "foundation/textlists.h"
#include "foundation/timetexts.h"
#include "foundation/validators.h"
#include "streams/ggadisplaysink.h"
#include "streams/pushinsourceview.h"
#include "streams/relaysourceview.h"
#include "streams/rtcmviewersink.h"
#include "streams/streamanalyser.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

StreamDataLog::StreamDataLog(ProcessStream &stream, StreamState &state)
    : m_ps(stream)
    , m_state(state)
{
}

// The GGA window is only forward-declared in the header.
StreamDataLog::~StreamDataLog() = default;

void StreamDataLog::closeDataLog(bool quitting)
{
    if (!m_dataLog.isOpen())
        return;
    const QString path = QFileInfo(m_dataLog.fileName()).absoluteFilePath();
    m_dataLog.closeFile(quitting);
    if (!quitting)
        handOn(path);
}

// The one way a closed data log goes on to its zip and upload job.
void StreamDataLog::handOn(const QString &path)
{
    // A program that is ending starts no job (a stop never waits on FTP):
    // the file stays listed as completed, and the next start hands it on.
    if (!m_state.server || m_state.server->isQuitting())
        return;
    AppSettings *settings = AppSettings::instance();
    const bool compress = settings->getSwitch(QStringLiteral("Log"), QStringLiteral("compressFile"), false);
    const bool send = settings->getSwitch(QStringLiteral("Log"), QStringLiteral("sendFile"), false);
    if (compress || send)
        m_state.server->handOffDataFile(path, m_state.ownerTag, m_state.mountTag);
}

void StreamDataLog::stopLogging()
{
    if (m_logging)
        closeDataLog();
    m_logging = false;
    m_dataLog.setReportEvents(false);
}

void StreamDataLog::setLogging(bool on)
{
    if (m_logging && !on)
        closeDataLog();
    m_logging = on;
}

int StreamDataLog::getLoggingPt()
{
    m_loggingPt = std::clamp(m_loggingPt, 0, 6);
    return m_loggingPt;
}

void StreamDataLog::setLoggingPt(int stage)
{
    if (stage >= 2 && stage <= 5) {
        m_loggingPt = 6;
        m_ps.log(QStringLiteral("Logging at ZIDE mid-process steps not yet enabled, selection moved to output"), 6);
        return;
    }
    m_loggingPt = stage;
}

void StreamDataLog::setUpLogging(bool on, const QString &prefix, const QString &extension, bool reportEvents,
                                 int rate, int stage)
{
    m_logging = on;
    m_loggingPt = stage;
    m_logExtension = extension;
    m_dataLog.setNaming(prefix, extension, reportEvents, rate);
}

// The folder of the data log files; the file name base stays.
void StreamDataLog::setDataFilePath(const QString &path)
{
    m_dataFilePath = path;
    const QString base = QFileInfo(m_dataLog.prefix()).fileName();
    if (!base.isEmpty())
        m_dataLog.setPrefix(QDir(path).filePath(base));
}

void StreamDataLog::setLogRate(int rate)
{
    m_dataLog.setNaming(m_dataLog.prefix(), m_logExtension, m_dataLog.reportsEvents(), rate);
}

void StreamDataLog::setShowInRtcmViewer(bool on)
{
    m_showInRtcmViewer = on;
    if (on && m_state.viewer && m_state.viewerObject)
        m_state.viewer->showViewer();
}

void StreamDataLog::writeDataLog(const QByteArray &chunk)
{
    m_state.counters.bytesLogged += quint64(chunk.size());
    // A roll-over is a close like any other: the file for the time that
    // ended goes on through the same path, and the write opens the next.
    if (m_dataLog.isOpen() && m_dataLog.fileNameForNow() != m_dataLog.fileName())
        closeDataLog();
    m_dataLog.writeToLog(chunk, false);
}

void StreamDataLog::logRawData(const QByteArray &chunk)
{
    const QString port = m_state.mountPt && !m_state.mountPt->serialPortName().isEmpty()
        ? QStringLiteral("On Port %1, ").arg(escHtml(m_state.mountPt->serialPortName()))
        : QString();
    const QString name = escHtml(m_ps.getMountPtName());
    const QString label = escHtml(m_ps.mountPtSlotLabel());
    const QString size = bytesText(quint64(chunk.size()));
    QString text;
    if (m_showHex)
        text = QStringLiteral("%1MountPt <b>%2</b> %3 [#%4] Raw data in Hex format...").arg(port, name, size, label)
            + QStringLiteral("<pre>%1</pre>").arg(hexDumpHtml(chunk, 16, m_state.isRtcm2, m_state.isRtcm3, false));
    if (m_showAscii) {
        if (!text.isEmpty())
            text += QLatin1String("<br>");
        text += QStringLiteral("%1MountPt <b>%2</b> %3 [#%4] Raw data in ASCII... (if printable)<br>")
                    .arg(port, name, size, label);
        QString ascii = QString::fromLatin1(chunk.left(201)).toHtmlEscaped();
        ascii.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        if (ascii.size() > 400)
            ascii = ascii.left(400) + QStringLiteral("    ... trimmed to the first 400 chars.");
        text += ascii + QLatin1String("<br>");
    }
    if (text.isEmpty())
        text = QStringLiteral("%1MountPt <b>%2</b> is %3 Bytes [#%4] (enable Hex or ASCII formats to see more.")
                   .arg(port, name)
                   .arg(chunk.size())
                   .arg(label);
    m_ps.log(text, 4);
}

// Collects the receiver's GGA sentence across chunks; a partial sentence is
// dropped after 200 bytes. The first complete sentence opens the window.
void StreamDataLog::echoGga(const QByteArray &chunk)
{
    const int i = chunk.indexOf("$GPGGA");
    int e = -1;
    if (m_ggaState == 1 && m_state.counters.bytesIn - m_ggaMark > 200) {
        m_ggaState = 0;
        m_ggaText.clear();
    }
    if (m_ggaState == 0 && i >= 0) {
        m_ggaState = 1;
        m_ggaMark = m_state.counters.bytesIn + quint64(i);
    }
    if (m_ggaState == 1) {
        const int k = chunk.indexOf('*', i >= 0 ? i + 6 : 0);
        if (k >= 0) {
            e = chunk.indexOf("\r\n", k + 2);
            if (e >= 0)
                m_ggaState = 2;
        }
    }
    if (i >= 0)
        m_ggaText = e >= 0 ? chunk.mid(i, e + 2 - i) : chunk.mid(i);
    else if (e < 0 && m_ggaState == 1)
        m_ggaText += chunk;
    else if (e >= 0 && m_ggaState == 2)
        m_ggaText += chunk.left(e + 2);
    if (m_ggaState != 2)
        return;
    if (!m_ggaWindow) {
        m_ggaWindow.reset(m_state.server ? m_state.server->createGgaDisplay() : nullptr);
        if (m_ggaWindow)
            m_ggaWindow->start(m_ps.getMountPtName());
    } else {
        m_ggaWindow->showGga(QString::fromLatin1(m_ggaText));
    }
    m_ggaState = 0;
    m_ggaText.clear();
}

void StreamDataLog::closeGgaDisplay()
{
    m_ggaWindow.reset();
}

void StreamDataLog::forwardToRtcmViewer()
{
    if (!m_state.viewer || !m_state.viewerObject) {
        m_ps.log(QStringLiteral("<b>ERROR:</b> No rtcm3Viewer is installed on %1").arg(escHtml(m_ps.mountPtSlotLabel())), 2);
        return;
    }
    if (m_state.chunk.msgsInChunk <= 0)
        return;
    m_state.viewer->setScreenUpdates(false);
    const QString name = m_ps.getMountPtName();
    for (int i = 0; i < m_state.chunk.msgsInChunk && i < m_state.chunk.frames.size() && !name.isEmpty(); ++i) {
        if (m_state.verbose)
            m_ps.log(QStringLiteral("Stream#%1 <b>%2</b>, %3 msg in set, type:%4, forwarded to RTCM viewer.")
                    .arg(escHtml(m_ps.mountPtSlotLabel()), escHtml(name), ordinalText(i + 1), escHtml(m_state.chunk.getTextAt(i).mid(5, 5))),
                4);
        m_state.viewer->addMessage(m_state.server ? m_state.server->mountPtSourceText(m_state.mountPt) : QString(), name, m_state.chunk.types.value(i),
                             m_state.chunk.isFilteredAt(i), m_state.chunk.isTranslatedAt(i), m_state.chunk.getTextAt(i), m_state.chunk.frames.at(i), &m_state.rtcm3.state(),
                                  m_state.chunk.getEphAt(i));
    }
    m_state.viewer->setScreenUpdates(true);
}
