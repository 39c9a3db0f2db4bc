// The caster's eight listening ports: their records, starting and stopping
// them, the addresses they advertise and how long they have listened.
// Listener 0 is the caster server itself; listeners 1 to 7 get their own
// listening objects when first started. Every accepted socket goes to the
// server's accept path.
#pragma once

#include "caster/network/casterlistenentry.h"

#include <QObject>
#include <QString>

#include <array>

class DescriptorAcceptor;
class QTcpServer;
class TheServer;

class CasterListeners : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 8;
    // A listener counts as starting up for this long after it began listening.
    static constexpr qint64 kStartupPhaseMs = 60000;
    // The start-up window in force: kStartupPhaseMs, unless the program was
    // started with the test-only option --test-startup-phase-ms, so tests of
    // the real program need not wait out a minute at every start. Nothing
    // else changes it: not the environment, not a setting.
    static qint64 startupPhaseMs();
    static void setStartupPhaseMs(qint64 ms);

    explicit CasterListeners(TheServer *server);
    ~CasterListeners() override;

    // Listener 0's network keys, as stored in group "Caster-Client".
    void loadListenerSettings();

    // The record of listener i (0 to 7, others are clamped); the settings
    // loader fills it.
    CasterListenEntry &listenerEntry(int i);
    const CasterListenEntry &listenerEntry(int i) const;
    // Makes the listening object of an extra port (1 to 7) when it has none.
    void createExtraListener(int i);
    // The port listener i is bound to; 0 while it does not listen.
    quint16 listeningPort(int i) const;
    // Starts listener i: checks its TLS files, binds and listens.
    bool ServerStartUp(int i);
    bool ConnectionStart(int i, bool trace);
    // Stops listener i; returns the two lines for the weekly connections log.
    QString ConnectionEnd(int i);
    // Closes listener i's port and stops its acceptor.
    void stopListener(int i);
    int listenerIndexOf(const QTcpServer *server) const;
    bool isCasterListening(int i) const;
    bool isCasterSecure(int i) const { return listenerEntry(i).secure; }
    QString casterName(int i) const { return listenerEntry(i).name; }
    // Milliseconds listener i has been listening in its present period; 0 when not started.
    qint64 casterUpTime(int i) const;
    // True while listener i listens and has done so for less than the
    // start-up window (startupPhaseMs(): a minute, unless a test shortened it).
    bool inStartupPhase(int i) const;
    bool isListenerNameTaken(const QString &name, int i) const;
    QString listenersDescription(const QString &prefix, const QString &suffix) const;
    // The listener's advertised address as HTML: escaped, or an italic note when unset.
    QString listenerAddressText(int i) const;
    QString casterHostPort(int i) const;
    QString advertisedAddress(int i) const;
    QString casterAddress(int i, int mode) const;
    quint16 casterPort(int i, int mode) const;
    QString getListenerText(int i, int mode) const;
    QString advertisedHost(int i) const;
    // Whether a peer told to connect to host:port reaches one of these
    // listeners: the host is this machine (a loopback or own address, any
    // address such as 0.0.0.0, "localhost" or this machine's host name), an
    // address the listener is bound to (every one for 0.0.0.0 or ::), and
    // the port one a listener has or will have (the bound port, or the
    // stored one of a listener that starts by itself), or the host and port
    // are what a listener advertises. Decided from the text alone: no name
    // is looked up, so it never blocks; where the text leaves it open (a host
    // name against a listener bound to one address) it does not reach, and
    // the PUSH-Out's mark decides once its request arrives.
    bool reachesOwnListener(const QString &host, quint16 port) const;
    // Whether a host text of this machine reaches a listener bound to the
    // address text.
    static bool reachesBoundAddress(const QString &host, const QString &boundAddress);
    static bool isThisMachine(const QString &host);
    quint16 advertisedPort(int i) const;
    QString advertisedPortText(int i) const;
    QString publicAddressText(int i) const;
    // The local port as advertised: the port listener i is bound to while it
    // listens (the system picks one for port "0"), else the stored text.
    QString boundPortText(int i) const;
    // Where TLS is served (the secure listeners that listen, by their
    // advertised host and port), for a peer that tried it on a plain port;
    // empty when none does.
    QString secureCasterHint() const;
    void pauseAcceptingAll();
    void resumeAcceptingAll();

private:
    QTcpServer *listenerServer(int i);
    // Listener i's acceptor, made on first use; stopListener closes the port.
    DescriptorAcceptor *acceptorFor(int i);
    void log(const QString &text, int level, int type = 0) const;
    qint64 nowMs() const;

    TheServer *m_server;
    std::array<CasterListenEntry, kCount> m_listeners;
};
