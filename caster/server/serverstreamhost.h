// What a stream processor asks of the caster server: its state and
// settings, the fan-out of its data (with the ZIDE additions it feeds), the
// ZIDE add list, the push-in reservations and the user account store's
// switches. Where a service the caster does not have yet is asked for
// (mail, bans, display windows, DSRC push-outs), the answer is the
// documented "none": a null pointer, an empty text or false. The program
// also installs it as its caster table's account switches.
#pragma once

#include "caster/server/accountswitches.h"
#include "streams/streamserver.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class TheServer;

class ServerStreamHost : public QObject, public StreamServer, public AccountSwitches
{
    Q_OBJECT
public:
    explicit ServerStreamHost(TheServer &server);
    ~ServerStreamHost() override;

    // StreamFanOut: the server's fan-out of the chunk, then the streams that
    // add this one's messages, skipping those already on the present chain
    // of additions.
    int fanOutData(MountPt *mountPt, const QByteArray &data, ProcessStream *source) override;

    bool isQuitting() const override;
    qint64 serverUptimeMs() const override;
    bool reportDecodeErrs() const override;
    bool acceptAllNMEA() const override;
    // Made on first use, released with releaseSharedState().
    StreamSharedState *sharedState() override;
    StreamCasterTable *streamTable() const override;
    int getLastStreamUserCount(const QString &name) const override;
    int clientCountForMountPt(const QString &name) const override;
    int userCountForMountPt(const QString &displayName) const override;
    QString nearStreamStatusText(const QString &name) const override;
    bool hasNearStreams() const override;
    void reassignNearClients(const QString &name) override;
    void setSerialFormatText(const QString &alias, const QString &format) override;
    void sendDsrcMessages(ProcessStream *source) override;
    QString mountPtSourceText(const MountPt *mountPt) const override;
    GgaDisplaySink *createGgaDisplay() override;
    // With a display, the window that makes the GGA windows of serial
    // receivers; without one none is made.
    void setGgaDisplayFactory(std::function<GgaDisplaySink *()> factory) { m_ggaDisplayFactory = std::move(factory); }

    // The one builder of the ZIDE add list: the relay, PUSH-In, serial and
    // raw TCP slots (raw TCP only with a connected source), in that order,
    // then the processors the server made itself whose record no slot listed.
    void listZideAddEntries() override;
    void updateZideAddDetails() override;
    // Rebuilds the list a second from now; calls in between are one.
    void scheduleZideAddRefresh() override;
    void dropZideAddEntries(ProcessStream *stream) override;
    // Rebuilds the list at most every 5 s; the number of entries.
    int updatePFATaddDetails();
    QString dumpZideAddList() const;

    bool isPeerCasterAgent(const QString &agent) const override;
    bool hasPushInReservation(const QString &name) const override;
    int pushInReservationUseCount(const QString &name) const override;
    QString pushInReservationStrLine(const QString &name) const override;
    void updatePushInReservationStrLine(const QString &name, const QString &line) override;
    QString pushInReservationOwner(const QString &name) const override;
    // The user account store's switches; closed while there is no store.
    bool isAnonymousAllowed() const override;
    bool isEmailRequiredForAnonymous() const override;

    // The limit belongs to the ban settings ("IPbanSettings"); it is read
    // when a check runs, so a changed setting applies from the next minute on.
    bool isBaseBandwidthLimitOn() const override;
    quint64 baseBandwidthLimitBps() const override;
    bool banIp(const QString &ip, const QString &name, const QString &kind, const QString &reason,
               int seconds) override;
    bool sendMail(const QString &address, const QString &name, const QString &subject,
                  const QString &bodyHtml) override;
    QString publicAddressText(int listener) const override;
    QString operatorName() const override;
    QString operatorEmail() const override;
    QString operatorPhone() const override;
    QString baseReportLink(const QString &name) const override;
    void handOffDataFile(const QString &path, const QString &ownerTag, const QString &mountTag) override;
    // At a start: hands on every stream data log that the last run closed
    // but did not hand on (a stop starts no job; a kill may end one before
    // its zip), when zipping or sending is on. Those are the data folder's
    // own "dat" files still listed as completed; one named for the period
    // running now at the log rate is left to its stream, which writes on in
    // it and hands it on when it closes. Returns the number handed on.
    int handOnLeftDataFiles();
    void takeStreamRecords(ProcessStream *stream) override;

    void releaseSharedState();

    // What the station reports ask of the web interface and the caster's
    // lists (borrowed; null: reports without links and user lists).
    StationReportHost *reportHost() override { return m_reportHost; }
    void setReportHost(StationReportHost *host) { m_reportHost = host; }

private:
    TheServer &m_server;
    StreamSharedState *m_sharedState = nullptr;
    QTimer m_zideRefreshTimer;
    qint64 m_lastPfatRebuildMs = -1;
    std::function<GgaDisplaySink *()> m_ggaDisplayFactory;
    StationReportHost *m_reportHost = nullptr;
};
