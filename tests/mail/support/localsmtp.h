// The local SMTP server the mail tests send through (Debian's aiosmtpd
// behind tests/mail/data/smtpd.py, TLS from the first byte), and the
// settings that point a data folder's caster at it.
#pragma once

#include "common/testkit.h"
#include "foundation/encoding.h"

#include <QProcess>
#include <QSettings>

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
