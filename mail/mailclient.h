// The mail service: the one object through which the program sends e-mail.
// It keeps the mail account (settings group "Email_Service"), owns the SMTP
// sender, composes every mail (Bcc to the account's own mailbox, From the
// reply address, optional copy to the default CC address), numbers it in
// the mail log and queues it. Nothing is contacted while the account lacks
// a host, a user or a password: such mails fail at once.
#pragma once

#include "accounts/accountmailer.h"
#include "caster/server/filemailer.h"
#include "caster/server/registrationmailer.h"
#include "mail/mailaccount.h"

#include <QObject>
#include <QString>

#include <memory>

#include <functional>

class AppSettings;
class Clock;
class Console;
class QTextDocument;
class TheServer;

namespace SimpleMail {
class MimeMessage;
class MimePart;
class Server;
} // namespace SimpleMail

class MailClient : public QObject, public AccountMailer, public RegistrationMailer, public FileMailer
{
    Q_OBJECT
public:
    // The stored form of the password marker "none" (the unset password).
    static const char kNonePassword[];

    explicit MailClient(QObject *parent = nullptr);
    ~MailClient() override;

    // The server (operator name, data folder, caster address, console) and
    // the console tags of the service's entries.
    void setUp(TheServer *server, const QString &ownerTag, const QString &entryTag);
    // The settings store; the process-wide one when unset.
    void setSettings(AppSettings *settings) { m_settings = settings; }
    // The clock the sender's time-outs and the log run on (not owned).
    void setClock(Clock *clock);

    // Reads the account and creates and configures the sender.
    void loadSettings();
    // Writes the account and the running mail count.
    bool saveSettings();
    // The operator name: fallback of empty reply and CC names.
    void setOperatorName(const QString &name);
    // Rewrites an HTML body before it goes out: report pages link their IP
    // records with the document viewer's own links, which a mail reader
    // cannot open; the program turns them into links to the web reports.
    void setHtmlLinks(std::function<QString(const QString &)> rewrite) { m_htmlLinks = std::move(rewrite); }
    // Hands the account to the sender again; the next mail connects anew.
    void applyAccount();

    // Empty when mail can go out; else which setting is missing.
    QString accountProblem() const;

    bool sendMail(const QString &address, const QString &name, const QString &subject, const QString &body,
                  bool html, bool ccAdmin) override;
    bool sendMailReported(const QString &address, const QString &name, const QString &subject, const QString &body,
                          bool html, bool ccAdmin, Outcome outcome) override;
    bool sendDocument(const QString &address, const QString &name, const QString &subject, const QString &filePath,
                      bool ccDefault);
    bool sendFileMail(const QString &toAddress, const QString &toName, const QString &subject, bool ccDefault,
                      const QString &htmlBody, const QString &filePath) override;
    bool sendFileMailReported(const QString &toAddress, const QString &toName, const QString &subject, bool ccDefault,
                              const QString &htmlBody, const QString &filePath, Outcome outcome) override;
    bool sendRegistrationMail(const RegistrationMail &mail) override;

    // Ends the connection politely (QUIT) for the program's shut-down and
    // writes the mail log to its file.
    void shutDown();

    int mailCount() const override;
    QString mailLogHtml() const;
    QTextDocument *mailLog() const;
    SimpleMail::Server *sender() const { return m_sender.get(); }
    TheServer *server() const { return m_server; }
    Console *console() const { return m_console; }
    QString ownerTag() const { return m_ownerTag; }
    QString entryTag() const { return m_entryTag; }

    MailAccount &account() { return m_account; }
    const MailAccount &account() const { return m_account; }
    QString replyAddr() const { return m_replyAddr; }
    QString replyName() const { return m_replyName; }
    QString senderName() const { return m_senderName; }
    QString defaultCCAddr() const { return m_defaultCCAddr; }
    QString defaultCCName() const { return m_defaultCCName; }
    QString webMailUrl() const { return m_webMailUrl; }
    void setReplyAddr(const QString &text) { m_replyAddr = text.trimmed(); }
    void setReplyName(const QString &text) { m_replyName = text.trimmed(); }
    void setDefaultCCAddr(const QString &text) { m_defaultCCAddr = text.trimmed(); }
    void setDefaultCCName(const QString &text) { m_defaultCCName = text.trimmed(); }

    // The last of the blank-separated words, or the text when it has one.
    static QString lastWord(const QString &text);

private:
    AppSettings *settings() const;
    SimpleMail::MimeMessage *compose(const QString &address, const QString &name, const QString &subject,
                                     bool ccDefault);
    // Queues the message; `outcome` (may be empty) hears the server's answer.
    bool enqueueMessage(SimpleMail::MimeMessage &message, Outcome outcome = Outcome());
    // A mail that did not go: the console (level 2) and the mail log say
    // which and why, and the log is written to its file at once.
    void reportFailure(const QString &subject, const QString &to, const QString &reason);

    std::unique_ptr<SimpleMail::Server> m_sender;
    MailAccount m_account;
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    AppSettings *m_settings = nullptr;
    Clock *m_clock = nullptr;
    QString m_ownerTag = QStringLiteral("mail");
    QString m_entryTag = QStringLiteral("mail");
    QString m_replyAddr;
    QString m_replyName;
    QString m_senderName;
    QString m_defaultCCAddr;
    QString m_defaultCCName;
    QString m_operatorName;
    std::function<QString(const QString &)> m_htmlLinks;
    int m_savedMailCount = 0;
    QString m_webMailUrl;
};
