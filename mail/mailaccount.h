// The one mail account every e-mail goes out through.
#pragma once

#include <QString>

struct MailAccount
{
    QString smtpHost;
    int smtpPort = 465;
    // Kept and written back; nothing reads mail.
    QString popHost;
    int popPort = 110;
    // The account's mailbox address: the SMTP login and the Bcc of every mail.
    QString userName;
    // Plain in memory; Base64 in the settings, which are owner-only.
    QString password;
};
