// Texts about one stream, built from its state: the status and up-time
// texts of the stream lists, the byte and client counts, location texts, the
// station report in two styles, station highlights, pick-list summary lines,
// the streams summary row and the connected-user lists. Every text that came
// from outside (station records, agent strings, sourcetable fields, user
// names and addresses) is HTML-escaped before it is placed.
#pragma once

#include "foundation/rtklibapi.h"

#include <QString>

class MountPt;
class ProcessStream;
struct StreamState;
class StationReportHost;

class StreamReport
{
public:
    StreamReport(ProcessStream &stream, StreamState &state);

    // Status texts -------------------------------------------------------------------------
    QString getStatusText() const;
    QString getUpTimePercentText(bool compact) const;
    QString getLastAddText() const;
    QString getParseTimeText() const;
    QString getLoggedText() const;
    QString getOutputText() const;
    QString getUsedText() const;
    QString getInputText() const;
    QString getClientsText();

    // Station position: the translated one while the ECEF translation is on.
    void getStationLLH(double *latitude, double *longitude, double *height) const;
    QString getLocationText(int style) const;
    bool copyTransPositionToMountPt(MountPt *mountPt, bool first) const;

    // Station and stream reports --------------------------------------------------------
    // The outside map search the location links point to.
    static const QString kMapSearchAddress;
    QString buildStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable, bool showUsers,
                               const QString &token, bool namesOnly, bool mapLink, bool usedFor);
    QString getStationReport(const MountPt *pushedMp, bool trusted, bool htmlHeadings, bool asTable);
    QString getStationHighlights(const sta_t *record) const;
    QString getSummaryLine() const;
    QString getSummaryLineFor(const QString &name) const;
    // viewAsAdmin comes from a checked admin session; host grants nothing.
    QString getStreamsSummaryRow(bool asRow, bool viewAsAdmin, bool postForm, const QString &token,
                                 const QString &host) const;
    void getLocationTexts(const MountPt *mountPt, QString *location, QString *countryName,
                          QString *countryCode) const;
    QString getConnectedUserDetails(const QString &name, const QString &token, bool htmlHeadings, bool asTable) const;
    QString getConnectedUserNames(const QString &name) const;
    // "View Stream Users": the count line and one line per user of the
    // stream now, for the console.
    QString connectedUsersText(const QString &name) const;
    // Its closing line while the stream's data log file is open: the file,
    // the bytes in it and the bytes logged overall; empty otherwise.
    QString dataLogLineText() const;
    static void splitVeskAgentHeader(const QString &value, QString *connection, QString *contact);
    QString getConnectionOrdinalText() const;
    static bool hasAntennaInfo(const sta_t *record);

private:
    StationReportHost *reportHost() const;

    ProcessStream &m_ps;
    StreamState &m_state;
};
