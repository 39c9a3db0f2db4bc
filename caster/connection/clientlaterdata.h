// What an accepted connection sends after its request: GGA sentences (counted,
// handed to the rover's tracking, and recorded), too much NMEA, the framed
// "TXT:", "PNG:" and "DAT:" messages of older devices that end in ":END", and
// the optional per-client data log. The connection owns one and hands it
// every later block; the socket, the buffer and the reported positions stay
// with the connection.
#pragma once

#include <QByteArray>
#include <QString>

class aClient;
struct ConnectionState;
class QFile;

class ClientLaterData
{
public:
    // PNG pictures kept per connection.
    static constexpr int kMaxPngFiles = 100;
    // Unframed later data is kept up to these sizes before it is thrown away.
    static constexpr int kMaxNmeaBuffer = 4000;
    static constexpr int kMaxFrameBuffer = 150000;

    explicit ClientLaterData(ConnectionState &state);

    // A block that came after the request was accepted (already appended to
    // the connection's input buffer).
    void handle(const QByteArray &block);

    int nmeaClutterCount() const { return m_nmeaClutterCount; }
    bool isLoggingClientData() const;
    // The open per-client data log's path; empty when none is open.
    QString dataLogPath() const;
    // Closes the data log; an open one first gets the closing frame with the
    // connection's last line when withEnd is set.
    void closeDataLog(bool withEnd, const QString &endLine = QString());

private:
    bool takeLaterGga();
    void laterDataTail(const QByteArray &block, bool tookGga);
    void processFrames(bool endFound);
    void storePngFrame(const QByteArray &picture);
    void writeClientDataLog(const QByteArray &block);

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    bool m_framedMode = false;
    int m_framingMismatchCount = 0;
    int m_frameCount = 0;
    int m_nmeaClutterCount = 0;
    bool m_pngLimitNoted = false;
    QFile *m_dataLogFile = nullptr;
};
