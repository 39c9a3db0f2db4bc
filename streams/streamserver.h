// What a stream processor asks of the caster server beyond the fan-out:
// settings, the look-ups of other streams, the ZIDE add entries, push-in
// reservations, protection and mail. The server implements it; tests supply
// an implementation that records the calls.
#pragma once

#include "streams/streamfanout.h"

#include <QString>
#include <QtGlobal>

class StreamCasterTable;
class GgaDisplaySink;
class NavChart;
class SolutionSet;
class StationReportHost;
class StreamSharedState;

class StreamServer : public StreamFanOut
{
public:
    // Server state and settings ----------------------------------------------
    virtual bool isQuitting() const = 0;
    // Milliseconds since the server started, on the monotonic clock.
    virtual qint64 serverUptimeMs() const = 0;
    virtual bool reportDecodeErrs() const = 0;
    virtual bool acceptAllNMEA() const = 0;
    // The process-wide values the streams share; never null.
    virtual StreamSharedState *sharedState() = 0;
    // The caster table, null when there is none.
    virtual StreamCasterTable *streamTable() const = 0;

    // Other streams ------------------------------------------------------------
    virtual int getLastStreamUserCount(const QString &name) const = 0;
    virtual int clientCountForMountPt(const QString &name) const = 0;
    // The clients a stream serves now, not counting the base that feeds it.
    virtual int userCountForMountPt(const QString &displayName) const = 0;
    // The status text of the NEAR stream of that name; empty when none.
    virtual QString nearStreamStatusText(const QString &name) const = 0;
    virtual bool hasNearStreams() const = 0;
    // Takes the stream out of the NEAR pools so their rovers choose again.
    virtual void reassignNearClients(const QString &name) = 0;
    // Stores the format text in the serial slot named by the alias.
    virtual void setSerialFormatText(const QString &alias, const QString &format) = 0;
    // Lets every connected push-out fed by the stream with a DSRC output
    // and destinations send the stream's current messages as DSRC records.
    virtual void sendDsrcMessages(ProcessStream *source) = 0;
    // The source description of a mount point, as the RTCM viewer shows it.
    virtual QString mountPtSourceText(const MountPt *mountPt) const = 0;
    // A new window showing a serial receiver's last GGA sentence; owned by
    // the caller. Null when there is no display.
    virtual GgaDisplaySink *createGgaDisplay() = 0;
    // A new chart window for the stream's navigation filter, drawing from
    // the store; owned by the caller. Null when there is no display: the
    // filter then runs without a chart, in single-point mode.
    virtual NavChart *createNavChart(ProcessStream *stream, SolutionSet *store)
    {
        Q_UNUSED(stream)
        Q_UNUSED(store)
        return nullptr;
    }

    // What the station reports ask of the caster; null when nothing.
    virtual StationReportHost *reportHost() { return nullptr; }

    // ZIDE add entries -----------------------------------------------------------
    virtual void listZideAddEntries() = 0;
    virtual void updateZideAddDetails() = 0;
    virtual void scheduleZideAddRefresh() = 0;
    // Drops every add entry naming or feeding the stream (it is going away).
    virtual void dropZideAddEntries(ProcessStream *stream) = 0;

    // Push-in peers and reservations ----------------------------------------------
    virtual bool isPeerCasterAgent(const QString &agent) const = 0;
    virtual bool hasPushInReservation(const QString &name) const = 0;
    virtual int pushInReservationUseCount(const QString &name) const = 0;
    virtual QString pushInReservationStrLine(const QString &name) const = 0;
    virtual void updatePushInReservationStrLine(const QString &name, const QString &line) = 0;
    // The owner label of the reservation whose name or alternative name is
    // given; empty when none.
    virtual QString pushInReservationOwner(const QString &name) const = 0;
    virtual bool isAnonymousAllowed() const = 0;
    virtual bool isEmailRequiredForAnonymous() const = 0;

    // Protection and mail -----------------------------------------------------------
    // Ban logic and the base bandwidth limit both on.
    virtual bool isBaseBandwidthLimitOn() const = 0;
    virtual quint64 baseBandwidthLimitBps() const = 0;
    // Bans the address; true when it was already listed.
    virtual bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
                       int seconds) = 0;
    // Queues one mail; false when there is no mail client.
    virtual bool sendMail(const QString &address, const QString &name, const QString &subject,
                          const QString &bodyHtml) = 0;
    virtual QString publicAddressText(int listener) const = 0;
    virtual QString operatorName() const = 0;
    virtual QString operatorEmail() const = 0;
    virtual QString operatorPhone() const = 0;
    // The link to a base station's web report (no session token).
    virtual QString baseReportLink(const QString &name) const = 0;

    // Data files ----------------------------------------------------------------------
    // Starts the compress/send job of a data log file that has just closed.
    virtual void handOffDataFile(const QString &path, const QString &ownerTag, const QString &mountTag) = 0;
    // The stream is about to clear its counters and connection events (it
    // ends, or its statistics start again): what it has not yet written goes
    // to the weekly connections log and its counts stay in the run totals.
    virtual void takeStreamRecords(ProcessStream *stream) { Q_UNUSED(stream) }
};
