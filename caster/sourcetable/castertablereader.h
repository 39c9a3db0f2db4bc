// Fetches other casters' sourcetables, one connection at a time over plain
// TCP or verified TLS, keeps each for 30 s and answers entry, name and detail
// look-ups in them; keeps the list of known remote casters.
//
// Look-ups never wait: a table that is not loaded is queued and the look-up
// answers "pending" (0); callers ask again later. A fetch that fails is
// remembered for 30 s, during which look-ups of that caster answer -1 and
// queue nothing. So a remote caster is asked at most once per 30 s, however
// often and by whom its table is looked up. Every request ends once, through
// endRequest().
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

// What is known of one remote caster's table: whether a fetch is under way,
// when the last one ended and, when it succeeded, the table it brought.
struct RemoteCasterTable
{
    QString host;         // zero-padded as a dotted IPv4 address (padIpText)
    int port = 0;
    bool fetching = false;
    bool loaded = false;
    QString table;        // status line and headers, then the decoded body
    qint64 endedMs = 0;   // when the last fetch ended (the table's retrieval)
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
    // Where a caster's table stands; the one answer every look-up acts on.
    enum class TableState {
        Loaded,   // a table is kept (index set)
        Fetching, // queued or on the wire
        Resting,  // the last fetch failed less than 30 s ago
        Askable,  // nothing kept and nothing under way: it may be asked
    };
    TableState tableState(const QString &host, int port, int *index = nullptr) const;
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
    void log(const QString &text, int level = 4);
    void trace(const QString &text);
    void postProcessRequests();
    int recordIndexFor(const QString &host, int port) const;
    QList<int> loadedIndexes() const;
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
    // Whether a stored known-caster text holds a password in clear, as
    // older files wrote it.
    static bool isClearKnownCasterPassword(const QString &text);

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

    QList<RemoteCasterTable> m_tables; // one record per remote caster
    QList<MountPt *> m_queue;     // owned copies; the head is the one on the wire
    QList<MountPt *> m_knownCasters; // children of the reader
};
