// The positions a rover reports with GGA sentences: a bounded history of
// sentences and positions, the last fix fields, the hand-off to the AVL
// server, the thinning of unchanged positions and the geo fence.
#include "caster/aclient.h"

#include "accounts/useraccountstore.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "caster/avlsink.h"

#include <QDebug>

namespace {

double toMetres(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    return (unit == QLatin1String("F") || unit == QLatin1String("f")) ? v / 3.28084 : v;
}

} // namespace

void aClient::handleGga(const QString &sentence)
{
    if (m_ggaHistory.isEmpty() && m_positions.isEmpty()) {
        m_ggaHistory.reserve(kMaxPositions + 5);
        m_positions.reserve(kMaxPositions + 5);
    }
    while (m_ggaHistory.size() > kMaxPositions - 1)
        m_ggaHistory.removeLast();
    m_ggaHistory.prepend(sentence);
    if (m_keepPositions) {
        while (m_positions.size() > kMaxPositions - 1)
            m_positions.removeLast();
    }
    if (sentence.count(QLatin1Char(',')) > 13) {
        const QStringList f = sentence.split(QLatin1Char(','));
        m_latitude = nmeaDegMinToDegrees(f.at(2), !f.at(3).contains(QLatin1Char('N'), Qt::CaseInsensitive));
        m_longitude = nmeaDegMinToDegrees(f.at(4), !f.at(5).contains(QLatin1Char('E'), Qt::CaseInsensitive));
        const double altitude = toMetres(f.at(9), f.at(10));
        m_geoidSeparation = toMetres(f.at(11), f.at(12));
        m_height = altitude + m_geoidSeparation;
        m_ggaFixQuality = f.at(6);
        m_ggaSatCount = f.at(7);
        m_ggaHdop = f.at(8);
        m_ggaAgeOfCorrections = f.at(13);
        if (m_keepPositions) {
            NmeaPosition p;
            p.latitude = m_latitude;
            p.longitude = m_longitude;
            p.height = m_height;
            if (!m_positions.isEmpty()) {
                const double d = vincentyDistance(m_positions.first().latitude, m_positions.first().longitude,
                                                  m_latitude, m_longitude);
                p.distance = qIsNaN(d) ? 0.0 : d;
            }
            m_positions.prepend(p);
            ++m_positionsSincePurge;
        }
    }
    if (m_avl)
        m_avl->addEntry(&mountPt(), sentence);
    if (m_positionsSincePurge > 10)
        removeNMEAdupes();
    geoFenceCheck();
}

bool aClient::geoFenceCheck()
{
    if (!m_accounts || m_positions.isEmpty())
        return false;
    UserAccount *account = m_accounts->findUserById(mountPt().accountKey());
    if (!account) {
        // A client counted at an account is found by its user name as well.
        const int index = m_accounts->findUserIndex(mountPt().userName());
        account = m_registeredUser ? m_accounts->getUserAt(index) : nullptr;
    }
    if (!account || account->byGeo.mode != 1)
        return false;
    if (m_verbose)
        log(QStringLiteral("Testing Geo Use Restriction for user <b>%1</b>...").arg(mountPt().userName().toHtmlEscaped()), 4);
    const NmeaPosition &p = m_positions.first();
    LLH here;
    here.latitude = p.latitude;
    here.longitude = p.longitude;
    here.height = p.height;
    QString detail;
    if (m_accounts->checkGeoFence(account, here, &detail)) {
        log(QStringLiteral("User %1 is <font color=red><b>Outside allowed Geo Use Area</b></font>, <b>disconnected</b>. <br>%2")
                .arg(mountPt().userName().toHtmlEscaped(), detail),
            4);
        writeToPeer(mountPt().isRev2() || requestedNtrip2(m_requestText.toLatin1())
                        ? QByteArrayLiteral("HTTP/1.1 401 Unauthorized\r\n") + dateHeaderLine()
                              + QByteArrayLiteral("\r\nOutside allowed area\r\n")
                        : QByteArrayLiteral("ICY 401 Unauthorized, Outside allowed area\r\n\r\n"));
        closeConnection();
        setDisconnect(true, QStringLiteral("outside Geo bounds"));
        return true;
    }
    if (m_verbose)
        log(QStringLiteral("User is inside allowed Geo Use Area (time, up1/upA/togo: %L1 / %L2 / %L3)")
                .arg(getConnectedMsecs() / 1000)
                .arg(m_accounts->activeConnectedSeconds64(account))
                .arg(account->connectedSecRemaining),
            4);
    return false;
}

void aClient::removeNMEAdupes()
{
    if (m_verbose)
        log(QStringLiteral("In aClient::removeNMEAdupes()"), 4);
    if (m_positions.size() != m_ggaHistory.size() && m_server && m_server->deleteExcessiveNMEA()) {
        log(QStringLiteral("###Warning; Cannot run NMEA dupe purge, priorNMEA_LLH=%1 and priorNMEA_GPGGA=%2")
                .arg(m_positions.size())
                .arg(m_ggaHistory.size()),
            4);
        m_positions.clear();
        m_ggaHistory.clear();
        m_positionsSincePurge = 0;
        return;
    }
    const int size = m_positions.size();
    int budget = size - 10;
    for (int n = size - 2; n > 4 && budget > 0; --n) {
        if (m_positions.at(n).distance == 0.0 && m_positions.at(n - 1).distance == 0.0
            && m_positions.at(n - 2).distance == 0.0) {
            m_positions[n].repeatCount += 1;
            m_positions.removeAt(n - 1);
            if (n - 1 < m_ggaHistory.size())
                m_ggaHistory.removeAt(n - 1);
            --budget;
        }
    }
    m_positionsSincePurge = 0;
}

int aClient::rebuildPositions()
{
    // Newest first, as handleGga keeps them, with the same height rule.
    m_keepPositions = true;
    m_positions.clear();
    int used = 0;
    for (int i = m_ggaHistory.size() - 1; i >= 0; --i) {
        const QString &s = m_ggaHistory.at(i);
        ++used;
        if (s.count(QLatin1Char(',')) <= 13)
            continue;
        const QStringList f = s.split(QLatin1Char(','));
        NmeaPosition p;
        p.latitude = nmeaDegMinToDegrees(f.at(2), !f.at(3).contains(QLatin1Char('N'), Qt::CaseInsensitive));
        p.longitude = nmeaDegMinToDegrees(f.at(4), !f.at(5).contains(QLatin1Char('E'), Qt::CaseInsensitive));
        p.height = toMetres(f.at(9), f.at(10)) + toMetres(f.at(11), f.at(12));
        if (!m_positions.isEmpty()) {
            const double d = vincentyDistance(m_positions.first().latitude, m_positions.first().longitude, p.latitude,
                                              p.longitude);
            p.distance = qIsNaN(d) ? 0.0 : d;
        }
        m_positions.prepend(p);
    }
    return used;
}

QString aClient::ggaFixQualityText() const
{
    return m_ggaFixQuality.isEmpty() ? QStringLiteral("-") : ggaQualityText(m_ggaFixQuality.toInt(), false);
}

int aClient::purgeNmeaHistory()
{
    const int n = m_ggaHistory.size();
    m_ggaHistory.clear();
    m_positions.clear();
    m_positionsSincePurge = 0;
    return n;
}

void aClient::taskResults(char *text)
{
    if (!text) {
        if (m_verbose)
            log(QStringLiteral("In taskResults() will NULL string"), 4);
        return;
    }
    QByteArray bytes("TXT:");
    bytes += text;
    bytes += ":END";
    writeToPeer(bytes);
    touchLastSend();
    qDebug().noquote() << ">>" << QString::fromLatin1(text);
    delete[] text;
}
