/*
 * Keeps a listener's record and its running port in step when its TLS files change. The static
 * calls copy a record or load a certificate and key into one; restart() stops a port and brings it
 * up again from a timer, then reports through restarted(). One bit per listener marks a restart
 * under way.
 */
#include "caster/network/listeneridentity.h"

#include "caster/network/casterlistenentry.h"
#include "caster/server/theserver.h"

#include <QTimer>

ListenerIdentity::ListenerIdentity(TheServer *server) : QObject(server), m_server(server) {}

void ListenerIdentity::copyListenEntry(CasterListenEntry *dest, const CasterListenEntry *source)
{
    if (!dest || !source)
        return;
    *dest = *source;
}

bool ListenerIdentity::loadTls(CasterListenEntry *entry, const QString &certPath, const QString &keyPath,
                               const QByteArray &passPhrase, QString *error)
{
    if (!entry)
        return false;
    // Loaded into a copy first: a file that fails leaves the record whole.
    CasterListenEntry trial = *entry;
    QString why;
    if (!trial.installCertificate(&why, certPath, QSsl::Pem) && !trial.installCertificate(&why, certPath, QSsl::Der)) {
        if (error)
            *error = QStringLiteral("The CERT file %1 did not load%2").arg(certPath, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return false;
    }
    // Cleared so that a reason left by a failed PEM try is not shown with the key's error.
    why.clear();
    if (!trial.installKey(&why, keyPath, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, passPhrase)) {
        if (error)
            *error = QStringLiteral("The KEY file %1 did not load%2").arg(keyPath, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return false;
    }
    entry->certificate = trial.certificate;
    entry->key = trial.key;
    entry->certPath = certPath;
    entry->keyPath = keyPath;
    entry->keyPassword = passPhrase;
    return true;
}

bool ListenerIdentity::isRestarting(int i) const
{
    return i >= 0 && i < 8 && (m_restarting & (1u << i));
}

void ListenerIdentity::restart(int i)
{
    // A second call during the pause is ignored, so one stop is matched by one start.
    if (!m_server || i < 0 || i >= TheServer::kListenerCount || isRestarting(i))
        return;
    m_restarting |= quint8(1u << i);
    m_server->listeners().ConnectionEnd(i);
    QTimer::singleShot(kRestartPauseMs, this, [this, i]() {
        // Cleared before the start and the signal, so a slot on restarted() can call restart()
        // again. For i = 3 the mask is 247, which drops only the bit worth 8.
        m_restarting &= quint8(~(1u << i));
        const bool ok = m_server->listeners().ServerStartUp(i);
        emit restarted(i, ok);
    });
}
