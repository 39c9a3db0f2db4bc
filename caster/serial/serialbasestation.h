// A GNSS receiver on a serial port as one stream of the caster. The source
// owns the port, a read timer, the stream's record (type Serial), the port
// parameters, the caster entry, the two device command files and the
// stream's processor. Bringing it up opens and configures the port, sends
// the set-up file (without blocking: the stream goes up when the send ends)
// and publishes the mount point; bringing it down withdraws the mount point
// at once, sends the tear-down file and then closes the port. Until the
// stream is up, and while a command file is being sent, the port's bytes
// never reach the stream.
//
// A port that fails (a read or port error, or no byte for kSilentPortMs
// while the stream is up) is noticed: the stream is taken down as at any end
// and the port closed. Once the slot has been asked to come up (at caster
// start or by the operator) it tries to open its port again every
// kReopenIntervalMs, also when the port was missing from the start, and
// sends its set-up file when it can; the reopened stream is listed with the
// port's first bytes, so a receiver that stays silent behind an open port
// is not listed again. Only a disconnect ends the tries. The ticks of the
// read timer drive both, timed by the injected clock.
//
// The server keeps these sources as its UART slots (the slot factory makes
// them from the "UART" group), opens them at caster start and closes them
// at shut-down. GUI thread only.
#pragma once

#include "caster/server/castersettings.h"
#include "caster/slots/processstreamparsed.h"
#include "caster/slots/processstreamsink.h"
#include "caster/serial/serialportsettings.h"
#include "caster/serial/serialhomelocation.h"
#include "caster/slots/streamslot.h"
#include "model/casterentryfields.h"
#include "model/mountpt.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class Console;
class ProcessStream;
class QSerialPort;
class QTimer;
class RtcmViewerSink;
class SerialCommandFiles;
class SerialPortControl;
class TheServer;

class serialBaseStation : public QObject, public StreamSlot, public SerialHomeLocation
{
    Q_OBJECT
public:
    // Largest amount the port buffers; past it the port stops reading the device.
    static constexpr qint64 kReadBufferBytes = 1 << 20;
    // A port that has sent nothing for this long while its stream is up is
    // taken as gone: the time a silent pushed-in stream is given.
    static constexpr qint64 kSilentPortMs = 90000;
    // Between two tries to open a lost or missing port.
    static constexpr qint64 kReopenIntervalMs = 10000;

    explicit serialBaseStation(QObject *parent = nullptr);
    // From a slot's stored record: port name (its stored parameters are
    // read), caster entry text, logging switches and the two file paths.
    serialBaseStation(const CasterSettings &record, QObject *parent = nullptr);
    ~serialBaseStation() override;

    void Init(Console *console, bool verbose, TheServer *server, RtcmViewerSink *rtcmViewer, int logRateCode,
              const QString &dataFolder, int slotIndex, int baseNumber, const QString &accountName);
    // The per-slot values of the "UART" group (every key, defaults filled in).
    void loadSlotSettings(const QVariantMap &values);

    // Brings the stream up; false (with the reason in status) when the port
    // does not open or the caster entry has no mount point name. True once
    // the port is open: the stream goes up when the set-up file is sent.
    bool connectPort(QString *status);
    // Takes the stream down at once, then sends the tear-down file and
    // closes the port; status gets the text to log, or stays empty.
    void disconnectPort(QString *status);
    // True while the stream is on its way up or the port waits for the end
    // of its tear-down file.
    bool isConnecting() const { return m_connecting; }
    bool isTearingDown() const { return m_tearingDown; }
    // True while the slot waits to open its lost or missing port again.
    bool isAwaitingPort() const { return m_keepOpen && !isPortOpen(); }

    QString getStatusText() const;
    QString getSummaryHtml() const;
    QString buildStrLine() const;

    // Takes an accepted caster entry: the published STR line, the entry's
    // fields, name and hidden flag; a RAW or RTCM format stops parsing. The
    // serial slots are saved.
    void applyCasterEntry(const QString &strLine, const CasterEntryFields &fields, bool hidden);
    bool isVerbose() const { return m_verbose; }
    Console *console() const;
    TheServer *server() const;

    SerialPortSettings portSettings() const { return m_settings; }
    void setPortSettings(const SerialPortSettings &settings);
    CasterEntryFields casterEntryFields() const { return m_entry; }
    void setCasterEntryFields(const CasterEntryFields &fields);
    QString setUpFilePath() const { return m_setUpPath; }
    QString tearDownFilePath() const { return m_tearDownPath; }
    void setSetUpFilePath(const QString &path) { m_setUpPath = path; }
    void setTearDownFilePath(const QString &path) { m_tearDownPath = path; }
    SerialCommandFiles *commandFiles() const { return m_commands; }
    // The parameter side of the port (tests record what is set through it).
    void setPortControl(SerialPortControl *control);

    void setLogging(bool on);
    void setParsingOn(bool on);
    void setShowInRtcmViewer(bool on);
    void setVerbose(bool on);
    void setLogReportEvents(bool on);
    void resetStats();
    void storeDataPath(const QString &path);

    ProcessStream *getProcessStream() const { return m_stream; }
    bool isPortOpen() const;
    QString portName() const;
    QString alias() const { return m_mountPt.alias(); }
    qint64 getBytesLogged() const;
    bool hasLoggingStage() const { return m_loggingStage != 0; }

    // StreamSlot
    QObject *slotObject() override { return this; }
    int slotKind() const override { return MountPtType::Serial; }
    MountPt *slotMountPt() override { return &m_mountPt; }
    ProcessStreamView *processStream() const override;
    StreamSink *streamSink() override;
    ParsedStream *parsedStream() override;
    int currentClients() const override;
    qint64 totalClients() const override;
    bool isLogging() const override;
    bool isZideActive() const override;
    quint64 bytesIn() const override;
    quint64 bytesOut() const override;
    void forceParsing() override;
    QList<QPair<QString, QVariant>> settingsValues() const override;
    bool openSource() override;
    void closeSource() override;

    // SerialHomeLocation
    void setHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                         const QString &longitude) override;

    // The caster entry as one stored text of 13 fields and back.
    static QString casterEntryText(const CasterEntryFields &fields);
    static void readCasterEntryText(const QString &text, CasterEntryFields *fields);

public slots:
    void ReadData();

private:
    void construct();
    void log(const QString &text, int level) const;
    // A line the operator must see: the console, and stderr without a window.
    void tell(const QString &html, const QString &plain) const;
    bool openPort(const SerialPortSettings &settings, QString *status, bool quiet = false);
    void startSession();
    void onPortError(int error);
    void portLost(const QString &why, bool silent = false);
    void tryReopen();
    void armReopen();
    qint64 nowMs() const;
    // Takes the stream out of the table and ends its session (the port
    // stays as it is); `record` is the end's line in the connection records.
    void takeStreamDown(bool wasOpen, bool wasUp, const QString &record);
    void finishConnect();
    // Lists the stream in the caster table and starts its session.
    void publish();
    void failConnect();
    void closePortNow();
    void onSendFinished(bool setUp);

    bool m_verbose = false;
    QPointer<Console> m_console;
    QString m_ownerTag;
    QString m_mountTag;
    QPointer<TheServer> m_server;
    QSerialPort *m_port = nullptr;
    SerialPortControl *m_control = nullptr;
    bool m_ownsControl = false;
    MountPt m_mountPt;
    QTimer *m_readTimer = nullptr;
    QString m_setUpPath;
    QString m_tearDownPath;
    SerialCommandFiles *m_commands = nullptr;
    SerialPortSettings m_settings;
    CasterEntryFields m_entry;
    ProcessStream *m_stream = nullptr;
    bool m_discardInbound = true;
    bool m_connecting = false;
    bool m_tearingDown = false;
    bool m_rawLogging = true;
    int m_loggingStage = 0;
    bool m_logReportEvents = true;
    bool m_bound = false;
    // The slot was asked to come up and not yet to go down: a lost or
    // missing port is tried again.
    bool m_keepOpen = false;
    qint64 m_nextReopenMs = 0;
    qint64 m_lastDataMs = 0;
    bool m_lostTold = false;
    // Reopened after a loss: listed with the first bytes.
    bool m_awaitingData = false;
    // The last loss was silence, not a port that went away.
    bool m_lostSilent = false;
    ProcessStreamSink m_sink;
    ProcessStreamParsed m_parsed;
};
