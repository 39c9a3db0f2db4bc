// What the server needs of the mail client for the registration e-mail of a
// PUSH-In reservation: one call with the values of the mail's template. The
// mail client implements it.
#pragma once

#include <QString>

struct RegistrationMail
{
    QString address;
    QString name;
    QString mountPt;
    QString userName;
    // Never the reservation's password: the mail shows "****".
    QString password;
    QString ipAddress;
    bool useRev2 = false;
    bool hidden = false;
    QString note;
    bool wklyRpt = false;
    bool toOwner = false;
    QString city;
    QString countryName;
    QString countryCode;
    QString casterHostPort;
    QString operatorWebPage;
};

class RegistrationMailer
{
public:
    virtual ~RegistrationMailer() = default;
    // Queues the mail; false when it could not be queued.
    virtual bool sendRegistrationMail(const RegistrationMail &mail) = 0;
};
