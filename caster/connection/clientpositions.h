// The positions one rover reports with GGA sentences: a bounded history of
// sentences and positions (newest first), the fields of the last fix, the
// last sentence with its arrival, and the thinning of unchanged positions.
// What is done with a position (AVL, geo fence, NEAR) stays with the
// connection.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One reported rover position, newest first in the list.
struct NmeaPosition
{
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    double distance = 0.0; // metres to the position that was newest when this one came
    int repeatCount = 0;
};

class ClientPositions
{
public:
    // GGA sentences and positions kept.
    static constexpr int kMaxPositions = 1440;

    // Takes a sentence into the history; one with all its fields also sets
    // the last fix and, while positions are kept, adds a position.
    void add(const QString &sentence);
    // The last sentence and when it came (UTC); the interval to the one
    // before is kept.
    void stamp(const QString &sentence, const QDateTime &now);
    // Enough positions came since the last thinning to thin again.
    bool thinningDue() const { return m_sinceThinning > 10; }
    // Folds runs of three unchanged positions into a repeat count, keeping
    // ten at least. When the two lists disagree and clearOnMismatch is set,
    // both are cleared instead and false returned.
    bool removeDupes(bool clearOnMismatch);
    // Rebuilds the positions from the kept sentences; the sentences read.
    int rebuild();
    // Clears both lists; the sentences there were.
    int purge();
    void reserve() { m_history.reserve(kMaxPositions); }

    const QList<NmeaPosition> &positions() const { return m_positions; }
    const QStringList &history() const { return m_history; }
    QString lastGga() const { return m_lastGga; }
    QDateTime lastGgaTime() const { return m_lastGgaTime; }
    int intervalMs() const { return m_intervalMs; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double height() const { return m_height; }
    double geoidSeparation() const { return m_geoidSeparation; }
    // The raw fields of the last fix; empty before one came.
    QString fixQuality() const { return m_fixQuality; }
    QString satCount() const { return m_satCount; }
    QString hdop() const { return m_hdop; }
    QString ageOfCorrections() const { return m_ageOfCorrections; }
    bool isKeeping() const { return m_keep; }
    void setKeeping(bool on) { m_keep = on; }

private:
    QStringList m_history;
    QList<NmeaPosition> m_positions;
    int m_sinceThinning = 0;
    bool m_keep = true;
    QString m_lastGga;
    QDateTime m_lastGgaTime;
    int m_intervalMs = 0;
    QString m_fixQuality, m_satCount, m_hdop, m_ageOfCorrections;
    double m_latitude = 0.0, m_longitude = 0.0, m_height = 0.0, m_geoidSeparation = 0.0;
};
