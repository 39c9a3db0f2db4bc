/*
 * Accepts connections when a socket notifier reports the listening descriptor readable, and hands
 * each new descriptor on by signal. A pause or a running retry timer keeps the notifier off, and
 * updateNotifier() weighs both. A shortage arms the timer; its timeout switches the notifier on
 * again, and a connection still waiting then triggers the next accept.
 */
#include "caster/network/descriptoracceptor.h"

#include <QSocketNotifier>
#include <QTcpServer>

#include <cerrno>

#include <sys/socket.h>

DescriptorAcceptor::DescriptorAcceptor(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DescriptorAcceptor::resume);
}

DescriptorAcceptor::~DescriptorAcceptor()
{
    stop();
}

void DescriptorAcceptor::start(QTcpServer *server)
{
    // Drops the notifier and retry of an earlier start, so a restart never leaves two notifiers
    // accepting.
    stop();
    if (!server || !server->isListening())
        return;
    m_server = server;
    // The server's own accepting stays off from here on.
    server->pauseAccepting();
    m_notifier = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DescriptorAcceptor::acceptPending);
    m_backoffMs = kFirstBackoffMs;
    m_inShortage = false;
    m_failures = 0;
    // A pause set earlier still holds, since neither start() nor stop() clears it.
    updateNotifier();
}

void DescriptorAcceptor::stop()
{
    m_retry.stop();
    if (m_notifier) {
        // It may be its own signal that brought us here.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_server = nullptr;
}

void DescriptorAcceptor::setPaused(bool paused)
{
    m_paused = paused;
    updateNotifier();
}

void DescriptorAcceptor::updateNotifier()
{
    // The single-shot timer is already inactive when its timeout reaches resume(), so only a pause
    // can keep the notifier off then.
    if (m_notifier)
        m_notifier->setEnabled(!m_paused && !m_retry.isActive());
}

void DescriptorAcceptor::resume()
{
    updateNotifier();
}

void DescriptorAcceptor::acceptPending()
{
    // The notifier is checked again each round because a receiver of accepted() may call stop() or
    // setPaused().
    for (int n = 0; n < kMaxPerPass && m_notifier && m_notifier->isEnabled(); ++n) {
        const int fd = ::accept4(int(m_notifier->socket()), nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        if (fd >= 0) {
            m_backoffMs = kFirstBackoffMs;
            if (m_inShortage) {
                m_inShortage = false;
                emit shortageEnded(m_failures);
                m_failures = 0;
            }
            emit accepted(fd);
            continue;
        }
        switch (error) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            return; // the queue is empty
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: {
            ++m_failures;
            const int wait = m_backoffMs;
            m_retry.start(wait);
            // Failures in a row wait 100, 200, 400, 800 and then 1000 ms; a successful accept goes
            // back to 100.
            m_backoffMs = qMin(2 * m_backoffMs, kMaxBackoffMs);
            // Must follow the timer's start, as the running timer is what turns the notifier off.
            updateNotifier();
            if (!m_inShortage) {
                m_inShortage = true;
                emit shortageBegan(error, wait);
            }
            return;
        }
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
            // The descriptor no longer listens.
            stop();
            return;
        default:
            // An error of one waiting connection (aborted, network gone):
            // that connection is consumed; the next may be fine.
            continue;
        }
    }
}
