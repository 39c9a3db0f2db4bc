// What one stream carries, as its decoders counted it: the end of the format
// analysis (which decoder the stream keeps), the station's location from its
// station messages, the content predicates and texts that the caster-table
// entry, the reports and the NEAR pool read, satellite counts and the
// per-chunk message summaries of the verbose log.
#pragma once

#include <QList>
#include <QString>

class ProcessStream;
struct StreamState;

class StreamContent
{
public:
    StreamContent(ProcessStream &stream, StreamState &state);

    // Analysis and station --------------------------------------------------------------
    // Ends the format analysis: takes the analyser's findings, picks the
    // decoder and replays the analysed bytes.
    void endAnalysis(bool quiet);
    // Loads the decoded station position into the mount point record.
    void locateStation();

    // Format and content texts ---------------------------------------------------------
    QString formatName() const;
    QString getFormatName() const;
    bool entryFormatMatches(const QString &entryFormat) const;
    static bool isRtcm2FormatText(const QString &text);
    static bool isRtcm3FormatText(const QString &text);
    static bool isUbloxFormatText(const QString &text);
    QString rtcm3ContentText(bool extraRanges, bool onlyPassing) const;
    QString rtcm2ContentText() const;
    QList<int> rtcm3TypeList(bool onlyPassing) const;
    int carrierCount() const;
    // The systems whose observation messages the stream passes on, joined
    // by "+" ("GPS+GLO+BDS"); empty before any were decoded.
    QString navSystemText() const;
    bool hasObservationMsgs() const;
    // The same types, counted since the decoder's counts began.
    bool carriesObservationMsgs() const;
    bool hasEphemerisMsgs() const;
    QString getMsgTypesAndRatesText() const;
    static QString removeFirstItemStartingWith(const QString &list, const QString &prefix);
    int getStationId() const;

    // Content predicates on the decoder's counts.
    bool carriesObservations() const;
    bool carriesObsOrSsr() const;
    bool carriesMsm() const;
    bool carriesLegacyObs() const;
    bool carriesGlonass() const;
    bool carriesGps() const;
    bool carriesDualFreqObs() const;
    // For the first listed type the stream carries: whether it passes the filter.
    bool carriesGpsFiltered() const;
    bool carriesGlonassFiltered() const;
    bool carriesGalileoFiltered() const;
    bool carriesBeiDouFiltered() const;
    bool carriesDualFreqFiltered() const;
    bool carriesObsFiltered() const;
    bool carriesOrbitsFiltered() const;
    bool carriesSsrFiltered() const;
    // Counted observations of a constellation, and whether the filter removes them.
    bool hasGpsObs() const;
    bool hasGlonassObs() const;
    bool hasGalileoObs() const;
    bool hasQzssObs() const;
    bool hasSbasObs() const;
    bool hasBeiDouObs() const;
    bool filtersGpsObs() const;
    bool filtersGlonassObs() const;
    bool filtersGalileoObs() const;
    bool filtersQzssObs() const;
    bool filtersSbasObs() const;
    bool filtersBeiDouObs() const;

    // Satellites of the last observation set, by system.
    int getGpsSatCount();
    int getGlonassSatCount();
    int getGalileoSatCount();
    int getQzssSatCount();
    int getBeiDouSatCount();
    int getSbasSatCount();
    void refreshSvCounts();

    // Summaries of the last decoded chunk for the verbose log.
    void logRtcm3Summary();
    void logRtcm2Summary();
    void logCurrentMsgList(const QString &label);

private:
    void handleUbloxOnly(QString *decision);
    int countSats(int system);

    ProcessStream &m_ps;
    StreamState &m_state;
    int m_svCountCache[6] = {0, 0, 0, 0, 0, 0};
};
