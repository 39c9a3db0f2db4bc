// How a connection describes itself: the "# C:" record of the weekly
// connections log, the HTML block of the connection reports, a line of a
// stream's user list, the map tooltip, the fix-quality cell of the connected
// users table and the tables of the rover's last GGA sentences. The
// connection owns one; the texts are read from its state.
#pragma once

#include <QColor>
#include <QString>

class aClient;
struct ConnectionState;
class ClientPositions;
class MountPt;
struct LLH;
struct NmeaPosition;

class ClientStatusTexts
{
public:
    explicit ClientStatusTexts(ConnectionState &state);

    // The record form ("# C:...") of the connections log, or the HTML block
    // of the reports.
    QString connectionText(bool html, const QString &state, bool qualityPrefix, bool local,
                           const QString &token = QString(), int webParam = 0);
    // The connection's line of the counts block, with the state word its
    // socket gives; empty once the session's end record is written. A line
    // that finds the peer gone ("Disconnected") is that end record.
    QString recordLine();
    // Writes the record with the state word to the weekly connections log;
    // while the caster quits only the end record of a rover it closes
    // (atStop). A session has one end record ("Disconnected" or
    // "TableReturned"), whichever of its end handling and a counts block
    // writes it first: the log's byte sums per account count it once.
    void writeRecord(const QString &state, bool atStop = false);
    QString getTooltip(const LLH *ipLocation, double grossBaseline, bool withAddress);
    QString streamUserLine(MountPt *stream, bool details);
    QString ggaTableHtml(bool table, bool repeatColumn);
    QString connectedForText() const;
    QString ggaHistoryHtml() const;
    QString ggaHistoryAt(int index) const;
    QString movedText(int index);
    QString repeatCountText(int index);
    const NmeaPosition *positionAt(int index);
    // The fix-quality cell of the connected-users table: its text and
    // background (invalid: the default background).
    QString fixQualityCellText(QColor *background);

private:
    QString agentRecordText();
    // The rover's reported positions, kept by the connection's tracking.
    const ClientPositions &track() const;

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    bool m_endRecorded = false;
};
