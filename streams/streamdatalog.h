// The raw side of one stream: its data log file (which processing stage it
// logs, naming, rate and folder) and the views of its bytes: console dumps in
// ASCII and hex, message-type lines, the RTCM viewer and the GGA echo window
// of a serial receiver.
#pragma once

#include "foundation/timelogfile.h"

#include <QByteArray>
#include <QString>

#include <memory>

class Console;
class GgaDisplaySink;
class ProcessStream;
struct StreamState;

class StreamDataLog
{
public:
    StreamDataLog(ProcessStream &stream, StreamState &state);
    ~StreamDataLog();

    // Data log --------------------------------------------------------------------------
    bool isLogging() const { return m_logging; }
    void setLogging(bool on);
    int getLoggingPt();
    void setLoggingPt(int stage);
    void setUpLogging(bool on, const QString &prefix, const QString &extension, bool reportEvents, int rate,
                      int stage);
    void setDataFilePath(const QString &path);
    QString getDataFilePath() const { return m_dataFilePath; }
    void setLogRate(int rate);
    // Closes the file and hands it on: every close (a roll-over, the
    // stream's end, its port's loss, logging switched off) zips and/or sends
    // the file as the Log settings say. Quitting skips the copy a closed file
    // otherwise gets, and a program that is ending starts no job: the file
    // stays listed as completed, and the next start hands it on.
    void closeDataLog(bool quitting = false);
    // Stops logging and closes the file, with no event reported.
    void stopLogging();
    // The data log's owner, as its file events name it.
    void setLogOwner(Console *console, const QString &slotLabel, const QString &name)
    {
        m_dataLog.setOwner(console, slotLabel, name, true);
    }
    // Whether the data log writes at this stage of the chunk path (1: as
    // read, 6: as sent).
    bool logsAt(int stage) const { return m_logging && m_loggingPt == stage; }
    int getLogRate() const { return m_dataLog.rate(); }
    QString getLogRateName() const { return m_dataLog.rateName(); }
    void writeDataLog(const QByteArray &chunk);
    // The data log file while one is open: its name and the bytes it holds.
    bool isDataLogOpen() const { return m_dataLog.isOpen(); }
    QString dataLogFileName() const { return m_dataLog.currentFileName(); }
    quint64 dataLogFileBytes() const { return m_dataLog.isOpen() ? quint64(qMax<qint64>(0, m_dataLog.size())) : 0; }

    // Views of the bytes ------------------------------------------------------------------
    void setShowRawData(bool on) { m_showRawData = m_showAscii = m_showHex = on; }
    // Switches off every raw view: raw data, ASCII, hex, message types and
    // the RTCM viewer.
    void hideRawViews() { m_showRawData = m_showAscii = m_showHex = m_showMsgTypes = m_showInRtcmViewer = false; }
    void setShowAscii(bool on) { m_showAscii = on; }
    bool isShowingAscii() const { return m_showAscii; }
    void setShowHex(bool on) { m_showHex = on; }
    bool isShowingHex() const { return m_showHex; }
    void setShowMsgTypes(bool on) { m_showMsgTypes = on; }
    bool isShowingMsgTypes() const { return m_showMsgTypes; }
    void setShowInRtcmViewer(bool on);
    bool isShowingInRtcmViewer() const { return m_showInRtcmViewer; }
    void forwardToRtcmViewer();
    void logRawData(const QByteArray &chunk);
    void setShowGga(bool on) { m_showGga = on; }
    bool isShowingGga() const { return m_showGga; }
    void echoGga(const QByteArray &chunk);
    void closeGgaDisplay();

private:
    ProcessStream &m_ps;
    StreamState &m_state;
    TimeLogFile m_dataLog;
    bool m_logging = false;
    int m_loggingPt = 6;
    QString m_logExtension = QStringLiteral("dat");
    QString m_dataFilePath;
    bool m_showRawData = false, m_showAscii = false, m_showHex = false;
    bool m_showMsgTypes = false;
    bool m_showInRtcmViewer = false;
    // GGA echo of serial receivers: 0 idle, 1 collecting, 2 complete.
    int m_ggaState = 0;
    quint64 m_ggaMark = 0;
    QByteArray m_ggaText;
    std::unique_ptr<GgaDisplaySink> m_ggaWindow;
    bool m_showGga = false;

    void handOn(const QString &path);
};
