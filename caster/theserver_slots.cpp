// The configured stream slots in the settings file: loading every kind's
// group, the relay re-read at start, and removing slots of one kind.
#include "caster/theserver.h"

#include "accounts/customerdirectory.h"
#include "caster/castersettings.h"
#include "caster/castertablemanagement.h"
#include "model/llh.h"
#include "model/mountpt.h"
#include "streams/processstreamview.h"
#include "caster/pushedinbounddata.h"
#include "caster/pushedinreservations.h"
#include "caster/registrationmailer.h"
#include "caster/rinexrunner.h"
#include "caster/slotfactory.h"
#include "caster/slotsettings.h"
#include "caster/streamslotpushin.h"
#include "caster/streamslotregistry.h"
#include "caster/streamslotstored.h"
#include "foundation/appsettings.h"
#include "foundation/labels.h"
#include "foundation/validators.h"
#include "foundation/rtklibapi.h"

#include <cmath>

namespace {
// The relay values a reader takes as stored: a negative logging stage is 1 and
// the manual caster entry is folded to ASCII.
void normaliseRelayValues(QVariantMap *values)
{
    if ((*values)[QStringLiteral("loggingPt")].toInt() < 0)
        values->insert(QStringLiteral("loggingPt"), 1);
    values->insert(QStringLiteral("manCasterEntry"), asciiFold((*values)[QStringLiteral("manCasterEntry")].toString()));
}

// Reads just the keys that SlotSettings::keys() lists for this kind and index. A key that is
// absent from the settings takes the default from that list, so the returned map has an entry for
// every listed key and callers can read them without a test.
QVariantMap readGroupValues(AppSettings *s, int kind, const QString &prefix, int index)
{
    QVariantMap values;
    for (const SlotSettings::Key &k : SlotSettings::keys(kind, index)) {
        const QString key = QLatin1String(k.key);
        values.insert(key, s->value(prefix + key, k.value));
    }
    return values;
}

// Blanks around the digits are dropped, and empty or non-numeric text gives 0. Callers take
// anything below 1 as no usable number: " 12 " gives 12, while "" and "-3" count as none.
int storedBaseNumber(const QVariant &value)
{
    return value.toString().trimmed().toInt();
}
} // namespace

// Empty for a null slot and also for a slot that was not loaded from the settings, since
// m_slotGroups is filled by loadSlotGroup().
QString TheServer::slotSettingsGroup(StreamSlot *slot) const
{
    return slot ? m_slotGroups.value(slot->slotObject()) : QString();
}

// Turns the numbered groups under one settings heading into slots: read the values, settle the
// base number, decide whether a slot results, create it, fill its mount point and register it.
// Existing slots are not cleared first, so a second call for the same heading adds the slots
// again. The counter belongs to the caller and goes up by one per created slot.
void TheServer::loadSlotGroup(const QString &group, int kind, int *counter)
{
    AppSettings *s = AppSettings::instance();
    // Has to come before the first read: a stored port record can come back as CasterSettings, and
    // pass the userType() test below, once the type is registered.
    if (kind == MountPtType::Serial)
        CasterSettings::registerType();
    const QStringList groups = numberedGroups(group);
    for (int i = 0; i < groups.size(); ++i) {
        // Gives paths such as "Relay/3/", to which the key names are added.
        const QString prefix = group + QLatin1Char('/') + groups.at(i) + QLatin1Char('/');
        QVariantMap values = readGroupValues(s, kind, prefix, i);

        // The base number first (a skipped group may have taken one all the
        // same), then whether the group makes a slot at all.
        int base = 0;
        bool makesSlot = true;
        switch (kind) {
        case MountPtType::Relay:
            if (values.value(QStringLiteral("mountPtDetail")).toString().isEmpty())
                continue; // no slot, no number
            normaliseRelayValues(&values);
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = nextBaseNumber();
            break;
        case MountPtType::PushOut: {
            // A stored empty source number takes a new one; a missing one reads "0".
            if (values.value(QStringLiteral("sourceBaseNum")).toString().isEmpty())
                values.insert(QStringLiteral("sourceBaseNum"), SlotSettings::baseNumberText(nextBaseNumber()));
            // By now the source number is settled, so when both numbers are missing the source
            // takes the earlier of the two new ones. Changing this order would change the numbers
            // handed out at load.
            base = storedBaseNumber(values.value(QStringLiteral("targetBaseNum")));
            if (base < 1)
                base = nextBaseNumber();
            makesSlot = !values.value(QStringLiteral("sourceMountPt")).toString().isEmpty();
            break;
        }
        case MountPtType::Serial: {
            const QVariant stored = s->value(prefix + QStringLiteral("serialSettings"));
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = nextBaseNumber();
            // Only a readable port record makes a slot, and only with its
            // port name and entry text.
            if (stored.userType() != qMetaTypeId<CasterSettings>()) {
                makesSlot = false;
            } else {
                // The first text is trimmed before the test and the second is not, so a port name
                // of blanks makes no slot while an entry text of blanks still counts as present.
                const CasterSettings cs = stored.value<CasterSettings>();
                makesSlot = !cs.text1.trimmed().isEmpty() && !cs.text2.isEmpty();
            }
            break;
        }
        default:
            base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
            if (base < 1)
                base = nextBaseNumber();
            break;
        }
        if (!makesSlot)
            continue;

        // Without a factory the slot is a StoredStreamSlot built from the kind and the stored
        // values. The counter is passed before it is raised, so the factory sees the same index
        // that setSlotIndex() receives below.
        StreamSlot *slot = m_slotFactory ? m_slotFactory->createSlot(kind, *counter, base, values)
                                         : new StoredStreamSlot(kind, values);
        // A refusal by the factory leaves the counter alone, so the slot indexes stay without a
        // gap. The base number stays taken.
        if (!slot)
            continue;
        MountPt *mp = slot->slotMountPt();
        mp->setSlotIndex(*counter);
        ++*counter;
        if (kind == MountPtType::PushOut) {
            // For a push-out the number in base came from "targetBaseNum", so it belongs to the
            // target mount point and not to the slot's own one.
            if (MountPt *target = slot->targetMountPt())
                target->setBaseNumber(base);
        } else {
            mp->setBaseNumber(base);
        }
        if (kind == MountPtType::Relay) {
            mp->setHidden(values.value(QStringLiteral("hidden")).toBool());
            mp->setSecure(values.value(QStringLiteral("useSSL")).toBool());
            mp->setRev2(values.value(QStringLiteral("useRev2")).toBool());
            const bool manual = values.value(QStringLiteral("useManCasterEntry")).toBool();
            const QString entry = values.value(QStringLiteral("manCasterEntry")).toString();
            mp->setAutoFill(manual);
            if (manual && !entry.isEmpty())
                mp->setStrLine(entry, true);
            mp->setVName(values.value(QStringLiteral("vanityName")).toString());
            // The stored coordinates are a fallback: a position the mount point already has at
            // this stage is kept.
            if (!mp->hasPosition(true))
                mp->setPosition(true, values.value(QStringLiteral("latitude")).toDouble(),
                                values.value(QStringLiteral("longitude")).toDouble(),
                                values.value(QStringLiteral("height")).toDouble(), 0.0);
            if (m_casterTable)
                m_casterTable->fillEntryFromTemplate(mp);
        }
        if (kind != MountPtType::Near && kind != MountPtType::PushOut)
            mp->setAccountName(values.value(QStringLiteral("CAnum")).toString());
        // From here the server owns the slot through the Qt parent link and deletes it with
        // itself.
        slot->slotObject()->setParent(this);
        slotRegistry()->append(slot);
        // Remembers which group the slot came from. reloadRelaySettings() uses this to read the
        // same group again, even after other slots have been removed and the positions in the
        // registry have moved.
        m_slotGroups.insert(slot->slotObject(), groups.at(i));
    }
}

void TheServer::loadRelaySettings()
{
    loadSlotGroup(QStringLiteral("Relay"), MountPtType::Relay, &m_relaySlotCounter);
}

void TheServer::loadPushOutSettings()
{
    loadSlotGroup(QStringLiteral("Pushed-Out"), MountPtType::PushOut, &m_pushOutSlotCounter);
}

void TheServer::loadSerialCasterSettings()
{
    loadSlotGroup(QStringLiteral("UART"), MountPtType::Serial, &m_serialSlotCounter);
}

// Brings the loaded relay slots in line with the settings file without creating or deleting any
// here. The steps repeat part of loadSlotGroup(), but on the existing slot objects. The result is
// true in every case.
bool TheServer::reloadRelaySettings(bool startConnections)
{
    AppSettings *s = AppSettings::instance();
    // A copy of the list, because the registry may lose slots while the loop runs.
    const QVector<StreamSlot *> relays = slotRegistry()->list(StreamSlotRegistry::Relay);
    for (StreamSlot *slot : relays) {
        if (!slotRegistry()->list(StreamSlotRegistry::Relay).contains(slot))
            continue; // left while an earlier one was re-read
        // Each slot re-reads the group it came from; one added since the
        // last save has none yet and keeps what it has.
        const QString group = m_slotGroups.value(slot->slotObject());
        if (group.isEmpty())
            continue;
        const QString prefix = QStringLiteral("Relay/") + group + QLatin1Char('/');
        QVariantMap values = readGroupValues(s, MountPtType::Relay, prefix, group.toInt());
        normaliseRelayValues(&values);
        // The slot takes the new values before it is told to connect, so that a connection started
        // here uses them.
        slot->readStoredSettings(values);
        if (startConnections)
            slot->retryConnectLogic();
        MountPt *mp = slot->slotMountPt();
        mp->setHidden(values.value(QStringLiteral("hidden")).toBool());
        // Only a real stored number replaces the one the loader gave.
        const int base = storedBaseNumber(values.value(QStringLiteral("baseNum")));
        if (base >= 1)
            mp->setBaseNumber(base);
        mp->setSecure(values.value(QStringLiteral("useSSL")).toBool());
        mp->setRev2(values.value(QStringLiteral("useRev2")).toBool());
        mp->setAutoFill(values.value(QStringLiteral("useManCasterEntry")).toBool());
        m_scheduler->manageDeadClients();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Removing slots

bool TheServer::removeNearStream(int index)
{
    // An index without a slot gives null and ends the call with nothing changed. The name is
    // copied out before the slot goes, because the registry of clients finds the rovers by that
    // name.
    StreamSlot *slot = slotRegistry()->at(StreamSlotRegistry::Near, index);
    if (!slot)
        return false;
    const QString name = slot->slotMountPt()->name();
    if (m_casterTable)
        m_casterTable->removeMountPt2(slot->slotMountPt());
    // The pool's rovers go with it.
    m_clientRegistry->removeNearClients(name);
    removeSlot(slot);
    saveNearSettings();
    return true;
}

// The source is closed while the slot is still registered, then the slot is removed, and the
// settings are saved last so that the written list no longer holds it.
bool TheServer::removeRawTcpServer(int index)
{
    StreamSlot *slot = slotRegistry()->at(StreamSlotRegistry::RawTcp, index);
    if (!slot) {
        log(QStringLiteral("Bad index in TheServer::removeRawTcpServer()"), 4);
        return false;
    }
    slot->closeSource();
    removeSlot(slot);
    saveRawTcpSettings();
    return true;
}

// A bad index becomes a null slot, which removeSlot() has to answer with false. Unlike the other
// removals here, this one writes no settings, so the stored relay groups stay as they were.
bool TheServer::removeRelaySlot(int index)
{
    return removeSlot(slotRegistry()->at(StreamSlotRegistry::Relay, index));
}

bool TheServer::removeSerialSlot(int index)
{
    if (!removeSlot(slotRegistry()->at(StreamSlotRegistry::Serial, index)))
        return false;
    saveSerialCasterSettings();
    return true;
}

// The pointer is compared with the registry's list before it is used, so one that is no longer
// registered is turned away without being followed.
bool TheServer::removePushOutSlot(StreamSlot *slot)
{
    if (!slot || !slotRegistry()->list(StreamSlotRegistry::PushOut).contains(slot))
        return false;
    removeSlot(slot);
    savePushOutSettings();
    return true;
}

void TheServer::removeAllPushOutSlots()
{
    StreamSlotRegistry *reg = slotRegistry();
    // Counts down because a removal shifts the slots behind it: going up from 0 would skip every
    // second one. The settings are written once after the loop and not per slot.
    for (int i = reg->count(StreamSlotRegistry::PushOut) - 1; i >= 0; --i)
        removeSlot(reg->at(StreamSlotRegistry::PushOut, i));
    savePushOutSettings();
}

void TheServer::establishSerialSlots(bool start)
{
    loadSerialCasterSettings();
    if (!start)
        return;
    const QVector<StreamSlot *> serial = slotRegistry()->list(StreamSlotRegistry::Serial);
    for (StreamSlot *slot : serial)
        slot->openSource();
}

// Gives the named base stations to one customer. False means that the customer id is empty or the
// no-owner id; names that match nothing are passed over and still end in true. For a live slot
// other than push-in or push-out the owner is on the mount point and in that kind's settings,
// otherwise it is in the reservation.
bool TheServer::assignCustomerBases(const QString &customerId, const QString &shortName, const QStringList &baseNames)
{
    if (customerId.isEmpty() || customerId == PushedInReservations::kNoOwner)
        return false;
    QStringList names = baseNames;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        QString oldOwner;
        MountPt *mp = m_slotRegistry ? m_slotRegistry->findStreamMountPt(name) : nullptr;
        int reservation = -1;
        if (mp) {
            oldOwner = mp->accountName();
            if (mp->type() == MountPtType::PushIn || mp->type() == MountPtType::PushOut) {
                // A push-in's owner lives in its reservation; push-outs have none.
                if (mp->type() == MountPtType::PushOut) {
                    log(QStringLiteral("<font color=red><b>Note:</b></font> The mountPt: <b>%1</b> of Type %2 cannot be "
                                       "assigned an owner, dropped.")
                            .arg(name.toHtmlEscaped(), mp->typeName()),
                        4);
                    continue;
                }
            } else {
                mp->setAccountName(customerId);
                // Already owned by this customer: neither a save nor a log line is needed.
                if (oldOwner == customerId)
                    continue;
                switch (mp->type()) {
                case MountPtType::Relay:
                    saveRelaySettings();
                    break;
                case MountPtType::RawTcp:
                    saveRawTcpSettings();
                    break;
                case MountPtType::Serial:
                    saveSerialCasterSettings();
                    break;
                case MountPtType::Near:
                    saveNearSettings();
                    break;
                default:
                    break;
                }
            }
        }
        // Reached with a changed owner on an ordinary slot, with a push-in, or with no live slot
        // at all. The last two are looked up among the reservations, so a reserved station can
        // change owner while it is not connected.
        if (!mp || mp->type() == MountPtType::PushIn) {
            if (!m_reservations)
                continue;
            reservation = m_reservations->indexOfNameOrAlt(name);
            if (reservation < 0)
                continue;
            oldOwner = m_reservations->reservationAt(reservation).contact;
            if (oldOwner == customerId)
                continue;
            // The reservation is changed first, then the live push-in, if there is one, so both
            // show the same owner.
            m_reservations->setOwner(reservation, customerId);
            if (mp)
                mp->setAccountName(customerId);
        }
        QString line = QStringLiteral("Ownership of the Base Station mountPt: <font color=blue><b>%1</b></font> <br>"
                                      "&nbsp;&nbsp;Has just been asigned to %2 (<font color=green><b>%3</b></font>)")
                           .arg(name.toHtmlEscaped(), customerId.toHtmlEscaped(), shortName.toHtmlEscaped());
        if (!oldOwner.isEmpty() && oldOwner != PushedInReservations::kNoOwner) {
            CustomerContact previous;
            // An earlier owner who is no longer in the directory is still named by id, with an
            // empty display name.
            const bool known = m_customers && m_customers->findCustomer(oldOwner, &previous);
            line += QStringLiteral("<br>&nbsp;&nbsp;Was <b>previously</b> owned by %1 (<font color=green><b>%2</b></font>)")
                        .arg(oldOwner.toHtmlEscaped(), known ? previous.displayName.toHtmlEscaped() : QString());
        }
        log(line, 4);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Station position from the ZIDE translation

namespace {
// pos2ecef() works in radians and metres, so the degrees are converted and the height goes through
// as it is.
void toEcef(const LLH &p, double out[3])
{
    const double pos[3] = {p.latitude * D2R, p.longitude * D2R, p.height};
    pos2ecef(pos, out);
}

// Eight decimals of a degree are about a millimetre on the ground, which matches the three
// decimals of the height in metres.
QString positionText(const LLH &p)
{
    return QStringLiteral("%1, %2, %3").arg(p.latitude, 0, 'f', 8).arg(p.longitude, 0, 'f', 8).arg(p.height, 0, 'f', 3);
}
} // namespace

// Compares the station position decoded from the stream with the stored one and replaces the
// stored one when it is empty or too far off. True means that a position was changed. The verbose
// lines come before the conditions, so a comparison that leads to no change is logged too.
bool TheServer::checkTranslatedPosition(MountPt *station, ProcessStreamView *stream)
{
    if (!station || !stream)
        return false;
    MountPt *own = stream->getMountPt();
    double ecef[3] = {0, 0, 0};
    // An all-zero position counts as none, since it is the centre of the earth and not a station.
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
    // The straight line through space, so a height error counts as much as a horizontal one.
    // Offsets of 3 m and 4 m on two axes give 5.0, which is still within the limit tested below.
    const double distance = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1])
                                      + (a[2] - b[2]) * (a[2] - b[2]));
    const bool stationEmpty = MountPt::isZeroPosition(station->llh(true));
    const QString name = station->displayName(false).toHtmlEscaped();
    if (m_verbose) {
        log(QStringLiteral("### Current Translate LLH for %1 is: %2").arg(name, positionText(translated)), 4);
        log(QStringLiteral("### Current mountPt LLH for %1 is: %2").arg(name, positionText(stored)), 4);
        log(QStringLiteral("### Distance Between them is: %1 (m)").arg(distance, 0, 'f', 3), 4);
        if (stationEmpty)
            log(QStringLiteral("### Has a zero string in the station mountPt.<br>### The isLocationLoaded flag is: %1")
                    .arg(stream->isStationLocated() ? QStringLiteral("True") : QStringLiteral("False")),
                4);
    }
    // Nothing is replaced until the stream has been up for more than 100 seconds, is translating
    // and has its station located, so an early reading cannot overwrite the stored position.
    if (!haveEcef || !own || !stream->isStationLocated() || !stream->isTranslating() || stream->getUpTimeMs() <= 100000)
        return false;
    const QString display = own->displayName(false).toHtmlEscaped();
    if (stationEmpty) {
        if (m_verbose)
            log(QStringLiteral("Fixing a zero string in the station mountPt..."), 4);
        // An empty station gets the position on both mount points and in the entry text, whatever
        // the distance is. In the other case, further down, just the stream's own mount point is
        // changed.
        station->setPosition(true, translated.latitude, translated.longitude, translated.height, 0.0);
        own->setPosition(true, translated.latitude, translated.longitude, translated.height, 0.0);
        own->setStrLatLon(translated.latitude, translated.longitude, true);
        if (m_casterTable)
            m_casterTable->invalidateTables();
        log(QStringLiteral("<font color=blue><b>Note:</b></font> The empty LLH in <b>%1</b> has been <font "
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
    if (m_casterTable)
        m_casterTable->invalidateTables();
    log(QStringLiteral("<font color=blue><b>Note:</b></font> The original LLH in <b>%1</b> has been <font "
                       "color=orange><b>replaced</b></font> with: %2 from the ZIDE translations.")
            .arg(display, positionText(translated)),
        4);
    return true;
}

// ---------------------------------------------------------------------------
// The PUSH-In list: the registry's, one slot per live pushed-in source

namespace {
PushInSlot *slotOfSource(StreamSlotRegistry *reg, const PushedInBoundData *source)
{
    for (StreamSlot *s : reg->list(StreamSlotRegistry::PushIn)) {
        auto *p = dynamic_cast<PushInSlot *>(s);
        if (p && p->source() == source)
            return p;
    }
    return nullptr;
}
} // namespace

// Adding the same source twice has no effect, because the slot is looked up by the source pointer
// first. The cast selects the overload that takes a slot.
void TheServer::addPushInStream(PushedInBoundData *source)
{
    if (!source || slotOfSource(slotRegistry(), source))
        return;
    addPushInStream(static_cast<StreamSlot *>(new PushInSlot(source)));
}

void TheServer::removePushInStream(PushedInBoundData *source)
{
    PushInSlot *slot = source ? slotOfSource(slotRegistry(), source) : nullptr;
    if (!slot)
        return;
    removePushInStream(static_cast<StreamSlot *>(slot));
    // Deletion waits for the event loop, so code further up the call stack that still uses the
    // slot can finish.
    slot->deleteLater();
}

QList<PushedInBoundData *> TheServer::pushInSources() const
{
    QList<PushedInBoundData *> list;
    if (!m_slotRegistry)
        return list;
    for (StreamSlot *s : m_slotRegistry->list(StreamSlotRegistry::PushIn)) {
        auto *p = dynamic_cast<PushInSlot *>(s);
        if (p && p->source())
            list.append(p->source());
    }
    return list;
}

// Created at the first request and owned by the server, so later calls return the same runner.
RinexRunner *TheServer::rinexRunner()
{
    if (!m_rinexRunner)
        m_rinexRunner = new RinexRunner(m_console, m_clock, this);
    return m_rinexRunner;
}

// ---------------------------------------------------------------------------
// Reservation registration e-mail

bool TheServer::sendReservationRegistrationMail(int index, QString *email, QString *name, QString *third)
{
    // The three outputs must be given even if the caller does not need them; index and mailer are
    // checked before anything is written.
    if (index < 0 || !email || !name || !third || !m_reservations || index >= m_reservations->getCount())
        return false;
    if (!m_registrationMailer)
        return false;
    const PushInReservation r = m_reservations->reservationAt(index);
    QString code, company;
    parseAccountLabel(r.contact, &code, name, email, &company);
    *third = code;
    RegistrationMail mail;
    mail.toOwner = isValidEmail(*email);
    // Without a valid owner address the mail goes to the operator, and toOwner tells the mailer
    // which case it is.
    if (mail.toOwner) {
        mail.address = *email;
        mail.name = *name;
    } else {
        mail.address = m_operatorEmail;
        mail.name = m_operatorName;
    }
    // A throwaway mount point serves as the parser for the reservation's caster entry, to get the
    // city and country out of it.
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
    mail.casterHostPort = casterHostPort(0);
    mail.operatorWebPage = m_operatorWebPage;
    m_registrationMailer->sendRegistrationMail(mail);
    return true;
}
