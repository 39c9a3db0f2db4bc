// Upkeep of the base station records the caster lists: handing stations to
// a customer, the station position taken from the ZIDE translation, and the
// registration e-mail of a push-in reservation.
#pragma once

#include <QString>
#include <QStringList>

class MountPt;
class ProcessStreamView;
class RegistrationMailer;
class TheServer;

class StationUpkeep
{
public:
    explicit StationUpkeep(TheServer &server) : m_server(server) {}

    // Hands the named base stations to the customer; false for "CA000000".
    bool assignCustomerBases(const QString &customerId, const QString &shortName, const QStringList &baseNames);
    // A located, translating stream that has run for more than 100 s gets
    // the translated station position when its own is empty or more than
    // 5 m away; true when it changed something.
    bool checkTranslatedPosition(MountPt *station, ProcessStreamView *stream);
    // Gives every UART serial slot the caster's home location.
    void setSerialHomeLocation(const QString &country, const QString &cityState, const QString &latitude,
                               const QString &longitude);
    // The registration e-mail of reservation `index` to its owner (else to
    // the operator); the owner's address, name and account code go into the
    // three texts. False for a bad index, a missing text or no mail client.
    void setRegistrationMailer(RegistrationMailer *mailer) { m_registrationMailer = mailer; }
    bool sendReservationRegistrationMail(int index, QString *email, QString *name, QString *third);

private:
    TheServer &m_server;
    RegistrationMailer *m_registrationMailer = nullptr;
};
