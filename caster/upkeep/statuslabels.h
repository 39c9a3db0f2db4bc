// What the status displays show: the refresh of the status labels and of
// the stale sourcetables, the per-kind stream totals, the caster,
// connections, serial, relay and reservations label texts, the status bar
// message and the caster choice lists; and the files and pages the operator
// opens from them, through the desktop the server is given.
#pragma once

#include <QString>

class TheServer;

class StatusLabels
{
public:
    // One totals record per stream kind (StatusSlotInfo kinds). countA and
    // countB: relay not connected / counted, serial open / stopped, PUSH-In
    // fresh / stale, PUSH-Out connected / -, RAW TCP/IP listening with /
    // without clients.
    struct KindTotals
    {
        quint64 bytesIn = 0, bytesOut = 0, bytesLogged = 0;
        bool logging = false;
        int countA = 0, countB = 0;
    };

    // The status bar tells stream data as being sent while a chunk reached
    // a client within this time.
    static constexpr qint64 kDeliveryRecentMs = 10000;

    explicit StatusLabels(TheServer &server) : m_server(server) {}

    // Re-arms the tick at 200 ms during the first 12 s after listener 0
    // starts, else at the interval adjustTickInterval() computes.
    void updateStatusDisplays();

    // Recounts the totals record of one stream kind (StatusSlotInfo kinds).
    void updateKindTotals(int kind);
    const KindTotals &kindTotals(int kind) const { return m_kindTotals[kind]; }
    void updateRelayTotals() { updateKindTotals(1); }
    void updateSerialTotals() { updateKindTotals(0); }
    void updatePushInTotals() { updateKindTotals(2); }
    void updatePushOutTotals() { updateKindTotals(3); }
    void updateRawTcpTotals() { updateKindTotals(4); }
    QString casterLabelText(const QString &colour, const QString &state, int clients) const;
    // The streams the caster serves now: its sourcetable's entries, as the
    // caster label counts them ("[3 streams]").
    qint64 servedStreamCount() const;
    QString connectionsLabelText(int clients) const;
    // The serial label and the serial logs label from the stored totals.
    void serialLabelTexts(QString *label, QString *logs) const;
    QString relayLogBytesText() const;
    QString reservationsLabelText(const QString &filter) const;
    int listeningCasterCount() const;
    int connectedRawTcpCount() const;
    // The status bar message; empty when the last one is less than 0.3 s old.
    QString updateStatusBarMessage();
    void updateCasterCombos();
    void testSlot();
    // Temporary bans of the IP lists; 0 without them.
    int tempBanCount() const;

    bool openLocalFile(const QString &path) const;
    bool openTempMapFile(const QString &html) const;
    // Opens the help site page of the topic (Misc "helpSiteUrl"); returns the note.
    QString openKnowledgeBasePage(const QString &topic) const;
    // Logs the hint when a push-out goes to the public caster service
    // (Misc "publicCasterHost", empty: never) while the operator's contact is missing.
    bool publicCasterPushOutHint(const QString &host) const;

private:
    TheServer &m_server;
    KindTotals m_kindTotals[6];
    qint64 m_lastStatusBarMs = -1;
};
