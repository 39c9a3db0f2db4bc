// One subscriber of the AVL port: turns away web crawlers' probes, checks
// the access password, answers with the reply head and then passes on the
// position lines the server writes. A subscriber that neither reads nor
// receives anything for ten minutes is disconnected. Under password access
// the request's head is judged whole: at its empty line, at kMaxHeadBytes,
// kLineWaitMs after its first bytes, or when the subscriber leaves before;
// a wrong one counts toward the caster's rule of quick ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class AvlServer;
class Console;
class QTcpSocket;

class AvlClient : public QObject
{
    Q_OBJECT
public:
    // More than this many bytes waiting to be sent drops the subscriber.
    static constexpr qint64 kMaxPendingBytes = 1024 * 1024;
    static constexpr qint64 kStarvationMs = 600000;
    // A head under password access is judged this long after its first
    // bytes at the latest: a guess left open is no free try.
    static constexpr qint64 kLineWaitMs = 10000;

    AvlClient(AvlServer *server, QTcpSocket *socket, bool verbose);
    ~AvlClient() override;

    // Writes the bytes when the socket is connected; false when nothing or
    // not all of it was written, or when the subscriber fell too far behind.
    bool sendData(const QByteArray &data);
    bool disconnectClient();
    bool reportAndDisconnect(QString *text);
    // Ends the subscriber when it has been silent past the starvation
    // limit; judges a head that waited past kLineWaitMs.
    void checkStarvation(qint64 nowMs);
    // Disconnects a subscriber that the new access values would not admit.
    void recheckAdmission();

    // True once one of its reads passed the checks under the present access
    // values; until then, with a password required, it gets no lines.
    bool isAdmitted() const;
    bool isBadConnection() const { return m_badConnection; }
    quint64 bytesSent() const { return m_bytesSent; }
    quint64 bytesReceived() const { return m_bytesReceived; }
    QTcpSocket *socket() const { return m_socket; }
    QString peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

signals:
    void socketDisconnected();

private slots:
    void onSocketReadyRead();
    void onSocketDisconnected();

private:
    // Answers a request (under password access its whole head): a crawler's
    // probe, a wrong password, or the reply head that admits.
    void judge(const QByteArray &bytes);
    void disconnectBadClient();
    void disconnectBadPW();
    // Says so on the console and counts it for the address.
    void noteWrongPassword();
    void rejectWith(const QByteArray &statusLine);
    void log(const QString &text, int level);
    void touch();

    AvlServer *m_server;
    QPointer<QTcpSocket> m_socket;
    Console *m_console = nullptr;
    bool m_verbose = false;
    QString m_ownerTag = QStringLiteral("AVL");
    QString m_entryTag = QStringLiteral("AVL");
    QByteArray m_headerText;
    bool m_badConnection = false;
    bool m_admitted = false;
    QByteArray m_admittedWith; // the password its admitting read held
    // A subscriber's request head as it arrives, until it ends with an empty
    // line or reaches kMaxHeadBytes.
    QByteArray m_pending;
    qint64 m_pendingSinceMs = 0;
    static constexpr int kMaxHeadBytes = 1024;
    qint64 m_lastActivityMs = 0;
    quint64 m_bytesSent = 0;
    quint64 m_bytesReceived = 0;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
};
