#include "caster/connection/clientpositions.h"

#include "foundation/positions.h"

#include <QtMath>

namespace {

double toMetres(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    return (unit == QLatin1String("F") || unit == QLatin1String("f")) ? v / 3.28084 : v;
}

} // namespace

void ClientPositions::add(const QString &sentence)
{
    if (m_history.isEmpty() && m_positions.isEmpty()) {
        m_history.reserve(kMaxPositions + 5);
        m_positions.reserve(kMaxPositions + 5);
    }
    while (m_history.size() > kMaxPositions - 1)
        m_history.removeLast();
    m_history.prepend(sentence);
    if (m_keep) {
        while (m_positions.size() > kMaxPositions - 1)
            m_positions.removeLast();
    }
    if (sentence.count(QLatin1Char(',')) <= 13)
        return;
    const QStringList f = sentence.split(QLatin1Char(','));
    m_latitude = nmeaDegMinToDegrees(f.at(2), !f.at(3).contains(QLatin1Char('N'), Qt::CaseInsensitive));
    m_longitude = nmeaDegMinToDegrees(f.at(4), !f.at(5).contains(QLatin1Char('E'), Qt::CaseInsensitive));
    const double altitude = toMetres(f.at(9), f.at(10));
    m_geoidSeparation = toMetres(f.at(11), f.at(12));
    m_height = altitude + m_geoidSeparation;
    m_fixQuality = f.at(6);
    m_satCount = f.at(7);
    m_hdop = f.at(8);
    m_ageOfCorrections = f.at(13);
    if (m_keep) {
        NmeaPosition p;
        p.latitude = m_latitude;
        p.longitude = m_longitude;
        p.height = m_height;
        if (!m_positions.isEmpty()) {
            const double d =
                vincentyDistance(m_positions.first().latitude, m_positions.first().longitude, m_latitude, m_longitude);
            p.distance = qIsNaN(d) ? 0.0 : d;
        }
        m_positions.prepend(p);
        ++m_sinceThinning;
    }
}

void ClientPositions::stamp(const QString &sentence, const QDateTime &now)
{
    m_intervalMs = m_lastGgaTime.isValid() ? int(m_lastGgaTime.msecsTo(now)) : 0;
    m_lastGga = sentence;
    m_lastGgaTime = now;
}

bool ClientPositions::removeDupes(bool clearOnMismatch)
{
    if (m_positions.size() != m_history.size() && clearOnMismatch) {
        m_positions.clear();
        m_history.clear();
        m_sinceThinning = 0;
        return false;
    }
    const int size = m_positions.size();
    int budget = size - 10;
    for (int n = size - 2; n > 4 && budget > 0; --n) {
        if (m_positions.at(n).distance == 0.0 && m_positions.at(n - 1).distance == 0.0
            && m_positions.at(n - 2).distance == 0.0) {
            m_positions[n].repeatCount += 1;
            m_positions.removeAt(n - 1);
            if (n - 1 < m_history.size())
                m_history.removeAt(n - 1);
            --budget;
        }
    }
    m_sinceThinning = 0;
    return true;
}

int ClientPositions::rebuild()
{
    // Newest first, as add() keeps them, with the same height rule.
    m_keep = true;
    m_positions.clear();
    int used = 0;
    for (int i = m_history.size() - 1; i >= 0; --i) {
        const QString &s = m_history.at(i);
        ++used;
        if (s.count(QLatin1Char(',')) <= 13)
            continue;
        const QStringList f = s.split(QLatin1Char(','));
        NmeaPosition p;
        p.latitude = nmeaDegMinToDegrees(f.at(2), !f.at(3).contains(QLatin1Char('N'), Qt::CaseInsensitive));
        p.longitude = nmeaDegMinToDegrees(f.at(4), !f.at(5).contains(QLatin1Char('E'), Qt::CaseInsensitive));
        p.height = toMetres(f.at(9), f.at(10)) + toMetres(f.at(11), f.at(12));
        if (!m_positions.isEmpty()) {
            const double d =
                vincentyDistance(m_positions.first().latitude, m_positions.first().longitude, p.latitude, p.longitude);
            p.distance = qIsNaN(d) ? 0.0 : d;
        }
        m_positions.prepend(p);
    }
    return used;
}

int ClientPositions::purge()
{
    const int n = m_history.size();
    m_history.clear();
    m_positions.clear();
    m_sinceThinning = 0;
    return n;
}
