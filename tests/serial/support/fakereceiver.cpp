/*
 * Runs socat to join two pseudo-terminals and plays a receiver on one of them. The pair has to be
 * started before a FakeReceiver can open its link, and stopping it takes both links away. Incoming
 * bytes gather in m_pending until they form a whole UBX frame or text line, and the answers to one
 * read go back in a single write.
 */
#include "support/fakereceiver.h"

#include "caster/serial/devicecommandfile.h"
#include "streams/ubxreplydecoder.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    // Runs before the members are destroyed, so socat ends while the directory holding its links
    // still exists.
    stop();
}

void PtyPair::stop()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
    // socat removes its links when it ends; a killed one leaves them.
    QFile::remove(a());
    QFile::remove(b());
}

bool PtyPair::start()
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        return false;
    m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a(),
                                            QStringLiteral("pty,raw,echo=0,link=") + b()});
    if (!m_socat.waitForStarted())
        return false;
    // However long a starved core makes its start, while it runs: just under
    // the 300 s a test program may run.
    (void)QTest::qWaitFor(
        [this] { return (QFile::exists(a()) && QFile::exists(b())) || m_socat.state() == QProcess::NotRunning; }, 280000);
    // The wait also ends when socat exits early, so the links themselves decide the result.
    return QFile::exists(a()) && QFile::exists(b());
}

FakeReceiver::FakeReceiver(const QString &path, QObject *parent) : QObject(parent)
{
    m_port.setPortName(path);
    connect(&m_port, &QSerialPort::readyRead, this, &FakeReceiver::onReadyRead);
}

bool FakeReceiver::open()
{
    return m_port.open(QIODevice::ReadWrite);
}

void FakeReceiver::write(const QByteArray &bytes)
{
    m_port.write(bytes);
    m_port.flush();
}

void FakeReceiver::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    received += bytes;
    m_pending += bytes;
    // Dropping the bytes here keeps old commands from being answered once answer is set again.
    if (!answer) {
        m_pending.clear();
        return;
    }
    // UBX frames get their ACK.
    int tail = m_pending.size();
    const auto spans = UbxReplyDecoder::scan(m_pending, &tail);
    QByteArray out;
    for (const auto &s : spans) {
        // The class and id follow the two sync bytes; a frame B5 62 06 01 is acknowledged with the
        // payload 06 01.
        const QByteArray ack = DeviceCommandFile::ubxFrame(QByteArray("\x05\x01\x02\x00", 4) + m_pending.mid(s.start + 2, 2));
        out += ack;
        ++acksSent;
    }
    if (!spans.isEmpty()) {
        m_pending = m_pending.mid(spans.last().start + spans.last().size);
    } else {
        // Text lines get a "$J" line.
        int end;
        // A line without its CR LF stays pending for the next read; "log a" is answered with
        // "$J,ok,log a".
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            if (!m_pending.startsWith("\xB5"))
                out += "$J,ok," + m_pending.left(end) + "\r\n";
            m_pending.remove(0, end + 2);
        }
    }
    if (!out.isEmpty())
        write(out);
}
