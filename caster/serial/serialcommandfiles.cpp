/*
 * Holds the set-up and tear-down command texts of one serial stream and plays them to its port.
 * bind() and setPacing() supply the port, the console and the line speed; a text is then loaded or
 * set, and a send hands it to a fresh DeviceCommandSender. The send call does not wait for the
 * device: sendFinished() reports the end. One bool picks the file throughout, and one busy flag is
 * shared by the send, its end handler and the abort.
 */
#include "caster/serial/serialcommandfiles.h"

#include "caster/server/desktopactions.h"
#include "caster/serial/devicecommandsender.h"
#include "foundation/console.h"
#include "foundation/timetexts.h"
#include "model/mountpt.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

const char SerialCommandFiles::kBadFileLoad[] = "##BAD_FILE_LOAD##";

SerialCommandFiles::SerialCommandFiles(QObject *parent) : QObject(parent) {}

// The sender is disconnected before it is stopped, so its finished signal cannot run the handler
// on an object being destroyed. That handler would have cleared the busy state, so it is cleared
// here instead.
SerialCommandFiles::~SerialCommandFiles()
{
    if (m_sender) {
        m_sender->disconnect(this);
        m_sender->stop();
    }
    setBusy(false);
}

void SerialCommandFiles::bind(bool verbose, Console *console, MountPt *mountPt, QIODevice *port)
{
    m_verbose = verbose;
    m_console = console;
    m_mountPt = mountPt;
    m_port = port;
}

void SerialCommandFiles::setMountPt(MountPt *mountPt)
{
    m_mountPt = mountPt;
}

// Only stores the values: a running send keeps the pacing it was given at its start.
void SerialCommandFiles::setPacing(int baud, double bitsPerCharacter)
{
    m_baud = baud;
    m_bitsPerChar = bitsPerCharacter;
}

void SerialCommandFiles::consoleTags(QString *owner, QString *tag) const
{
    if (m_mountPt) {
        m_mountPt->labelAndArrowName(owner, tag);
    } else {
        *owner = QStringLiteral("Serial");
        *tag = QStringLiteral("Serial");
    }
}

void SerialCommandFiles::log(const QString &text, int level) const
{
    if (!m_console)
        return;
    QString owner, tag;
    consoleTags(&owner, &tag);
    m_console->addEntry(owner, tag, text, false, level, 0);
}

void SerialCommandFiles::setText(bool setUp, const QString &text)
{
    (setUp ? m_setUpText : m_tearDownText) = text;
}

void SerialCommandFiles::setPath(bool setUp, const QString &path)
{
    (setUp ? m_setUpPath : m_tearDownPath) = path;
}

bool SerialCommandFiles::loadCommandFile(const QString &path, bool setUp)
{
    if (path.isEmpty()) {
        setText(setUp, QString());
        return false;
    }
    QFile f(path);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        setText(setUp, QString::fromUtf8(f.readAll()));
        // The path is taken only after a successful read; a failed or empty load changes the text
        // and leaves the earlier path.
        setPath(setUp, path);
        return true;
    }
    // Both strings go in through one arg() call, so a "%1" inside the path is not mistaken for a
    // place marker.
    setText(setUp, QStringLiteral("%1\n\nUnable to find the file at:\n\n%2").arg(QLatin1String(kBadFileLoad), path));
    return false;
}

bool SerialCommandFiles::saveFile(bool setUp)
{
    const QString path = this->path(setUp);
    const QByteArray bytes = text(setUp).toUtf8();
    QSaveFile f(path);
    // QSaveFile replaces the target only at commit(), so a failed open or a short write leaves the
    // earlier file as it was.
    bool ok = !path.isEmpty() && f.open(QIODevice::WriteOnly);
    if (ok)
        ok = f.write(bytes) == bytes.size() && f.commit();
    else
        f.cancelWriting();
    const QString port = m_mountPt ? m_mountPt->serialPortName().toHtmlEscaped() : QString();
    const QString name = QFileInfo(path).fileName().toHtmlEscaped();
    if (!ok) {
        log(QStringLiteral("<font color=red><b>ERROR:</b></font> Unable to save the %1 %2 command file: <b>%3</b> (%4)")
                .arg(port, setUp ? QStringLiteral("setup") : QStringLiteral("shut down"),
                     path.isEmpty() ? QStringLiteral("no file name") : path.toHtmlEscaped(),
                     f.errorString().toHtmlEscaped()),
            4);
        return false;
    }
    log((setUp ? QStringLiteral("Updated <b>%1</b> setup command file: <b>%2</b>, wrote: <b>%3</b>")
               : QStringLiteral("Updated <b>%1</b> shut down command file: <b>%2</b>, wrote: <b>%3</b>"))
            .arg(port, name, bytesText(bytes.size())),
        4);
    return true;
}

bool SerialCommandFiles::isSending() const
{
    return m_sender && m_sender->isRunning();
}

void SerialCommandFiles::abortSend()
{
    if (m_sender)
        m_sender->stop();
    setBusy(false);
}

// Repeated calls with the same state are dropped, so the end handler, abortSend() and the
// destructor can each clear it without the desktop being told twice.
void SerialCommandFiles::setBusy(bool on)
{
    if (on == m_busy)
        return;
    m_busy = on;
    if (m_desktop)
        m_desktop->setBusy(on);
}

bool SerialCommandFiles::sendCommands(bool setUp, const QString &title, bool details)
{
    details = details || m_verbose;
    const QString text = this->text(setUp);
    if (text.isEmpty() || text.contains(QLatin1String(kBadFileLoad)))
        return false;
    // The end handler captures these labels by value, so its closing line names the stream as it
    // was when the send began.
    const QString label = m_mountPt ? m_mountPt->slotLabel().toHtmlEscaped() : QString();
    const QString alias = m_mountPt ? m_mountPt->alias().toHtmlEscaped() : QString();
    const QString portName = m_mountPt ? m_mountPt->serialPortName().toHtmlEscaped() : QString();
    if (isSending()) {
        log(QStringLiteral("A command sequence is still being sent to %1 [#%2]; the new one was <b>NOT</b> sent.")
                .arg(portName, label),
            4);
        return false;
    }
    if (!m_port || !m_port->isOpen()) {
        log(QStringLiteral("The port %1, %2 is not open for writting at this time [#%3]").arg(portName, alias, label), 6);
        return false;
    }
    if (details)
        log(QStringLiteral("%1 to <b>[#%2]</b> Port    <font color=blue><b>%3</b></font>, MountPt <font color=blue><b>%4</b></font> ...<br> &nbsp;&nbsp;&nbsp; Commands: %5 (please wait)")
                .arg(title, label, portName, alias, path(setUp).toHtmlEscaped()),
            6);
    else
        log(QStringLiteral("%1 to <b>[#%2]</b> Port    <font color=blue><b>%3</b></font>, MountPt <font color=blue><b>%4</b></font> ... (please wait)")
                .arg(title, label, portName, alias),
            6);
    // Reset only once the send is certain to start; a refused call leaves the previous result
    // readable.
    m_lastSendFailed = false;
    auto *sender = new DeviceCommandSender(m_port, m_console, m_mountPt, details, this);
    sender->setPacing(m_baud, m_bitsPerChar);
    m_sender = sender;
    // Connected before start(), so a send that ends inside start() is still handled.
    connect(sender, &DeviceCommandSender::finished, this, [this, sender, setUp, label, portName, alias] {
        m_lastSendFailed = sender->hasFailed();
        const DeviceCommandFile::Counters &c = sender->counters();
        log(QStringLiteral("&nbsp;&nbsp;&nbsp; ...Done <b>[#%1]</b> Port <b>%2, %3</b> &nbsp;&nbsp;Sent: %4 Msgs, Got: %5 Acks, %6 Nacks, and %7 Other Msgs")
                .arg(label, portName, alias)
                .arg(c.sent)
                .arg(c.acks)
                .arg(c.naks)
                .arg(c.other),
            6);
        // deleteLater() because this runs inside the sender's own signal. m_sender is cleared
        // before sendFinished() goes out, so a receiver may start the next send at once.
        sender->deleteLater();
        setBusy(false);
        if (m_sender == sender)
            m_sender = nullptr;
        emit sendFinished(setUp);
    });
    sender->start(text);
    return true;
}

// sendCommands() also turns details on when m_verbose is set, so the caller's choice is put there
// for the length of the call and the old value restored.
bool SerialCommandFiles::sendDeviceSequence(bool setUp, bool verbose)
{
    const bool keep = m_verbose;
    m_verbose = verbose;
    const bool started = sendCommands(setUp, setUp ? QStringLiteral("Sending device setup sequences")
                                                   : QStringLiteral("Sending device shut down sequences"),
                                      false);
    m_verbose = keep;
    // Checked again because a send may already have ended inside start(); its handler has then
    // run, and nothing later would clear the busy state.
    if (started && isSending())
        setBusy(true);
    return started;
}
