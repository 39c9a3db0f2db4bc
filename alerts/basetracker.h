// Watches the base stations the operator lists (AutoReports
// "monitoredBases", threshold "basesTimeOffLine" seconds) at a check once a
// minute. A listed base found off line is entered at once and mailed, by
// name, in one of two ways:
// - at once, when the caster has measured its silence and it has reached
//   the threshold: a stream silent that long, a relay's lost connection, a
//   push-out whose source stopped, and (entered at 8 s) a stream whose
//   observations stopped while other frames still come;
// - once it has been found away for the threshold, counted from its first
//   detection, when only the checks can tell: a base without a stream (a
//   raw TCP, serial or relay slot without data, a push-in that is gone or
//   has not come since the start, a name no slot carries) or a source that
//   stays connected without delivering.
// Each outage gets one mail, again every 4 hours while it lasts. A base
// found healthy twice is dropped, with a "resumed" notice.
#pragma once

#include "alerts/reportsources.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class AlertEngine;

class BaseTracker : public QObject, public MonitoredBases
{
    Q_OBJECT
public:
    // What the caster knows of one listed base right now: a published
    // stream; else a slot of that name (relays, raw TCP and serial slots
    // are judged there); else no slot, where a used reservation, a push-in
    // seen earlier in this run and a push-out that targets the name are
    // judged.
    struct BaseLook
    {
        enum Kind { Unknown, Live, Relay, RawTcp, Serial, NoSlot } kind = Unknown;
        QString displayName;
        // Live
        int type = 2; // the stream's MountPtType
        bool flowing = false;
        qint64 msSinceLastRead = 0;
        bool carriedObservations = false;
        qint64 msSinceLastObs = 0;
        // How long its data has been coming again: since the first chunk
        // after its last gap, or since it came (0 before any data).
        qint64 msSinceDataBack = 0;
        // Relay
        int relayState = -1;
        quint64 relayBytesIn = 0;
        qint64 lossMs = -1; // -1 while the loss is not timed
        QString connectionsText;
        // RawTcp
        bool listening = false;
        bool sourceConnected = false;
        int endedConnections = 0;
        qint64 listenerUpMs = 0;
        QDateTime lastDisconnectUtc;
        // NoSlot
        bool reservation = false;
        bool usedReservation = false;
        // When the last push-in session of the name ended in this run, as
        // the caster recorded it; invalid when none did.
        QDateTime pushInEndedUtc;
        bool pushOut = false;
        int pushOutState = 0;
        quint64 pushOutBytesOut = 0;
        bool pushOutHasStream = false;
        qint64 pushOutMsSinceLastData = 0;
        QString pushOutTarget;
    };
    struct StaleBase
    {
        QString mountPt;
        int type = 0;
        int rptCnt = 0;
        bool pending = false;
        QDateTime first;
        // When the outage began, as far as is known: the first detection,
        // or earlier where the base's silence tells.
        QDateTime since;
        QDateTime last;
        QDateTime lastEmail;
        // When its data came back, as the first healthy run found it;
        // invalid while it is away.
        QDateTime resumed;
        int emailCnt = 0;
        QString emailTo;
    };

    explicit BaseTracker(AlertEngine &engine, QObject *parent = nullptr);
    AlertEngine &engine() const { return m_engine; }

    // How a base is looked up; the server's caster table, stream slots,
    // reservations and push-outs when unset.
    void setLookup(std::function<BaseLook(const QString &)> lookup) { m_lookup = std::move(lookup); }
    void loadSettings();
    void saveSettings();
    void setMonitored(const QStringList &names) { m_monitored = names; }
    QStringList monitored() const { return m_monitored; }
    void setThresholdSecs(int secs) { m_thresholdSecs = secs; }
    int thresholdSecs() const { return m_thresholdSecs; }
    // Drops the off-line entries of bases no longer listed.
    void syncTrackedList();
    void setResumeNotice(bool on) { m_resumeNotice = on; }
    bool resumeNotice() const { return m_resumeNotice; }
    // Checks every minute once the caster has listened for 15 s.
    void start();

    // One run over the listed bases.
    void detectOffLineEvents();
    const std::vector<StaleBase> &staleBases() const { return m_stale; }

    // MonitoredBases
    int monitoredCount() const override { return m_monitored.size(); }
    int offlineCount() const override { return int(m_stale.size()); }
    QString offlineReport() const override { return offlineReport(QString()); }
    QString offlineReport(const QString &leaveOut) const;

private:
    // What one check makes of a base.
    struct Finding
    {
        enum State { NotJudged, Healthy, Away } state = NotJudged;
        QString name; // the name its entry is kept under
        int type = 0;
        // Silence the caster measured: the base is mailed once it reaches
        // the threshold. -1: the checks alone tell, and the base is mailed
        // once its first detection is the threshold ago.
        qint64 silentMs = -1;
        // How long the outage has lasted as far as is known beyond its
        // first detection; -1 when nothing more is known.
        qint64 outageMs = -1;
        QString line; // the mail's line: %1 the name, %2 how long, %3 the detail
        QString detail;
        // Healthy: how long its data has been coming again.
        qint64 backForMs = 0;
    };
    static Finding away(const QString &name, int type, qint64 silentMs, qint64 outageMs, const QString &line,
                        const QString &detail = QString());
    Finding judge(const QString &name, const BaseLook &look, const QDateTime &now, qint64 threshold);
    Finding judgeLive(const QString &name, const BaseLook &look, qint64 threshold);
    Finding judgeRelay(const BaseLook &look, qint64 threshold) const;
    Finding judgeRawTcp(const QString &name, const BaseLook &look, const QDateTime &now) const;
    Finding judgeNoSlot(const QString &name, const BaseLook &look, qint64 threshold, const QDateTime &now) const;
    // Enters an away base and mails it when due.
    void reportAway(const Finding &found, const QDateTime &now, qint64 threshold);
    BaseLook lookUp(const QString &name) const;
    bool noteOffline(const QString &name, int type, const QDateTime &now);
    // `backForMs`: how long the base has been delivering again, which
    // dates the end of its outage.
    bool noteOnline(const QString &name, const QDateTime &now, qint64 backForMs);
    void resetEmailClock(int index);
    // A failed alert leaves the base due again: the next run that finds it
    // off line mails once more.
    void alertFailed(const QString &name);
    int indexOfStale(const QString &name) const;
    // The recipient note of an entry; the owner's address, when valid, also in address.
    QString ownerNote(const StaleBase &entry, QString *address) const;
    QString ownerAddressFor(StaleBase &entry) const;
    void sendOfflineAlert(const QString &name, const QDateTime &now);
    void sendResumedNotice(int index, const QDateTime &now);
    QString header(const QDateTime &now, bool notice) const;
    void log(const QString &html);

    AlertEngine &m_engine;
    std::function<BaseLook(const QString &)> m_lookup;
    QStringList m_monitored;
    int m_thresholdSecs = 300;
    bool m_resumeNotice = true;
    QDateTime m_startedAt;
    QDateTime m_longAgo;
    QString m_alertSubject;
    QString m_alertBody;
    std::vector<StaleBase> m_stale;
    // Push-ins seen live, also those let in by the master password, which
    // have no reservation to be found by once they are gone.
    QSet<QString> m_seenPushIns;
    QTimer m_timer;
};
