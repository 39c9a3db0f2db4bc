// Sends one command file to a receiver without blocking the caster: each
// command is written, then a single-shot timer waits as long as the port
// needs to put it on the wire (at least 0.5208 ms per byte, else the byte
// time at the port's baud rate) plus 4 ms, and once the port's write buffer
// is empty the reply is read and listed. After the last command a final
// read follows 50 ms later. Nothing else reads the port meanwhile, so the
// replies are all seen here. The port is held by guarded pointer: a port
// that goes away ends the send. A port that takes no more of its buffer
// for kStallMs (a receiver holding the flow control) fails the send.
#pragma once

#include "caster/serial/devicecommandfile.h"
#include "caster/serial/textdevicelink.h"
#include "caster/serial/ubxdevicelink.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Console;
class MountPt;
class QIODevice;

class DeviceCommandSender : public QObject
{
    Q_OBJECT
public:
    DeviceCommandSender(QIODevice *port, Console *console, MountPt *mountPt, bool details,
                        QObject *parent = nullptr);
    ~DeviceCommandSender() override;

    // Pacing of the port: baud rate and bits per character on the wire.
    void setPacing(int baud, double bitsPerCharacter);
    // Starts sending the text; false (and finished emitted at once) when its
    // device kind sends nothing.
    bool start(const QString &text);
    // Ends a running send: nothing more is written, finished follows.
    void stop();
    bool isRunning() const { return m_running; }
    // The port stopped taking the commands: the send ended early.
    bool hasFailed() const { return m_failed; }
    static constexpr int kStallMs = 5000;
    const DeviceCommandFile::Counters &counters() const { return m_counters; }
    // Milliseconds one command of that many bytes is given.
    int waitMsFor(int bytes) const;

signals:
    void finished();

private:
    void log(const QString &text, int level) const;
    void next();
    void afterWrite();
    void finalRead();
    void finish();

    QPointer<QIODevice> m_port;
    QPointer<Console> m_console;
    QPointer<MountPt> m_mountPt;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_details;
    int m_baud = 9600;
    double m_bitsPerChar = 10;
    DeviceCommandFile::DeviceType m_type = DeviceCommandFile::Unknown;
    QList<DeviceCommandFile::Command> m_commands;
    QString m_stopText; // logged where a u-blox file stopped early
    int m_index = 0;
    bool m_running = false;
    bool m_finalPending = false;
    bool m_failed = false;
    // Bytes the port still held at the last look, and since when.
    qint64 m_lastPending = -1;
    QElapsedTimer m_stallClock;
    QTimer m_timer;
    TextDeviceLink m_text;
    UbxDeviceLink m_ubx;
    DeviceCommandFile::Counters m_counters;
};
