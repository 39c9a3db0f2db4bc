// The local SMTP server the mail tests send through (Debian's aiosmtpd
// behind tests/mail/data/smtpd.py, TLS from the first byte), the mails it
// wrote, and the settings that point a data folder's caster at it. Tests of
// other folders use it too.
#pragma once

#include "common/testkit.h"
#include "foundation/encoding.h"
#include "services/casterapp.h"
#include "mail/support/smtpdprocess.h"
#include "mail/support/testcerts.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

// The caster's own listener and its mail account on the local server.
inline void writeSmtpSettings(QSettings &s, quint16 casterPort, quint16 smtpPort)
{
    s.setValue(QStringLiteral("Caster-Client/IP"), QStringLiteral("127.0.0.1"));
    s.setValue(QStringLiteral("Caster-Client/Port"), QString::number(casterPort));
    s.setValue(QStringLiteral("Email_Service/smtp/host"), QStringLiteral("127.0.0.1"));
    s.setValue(QStringLiteral("Email_Service/smtp/port"), smtpPort);
    s.setValue(QStringLiteral("Email_Service/smtp/user"), QStringLiteral("box@example.org"));
    s.setValue(QStringLiteral("Email_Service/smtp/pw"), toBase64Text(QStringLiteral("box-pw")));
}

// Makes `certs`, its authority the only one this process trusts, and starts
// the server with its certificate on a port the kernel gives it, writing
// mails into `mailDir`; the port, 0 when it did not start.
inline quint16 startTrustedSmtpd(TestCerts &certs, QProcess &smtpd, const QString &mailDir)
{
    if (!certs.make())
        return 0;
    certs.trustOnly();
    if (!QDir().mkpath(mailDir))
        return 0;
    return startLocalSmtpd(smtpd, certs.path(QStringLiteral("leaf.crt")), certs.path(QStringLiteral("leaf.key")),
                           mailDir);
}

// One test's server: mails go to "mails" in the test's folder, on a port
// the kernel gives it (`port` once start() succeeded), behind a certificate whose authority is the only one this process
// trusts once start() succeeded (error() says why it did not). The server
// stops when the test ends, however it ends.
class TrustedSmtpd
{
public:
    explicit TrustedSmtpd(const QTemporaryDir &tmp) : mails(tmp.filePath(QStringLiteral("mails"))) {}
    ~TrustedSmtpd() { stopLocalSmtpd(process); }
    TrustedSmtpd(const TrustedSmtpd &) = delete;
    TrustedSmtpd &operator=(const TrustedSmtpd &) = delete;

    // `extra`: variables added to the server's environment (its slow EHLO).
    bool start(const QProcessEnvironment &extra = QProcessEnvironment())
    {
        if (!extra.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(extra);
            process.setProcessEnvironment(env);
        }
        port = startTrustedSmtpd(certs, process, mails);
        return port != 0;
    }
    QString error() const { return certs.error(); }
    // Every login is refused from now on.
    void refuseLogins() const { writeFile(mails + QStringLiteral("/refuse-auth"), "x"); }

    const QString mails;
    quint16 port = 0;
    TestCerts certs;
    QProcess process;
};

// A mail the server wrote to its folder.
struct ReceivedMail
{
    QString subject;
    QStringList to;
    QString text; // every part decoded, one after the other
};

// The mails in `mailDir` in the order the server took them.
inline QList<ReceivedMail> receivedMails(const QString &mailDir)
{
    QStringList names = QDir(mailDir).entryList({QStringLiteral("msg*.json")});
    const auto number = [](const QString &name) { return name.mid(3).section(QLatin1Char('.'), 0, 0).toInt(); };
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return number(a) < number(b); });
    QList<ReceivedMail> out;
    for (const QString &name : names) {
        const QJsonObject m = QJsonDocument::fromJson(readAll(mailDir + QLatin1Char('/') + name)).object();
        ReceivedMail mail;
        mail.subject = m.value(QStringLiteral("subject")).toString();
        for (const QJsonValue &v : m.value(QStringLiteral("rcpt_tos")).toArray())
            mail.to << v.toString();
        for (const QJsonValue &part : m.value(QStringLiteral("parts")).toArray())
            mail.text += QString::fromUtf8(
                QByteArray::fromBase64(part.toObject().value(QStringLiteral("payload")).toString().toLatin1()));
        out.append(mail);
    }
    return out;
}

// The data folder "data" in `tmp`, its caster listening on `casterPort` and
// mailing through the local server on `smtpPort`; empty when it cannot be
// made.
inline QString mailDataDir(const QTemporaryDir &tmp, quint16 smtpPort, quint16 casterPort = freePort())
{
    const QString dir = tmp.filePath(QStringLiteral("data"));
    if (!QDir().mkpath(dir))
        return QString();
    QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    writeSmtpSettings(s, casterPort, smtpPort);
    return dir;
}

// As mailDataDir, its caster listening from the start, no serial, relay or
// push-out slot started, bases let in to push and no address banned.
inline QString listeningMailDataDir(const QTemporaryDir &tmp, quint16 smtpPort, quint16 casterPort)
{
    const QString dir = mailDataDir(tmp, smtpPort, casterPort);
    if (dir.isEmpty())
        return dir;
    QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("Misc/autoStartCaster"), true);
    for (const char *key : {"Misc/autoStartUARTs", "Misc/autoStartRemotes", "Misc/autoStartPushedOut"})
        s.setValue(QLatin1String(key), false);
    s.setValue(QStringLiteral("Pushed/allowPUSHinConnections"), true);
    s.setValue(QStringLiteral("IPbanSettings/enableBanLogic"), false);
    s.sync();
    return s.status() == QSettings::NoError ? dir : QString();
}

// A caster without a display on `dir`, on `clock` (none: the real one).
inline ShellOptions headlessOptions(const QString &dir, Clock *clock = nullptr)
{
    ShellOptions o;
    o.clock = clock;
    o.dataDir = dir;
    o.headless = true;
    return o;
}
