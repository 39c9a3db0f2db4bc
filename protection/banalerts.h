// Where the connection protection reports a new IP ban for the e-mail
// alerts: the person concerned (the customer owning the account, or the
// contact of the push-in reservation) is told of the ban, its end and its
// reason. The alert engine implements it.
#pragma once

#include <QDateTime>
#include <QString>

struct BanRecord
{
    QString ip;
    QDateTime endsUtc;
    // The last error report that caused the ban (HTML, masked again).
    QString reason;
    QString mountPt;
    QString userName;
    bool pushIn = false;
    // How this IP has been used (HTML), for the mail.
    QString useReport;
};

class BanAlerts
{
public:
    virtual ~BanAlerts() = default;
    // True when ban mails of client bans are switched on.
    virtual bool isClientReportOn() const = 0;
    // True when mails about pushing servers are switched on.
    virtual bool isPushInReportOn() const = 0;
    // A client connection's IP was banned; true when a mail was queued.
    virtual bool onIpBanEvent(const BanRecord &ban) = 0;
    // A push-in connection's IP was banned; false only when a send failed.
    virtual bool onBaseIpBanEvent(const BanRecord &ban) = 0;
};
