// The local SMTP server's process (Debian's aiosmtpd behind
// tests/mail/data/smtpd.py, TLS from the first byte): how a test starts and
// stops it. Needs nothing but Qt, so any test program can include it.
#pragma once

#include <QDir>
#include <QProcess>
#include <QtTest>

// How long a server may take to say it is ready: however long a starved core
// makes its start, just under the 300 s a test program may run.
constexpr int kLocalSmtpdStartMs = 280000;

// Starts the server with the certificate and key given, writing each mail it
// takes into `mailDir`, on a port the kernel gives it (or on `port`, where a
// test must name the port before the server runs); the port it listens on
// once it says it is ready, 0 when it did not start.
inline quint16 startLocalSmtpd(QProcess &smtpd, const QString &cert, const QString &key, const QString &mailDir,
                               quint16 port = 0)
{
    smtpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    smtpd.start(QStringLiteral("/usr/bin/python3"),
                {QDir::cleanPath(QStringLiteral(VESK_TEST_DATA "/../../mail/data/smtpd.py")), QString::number(port),
                 cert, key, mailDir});
    if (!QTest::qWaitFor([&] { return smtpd.canReadLine() || smtpd.state() == QProcess::NotRunning; }, kLocalSmtpdStartMs))
        return 0;
    const QList<QByteArray> words = smtpd.readLine().trimmed().split(' ');
    if (words.size() != 2 || words.at(0) != "READY")
        return 0;
    const quint16 listening = quint16(words.at(1).toUInt());
    return port == 0 || listening == port ? listening : 0;
}

// Stops the server if it runs: the end of its input ends it, or it is
// killed after ten seconds.
inline void stopLocalSmtpd(QProcess &smtpd)
{
    if (smtpd.state() == QProcess::NotRunning)
        return;
    smtpd.closeWriteChannel();
    if (!smtpd.waitForFinished(10000)) {
        smtpd.kill();
        smtpd.waitForFinished(10000);
    }
}

