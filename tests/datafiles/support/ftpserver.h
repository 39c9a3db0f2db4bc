// A local FTP server for upload tests: Debian's pyftpdlib on 127.0.0.1 with
// one user, writable or read-only, serving a temporary folder.
#pragma once

#include "common/testkit.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

class LocalFtpServer
{
public:
    LocalFtpServer(const QString &user, const QString &password, bool writable = true)
    {
        m_port = freePort();
        QStringList args{"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(m_port), "-d", m_root.path(),
                         "-u", user, "-P", password};
        if (writable)
            args << "-w";
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("/usr/bin/python3", args);
        m_process.waitForStarted(5000);
        m_ready = waitFor([this]() {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(200);
        }, 10000);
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
    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    bool m_ready = false;
};
