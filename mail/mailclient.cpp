/*
 * Turns the stored mail settings into an account and a SimpleMail::Server and sends composed mails
 * through it. setUp comes before loadSettings, which makes the sender; until then the send methods
 * return false. Each of them composes a message, adds its parts and passes it to enqueueMessage,
 * which refuses an incomplete account, queues the mail and learns the result later from the
 * reply's finished signal.
 */
#include "mail/mailclient.h"

#include "caster/server/theserver.h"
#include "foundation/appsettings.h"
#include "foundation/console.h"
#include "foundation/encoding.h"
#include "foundation/settingssync.h"
#include "mail/mimefile.h"
#include "mail/mimehtml.h"
#include "mail/mimemessage.h"
#include "mail/serverreply.h"
#include "mail/server.h"
#include "mail/templatefill.h"

#include <QDebug>
#include <QFile>
#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>
#include "foundation/texthelpers.h"

const char MailClient::kNonePassword[] = "bm9uZQ==";

namespace {
// An older stored form of the unset password.
const char kOldNoneMarker[] = "v._@";

} // namespace

MailClient::MailClient(QObject *parent) : QObject(parent) {}

MailClient::~MailClient() = default;

// A null server is allowed: the console is then null too, and failures go to the mail log alone. A
// sender that already exists is not told of the new console and tags; the next loadSettings does
// that.
void MailClient::setUp(TheServer *server, const QString &ownerTag, const QString &entryTag)
{
    m_server = server;
    m_console = server ? server->console() : nullptr;
    m_ownerTag = ownerTag;
    m_entryTag = entryTag;
}

// Kept as well as passed on, because loadSettings makes a new sender and has to give it the same
// clock.
void MailClient::setClock(Clock *clock)
{
    m_clock = clock;
    if (m_sender)
        m_sender->setClock(clock);
}

AppSettings *MailClient::settings() const
{
    return m_settings ? m_settings : AppSettings::instance();
}

// May be called again: the account is reset, the values are read anew and the sender is replaced.
// A key the settings lack takes the default given here.
void MailClient::loadSettings()
{
    AppSettings *s = settings();
    m_account = MailAccount();
    m_account.smtpHost = s->getEmailService(QStringLiteral("smtp/host"), QString()).toString();
    m_account.smtpPort = s->getEmailService(QStringLiteral("smtp/port"), 465).toInt();
    m_account.popHost = s->getEmailService(QStringLiteral("pop/host"), QString()).toString();
    m_account.popPort = s->getEmailService(QStringLiteral("pop/port"), 110).toInt();
    m_account.userName = s->getEmailService(QStringLiteral("smtp/user"), QString()).toString();
    m_account.password =
        fromBase64Text(s->getEmailService(QStringLiteral("smtp/pw"), QString::fromLatin1(kNonePassword)).toString());
    // The old marker becomes the word accountProblem refuses, so it is not taken for a real
    // password, and the next saveSettings stores the new form.
    if (m_account.password == QLatin1String(kOldNoneMarker))
        m_account.password = QStringLiteral("none");
    m_savedMailCount = s->getEmailService(QStringLiteral("lstCnt"), 0).toInt();
    m_webMailUrl = s->getEmailService(QStringLiteral("webMail"), QString()).toString();
    m_replyAddr = s->getEmailService(QStringLiteral("replyAddr"), QString()).toString();
    m_replyName = s->getEmailService(QStringLiteral("replyName"), QString()).toString();
    m_defaultCCAddr = s->getEmailService(QStringLiteral("defaultCCAddr"), QString()).toString();
    m_defaultCCName = s->getEmailService(QStringLiteral("defaultCCName"), QString()).toString();
    if (m_replyAddr.isEmpty())
        m_replyAddr = m_account.userName;
    if (m_defaultCCAddr.isEmpty())
        m_defaultCCAddr = m_account.userName;
    if (m_replyName.isEmpty())
        m_replyName = m_operatorName;
    if (m_defaultCCName.isEmpty())
        m_defaultCCName = m_operatorName;
    if (m_server)
        m_senderName = m_server->settings().operatorName().trimmed();

    // This assignment destroys the sender of an earlier load. The new one has nothing from it, so
    // clock, log, count and account are all handed over again below; the count goes on from the
    // one last saved.
    m_sender = std::make_unique<SimpleMail::Server>();
    if (m_clock)
        m_sender->setClock(m_clock);
    m_sender->log().setConsole(m_console, m_ownerTag, m_entryTag);
    m_sender->setMailCount(m_savedMailCount);
    m_sender->setLogFolder(m_server ? m_server->dataFilePath() : QString());
    m_sender->startLog();
    applyAccount();
}

// The sender works from its own copy of these values, and compose takes the Bcc address from
// there, so a change to m_account takes effect only after this call. Without a sender it does
// nothing; loadSettings calls it once it has made one.
void MailClient::applyAccount()
{
    if (!m_sender)
        return;
    m_sender->setHost(QString::fromLatin1(m_account.smtpHost.toLatin1()));
    m_sender->setPort(quint16(m_account.smtpPort));
    // Not a setting: the type stays the same whatever port is stored, so the port has to be one
    // where the mail server expects TLS from the start, as on the default 465.
    m_sender->setConnectionType(SimpleMail::Server::SslConnection);
    m_sender->setUsername(QString::fromLatin1(m_account.userName.toLatin1()));
    m_sender->setPassword(QString::fromLatin1(m_account.password.toLatin1()));
}

// Writes the keys loadSettings reads, so a key added to one belongs in the other. Load first:
// without a sender mailCount() gives 0, which would replace the stored count. The result is that
// of the final sync.
bool MailClient::saveSettings()
{
    AppSettings *s = settings();
    s->setEmailService(QStringLiteral("pop/host"), m_account.popHost);
    s->setEmailService(QStringLiteral("pop/port"), m_account.popPort);
    s->setEmailService(QStringLiteral("smtp/host"), m_account.smtpHost);
    s->setEmailService(QStringLiteral("smtp/port"), m_account.smtpPort);
    s->setEmailService(QStringLiteral("smtp/user"), m_account.userName);
    s->setEmailService(QStringLiteral("smtp/pw"), toBase64Text(m_account.password));
    s->setEmailService(QStringLiteral("lstCnt"), mailCount());
    s->setEmailService(QStringLiteral("webMail"), m_webMailUrl);
    s->setEmailService(QStringLiteral("replyAddr"), m_replyAddr);
    s->setEmailService(QStringLiteral("replyName"), m_replyName);
    s->setEmailService(QStringLiteral("defaultCCAddr"), m_defaultCCAddr);
    s->setEmailService(QStringLiteral("defaultCCName"), m_defaultCCName);
    return syncSettingsChecked(s);
}

// Fills only names that are still empty, so it works before or after loadSettings; a second call
// with another name leaves the names already filled.
void MailClient::setOperatorName(const QString &name)
{
    m_operatorName = name;
    if (m_replyName.isEmpty())
        m_replyName = name;
    if (m_defaultCCName.isEmpty())
        m_defaultCCName = name;
}

// Gives the first gap found, with the settings key to fill, or an empty text when a mail may be
// tried. Only presence is checked: a wrong host or password shows up later as a failed reply.
QString MailClient::accountProblem() const
{
    if (m_account.smtpHost.trimmed().isEmpty())
        return QStringLiteral("no SMTP host is set (smtp/host)");
    if (m_account.userName.trimmed().isEmpty())
        return QStringLiteral("no account user is set (smtp/user)");
    if (m_account.password.isEmpty() || m_account.password == QLatin1String("none"))
        return QStringLiteral("no account password is set (smtp/pw)");
    return QString();
}

QString MailClient::lastWord(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.size() >= 2 ? words.last() : text;
}

int MailClient::mailCount() const
{
    return m_sender ? m_sender->mailCount() : 0;
}

QTextDocument *MailClient::mailLog() const
{
    return m_sender ? m_sender->mailLog() : nullptr;
}

QString MailClient::mailLogHtml() const
{
    return m_sender ? m_sender->log().html() : QString();
}

// The sender stays in place, so its log can still be read afterwards. The log is saved last, so
// that whatever the shutdown adds to it is saved too.
void MailClient::shutDown()
{
    if (!m_sender)
        return;
    m_sender->shutDown();
    m_sender->log().save();
}

void MailClient::reportFailure(const QString &subject, const QString &to, const QString &reason)
{
    const QString why = reason.trimmed().isEmpty() ? QStringLiteral("no reason given") : reason.trimmed();
    // The mail log is HTML, so the texts are escaped here, while the console below gets them
    // plain. One arg() call takes all three, which keeps a "%2" inside a subject from being filled
    // in.
    m_sender->log().append(QStringLiteral("<font color=red>eMail not sent [Sub: %1] to %2: %3</font><br>")
                               .arg(escHtml(subject), escHtml(to), escHtml(why)));
    if (m_console)
        m_console->addEntry(m_ownerTag, m_entryTag,
                            QStringLiteral("eMail FAILED, not sent to %1 [Sub: %2]: %3").arg(to, subject, why), true, 2, 0);
    m_sender->log().save();
}

// Makes a message with addresses and subject but no content; the caller owns it and adds the
// parts. It uses m_sender unchecked, so each caller tests that first. startBatch begins the time
// that enqueueMessage reports.
SimpleMail::MimeMessage *MailClient::compose(const QString &address, const QString &name, const QString &subject,
                                             bool ccDefault)
{
    m_sender->log().startBatch();
    auto *message = new SimpleMail::MimeMessage;
    message->addBcc(SimpleMail::EmailAddress(QString::fromLatin1(m_sender->username().toLatin1())));
    message->setSender(SimpleMail::EmailAddress(lastWord(m_replyAddr), m_replyName));
    message->addTo(SimpleMail::EmailAddress(address.trimmed(), name.trimmed()));
    if (ccDefault)
        message->addCc(SimpleMail::EmailAddress(m_defaultCCAddr.trimmed(), m_defaultCCName.trimmed()));
    message->setSubject(subject);
    return message;
}

// True means queued, not delivered: how the delivery ended comes later through outcome. When this
// returns false, outcome is never called, so the caller has to act on the return value.
bool MailClient::enqueueMessage(SimpleMail::MimeMessage &message, Outcome outcome)
{
    if (!m_sender)
        return false;
    // Subject and recipients are copied out because the callers destroy the message once this
    // returns, while the lambda below runs later.
    const QString subject = message.subject();
    QStringList to;
    for (const SimpleMail::EmailAddress &a : message.toRecipients())
        to << a.address();
    const QString problem = accountProblem();
    if (!problem.isEmpty()) {
        // Nothing is contacted for an account that cannot log in.
        reportFailure(subject, to.join(QStringLiteral(", ")), problem);
        return false;
    }
    SimpleMail::ServerReply *reply = m_sender->sendMail(message);
    if (!reply)
        return false;
    // With this as the context the connection ends when the client is destroyed, so the lambda
    // cannot run on a dead object.
    connect(reply, &SimpleMail::ServerReply::finished, this, [this, reply, subject, to, outcome]() {
        QString why;
        if (reply->error()) {
            // A code above 0 goes before the text, so 535 with "denied" reads "535 denied";
            // otherwise the text stands alone.
            const QString code = reply->responseCode() > 0 ? QStringLiteral("%1 ").arg(reply->responseCode()) : QString();
            why = code + reply->responseText();
            reportFailure(subject, to.join(QStringLiteral(", ")), why);
        }
        // Left to the event loop because the reply is still emitting its signal, and error() is
        // read from it again below.
        reply->deleteLater();
        // A caller that hears the outcome says it in its own words.
        if (!outcome && !reply->error() && m_console)
            m_console->addEntry(m_ownerTag, m_entryTag,
                                QStringLiteral("eMail sent to %1 [Sub: %2]").arg(to.join(QStringLiteral(", ")), subject),
                                true, 4, 0);
        // On success the text is empty; on failure it is filled even when the reply gave no
        // reason. reportFailure has logged the failure by then, so the caller need not.
        if (outcome)
            outcome(!reply->error(),
                    why.trimmed().isEmpty() && reply->error() ? QStringLiteral("no reason given") : why);
    });
    // Counted from startBatch in compose, so it covers building and queueing the message, not its
    // delivery.
    const qint64 ms = m_sender->log().batchElapsedMs();
    // Bold, not a heading: a heading's relative font size has no pixel size
    // to scale from in a run without a display, and Qt warns on stderr.
    m_sender->log().append(QStringLiteral("<br><b>Message #%L1 [Sub: <font color=green>%2</font>], enqueue time %L3 "
                                          "mSec.</b><br>")
                               .arg(m_sender->mailCount())
                               .arg(escHtml(message.subject()))
                               .arg(ms));
    m_sender->log().startBatch();
    return true;
}

bool MailClient::sendMail(const QString &address, const QString &name, const QString &subject, const QString &body,
                          bool html, bool ccAdmin)
{
    return sendMailReported(address, name, subject, body, html, ccAdmin, Outcome());
}

// Only an HTML body goes through m_htmlLinks, and only when that function is set; plain text is
// sent as given. The unique_ptr frees the message whether it was queued or not.
bool MailClient::sendMailReported(const QString &address, const QString &name, const QString &subject,
                                  const QString &body, bool html, bool ccAdmin, Outcome outcome)
{
    if (!m_sender)
        return false;
    std::unique_ptr<SimpleMail::MimeMessage> message(compose(address, name, subject, ccAdmin));
    if (html)
        message->addPart(new SimpleMail::MimeHtml(m_htmlLinks ? m_htmlLinks(body) : body));
    else
        message->addPart(new SimpleMail::MimeText(body));
    return enqueueMessage(*message, std::move(outcome));
}

bool MailClient::sendDocument(const QString &address, const QString &name, const QString &subject,
                              const QString &filePath, bool ccDefault)
{
    // A file that does not exist gives false before anything is composed, and no log entry is made
    // here.
    if (!m_sender || !QFile::exists(filePath))
        return false;
    std::unique_ptr<SimpleMail::MimeMessage> message(compose(address, name, subject, ccDefault));
    message->addPart(new SimpleMail::MimeFile(new QFile(filePath)));
    return enqueueMessage(*message);
}

bool MailClient::sendFileMail(const QString &toAddress, const QString &toName, const QString &subject, bool ccDefault,
                              const QString &htmlBody, const QString &filePath)
{
    return sendFileMailReported(toAddress, toName, subject, ccDefault, htmlBody, filePath, Outcome());
}

// The HTML body goes in ahead of the file. Unlike in sendMailReported it does not pass through
// m_htmlLinks, so the caller has to give it with its links finished.
bool MailClient::sendFileMailReported(const QString &toAddress, const QString &toName, const QString &subject,
                                      bool ccDefault, const QString &htmlBody, const QString &filePath, Outcome outcome)
{
    if (!m_sender || !QFile::exists(filePath))
        return false;
    std::unique_ptr<SimpleMail::MimeMessage> message(compose(toAddress, toName, subject, ccDefault));
    message->addPart(new SimpleMail::MimeHtml(htmlBody));
    message->addPart(new SimpleMail::MimeFile(new QFile(filePath)));
    return enqueueMessage(*message, std::move(outcome));
}

// Fills one HTML template from two sources: args for the numbered places, markers for the $$NAME$$
// ones. compose gets an empty subject, as the real one is set below, and no default CC, as the
// owner's copy goes out as a Bcc.
bool MailClient::sendRegistrationMail(const RegistrationMail &mail)
{
    if (!m_sender)
        return false;
    std::unique_ptr<SimpleMail::MimeMessage> message(compose(mail.address, mail.name, QString(), false));
    QString mailTo = lastWord(m_replyAddr);
    // The owner's copy is blind, so the addressee does not see it. The contact address in the text
    // changes with it, from the reply address to the default CC address.
    if (mail.toOwner) {
        message->addBcc(SimpleMail::EmailAddress(m_defaultCCAddr.trimmed(), m_defaultCCName.trimmed()));
        mailTo = m_defaultCCAddr;
    }
    message->setSubject(QStringLiteral("MountPt Registration: %1 on %2").arg(mail.mountPt, mail.casterHostPort));
    // The places %1 to %11 follow the order of args below, so moving or adding an entry there
    // means renumbering here. %4, %10 and %11 each stand twice.
    static const QString tpl = QStringLiteral(
        "Dear: %1 &nbsp;&nbsp;&nbsp;&lt;%2&gt; <br><br>Sir or Madam: The requested mountPt has been added to the "
        "<br><font color=blue><b>VESK</b></font> NTRIP Caster operating at <b>%3</b> and may now be used.<br> "
        "<br>&nbsp;&nbsp;&nbsp;The mountPt name is: <b>%4</b> -  (this is case sensitive and must match to be "
        "used)<br>$$REV2_USER$$&nbsp;&nbsp;&nbsp;With the password: <b>%5</b> -  (also case sensitive)<br>"
        "&nbsp;&nbsp;&nbsp;Other details [$$CITY$$,  $$COUNTRY$$] %6<br>$$FIXED_IP$$ <br>If you have been connecting "
        "with another password (such as MOON47zz) you must now use the above.<br>If you have received an eMail about "
        "this reservation before, the values shown above should now be used.<br>This connection is expected to use "
        "the NTRIP <b>%7</b> format (contact us if <b>%8</b> is preferred)<br>$$REV2_NOTE$$$$WANTS_REPORTS$$"
        "$$GENERAL_NOTE$$ <br>Thank you for registering. Please let us know if you experience any problems with "
        "usage.$$LAST_NOTE$$<br><br>Regards,   <br>%9 Caster Support Team <br>MailTo: <a "
        "href=mailto:%10?subject=Registration_%4>%10</a> <br>See our web page: <a href=%11>%11</a>");
    const QString rev2 = QStringLiteral("Rev2");
    const QString rev1 = QStringLiteral("Rev1");
    // Texts from the registration are escaped because the template is HTML; the hidden note is
    // markup itself and goes in as it is. With useRev2 %7 is Rev2 and %8 Rev1, without it the
    // other way round.
    const QStringList args = {
        escHtml(mail.name),
        escHtml(mail.address.trimmed()),
        escHtml(mail.casterHostPort),
        escHtml(mail.mountPt),
        escHtml(mail.password),
        mail.hidden ? QStringLiteral("<font color=green><b>Note</b>:</font> Will be hidden in the caster table.")
                    : QString(),
        mail.useRev2 ? rev2 : rev1,
        mail.useRev2 ? rev1 : rev2,
        escHtml(m_senderName),
        escHtml(mailTo),
        escHtml(mail.operatorWebPage),
    };
    // Every marker of the template gets an entry, an empty one where there is nothing to say; a
    // marker added to the template needs its insert here.
    QHash<QString, QString> markers;
    markers.insert(QStringLiteral("CITY"),
                   mail.city.isEmpty() ? QString() : QStringLiteral("City: <b>%1</b>").arg(escHtml(mail.city)));
    // Name "France" with code "FR" gives "Country: France Code: FR" and the code alone "Country
    // Code: FR"; with neither, the text stays empty.
    QString country;
    if (!mail.countryName.isEmpty()) {
        country = QStringLiteral("Country: <b>%1</b>").arg(escHtml(mail.countryName));
        if (!mail.countryCode.isEmpty())
            country += QStringLiteral(" Code: <b>%1</b>").arg(escHtml(mail.countryCode));
    } else if (!mail.countryCode.isEmpty()) {
        country = QStringLiteral("Country Code: <b>%1</b>").arg(escHtml(mail.countryCode));
    }
    markers.insert(QStringLiteral("COUNTRY"), country);
    // An all-zero address, in either spelling, counts as no fixed address, and the line about the
    // required IP is then left out.
    const bool fixedIp = !mail.ipAddress.isEmpty() && mail.ipAddress != QLatin1String("0.0.0.0")
        && mail.ipAddress != QLatin1String("000.000.000.000");
    markers.insert(QStringLiteral("FIXED_IP"),
                   fixedIp ? QStringLiteral("&nbsp;&nbsp;&nbsp;The connection must originate from the IP: "
                                            "<b>%1</b><br>")
                                 .arg(escHtml(mail.ipAddress))
                           : QString());
    markers.insert(QStringLiteral("REV2_USER"),
                   mail.useRev2 ? QStringLiteral("&nbsp;&nbsp;&nbsp;With the user account: <b>%1</b> -  (also case "
                                                 "sensitive)<br>")
                                      .arg(escHtml(mail.userName))
                                : QString());
    markers.insert(QStringLiteral("REV2_NOTE"),
                   mail.useRev2 ? QStringLiteral("<br>The user account above is only for use by your Base Station "
                                                 "<br>Like your password.  Any Rovers using your data stream (NTRIP "
                                                 "Client devices) <br>do <b>not</b> need to know this value. Do not "
                                                 "disclose it to others.<br>")
                                : QString());
    markers.insert(QStringLiteral("GENERAL_NOTE"),
                   mail.note.isEmpty() ? QString()
                                       : QStringLiteral("<br><font color=green><b>Note</b>:</font> ")
                           + escHtml(mail.note) + QStringLiteral("<br>"));
    markers.insert(QStringLiteral("WANTS_REPORTS"),
                   mail.wklyRpt ? QStringLiteral("Periodic (weekly) reports summarizing your Base Station use will be "
                                                 "sent.<br>")
                                : QString());
    markers.insert(QStringLiteral("LAST_NOTE"), QString());
    message->addPart(new SimpleMail::MimeHtml(fillTemplate(tpl, args, markers)));
    return enqueueMessage(*message);
}
