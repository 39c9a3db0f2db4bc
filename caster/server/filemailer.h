// What the backup run needs of the mail service: one e-mail carrying one
// file. The mail client implements it; without one, nothing can be mailed.
#pragma once

#include <QString>

#include <functional>

class FileMailer
{
public:
    virtual ~FileMailer() = default;
    // Queues an HTML mail with the file attached; with ccDefault a copy goes
    // to the default copy address. False when the file does not exist or the
    // mail could not be queued.
    virtual bool sendFileMail(const QString &toAddress, const QString &toName, const QString &subject,
                              bool ccDefault, const QString &htmlBody, const QString &filePath) = 0;
    // Queues like sendFileMail and calls `outcome` later, from the event
    // loop, once the server has answered (accepted, or not with the reason);
    // false (and no call) when nothing was queued. A sender that learns
    // nothing more reports acceptance as soon as it queued the mail.
    virtual bool sendFileMailReported(const QString &toAddress, const QString &toName, const QString &subject,
                                      bool ccDefault, const QString &htmlBody, const QString &filePath,
                                      std::function<void(bool accepted, const QString &reason)> outcome)
    {
        const bool queued = sendFileMail(toAddress, toName, subject, ccDefault, htmlBody, filePath);
        if (queued && outcome)
            outcome(true, QString());
        return queued;
    }
    // How many mails the service has sent; a mail quotes it as its reference.
    virtual int mailCount() const = 0;
};
