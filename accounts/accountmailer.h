// What the user account store needs of the mail service: one queued e-mail
// to one recipient, and, for mails whose result matters (reminders, alerts),
// the SMTP server's answer once it came. The mail client implements it.
#pragma once

#include <QString>

#include <functional>

class AccountMailer
{
public:
    virtual ~AccountMailer() = default;
    // Queues one e-mail from the configured sender; with ccAdmin a copy goes
    // to the default copy address. False when it could not be queued.
    virtual bool sendMail(const QString &address, const QString &name, const QString &subject,
                          const QString &body, bool html, bool ccAdmin) = 0;

    // Told once what became of a queued mail: accepted by the SMTP server,
    // or not (refused, no connection, no login), with the reason.
    using Outcome = std::function<void(bool accepted, const QString &reason)>;
    // Queues like sendMail and calls `outcome` later, from the event loop,
    // once the server has answered; false (and no call) when the mail could
    // not be queued. A sender that learns nothing more reports acceptance
    // as soon as it queued the mail.
    virtual bool sendMailReported(const QString &address, const QString &name, const QString &subject,
                                  const QString &body, bool html, bool ccAdmin, Outcome outcome)
    {
        const bool queued = sendMail(address, name, subject, body, html, ccAdmin);
        if (queued && outcome)
            outcome(true, QString());
        return queued;
    }
};
