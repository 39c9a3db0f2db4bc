// What is done with a position a rover reports: the hand-off to the AVL
// server, the thinning of unchanged positions and the geo fence (the
// positions themselves are kept by ClientPositions).
#include "caster/aclient.h"

#include "accounts/useraccountstore.h"
#include "caster/theserver.h"
#include "foundation/clock.h"
#include "foundation/nmeatime.h"
#include "foundation/positions.h"
#include "foundation/timetexts.h"
#include "caster/avlsink.h"

#include <QDebug>

// Processes each GGA sentence a rover reports. The sentence enters the track first, since the
// thinning and the geo fence both work on what the track holds, and the AVL sink is given it as
// received. The fence may answer with a refusal and close the connection. The remaining methods
// are thin steps over the same track, apart from taskResults(), which frames a text result and
// sends it to the peer.
void aClient::handleGga(const QString &sentence)
{
    m_track.add(sentence);
    if (m_avl)
        m_avl->addEntry(&mountPt(), sentence);
    if (m_track.thinningDue())
        removeNMEAdupes();
    geoFenceCheck();
}

// Returns true only when the rover was found outside its area and has been disconnected. False
// covers everything else: no accounts, no position, no account found, a fence mode other than 1,
// or a position inside the area.
bool aClient::geoFenceCheck()
{
    if (!m_accounts || m_track.positions().isEmpty())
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
    const NmeaPosition &p = m_track.positions().first();
    LLH here;
    here.latitude = p.latitude;
    here.longitude = p.longitude;
    here.height = p.height;
    QString detail;
    // A true result from checkGeoFence() means outside, and detail then holds the explanation for
    // the log.
    if (m_accounts->checkGeoFence(account, here, &detail)) {
        log(QStringLiteral("User %1 is <font color=red><b>Outside allowed Geo Use Area</b></font>, <b>disconnected</b>. <br>%2")
                .arg(mountPt().userName().toHtmlEscaped(), detail),
            4);
        // The refusal follows the protocol the client speaks: an HTTP status with a date header
        // for Rev2, an ICY line for others. It is written before the close so that it can still go
        // out.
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
    // Deleting is a server setting; without a server it counts as off. The flag is handed on to
    // removeDupes() at the end.
    const bool clear = m_server && m_server->settings().deleteExcessiveNMEA();
    if (clear && m_track.positions().size() != m_track.history().size())
        log(QStringLiteral("###Warning; Cannot run NMEA dupe purge, priorNMEA_LLH=%1 and priorNMEA_GPGGA=%2")
                .arg(m_track.positions().size())
                .arg(m_track.history().size()),
            4);
    m_track.removeDupes(clear);
}

int aClient::rebuildPositions()
{
    return m_track.rebuild();
}

QString aClient::ggaFixQualityText() const
{
    return m_track.fixQuality().isEmpty() ? QStringLiteral("-") : ggaQualityText(m_track.fixQuality().toInt(), false);
}

int aClient::purgeNmeaHistory()
{
    return m_track.purge();
}

// Takes ownership of text: it must come from new[] and the caller may not use it after this call.
// A null pointer sends nothing. The markers let the peer find both ends, so "done" goes out as
// "TXT:done:END".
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
