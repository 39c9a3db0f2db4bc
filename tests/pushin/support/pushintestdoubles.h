// Small real stand-ins around the push-in store and sources: a caster server
// with a real caster table and console, a stream processor that records what
// it is given, and an inbound connection that owns the server side of a real
// TCP socket on the loop-back network.
#pragma once

#include "common/casterdoubles.h"
#include "model/mountpt.h"
#include "caster/pushin/pushinconnection.h"
#include "caster/pushin/pushinhost.h"
#include "streams/pushinstream.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class CasterTableManagement;
class Console;
class PushedInBoundData;
class PushedInReservations;

// Takes the place of a stream processor. Setters store what they are told, getters return it, and
// incoming data is collected without being parsed. Tests set the public fields to choose the
// answers and read them to see what the source under test did. Setters with an empty body leave no
// trace.
class RecordingStream : public QObject, public PushInStream
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Grows with each chunk in the order given. Its length is also what getBytesIn reports.
    QByteArray received;
    // Connection events and the closing of the log share one list, so a test can check their order
    // relative to each other.
    QStringList events;
    // Set by init and by setMountPt, whichever came last. The record is not owned here.
    MountPt *bound = nullptr;
    bool parsing = false;
    bool logging = false;
    bool active = true;
    bool stale = false;
    // Counts only the resets asked for with full set to true. A partial reset leaves no mark.
    int fullResets = 0;
    QString logBase;
    qint64 subscribers = 0;
    // This field and the ones below are answers given through the getters. Nothing here applies
    // them to the data, so received holds the bytes unchanged even with a filter switched on.
    bool zideFilterActive = false;
    QList<int> zideFilter;
    bool zideAddActive = false;
    QStringList zideAdd;
    bool zideTransActive = false;
    QStringList zideTrans;
    bool sendDuringUDecode = false;
    bool forceEmptyMT1230 = false;

    // The interface is not itself a QObject, so callers that need one, for ownership or signals,
    // get it here.
    QObject *streamObject() override { return this; }
    void init(bool, Console *, MountPt *mp) override { bound = mp; }
    void setMountPt(MountPt *mp) override { bound = mp; }
    void setParsing(bool on, bool) override { parsing = on; }
    bool isParsing() const override { return parsing; }
    void setShowRawData(bool) override {}
    void setShowMsgTypes(bool) override {}
    void setShowInRtcmViewer(bool) override {}
    void setNavFilterOn(bool) override {}
    void setVerbose(bool) override {}
    // Accepts every chunk, so a caller never sees a processing failure from this stream.
    bool processData(const QByteArray &chunk, bool) override
    {
        received += chunk;
        return true;
    }
    void setLogging(bool on) override { logging = on; }
    bool isLogging() const override { return logging; }
    void setLogRate(int) override {}
    // Keeps the switch and the base name. The last argument is dropped.
    void setUpLogging(bool on, const QString &base, const QString &) override
    {
        logging = on;
        logBase = base;
    }
    void setDataFilePath(const QString &) override {}
    void storeDataPath(const QString &) override {}
    // Only adds the event. The logging flag keeps its value until setLogging or setUpLogging
    // changes it.
    void closeDataLog() override { events.append(QStringLiteral("log closed")); }
    qint64 getLoggedBytes() const override { return 0; }
    void setStationLocated(bool) override {}
    void setDeclaredStale(bool on) override { stale = on; }
    void setActive(bool on) override { active = on; }
    // The returned time is a null QDateTime, so nothing that depends on the time of an event can
    // be tested with it.
    QDateTime addConnectionEvent(bool, const QString &text) override
    {
        events.append(text);
        return QDateTime();
    }
    void resetStats(bool full) override
    {
        if (full)
            ++fullResets;
    }
    qint64 getBytesIn() const override { return received.size(); }
    qint64 getBytesOut() const override { return 0; }
    int getCurrentClients() const override { return 0; }
    qint64 getTotalSubscribers() const override { return subscribers; }
    qint64 getMemoryUse() const override { return 100; }
    bool isZideFilterActive() const override { return zideFilterActive; }
    QList<int> getZideFilterList() const override { return zideFilter; }
    bool isZideAddActive() const override { return zideAddActive; }
    QStringList getZideAddList() const override { return zideAdd; }
    bool isZideTransActive() const override { return zideTransActive; }
    QStringList getZideTransList() const override { return zideTrans; }
    bool getSendDuringUDecode() const override { return sendDuringUDecode; }
    bool getForceEmptyMT1230() const override { return forceEmptyMT1230; }
};

// Serves as the host for both the push-in code and the caster table. Calls that would act on the
// rest of a caster are answered from public fields or noted in them, so a test prepares the
// fields, runs the code and then reads them back.
class TestServer : public QObject, public PushInHost, public testdoubles::TableHost
{
    Q_OBJECT
public:
    TestServer();
    ~TestServer() override;

    // Console and table are made in the constructor as children of the server and are deleted with
    // it.
    Console *consoleObject;
    CasterTableManagement *table;
    // Null until a test puts its store here. The server only hands the pointer on through
    // reservations().
    PushedInReservations *store = nullptr;
    // The number given out last, not the next one. A test that sets 500 gets 000000501.
    qint64 lastBaseNumber = 100;
    // Indexes of the listeners that count as secure. Any index not in the set is plain, so by
    // default all are.
    QSet<int> secureListeners;
    bool quitting = false;
    // When false, createPushInStream returns null, which lets a test see how a source copes
    // without a stream.
    bool makeStreams = true;
    bool startLogging = false;
    int pushInIndex = 0;
    // A guarded pointer turns null when its source is destroyed, but its entry stays until the
    // next removePushInStream, so each use has to test for null.
    QList<QPointer<PushedInBoundData>> pushIns;
    // Filled by the test. An unknown name gives a null stream.
    QHash<QString, PushInStream *> liveStreams;
    // One entry for each call, in order and with repeats, so a test can tell one reassignment from
    // two.
    QStringList nearReassigned;
    // Keeps only the latest count for a name, as a later insert replaces the earlier one.
    QHash<QString, qint64> lastUserCounts;

    // Entries of the console so far, as one text per entry.
    QStringList consoleTexts() const;
    // The stream listed under the name in the caster table (alias first).
    PushedInBoundData *listedSource(const QString &name) const;

    // PushInHost
    QObject *hostObject() override { return this; }
    Console *console() const override { return consoleObject; }
    QString consoleOwnerTag() const override { return QStringLiteral("SVR"); }
    QString consoleMountTag() const override { return QStringLiteral("SVR"); }
    bool isQuitting() const override { return quitting; }
    QString nextBaseNumberText() override;
    bool isCasterSecure(int index) const override { return secureListeners.contains(index); }
    QString customerDisplayName(const QString &code) const override { return QStringLiteral("Owner ") + code; }
    CasterTableManagement *casterTable() const override { return table; }
    PushedInReservations *reservations() const override { return store; }
    PushInStream *findProcessStreamByName(const QString &name) const override { return liveStreams.value(name); }
    PushedInBoundData *pushInSourceByName(const QString &name) const override;
    void setReservationMark(const QString &name, bool reserved, int index) override;
    PushInStream *createPushInStream(QObject *owner) override;
    // Gives the present value and then counts up, so the first source gets 0.
    int nextPushInIndex() override { return pushInIndex++; }
    void addPushInStream(PushedInBoundData *source) override;
    void removePushInStream(PushedInBoundData *source) override;
    void reassignNearClients(const QString &name) override { nearReassigned.append(name); }
    void setLastStreamUserCount(const QString &name, qint64 count) override { lastUserCounts.insert(name, count); }
    QString dataFilePath() const override { return QStringLiteral("/data/"); }
    int dataLogRateCode() const override { return 0; }
    bool pushInStartsLogging() const override { return startLogging; }
};

// The server side of one accepted TCP connection, as the inbound connection
// holds it after a push-in request was parsed. Its record carries the peer's
// padded address and port, the requested name and the credentials.
class TestConnection : public QObject, public PushInConnection
{
    Q_OBJECT
public:
    // Takes ownership of the socket if there is one. The socket may be null for tests that need
    // only the record.
    TestConnection(QTcpSocket *socket, const QString &mountPt, QObject *parent = nullptr);
    ~TestConnection() override;

    // Turns null if the socket is deleted elsewhere, and connectionSocket() then returns null too.
    QPointer<QTcpSocket> socket;
    // Part of the object itself, so the pointer from connectionMountPt() is good only while the
    // connection lives.
    MountPt record;
    bool disconnectMarked = false;
    QString disconnectReason;
    bool pushInSource = false;
    bool parsePushIn = true;

    QObject *connectionObject() override { return this; }
    MountPt *connectionMountPt() override { return &record; }
    QAbstractSocket *connectionSocket() override { return socket.data(); }
    // Notes the wish and the reason but leaves the socket open, so a test can check the decision
    // on its own.
    void setDisconnect(bool on, const QString &reason) override
    {
        disconnectMarked = on;
        disconnectReason = reason;
    }
    void setPushInSource(bool on) override { pushInSource = on; }
    bool isPushInSource() const override { return pushInSource; }
    bool isParsePushIn() const override { return parsePushIn; }
    QString getAgent() const override { return QStringLiteral("NTRIP test"); }
    bool isReserved() const override { return reserved; }
    // Keeps only the mark. The index of the reservation is ignored.
    void setReservationMark(bool on, int) override { reserved = on; }
    bool isMarkedForDisconnect() const override { return disconnectMarked; }
    void setBadConnection(bool on) override { bad = on; }
    void setSourceRefused(bool on) override { refused = on; }
    // The text is collected and not written to the socket, so the client end receives nothing from
    // it.
    void sendPeerNote(const QString &text) override { notes << text; }
    bool reserved = false;
    bool bad = false;
    bool refused = false;
    QStringList notes;
};

// A loop-back listener that pairs each outgoing socket with its accepted end.
class SocketPair
{
public:
    SocketPair();
    ~SocketPair();
    // Connects from the local address (127.0.0.1, 127.0.0.2, ...) and returns
    // the accepted server side; the client side is kept here. Null on failure.
    QTcpSocket *connectFrom(const QString &localAddress);
    // The outgoing ends, in order of connection and including failed attempts. They belong to the
    // pair and close when it is destroyed.
    QList<QTcpSocket *> clients;

private:
    // An accepted socket is a child of this listener until someone else takes it over, as
    // TestConnection does. One that was not taken over is deleted together with the pair.
    QTcpServer m_server;
};
