/*
 * Sends the commands of a file one at a time, driven by a single timer. start parses the text and
 * calls next, which writes one command and arms the timer; afterWrite waits for the port's buffer
 * to drain, reads the reply and calls next again. Behind the last command the timer leads to
 * finalRead instead, m_finalPending telling the two apart. Every way out of a running send goes
 * through finish, and the steps return at once when m_running is false.
 */
#include "caster/serial/devicecommandsender.h"

#include "foundation/console.h"
#include "model/mountpt.h"

#include <QIODevice>

#include <cmath>

namespace {
const char kErr[] = "&nbsp;&nbsp;&nbsp; <font color=red><b>ERROR:</b></font> &nbsp;&nbsp;";
}

DeviceCommandSender::DeviceCommandSender(QIODevice *port, Console *console, MountPt *mountPt, bool details,
                                         QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_console(console)
    , m_mountPt(mountPt)
    , m_details(details)
    , m_text(details, console, mountPt)
{
    // The names are taken once here, so log lines still carry them if the mount point goes away
    // during the send.
    if (mountPt)
        mountPt->labelAndArrowName(&m_ownerTag, &m_mountTag);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_finalPending)
            finalRead();
        else
            afterWrite();
    });
}

DeviceCommandSender::~DeviceCommandSender() = default;

void DeviceCommandSender::setPacing(int baud, double bitsPerCharacter)
{
    // Values that are not positive fall back to the defaults, which also keeps waitMsFor from
    // dividing by zero.
    m_baud = baud > 0 ? baud : 9600;
    m_bitsPerChar = bitsPerCharacter > 0 ? bitsPerCharacter : 10;
}

int DeviceCommandSender::waitMsFor(int bytes) const
{
    // The longer time wins. 100 bytes at 9600 baud and 10 bits need 104.17 ms on the wire, so 105
    // + 4 = 109 ms; at 115200 baud the wire needs 8.68 ms, the floor of 52.08 ms applies and the
    // result is 57 ms.
    const double floor = bytes * 0.5208;
    const double wire = bytes * m_bitsPerChar * 1000.0 / m_baud;
    return int(std::ceil(std::max(floor, wire))) + 4;
}

void DeviceCommandSender::log(const QString &text, int level) const
{
    if (m_console)
        m_console->addEntry(m_ownerTag, m_mountTag, text, false, level, 0);
}

bool DeviceCommandSender::start(const QString &text)
{
    m_type = DeviceCommandFile::detectDeviceType(text);
    switch (m_type) {
    case DeviceCommandFile::Hex:
        log(QStringLiteral("ERROR:  Sending raw HEX data not yet ready."), 4);
        break;
    case DeviceCommandFile::Ublox:
        // If a line cannot be read, m_commands holds the frames before it. They are sent all the
        // same, and next logs m_stopText after the last of them.
        m_commands = DeviceCommandFile::ubxCommands(text, &m_stopText);
        break;
    case DeviceCommandFile::Hemisphere:
    case DeviceCommandFile::Text:
        m_commands = DeviceCommandFile::textCommands(text);
        break;
    default:
        log(QLatin1String(kErr) + QStringLiteral("Unable to determine what device type these commands are intended for."), 4);
        log(QLatin1String(kErr) + QStringLiteral("The command sequence was <b>NOT</b> sent."), 4);
        log(QLatin1String(kErr) + QStringLiteral("Looking for a line like: ### DEVICE:value ### in the file."), 4);
        log(QLatin1String(kErr) + QStringLiteral("Where value is one of:  HEX, HEMI, UBLOX, etc."), 4);
        break;
    }
    if (m_type == DeviceCommandFile::Unknown || m_type == DeviceCommandFile::Hex) {
        // Emitted before start returns, so a listener must be connected before the call.
        emit finished();
        return false;
    }
    m_running = true;
    // What the receiver said before the send is no reply to it.
    if (m_port && m_port->isOpen())
        m_port->readAll();
    m_index = 0;
    // With the port gone or closed this ends the send at once, so start can return true after
    // finished was emitted; isRunning tells.
    next();
    return true;
}

void DeviceCommandSender::next()
{
    if (!m_running)
        return;
    if (!m_port || !m_port->isOpen()) {
        finish();
        return;
    }
    // An empty command list comes here directly and still gets the final read and finished.
    if (m_index >= m_commands.size()) {
        if (!m_stopText.isEmpty())
            log(m_stopText, 4);
        m_finalPending = true;
        m_timer.start(50);
        return;
    }
    const DeviceCommandFile::Command &c = m_commands.at(m_index);
    if (m_details) {
        // The CR LF added to a text command is left out of the number shown.
        const int shownBytes = m_type == DeviceCommandFile::Ublox ? c.bytes.size() : c.bytes.size() - 2;
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;Setup: %1 bytes to serial stream <b>%2</b> for slot <b>[#%3, %4]</b> of: %5")
                .arg(shownBytes)
                .arg(m_mountPt ? m_mountPt->serialPortName().toHtmlEscaped() : QString(),
                     m_mountPt ? m_mountPt->slotLabel().toHtmlEscaped() : QString(),
                     m_mountPt ? m_mountPt->alias().toHtmlEscaped() : QString(), c.shown.toHtmlEscaped()),
            4);
    }
    ++m_counters.sent;
    if (m_port->write(c.bytes) != c.bytes.size()) {
        log(m_type == DeviceCommandFile::Ublox
                ? QStringLiteral("<font color=red><b>ERROR:</b></font> &nbsp;&nbsp;Odd, cannot write to serialport, user must deal with this odd serial port.")
                : QStringLiteral("<font color=red><b>ERROR:</b></font> &nbsp;&nbsp;Odd, cannot write to serialport, deal with this odd serial port."),
            4);
    }
    // Forgets the count of the previous command; an equal count would otherwise be timed against
    // its old stall clock.
    m_lastPending = -1;
    m_timer.start(waitMsFor(c.bytes.size()));
}

void DeviceCommandSender::afterWrite()
{
    if (!m_running)
        return;
    if (!m_port || !m_port->isOpen()) {
        finish();
        return;
    }
    // The command is still in the port's buffer: wait for its wire time.
    const qint64 pending = m_port->bytesToWrite();
    // The stall clock restarts whenever the count changes, so a slow port is not failed, only one
    // whose count stays the same for kStallMs.
    if (pending > 0) {
        if (pending != m_lastPending) {
            m_lastPending = pending;
            m_stallClock.start();
        } else if (m_stallClock.elapsed() >= kStallMs) {
            log(QStringLiteral("<font color=red><b>ERROR:</b></font> &nbsp;&nbsp;The serial port <b>%1</b> took no "
                               "more bytes for %2 s (%L3 bytes still waiting; is the receiver holding its flow "
                               "control?). The command sequence was stopped.")
                    .arg(m_mountPt ? m_mountPt->serialPortName().toHtmlEscaped() : QString())
                    .arg(kStallMs / 1000)
                    .arg(pending),
                4);
            // Set before finish, so a slot on finished already sees hasFailed.
            m_failed = true;
            finish();
            return;
        }
        // 300 bytes left at 9600 baud and 10 bits wait 317 ms; 2000 bytes would need 2088 ms and
        // are cut to 1000, so a stall is noticed soon after its limit. The inner limit keeps the
        // count within an int.
        m_timer.start(qMin(1000, waitMsFor(int(qMin<qint64>(pending, 1 << 20)))));
        return;
    }
    // Whatever has arrived by now is taken as the reply to this command. A later answer is read
    // with the next command or by finalRead.
    const QByteArray reply = m_port->readAll();
    if (reply.isEmpty())
        ++m_counters.noReply;
    if (m_type == DeviceCommandFile::Ublox) {
        const QString listed = m_ubx.parseUbx(reply, &m_counters);
        if (m_details)
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;Reply: %1 bytes returned %2").arg(reply.size()).arg(listed), 4);
    } else {
        // The same bytes go through both parsers, once for binary frames and once for text
        // replies. This is done without details too, because the parsers are handed the counters.
        const QString bin = reply.isEmpty() ? QString() : m_text.parseBinFrames(reply, &m_counters);
        const QString str = reply.isEmpty() ? QString() : m_text.parseJReplies(reply, &m_counters);
        if (m_details) {
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;Reply: %1 bytes returned BIN: %2").arg(reply.size()).arg(bin), 4);
            log(QStringLiteral("&nbsp;&nbsp;&nbsp;Reply: %1 bytes returned Str: %2").arg(reply.size()).arg(str), 4);
        }
    }
    ++m_index;
    // next only writes and arms the timer, so the calls do not nest deeper with each command.
    next();
}

void DeviceCommandSender::finalRead()
{
    m_finalPending = false;
    if (!m_running)
        return;
    // Collects what came too late for the last command. u-blox replies are parsed with the
    // counters; those of other devices are only shown.
    const QByteArray reply = m_port && m_port->isOpen() ? m_port->readAll() : QByteArray();
    QString shown;
    if (m_type == DeviceCommandFile::Ublox)
        shown = m_ubx.parseUbx(reply, &m_counters);
    else
        shown = QString::fromLatin1(reply.constData(), reply.size()).toHtmlEscaped();
    if (m_details)
        log(QStringLiteral("&nbsp;&nbsp;&nbsp;Final Read, %1 bytes returned %2").arg(reply.size()).arg(shown), 4);
    finish();
}

void DeviceCommandSender::stop()
{
    // Bytes already handed to the port stay in its buffer.
    if (m_running)
        finish();
}

void DeviceCommandSender::finish()
{
    m_timer.stop();
    m_finalPending = false;
    if (!m_running)
        return;
    // Cleared before the signal, so a slot may start a new send, and a second call of finish emits
    // nothing.
    m_running = false;
    emit finished();
}
