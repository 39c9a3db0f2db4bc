// Watches the base stations the operator lists (AutoReports
// "monitoredBases", threshold "basesTimeOffLine" seconds): once a minute a
// listed base whose stream has been silent for the threshold (also while
// its source stays connected) is entered as off line and mailed at once; a
// base with no stream (gone, or not come since the start) is entered at
// once and mailed once it has been found away for the threshold. Each
// outage gets one mail naming the base, again every 4 hours while it lasts.
// A base found healthy twice is dropped, with a "resumed" notice.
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
        bool usedReservation = false;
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
        QDateTime last;
        QDateTime lastEmail;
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
    BaseLook lookUp(const QString &name) const;
    bool noteOffline(const QString &name, int type, const QDateTime &now);
    bool noteOnline(const QString &name, const QDateTime &now);
    void resetEmailClock(int index);
    // A failed alert leaves the base due again: the next run that finds it
    // off line mails once more.
    void alertFailed(const QString &name);
    // Whether a mail that noteOffline() found due goes out: false (and the
    // mail clock restarted) while the entry has been listed for less than
    // the threshold.
    bool awayWholeThreshold(const QString &name, bool due, const QDateTime &now, qint64 threshold);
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
