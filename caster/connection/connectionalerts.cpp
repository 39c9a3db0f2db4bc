/*
 * Turns reported connection problems into HTML e-mails for the operator. Both callbacks ignore
 * their extra arguments and hand the peer and text to send(), which does nothing without a mailer
 * or an address.
 */
#include "caster/connection/connectionalerts.h"

#include "accounts/accountmailer.h"
#include "model/mountpt.h"
#include "foundation/credentialmask.h"

void MailedConnectionAlerts::onBadClientConnection(const MountPt &peer, const QString &report, int code)
{
    Q_UNUSED(code);
    send(peer, report);
}

void MailedConnectionAlerts::onClientDisconnected(const MountPt *client, const QString &analysis, int count,
                                                  bool needsGga)
{
    Q_UNUSED(count);
    Q_UNUSED(needsGga);
    if (client)
        send(*client, analysis);
}

void MailedConnectionAlerts::send(const MountPt &peer, const QString &report)
{
    if (!m_mailer || m_address.isEmpty())
        return;
    // A peer without a display name appears in the subject under its slot label.
    const QString name = peer.displayName().isEmpty() ? peer.slotLabel() : peer.displayName();
    const QString subject = QStringLiteral("Connection issue: %1 from %2").arg(name, peer.ipAddress());
    // Masked once more here: an alert never carries a secret, whoever built the text.
    const QString body = QStringLiteral("<html><body>%1</body></html>").arg(maskCredentials(report));
    // Only a mail for which sendMail() returns true raises the count.
    if (m_mailer->sendMail(m_address, m_name, subject, body, true, false))
        ++m_sent;
}
