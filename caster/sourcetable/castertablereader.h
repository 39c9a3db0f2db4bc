// Fetches other casters' sourcetables, one connection at a time over plain
// TCP or verified TLS, keeps each for 30 s and answers entry, name and detail
// look-ups in them; keeps the list of known remote casters.
//
// Look-ups never wait: a table that is not loaded is queued and the look-up
// answers "pending" (0); callers ask again later. A fetch that fails is
// remembered for 30 s, during which look-ups of that caster answer -1 and
// queue nothing. Every request ends once, through endRequest().
#pragma once

#include "caster/sourcetable/remotetablelookup.h"
#include "foundation/chunkeddecoder.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QTimer>

#include <memory>

class AppSettings;
class Certificates;
class Clock;
class Console;
class MountPt;
class QTcpSocket;

struct LoadedCasterTable
{
    QString host;
    int port = 0;
    QString table;        // status line and headers, then the decoded body
    qint64 retrievedMs = 0;
};

class CasterTableReader : public QObject, public RemoteTableLookup
{
    Q_OBJECT
public:
    enum Status { REQUEST_PENDING = 0, REQUEST_SUCCESS = 1, REQUEST_FAILED = -1 };

    // Largest reply taken from a remote caster.
    static constexpr int kMaxSourcetableBytes = 8 * 1024 * 1024;
    // A table (or a failure) is kept this long.
    static constexpr int kKeepSeconds = 30;
    // The whole exchange, from the start of the connection.
    static constexpr int kTimeLimitMs = 15000;

    // settings: where "KnownCasters" lives; clock: null for the process-wide one.
    explicit CasterTableReader(AppSettings *settings, Clock *clock = nullptr, QObject *parent = nullptr);
    ~CasterTableReader() override;

    void init(int verboseLevel, Console *console);
    void setVerbose(bool on) { m_verbose = on; }
    bool isVerbose() const { return m_verbose; }
    void setVersionSuffix(const QString &text) { m_versionSuffix = text; }
    void setAgentText(const QString &text) { m_agentText = text; }
    // The operator's accepted certificates; a caster whose certificate does
    // not verify passes when it was accepted, else the operator is asked.
    void setCertificates(Certificates *certificates) { m_certificates = certificates; }

    // Look-ups -----------------------------------------------------------------
    int GetTable(QString *out, const MountPt *request);
    int GetMountPtEntry(QString *line, MountPt *mp) override;
    int getMountPtNames(QStringList *out, const QString &host, int port, const QString &user,
                        const QString &password, bool secure);
    int getMountPtDetails(QStringList *out, const QString &host, int port, bool secure);
    int tableIndexFor(const QString &host, int port) const;
    int strEntryCount(const QString &host, int port, int *index) const;
    QString GetCasterTableByIndex(int index) const;
    int tableAge(int index) const;
    static QString requestStatusText(int status);
    void logLoadedTables();
    void PurgeAnyStale();
    int queuedRequests() const { return m_queue.size(); }

    // Known casters --------------------------------------------------------------
    bool addKnownCaster(const MountPt *mp) override;
    bool knownCasterLines(QStringList *out);
    MountPt *knownCasterFromLine(const QString &line) const;
    bool readKnownCasters();
    bool saveKnownCasters();
    // The hosts seeded into an empty "KnownCasters" group: the build setting.
    static QStringList buildKnownCasterHosts();

public slots:
    int ProcessRequests();

private:
    struct Failure
    {
        QString host;
        int port = 0;
        qint64 failedMs = 0;
    };

    void log(const QString &text, int level = 4);
    void trace(const QString &text);
    void postProcessRequests();
    bool isQueued(const QString &host, int port) const;
    int failedIndexFor(const QString &host, int port) const;
    void purgeFailures();
    qint64 ageMs(qint64 thenMs) const;

    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError> &errors);
    void checkTimeLimit();
    void sendRequest();
    // Parses what the buffer completes; ends the request when it is done.
    void takeReply(bool peerClosed);
    void endRequest(bool ok, const QString &why);
    void storeTable();
    void dumpLoadedTables();
    QString decodeText(const QByteArray &bytes) const;
    bool sameKnownCaster(const MountPt *a, const MountPt *b) const;
    static bool parseKnownCasterText(const QString &text, MountPt *mp);
    static QString knownCasterText(const MountPt *mp);

    AppSettings *m_settings;
    Clock *m_clock;
    Console *m_console = nullptr;
    bool m_verbose = false;
    const QString m_ownerTag = QStringLiteral("CTR");
    const QString m_logTag = QStringLiteral("CTR");
    QString m_agentText;
    QString m_versionSuffix;
    const QString m_portLabel = QStringLiteral("   Port:");
    const QString m_credentialSeparator = QStringLiteral("    ");
    bool m_hostFound = false;
    Certificates *m_certificates = nullptr;

    // The request on the wire --------------------------------------------------
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<MountPt> m_current;
    quint64 m_requestSerial = 0;  // the request being fetched; 0: none
    bool m_requestSent = false;
    qint64 m_connectStartMs = 0;
    QByteArray m_reply;           // raw bytes as received
    int m_readCount = 0;
    int m_headerEnd = -1;         // end of the header block in m_reply
    bool m_chunked = false;
    ChunkedDecoder m_chunks;
    QByteArray m_body;            // the decoded body
    QTimer m_limitTimer;          // checks the time limit while a request runs
    bool m_processPosted = false;
    int m_bodyFed = 0;            // bytes of m_reply after the header fed to the body
    bool m_endFound = false;      // the ENDSOURCETABLE line has come

    QList<LoadedCasterTable> m_tables;
    QList<Failure> m_failures;
    QList<MountPt *> m_queue;     // owned copies; the head is the one on the wire
    QList<MountPt *> m_knownCasters; // children of the reader
};
