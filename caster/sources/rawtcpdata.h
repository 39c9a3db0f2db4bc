// One accepted source of a raw TCP slot: the socket it reads, the stream
// processor that analyses its bytes and hands them to the fan-out, and the
// starvation check. The source sends bare data (no request, no header, no
// credentials); it is answered once, "ICY 200 OK\r\n", when its first bytes
// arrive, and never written to otherwise.
//
// The slot (RawTcpServer) creates it as its child and ends it; the socket and
// this object are released with deleteLater(), so code that runs after a
// drop may still read them. Every teardown step may come more than once.
#pragma once

#include "model/mountpt.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Console;
class ProcessStream;
class QTcpSocket;
class RawTcpServer;
class TheServer;

class RawTcpData : public QObject
{
    Q_OBJECT
public:
    // No data for this long, once the stream has been up for twice as long,
    // ends the connection.
    static constexpr int kStarvationMs = 12500;

    RawTcpData(QTcpSocket *socket, RawTcpServer *slot);
    ~RawTcpData() override;

    // Binds the connection to its own copy of the slot's record and sets up
    // its stream with the slot's settings.
    void start(bool verbose, Console *console, TheServer *server, const MountPt *slotMountPt, bool parsing,
               bool logging, bool hidden);
    // Ends the connection: the stream leaves the caster table and stops, the
    // socket is aborted and the slot's disconnect handling runs (once). The
    // message says what was removed; false without a message holder.
    bool dropConnection(QString *message);
    // Ends the stream, once: it stops, its data log closes, and its events
    // (its end among them) go to the weekly connections log with the counts
    // it ends with, before they are reset.
    void endStream();
    // Whether the caster ended the connection (a drop), not the source.
    bool isDropped() const { return m_dropped; }

    QHostAddress peerAddress() const;
    QString peerAddressText() const;
    quint16 peerPort() const;
    ProcessStream *stream() const;
    MountPt *mountPt() { return &m_mountPt; }
    QTcpSocket *socket() const;
    bool isReplySent() const { return m_replySent; }
    // Milliseconds on the injected clock since the connection started, and
    // since its last data (or its start, before any).
    qint64 upMs() const;
    qint64 msSinceLastData() const;

signals:
    void socketDisconnected();

public slots:
    void onSocketReadyRead();
    void onResetTimeout();

private:
    void log(int level, const QString &text);

    QPointer<QTcpSocket> m_socket;
    QPointer<RawTcpServer> m_slot;
    QPointer<TheServer> m_server;
    QPointer<Console> m_console;
    QPointer<ProcessStream> m_stream;
    MountPt m_mountPt;
    QString m_ownerTag;
    QString m_mountTag;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    QTimer m_starvationTimer;
    qint64 m_startMs = 0;
    qint64 m_lastDataMs = 0;
    bool m_verbose = false;
    bool m_replySent = false;
    bool m_dropped = false;
    bool m_streamEnded = false;
};
