// A configured mail service whose server never answers, so every mail it
// queues stays in its queue where a test reads it: recipients, subject and
// the decoded HTML body.
#pragma once

#include "foundation/appsettings.h"
#include "mail/mailclient.h"

#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

struct CapturedMail
{
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
};

class MailCapture
{
public:
    MailCapture();
    MailClient client;
    QList<CapturedMail> mails() const;

private:
    QTemporaryDir m_dir;
    QTcpServer m_silent;
    std::unique_ptr<AppSettings> m_settings;
};
