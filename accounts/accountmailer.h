// What the user account store needs of the mail service: one queued e-mail
// to one recipient. The mail client implements it.
#pragma once

#include <QString>

class AccountMailer
{
public:
    virtual ~AccountMailer() = default;
    // Queues one e-mail from the configured sender; with ccAdmin a copy goes
    // to the default copy address. False when it could not be queued.
    virtual bool sendMail(const QString &address, const QString &name, const QString &subject,
                          const QString &body, bool html, bool ccAdmin) = 0;
};
