// The local SMTP server the mail tests send through (Debian's aiosmtpd
// behind tests/mail/data/smtpd.py, TLS from the first byte), and the
// settings that point a data folder's caster at it.
#pragma once

#include "common/testkit.h"
#include "foundation/encoding.h"
#include "services/casterapp.h"
#include "support/testcerts.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

// Starts the server on `port` with the certificate and key given, writing
// each mail it takes into `mailDir`; true once it says it is ready.
inline bool startLocalSmtpd(QProcess &smtpd, quint16 port, const QString &cert, const QString &key,
                            const QString &mailDir)
{
    smtpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    smtpd.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VESK_TEST_DATA "/smtpd.py"), QString::number(port), cert, key, mailDir});
    if (!waitFor([&] { return smtpd.canReadLine() || smtpd.state() == QProcess::NotRunning; }, 30000))
        return false;
    return smtpd.readLine().trimmed() == "READY";
}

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
// the server on `port` with its certificate, writing mails into `mailDir`.
inline bool startTrustedSmtpd(TestCerts &certs, QProcess &smtpd, quint16 port, const QString &mailDir)
{
    if (!certs.make())
        return false;
    certs.trustOnly();
    return QDir().mkpath(mailDir)
        && startLocalSmtpd(smtpd, port, certs.path(QStringLiteral("leaf.crt")), certs.path(QStringLiteral("leaf.key")),
                           mailDir);
}

// The data folder "data" in `tmp`, its caster mailing through the local
// server on `smtpPort`; empty when it cannot be made.
inline QString mailDataDir(const QTemporaryDir &tmp, quint16 smtpPort)
{
    const QString dir = tmp.filePath(QStringLiteral("data"));
    if (!QDir().mkpath(dir))
        return QString();
    QSettings s(dir + QStringLiteral("/veskNTRIP.ini"), QSettings::IniFormat);
    writeSmtpSettings(s, freePort(), smtpPort);
    return dir;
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
