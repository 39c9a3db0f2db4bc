#include "caster/upkeep/stationupkeep.h"

#include "accounts/customerdirectory.h"
#include "caster/sourcetable/castertablemanagement.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/server/registrationmailer.h"
#include "caster/serial/serialhomelocation.h"
#include "caster/slots/streamslot.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/labels.h"
#include "foundation/rtklibapi.h"
#include "foundation/validators.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"

#include <cmath>

bool StationUpkeep::assignCustomerBases(const QString &customerId, const QString &shortName, const QStringList &baseNames)
{
    if (customerId.isEmpty() || customerId == PushedInReservations::kNoOwner)
        return false;
    QStringList names = baseNames;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        QString oldOwner;
        MountPt *mp = m_server.slotKeeper().existingSlotRegistry() ? m_server.slotKeeper().existingSlotRegistry()->findStreamMountPt(name) : nullptr;
        int reservation = -1;
        if (mp) {
            oldOwner = mp->accountName();
            if (mp->type() == MountPtType::PushIn || mp->type() == MountPtType::PushOut) {
                // A push-in's owner lives in its reservation; push-outs have none.
                if (mp->type() == MountPtType::PushOut) {
                    m_server.log(QStringLiteral("<font color=red><b>Note:</b></font> The mountPt: <b>%1</b> of Type %2 cannot be "
                                       "assigned an owner, dropped.")
                            .arg(name.toHtmlEscaped(), mp->typeName()),
                        4);
                    continue;
                }
            } else {
                mp->setAccountName(customerId);
                if (oldOwner == customerId)
                    continue;
                m_server.slotGroups().saveGroupOf(mp->type());
            }
        }
        if (!mp || mp->type() == MountPtType::PushIn) {
            if (!m_server.reservations())
                continue;
            reservation = m_server.reservations()->indexOfNameOrAlt(name);
            if (reservation < 0)
                continue;
            oldOwner = m_server.reservations()->reservationAt(reservation).contact;
            if (oldOwner == customerId)
                continue;
            m_server.reservations()->setOwner(reservation, customerId);
            if (mp)
                mp->setAccountName(customerId);
        }
        QString line = QStringLiteral("Ownership of the Base Station mountPt: <font color=blue><b>%1</b></font> <br>"
                                      "&nbsp;&nbsp;Has just been asigned to %2 (<font color=green><b>%3</b></font>)")
                           .arg(name.toHtmlEscaped(), customerId.toHtmlEscaped(), shortName.toHtmlEscaped());
        if (!oldOwner.isEmpty() && oldOwner != PushedInReservations::kNoOwner) {
            CustomerContact previous;
            const bool known = m_server.customerDirectory() && m_server.customerDirectory()->findCustomer(oldOwner, &previous);
            line += QStringLiteral("<br>&nbsp;&nbsp;Was <b>previously</b> owned by %1 (<font color=green><b>%2</b></font>)")
                        .arg(oldOwner.toHtmlEscaped(), known ? previous.displayName.toHtmlEscaped() : QString());
        }
        m_server.log(line, 4);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Station position from the ZIDE translation

namespace {
void toEcef(const LLH &p, double out[3])
{
    const double pos[3] = {p.latitude * D2R, p.longitude * D2R, p.height};
    pos2ecef(pos, out);
}

QString positionText(const LLH &p)
{
    return QStringLiteral("%1, %2, %3").arg(p.latitude, 0, 'f', 8).arg(p.longitude, 0, 'f', 8).arg(p.height, 0, 'f', 3);
}
} // namespace

bool StationUpkeep::checkTranslatedPosition(MountPt *station, ProcessStreamView *stream)
{
    if (!station || !stream)
        return false;
    MountPt *own = stream->getMountPt();
    double ecef[3] = {0, 0, 0};
    const bool haveEcef = stream->stationEcef(ecef) && (ecef[0] != 0 || ecef[1] != 0 || ecef[2] != 0);
    LLH translated;
    if (haveEcef) {
        double pos[3];
        ecef2pos(ecef, pos);
        translated = MountPt::makeLLH(pos[0] * R2D, pos[1] * R2D, pos[2]);
    }
    const LLH stored = own ? own->llh(true) : LLH();
    double a[3], b[3];
    toEcef(translated, a);
    toEcef(stored, b);
    const double distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1])
                                      + (a[2] - b[2]) * (a[2] - b[2]));
    const bool stationEmpty = MountPt::isZeroPosition(station->llh(true));
    const QString name = station->displayName(false).toHtmlEscaped();
    if (m_server.isVerbose()) {
        m_server.log(QStringLiteral("### Current Translate LLH for %1 is: %2").arg(name, positionText(translated)), 4);
        m_server.log(QStringLiteral("### Current mountPt LLH for %1 is: %2").arg(name, positionText(stored)), 4);
        m_server.log(QStringLiteral("### Distance Between them is: %1 (m)").arg(distance, 0, 'f', 3), 4);
        if (stationEmpty)
            m_server.log(QStringLiteral("### Has a zero string in the station mountPt.<br>### The isLocationLoaded flag is: %1")
                    .arg(stream->isStationLocated() ? QStringLiteral("True") : QStringLiteral("False")),
                4);
    }
    if (!haveEcef || !own || !stream->isStationLocated() || !stream->isTranslating() || stream->getUpTimeMs() <= 100000)
        return false;
    const QString display = own->displayName(false).toHtmlEscaped();
    if (stationEmpty) {
        if (m_server.isVerbose())
            m_server.log(QStringLiteral("Fixing a zero string in the station mountPt..."), 4);
        station->setPosition(true, translated.latitude, translated.longitude, translated.height, 0.0);
        own->setPosition(true, translated.latitude, translated.longitude, translated.height, 0.0);
        own->setStrLatLon(translated.latitude, translated.longitude, true);
        if (m_server.casterTable())
            m_server.casterTable()->invalidateTables();
        m_server.log(QStringLiteral("<font color=blue><b>Note:</b></font> The empty LLH in <b>%1</b> has been <font "
                           "color=orange><b>replaced</b></font> with: %2 from the ZIDE translations.")
                .arg(display, positionText(translated)),
            4);
        return true;
    }
    if (distance <= 5.0)
        return false;
    own->setLatitude(translated.latitude, true);
    own->setLongitude(translated.longitude, true);
    own->setHeight(translated.height, true);
    if (m_server.casterTable())
        m_server.casterTable()->invalidateTables();
    m_server.log(QStringLiteral("<font color=blue><b>Note:</b></font> The original LLH in <b>%1</b> has been <font "
                       "color=orange><b>replaced</b></font> with: %2 from the ZIDE translations.")
            .arg(display, positionText(translated)),
        4);
    return true;
}

// ---------------------------------------------------------------------------
// Reservation registration e-mail

bool StationUpkeep::sendReservationRegistrationMail(int index, QString *email, QString *name, QString *third)
{
    if (index < 0 || !email || !name || !third || !m_server.reservations() || index >= m_server.reservations()->getCount())
        return false;
    if (!m_registrationMailer)
        return false;
    const PushInReservation r = m_server.reservations()->reservationAt(index);
    QString code, company;
    parseAccountLabel(r.contact, &code, name, email, &company);
    *third = code;
    RegistrationMail mail;
    mail.toOwner = isValidEmail(*email);
    if (mail.toOwner) {
        mail.address = *email;
        mail.name = *name;
    } else {
        mail.address = m_server.settings().operatorEmail();
        mail.name = m_server.settings().operatorName();
    }
    MountPt scratch;
    scratch.setStrLine(r.casterEntry, true);
    mail.city = scratch.strIdentifier(true);
    mail.countryCode = scratch.strCountry(true);
    mail.countryName = countryName(mail.countryCode);
    mail.mountPt = r.mountPt;
    mail.userName = r.userName;
    // The password is not sent by e-mail.
    mail.password = QStringLiteral("****");
    mail.ipAddress = r.ipAddress;
    mail.useRev2 = r.useRev2;
    mail.hidden = r.hidden;
    mail.note = r.note;
    mail.wklyRpt = r.wklyRpt;
    mail.casterHostPort = m_server.listeners().casterHostPort(0);
    mail.operatorWebPage = m_server.settings().operatorWebPage();
    m_registrationMailer->sendRegistrationMail(mail);
    return true;
}

void StationUpkeep::setSerialHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                                      const QString &longitude)
{
    for (StreamSlot *slot : m_server.slotKeeper().slotRegistry()->list(StreamSlotRegistry::Serial)) {
        if (auto *home = dynamic_cast<SerialHomeLocation *>(slot))
            home->setHomeLocation(country, cityState, latitude, longitude);
    }
}
