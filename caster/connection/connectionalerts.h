// Where inbound connections report a refused or failed connection for the
// operator's e-mail alerts. The texts handed over are already masked: no
// password or Authorization token reaches an alert.
#pragma once

#include <QString>

class AccountMailer;
class MountPt;

class ConnectionAlerts
{
public:
    virtual ~ConnectionAlerts() = default;
    // True when alerts run and problems of pushing servers are selected.
    virtual bool isPushInReportOn() const = 0;
    // One refused connection: the peer's record and the report text (HTML).
    virtual void onBadClientConnection(const MountPt &peer, const QString &report, int code) = 0;
    // One connection that ended badly: its record, the failure analysis
    // (HTML), a count (-1: not counted) and whether the stream needed $GGA.
    virtual void onClientDisconnected(const MountPt *client, const QString &analysis, int count, bool needsGga) = 0;
};

// Sends each reported connection as one HTML e-mail to the operator through
// the mail service.
class MailedConnectionAlerts : public ConnectionAlerts
{
public:
    MailedConnectionAlerts(AccountMailer *mailer, const QString &address, const QString &name)
        : m_mailer(mailer), m_address(address), m_name(name)
    {
    }
    void setPushInReportOn(bool on) { m_pushInReports = on; }
    bool isPushInReportOn() const override { return m_pushInReports && m_mailer && !m_address.isEmpty(); }
    void onBadClientConnection(const MountPt &peer, const QString &report, int code) override;
    void onClientDisconnected(const MountPt *client, const QString &analysis, int count, bool needsGga) override;
    int sentCount() const { return m_sent; }

private:
    void send(const MountPt &peer, const QString &report);

    AccountMailer *m_mailer = nullptr;
    QString m_address;
    QString m_name;
    bool m_pushInReports = false;
    int m_sent = 0;
};
