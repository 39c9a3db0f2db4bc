// What a connection does with the positions its rover reports: takes each
// GGA sentence into the rover's positions, hands it to the AVL server, thins
// unchanged positions, checks the account's geo fence, and on a NEAR mount
// point chooses the base the rover gets (with the baseline to it). The
// connection owns one; the socket, the records and the account stay with the
// connection.
#pragma once

#include "caster/connection/clientpositions.h"

#include <QString>

class aClient;
struct ConnectionState;

class RoverTracking
{
public:
    explicit RoverTracking(ConnectionState &state);

    // The reported positions and sentences.
    ClientPositions &track() { return m_track; }
    const ClientPositions &track() const { return m_track; }

    // Takes a GGA sentence: the positions, the AVL hand-off, the thinning
    // and the geo fence.
    void handleGga(const QString &sentence);
    void removeNMEAdupes();
    int rebuildPositions();
    int purgeNmeaHistory();
    const QList<NmeaPosition> &positions() const { return m_track.positions(); }
    const QStringList &ggaHistory() const { return m_track.history(); }
    QString getLastGGA() const { return m_track.lastGga(); }
    double getLatitude() const { return m_track.latitude(); }
    double getLongitude() const { return m_track.longitude(); }
    double getHeight() const { return m_track.height(); }
    double getGeoidSeparation() const { return m_track.geoidSeparation(); }
    // The fields of the last fix; "-" before one came.
    QString getGgaFixQuality() const;
    QString getGgaSatCount() const;
    QString getGgaHdop() const;
    QString ggaAgeOfCorrections() const;
    QString ggaFixQualityText() const;
    int getNmeaCount() const { return m_track.history().size(); }
    int nmeaIntervalMs() const { return m_track.intervalMs(); }
    bool isKeepingPositions() const { return m_track.isKeeping(); }
    void setKeepPositions(bool on) { m_track.setKeeping(on); }

    // Sends a task's result text to the peer as a "TXT:" frame and frees it
    // (null: nothing to send).
    void taskResults(char *text);

    // The requested mount point is an active NEAR stream.
    bool isNearClient() const;
    // No base of the NEAR pool was near enough: the rover was sent away.
    bool isNearForcedOff() const { return m_nearForcedOff; }
    // NEAR base choice from the last reported position; the second form
    // only when the request itself brought a GGA sentence with a position.
    void adjustMountPtWithLastNMEA();
    void chooseNearBaseFromRequestGga();
    // Metres to the base in use, from the mount point's position or from the
    // last GGA fix; -1 when it cannot be told.
    double computeBaseline();
    double computeGgaBaseline();
    double baseline() const { return m_baselineMetres; }

private:
    bool geoFenceCheck();
    void logAs(const QString &owner, const QString &tag, const QString &text, int level) const;

    // The connection this part belongs to (the state knows it: one
    // reference less in each part of every connection).
    inline aClient &conn() const;
    ConnectionState &m_state;
    ClientPositions m_track;
    bool m_nearForcedOff = false;
    double m_baselineMetres = 0.0;
};
