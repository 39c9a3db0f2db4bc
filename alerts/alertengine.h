// The connection alert engine: it collects refused and failed connections
// per (IP address, mount point, user name), and once a failure count and a
// period are reached it mails the owner of the failing account or base
// station (the customer owning the user account, or the contact of the
// push-in reservation), else the caster admin. A user name from outside is
// never a recipient. It also answers which alert kinds are switched on.
#pragma once

#include "alerts/alertevent.h"
#include "alerts/autoreportsettings.h"
#include "protection/banalerts.h"
#include "caster/connection/connectionalerts.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AppSettings;
class Clock;
class Console;
class CustomerDirectory;
class MailClient;
class TheServer;
class UserAccountStore;

class AlertEngine : public QObject, public ConnectionAlerts, public BanAlerts
{
    Q_OBJECT
public:
    // Events kept per list; a new one replaces the oldest past this.
    static constexpr int kMaxEvents = 2000;
    static constexpr int kEventLifetimeSecs = 28800;

    explicit AlertEngine(QObject *parent = nullptr);
    ~AlertEngine() override;

    // Neighbours (borrowed; each may be absent) and the settings store (the
    // process-wide one when unset). Set before init().
    void setServer(TheServer *server);
    void setMailClient(MailClient *mail) { m_mail = mail; }
    void setCustomers(CustomerDirectory *customers) { m_customers = customers; }
    // Who owns a user account (a customer id); the server's account store
    // answers when unset.
    void setOwnerLookup(std::function<QString(const QString &)> lookup) { m_ownerOf = std::move(lookup); }
    void setSettingsStore(AppSettings *settings) { m_store = settings; }
    void setClock(Clock *clock) { m_clock = clock; }
    // Loads the settings and starts collecting.
    void init(const QString &consoleOwner, const QString &consoleTag);
    bool isActive() const { return m_active; }

    AutoReportSettings &settings() { return m_settings; }
    void loadSettings();
    bool saveSettings();

    // ConnectionAlerts
    bool isPushInReportOn() const override;
    void onBadClientConnection(const MountPt &peer, const QString &report, int reservationIndex) override;
    void onClientDisconnected(const MountPt *client, const QString &analysis, int accountIndex, bool near) override;
    bool isBaseOfflineReportOn() const;

    // BanAlerts
    bool isClientReportOn() const override;
    bool onIpBanEvent(const BanRecord &ban) override;
    bool onBaseIpBanEvent(const BanRecord &ban) override;

    // Events still open (purged first), and the mails made due.
    int clientEventCount();
    int pushInEventCount();
    const std::vector<std::unique_ptr<AlertEvent>> &pushInEvents();
    int connectionMailCount() const { return m_connectionMails; }
    int nearMailCount() const { return m_nearMails; }
    // The caster's name in alert texts: listener 0's name, the operator for
    // "Prime", "Caster" when empty.
    QString casterLabel() const;
    QDateTime neverTime() const { return m_never; }
    TheServer *server() const { return m_server; }
    MailClient *mailClient() const { return m_mail; }
    Console *console() const { return m_console; }

    void purgeClientEvents() { purge(m_clientEvents); }
    Clock *clock() const;
    QDateTime now() const;
    void purgePushInEvents() { purge(m_pushInEvents); }

private:
    using EventList = std::vector<std::unique_ptr<AlertEvent>>;
    enum Kind { ClientKind, PushInKind };

    bool findRecipient(Kind kind, const MountPt &mp, int index, QString *name, QString *address);
    AlertEvent *collect(EventList &list, Kind kind, const MountPt &mp, const QString &transcript, int index);
    bool isMailDue(Kind kind, bool near, AlertEvent *event);
    void purge(EventList &list);
    // `before` is the event as it was before this mail was made due: a mail
    // the server does not take puts it back, so the next failure mails again.
    void sendFailureMail(Kind kind, bool near, const MountPt &mp, const AlertEvent &event, int index,
                         const AlertEvent &before);
    void mailFailed(Kind kind, const MountPt &mp, int countAtLastMail, const QDateTime &lastMailTime);
    void log(int level, const QString &html);

    TheServer *m_server = nullptr;
    MailClient *m_mail = nullptr;
    CustomerDirectory *m_customers = nullptr;
    std::function<QString(const QString &)> m_ownerOf;
    AppSettings *m_store = nullptr;
    Clock *m_clock = nullptr;
    Console *m_console = nullptr;
    QString m_owner = QStringLiteral("eRpts");
    QString m_tag = QStringLiteral("eRpts");
    bool m_active = false;
    QDateTime m_never;
    EventList m_pushInEvents;
    EventList m_clientEvents;
    int m_connectionMails = 0;
    int m_nearMails = 0;
    AutoReportSettings m_settings;
};
