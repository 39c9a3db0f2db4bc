/*
 * Answers the customer store by passing its questions to the server's own services, which are
 * looked up on each call, so one that is absent gives an empty, false or do-nothing result where
 * it is checked for. A base's owner can stand in two places, the reservation's contact and the
 * mount point's account name, and releaseBaseOwners clears both. Methods here that change owners
 * in the accounts or reservations also save them, so the caller has no separate save to make.
 */
#include "caster/server/servercustomershost.h"

#include "accounts/useraccountstore.h"
#include "caster/network/casterlisteners.h"
#include "caster/pushin/pushedinreservations.h"
#include "caster/pushin/pushinreservation.h"
#include "caster/server/serversettings.h"
#include "caster/server/serverstreamhost.h"
#include "caster/upkeep/statuslabels.h"
#include "caster/slots/streamslotregistry.h"
#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "model/mountpt.h"
#include "streams/stationreporthost.h"

bool ServerCustomersHost::webApiEnabled() const
{
    return m_server.webSettings().webApiState();
}

bool ServerCustomersHost::customerUseAllowed() const
{
    return m_server.webSettings().allowCustUse();
}

// The accounts are saved straight after the change, in the same call; without an account store
// nothing happens.
void ServerCustomersHost::syncUserOwners(const QString &customerId, const QStringList &userEntries)
{
    if (UserAccountStore *users = m_server.stores().userAccounts()) {
        users->syncOwnersFromCustomer(customerId, userEntries);
        users->saveUserFile(false);
    }
}

void ServerCustomersHost::releaseUserOwners(const QString &customerId)
{
    if (UserAccountStore *users = m_server.stores().userAccounts()) {
        users->releaseOwner(customerId);
        users->saveUserFile(false);
    }
}

void ServerCustomersHost::assignBaseOwners(const QString &customerId, const QString &shortName, const QStringList &bases)
{
    m_server.stations().assignCustomerBases(customerId, shortName, bases);
}

// Works in two passes. Reservations are matched by their contact, whatever base they name; the
// list in bases limits just the second pass, over the stream mount points.
void ServerCustomersHost::releaseBaseOwners(const QString &customerId, const QStringList &bases)
{
    // An empty id has to stop here: contains() is true for an empty string, so every reservation
    // would lose its owner. The no-owner mark is refused too, as there is nothing to release from
    // it.
    if (customerId.isEmpty() || customerId == PushedInReservations::kNoOwner)
        return;
    if (PushedInReservations *reservations = m_server.reservations()) {
        // Remembers whether anything changed, so that the reservations are saved once after the
        // loop, and not at all when no contact matched.
        bool changed = false;
        for (int i = 0; i < reservations->getCount(); ++i) {
            if (reservations->reservationAt(i).contact.contains(customerId)) {
                reservations->setOwner(i, PushedInReservations::kNoOwner);
                changed = true;
            }
        }
        if (changed)
            reservations->saveReservations();
    }
    // With no registry yet, each name finds no mount point and the loop passes over it.
    StreamSlotRegistry *registry = m_server.slotKeeper().existingSlotRegistry();
    for (const QString &name : bases) {
        MountPt *mp = registry ? registry->findStreamMountPt(name) : nullptr;
        // The owner is compared again here, so a base that has since gone to another customer
        // keeps its new owner even if it is still named in bases.
        if (!mp || mp->accountName() != customerId)
            continue;
        mp->setAccountName(PushedInReservations::kNoOwner);
        // Saved per base, by the mount point's type: releasing two serial bases saves the serial
        // group twice.
        m_server.slotGroups().saveGroupOf(mp->type());
    }
}

QString ServerCustomersHost::userReportBlock(const QString &userId, const QString &userName) const
{
    UserAccountStore *users = m_server.stores().userAccounts();
    if (!users)
        return QString();
    // The id is tried first and the name is just the fallback, so when the two point to different
    // users the id decides.
    int index = users->findUserIndexById(userId);
    if (index < 0)
        index = users->findUserIndex(userName);
    if (index < 0)
        return QString();
    return users->getUserSummaryHtml(index, nullptr, false, false, false, false, true, nullptr);
}

// A live mount point is looked for before the reservations, so a base that has both is reported as
// active. Types without a case of their own, such as Relay, read "Active Stream".
QString ServerCustomersHost::baseStateText(const QString &mountName) const
{
    StreamSlotRegistry *registry = m_server.slotKeeper().existingSlotRegistry();
    if (MountPt *mp = registry ? registry->findStreamMountPt(mountName) : nullptr) {
        switch (mp->type()) {
        case MountPtType::PushOut:
            return QStringLiteral("Push-Out Stream");
        case MountPtType::RawTcp:
            return QStringLiteral("Raw TCP/IP Stream");
        case MountPtType::Serial:
            return QStringLiteral("Serial Stream");
        case MountPtType::Near:
            return QStringLiteral("Active NEAR NetworkRTK Stream");
        default:
            return QStringLiteral("Active Stream");
        }
    }
    // Reached just when no mount point has the name; a reservation then tells a known PUSH-In base
    // that is away from a name that is merely offline.
    if (m_server.reservations() && m_server.reservations()->indexOfNameOrAlt(mountName) >= 0)
        return QStringLiteral("Offline Push_In type");
    return QStringLiteral("Offline");
}

// The text is empty both without a report host and when that host has no report links, so callers
// should be ready to show the plain name.
QString ServerCustomersHost::baseReportLink(const QString &mountName) const
{
    StationReportHost *links = m_server.streamHost().reportHost();
    return links && links->hasReportLinks() ? links->baseReportLink(mountName, QString(), false) : QString();
}

QString ServerCustomersHost::casterName() const
{
    return m_server.listeners().casterName(0);
}

// Returns false past either end, so a caller can walk the reservations from index 0 until the
// answer is false. Either output pointer may be null, and both are left untouched on false.
bool ServerCustomersHost::reservationOwnerAt(int index, QString *baseName, QString *owner) const
{
    PushedInReservations *reservations = m_server.reservations();
    if (!reservations || index < 0 || index >= reservations->getCount())
        return false;
    const PushInReservation r = reservations->reservationAt(index);
    if (baseName)
        *baseName = r.mountPt;
    if (owner)
        *owner = r.contact;
    return true;
}

// The index is not checked here; it should be one that reservationOwnerAt has just accepted. Just
// this reservation is saved, unlike the release of a customer's bases, which saves the whole list.
void ServerCustomersHost::setReservationOwner(int index, const QString &owner)
{
    if (PushedInReservations *reservations = m_server.reservations()) {
        reservations->setOwner(index, owner);
        reservations->saveOneReservation(index);
    }
}

// Folder and viewer are taken from the accounts host, so customer pages and user account pages end
// up in the same place and open the same way.
QString ServerCustomersHost::reportPagesPath() const
{
    return m_server.accountsHost().reportPagesPath();
}

bool ServerCustomersHost::showPage(const QString &title, const QString &fileName)
{
    return m_server.accountsHost().showPage(title, fileName);
}

AccountMailer *ServerCustomersHost::mailer()
{
    return m_server.mailer();
}

QString ServerCustomersHost::operatorEmail() const
{
    return m_server.settings().operatorEmail();
}

void ServerCustomersHost::storeLastCustomerNumber(int number)
{
    AppSettings::instance()->setMisc(QStringLiteral("lastCAnum"), number);
}

// The stored value is read before it is overwritten, because listSettingValue takes it along with
// the new items to build the replacement.
void ServerCustomersHost::storeAdminStaffList(const QString &text)
{
    AppSettings *s = AppSettings::instance();
    s->setMisc(QStringLiteral("adminStaffList"),
               listSettingValue(listSettingItems(text), s->getMisc(QStringLiteral("adminStaffList"))));
}

void ServerCustomersHost::openHelpPage(const QString &path)
{
    m_server.labels().openKnowledgeBasePage(path);
}

// The key must be the same one given to setWindowGeometry, since it is passed to the settings
// unchanged.
QByteArray ServerCustomersHost::windowGeometry(const QString &key) const
{
    return m_server.settings().geometry(key);
}

void ServerCustomersHost::setWindowGeometry(const QString &key, const QByteArray &geometry)
{
    m_server.settings().setGeometry(key, geometry);
}
