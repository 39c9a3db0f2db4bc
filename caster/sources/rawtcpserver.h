// A raw TCP slot: a stream source on a TCP port of its own. The first peer
// that connects becomes the slot's source and every byte it sends becomes the
// stream of the slot's mount point; the mount point is in the caster table
// only while a source is connected. Raw sources cannot authenticate, so the
// only admission rule is the optional single allowed address; a second
// connection while a source is connected is refused, and one from the
// source's own address ends both (a reconnecting device then gets in at its
// next try).
//
// The slot keeps its settings in group "RawTcp" ("<n>/port", ...), listens
// while started, and is one of the server's stream slots (kind raw TCP).
// GUI thread only.
#pragma once

#include "caster/slots/processstreamparsed.h"
#include "caster/sources/rawtcpdata.h"
#include "caster/slots/processstreamsink.h"
#include "caster/slots/streamslot.h"
#include "model/casterentryfields.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

class Console;
class IpGuard;
class MountPt;
class ProcessStream;
class TheServer;

class RawTcpServer : public QTcpServer, public StreamSlot
{
    Q_OBJECT
public:
    explicit RawTcpServer(QObject *parent = nullptr);
    ~RawTcpServer() override;

    // Where connects and disconnects are recorded (the IP lists); may be null.
    void setIpGuard(IpGuard *guard) { m_guard = guard; }

    // Fills a new slot from the settings of slot number n (every key with
    // its default); a base number below 1 takes the server's next one.
    void loadSettings(Console *console, bool verbose, TheServer *server, int n, int baseNumber,
                      const QString &accountName);
    // The same from the values the loader read of the slot's group.
    void loadValues(Console *console, bool verbose, TheServer *server, int n, int baseNumber,
                    const QString &accountName, const QVariantMap &values);

    // Listens on the IP address in the text (leading zeros removed, a
    // ":port" dropped), or on every IPv4 address when the text holds none
    // (a descriptive text such as "This machine"). False when the port
    // cannot be opened.
    bool startServer(const QString &address, quint16 port);
    void stopServer();
    void shutDown();
    void dropSource();
    // Re-reads the slot's ZIDE keys of slot number n; the connected stream
    // keeps its own until the next connection.
    void reReadPFATsettings(int n);
    void saveCasterSettings(int n);
    CasterEntryFields getCasterEntryFields();
    void setCasterEntryFields(const CasterEntryFields &fields);

    void setParsing(bool on);
    void setLogging(bool on);
    void setHidden(bool on);
    void setSingleIP(bool on, const QString &allowedAddress);
    void setVerbose(bool on) { m_verbose = on; }
    void clearStats();
    void reportSettings(const QString &calledAt);

    QString getStatusText() const;
    QString getUpText() const;
    QString getClientsText();
    qint64 memoryUsed() const;
    bool addBytesLogged(quint64 *total) const;

    // Accessors: live values while a source is connected.
    bool isConnected() const { return m_source != nullptr; }
    RawTcpData *source() const { return m_source.data(); }
    ProcessStream *getProcessStream() const;
    quint64 getBytesLogged() const;
    int getCurrentClients() const;
    qint64 getTotalSubscribers() const;
    qint64 getUpTimeMs() const;
    // Milliseconds on the injected clock since the source connected; 0
    // without one.
    qint64 getConnectedMs() const;
    bool getParseSetting() const;
    bool isParsing() const;
    bool isLoggingOn() const;
    bool isHidden() const;
    int getLoggingPt() const { return m_loggingPt; }
    QHostAddress getPeerAddress() const;
    QString getPeerAddressText() const;
    quint16 getPeerPort() const;
    quint16 getPort() const;
    QString getDisplayName() const;
    bool isSingleIP() const { return m_singleIp; }
    bool isSendDuringUDecode() const { return m_sendDuringDecode; }
    bool isZideFilterActive() const { return m_filterActive; }
    bool isZideAddActive() const { return m_addActive; }
    bool isZideTransActive() const { return m_transActive; }
    QList<int> getZideFilterList() const { return m_filter; }
    QStringList getZideAddList() const { return m_add; }
    QStringList getZideTransList() const { return m_trans; }
    QString getZideFilterText() const;
    QString getZideAddText() const { return m_add.join(QStringLiteral(",<br>")); }
    QString getZideTransText() const { return m_trans.join(QStringLiteral(",<br>")); }
    int getDisconnectCount() const { return m_disconnectCount; }
    QDateTime getLastDisconnectTime() const { return m_lastDisconnect; }
    bool isPending() const { return m_pending; }
    // The slot was listening when its settings were saved.
    bool wasStarted() const { return m_startedWhenSaved; }
    QString agentText() const override { return m_agent; }

    // StreamSlot
    QObject *slotObject() override { return this; }
    int slotKind() const override;
    MountPt *slotMountPt() override { return m_mountPt; }
    ProcessStreamView *processStream() const override;
    quint16 listenPort() const override;
    int connectionCount() const override { return m_disconnectCount; }
    void resetConnectionStats() override { clearStats(); }
    void forceParsing() override;
    void runMinuteChecks() override;
    StreamSink *streamSink() override;
    ParsedStream *parsedStream() override;
    int currentClients() const override { return getCurrentClients(); }
    qint64 totalClients() const override { return getTotalSubscribers(); }
    bool isLogging() const override { return isLoggingOn(); }
    bool isZideActive() const override;
    QList<QPair<QString, QVariant>> settingsValues() const override;
    // Takes the running stream's parse, log and ZIDE settings as the slot's
    // own, so that saving keeps what the operator set on the stream.
    void keepSettingsOf(const ProcessStream &stream);
    void closeSource() override { shutDown(); }
    quint64 bytesIn() const override;
    quint64 bytesOut() const override;

    // What the slot's source calls as it ends. The disconnect handling of
    // one source, run once whichever of the socket's signal and a drop comes
    // first; a source that is no longer the slot's present one is ignored.
    void sourceGone(RawTcpData *data);
    // Books the end of a source's connection with the IP lists.
    void recordDisconnect(const MountPt *peer, qint64 connectedMs);

public slots:
    void onNewTcpConnected();
    void onTcpDisconnected();

private:
    bool isAllowedPeer(const QHostAddress &peer) const;
    void readZide(const QVariantMap &values);
    void log(int level, const QString &text);

    RawTcpData *m_dropping = nullptr;
    QPointer<RawTcpData> m_source;
    bool m_pending = false;
    int m_disconnectCount = 0;
    QDateTime m_lastDisconnect;
    QPointer<Console> m_console;
    QString m_ownerTag;
    QString m_mountTag;
    bool m_verbose = false;
    QString m_agent;
    QPointer<TheServer> m_server;
    IpGuard *m_guard = nullptr;
    MountPt *m_mountPt = nullptr; // owned (a child)
    CasterEntryFields m_fields;
    qint64 m_connectedAtMs = -1;
    bool m_parse = true;
    bool m_logging = false;
    int m_loggingPt = 1;
    bool m_hidden = false;
    bool m_singleIp = false;
    QString m_allowed;
    // Why the slot takes no source at all: its guard did not read with
    // certainty at loading; empty when it reads.
    QString m_closedBecause;
    bool m_sendDuringDecode = true;
    bool m_filterActive = false;
    QList<int> m_filter;
    QString m_filterText; // as stored, written back unchanged
    bool m_forceEmpty1230 = false;
    bool m_addActive = false;
    QStringList m_add;
    bool m_transActive = false;
    QStringList m_trans;
    qint64 m_lastUserCount = 0;
    QString m_upEndText;
    bool m_startedWhenSaved = false;
    ProcessStreamSink m_sink;
    ProcessStreamParsed m_parsed;
};
