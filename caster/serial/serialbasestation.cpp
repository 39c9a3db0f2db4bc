/*
 * Runs one serial receiver as a caster stream: opens the port, sends an optional set-up command
 * file, publishes the mount point and feeds the bytes read to a ProcessStream. connectPort leads
 * through openPort and startSession to finishConnect and publish; disconnectPort takes the stream
 * down, sends the tear-down file and closes the port. ReadData, driven by a timer once Init has
 * run, also notices a silent port and, while m_keepOpen is set, reopens a lost one. The flags
 * m_connecting, m_tearingDown, m_awaitingData and m_discardInbound say which phase the port is in,
 * and the handlers act on them.
 */
#include "caster/serial/serialbasestation.h"

#include "foundation/admissionvalues.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/server/desktopactions.h"
#include "caster/serial/qserialportcontrol.h"
#include "caster/serial/serialcommandfiles.h"
#include "caster/server/serverstreamhost.h"
#include "caster/server/servercounters.h"
#include "caster/slots/slotsettings.h"
#include "caster/slots/slotsettingsgroups.h"
#include "caster/server/theserver.h"
#include "foundation/clock.h"
#include "foundation/connectionslist.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "streams/processstream.h"

#include <QDebug>
#include <QSerialPort>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include "foundation/texthelpers.h"

namespace {
// Splits a stored list at a comma followed by a line-break tag and drops empty pieces, so an empty
// text gives an empty list and not a list with one empty item.
QStringList listItems(const QString &text)
{
    QStringList out;
    for (const QString &s : text.split(QStringLiteral(",<br>"), Qt::SkipEmptyParts))
        out << s;
    return out;
}
} // namespace

serialBaseStation::serialBaseStation(QObject *parent) : QObject(parent)
{
    construct();
}

serialBaseStation::serialBaseStation(const CasterSettings &record, QObject *parent) : QObject(parent)
{
    // Comes first, because the lines below write into the stream and the mount point it prepares.
    construct();
    m_settings.name = record.text1.trimmed();
    m_settings.loadStored(m_settings.name);
    readCasterEntryText(record.text2, &m_entry);
    setParsingOn(true);
    // The flag is held twice: publish and settingsValues use m_rawLogging, while the data log has
    // its own switch.
    m_rawLogging = record.flag2;
    if (m_stream)
        m_stream->dataLog().setLogging(record.flag2);
    m_loggingStage = record.number;
    m_setUpPath = record.text3;
    m_tearDownPath = record.text4;
    m_mountPt.setHidden(record.flag3);
}

// Builds the parts both constructors share. The timer is created here but started in Init, so no
// read or reopen happens before that.
void serialBaseStation::construct()
{
    m_mountPt.setType(MountPtType::Serial);
    m_stream = new ProcessStream(this, MountPtType::Serial);
    m_stream->dataLog().setLogRate(9);
    m_stream->dataLog().setLogging(true);
    m_stream->setParsing(true, false, false, false);
    m_stream->dataLog().setShowRawData(false);
    m_stream->dataLog().setShowMsgTypes(false);
    m_stream->dataLog().setShowInRtcmViewer(false);
    m_port = new QSerialPort(this);
    // A receiver that outruns the reads stops at this much instead of
    // growing the buffer without end.
    m_port->setReadBufferSize(kReadBufferBytes);
    // Works on m_port and is owned here until setPortControl replaces it.
    m_control = new QSerialPortControl(m_port);
    m_ownsControl = true;
    // Queued: the port is closed in the handler, never inside its own read.
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onPortError(int(e)); },
            Qt::QueuedConnection);
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(500);
    m_commands = new SerialCommandFiles(this);
    connect(m_commands, &SerialCommandFiles::sendFinished, this, &serialBaseStation::onSendFinished);
    // Incoming bytes are thrown away until finishConnect declares the set-up over.
    m_discardInbound = true;
}

serialBaseStation::~serialBaseStation()
{
    // The count is taken while the stream still exists and is kept in the server's counters under
    // the display name.
    if (m_server && m_stream)
        m_server->counters().setLastStreamUserCount(m_mountPt.displayName(), int(m_stream->getTotalSubscribers()));
    // The table was given a pointer to the member m_mountPt, so the entry has to go before this
    // object does.
    if (m_server && m_server->casterTable())
        m_server->casterTable()->removeMountPt2(&m_mountPt);
    delete m_commands; // ends a running send before the port goes
    m_commands = nullptr;
    delete m_stream;
    m_stream = nullptr;
    // An injected control belongs to whoever passed it in. The port is a child of this object and
    // is deleted by QObject afterwards, so an owned control goes before the port it points to.
    if (m_ownsControl)
        delete m_control;
}

// Swaps the object through which openPort applies the line settings; opening, reading and closing
// still go to m_port. The caller keeps ownership of the new control and must keep it alive as long
// as this station may open its port.
void serialBaseStation::setPortControl(SerialPortControl *control)
{
    if (m_ownsControl)
        delete m_control;
    m_control = control;
    m_ownsControl = false;
}

// Without a console the text is dropped, so calls before Init leave no entry.
void serialBaseStation::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

// Reports an event in two forms: marked-up text for the console, in which the caller has to escape
// names, and plain text for stderr when there is no server or the server has no desktop.
void serialBaseStation::tell(const QString &html, const QString &plain) const
{
    log(html, 2);
    // Without a window nobody reads the console as it happens.
    if (!m_server || !m_server->desktopActions())
        QTextStream(stderr) << "veskNTRIP: " << plain << '\n';
}

// Monotonic time, so that a change of the wall clock neither triggers nor delays the silence check
// and the wait before a reopen.
qint64 serialBaseStation::nowMs() const
{
    return Clock::instance()->monotonicMs();
}

// Ties the station to its slot and starts the read timer. It opens no port: connectPort does that,
// and until then m_keepOpen is not set, so the ticks over the closed port do nothing.
void serialBaseStation::Init(Console *console, bool verbose, TheServer *server, RtcmViewerSink *rtcmViewer,
                             int logRateCode, const QString &dataFolder, int slotIndex, int baseNumber,
                             const QString &accountName)
{
    m_console = console;
    m_verbose = verbose;
    m_server = server;
    m_mountPt.setType(MountPtType::Serial);
    m_mountPt.setSlotIndex(slotIndex);
    // A number below 1 counts as not given, and the server hands out the next one. Without a
    // server the value is used as passed.
    if (baseNumber < 1 && server)
        baseNumber = server->counters().nextBaseNumber();
    m_mountPt.setBaseNumber(baseNumber);
    m_mountPt.setAccountName(accountName);
    m_mountPt.setSerialPortName(m_settings.name);
    // The tags are made here already so that the error below can be logged under them; they are
    // made again once the mount point has its name.
    m_mountPt.labelAndArrowName(&m_ownerTag, &m_mountTag);
    if (!m_port || !m_readTimer) {
        log(QStringLiteral("ERROR: Unable to allocate in SerialBaseStation::Init(), aborting."), 4);
        qDebug() << "In serialBaseStation::Init, Step C, error";
        return;
    }
    // The unique connection keeps a second Init from running ReadData twice per tick.
    connect(m_readTimer, &QTimer::timeout, this, &serialBaseStation::ReadData, Qt::UniqueConnection);
    m_readTimer->start();
    m_mountPt.setStrLine(buildStrLine(), true);
    m_mountPt.setName(m_entry.mountPt);
    m_mountPt.setAlias(m_entry.mountPt);
    m_mountPt.labelAndArrowName(&m_ownerTag, &m_mountTag);
    if (m_stream) {
        m_stream->init(verbose, console, server ? &server->streamHost() : nullptr, &m_mountPt, rtcmViewer);
        m_stream->dataLog().setLogRate(logRateCode);
        m_stream->dataLog().setDataFilePath(dataFolder);
    }
    m_commands->bind(verbose, console, &m_mountPt, m_port);
    if (server)
        m_commands->setDesktop(server->desktopActions());
    // Set last, so the early return above leaves it untouched.
    m_bound = true;
}

// Applies the saved values of a slot. A switch that is missing or that switchValue cannot
// interpret takes its default: parsing and zide_SendDuringUDecode on, the others off. Missing
// position values become 0.
void serialBaseStation::loadSlotSettings(const QVariantMap &v)
{
    setParsingOn(switchValue(v.value(QStringLiteral("parsing"))).value_or(true));
    if (m_stream) {
        m_stream->setSendDuringUDecode(switchValue(v.value(QStringLiteral("zide_SendDuringUDecode"))).value_or(true));
        StreamZide &z = m_stream->zide();
        z.setZideFilterText(v.value(QStringLiteral("zide_Filter")).toString());
        z.setZideFilterActive(switchValue(v.value(QStringLiteral("zide_FilterActive"))).value_or(false));
        z.setZideAddList(listItems(v.value(QStringLiteral("zide_Add")).toString()));
        z.setZideAddActive(switchValue(v.value(QStringLiteral("zide_AddActive"))).value_or(false));
        z.setZideTransList(listItems(v.value(QStringLiteral("zide_Trans")).toString()));
        z.setZideTransActive(switchValue(v.value(QStringLiteral("zide_TransActive"))).value_or(false));
        z.setForceEmptyMT1230(switchValue(v.value(QStringLiteral("zide_ForceEmptyMT1230"))).value_or(false));
    }
    // Goes through setLogging and not straight to the data log, so that m_rawLogging follows and
    // the next publish uses the same value.
    setLogging(switchValue(v.value(QStringLiteral("logging"))).value_or(false));
    m_loggingStage = v.value(QStringLiteral("loggingPt")).toInt();
    m_mountPt.setHidden(switchValue(v.value(QStringLiteral("hidden"))).value_or(false));
    m_mountPt.setPosition(true, v.value(QStringLiteral("latitude")).toDouble(),
                          v.value(QStringLiteral("longitude")).toDouble(), v.value(QStringLiteral("height")).toDouble(),
                          0.0);
}

// ---------------------------------------------------------------------------
// The caster entry

QString serialBaseStation::casterEntryText(const CasterEntryFields &e)
{
    // The order of these thirteen fields is the storage format: readCasterEntryText picks them by
    // position, so a change here needs the same change there. Network, generator, compression,
    // authentication, fee and bitrate are not part of the text.
    QStringList f{e.mountPt,   e.identifier, e.country,
                  e.autoFill ? QStringLiteral("True") : QStringLiteral("False"),
                  e.format,    e.navSystem,  e.formatDetails, e.latitude, e.longitude, e.misc, e.carrier, e.nmea,
                  e.solution};
    for (QString &s : f)
        s = s.trimmed();
    return f.join(QLatin1Char(';'));
}

// Inverse of casterEntryText. An empty text leaves the entry as it is.
void serialBaseStation::readCasterEntryText(const QString &text, CasterEntryFields *e)
{
    if (text.isEmpty())
        return;
    QStringList f = text.split(QLatin1Char(';'));
    // Short texts are padded so that the fixed indexes below exist: "ABCD;Town" has two parts and
    // gets eleven empty ones, which also makes autoFill false. Parts after the thirteenth are
    // ignored.
    while (f.size() < 13)
        f.append(QString());
    e->mountPt = f.at(0);
    e->identifier = f.at(1);
    e->country = f.at(2);
    // The comparison is exact, so "true" or "1" counts as off.
    e->autoFill = f.at(3) == QLatin1String("True");
    e->format = f.at(4);
    e->navSystem = f.at(5);
    e->formatDetails = f.at(6);
    e->latitude = f.at(7);
    e->longitude = f.at(8);
    e->misc = f.at(9);
    e->carrier = f.at(10);
    e->nmea = f.at(11);
    e->solution = f.at(12);
}

// Fills a sourcetable line from the entry. Split at semicolons it has STR at index 0, the mount
// point at 1, the format at 3, the message list at 4 and the misc text at 18; startSession and
// getSummaryHtml pick fields by these positions.
QString serialBaseStation::buildStrLine() const
{
    const CasterEntryFields &e = m_entry;
    QString line = QStringLiteral(
        "STR;$$MOUNT_PT$$;$$MOUNT_CITY$$;$$FORMAT$$;$$MSG_LIST$$;$$CARRIER$$;$$GNSS_TYPE$$;$$NETWORK_ID$$;$$COUNTRY$$;"
        "$$LAT$$;$$LON$$;$$NMEA_WANTED$$;$$SOLUTION_TYPE$$;$$CASTER_GEN$$;$$COMPRESION$$;$$AUTHENTICATION$$;$$FEE$$;"
        "$$BIT_RATE$$;$$MISC$$;\r\n");
    // Latitude and longitude are rounded to two decimals, so 47.3769 becomes 47.38, and an empty
    // or non-numeric text becomes 0.00. With autoFill on, the message list reads PENDING, a word
    // that startSession and getSummaryHtml test for.
    const QList<QPair<const char *, QString>> values = {
        {"$$MOUNT_PT$$", e.mountPt},
        {"$$MOUNT_CITY$$", e.identifier},
        {"$$FORMAT$$", e.format},
        {"$$MSG_LIST$$", e.autoFill ? QStringLiteral("PENDING") : e.formatDetails},
        {"$$CARRIER$$", e.carrier},
        {"$$GNSS_TYPE$$", e.navSystem},
        {"$$NETWORK_ID$$", e.network.isEmpty() ? QStringLiteral("VESK") : e.network},
        {"$$COUNTRY$$", e.country},
        {"$$LAT$$", QString::number(e.latitude.toDouble(), 'f', 2)},
        {"$$LON$$", QString::number(e.longitude.toDouble(), 'f', 2)},
        {"$$NMEA_WANTED$$", e.nmea},
        {"$$SOLUTION_TYPE$$", e.solution},
        {"$$CASTER_GEN$$", QStringLiteral("veskNTRIP")},
        {"$$COMPRESION$$", e.compression},
        {"$$AUTHENTICATION$$", e.authentication},
        {"$$FEE$$", e.fee},
        {"$$BIT_RATE$$", e.bitrate},
        {"$$MISC$$", e.misc}};
    for (const auto &kv : values)
        line.replace(QLatin1String(kv.first), kv.second);
    return line;
}

Console *serialBaseStation::console() const
{
    return m_console;
}

TheServer *serialBaseStation::server() const
{
    return m_server;
}

// Takes an edited entry into use: the line goes to the mount point and the fields to m_entry. The
// save comes last, when both are in place.
void serialBaseStation::applyCasterEntry(const QString &strLine, const CasterEntryFields &fields, bool hidden)
{
    m_mountPt.setStrLine(strLine, true);
    // Asked after the new line is set, so that the parsing choice follows the new format.
    const QString format = m_mountPt.strFormat(true);
    // RAW must match exactly, while RTCM may stand anywhere in the text and in any case: "rtcm
    // 3.2" qualifies, "raw" does not.
    if (m_stream && (format == QLatin1String("RAW") || format.contains(QLatin1String("RTCM"), Qt::CaseInsensitive)))
        m_stream->setParsing(false, false, true, true);
    m_mountPt.setName(fields.mountPt);
    m_mountPt.setAlias(fields.mountPt);
    m_mountPt.setHidden(hidden);
    m_mountPt.setType(MountPtType::Serial);
    setCasterEntryFields(fields);
    if (m_server)
        m_server->slotGroups().saveSerialCasterSettings();
}

// Only an empty generator is filled in here. An empty network is stored empty and gets its default
// when buildStrLine or getSummaryHtml makes a text of it.
void serialBaseStation::setCasterEntryFields(const CasterEntryFields &fields)
{
    m_entry = fields;
    if (m_entry.generator.isEmpty())
        m_entry.generator = QStringLiteral("VESK");
}

// Changes the stored entry only; the mount point keeps its present line until a new one is set.
// The country is put in capitals, the other texts are taken as given.
void serialBaseStation::setHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                                        const QString &longitude)
{
    m_entry.country = country.toUpper();
    m_entry.identifier = cityState;
    m_entry.latitude = latitude;
    m_entry.longitude = longitude;
}

// Replaces the settings used by the next open; a port that is already open is not reconfigured.
// The display texts are derived anew because publish prints them.
void serialBaseStation::setPortSettings(const SerialPortSettings &settings)
{
    m_settings = settings;
    m_settings.deriveTexts();
}

// ---------------------------------------------------------------------------
// Reading

void serialBaseStation::ReadData()
{
    if (!m_port)
        return;
    // A lost port is retried from this tick, provided that no set-up or tear-down is under way and
    // the wait set by armReopen is over. Without m_keepOpen a closed port is left alone.
    if (!m_port->isOpen()) {
        if (m_keepOpen && !m_connecting && !m_tearingDown && nowMs() >= m_nextReopenMs)
            tryReopen();
        return;
    }
    // A command file being sent reads its own replies.
    if (m_commands && m_commands->isSending())
        return;
    if (!m_port->isReadable()) {
        if (m_verbose)
            log(QStringLiteral("SerialBaseStation::ReadData(), Is not in readable state [#%1, %2]")
                    .arg(escHtml(m_mountPt.slotLabel()), escHtml(m_mountPt.alias())),
                4);
        return;
    }
    const qint64 available = m_port->bytesAvailable();
    // The silence is counted from m_lastDataMs, which finishConnect sets at the end of the set-up,
    // so the time a long command file takes is not held against the receiver.
    if (available <= 0) {
        // A receiver that stopped sending while its port stays open (power
        // lost behind an adaptor, a stuck device) is a lost port too.
        // A reopened port waits for its first bytes, however long: it is
        // not listed, so there is nothing to take down again.
        if (!m_discardInbound && !m_connecting && !m_tearingDown && !m_awaitingData
            && nowMs() - m_lastDataMs > kSilentPortMs)
            portLost(QStringLiteral("no data for %1").arg(durationText(kSilentPortMs, false, true)), true);
        return;
    }
    if (m_verbose)
        log(QStringLiteral("Reading %L1 bytes from serial stream [#%2, %3]")
                .arg(available)
                .arg(escHtml(m_mountPt.slotLabel()), escHtml(m_mountPt.alias())),
            4);
    // The bytes are taken out of the port even when they are then dropped, as they would otherwise
    // wait in its buffer and turn up later as stream data.
    const QByteArray bytes = m_port->readAll();
    if (m_discardInbound || bytes.isEmpty() || !m_stream)
        return;
    // First bytes after a reopen: the stream has to be listed and active before processData gets
    // them. The message is for a port that was closed for its silence; in the other case tryReopen
    // has already reported the return.
    if (m_awaitingData) {
        m_awaitingData = false;
        publish();
        if (m_lostSilent)
            tell(QStringLiteral("Serial port <b>%1</b> sends again; stream <b>%2</b> is brought up again [#%3]")
                     .arg(escHtml(m_settings.name), escHtml(m_entry.mountPt), escHtml(m_mountPt.slotLabel())),
                 QStringLiteral("serial port %1 sends again; stream %2 is brought up again")
                     .arg(m_settings.name, m_entry.mountPt));
        m_lostSilent = false;
    }
    // Bytes dropped above do not get this far and so do not restart the silence count.
    m_lastDataMs = nowMs();
    m_stream->processData(bytes, false);
}

// ---------------------------------------------------------------------------
// Up and down

bool serialBaseStation::openPort(const SerialPortSettings &settings, QString *status, bool quiet)
{
    *status = QStringLiteral("GOOD");
    // The status pointer must not be null. Its text stays GOOD on success and becomes a marked-up
    // error on failure. With quiet set nothing is logged or shown, which keeps the repeated tries
    // of tryReopen from filling the console.
    bool ok = false;
    // Put back if the open fails, so that portName goes on answering with the earlier name.
    const QString oldName = m_port->portName();
    m_port->setPortName(settings.name);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString error = m_port->errorString();
        m_port->setPortName(oldName);
        *status = QStringLiteral("Serial Port [%1] &nbsp;&nbsp;    Configure error: %2 [#%3] %4")
                      .arg(escHtml(settings.name), escHtml(error), escHtml(m_mountPt.slotLabel()), escHtml(m_mountPt.displayName()));
    } else if (!SerialPortControl::applySettings(m_control, settings)) {
        // Fetched before the close, so that closing cannot change the text.
        const QString error = m_control->errorString();
        m_port->close();
        *status = QStringLiteral("Serial Port [%1] Error: %2 [#%3}")
                      .arg(escHtml(m_port->portName()), escHtml(error), escHtml(m_mountPt.slotLabel()));
    } else {
        // A hand-edited interval is held to what the forms offer.
        if (settings.readInterval > 0)
            m_readTimer->setInterval(qBound(SerialPortSettings::kMinReadIntervalMs, settings.readInterval,
                                            SerialPortSettings::kMaxReadIntervalMs));
        // An interval of 0 or less is passed over and leaves the timer as it was: 500 ms from
        // construct, unless an earlier open changed it.
        ok = true;
    }
    if (!ok && !quiet) {
        // The console entry is the report; with a window a box shows it too,
        // closing itself after 10 s (headless there is none).
        log(QStringLiteral("<b>Comm Setup Error</b> %1").arg(*status), 4);
        if (m_server && m_server->desktopActions())
            m_server->desktopActions()->showTimedError(QStringLiteral("Comm Setup Error"), *status, 10000);
    }
    if (*status != QLatin1String("GOOD"))
        *status = QStringLiteral("<font color=red><b>ERROR: </b></font> %1").arg(*status);
    return ok;
}

// Opens the port on request and starts a session. True means that the port is open, not that the
// stream is listed: while a set-up file is being sent, publishing waits for onSendFinished. A port
// that is already open is left alone, and status is written only when the open fails.
bool serialBaseStation::connectPort(QString *status)
{
    if (m_port && m_port->isOpen())
        return true;
    if (m_entry.mountPt.isEmpty()) {
        log(QStringLiteral("Provide at least a mountPt name in order to start this stream"), 4);
        return false;
    }
    // From here on a missing or failing port is tried again until the
    // slot is disconnected.
    m_keepOpen = true;
    m_awaitingData = false;
    m_lostSilent = false;
    QString text;
    if (!openPort(m_settings, &text)) {
        if (status)
            *status = text;
        // Told once per outage: m_lostTold is reset by a reopen that works or by disconnectPort.
        if (!m_lostTold) {
            m_lostTold = true;
            tell(QStringLiteral("Serial port <b>%1</b> of stream <b>%2</b> cannot be opened; it is tried again every %3 [#%4]")
                     .arg(escHtml(m_settings.name), escHtml(m_entry.mountPt), durationText(kReopenIntervalMs, false, true),
                          escHtml(m_mountPt.slotLabel())),
                 QStringLiteral("serial port %1 of stream %2 cannot be opened; it is tried again every %3 s")
                     .arg(m_settings.name, m_entry.mountPt)
                     .arg(kReopenIntervalMs / 1000));
        }
        // The next try comes from ReadData, whose timer runs on while the port is closed.
        armReopen();
        return false;
    }
    startSession();
    return true;
}

// Runs after a successful open, from connectPort and tryReopen alike: empties the port, prepares
// the mount point and sends the set-up file. The port has to be open already.
void serialBaseStation::startSession()
{
    // Whatever waited in the port before now belongs to no session.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    m_discardInbound = true;
    m_tearingDown = false;

    m_mountPt.fillStrAccessDefaults(true);
    m_mountPt.setType(MountPtType::Serial);
    // An entry with the format AUTO goes out with that field blank, and with a PENDING message
    // list blanked too: "STR;ABCD;Town;AUTO;PENDING;" becomes "STR;ABCD;Town;;;". The test for an
    // empty format further down comes after this and works on the changed line.
    if (m_mountPt.strFormat(true) == QLatin1String("AUTO")) {
        QStringList f = m_mountPt.publishedStrLine().split(QLatin1Char(';'));
        if (f.size() > 3) {
            f[3] = QString();
            if (f.size() > 4 && f.at(4) == QLatin1String("PENDING"))
                f[4] = QString();
            m_mountPt.setStrLine(f.join(QLatin1Char(';')), true);
        }
    }
    m_mountPt.setIpAddress(QString());
    m_mountPt.setPort(0);
    m_mountPt.setSerialPortName(m_settings.name);
    if (m_mountPt.strFormat(true).isEmpty() && m_stream)
        m_stream->setParsing(true, false, false, true);

    // Has to be set before the sequence starts, since onSendFinished and finishConnect ignore a
    // set-up that is not marked as connecting.
    m_connecting = true;
    m_commands->setMountPt(&m_mountPt);
    // Pacing, paths and files are handed over anew for each session, so a changed baud rate or
    // path takes effect at the next one.
    m_commands->setPacing(m_settings.baudRate, m_settings.bitsPerCharacter());
    m_commands->setPath(true, m_setUpPath);
    m_commands->setPath(false, m_tearDownPath);
    m_commands->loadCommandFile(m_setUpPath, true);
    m_commands->loadCommandFile(m_tearDownPath, false);
    // With nothing to send, or a sequence that is already over, there is no signal left to wait
    // for and the connect ends here. If onSendFinished has dealt with it in the meantime,
    // m_connecting is false and finishConnect returns at once.
    if (!m_commands->sendDeviceSequence(true, m_verbose) || !m_commands->isSending())
        finishConnect();
}

// Sets the earliest time for the next try. failConnect calls it too, so a set-up that could not be
// written is repeated like an open that failed.
void serialBaseStation::armReopen()
{
    m_nextReopenMs = nowMs() + kReopenIntervalMs;
}

// Makes one quiet try to get the port back. A failure just moves the next try on by the reopen
// interval; a success starts a full session, set-up file included.
void serialBaseStation::tryReopen()
{
    QString text;
    if (!openPort(m_settings, &text, true)) {
        armReopen();
        return;
    }
    m_lostTold = false;
    // The port may have stayed where it was (it was closed for its
    // silence): only its first bytes show that the receiver sends again,
    // so the stream is listed with them, not at the open.
    m_awaitingData = true;
    // After a silent loss the port may open at once although the receiver still sends nothing, so
    // the message is held back and ReadData reports the first bytes instead.
    if (!m_lostSilent)
        tell(QStringLiteral("Serial port <b>%1</b> is back; stream <b>%2</b> is brought up again with its first data [#%3]")
                 .arg(escHtml(m_settings.name), escHtml(m_entry.mountPt), escHtml(m_mountPt.slotLabel())),
             QStringLiteral("serial port %1 is back; stream %2 is brought up again with its first data")
                 .arg(m_settings.name, m_entry.mountPt));
    // With m_awaitingData set, finishConnect ends the set-up without publishing.
    startSession();
}

// Decides which port errors count as a lost device and hands those to portLost with a readable
// reason.
void serialBaseStation::onPortError(int error)
{
    // Errors of a closed port belong to an open that failed (reported
    // there); a time-out is no failure of the device.
    if (!m_port || !m_port->isOpen() || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Other codes, such as UnsupportedOperationError, do not mean that the device has gone, and
    // the stream goes on.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError
        && error != QSerialPort::DeviceNotFoundError && error != QSerialPort::PermissionError
        && error != QSerialPort::UnknownError)
        return;
    // The library's text is often only "Unknown error" (a pty whose other
    // end went away reads EIO): the kind of failure is said first.
    QString kind;
    switch (error) {
    case QSerialPort::ResourceError: kind = QStringLiteral("device unavailable"); break;
    case QSerialPort::ReadError: kind = QStringLiteral("read error"); break;
    case QSerialPort::WriteError: kind = QStringLiteral("write error"); break;
    case QSerialPort::DeviceNotFoundError: kind = QStringLiteral("device not found"); break;
    case QSerialPort::PermissionError: kind = QStringLiteral("permission denied"); break;
    default: kind = QStringLiteral("port error"); break;
    }
    const QString text = m_port->errorString();
    // A ResourceError with the text "Unknown error" is reported as "device unavailable", a
    // ReadError with the text "I/O failure" as "read error: I/O failure".
    portLost(text.isEmpty() || text == QLatin1String("Unknown error") ? kind : QStringLiteral("%1: %2").arg(kind, text));
}

// Takes the stream down and closes the port but leaves m_keepOpen as it is, so that ReadData goes
// on trying. The silent flag marks a port closed for lack of data, which changes what is reported
// when it comes back.
void serialBaseStation::portLost(const QString &why, bool silent)
{
    // One failure can raise several queued errors: the first one closes the port, and the later
    // ones end here.
    if (!m_port || !m_port->isOpen())
        return;
    if (m_tearingDown) {
        // Going down anyway: the tear-down file has no device to reach.
        m_commands->abortSend();
        m_tearingDown = false;
        m_port->clear(QSerialPort::AllDirections);
        m_port->close();
        return;
    }
    // Noted now, because takeStreamDown makes the stream inactive.
    const bool wasUp = m_stream && m_stream->isActive();
    if (m_connecting) {
        // Cleared before the abort, so that a send-finished signal coming from it is not taken for
        // a completed set-up.
        m_connecting = false;
        m_commands->abortSend();
    }
    m_awaitingData = false;
    m_lostSilent = silent;
    // takeStreamDown resets the alias to the name, so the published alias is picked up first for
    // the message.
    const QString name = m_mountPt.alias().isEmpty() ? m_entry.mountPt : m_mountPt.alias();
    takeStreamDown(true, wasUp, QStringLiteral("Disconnected, port lost"));
    m_port->clear(QSerialPort::AllDirections);
    m_port->close();
    m_port->clearError();
    // Marks the outage as reported, so that a connectPort failing while it lasts does not tell it
    // again.
    m_lostTold = true;
    armReopen();
    tell(QStringLiteral("<font color=red><b>Serial port lost:</b></font> <b>%1</b> (%2); stream <b>%3</b> removed from "
                        "the caster table, the port is tried again every %4 [#%5]")
             .arg(escHtml(m_settings.name), escHtml(why), escHtml(name), durationText(kReopenIntervalMs, false, true),
                  escHtml(m_mountPt.slotLabel())),
         QStringLiteral("serial port %1 lost (%2); stream %3 removed from the caster table, the port is tried again "
                        "every %4 s")
             .arg(m_settings.name, why, name)
             .arg(kReopenIntervalMs / 1000));
}

// Routes the end of a command file by the phase the port is in. A signal that fits neither phase,
// such as one after an abort, is ignored.
void serialBaseStation::onSendFinished(bool setUp)
{
    if (setUp && m_connecting && m_commands->lastSendFailed())
        failConnect();
    else if (setUp && m_connecting)
        finishConnect();
    else if (!setUp && m_tearingDown)
        closePortNow();
}

// A set-up the port would not take ends like a failed open: reported, and
// the port closed again (its unsent bytes dropped) so that the slot is ready
// to be connected once more.
void serialBaseStation::failConnect()
{
    // Cleared first, so that a finishConnect call still to come from startSession returns without
    // publishing.
    m_connecting = false;
    const QString status = QStringLiteral("Serial Port [%1] &nbsp;&nbsp;    Setup error: the set-up commands could "
                                          "not be written [#%2] %3")
                               .arg(escHtml(m_settings.name), escHtml(m_mountPt.slotLabel()), escHtml(m_mountPt.displayName()));
    log(QStringLiteral("<b>Comm Setup Error</b> %1").arg(status), 4);
    if (m_server && m_server->desktopActions())
        m_server->desktopActions()->showTimedError(QStringLiteral("Comm Setup Error"), status, 10000);
    if (m_port && m_port->isOpen()) {
        m_port->clear(QSerialPort::Output);
        m_port->close();
    }
    armReopen();
}

// Ends the set-up and lets the data through. After a reopen it leaves publishing to ReadData,
// which waits for the first bytes.
void serialBaseStation::finishConnect()
{
    if (!m_connecting)
        return;
    m_connecting = false;
    // A port that was closed during the set-up is not published.
    if (!m_port || !m_port->isOpen())
        return;
    // The sender read the replies; what is left is stream data from now on.
    m_discardInbound = false;
    m_lastDataMs = nowMs();
    if (!m_awaitingData)
        publish();
}

// Lists the mount point and starts its stream. The order matters: the table gets to check the
// alias first, then the labels and the log file name are made from it, and the stream becomes
// active after all of that.
void serialBaseStation::publish()
{
    CasterTableManagement *table = m_server ? m_server->casterTable() : nullptr;
    // An entry left from an earlier round is taken out first, so that publishing again does not
    // add a second one.
    if (table)
        table->removeMountPt2(&m_mountPt);
    m_mountPt.fillStrAccessDefaults(true);
    if (table)
        table->AddUniqueMountPt(&m_mountPt);
    if (m_stream) {
        // The stream is stopped and its log closed, so that setUpLogging below begins with no file
        // open from the last session.
        m_stream->setActive(false);
        m_stream->dataLog().closeDataLog();
    }
    m_mountPt.labelAndArrowName(&m_ownerTag, &m_mountTag);
    m_commands->setMountPt(&m_mountPt);
    if (m_stream) {
        m_stream->setMountPt(&m_mountPt);
        // The alias passed the table's name check, so it is safe in a file name.
        const QString folder = m_server ? m_server->dataFilePath() : QString();
        StreamDataLog &dl = m_stream->dataLog();
        // Folder and alias are joined without a separator, so the data path has to end with one:
        // "data/" and ABCD give "data/ABCD". Without a server the name is the bare alias.
        dl.setUpLogging(m_rawLogging, folder + m_mountPt.alias(), QStringLiteral("dat"), m_logReportEvents,
                        dl.getLogRate(), 6);
        m_stream->setStationLocated(false);
    }
    if (m_stream) {
        m_stream->setActive(true);
        m_stream->counters().startUpTimeClock();
        if (m_console)
            m_console->noteStreamUp(&m_mountPt, 0);
        m_stream->getConnectionsList()->AddRecord(true, 1, QStringLiteral("Established"));
    }
    log(QStringLiteral("<font color=blue><b>Connected to %1: at %2  baud, %3%4%5, %6</b></font>, %7 mSec reads, published as new stream: <font color=green><b>%8</b></font> &nbsp;&nbsp; [UART #%9]")
            .arg(escHtml(m_settings.name), escHtml(m_settings.baudRateText), escHtml(m_settings.dataBitsText),
                 escHtml(m_settings.parityText), escHtml(m_settings.stopBitsText.trimmed()), escHtml(m_settings.flowControlText))
            .arg(m_readTimer->interval())
            .arg(escHtml(m_mountPt.alias()), escHtml(m_mountPt.slotLabel())),
        4);
    log(QStringLiteral("&nbsp;&nbsp;&nbsp; With initial (pre-parse) Caster Entry: &nbsp;&nbsp;%1")
            .arg(escHtml(m_mountPt.publishedStrLine())),
        6);
}

// Ends the session on request. The stream is down when this returns, but the port may still be
// open while the tear-down file is being sent; onSendFinished closes it afterwards.
void serialBaseStation::disconnectPort(QString *status)
{
    m_mountPt.setType(MountPtType::Serial);
    if (!m_port) {
        if (status)
            *status = QStringLiteral("<font color=red><b>ERROR: Attempt to disconnect %1 when no serial port present, stream [%2-%3].</font> [#%4]</b>")
                          .arg(QStringLiteral("unknown"), escHtml(m_mountPt.name()), escHtml(m_mountPt.alias()),
                               escHtml(m_mountPt.slotLabel()));
        return;
    }
    // Both states are read before anything changes, since the connection record, the status text
    // and the tear-down depend on how things stood at the call.
    const bool wasOpen = m_port->isOpen();
    const bool wasUp = m_stream && m_stream->isActive();
    // The operator (or the shut-down) ends the tries to open a lost port.
    m_keepOpen = false;
    m_lostTold = false;
    m_awaitingData = false;
    m_lostSilent = false;
    // A set-up still being sent ends here; the tear-down follows it.
    if (m_connecting) {
        m_connecting = false;
        m_commands->abortSend();
    }
    takeStreamDown(wasOpen, wasUp, QStringLiteral("Disconnected"));
    // Written for a port that was open; otherwise status stays as the caller passed it.
    if (status && !m_mountPt.alias().isEmpty() && wasOpen)
        *status = QStringLiteral("<font color=blue><b>Serial Port [%1]</b></font> Disconnected, Stream [<font color=blue><b>%2</b></font>] removed from caster table.&nbsp;&nbsp; [#%3]")
                      .arg(escHtml(m_mountPt.serialPortName()), escHtml(m_mountPt.alias()), escHtml(m_mountPt.slotLabel()));
    // A closed port offers no device to send the tear-down file to.
    if (!wasOpen)
        return;
    // Set before the sending starts, because onSendFinished closes the port only in this phase.
    // With nothing to send the port is closed directly.
    m_tearingDown = true;
    if (!m_commands->sendDeviceSequence(false, m_verbose) || !m_commands->isSending())
        closePortNow();
}

// The part disconnectPort and portLost have in common: stops the stream and takes it off the
// table, but leaves the port open for the callers to close in their own way. wasOpen and wasUp
// describe the state before the call.
void serialBaseStation::takeStreamDown(bool wasOpen, bool wasUp, const QString &record)
{
    m_discardInbound = true;
    qint64 upMs = 0;
    if (m_stream) {
        // Read before the stream is stopped and its statistics are reset; the console note at the
        // end needs it.
        upMs = m_stream->getUpTimeMs();
        m_stream->setActive(false);
        // A stream that was not up has no open "Established" record, so no closing one is added.
        if (wasUp)
            m_stream->getConnectionsList()->AddRecord(false, 1, record);
    }
    if (m_server && m_server->casterTable())
        m_server->casterTable()->removeMountPt2(&m_mountPt);
    if (m_stream) {
        m_stream->dataLog().closeDataLog();
        m_stream->resetStats(false);
    }
    // Back to the mount point's own name, so that the next publish starts from it and not from the
    // alias used last.
    m_mountPt.setAlias(m_mountPt.name());
    m_mountPt.setType(MountPtType::Serial);
    // By the time the clients are reassigned, this mount point is already out of the table.
    if (m_server)
        m_server->streamHost().reassignNearClients(m_mountPt.displayName());
    // When disconnectPort merely ends the tries for a lost port, wasOpen is false and the loss,
    // noted by portLost before, is not noted twice.
    if (m_console && wasOpen)
        m_console->noteStreamDown(&m_mountPt, upMs, wasUp);
}

void serialBaseStation::closePortNow()
{
    m_tearingDown = false;
    if (m_port && m_port->isOpen()) {
        // Hands over what the port will take of the tear-down output; the close drops the rest.
        m_port->flush();
        m_port->close();
    }
}

// Connects for callers that need a plain yes or no; the status text goes to the console. A port
// that is already open yields an empty status, and nothing is logged.
bool serialBaseStation::openSource()
{
    QString status;
    const bool ok = connectPort(&status);
    if (!status.isEmpty())
        log(status, 4);
    if (ok)
        setLogReportEvents(true);
    return ok;
}

// May return before the port is closed, as the tear-down file can still be on its way.
void serialBaseStation::closeSource()
{
    QString status;
    disconnectPort(&status);
    if (!status.isEmpty())
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; ") + status, 6);
}

// ---------------------------------------------------------------------------
// Texts

QString serialBaseStation::getStatusText() const
{
    // The cases are tested in order. A configured but closed port is Ready; an open port whose
    // stream is not active is Connecting, which covers a running set-up, a reopened port waiting
    // for its first bytes and a tear-down. What is left gets the stream's own text.
    const bool open = isPortOpen();
    if (!m_entry.mountPt.isEmpty() && !m_settings.name.isEmpty() && !open)
        return QStringLiteral("Ready");
    if (open && (!m_stream || !m_stream->isActive()))
        return QStringLiteral("Connecting...");
    return m_stream ? m_stream->getStatusText() : QString();
}

QString serialBaseStation::getSummaryHtml() const
{
    // Defaults fill the shown text only; the stored entry stays as it is.
    CasterEntryFields e = m_entry;
    if (e.network.isEmpty())
        e.network = QStringLiteral("VESK");
    if (e.country.isEmpty())
        e.country = QStringLiteral("USA");
    const QStringList f = m_mountPt.publishedStrLine().split(QLatin1Char(';'));
    QString shown;
    // A line that still says PENDING, or that has fewer than ten fields, is not used, and the
    // stored entry is shown instead.
    if (f.contains(QStringLiteral("PENDING")) || f.size() < 10) {
        shown = e.mountPt.isEmpty() ? QStringLiteral("NONE-invalid") : e.mountPt;
    } else {
        shown = f.at(1);
        // Published values replace the stored ones where they are not empty. QStringList::value
        // gives an empty text past the end, so a line of ten fields leaves the longitude at 10 and
        // the misc text at 18 as stored.
        auto take = [&f](int i, QString *to) {
            const QString v = f.value(i);
            if (!v.isEmpty())
                *to = v;
        };
        take(3, &e.format);
        take(4, &e.formatDetails);
        take(6, &e.navSystem);
        take(9, &e.latitude);
        take(10, &e.longitude);
        take(18, &e.misc);
    }
    QString city;
    if (!e.identifier.isEmpty())
        city = e.country.isEmpty() ? QStringLiteral("City: %1").arg(escHtml(e.identifier))
                                   : QStringLiteral("City: %1, &nbsp;&nbsp; %2").arg(escHtml(e.identifier), escHtml(e.country));
    else
        city = e.country.isEmpty() ? QStringLiteral("Unknown City") : QStringLiteral("Unknown City, %1").arg(escHtml(e.country));
    QString state;
    // The first 40 s read as Starting whether or not data flows. With data flowing, 65 s still
    // counts as starting, and from 100 s on the up time is shown. After 40 s without flow the
    // state stays blank.
    const qint64 up = m_stream ? m_stream->getUpTimeMs() : 0;
    const bool flowing = m_stream && m_stream->isFlowing();
    if (!isPortOpen())
        state = QStringLiteral("is <b>Offline</b>");
    else if (up < 40000)
        state = QStringLiteral("Starting...");
    else if (flowing && up < 100000)
        state = QStringLiteral(" ...still Starting...");
    else if (flowing)
        state = QStringLiteral("Up for: ~") + durationText(up, false, true);
    return QStringLiteral("<br>MountPt: <b>%1</b><br>%2<br>Data Format: %3<br>Msgs: %4<br>GNSS: %5<br>Lat/Lon: %6 &nbsp;&nbsp; %7<br>Misc: %8<br>Parsed: &nbsp;&nbsp;<b>%9</b><br>%10<br>")
        .arg(escHtml(shown), city, escHtml(e.format), escHtml(e.formatDetails), escHtml(e.navSystem), escHtml(e.latitude),
             escHtml(e.longitude), escHtml(e.misc), m_stream && m_stream->isParsing() ? QStringLiteral("Yes") : QStringLiteral("No"))
        .arg(state);
}

// ---------------------------------------------------------------------------
// Switches and forwarders

void serialBaseStation::setLogging(bool on)
{
    // Kept beside the data log's own switch because publish passes it to setUpLogging for each new
    // session.
    m_rawLogging = on;
    if (m_stream)
        m_stream->dataLog().setLogging(on);
}

void serialBaseStation::setParsingOn(bool on)
{
    if (m_stream)
        m_stream->setParsing(on, false, false, true);
}

void serialBaseStation::setShowInRtcmViewer(bool on)
{
    if (m_stream)
        m_stream->dataLog().setShowInRtcmViewer(on);
}

// Stream and command sender are told as well as m_verbose, which ReadData and the start of a
// command sequence use.
void serialBaseStation::setVerbose(bool on)
{
    m_verbose = on;
    if (m_stream)
        m_stream->setVerbose(on);
    if (m_commands)
        m_commands->setVerbose(on);
}

void serialBaseStation::setLogReportEvents(bool on)
{
    m_logReportEvents = on;
}

void serialBaseStation::resetStats()
{
    if (m_stream)
        m_stream->resetStats(false);
}

void serialBaseStation::storeDataPath(const QString &path)
{
    if (m_stream)
        m_stream->dataLog().setDataFilePath(path);
}

bool serialBaseStation::isPortOpen() const
{
    return m_port && m_port->isOpen();
}

QString serialBaseStation::portName() const
{
    return m_port ? m_port->portName() : QString();
}

// Like the other number getters here, answers 0 when there is no stream.
qint64 serialBaseStation::getBytesLogged() const
{
    return m_stream ? qint64(m_stream->counters().getBytesLogged()) : 0;
}

ProcessStreamView *serialBaseStation::processStream() const
{
    return m_stream;
}

// Returns a member pointed at the stream, so the caller must not delete it or use it after the
// station is gone. Without a stream the result is null.
StreamSink *serialBaseStation::streamSink()
{
    if (!m_stream)
        return nullptr;
    m_sink.setStream(m_stream);
    return &m_sink;
}

// Same scheme as streamSink, with m_parsed as the object lent out.
ParsedStream *serialBaseStation::parsedStream()
{
    if (!m_stream)
        return nullptr;
    m_parsed.setStream(m_stream);
    return &m_parsed;
}

int serialBaseStation::currentClients() const
{
    return m_stream ? int(m_stream->getCurrentClients()) : 0;
}

qint64 serialBaseStation::totalClients() const
{
    return m_stream ? qint64(m_stream->getTotalSubscribers()) : 0;
}

bool serialBaseStation::isLogging() const
{
    return m_stream && m_stream->dataLog().isLogging();
}

bool serialBaseStation::isZideActive() const
{
    return m_stream && m_stream->zide().isZideActive();
}

quint64 serialBaseStation::bytesIn() const
{
    return m_stream ? m_stream->getBytesIn() : 0;
}

quint64 serialBaseStation::bytesOut() const
{
    return m_stream ? m_stream->getBytesOut() : 0;
}

void serialBaseStation::forceParsing()
{
    if (m_stream)
        m_stream->setParsing(true, true, true, true);
}

// Collects the values a slot saves, under the names loadSlotSettings reads back where it uses
// them. Without a stream, parsing and zide_SendDuringUDecode are saved as on and the remaining
// zide values as off or empty, which matches the defaults used in loading.
QList<QPair<QString, QVariant>> serialBaseStation::settingsValues() const
{
    QList<QPair<QString, QVariant>> out;
    CasterSettings cs;
    cs.text1 = m_settings.name.trimmed();
    cs.text2 = casterEntryText(m_entry);
    cs.flag1 = m_stream ? m_stream->getParseSetting() : true;
    cs.flag2 = m_rawLogging;
    // The record holds just 0 or 1, while loggingPt below keeps the full value: a stage of 3 gives
    // 1 here and 3 there.
    cs.number = m_loggingStage != 0 ? 1 : 0;
    cs.flag3 = false;
    cs.text3 = m_setUpPath;
    cs.text4 = m_tearDownPath;
    out.append(SlotSettings::serialRecordValues(cs));
    const StreamZide *z = m_stream ? &m_stream->zide() : nullptr;
    out.append({QStringLiteral("zide_FilterActive"), z && z->isZideFilterActive()});
    out.append({QStringLiteral("zide_Filter"), z ? z->getZideFilterText() : QString()});
    out.append({QStringLiteral("zide_ForceEmptyMT1230"), z && z->getForceEmptyMT1230()});
    out.append({QStringLiteral("zide_AddActive"), z && z->isZideAddActive()});
    out.append({QStringLiteral("zide_Add"), z ? z->getZideAddText() : QString()});
    out.append({QStringLiteral("zide_TransActive"), z && z->isZideTransActive()});
    out.append({QStringLiteral("zide_Trans"), z ? z->getZideTransText() : QString()});
    out.append({QStringLiteral("parsing"), cs.flag1});
    out.append({QStringLiteral("hidden"), m_mountPt.isHidden()});
    out.append({QStringLiteral("logging"), m_rawLogging});
    out.append({QStringLiteral("loggingPt"), m_loggingStage});
    out.append({QStringLiteral("vanityName"), m_mountPt.vName()});
    out.append({QStringLiteral("zide_SendDuringUDecode"), m_stream ? m_stream->getSendDuringUDecode() : true});
    out.append({QStringLiteral("baseNum"), m_mountPt.baseNumberText()});
    out.append({QStringLiteral("CAnum"), m_mountPt.accountName()});
    out.append({QStringLiteral("sendNMEA"), m_entry.nmea.trimmed()});
    out.append({QStringLiteral("NMEArate"), QStringLiteral("0")});
    // Taken from the entry as text, so the position is saved with all its digits and not rounded
    // as in the STR line.
    out.append({QStringLiteral("latitude"), m_entry.latitude.trimmed()});
    out.append({QStringLiteral("longitude"), m_entry.longitude.trimmed()});
    out.append({QStringLiteral("height"), QStringLiteral("0.0")});
    return out;
}
