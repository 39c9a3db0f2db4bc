// A stand-in for a serial port: what the sender writes is recorded, and each
// write may be answered with queued reply bytes, read back by the next read.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

class ReplyDevice : public QIODevice
{
public:
    ReplyDevice() { open(QIODevice::ReadWrite); }
    // Replies handed out one per write, in order.
    QList<QByteArray> replies;
    QByteArray written;
    int writes = 0;
    // Bytes the port keeps holding, as behind a receiver that never raises CTS.
    qint64 held = 0;

    qint64 bytesToWrite() const override { return held; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_pending.size());
        memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *data, qint64 len) override
    {
        written.append(data, int(len));
        ++writes;
        if (!replies.isEmpty())
            m_pending += replies.takeFirst();
        return len;
    }

private:
    QByteArray m_pending;
};
