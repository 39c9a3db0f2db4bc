// The AVL position server: passes the positions that rovers report in their
// GGA sentences on to the subscribers of a TCP port of its own (default
// 5012), one text line per sentence in the selected format, optionally into
// a half-daily log file, and fills the main window's AVL table in batches.
// Subscribers that receive nothing for 15 s get a no-new-data comment.
// Its port is a door of the caster like the listeners: with the IP lists
// installed a banned or sandboxed address is refused as there, and a wrong
// password counts toward the caster's rule of quick ends.
//
// Everything runs on the GUI thread. Elapsed times come from the Clock;
// a one-second tick (or checkTimers()) runs what is due.
#pragma once

#include "caster/avl/avlsink.h"
#include "foundation/timelogfile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QVector>

class AvlClient;
class AvlTable;
class Clock;
class Console;
class IpGuard;
class MountPt;
class QHostAddress;
class QTcpSocket;
class TheServer;

class AvlServer : public QTcpServer, public AvlSink
{
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 5012;
    static constexpr qint64 kPromptMs = 15000;

    explicit AvlServer(QObject *parent = nullptr, Clock *clock = nullptr);
    ~AvlServer() override;

    // The server (may be null in a bare run: then no port checks against
    // the other listeners and the log goes under "VESKlogs/" of the data
    // folder given here) and the console the entries go to.
    void setUp(TheServer *server, Console *console, bool verbose, const QString &dataFilePath = QString());
    void setTable(AvlTable *table);
    // The caster's IP lists; without them no address is refused or counted.
    void setIpGuard(IpGuard *guard) { m_guard = guard; }
    IpGuard *ipGuard() const { return m_guard; }
    // A subscriber's wrong password: one more quick end of its address.
    void countFailedLogin(const QHostAddress &peer, quint16 port);

    void setPort(int port) { m_port = port; }
    int port() const { return m_port; }
    void setLogData(bool on) { m_logData = on; }
    void setVerbose(bool on) { m_verbose = on; }
    bool isVerbose() const { return m_verbose; }
    bool setAutoStart(bool on);
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setShowNumber(bool on);
    void setShowName(bool on);
    void setShowRemoteIP(bool on);
    void setShowMountPt(bool on);
    void setShowAsLLH(bool on);

    // The panel's selections, handed over when they change.
    void setOutputFormat(int index) { m_outputFormat = index; }
    int outputFormat() const { return m_outputFormat; }
    static QString outputFormatName(int index);
    QString outputFormatName() const { return outputFormatName(m_outputFormat); }
    // A changed password, or a switch to password access, disconnects the
    // subscribers not admitted under the new values. Under password access
    // an empty password admits nobody: it is no credential.
    void setAccess(bool passwordRequired, const QString &password);
    QByteArray passwordBytes() const;
    bool isPasswordChecked() const { return m_passwordRequired; }

    void addEntry(const MountPt *client, const QString &gga) override;
    bool addPosition(const MountPt *client, const QString &gga);
    // The line a sentence gives in a format; names cannot break the line.
    static QString formatLine(int format, const MountPt &client, const QString &sentence);

    bool startServer();
    void stopServer();
    bool processPendingEntries();
    void resetTable();
    void clearTable();
    // Runs the prompt, the table refresh and the subscribers' starvation
    // checks that are due by the clock.
    void checkTimers();

    QString statusText() const;
    QString connectionsText() const;
    QString countsText() const;
    QString currentLogFileName() const { return m_logFile->currentFileName(); }
    QString lastLogFileName() const { return m_logFile->lastFileName(); }

    int subscriberCount() const { return m_clients.size(); }
    quint64 entryCount() const { return m_entryCount; }
    quint64 sentBytes() const { return m_sentBytes; }
    int pendingRowCount() const { return m_pendingRows.size(); }
    Console *console() const { return m_console; }
    Clock *clock() const { return m_clock; }
    void log(const QString &text, int level) const;

private slots:
    void onNewTcpConnected();
    void onTcpDisconnected();
    void onPromptTimeOut();
    void onPendingTimeOut();

private:
    QString listenAddressText() const;
    bool listenOn(quint16 port);
    QStringList tableRow(const MountPt &client, const QString &sentence) const;
    void prepareLogFile(const QString &dataFilePath);
    // Whether the IP lists let a new connection in; a refused one is
    // answered and closed here.
    bool admitPeer(QTcpSocket *socket);

    Clock *m_clock;
    QList<AvlClient *> m_clients;
    bool m_verbose = false;
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    IpGuard *m_guard = nullptr;
    QString m_ownerTag = QStringLiteral("AVL");
    QString m_entryTag = QStringLiteral("AVL");
    int m_port = 0;
    bool m_logData = false;
    bool m_autoStart = false;
    bool m_enabled = false;
    bool m_setUpDone = false;
    int m_outputFormat = 0;
    bool m_passwordRequired = false;
    QString m_password;
    QTimer m_tick;
    qint64 m_lastPromptMs = 0;
    qint64 m_lastPendingMs = 0;
    qint64 m_pendingIntervalMs = 10000;
    qint64 m_startMs = 0;
    QString m_lineEnd = QStringLiteral("\r\n");
    quint64 m_loggedBytes = 0;
    quint64 m_sentBytes = 0;
    quint64 m_receivedBytes = 0;
    quint64 m_entryCount = 0;
    quint64 m_acceptedCount = 0;
    int m_connectedCount = 0;
    QVector<QStringList> m_pendingRows;
    bool m_showNumber = false;
    bool m_showName = true;
    bool m_showRemoteIP = true;
    bool m_showMountPt = true;
    bool m_showAsLLH = false;
    bool m_headerDirty = true;
    QStringList m_headerLabels;
    AvlTable *m_table = nullptr;
    TimeLogFile *m_logFile;
};
