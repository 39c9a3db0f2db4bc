// A caster server for stream processor tests: a recording fan-out (every
// call with its source and bytes, a settable client count) whose ZIDE pass
// offers the bytes to the streams registered as adding the source, and
// plain fields for every other question a stream asks.
#pragma once

#include "streams/pushinsourceview.h"
#include "streams/relaysourceview.h"
#include "streams/streamserver.h"
#include "streams/streamsharedstate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// Plays the caster around a stream under test, so that a stream can run with no real server,
// network or window. A test sets public fields, the stream reads them back through the overridden
// getters, and what the stream does in return is appended to lists or added to counters that the
// test compares afterwards. Two smaller classes do the same for a push-in connection and for a
// relay, and share nothing with the server. Streams built on one server do share its state: the
// recorded calls, the client count and the orbit data.
class ProcessStream;

class StreamTestServer : public StreamServer
{
public:
    struct Call
    {
        // Text and not a pointer, so a record can still be read after the stream that sent the
        // bytes has been destroyed.
        QString source;
        QByteArray data;
    };

    int fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source) override;

    bool isQuitting() const override { return quitting; }
    qint64 serverUptimeMs() const override { return uptimeMs; }
    bool reportDecodeErrs() const override { return false; }
    bool acceptAllNMEA() const override { return false; }
    // Streams on the same server get the address of the same member. Orbits read by one stream
    // become visible to another this way, and the server has to outlive the streams using it.
    StreamSharedState *sharedState() override { return &shared; }
    StreamCasterTable *streamTable() const override { return nullptr; }
    // A name that was not entered gives 0, the default of QHash::value().
    int getLastStreamUserCount(const QString &name) const override { return lastUserCounts.value(name); }
    // The name is ignored, so one number answers for all mount points, here and in
    // userCountForMountPt().
    int clientCountForMountPt(const QString &) const override { return clients; }
    int userCountForMountPt(const QString &) const override { return clients; }
    QString nearStreamStatusText(const QString &) const override { return QString(); }
    bool hasNearStreams() const override { return false; }
    void reassignNearClients(const QString &name) override { reassigned << name; }
    void setSerialFormatText(const QString &, const QString &) override {}
    void sendDsrcMessages(ProcessStream *) override { ++dsrcFeeds; }
    QString mountPtSourceText(const MountPt *) const override { return QStringLiteral("source"); }
    GgaDisplaySink *createGgaDisplay() override;
    StationReportHost *reportHost() override { return reportHostPtr; }
    NavChart *createNavChart(ProcessStream *stream, SolutionSet *store) override
    {
        // Calling an empty std::function throws, hence the test first. The null pointer tells the
        // stream that there is no chart window, as on a machine without a display.
        return chartFactory ? chartFactory(stream, store) : nullptr;
    }
    void listZideAddEntries() override {}
    void updateZideAddDetails() override {}
    void scheduleZideAddRefresh() override {}
    void dropZideAddEntries(ProcessStream *stream) override;
    // The comparison is case-sensitive and looks at the start only: "NTRIP VESK/3.19" is a peer,
    // while the default agent text of TestPushIn, "NTRIP SomeServer/1.0", is not.
    bool isPeerCasterAgent(const QString &agent) const override { return agent.startsWith(QLatin1String("NTRIP VESK")); }
    // A reservation exists exactly when the use count is above zero, whatever name is asked for,
    // so a test sets one number for both answers.
    bool hasPushInReservation(const QString &) const override { return reservationUseCount > 0; }
    int pushInReservationUseCount(const QString &) const override { return reservationUseCount; }
    QString pushInReservationStrLine(const QString &) const override { return QString(); }
    void updatePushInReservationStrLine(const QString &, const QString &) override {}
    QString pushInReservationOwner(const QString &) const override { return reservationOwner; }
    bool isAnonymousAllowed() const override { return true; }
    bool isEmailRequiredForAnonymous() const override { return false; }
    bool isBaseBandwidthLimitOn() const override { return bandwidthLimitOn; }
    quint64 baseBandwidthLimitBps() const override { return bandwidthLimitBps; }
    bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason, int seconds) override;
    bool sendMail(const QString &address, const QString &name, const QString &subject, const QString &body) override;
    QString publicAddressText(int) const override { return QStringLiteral("caster.example:2101"); }
    QString operatorName() const override { return QStringLiteral("Operator"); }
    QString operatorEmail() const override { return QStringLiteral("op@example.org"); }
    QString operatorPhone() const override { return QStringLiteral("555"); }
    QString baseReportLink(const QString &name) const override { return name.toHtmlEscaped(); }
    void handOffDataFile(const QString &path, const QString &, const QString &) override { handedOff << path; }

    // The bytes the named source handed over, joined in call order.
    QByteArray bytesOf(const QString &source) const;
    int callsOf(const QString &source) const;

    // The ZIDE add list: `target` adds the messages of `source`.
    void addZide(const QString &source, ProcessStream *target) { adders.append({source, target}); }

    // In call order. Tests note the size before a chunk, or clear the list after the format
    // analysis, to see just what the next chunks sent.
    QList<Call> calls;
    int dsrcFeeds = 0;
    QStringList ggaShown; // "start:<name>" and each sentence shown
    int clients = 1;
    bool quitting = false;
    // One hour, in milliseconds.
    qint64 uptimeMs = 3600000;
    QHash<QString, int> lastUserCounts;
    QStringList reassigned;
    QList<ProcessStream *> dropped;
    int reservationUseCount = 0;
    QString reservationOwner;
    bool bandwidthLimitOn = false;
    quint64 bandwidthLimitBps = 0;
    QStringList bans;
    QStringList mails;
    QStringList handedOff;
    StreamSharedState shared;
    StationReportHost *reportHostPtr = nullptr;
    // Makes the navigation filter's chart windows; none when empty.
    std::function<NavChart *(ProcessStream *, SolutionSet *)> chartFactory;
    // Source name and adding stream. Pairs are appended without a check, so adding the same pair
    // twice lists it twice. The pointers are not owned here.
    QList<QPair<QString, ProcessStream *>> adders;

private:
    QList<ProcessStream *> m_chain;
};

// A push-in source whose connection a test sets up and watches.
class TestPushIn : public PushInSourceView
{
public:
    bool hasConnection() const override { return connected; }
    // Both reservation questions read one flag, so a test cannot make them differ.
    bool isReserved() const override { return reserved; }
    bool hasReservation() const override { return reserved; }
    // Derived from the reason text: setDisconnect() with an empty reason leaves the source
    // unmarked.
    bool isMarkedForDisconnect() const override { return !disconnectReason.isEmpty(); }
    QString agent() const override { return agentText; }
    QString peerAddress() const override { return QStringLiteral("192.0.2.7"); }
    int listenerIndex() const override { return 0; }
    void setDisconnect(const QString &reason) override { disconnectReason = reason; }
    void setBadConnection(bool on) override { bad = on; }
    void setSourceRefused(bool on) override { refused = on; }
    void sendPeerError(const QString &text) override { peerErrors << text; }
    void sendNote(const QString &html) override { notes << html; }

    bool connected = true;
    bool reserved = false;
    QString agentText = QStringLiteral("NTRIP SomeServer/1.0");
    QString disconnectReason;
    bool bad = false;
    bool refused = false;
    QStringList peerErrors;
    QStringList notes;
};

// Answers a stream's questions about its relay. The extra time lengthens the silence a stream
// accepts before it counts an outage: with 30,000 ms the limit moves from 12,500 to 42,500 ms.
class TestRelay : public RelaySourceView
{
public:
    int getExtraTime() const override { return extraMs; }
    int connectionState() const override { return state; }
    int extraMs = 0;
    int state = 3;
};
