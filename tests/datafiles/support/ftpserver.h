// A local FTP server for upload tests: Debian's pyftpdlib on 127.0.0.1 with
// one user, writable or read-only, serving a temporary folder.
#pragma once

#include "common/testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class LocalFtpServer
{
public:
    // The server takes a port the kernel gives it (port 0) and names it in
    // its start line, once it listens; no port is probed and let go first.
    LocalFtpServer(const QString &user, const QString &password, bool writable = true)
    {
        QStringList args{"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-d", m_root.path(),
                         "-u", user, "-P", password};
        if (writable)
            args << "-w";
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("/usr/bin/python3", args);
        // However long a starved core makes the start: until the server says
        // where it listens or ends, within the test program's own limit.
        static const QRegularExpression started(QStringLiteral(">>> starting FTP server on 127\\.0\\.0\\.1:(\\d+)"));
        waitFor([this]() {
            m_log += m_process.readAll();
            const QRegularExpressionMatch m = started.match(QString::fromLatin1(m_log));
            if (m.hasMatch())
                m_port = quint16(m.captured(1).toUInt());
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        }, kStartMs);
        m_ready = m_port != 0;
        if (!m_ready)
            qWarning("FTP server did not start: %s", m_log.constData());
    }
    ~LocalFtpServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isReady() const { return m_ready; }
    // True once every control connection the server saw has been closed
    // (its log names each session as it opens and as it ends).
    bool waitForSessionsClosed(int ms)
    {
        return waitFor([this]() {
            m_log += m_process.readAll();
            return m_log.count("FTP session opened") == m_log.count("FTP session closed");
        }, ms);
    }
    quint16 port() const { return m_port; }
    QString root() const { return m_root.path(); }
    QString url() const { return QStringLiteral("ftp://127.0.0.1/"); }

private:
    // Just under the 300 s a test program may run.
    static constexpr int kStartMs = 280000;
    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    bool m_ready = false;
};
