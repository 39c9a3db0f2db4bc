// The caster's timed housekeeping: the one-minute, five-minute, fifteen-minute,
// four-hour and twelve-hour task bodies the task scheduler runs, the time
// restrictions of accounts, the base numbers of the streams, the prompts to a
// new user and the account expiry mails.
#pragma once

#include <functional>

#include <QString>

class QDateTime;
class StreamSlot;
class TheServer;

class PeriodicTasks
{
public:
    explicit PeriodicTasks(TheServer &server) : m_server(server) {}

    // Each records its start, then does its work.
    void do1MinuteTasks(const QDateTime &now);
    void do5MinuteTasks(const QDateTime &now);
    void do15MinuteTasks(const QDateTime &now);
    void do4HourTasks(const QDateTime &now);
    void do12HourTasks(const QDateTime &now, long age = 0, bool flag = false);

    bool checkBaseNumbers(bool ignored = false);
    int countBaseNumberUses(int number) const;
    int highestBaseNumber() const;
    bool forceParseOverride(const QString &name);
    StreamSlot *relayByStreamName(const QString &name) const;
    void forceEarlyReconnect();
    // Mails the owner of account `index` (of the account store the status
    // texts use) that it lapses in `hoursLeft` hours; true when a mail went.
    // Queues the reminder to the account's owner; false when it could not be
    // queued. `accepted` hears later whether the SMTP server took it.
    bool sendAccountExpiryNotice(int index, int hoursLeft, const QDateTime &end,
                                 std::function<void(bool accepted)> accepted = nullptr);
    QString siteLink(const QString &address, bool addSlash) const;
    bool initialTablesBuilt() const { return m_initialTablesBuilt; }
    int timeReviewCount() const { return m_timeReviewCount; }
    int promptState() const { return m_promptState; }
    // Account expiry notices queued this run; each one's reference carries it.
    int mailCount() const { return m_mailCount; }
    void doNewUserPrompts();

private:
    // New connections wait while a task runs: through the window when one
    // is set (it notes the pause), else the listeners directly.
    void pauseForTask(const QString &reason);
    // The five-minute task's pass over the clients of time-restricted
    // accounts (closed caster only): end times and use time.
    void checkTimeRestrictedClients(const QDateTime &now);

    TheServer &m_server;
    bool m_initialTablesBuilt = false;
    int m_timeReviewCount = 0;
    int m_promptState = 0;
    int m_mailCount = 0;
};
